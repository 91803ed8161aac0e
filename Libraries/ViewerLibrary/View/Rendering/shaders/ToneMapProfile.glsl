// Method 4: the display's ICC profile as the colour library's matrix, gamma
// and table (XYZ in, device values out).
uniform mat4 profile_matrix;
uniform vec3 pcs_gamma;
uniform sampler3D profile_LUT;

// Negative linear values have no power; the library clamps them to 0 too.
vec3 toPCS(vec3 xyz)
{
    return pow(max((profile_matrix * vec4(xyz, 1.0)).xyz, vec3(0.0)), pcs_gamma);
}

void main()
{
    vec4 pixel = inputFn();
    vec3 t = tonemap_scale * toPCS(pixel.xyz * tonemap_matrix);
    FragColor = vec4(texture(profile_LUT, clamp(t, 0.0, 1.0)).xyz, pixel.a);
}
