
float getGlobalShadow(vec3 P, vec3 N)
{
#ifndef USE_SHADOW_MAPPING
    return 1.0;
#else
    const vec3 weights = vec3(0.2125, 0.7154, 0.0721);
    float weightSum = 0.0;
    float shadowSum = 0.0;
    vec3 l;
    vec3 ln;
    float nl;
#if NUM_POINT_LIGHTS > 0
#pragma optionNV(unroll none)
    for (int i = NUM_POINT_LIGHTS_AMBIENT; i < NUM_POINT_LIGHTS; ++i) {
        float r2 = ptlightSqrRadius(i);
        float w = dot(weights, pointLightIrradianceForGivenSurfel(P, N, v_ptlight_pos[i], v_ptlight_intensities[i], r2,
                                                                  l, ln, nl));
        float s = w;
#if NUM_PT_SHADOW_MAPS > 0
        if (i_ptlight_shadow[i] >= 0 && w > 0.0)
            s *= determineShadowPoint(i_ptlight_shadow[i], v_ptlight_pos[i], P, N, nl, sqrt(f_ptlight_sqr_radii[i]));
#endif
        weightSum += w;
        shadowSum += s;
    }
#endif
#if NUM_SPOT_LIGHTS > 0
#pragma optionNV(unroll none)
    for (int i = 0; i < NUM_SPOT_LIGHTS; ++i) {
        float w = dot(weights, spotLightIrradianceForGivenSurfel(P, N, v_splight_pos[i], v_splight_dir[i],
                                                                 v_splight_intensities[i], f_splight_beam_angle[i],
                                                                 f_splight_falloff_angle[i], f_splight_sqr_radii[i], l,
                                                                 ln, nl));
        float s = w;
#if NUM_SP_SHADOW_MAPS > 0
        if (i_splight_shadow[i] >= 0 && w > 0.0)
            s *= determineShadowSpot(i_splight_shadow[i], v_splight_pos[i], P, N, nl, sqrt(f_splight_sqr_radii[i]));
#endif
        weightSum += w;
        shadowSum += s;
    }
#endif
#if NUM_SURFEL_LIGHTS > 0
#pragma optionNV(unroll none)
    for (int i = 0; i < NUM_SURFEL_LIGHTS; ++i) {
        float r2 = srflightSqrRadius(i);
        float w = dot(weights, surfelLightIrradianceForGivenSurfel(P, N, v_srflight_pos[i], v_srflight_normals[i],
                                                                   v_srflight_intensities[i], r2, l, ln, nl));
        float s = w;
#if NUM_PT_SHADOW_MAPS > 0
        if (i_srflight_shadow[i] >= 0 && w > 0.0)
            s *= determineShadowPoint(i_srflight_shadow[i], v_srflight_pos[i], P, N, nl, sqrt(f_srflight_sqr_radii[i]));
#endif
        weightSum += w;
        shadowSum += s;
    }
#endif
#if NUM_DIR_LIGHTS > 0
#pragma optionNV(unroll none)
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i) {
        float w = dot(weights, dirLightIrradianceForGivenSurfel(N, v_dirlight_dirs[i], v_dirlight_irradiances[i], ln, nl));
        float s = w;
#if NUM_DIR_SHADOW_MAPS > 0
        if (i_dirlight_shadow[i] >= 0 && w > 0.0)
            s *= determineShadowDir(i_dirlight_shadow[i], vec3(0.0), P, N, nl, 0.0);
#endif
        weightSum += w;
        shadowSum += s;
    }
#endif
#if NUM_QUAD_LIGHTS > 0
    // Quads cast no shadow of their own; they only dilute the others'.
    if (shadowSum != weightSum) {
#pragma optionNV(unroll none)
        for (int i = 0; i < NUM_QUAD_LIGHTS; ++i) {
#ifdef BOOTH_USE_SURFEL_QUAD_LIGHT
            vec3 c0 = v_quadlight_vertices[4 * i];
            vec3 c1 = v_quadlight_vertices[4 * i + 1];
            vec3 c3 = v_quadlight_vertices[4 * i + 3];
            vec3 c = cross(c1 - c0, c0 - c3);
            float area = length(c);
            vec3 centre = 0.25 * (c0 + c1 + v_quadlight_vertices[4 * i + 2] + c3);
            float w = dot(weights, surfelLightIrradianceForGivenSurfel(P, N, centre, c / area,
                                                                       area * v_quadlight_radiances[i], area * M_1_PI,
                                                                       l, ln, nl));
#else
            float w = dot(weights, quadLightIrradianceForGivenSurfel(i, P, N));
#endif
            weightSum += w;
            shadowSum += w;
        }
    }
#endif
    return weightSum > 0.0 ? shadowSum / weightSum : 1.0;
#endif
}
