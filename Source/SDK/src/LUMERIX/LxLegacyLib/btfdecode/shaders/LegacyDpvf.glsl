// The legacy DPVF block: the three nearest views from
// AngularIplLookupWeights, each a sum of angular by spatial factors. The
// textures are those of the current DPVF decoder's block. The view indices
// of the look-up table are stored unitised, (i + 0.5) / views; the spatial
// rows run from the top of the material down, so the look-ups mirror v.
#include "../../../LxDecodeLib/shaders/shared/DpvfTextures.glsl"
uniform int i_decorrelation;

struct viewdata {
    vec3 v3_indices_view;
    vec3 v3_weights_view;
};

void precalcViewData(in vec3 wo, out viewdata vd, vec2 uv)
{
    vec2 p = PMap(wo);
    vd.v3_indices_view = texture(AngularIplLookupWeights, vec2(p.x, p.y * 0.5)).xyz;
    vd.v3_weights_view = texture(AngularIplLookupWeights, vec2(p.x, p.y * 0.5 + 0.5)).xyz;
}

#ifdef USE_TEXTURE_ARRAY
#define DPVF_LAYER(tex, p, layer, layers) texture(tex, vec3(p, float(layer)))
#else
#define DPVF_LAYER(tex, p, layer, layers) texture(tex, vec3(p, (float(layer) + 0.5) / float(layers)))
#endif

vec3 btf_dpvf_oneview(float index, vec2 l, vec2 uv)
{
    int view = int(index * float(i_num_view_factors));
    int slices = i_num_components / 4;
    vec2 s = vec2(uv.x, -uv.y);
    float U = dot(DPVF_LAYER(AngularComponentsU, l, view, i_num_view_factors),
                  DPVF_LAYER(SpatialComponentsU, s, view, i_num_view_factors));
    float V = dot(DPVF_LAYER(AngularComponentsV, l, view, i_num_view_factors),
                  DPVF_LAYER(SpatialComponentsV, s, view, i_num_view_factors));
    float Y = 0.0;
    for (int k = 0; k < slices; ++k) {
        int layer = slices * view + k;
        Y += dot(DPVF_LAYER(AngularComponentsY, l, layer, slices * i_num_view_factors),
                 DPVF_LAYER(SpatialComponentsY, s, layer, slices * i_num_view_factors));
    }
    return YuvNonLinear2Rgb(vec3(Y, U, V), i_decorrelation);
}

vec3 btf(in viewdata vd, in vec3 l, in vec2 uv)
{
    vec2 lp = PMap(l);
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 3; ++k)
        sum += vd.v3_weights_view[k] * btf_dpvf_oneview(vd.v3_indices_view[k], lp, uv);
    return sum;
}
