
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
