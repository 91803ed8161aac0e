#line 1 2
uniform vec3 v_ior;
#ifdef USE_CUBE_MAP
uniform samplerCube cubeMap;
#endif

void main()
{
    vec3 n = normalize(v_normal_world);
    vec3 v = normalize(v4_center_of_proj.xyz - v_pos_world * v4_center_of_proj.w);
    vec3 r = reflect(-v, n);
    float innerIndex = v_ior.g;
    float cosI = dot(n, v);
    // Seen from the back side the indices stay as they are.
    if (cosI < 0.0)
        cosI = -cosI;
    float ratio = 1.0 / innerIndex;
    float k = 1.0 - ratio * ratio * (1.0 - cosI * cosI);
    float F = 1.0;
    if (k >= 0.0)
        F = fresnel(cosI, sqrt(k), 1.0, innerIndex);
    FragColor.a = F;
#ifdef USE_CUBE_MAP
    FragColor.rgb = F * texture(cubeMap, parallaxCorrectedReflexionVector(r)).rgb;
#else
    FragColor.rgb = vec3(0.0);
#endif
}
