#line 1 2
uniform sampler2D albedo_texture;
#ifdef NUM_SH_LEVELS
uniform vec3 brdf_SH_coeffs[NUM_SH_COEFFS];
#endif

vec3 shadowedLightIrradiance(Light light, vec3 n)
{
    return max(0.0, dot(n, light.direction)) * light.irradiance;
}

void main()
{
    FragColor.a = 1.0;
    vec3 n = normalize(v_normal_world);
    vec3 v = normalize(v4_center_of_proj.xyz - v_pos_world * v4_center_of_proj.w);
    // Back faces are lit as front faces.
    if (dot(v, n) <= 0.0)
        n = -n;
    vec3 a = texture(albedo_texture, texCoord.xy).rgb / M_PI;
    vec3 irradiance = vec3(0.0);
#if NUM_POINT_LIGHTS > 0
    for (int i = 0; i < NUM_POINT_LIGHTS; ++i)
        irradiance += shadowedLightIrradiance(extractPointLightParams(i, n), n);
#endif
#if NUM_SPOT_LIGHTS > 0
    for (int i = 0; i < NUM_SPOT_LIGHTS; ++i)
        irradiance += shadowedLightIrradiance(extractSpotLightParams(i, n), n);
#endif
#if NUM_SURFEL_LIGHTS > 0
    for (int i = 0; i < NUM_SURFEL_LIGHTS; ++i)
        irradiance += shadowedLightIrradiance(extractSurfelLightParams(i, n), n);
#endif
#if NUM_QUAD_LIGHTS > 0
    for (int i = 0; i < NUM_QUAD_LIGHTS; ++i)
        irradiance += shadowedQuadLightIrradiance(i, n);
#endif
#if NUM_DIR_LIGHTS > 0
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i)
        irradiance += shadowedLightIrradiance(extractDirLightParams(i, n), n);
#endif
    vec3 colour = multMaterialLight(a, irradiance);
#ifdef NUM_SH_LEVELS
    vec3 t;
    vec3 b;
    alignedLocalSys(n, v, t, b);
    colour += evaluateSHLighting(brdf_SH_coeffs, env_SH_coeffs, t, b, n);
#endif
    FragColor.xyz = colour;
}
