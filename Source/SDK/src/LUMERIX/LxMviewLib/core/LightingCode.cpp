#include <LUMERIX/mview/core/LightingCode.h>

namespace LUMERIX::mview {

// Uniform arrays exist only for light types with lights: a GLSL array of
// size 0 does not compile. The parameterised irradiance laws are compiled in
// any case, so that shadow and quad code can reuse them.
const char* const lightingBasicsCode = R"GLSL(
struct Light {
    vec3 direction;
    vec3 irradiance;              // for a surface facing the light
    vec3 unshadowed_irradiance;
    float size;
};

#if NUM_POINT_LIGHTS > 0
uniform vec3 v_ptlight_pos[NUM_POINT_LIGHTS];
uniform vec3 v_ptlight_intensities[NUM_POINT_LIGHTS];
uniform float f_ptlight_sizes[NUM_POINT_LIGHTS];
// Declared also without attenuation: the shadow lookups take the radius as
// the light's size.
uniform float f_ptlight_sqr_radii[NUM_POINT_LIGHTS];
#endif

#if NUM_SPOT_LIGHTS > 0
uniform vec3 v_splight_pos[NUM_SPOT_LIGHTS];
uniform vec3 v_splight_dir[NUM_SPOT_LIGHTS];
uniform vec3 v_splight_intensities[NUM_SPOT_LIGHTS];
uniform float f_splight_sizes[NUM_SPOT_LIGHTS];
uniform float f_splight_beam_angle[NUM_SPOT_LIGHTS];     // cosine: full intensity within
uniform float f_splight_falloff_angle[NUM_SPOT_LIGHTS];  // cosine: zero intensity beyond
uniform float f_splight_sqr_radii[NUM_SPOT_LIGHTS];
#endif

#if NUM_SURFEL_LIGHTS > 0
uniform vec3 v_srflight_pos[NUM_SURFEL_LIGHTS];
uniform vec3 v_srflight_normals[NUM_SURFEL_LIGHTS];
uniform vec3 v_srflight_intensities[NUM_SURFEL_LIGHTS];
uniform float f_srflight_sizes[NUM_SURFEL_LIGHTS];
uniform float f_srflight_sqr_radii[NUM_SURFEL_LIGHTS];
#endif

#if NUM_QUAD_LIGHTS > 0
uniform vec3 v_quadlight_vertices[4 * NUM_QUAD_LIGHTS];
uniform vec3 v_quadlight_radiances[NUM_QUAD_LIGHTS];
uniform float f_quadlight_sizes[NUM_QUAD_LIGHTS];
#endif

#if NUM_DIR_LIGHTS > 0
uniform vec3 v_dirlight_dirs[NUM_DIR_LIGHTS];            // towards the light
uniform vec3 v_dirlight_irradiances[NUM_DIR_LIGHTS];
uniform float f_dirlight_sizes[NUM_DIR_LIGHTS];
#endif

#ifdef HAS_AMBIENT
uniform vec3 v_ambient_radiance;
#endif

struct BasicPointLightParams {
    vec3 p;
    vec3 l;
    vec3 l_normalized;
    float nl;
};

struct BasicDirLightParams {
    vec3 l_normalized;
    float nl;
};

// Half the signed solid angle of the spherical triangle of unit vectors.
float hsSolidAngle(vec3 a, vec3 b, vec3 c)
{
    return atan(dot(a, cross(b, c)), 1.0 + dot(a, b) + dot(a, c) + dot(b, c));
}

// The solid angle of a sphere (or disk) of squared radius r2 at squared
// distance d2 over its projected area, 2 (1 - sqrt(d2 / (d2 + r2))) / r2;
// 1/d2 for an ideal point. Written as 2 / ((d2 + r2) (1 + sqrt(d2 / (d2 + r2))))
// because the difference cancels in single precision for lights far smaller
// than their distance (it reaches 0 below r / d of about 1e-4).
float pointLightAttenuation(float d2, float r2)
{
#ifdef NO_POINT_LIGHT_ATTENUATION
    return 1.0;
#else
    if (r2 == 0.0)
        return 1.0 / d2;
    return 2.0 / ((d2 + r2) * (1.0 + sqrt(d2 / (d2 + r2))));
#endif
}

#if NUM_POINT_LIGHTS > 0
float ptlightSqrRadius(int i)
{
#ifdef NO_POINT_LIGHT_ATTENUATION
    return 0.0;
#else
    return f_ptlight_sqr_radii[i];
#endif
}
#endif

#if NUM_SURFEL_LIGHTS > 0
float srflightSqrRadius(int i)
{
#ifdef NO_POINT_LIGHT_ATTENUATION
    return 0.0;
#else
    return f_srflight_sqr_radii[i];
#endif
}
#endif

vec3 pointLightIrradianceForLightDir(vec3 P, vec3 lightPos, vec3 intensity, float r2, out vec3 l,
                                     out vec3 l_normalized)
{
    l = lightPos - P;
    float d2 = dot(l, l);
    l_normalized = l * inversesqrt(d2);
    return intensity * pointLightAttenuation(d2, r2);
}

vec3 pointLightIrradianceForGivenSurfel(vec3 P, vec3 N, vec3 lightPos, vec3 intensity, float r2, out vec3 l,
                                        out vec3 l_normalized, out float nl)
{
    vec3 e = pointLightIrradianceForLightDir(P, lightPos, intensity, r2, l, l_normalized);
    nl = max(0.0, dot(N, l_normalized));
    return nl * e;
}

vec3 spotLightIrradianceForLightDir(vec3 P, vec3 lightPos, vec3 spotDir, vec3 intensity, float beamCos,
                                    float falloffCos, float r2, out vec3 l, out vec3 l_normalized)
{
    vec3 e = pointLightIrradianceForLightDir(P, lightPos, intensity, r2, l, l_normalized);
    return e * smoothstep(falloffCos, beamCos, dot(spotDir, -l_normalized));
}

vec3 spotLightIrradianceForGivenSurfel(vec3 P, vec3 N, vec3 lightPos, vec3 spotDir, vec3 intensity, float beamCos,
                                       float falloffCos, float r2, out vec3 l, out vec3 l_normalized, out float nl)
{
    vec3 e = spotLightIrradianceForLightDir(P, lightPos, spotDir, intensity, beamCos, falloffCos, r2, l,
                                            l_normalized);
    nl = max(0.0, dot(N, l_normalized));
    return nl * e;
}

vec3 surfelLightIrradianceForLightDir(vec3 P, vec3 lightPos, vec3 surfelNormal, vec3 intensity, float r2, out vec3 l,
                                      out vec3 l_normalized)
{
    vec3 e = pointLightIrradianceForLightDir(P, lightPos, intensity, r2, l, l_normalized);
    return e * max(0.0, dot(surfelNormal, -l_normalized));
}

vec3 surfelLightIrradianceForGivenSurfel(vec3 P, vec3 N, vec3 lightPos, vec3 surfelNormal, vec3 intensity, float r2,
                                         out vec3 l, out vec3 l_normalized, out float nl)
{
    vec3 e = surfelLightIrradianceForLightDir(P, lightPos, surfelNormal, intensity, r2, l, l_normalized);
    nl = max(0.0, dot(N, l_normalized));
    return nl * e;
}

vec3 dirLightIrradianceForLightDir(vec3 direction, vec3 irradiance, out vec3 l_normalized)
{
    l_normalized = direction;
    return irradiance;
}

vec3 dirLightIrradianceForGivenSurfel(vec3 N, vec3 direction, vec3 irradiance, out vec3 l_normalized, out float nl)
{
    vec3 e = dirLightIrradianceForLightDir(direction, irradiance, l_normalized);
    nl = max(0.0, dot(N, direction));
    return nl * e;
}

#if NUM_QUAD_LIGHTS > 0
// Irradiance per unit radiance of quad i at P with normal N: the quad, clipped
// to the half space in front of N, integrated edge by edge (the polygon form
// of Lambert's formula). Positive when the quad's counter-clockwise face looks
// at P; the edge normals are therefore taken as cross(next, current).
float quadLightIrradianceFactor(int i, vec3 P, vec3 N)
{
    vec3 v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = v_quadlight_vertices[4 * i + k] - P;
    int first = -1;
    for (int k = 3; k >= 0; --k)
        if (dot(N, v[k]) >= 0.0)
            first = k;
    if (first < 0)
        return 0.0;
    vec3 polygon[8];
    int count = 0;
    for (int e = 0; e < 4; ++e) {
        vec3 a = v[(first + e) % 4];
        vec3 b = v[(first + e + 1) % 4];
        float da = dot(N, a);
        float db = dot(N, b);
        if (da >= 0.0)
            polygon[count++] = a;
        if ((da >= 0.0) != (db >= 0.0))
            polygon[count++] = a + (b - a) * (da / (da - db));
    }
    float sum = 0.0;
    for (int k = 0; k < count; ++k) {
        vec3 u = polygon[k];
        vec3 w = polygon[(k + 1) % count];
        vec3 c = cross(w, u);
        float len = length(c);
        if (len > FLT_MIN)
            sum += dot(N, c) * atan(len, dot(u, w)) / len;
    }
    return 0.5 * sum;
}

BasicPointLightParams quadLightMidPointParams(int i, vec3 P, vec3 N)
{
    BasicPointLightParams params;
    params.p = 0.25 * (v_quadlight_vertices[4 * i] + v_quadlight_vertices[4 * i + 1] + v_quadlight_vertices[4 * i + 2] +
                       v_quadlight_vertices[4 * i + 3]);
    params.l = params.p - P;
    params.l_normalized = normalize(params.l);
    params.nl = max(0.0, dot(N, params.l_normalized));
    return params;
}

vec3 quadLightIrradianceForGivenSurfel(int i, vec3 P, vec3 N)
{
    return max(0.0, quadLightIrradianceFactor(i, P, N)) * v_quadlight_radiances[i];
}
#endif

#ifdef USE_SHADOW_MAPPING
const vec2 poissonDisk8[8] = vec2[](vec2(0.1018862, -0.719519), vec2(0.6735477, -0.254362),
                                    vec2(-0.6029179, -0.3709946), vec2(0.01005336, 0.1346124),
                                    vec2(-0.8892189, 0.2655827), vec2(0.4698464, 0.6250477),
                                    vec2(-0.156694, 0.6212106), vec2(0.9676462, 0.2208032));
uniform float f_shadow_map_bias;
#endif
)GLSL";

