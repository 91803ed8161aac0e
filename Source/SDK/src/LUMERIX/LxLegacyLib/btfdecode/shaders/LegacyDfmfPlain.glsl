// The legacy DFMF's spatial look-ups without a synthesis map. Rows of the
// stored texture run from the top of the material down, so the look-ups
// mirror v.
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
