#line 1 1
in vec3 in_vertex;
in vec3 in_normal;
in vec3 in_tangent;
in vec2 in_texCoord;

#if defined(USE_TESS)
out vec3 vso_pos_world;
out vec3 vso_tangent_world;
out vec3 vso_texcoord;
out vec3 vso_normal_world;
out float vso_height;
uniform sampler2D displacementTex;
#define OUT_POS vso_pos_world
#define OUT_TANGENT vso_tangent_world
#define OUT_TEXCOORD vso_texcoord
#define OUT_NORMAL vso_normal_world
#elif defined(USE_GEOM)
out vec3 gs_pos_world;
out vec3 gs_tangent_world;
out vec3 gs_texcoord;
out vec3 gs_normal_world;
#define OUT_POS gs_pos_world
#define OUT_TANGENT gs_tangent_world
#define OUT_TEXCOORD gs_texcoord
#define OUT_NORMAL gs_normal_world
#else
out vec3 v_pos_world;
out vec3 v_tangent_world;
out vec3 texCoord;
out vec3 v_normal_world;
#define OUT_POS v_pos_world
#define OUT_TANGENT v_tangent_world
#define OUT_TEXCOORD texCoord
#define OUT_NORMAL v_normal_world
#endif

uniform mat4 m44_obj_transform;
uniform mat4 m44_mvp;
uniform mat3 m33_tex;
uniform mat3 m33_tangent;
#ifdef USE_VERTEX_DISPLACEMENT
uniform sampler2D displacementTex;
uniform float f_to_world_mm;
#endif

vec3 safeNormalize(vec3 v)
{
    float len = length(v);
    return len < 1e-8 ? vec3(1.0, 0.0, 0.0) : v / len;
}

vec3 orthoVec(vec3 n)
{
    return abs(n.x) < 0.5 ? normalize(vec3(0.0, -n.z, n.y)) : normalize(vec3(n.z, 0.0, -n.x));
}

void ONB(vec3 n, out vec3 x, out vec3 y)
{
    x = orthoVec(n);
    y = cross(n, x);
}

vec3 toSystem(vec3 x, vec3 y, vec3 z, vec3 v) { return vec3(dot(x, v), dot(y, v), dot(z, v)); }
vec3 fromSystem(vec3 x, vec3 y, vec3 z, vec3 v) { return v.x * x + v.y * y + v.z * z; }

void main()
{
    // A uniform scale in the object transform goes with the renormalisations.
    mat3 R = mat3(m44_obj_transform);
    vec3 n = normalize(in_normal);
    vec3 nx;
    vec3 ny;
    ONB(n, nx, ny);
    vec3 localTangent = toSystem(nx, ny, n, in_tangent);
    vec3 tangent = fromSystem(nx, ny, n, m33_tangent * localTangent);
    vec3 uv = m33_tex * vec3(in_texCoord, 1.0);
    OUT_TEXCOORD = uv;
    OUT_TANGENT = safeNormalize(R * tangent);
    OUT_NORMAL = normalize(R * in_normal);
    float h = 0.0;
#ifdef USE_TESS
    vso_height = textureLod(displacementTex, uv.xy, 0.0).r;
#endif
#ifdef USE_VERTEX_DISPLACEMENT
    h = textureLod(displacementTex, uv.xy, 0.0).r;
#endif
    vec4 position = m44_obj_transform * vec4(in_vertex + h * n, 1.0);
    OUT_POS = position.xyz / position.w;
#ifndef USE_TESS
    gl_Position = m44_mvp * position;
#endif
}
