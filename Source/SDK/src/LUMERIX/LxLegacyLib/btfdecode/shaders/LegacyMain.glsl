// shade_btf of the legacy decoders: the view frame the car paints share (a
// back face is shaded as its front), then btf summed over the point and
// directional lights of the scene.
void shade_btf()
{
#include "../../../LxDecodeLib/shaders/shared/ShadeBtfViewFrame.glsl"
    if (wo.z <= 0.0) {
        FragColor.xyz = vec3(0.0);
        return;
    }
    viewdata vd;
    precalcViewData(wo, vd, texCoord.xy);
    vec3 sum = vec3(0.0);
#ifdef USE_PREFILTERED_ENVMAPS
    sum += btf_prefiltered(vd, texCoord.xy, n, t, b, v);
#endif
#if NUM_POINT_LIGHTS > 0
    for (int i = 0; i < NUM_POINT_LIGHTS; ++i) {
        vec3 wi = toSystem(t, b, n, normalize(v_ptlight_pos[i] - v_pos_world));
        if (wi.z > 0.001)
            sum += multMaterialLight(btf(vd, wi, texCoord.xy), v_ptlight_intensities[i]);
    }
#endif
#if NUM_DIR_LIGHTS > 0
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i) {
        vec3 wi = toSystem(t, b, n, normalize(v_dirlight_dirs[i]));
        if (wi.z > 0.001)
            sum += multMaterialLight(btf(vd, wi, texCoord.xy), v_dirlight_irradiances[i]);
    }
#endif
    FragColor.xyz = sum;
}
