#line 1 1
uniform sampler2D albedo_texture;
uniform vec3 v_point;
uniform vec3 v_dir_x;
uniform vec3 v_dir_y;
uniform float f_max;
uniform vec2 v_border_ratio;
#ifdef NUM_SH_LEVELS
uniform vec3 brdf_SH_coeffs[NUM_SH_COEFFS];
#endif

// The light that reaches P from direction d past the occluder rectangle: 1
// outside it, 1 - f_max in its core, ramps along its sides and round
// fall-off in its corners.
float shadow(vec3 d, vec3 P)
{
    // Without strength (no occluders, or occluders without area) the
    // rectangle is not looked at: its sides may be zero.
    if (f_max <= 0.0)
        return 1.0;
    vec3 nq = cross(v_dir_x, v_dir_y);
    float dn = dot(d, nq);
    if (dn == 0.0)
        return 1.0;
    float t = dot(v_point - P, nq) / dn;
    if (t < 0.0)
        return 1.0;
    vec3 X = P + t * d;
    vec2 s = vec2(dot(X - v_point, v_dir_x) / dot(v_dir_x, v_dir_x), dot(X - v_point, v_dir_y) / dot(v_dir_y, v_dir_y));
    if (s.x < 0.0 || s.x > 1.0 || s.y < 0.0 || s.y > 1.0)
        return 1.0;
    vec2 b = min(s, vec2(1.0) - s) / v_border_ratio;
    if (b.x > 1.0 && b.y > 1.0)
        return 1.0 - f_max;
    if (b.x > 1.0)
        return 1.0 - f_max * b.y;
    if (b.y > 1.0)
        return 1.0 - f_max * b.x;
    return 1.0 - f_max * clamp(1.0 - length(vec2(1.0) - b), 0.0, 1.0);
}

vec3 shadowedLight(Light light, vec3 n, vec3 a)
{
    float nl = dot(n, light.direction);
    if (nl <= 0.0)
        return vec3(0.0);
    return shadow(light.direction, v_pos_world) * multMaterialLight(a * nl, light.unshadowed_irradiance);
}

void main()
{
    FragColor.a = 1.0;
    vec3 n = normalize(v_normal_world);
    vec3 v = normalize(v4_center_of_proj.xyz - v_pos_world * v4_center_of_proj.w);
    if (dot(v, n) <= 0.0)
        n = -n;
    vec3 a = texture(albedo_texture, texCoord.xy).rgb / M_PI;
    vec3 sum = vec3(0.0);
#if NUM_POINT_LIGHTS > 0
    for (int i = 0; i < NUM_POINT_LIGHTS; ++i)
        sum += shadowedLight(extractPointLightParams(i, n), n, a);
#endif
#if NUM_SPOT_LIGHTS > 0
    for (int i = 0; i < NUM_SPOT_LIGHTS; ++i)
        sum += shadowedLight(extractSpotLightParams(i, n), n, a);
#endif
#if NUM_SURFEL_LIGHTS > 0
    for (int i = 0; i < NUM_SURFEL_LIGHTS; ++i)
        sum += shadowedLight(extractSurfelLightParams(i, n), n, a);
#endif
#if NUM_DIR_LIGHTS > 0
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i)
        sum += shadowedLight(extractDirLightParams(i, n), n, a);
#endif
#ifdef NUM_SH_LEVELS
    vec3 t;
    vec3 b;
    alignedLocalSys(n, v, t, b);
    sum += evaluateSHLighting(brdf_SH_coeffs, env_SH_coeffs, t, b, n);
#endif
    FragColor.xyz = sum;
}
