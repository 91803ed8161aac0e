#include <LUMERIX/mview/materials/GLSLSources.h>

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/materials/ShaderExpression.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace LUMERIX::mview {

const char* const sharedFragmentCode = R"GLSL(#line 1 1
#define M_PI 3.14159265358979
#define M_PI_2 1.5707963267948966
#define M_1_PI 0.31830988618379
#define M_SQRT2 1.41421356237309504880
#define FLT_MIN 1.175494351e-38
#define USE_HUE_SHIFT

in vec3 v_tangent_world;
in vec3 v_pos_world;
in vec3 v_normal_world;
in vec3 texCoord;
out vec4 FragColor;

#ifdef NUM_SH_LEVELS
uniform vec3 env_SH_coeffs[NUM_SH_COEFFS];
#endif
uniform vec4 v4_center_of_proj;
#if (defined(USE_PREFILTERED_GAUSS_ENVMAPS) || defined(USE_PREFILTERED_DIFFUSE_ENVMAP) || defined(USE_CUBE_MAP)) && defined(USE_PARALLAX_CORRECTED_ENVMAPS)
uniform vec3 v_env_gauss_aabb_min;
uniform vec3 v_env_gauss_aabb_max;
uniform vec3 v_env_gauss_position_world;
#endif

float clampedDot(vec3 a, vec3 b) { return clamp(dot(a, b), 0.0, 1.0); }

vec2 PMap(vec3 d) { return d.xy / (1.0 + d.z) * 0.5 + 0.5; }

vec3 parabolic2cartesian(vec2 p)
{
    vec2 s = 2.0 * (p - 0.5);
    float d = dot(s, s);
    return vec3(2.0 * s.x, 2.0 * s.y, 1.0 - d) / (d + 1.0);
}

vec2 cartesian2polar(vec3 d) { return vec2(acos(clamp(d.z, -1.0, 1.0)), atan(d.y, d.x)); }

vec3 polar2cartesian(vec2 p) { return vec3(sin(p.x) * cos(p.y), sin(p.x) * sin(p.y), cos(p.x)); }

vec2 parabolic2polar(vec2 p) { return cartesian2polar(parabolic2cartesian(p)); }

vec3 computeEulers(vec3 t, vec3 b, vec3 n)
{
    float cosBeta = clamp(n.y, -1.0, 1.0);
    float sinBeta = sqrt(max(0.0, 1.0 - cosBeta * cosBeta));
    float beta = atan(sinBeta, cosBeta);
    float alpha;
    float gamma;
    if (sinBeta > 1e-6) {
        alpha = atan(b.y, t.y);
        gamma = atan(n.z, -n.x);
    } else {
        alpha = atan(-t.z, b.z);
        gamma = 0.0;
    }
    return vec3(alpha, beta, gamma);
}

vec3 rotate(vec3 v, vec3 axis, float angle)
{
    float c = cos(angle);
    float s = sin(angle);
    return v * c + cross(axis, v) * s + axis * dot(axis, v) * (1.0 - c);
}

vec3 safeNormalize(vec3 v)
{
    float len = length(v);
    return len < 1e-8 ? vec3(1.0, 0.0, 0.0) : v / len;
}

vec3 orthoVec(vec3 n)
{
    return abs(n.x) < 0.9 ? normalize(vec3(0.0, -n.z, n.y)) : normalize(vec3(n.z, 0.0, -n.x));
}

float cos2sin(float c) { return sqrt(max(0.0, 1.0 - c * c)); }
float cos2tan(float c) { return cos2sin(c) / c; }

void ONB(vec3 n, out vec3 x, out vec3 y)
{
    x = orthoVec(n);
    y = cross(n, x);
}

void alignedLocalSys(vec3 n, vec3 preferred, out vec3 x, out vec3 y)
{
    float d = dot(preferred, n);
    if (abs(d) > 0.99999)
        x = orthoVec(n);
    else
        x = normalize(preferred - d * n);
    y = cross(n, x);
}

// Frame axes first, then the vector, as every caller writes them.
vec3 toSystem(vec3 x, vec3 y, vec3 z, vec3 v) { return vec3(dot(x, v), dot(y, v), dot(z, v)); }
vec3 fromSystem(vec3 x, vec3 y, vec3 z, vec3 v) { return v.x * x + v.y * y + v.z * z; }

float fresnel_s(float cosI, float cosT, float nA, float nB)
{
    float r = (nA * cosI - nB * cosT) / (nA * cosI + nB * cosT);
    return r * r;
}

float fresnel_d(float cosI, float cosT, float nA, float nB)
{
    float r = (nA * cosT - nB * cosI) / (nA * cosT + nB * cosI);
    return r * r;
}

float fresnel(float cosI, float cosT, float nA, float nB)
{
    return clamp(0.5 * (fresnel_s(cosI, cosT, nA, nB) + fresnel_d(cosI, cosT, nA, nB)), 0.0, 1.0);
}

float fresnelSchlick(float cosI, float F0) { return clamp(F0 + (1.0 - F0) * pow(1.0 - cosI, 5.0), 0.0, 1.0); }

vec3 refractionDirAndRefl(vec3 l, float nA, float nB, out float reflectance)
{
    float eta = nA / nB;
    float cosI = abs(l.z);
    float sin2T = eta * eta * max(0.0, 1.0 - cosI * cosI);
    if (sin2T >= 1.0) {
        reflectance = 1.0;
        return vec3(0.0, 0.0, sign(l.z));
    }
    float cosT = sqrt(1.0 - sin2T);
    reflectance = fresnel(cosI, cosT, nA, nB);
    vec3 t = vec3(-eta * l.xy, -cosT * sign(l.z));
    // Flipped back into the light's hemisphere.
    return vec3(t.xy, -t.z);
}

uniform mat3 m33_mat_to_rspace;
uniform mat3 m33_light_to_rspace;
uniform vec3 v3_tweak_color = vec3(1.0, 1.0, 1.0);

vec3 YUV2RGB(vec3 yuv)
{
    mat3 m = mat3(vec3(1.0, 1.0, 1.0), vec3(0.0, -0.39465, 2.03211), vec3(1.13983, -0.5806, 0.0));
    return m * yuv;
}

vec3 YuvNonLinear2Rgb(vec3 yuv, int mode)
{
    if (mode == 1)
        return max(YUV2RGB(yuv), vec3(0.0));
    if (mode == 2) {
        vec3 c = YUV2RGB(yuv);
        return c * c;
    }
    if (mode == 3) {
        float y2 = yuv.x * yuv.x;
        return YUV2RGB(vec3(y2, yuv.y * y2, yuv.z * y2));
    }
    return vec3(1.0, 0.0, 0.0);
}

#ifdef SPECTRAL_CALC
uniform mat3 Mspec_X;
uniform mat3 Mspec_Y;
uniform mat3 Mspec_Z;

vec3 multMaterialLight(vec3 material, vec3 light)
{
    vec3 m = v3_tweak_color * material;
    return vec3(dot(m, Mspec_X * light), dot(m, Mspec_Y * light), dot(m, Mspec_Z * light));
}
#else
uniform float f_hue_shift = 0.0;
uniform float f_contrast_scale = 1.0;
uniform float f_contrast_exp = 1.0;

vec3 rspace_to_hsv(vec3 c)
{
    c = max(c, vec3(0.0));
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

vec3 hsv_to_rspace(vec3 c)
{
    vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);
    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);
}

