// The legacy DFMF's spatial look-ups through the synthesis map. Tile t of the
// synthesis map holds its Y layers at t L .. t L + L - 1 with
// L = i_num_components / 4 (and its U and V layer at t), as the spatial
// textures store them.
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
