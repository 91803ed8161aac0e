// Method 2: the built-in per-channel table, looked up at the scaled value.
uniform sampler1D tonemap_LUT;

void main()
{
    vec4 pixel = inputFn();
    vec3 p = clamp(exposed(pixel), 0.0, 1.0);
    vec3 mapped;
    for (int i = 0; i < 3; ++i)
        mapped[i] = texture(tonemap_LUT, tonemap_scale * p[i])[i];
    FragColor = vec4(finalColor(mapped), pixel.a);
}
