// Method 0: the exposed colour, clamped.
void main()
{
    vec4 pixel = inputFn();
    FragColor = vec4(finalColor(exposed(pixel)), pixel.a);
}
