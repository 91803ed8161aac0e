#version 130
out vec3 v_pos_world;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    v_pos_world = gl_Vertex.xyz;
}