// Every light is weighted by the luminance of its irradiance (Rec. 709
// weights), so the factor is the lit fraction of the light that reaches P.
const char* const globalShadowCode = R"GLSL(
float getGlobalShadow(vec3 P, vec3 N)
{
#ifndef USE_SHADOW_MAPPING
    return 1.0;
#else
    const vec3 weights = vec3(0.2125, 0.7154, 0.0721);
    float weightSum = 0.0;
    float shadowSum = 0.0;
    vec3 l;
    vec3 ln;
    float nl;
#if NUM_POINT_LIGHTS > 0
#pragma optionNV(unroll none)
    for (int i = NUM_POINT_LIGHTS_AMBIENT; i < NUM_POINT_LIGHTS; ++i) {
        float r2 = ptlightSqrRadius(i);
        float w = dot(weights, pointLightIrradianceForGivenSurfel(P, N, v_ptlight_pos[i], v_ptlight_intensities[i], r2,
                                                                  l, ln, nl));
        float s = w;
#if NUM_PT_SHADOW_MAPS > 0
        if (i_ptlight_shadow[i] >= 0 && w > 0.0)
            s *= determineShadowPoint(i_ptlight_shadow[i], v_ptlight_pos[i], P, N, nl, sqrt(f_ptlight_sqr_radii[i]));
#endif
        weightSum += w;
        shadowSum += s;
    }
#endif
#if NUM_SPOT_LIGHTS > 0
#pragma optionNV(unroll none)
    for (int i = 0; i < NUM_SPOT_LIGHTS; ++i) {
        float w = dot(weights, spotLightIrradianceForGivenSurfel(P, N, v_splight_pos[i], v_splight_dir[i],
                                                                 v_splight_intensities[i], f_splight_beam_angle[i],
                                                                 f_splight_falloff_angle[i], f_splight_sqr_radii[i], l,
                                                                 ln, nl));
        float s = w;
#if NUM_SP_SHADOW_MAPS > 0
        if (i_splight_shadow[i] >= 0 && w > 0.0)
            s *= determineShadowSpot(i_splight_shadow[i], v_splight_pos[i], P, N, nl, sqrt(f_splight_sqr_radii[i]));
#endif
        weightSum += w;
        shadowSum += s;
    }
#endif
#if NUM_SURFEL_LIGHTS > 0
#pragma optionNV(unroll none)
    for (int i = 0; i < NUM_SURFEL_LIGHTS; ++i) {
        float r2 = srflightSqrRadius(i);
        float w = dot(weights, surfelLightIrradianceForGivenSurfel(P, N, v_srflight_pos[i], v_srflight_normals[i],
                                                                   v_srflight_intensities[i], r2, l, ln, nl));
        float s = w;
#if NUM_PT_SHADOW_MAPS > 0
        if (i_srflight_shadow[i] >= 0 && w > 0.0)
            s *= determineShadowPoint(i_srflight_shadow[i], v_srflight_pos[i], P, N, nl, sqrt(f_srflight_sqr_radii[i]));
#endif
        weightSum += w;
        shadowSum += s;
    }
#endif
#if NUM_DIR_LIGHTS > 0
#pragma optionNV(unroll none)
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i) {
        float w = dot(weights, dirLightIrradianceForGivenSurfel(N, v_dirlight_dirs[i], v_dirlight_irradiances[i], ln, nl));
        float s = w;
#if NUM_DIR_SHADOW_MAPS > 0
        if (i_dirlight_shadow[i] >= 0 && w > 0.0)
            s *= determineShadowDir(i_dirlight_shadow[i], vec3(0.0), P, N, nl, 0.0);
#endif
        weightSum += w;
        shadowSum += s;
    }
