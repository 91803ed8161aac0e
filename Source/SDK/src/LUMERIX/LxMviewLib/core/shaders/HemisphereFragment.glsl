#version 400 compatibility
in vec3 d;
out vec4 FragColor;
void main()
{
    FragColor = vec4(1.0);
}
