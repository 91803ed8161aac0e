#line 1 2
#include "shared/DpvfTextures.glsl"
uniform mat3 m33_yuv2rgb;

// The colour of one measured view (its index unitised) for the light's
// parabolic-map position: U and V from the view's single layer, Y summed
// over the view's layers.
vec3 btf_dpvf_oneview(float fViewIndex, vec2 v2Light, vec2 UV)
{
    int slices = i_num_components / 4;
    float depth = float(i_num_view_factors * slices);
    float f_z_inc = 1.0 / depth;
    int view = int(fViewIndex * float(i_num_view_factors));
#ifdef USE_TEXTURE_ARRAY
    vec3 ang = vec3(v2Light, float(view));
    vec3 spa = vec3(UV, float(view));
#else
    vec3 ang = vec3(v2Light, fViewIndex);
    vec3 spa = vec3(UV, fViewIndex);
#endif
    float fU = dot(texture(AngularComponentsU, ang), texture(SpatialComponentsU, spa));
    float fV = dot(texture(AngularComponentsV, ang), texture(SpatialComponentsV, spa));
#ifdef USE_TEXTURE_ARRAY
    ang.z = float(slices * view);
    spa.z = float(slices * view);
#else
    ang.z = (float(slices * view) + 0.5) / depth;
    spa.z = ang.z;
#endif
    float fY = 0.0;
    for (int k = 0; k < slices; ++k) {
        fY += dot(texture(AngularComponentsY, ang), texture(SpatialComponentsY, spa));
#ifdef USE_TEXTURE_ARRAY
        ang.z += 1.0;
        spa.z += 1.0;
#else
        ang.z += f_z_inc;
        spa.z += f_z_inc;
#endif
    }
#ifdef GAMMA_INV2
    fY = fY * fY;
    fU *= fY;
    fV *= fY;
#endif
    return vec3(fY, fU, fV);
}

struct viewdata {
    vec3 v3_indices_view;
    vec3 v3_weights_view;
};
#define lightdata vec2

void precalcViewData(vec3 wo, out viewdata vdata, vec2 uv)
{
    vec2 p = PMap(wo);
    vdata.v3_indices_view = texture(AngularIplLookupWeights, vec2(p.x, p.y * 0.5)).xyz;
    vdata.v3_weights_view = texture(AngularIplLookupWeights, vec2(p.x, p.y * 0.5 + 0.5)).xyz;
}

void precalcLightData(vec3 wi, out lightdata ld)
{
    ld = PMap(wi);
}

vec3 btf(viewdata vdata, lightdata light, vec2 uv)
{
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 3; ++k)
        sum += vdata.v3_weights_view[k] * btf_dpvf_oneview(vdata.v3_indices_view[k], light, uv);
    return m33_yuv2rgb * sum;
}
