#line 1 2
#define USE_SPATIAL_MIPMAPPING
#define USE_TEXTURE_ARRAY

uniform int i_num_components;
uniform int i_num_synth_tiles = 1;
uniform mat3 m33_yuv2rgb;

#ifdef USE_SYNTH_LOOKUP
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray SpatialComponentsY;
uniform sampler2DArray SpatialComponentsU;
uniform sampler2DArray SpatialComponentsV;
#else
uniform sampler3D SpatialComponentsY;
uniform sampler3D SpatialComponentsU;
uniform sampler3D SpatialComponentsV;
#endif
uniform int i_size_synth_map;
uniform sampler2D SynthMap;
#else
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray SpatialComponentsY;
#else
uniform sampler3D SpatialComponentsY;
#endif
uniform sampler2D SpatialComponentsU;
uniform sampler2D SpatialComponentsV;
#endif

// The spatial coordinate of a texture position: with a synthesis table the
// position inside the output tile and the stored tile it shows (the
// derivatives of the unwrapped position keep mipmapping continuous across
// tile edges).
vec3 map2tile(vec2 UV, out vec2 dx, out vec2 dy)
{
    dx = vec2(0.0);
    dy = vec2(0.0);
#ifdef USE_SYNTH_LOOKUP
    float f_tile_pos = texture(SynthMap, UV).r;
    vec2 uv_scaled = UV * float(i_size_synth_map);
    vec2 inTile = fract(uv_scaled);
#ifdef USE_TEXTURE_ARRAY
    dx = dFdx(uv_scaled);
    dy = dFdy(uv_scaled);
    return vec3(inTile, f_tile_pos);
#else
    return vec3(inTile, (f_tile_pos + 0.125 / float(i_num_components)) / float(i_num_synth_tiles));
#endif
#else
    return vec3(UV, 0.0);
#endif
}

vec4 getSpatialComponent(sampler2D s, vec3 xyz, vec2 dx, vec2 dy)
{
    return texture(s, xyz.xy);
}

vec4 getSpatialComponent(sampler2DArray s, vec3 xyz, vec2 dx, vec2 dy)
{
#ifdef USE_SYNTH_LOOKUP
    return textureGrad(s, xyz, dx, dy);
#else
    return texture(s, xyz);
#endif
}

vec4 getSpatialComponent(sampler3D s, vec3 xyz, vec2 dx, vec2 dy)
{
    return texture(s, xyz);
}

vec3 decodeYuv(vec3 yuv)
{
#ifdef GAMMA_INV2
    yuv.x = yuv.x * yuv.x;
    yuv.yz *= yuv.x;
#endif
    return yuv;
}

#ifdef USE_PMAP
uniform sampler3D AngularComponentsY;
uniform sampler3D AngularComponentsU;
uniform sampler3D AngularComponentsV;
uniform int i_num_comp_tiles_x;
uniform int i_num_comp_tiles_y;
uniform int i_pmap_resolution;

#define viewdata vec2
#define lightdata vec2

void precalcViewData(vec3 wo, out viewdata vd, vec2 uv)
{
    vd = PMap(wo);
}

void precalcLightData(vec3 wi, out lightdata ld)
{
    ld = PMap(wi);
}

