// Method 1: a gamma curve (tonemap_gamma is 1 / gamma).
uniform float tonemap_gamma;

void main()
{
    vec4 pixel = inputFn();
    vec3 p = clamp(exposed(pixel), 0.0, 1.0);
    FragColor = vec4(finalColor(pow(p, vec3(tonemap_gamma))), pixel.a);
}
