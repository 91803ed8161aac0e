
#if NUM_POINT_LIGHTS > 0
Light extractPointLightParams(int i, vec3 normal)
{
    vec3 l;
    vec3 ln;
    float r2 = ptlightSqrRadius(i);
    vec3 e = pointLightIrradianceForLightDir(v_pos_world, v_ptlight_pos[i], v_ptlight_intensities[i], r2, l, ln);
    vec3 shadowed = e;
#ifdef USE_SHADOW_MAPPING
#if NUM_PT_SHADOW_MAPS > 0
    float nl = dot(normal, ln);
    if (i_ptlight_shadow[i] >= 0 && nl > 0.01)
        shadowed *= determineShadowPoint(i_ptlight_shadow[i], v_ptlight_pos[i], v_pos_world, normal, nl,
                                         sqrt(f_ptlight_sqr_radii[i]));
#endif
#endif
    return Light(ln, shadowed, e, f_ptlight_sizes[i]);
}
#endif

#if NUM_SPOT_LIGHTS > 0
Light extractSpotLightParams(int i, vec3 normal)
{
    vec3 l;
    vec3 ln;
    vec3 e = spotLightIrradianceForLightDir(v_pos_world, v_splight_pos[i], v_splight_dir[i], v_splight_intensities[i],
                                            f_splight_beam_angle[i], f_splight_falloff_angle[i],
                                            f_splight_sqr_radii[i], l, ln);
    vec3 shadowed = e;
#ifdef USE_SHADOW_MAPPING
#if NUM_SP_SHADOW_MAPS > 0
    float nl = dot(normal, ln);
    if (i_splight_shadow[i] >= 0 && nl > 0.01)
        shadowed *= determineShadowSpot(i_splight_shadow[i], v_splight_pos[i], v_pos_world, normal, nl,
                                        sqrt(f_splight_sqr_radii[i]));
#endif
#endif
    return Light(ln, shadowed, e, f_splight_sizes[i]);
}
#endif

#if NUM_SURFEL_LIGHTS > 0
Light extractSurfelLightParams(int i, vec3 normal)
{
    vec3 l;
    vec3 ln;
    float r2 = srflightSqrRadius(i);
    vec3 e = surfelLightIrradianceForLightDir(v_pos_world, v_srflight_pos[i], v_srflight_normals[i],
                                              v_srflight_intensities[i], r2, l, ln);
    vec3 shadowed = e;
#ifdef USE_SHADOW_MAPPING
#if NUM_PT_SHADOW_MAPS > 0
    float nl = dot(normal, ln);
    if (i_srflight_shadow[i] >= 0 && nl > 0.01)
        shadowed *= determineShadowPoint(i_srflight_shadow[i], v_srflight_pos[i], v_pos_world, normal, nl,
                                         sqrt(f_srflight_sqr_radii[i]));
#endif
#endif
    return Light(ln, shadowed, e, f_srflight_sizes[i]);
}
#endif

#if NUM_DIR_LIGHTS > 0
Light extractDirLightParams(int i, vec3 normal)
{
    vec3 ln;
    vec3 e = dirLightIrradianceForLightDir(v_dirlight_dirs[i], v_dirlight_irradiances[i], ln);
    vec3 shadowed = e;
#ifdef USE_SHADOW_MAPPING
#if NUM_DIR_SHADOW_MAPS > 0
    float nl = dot(normal, ln);
    if (i_dirlight_shadow[i] >= 0 && nl > 0.01)
        shadowed *= determineShadowDir(i_dirlight_shadow[i], vec3(0.0), v_pos_world, normal, nl, 0.0);
#endif
#endif
    return Light(ln, shadowed, e, f_dirlight_sizes[i]);
}
#endif

#if NUM_QUAD_LIGHTS > 0
vec3 shadowedQuadLightIrradiance(int i, vec3 normal)
{
    float factor = max(0.0, quadLightIrradianceFactor(i, v_pos_world, normal));
#ifdef USE_SHADOW_MAPPING
#if NUM_PT_SHADOW_MAPS > 0
    if (i_quadlight_shadow[i] >= 0 && factor > 0.0) {
        BasicPointLightParams mid = quadLightMidPointParams(i, v_pos_world, normal);
        factor *= determineShadowPoint(i_quadlight_shadow[i], mid.p, v_pos_world, normal, mid.nl, 0.0);
    }
#endif
#endif
    return factor * v_quadlight_radiances[i];
}
#endif
