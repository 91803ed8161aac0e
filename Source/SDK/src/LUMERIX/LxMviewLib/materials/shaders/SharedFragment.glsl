#line 1 1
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
        return max(YUV2RGB(vec3(y2, yuv.y * y2, yuv.z * y2)), vec3(0.0));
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
