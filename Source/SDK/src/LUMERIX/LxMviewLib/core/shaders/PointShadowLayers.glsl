#version 330 core
// Each triangle goes into all six faces of the bound cube map in one pass:
// layer k is face GL_TEXTURE_CUBE_MAP_POSITIVE_X + k.
layout(triangles) in;
layout(triangle_strip, max_vertices = 18) out;

in vec3 gs_pos_world[];
in vec3 gs_tangent_world[];
in vec3 gs_texcoord[];
in vec3 gs_normal_world[];

out vec3 v_tangent_world;
out vec3 v_pos_world;
out vec3 v_normal_world;
out vec3 texCoord;

uniform mat4 m44_faces_mvp[6];

void main()
{
    for (int layer = 0; layer < 6; ++layer) {
        gl_Layer = layer;
        for (int i = 0; i < 3; ++i) {
            gl_Position = m44_faces_mvp[layer] * gl_in[i].gl_Position;
            v_tangent_world = gs_tangent_world[i];
            v_pos_world = gs_pos_world[i];
            v_normal_world = gs_normal_world[i];
            texCoord = gs_texcoord[i];
            EmitVertex();
        }
        EndPrimitive();
    }
}
