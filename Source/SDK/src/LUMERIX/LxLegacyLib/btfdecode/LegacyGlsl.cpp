#include "LegacyGlsl.h"

namespace LUMERIX::legacy::btfdecode {

namespace {

const char* const kDfmfUniforms = R"GLSL(
#define USE_SPATIAL_MIPMAPPING
#define USE_TEXTURE_ARRAY
uniform int i_num_components;
uniform int i_num_comp_tiles_x;
uniform int i_num_comp_tiles_y;
uniform int i_pmap_resolution;
uniform int i_decorrelation;
uniform sampler3D AngularComponentsY;
uniform sampler3D AngularComponentsU;
uniform sampler3D AngularComponentsV;
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray SpatialComponentsY;
#else
uniform sampler3D SpatialComponentsY;
#endif
)GLSL";

// Rows of the stored texture run from the top of the material down, so the
// look-ups mirror v.
const char* const kDfmfPlain = R"GLSL(
uniform sampler2D SpatialComponentsU;
uniform sampler2D SpatialComponentsV;

vec2 spatialPosition(vec2 uv) { return vec2(uv.x, -uv.y); }
vec4 spatialY(vec2 uv, int layer)
{
#ifdef USE_TEXTURE_ARRAY
    return texture(SpatialComponentsY, vec3(spatialPosition(uv), float(layer)));
#else
    int layers = textureSize(SpatialComponentsY, 0).z;
    return texture(SpatialComponentsY, vec3(spatialPosition(uv), (float(layer) + 0.5) / float(layers)));
#endif
}
vec4 spatialU(vec2 uv) { return texture(SpatialComponentsU, spatialPosition(uv)); }
vec4 spatialV(vec2 uv) { return texture(SpatialComponentsV, spatialPosition(uv)); }
)GLSL";

// Tile t of the synthesis map holds its Y layers at t L .. t L + L - 1 with
// L = i_num_components / 4 (and its U and V layer at t), as the spatial
// textures store them.
const char* const kDfmfSynthesis = R"GLSL(
uniform int i_size_synth_map;
uniform int i_num_synth_tiles;
uniform sampler2D SynthMap;
uniform sampler2DArray SpatialComponentsU;
uniform sampler2DArray SpatialComponentsV;

struct tilepos {
    float tile;
    vec2 pos;
    vec2 dx;
    vec2 dy;
};
tilepos map2tile(vec2 uv)
{
    vec2 p = vec2(uv.x, -uv.y);
    tilepos t;
    t.tile = floor(texture(SynthMap, p).x + 0.5);
    vec2 scaled = p * float(i_size_synth_map);
    t.pos = fract(scaled);
    t.dx = dFdx(scaled);
    t.dy = dFdy(scaled);
    return t;
}
vec4 spatialY(vec2 uv, int layer)
{
    tilepos t = map2tile(uv);
    float first = t.tile * float(i_num_components / 4);
#ifdef USE_TEXTURE_ARRAY
    return textureGrad(SpatialComponentsY, vec3(t.pos, first + float(layer)), t.dx, t.dy);
#else
    int layers = textureSize(SpatialComponentsY, 0).z;
    return textureGrad(SpatialComponentsY, vec3(t.pos, (first + float(layer) + 0.5) / float(layers)),
                       vec3(t.dx, 0.0), vec3(t.dy, 0.0));
#endif
}
vec4 spatialU(vec2 uv)
{
    tilepos t = map2tile(uv);
    return textureGrad(SpatialComponentsU, vec3(t.pos, t.tile), t.dx, t.dy);
}
vec4 spatialV(vec2 uv)
{
    tilepos t = map2tile(uv);
    return textureGrad(SpatialComponentsV, vec3(t.pos, t.tile), t.dx, t.dy);
}
)GLSL";

const char* const kDfmfBtf = R"GLSL(
struct viewdata {
    vec2 pmap;
};

