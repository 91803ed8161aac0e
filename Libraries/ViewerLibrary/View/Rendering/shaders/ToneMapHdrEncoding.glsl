// Method 5: a high-dynamic-range display encoding. Two neighbouring pixels
// share a logarithmic luminance code; the even column carries v', the odd
// one u', each averaged with its horizontal neighbours.
vec3 xyzAt(ivec2 pixel)
{
    return tonemap_scale * (inputAt(pixel).xyz * tonemap_matrix);
}

vec2 chromaticity(vec3 xyz)
{
    float d = xyz.x + 15.0 * xyz.y + 3.0 * xyz.z;
    float u = (1626.6875 * xyz.x / d + 0.546875) * 4.0;
    float v = (3660.046875 * xyz.y / d + 0.546875) * 4.0;
    return vec2(u, v);
}

void main()
{
    ivec2 size = inputSize();
    ivec2 pixel = ivec2(vec2(size) * texCoord);
    vec3 xyz = xyzAt(pixel);
    vec2 uv = chromaticity(xyz);
    if (pixel.x == 0)
        uv = (uv + chromaticity(xyzAt(pixel + ivec2(1, 0)))) / 2.0;
    else if (pixel.x == size.x - 1)
        uv = (uv + chromaticity(xyzAt(pixel - ivec2(1, 0)))) / 2.0;
    else
        uv = (uv + chromaticity(xyzAt(pixel - ivec2(1, 0))) + chromaticity(xyzAt(pixel + ivec2(1, 0)))) / 3.0;

    float L = xyz.y < 0.00001 ? 0.0 : 0.0376 * log2(xyz.y) + 0.5;
    L = clamp(floor((253.0 * L + 1.0) * 32.0 + 0.5), 32.0, 8159.0);
    float Lh = floor(L / 32.0);
    float Ll = L - 32.0 * Lh;

    int column = int(texCoord.x * float(screen_size.x));
    vec3 rgb;
    if (column % 2 == 0) {
        float v = clamp(floor(uv.y + 0.5), 4.0, 1019.0);
        float Ch = floor(v / 4.0);
        float Cl = v - 4.0 * Ch;
        rgb = vec3(clamp(8.0 * Ll + 2.0 * Cl, 1.0, 254.0), Lh, Ch);
    } else {
        float u = clamp(floor(uv.x + 0.5), 4.0, 1019.0);
        float Ch = floor(u / 4.0);
        float Cl = u - 4.0 * Ch;
        rgb = vec3(Ch, Lh, clamp(8.0 * Ll + 2.0 * Cl, 1.0, 254.0));
    }
    FragColor = vec4(rgb / 255.0, 1.0);
}
