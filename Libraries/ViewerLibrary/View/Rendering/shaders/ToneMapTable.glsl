// Method 2: the built-in per-channel table, looked up at the scaled value.
// The table is sampled nearest with clamped edges, so the texel is fetched
// directly: the same value for less work.
uniform sampler1D tonemap_LUT;

void main()
{
    vec4 pixel = inputFn();
    vec3 p = clamp(exposed(pixel), 0.0, 1.0);
    int size = textureSize(tonemap_LUT, 0);
    ivec3 texel = clamp(ivec3(floor(tonemap_scale * p * float(size))), ivec3(0), ivec3(size - 1));
    vec3 mapped = vec3(texelFetch(tonemap_LUT, texel.r, 0).r, texelFetch(tonemap_LUT, texel.g, 0).g,
                       texelFetch(tonemap_LUT, texel.b, 0).b);
    FragColor = vec4(finalColor(mapped), pixel.a);
}