void precalcViewData(in vec3 wo, out viewdata vd, vec2 uv)
{
    vd.pmap = PMap(wo);
}

// The light's paraboloid cell row picks two layer rows of the angular
// textures; the light's x runs along each row and is filtered there.
vec3 btf(in viewdata vd, in vec3 l, in vec2 uv)
{
    float res = float(i_pmap_resolution);
    vec2 lp = PMap(l);
    float ly0 = (floor(lp.y * res) + lp.x) / res;
    float ly1 = ly0 + 1.0 / res;
    vec4 su = spatialU(uv);
    vec4 sv = spatialV(uv);
    vec3 c0 = vec3(0.0, dot(texture(AngularComponentsU, vec3(vd.pmap, ly0)), su),
                   dot(texture(AngularComponentsV, vec3(vd.pmap, ly0)), sv));
    vec3 c1 = vec3(0.0, dot(texture(AngularComponentsU, vec3(vd.pmap, ly1)), su),
                   dot(texture(AngularComponentsV, vec3(vd.pmap, ly1)), sv));
    int layer = 0;
    for (int ty = 0; ty < i_num_comp_tiles_y; ++ty) {
        for (int tx = 0; tx < i_num_comp_tiles_x; ++tx) {
            vec2 a = vec2((float(tx) + vd.pmap.x) / float(i_num_comp_tiles_x),
                          (float(ty) + vd.pmap.y) / float(i_num_comp_tiles_y));
            vec4 s = spatialY(uv, layer);
            c0.x += dot(texture(AngularComponentsY, vec3(a, ly0)), s);
            c1.x += dot(texture(AngularComponentsY, vec3(a, ly1)), s);
            ++layer;
        }
    }
    float wy = ly1 >= 1.0 ? 0.0 : fract(lp.y * res);
    return YuvNonLinear2Rgb(mix(c0, c1, wy), i_decorrelation);
}
)GLSL";

// The view indices of the look-up table are stored unitised, (i + 0.5) /
// views; the spatial rows run from the top of the material down, so the
// look-ups mirror v.
const char* const kDpvf = R"GLSL(
#define USE_TEXTURE_ARRAY
uniform sampler2D AngularIplLookupWeights;
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray AngularComponentsY;
uniform sampler2DArray AngularComponentsU;
uniform sampler2DArray AngularComponentsV;
uniform sampler2DArray SpatialComponentsY;
uniform sampler2DArray SpatialComponentsU;
uniform sampler2DArray SpatialComponentsV;
#else
uniform sampler3D AngularComponentsY;
uniform sampler3D AngularComponentsU;
uniform sampler3D AngularComponentsV;
uniform sampler3D SpatialComponentsY;
uniform sampler3D SpatialComponentsU;
uniform sampler3D SpatialComponentsV;
#endif
uniform int i_num_components;
uniform int i_num_view_factors;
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
)GLSL";

const char* const kMain = R"GLSL(
void shade_btf()
{
    FragColor.a = 1.0;
    vec3 n = normalize(v_normal_world);
    vec3 v = normalize(v4_center_of_proj.xyz - v_pos_world * v4_center_of_proj.w);
    vec3 t = normalize(v_tangent_world);
    vec3 b = normalize(cross(n, t));
    t = normalize(cross(b, n));
    // Back faces are shaded as front faces.
    if (dot(v, n) <= 0.0) {
        t = -t;
        b = -b;
        n = -n;
    }
    vec3 wo = toSystem(t, b, n, v);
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
)GLSL";

} // namespace

std::string dfmfGlslText(bool synthesis)
{
    std::string text = kDfmfUniforms;
    text += synthesis ? kDfmfSynthesis : kDfmfPlain;
    text += kDfmfBtf;
    return text;
}

const char* dpvfGlslText()
{
    return kDpvf;
}

const char* legacyMainGlslText()
{
    return kMain;
}

} // namespace LUMERIX::legacy::btfdecode
