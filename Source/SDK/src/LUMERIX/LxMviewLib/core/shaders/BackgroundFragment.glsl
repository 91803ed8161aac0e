#version 130
uniform samplerCube cubeMap;
uniform vec4 v4_center_of_proj;
uniform mat3 m33_light_to_rspace;
in vec3 v_pos_world;
out vec4 FragColor;
void main()
{
    vec3 dir = normalize(v_pos_world * v4_center_of_proj.w - v4_center_of_proj.xyz);
    FragColor = vec4(texture(cubeMap, dir).rgb * m33_light_to_rspace, 0.0);
}