#endif
#if NUM_QUAD_LIGHTS > 0
    // Quads cast no shadow of their own; they only dilute the others'.
    if (shadowSum != weightSum) {
#pragma optionNV(unroll none)
        for (int i = 0; i < NUM_QUAD_LIGHTS; ++i) {
#ifdef BOOTH_USE_SURFEL_QUAD_LIGHT
            vec3 c0 = v_quadlight_vertices[4 * i];
            vec3 c1 = v_quadlight_vertices[4 * i + 1];
            vec3 c3 = v_quadlight_vertices[4 * i + 3];
            vec3 c = cross(c1 - c0, c0 - c3);
            float area = length(c);
            vec3 centre = 0.25 * (c0 + c1 + v_quadlight_vertices[4 * i + 2] + c3);
            float w = dot(weights, surfelLightIrradianceForGivenSurfel(P, N, centre, c / area,
                                                                       area * v_quadlight_radiances[i], area * M_1_PI,
                                                                       l, ln, nl));
#else
            float w = dot(weights, quadLightIrradianceForGivenSurfel(i, P, N));
#endif
            weightSum += w;
            shadowSum += w;
        }
    }
#endif
    return weightSum > 0.0 ? shadowSum / weightSum : 1.0;
#endif
}
)GLSL";

const char* const lightingCalculationsCode = R"GLSL(
#if NUM_POINT_LIGHTS > 0
Light extractPointLightParams(int i, vec3 normal)
{
    vec3 l;
    vec3 ln;
    float r2 = ptlightSqrRadius(i);
    vec3 e = pointLightIrradianceForLightDir(v_pos_world, v_ptlight_pos[i], v_ptlight_intensities[i], r2, l, ln);
    vec3 shadowed = e;
#ifdef USE_SHADOW_MAPPING
#if NUM_PT_SHADOW_MAPS > 0
    float nl = dot(normal, ln);
    if (i_ptlight_shadow[i] >= 0 && nl > 0.01)
        shadowed *= determineShadowPoint(i_ptlight_shadow[i], v_ptlight_pos[i], v_pos_world, normal, nl,
                                         sqrt(f_ptlight_sqr_radii[i]));
#endif
#endif
    return Light(ln, shadowed, e, f_ptlight_sizes[i]);
}
#endif

