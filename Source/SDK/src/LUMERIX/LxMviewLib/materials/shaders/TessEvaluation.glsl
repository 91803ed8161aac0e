layout(triangles) in;

in vec3 tco_pos_world[];
in vec3 tco_normal_world[];
in vec3 tco_tangent_world[];
in vec3 tco_texcoord[];

#ifdef USE_GEOM
out vec3 gs_pos_world;
out vec3 gs_normal_world;
out vec3 gs_tangent_world;
out vec3 gs_texcoord;
#define OUT_POS gs_pos_world
#define OUT_NORMAL gs_normal_world
#define OUT_TANGENT gs_tangent_world
#define OUT_TEXCOORD gs_texcoord
#else
out vec3 v_pos_world;
out vec3 v_normal_world;
out vec3 v_tangent_world;
out vec3 texCoord;
#define OUT_POS v_pos_world
#define OUT_NORMAL v_normal_world
#define OUT_TANGENT v_tangent_world
#define OUT_TEXCOORD texCoord
#endif

uniform mat4 m44_mvp;
uniform sampler2D displacementTex;
uniform float f_displacement_offset = 0.0;
uniform float f_to_world_mm;

vec3 tessSafeNormalize(vec3 v)
{
    float len = length(v);
    return len < 1e-8 ? vec3(1.0, 0.0, 0.0) : v / len;
}

void main()
{
    vec3 w = gl_TessCoord;
    vec3 position = w.x * tco_pos_world[0] + w.y * tco_pos_world[1] + w.z * tco_pos_world[2];
    vec3 normal = tessSafeNormalize(w.x * tco_normal_world[0] + w.y * tco_normal_world[1] + w.z * tco_normal_world[2]);
    vec3 tangent =
        tessSafeNormalize(w.x * tco_tangent_world[0] + w.y * tco_tangent_world[1] + w.z * tco_tangent_world[2]);
    vec3 uv = w.x * tco_texcoord[0] + w.y * tco_texcoord[1] + w.z * tco_texcoord[2];
    float height = f_to_world_mm * (textureLod(displacementTex, uv.xy, 0.0).r + f_displacement_offset);
    position += height * normal;
    OUT_POS = position;
    OUT_NORMAL = normal;
    OUT_TANGENT = tangent;
    OUT_TEXCOORD = uv;
    gl_Position = m44_mvp * vec4(position, 1.0);
}