// The angular textures hold one light grid cell per layer (row-major over
// the light's parabolic map) and the view's parabolic map in each layer; the
// hardware interpolates along the view and the light's u, the two light rows
// are blended here.
vec3 btf(viewdata view, lightdata light, vec2 uv)
{
    vec2 dx;
    vec2 dy;
    vec3 s = map2tile(uv, dx, dy);
    float res = float(i_pmap_resolution);
    float ly0 = (floor(light.y * res) + light.x) / res;
    float ly1 = ly0 + 1.0 / res;
    vec3 a0 = vec3(view.x, view.y, ly0);
    vec3 a1 = vec3(view.x, view.y, ly1);

    vec4 su = getSpatialComponent(SpatialComponentsU, s, dx, dy);
    vec4 sv = getSpatialComponent(SpatialComponentsV, s, dx, dy);
    float fU0 = dot(texture(AngularComponentsU, a0), su);
    float fU1 = dot(texture(AngularComponentsU, a1), su);
    float fV0 = dot(texture(AngularComponentsV, a0), sv);
    float fV1 = dot(texture(AngularComponentsV, a1), sv);

#if defined(USE_SYNTH_LOOKUP) && defined(USE_TEXTURE_ARRAY)
    s.z *= float(i_num_components / 4);
#endif
    float fY0 = 0.0;
    float fY1 = 0.0;
    for (int tile_y = 0; tile_y < i_num_comp_tiles_y; ++tile_y) {
        for (int tile_x = 0; tile_x < i_num_comp_tiles_x; ++tile_x) {
            vec2 xy = vec2((float(tile_x) + view.x) / float(i_num_comp_tiles_x),
                           (float(tile_y) + view.y) / float(i_num_comp_tiles_y));
            vec4 sy = getSpatialComponent(SpatialComponentsY, s, dx, dy);
            fY0 += dot(texture(AngularComponentsY, vec3(xy, ly0)), sy);
            fY1 += dot(texture(AngularComponentsY, vec3(xy, ly1)), sy);
#ifdef USE_TEXTURE_ARRAY
            s.z += 1.0;
#else
            s.z += 4.0 / float(i_num_components * i_num_synth_tiles);
#endif
        }
    }
    float wy = ly1 >= 1.0 ? 0.0 : fract(light.y * res);
    vec3 result = decodeYuv(mix(vec3(fY0, fU0, fV0), vec3(fY1, fU1, fV1), wy));
    return m33_yuv2rgb * result;
}

#else

#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray AngularComponentsBdiY;
#else
uniform sampler3D AngularComponentsBdiY;
#endif
uniform sampler2D AngularComponentsBdiU;
uniform sampler2D AngularComponentsBdiV;
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray AngularIplIndicesWeightsLightView;
#else
#error NOT IMPLEMENTED YET
#endif

struct viewdata {
    vec3 indices;
    vec3 weights;
};
struct lightdata {
    vec3 indices;
    vec3 weights;
};

void precalcViewData(vec3 wo, out viewdata vd, vec2 uv)
{
    vec2 p = PMap(wo);
    vd.indices = texture(AngularIplIndicesWeightsLightView, vec3(p, 2.0)).xyz;
    vd.weights = texture(AngularIplIndicesWeightsLightView, vec3(p, 3.0)).xyz;
}

void precalcLightData(vec3 wi, out lightdata ld)
{
    vec2 p = PMap(wi);
    ld.indices = texture(AngularIplIndicesWeightsLightView, vec3(p, 0.0)).xyz;
    ld.weights = texture(AngularIplIndicesWeightsLightView, vec3(p, 1.0)).xyz;
}

// One measured view and light (unitised indices address the texel centres).
vec3 inner(float iv, float il, vec4 su, vec4 sv, vec4 sy[16], int groups)
{
    vec2 a = vec2(il, iv);
    float fU = dot(texture(AngularComponentsBdiU, a), su);
    float fV = dot(texture(AngularComponentsBdiV, a), sv);
    float fY = 0.0;
    for (int g = 0; g < groups; ++g)
        fY += dot(texture(AngularComponentsBdiY, vec3(a, float(g))), sy[g]);
    return decodeYuv(vec3(fY, fU, fV));
}

vec3 btf(viewdata vd, lightdata ld, vec2 uv)
{
    vec2 dx;
    vec2 dy;
    vec3 s = map2tile(uv, dx, dy);
    vec4 su = getSpatialComponent(SpatialComponentsU, s, dx, dy);
    vec4 sv = getSpatialComponent(SpatialComponentsV, s, dx, dy);
    int groups = min(i_num_components / 4, 16);
#if defined(USE_SYNTH_LOOKUP) && defined(USE_TEXTURE_ARRAY)
    s.z *= float(i_num_components / 4);
#endif
    vec4 sy[16];
    for (int g = 0; g < 16; ++g) {
        sy[g] = g < groups ? getSpatialComponent(SpatialComponentsY, s, dx, dy) : vec4(0.0);
        s.z += 1.0;
    }
    vec3 sum = vec3(0.0);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            sum += vd.weights[a] * ld.weights[b] * inner(vd.indices[a], ld.indices[b], su, sv, sy, groups);
    return m33_yuv2rgb * sum;
}

#endif