vec3 multMaterialLight(vec3 material, vec3 light)
{
    vec3 hsv = rspace_to_hsv((v3_tweak_color * material) * m33_mat_to_rspace);
    hsv.x = mod(hsv.x + f_hue_shift, 1.0);
    hsv.z = pow(f_contrast_scale * hsv.z, f_contrast_exp);
    return hsv_to_rspace(hsv) * (light * m33_light_to_rspace);
}
#endif

vec3 multMaterialLight(float material, vec3 light) { return material * (light * m33_light_to_rspace); }
vec3 lightToRSpace(vec3 light) { return light * m33_light_to_rspace; }
vec3 materialToRSpace(vec3 material) { return material * m33_mat_to_rspace; }

#if defined(USE_PREFILTERED_GAUSS_ENVMAPS) || defined(USE_PREFILTERED_DIFFUSE_ENVMAP) || defined(USE_CUBE_MAP)
vec3 parallaxCorrectedReflexionVector(vec3 r)
{
#ifdef USE_PARALLAX_CORRECTED_ENVMAPS
    vec3 safe = vec3(abs(r.x) < 1e-8 ? 1e-8 : r.x, abs(r.y) < 1e-8 ? 1e-8 : r.y, abs(r.z) < 1e-8 ? 1e-8 : r.z);
    vec3 toMax = (v_env_gauss_aabb_max - v_pos_world) / safe;
    vec3 toMin = (v_env_gauss_aabb_min - v_pos_world) / safe;
    vec3 far = max(toMax, toMin);
    float distance = min(min(far.x, far.y), far.z);
    return v_pos_world + r * distance - v_env_gauss_position_world;
#else
    return r;
#endif
}
#endif
)GLSL";