#if NUM_SPOT_LIGHTS > 0
Light extractSpotLightParams(int i, vec3 normal)
{
    vec3 l;
    vec3 ln;
    vec3 e = spotLightIrradianceForLightDir(v_pos_world, v_splight_pos[i], v_splight_dir[i], v_splight_intensities[i],
                                            f_splight_beam_angle[i], f_splight_falloff_angle[i],
                                            f_splight_sqr_radii[i], l, ln);
    vec3 shadowed = e;
#ifdef USE_SHADOW_MAPPING
#if NUM_SP_SHADOW_MAPS > 0
    float nl = dot(normal, ln);
    if (i_splight_shadow[i] >= 0 && nl > 0.01)
        shadowed *= determineShadowSpot(i_splight_shadow[i], v_splight_pos[i], v_pos_world, normal, nl,
                                        sqrt(f_splight_sqr_radii[i]));
#endif
#endif
    return Light(ln, shadowed, e, f_splight_sizes[i]);
}
#endif

#if NUM_SURFEL_LIGHTS > 0
Light extractSurfelLightParams(int i, vec3 normal)
{
    vec3 l;
    vec3 ln;
    float r2 = srflightSqrRadius(i);
    vec3 e = surfelLightIrradianceForLightDir(v_pos_world, v_srflight_pos[i], v_srflight_normals[i],
                                              v_srflight_intensities[i], r2, l, ln);
    vec3 shadowed = e;
#ifdef USE_SHADOW_MAPPING
#if NUM_PT_SHADOW_MAPS > 0
    float nl = dot(normal, ln);
    if (i_srflight_shadow[i] >= 0 && nl > 0.01)
        shadowed *= determineShadowPoint(i_srflight_shadow[i], v_srflight_pos[i], v_pos_world, normal, nl,
                                         sqrt(f_srflight_sqr_radii[i]));
#endif
#endif
    return Light(ln, shadowed, e, f_srflight_sizes[i]);
}
#endif

