// Method 3: a luminance/colour curve with parameters M and C.
uniform float tonemap_M;
uniform float tonemap_C;

void main()
{
    vec4 pixel = inputFn();
    vec3 c = 10.0 * (tonemap_scale * pixel.rgb) * tonemap_matrix;
    float L = c.r + c.g + c.b;
    vec3 I = tonemap_C * c + (1.0 - tonemap_C) * vec3(L);
    vec3 mapped = finalColor(c / (c + pow(I, vec3(tonemap_M))));
    FragColor = vec4(pow(mapped, vec3(1.3)), pixel.a);
}