const char* const tessControlCode = R"GLSL(layout(vertices = 3) out;

in vec3 vso_pos_world[];
in vec3 vso_normal_world[];
in vec3 vso_tangent_world[];
in vec3 vso_texcoord[];
in float vso_height[];

out vec3 tco_pos_world[];
out vec3 tco_normal_world[];
out vec3 tco_tangent_world[];
out vec3 tco_texcoord[];

uniform mat4 m44_mvp;
uniform ivec2 v2_screen_resolution;
uniform float f_tess_granularity;
uniform float f_tess_contour_factor;
uniform vec4 v4_center_of_proj;

void main()
{
    tco_pos_world[gl_InvocationID] = vso_pos_world[gl_InvocationID];
    tco_normal_world[gl_InvocationID] = vso_normal_world[gl_InvocationID];
    tco_tangent_world[gl_InvocationID] = vso_tangent_world[gl_InvocationID];
    tco_texcoord[gl_InvocationID] = vso_texcoord[gl_InvocationID];
    if (gl_InvocationID == 0) {
#ifdef POINT_LIGHT_SHADOW_PASS
        ivec3 levels = ivec3(3, 3, 3);
#else
        vec2 pixel[3];
        float contour[3];
        for (int k = 0; k < 3; ++k) {
            vec3 displaced = vso_pos_world[k] + vso_height[k] * vso_normal_world[k];
            vec4 p = m44_mvp * vec4(displaced, 1.0);
            pixel[k] = p.xy / p.w * 0.5 * vec2(v2_screen_resolution);
            vec3 toEye = normalize(v4_center_of_proj.xyz - vso_pos_world[k]);
            contour[k] = 1.0 - dot(vso_normal_world[k], toEye);
        }
        vec3 lengths = vec3(length(pixel[1] - pixel[2]), length(pixel[0] - pixel[2]), length(pixel[0] - pixel[1]));
        vec3 d = vec3(contour[1] + contour[2], contour[0] + contour[2], contour[0] + contour[1]) * 0.5;
        vec3 factors = vec3(1.0) + f_tess_contour_factor * d * d;
        vec3 wanted = min(ceil(factors * lengths / f_tess_granularity), ceil(lengths / 1.0));
        ivec3 levels = clamp(ivec3(wanted), ivec3(1), ivec3(6));
#endif
        gl_TessLevelInner[0] = float(max(levels.x, max(levels.y, levels.z)));
        gl_TessLevelOuter[0] = float(levels.x);
        gl_TessLevelOuter[1] = float(levels.y);
        gl_TessLevelOuter[2] = float(levels.z);
    }
}
)GLSL";

const char* const tessEvaluationCode = R"GLSL(layout(triangles) in;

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
)GLSL";

const char* const standardVertexCode = R"GLSL(#line 1 1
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
)GLSL";

double parseGLSLVersion(const char* text)
{
    if (!text)
        return 0.0;
    const char* end = text + std::strlen(text);
    double value = 0.0;
    const auto result = std::from_chars(text, end, value, std::chars_format::fixed);
    return result.ec == std::errc() ? value : 0.0;
}

ProgramLightCounts programLightCounts(const RenderSettings& settings, const LightCounts& sceneCounts)
{
    ProgramLightCounts out;
    out.counts = sceneCounts;
    const std::size_t wanted =
        settings.ambientPointLightCount > 0 ? static_cast<std::size_t>(settings.ambientPointLightCount) : 0;
    out.ambient = std::min(sceneCounts[0], wanted);
    if (!settings.hasAmbient) {
        out.counts[0] -= out.ambient;
        out.ambient = 0;
    }
    return out;
}

