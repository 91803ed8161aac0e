// The legacy DFMF's viewdata, precalcViewData and btf, after its uniforms and
// spatial look-ups.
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
