#version 400 compatibility
uniform mat4 m44_transform;
out vec3 d;
void main()
{
    vec4 p = m44_transform * gl_Vertex;
    d = normalize(p.xyz);
    gl_Position = vec4(d.x / (1.0 + d.z), d.y / (1.0 + d.z), 1.0, 1.0);
}