std::string shadowBlock(const LightCounts& counts, const std::map<std::pair<int, std::uint64_t>, bool>& entries,
                        std::vector<std::pair<int, std::uint64_t>>& recorded, std::size_t leftOutPointLights)
{
    recorded.clear();
    std::array<std::vector<int>, 5> indices;
    for (std::size_t t = 0; t < indices.size(); ++t)
        indices[t].assign(counts[t], -1);
    int spot = 0, directional = 0, pointLike = 0;
    for (const auto& [key, hasMap] : entries) {
        recorded.push_back(key);
        if (!hasMap || key.first < 0 || key.first > 4)
            continue;
        int& counter = key.first == 1 ? spot : key.first == 4 ? directional : pointLike;
        const std::uint64_t first = key.first == 0 ? leftOutPointLights : 0;
        if (key.second >= first && key.second - first < counts[static_cast<std::size_t>(key.first)])
            indices[static_cast<std::size_t>(key.first)][key.second - first] = counter;
        ++counter;
    }
    static const char* const names[5] = {"i_ptlight_shadow", "i_splight_shadow", "i_srflight_shadow",
                                         "i_quadlight_shadow", "i_dirlight_shadow"};
    std::string text = "#define USE_SHADOW_MAPPING\n";
    text += "#define NUM_DIR_SHADOW_MAPS " + std::to_string(directional) + "\n";
    text += "#define NUM_SP_SHADOW_MAPS " + std::to_string(spot) + "\n";
    text += "#define NUM_PT_SHADOW_MAPS " + std::to_string(pointLike) + "\n";
    for (std::size_t t = 0; t < indices.size(); ++t) {
        if (counts[t] == 0)
            continue;
        text += "int " + std::string(names[t]) + "[" + std::to_string(counts[t]) + "] = int[](";
        for (std::size_t i = 0; i < indices[t].size(); ++i)
            text += (i ? "," : "") + std::to_string(indices[t][i]);
        text += ");\n";
    }
    return text;
}

std::string fragmentStagePrefix(const RenderSettings& settings, const FragmentPreamble& preamble)
{
    const LightCounts& counts = preamble.lights.counts;
    std::string text = "#version 400\n";
    text += "#define NUM_POINT_LIGHTS " + std::to_string(counts[0]) + "\n";
    text += "#define NUM_SPOT_LIGHTS " + std::to_string(counts[1]) + "\n";
    text += "#define NUM_SURFEL_LIGHTS " + std::to_string(counts[2]) + "\n";
    text += "#define NUM_QUAD_LIGHTS " + std::to_string(counts[3]) + "\n";
    text += "#define NUM_DIR_LIGHTS " + std::to_string(counts[4]) + "\n";
    if (settings.hasAmbient)
        text += "#define HAS_AMBIENT\n";
    text += "#define NUM_POINT_LIGHTS_AMBIENT " + std::to_string(preamble.lights.ambient) + "\n";
    if (settings.noPointLightAttenuation)
        text += "#define NO_POINT_LIGHT_ATTENUATION\n";
    if (settings.spectralRendering)
        text += "#define SPECTRAL_CALC\n";
    if (preamble.hasEnvironmentCubeMap && settings.environmentLighting) {
        text += "#define USE_CUBE_MAP\n";
        if (settings.parallaxCorrectedEnvironment)
            text += "#define USE_PARALLAX_CORRECTED_ENVMAPS\n";
    }
    if (preamble.shLighting) {
        text += "#define NUM_SH_LEVELS " + std::to_string(settings.shOrder) + "\n";
        text += "#define NUM_SH_COEFFS " + std::to_string(settings.shOrder * settings.shOrder) + "\n";
    }
    text += preamble.shadowBlock;
    text += sharedFragmentCode;
    if (preamble.shLighting)
        text += "\n\n" + generateSHLightingFunction(settings, "evaluateSHLighting", "vec3");
    return text;
}

std::string versionLine(const std::string& stageText)
{
    static const char* const builtIns[] = {"gl_ModelViewMatrix", "gl_ProjectionMatrix", "gl_ModelViewProjectionMatrix",
                                           "gl_NormalMatrix",    "gl_TexCoord",         "gl_MultiTexCoord",
                                           "gl_FragColor",       "gl_Vertex",           "gl_Normal",
                                           "ftransform",         "gl_TextureMatrix",    "gl_FrontColor"};
    for (const char* name : builtIns)
        if (stageText.find(name) != std::string::npos)
            return "#version 400 compatibility\n";
    return "#version 400\n";
}

} // namespace LUMERIX::mview
