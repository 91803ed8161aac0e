// Fattens the back faces of an object in screen space into a band outside
// each edge: drawn with front faces culled where the object itself is masked
// out, the bands are the object's outline. Every vertex is pushed back a
// little so that the outline loses against the object at equal depth.
layout(triangles) in;
layout(triangle_strip, max_vertices = 12) out;

in vec3 gs_pos_world[];
in vec3 gs_tangent_world[];
in vec3 gs_texcoord[];
in vec3 gs_normal_world[];

out vec3 v_tangent_world;
out vec3 v_pos_world;
out vec3 v_normal_world;
out vec3 texCoord;

uniform mat4 m44_mvp;
uniform vec4 v4_center_of_proj;
uniform float f_silhouette_scale;

void emitPushedBack(vec4 position)
{
    gl_Position = vec4(position.xy, (position.z / position.w + 0.00001) * position.w, position.w);
    v_tangent_world = vec3(0.0);
    v_pos_world = vec3(0.0);
    v_normal_world = vec3(0.0);
    texCoord = vec3(0.0);
    EmitVertex();
}

// The screen-space normal of the edge from a to b.
vec3 edgeNormal(vec3 a, vec3 b)
{
    vec2 e = normalize(b.xy - a.xy);
    return vec3(-e.y, e.x, 0.0);
}

void main()
{
    if (f_silhouette_scale < 0.1) {
        for (int i = 0; i < 3; ++i) {
            gl_Position = m44_mvp * vec4(gs_pos_world[i], 1.0);
            v_tangent_world = gs_tangent_world[i];
            v_pos_world = gs_pos_world[i];
            v_normal_world = gs_normal_world[i];
            texCoord = gs_texcoord[i];
            EmitVertex();
        }
        EndPrimitive();
        return;
    }
    float scale = 0.0055 * f_silhouette_scale;
    vec4 c0 = gl_in[0].gl_Position;
    vec4 c1 = gl_in[1].gl_Position;
    vec4 c2 = gl_in[2].gl_Position;
    vec3 q0 = c0.xyz / c0.w;
    vec3 q1 = c1.xyz / c1.w;
    vec3 q2 = c2.xyz / c2.w;
    vec3 p0 = gs_pos_world[0];
    vec3 nf = -normalize(cross(gs_pos_world[1] - p0, gs_pos_world[2] - p0));
    vec3 view = normalize(v4_center_of_proj.xyz - p0 * v4_center_of_proj.w);
    if (dot(nf, view) < 0.0)
        return;
    vec3 m12 = edgeNormal(q1, q2);
    vec3 m20 = edgeNormal(q2, q0);
    vec3 m01 = edgeNormal(q0, q1);
    emitPushedBack(c0);
    emitPushedBack(vec4((q0 + scale * m01) * c0.w, c0.w));
    emitPushedBack(c1);
    emitPushedBack(vec4((q1 + scale * m01) * c1.w, c1.w));
    emitPushedBack(c1);
    emitPushedBack(vec4((q1 + scale * m12) * c1.w, c1.w));
    emitPushedBack(c2);
    emitPushedBack(vec4((q2 + scale * m12) * c2.w, c2.w));
    emitPushedBack(c2);
    emitPushedBack(vec4((q2 + scale * m20) * c2.w, c2.w));
    emitPushedBack(c0);
    emitPushedBack(vec4((q0 + scale * m20) * c0.w, c0.w));
    EndPrimitive();
}