#if NUM_DIR_LIGHTS > 0
Light extractDirLightParams(int i, vec3 normal)
{
    vec3 ln;
    vec3 e = dirLightIrradianceForLightDir(v_dirlight_dirs[i], v_dirlight_irradiances[i], ln);
    vec3 shadowed = e;
#ifdef USE_SHADOW_MAPPING
#if NUM_DIR_SHADOW_MAPS > 0
    float nl = dot(normal, ln);
    if (i_dirlight_shadow[i] >= 0 && nl > 0.01)
        shadowed *= determineShadowDir(i_dirlight_shadow[i], vec3(0.0), v_pos_world, normal, nl, 0.0);
#endif
#endif
    return Light(ln, shadowed, e, f_dirlight_sizes[i]);
}
#endif

#if NUM_QUAD_LIGHTS > 0
vec3 shadowedQuadLightIrradiance(int i, vec3 normal)
{
    float factor = max(0.0, quadLightIrradianceFactor(i, v_pos_world, normal));
#ifdef USE_SHADOW_MAPPING
#if NUM_PT_SHADOW_MAPS > 0
    if (i_quadlight_shadow[i] >= 0 && factor > 0.0) {
        BasicPointLightParams mid = quadLightMidPointParams(i, v_pos_world, normal);
        factor *= determineShadowPoint(i_quadlight_shadow[i], mid.p, v_pos_world, normal, mid.nl, 0.0);
    }
#endif
#endif
    return factor * v_quadlight_radiances[i];
}
#endif
)GLSL";

std::string joinLightingSource(const std::string& shadowTechniqueBlocks)
{
    return std::string(lightingBasicsCode) + shadowTechniqueBlocks + globalShadowCode + lightingCalculationsCode;
}

} // namespace LUMERIX::mview
