// shadertype=glsl
#line 3 2

// ---- model ids -------------------------------------------------------------
#include "shared/SvbrdfModelIds.glsl"
#define IsotropicWardBalanced10FSchlick 23
#define AnisotropicWardBalanced10FSchlick 27
#define AnisotropicWardVRayFresnelFull 36
#define IsotropicWardBalanced10FSchlickNormalized 39
#define AnisotropicWardBalanced10FSchlickNormalized 43
#define IsotropicGGX 45
#define AnisotropicGGX 46
#define IsotropicGGXFSchlickNormalized 47
#define AnisotropicGGXFSchlickNormalized 48
#define IsotropicCookTorranceFSchlickNormalized 49
#define AnisotropicCookTorranceFSchlickNormalized 50

// Ward ids: 6 to 13 without Fresnel, then 21 to 44 in blocks of eight for
// Schlick, full and normalised Schlick Fresnel; within a block the variants
// Ward92, Duer06, Balanced10, VRay, isotropic first, then anisotropic.
#define MODEL_IS_WARD_BASED ((MODEL >= 6 && MODEL <= 13) || (MODEL >= 21 && MODEL <= 44))
#define MODEL_IS_BLINNPHONG_BASED (MODEL == 1 || MODEL == 3 || MODEL == 5 || MODEL == 14 || MODEL == 15 || MODEL == 16)
#define MODEL_IS_PHONG_BASED (MODEL == 0 || MODEL == 2 || MODEL == 4)
#define MODEL_IS_COOKTORRANCE_BASED ((MODEL >= 17 && MODEL <= 20) || MODEL == 49 || MODEL == 50)
#define MODEL_IS_GGX_BASED (MODEL >= 45 && MODEL <= 48)
#define MODEL_IS_WARD_BALANCED (MODEL == 8 || MODEL == 12 || MODEL == 23 || MODEL == 27 || MODEL == 39 || MODEL == 43)

#if !(MODEL_IS_WARD_BASED || MODEL_IS_BLINNPHONG_BASED || MODEL_IS_PHONG_BASED || MODEL_IS_COOKTORRANCE_BASED || MODEL_IS_GGX_BASED)
#error unknown model
#endif

// ---- shadow models ---------------------------------------------------------
#include "shared/SvbrdfShadowModelIds.glsl"

#ifndef SHADOWMODEL
#define SHADOWMODEL SM_None
#endif
#ifndef GLOBAL_CHROMA
#define GLOBAL_CHROMA 0
#endif

// ---- Gaussian lobe layout --------------------------------------------------
#ifndef NUM_GAUSSIAN_PARAMS
#define NUM_GAUSSIAN_PARAMS 0
#endif
#ifndef NUM_INTEGRAL_THETA_ANGLES
#define NUM_INTEGRAL_THETA_ANGLES 0
#endif

#if NUM_GAUSSIAN_PARAMS == 4
#elif NUM_GAUSSIAN_PARAMS == 2 && !defined(OLD_GAUSSIAN_MODEL)
#elif NUM_GAUSSIAN_PARAMS == 0 && NUM_INTEGRAL_THETA_ANGLES == 0 && !defined(OLD_GAUSSIAN_MODEL)
#else
#error invalid value for NUM_GAUSSIAN_PARAMS (or NUM_INTEGRAL_THETA_ANGLES)
#endif

#if (defined(USE_PREFILTERED_GAUSS_ENVMAPS) || defined(FORCE_USING_GAUSSIAN2_APPROX)) && !defined(OLD_GAUSSIAN_MODEL)
#define USE_GAUSSIAN2_MODEL
#endif

#if defined(USE_PREFILTERED_GAUSS_ENVMAPS) && !defined(OLD_GAUSSIAN_MODEL) && NUM_INTEGRAL_THETA_ANGLES > 0 && !(MODEL_IS_GGX_BASED)
#error precalculated integrals not supported for given model
#endif

#if defined(FORCE_USING_GAUSSIAN2_APPROX) && !defined(OLD_GAUSSIAN_MODEL) && !(MODEL_IS_WARD_BASED)
#error not implemented
#endif

// ---- constants -------------------------------------------------------------
// cos(89.5 degrees)
#define GGX_ANGULAR_THRESHOLD 0.00872653549837393496488821397358
// cos(75 degrees)
#define FRESNEL_INTEGRAL_GUESS_MIN_COS_THETA 0.25881904510252076234889883762405
#if defined(USE_PREFILTERED_GAUSS_ENVMAPS) && MODEL_IS_GGX_BASED
#define GGX_OFFSET_ALPHA_MIN 0.15
#define GGX_OFFSET_ALPHA_MAX 0.6
#define GGX_OFFSET_MID_LINEARITY_CORRECTION (0.158 / (0.18444739282131195 - 0.53253060579299927))
#endif
#ifdef USE_PREFILTERED_GAUSS_ENVMAPS
// 0.125 degrees in radians: the lobe width of the finest prefiltered level.
#define LOD_0_SIGMA (0.125 / 180.0 * M_PI)
#endif

// Absent parameters read as neutral values.
#ifndef PARAM_DIFFUSEMODEL_NORMAL
#define PARAM_DIFFUSEMODEL_NORMAL vec3(0.0, 0.0, 1.0)
#endif
#ifndef PARAM_DIFFUSEMODEL_COLOR
#define PARAM_DIFFUSEMODEL_COLOR vec3(0.0)
#endif
#ifndef PARAM_SPECULARMODEL_COLOR
#define PARAM_SPECULARMODEL_COLOR vec3(0.0)
#endif
#ifndef PARAM_SPECULARMODEL_LOBE
#define PARAM_SPECULARMODEL_LOBE vec2(0.1)
#endif

// ---- uniforms --------------------------------------------------------------
uniform sampler2DArray svbrdfTex;
uniform float normalExaggeration = 0.0;
uniform vec2 textureSize;
#ifdef SSS_SIMPLE_V1
uniform vec3 transmissionColor;
uniform float extinctionLength;
#endif
#if GLOBAL_CHROMA
uniform float diffuseColor[3];
uniform float specularColor[3];
#endif
#ifdef USE_PREFILTERED_DIFFUSE_ENVMAP
uniform samplerCube env_diffuse;
#endif
#ifdef USE_PREFILTERED_GAUSS_ENVMAPS
uniform samplerCube env_gauss;
#if MODEL_IS_GGX_BASED
uniform samplerCube env_ggx_offset_min;
uniform samplerCube env_ggx_offset_max;
#endif
#endif
#if SHADOWMODEL == SM_Explicit_5x5_Diffuse || SHADOWMODEL == SM_Explicit_5x5_Color
uniform sampler2D shadowTex;
#elif SHADOWMODEL == SM_PTM || SHADOWMODEL == SM_CosLobes
uniform sampler2DArray shadowTex;
#endif
#if NUM_GAUSSIAN_PARAMS > 0
uniform sampler2DArray gaussianTex;
uniform vec4 gaussian_thetas;
#endif

// ---- per-texel record ------------------------------------------------------
#define lightdata vec3

struct viewdata {
    vec3 n;
    vec3 t;
    vec3 b;
    vec3 V;
    vec3 diffuse;
    vec3 specular;
#if defined(USE_GAUSSIAN2_MODEL)
    float specNormFactor;
#if MODEL_IS_GGX_BASED
#ifdef IS_ANISOTROPIC
    vec2 speclobe;
#else
    float speclobe;
#endif
#endif
#ifdef FORCE_USING_GAUSSIAN2_APPROX
    vec2 clampedLobe;
#endif
#ifdef PARAM_SPECULARMODEL_ANISOROT
    float cosRotAngle;
    float sinRotAngle;
#endif
#elif defined(OLD_GAUSSIAN_MODEL)
#elif defined(IS_ANISOTROPIC)
#if MODEL_IS_WARD_BASED
    mat2 invVar;
    float specNormFactor;
#elif MODEL_IS_BLINNPHONG_BASED
    vec2 speclobe;
#else
    vec2 speclobe;
    float cosRotAngle;
    float sinRotAngle;
#endif
#else
    float speclobe;
#endif
#ifdef PARAM_SPECULARMODEL_FRESNEL
    float F0;
#endif
#if SHADOWMODEL == SM_PTM
    vec3 ptm_coeffs1;
    vec3 ptm_coeffs2;
#elif SHADOWMODEL == SM_CosLobes
    vec4 lobe_params1;
    vec4 lobe_params2;
#elif SHADOWMODEL == SM_Explicit_5x5_Diffuse || SHADOWMODEL == SM_Explicit_5x5_Color
    vec2 shadow_pix;
#endif
#if NUM_GAUSSIAN_PARAMS == 4
    vec4 gaussian_lobes[NUM_GAUSSIANS * NUM_GAUSSIAN_THETA_ANGLES];
#if NUM_INTEGRAL_THETA_ANGLES > 0
    vec2 reflect_integral;
    vec2 offset_integral;
#endif
#elif NUM_GAUSSIAN_PARAMS == 2
    vec2 gaussian_lobes[NUM_GAUSSIAN_THETA_ANGLES];
#if NUM_INTEGRAL_THETA_ANGLES > 0
    float reflect_integral;
    float offset_integral;
#endif
#else
    float gaussian_lobe;
#endif
#ifdef HAS_ALPHA
    float alpha;
#endif
};

vec3 svToFrame(vec3 x, vec3 y, vec3 z, vec3 v) { return vec3(dot(v, x), dot(v, y), dot(v, z)); }
vec3 svFromFrame(vec3 x, vec3 y, vec3 z, vec3 v) { return v.x * x + v.y * y + v.z * z; }

// The GGX Smith masking term of one direction without its cosine factor:
// G1(x) / x = 2 / (x + sqrt(a^2 + (1 - a^2) x^2)).
float smithUnnormalized(float cosTheta, float a)
{
    float a2 = a * a;
    return 2.0 / max(1e-6, cosTheta + sqrt(a2 + (1.0 - a2) * cosTheta * cosTheta));
}

// ---- Gaussian lobes --------------------------------------------------------
// The integral of exp(-theta^2 / (2 s^2)) over the hemisphere: 2 pi s^2 for
// narrow lobes, otherwise a rational fit of the exact integral.
float gaussIntegral(float s)
{
    if (s <= 0.02)
        return 2.0 * M_PI * s * s;
    float p = (((0.099737905375732 * s + 0.007946787210079) * s + 0.158426269593893) * s + 0.000009700369243) * s +
              0.159154921978428;
    return max(0.0, 2.0 * M_PI - 1.0 / p);
}

float gaussLobe(float x, float scale, float s)
{
    if (s <= 0.0)
        return 0.0;
    return scale * exp(-0.5 * (x / s) * (x / s)) / max(FLT_MIN, gaussIntegral(s));
}

float gaussianModel(vec4 params, vec3 l)
{
    vec3 d = vec3(params.xy, sqrt(max(0.0, 1.0 - dot(params.xy, params.xy))));
    return gaussLobe(acos(clampedDot(l, d)), params.w, params.z);
}

// ---- per-texel data --------------------------------------------------------
void precalcLightData(vec3 l, out lightdata ld) { ld = l; }

void precalcViewData(vec3 wo, inout viewdata vd, vec2 uv)
{
    readBrdfParams(uv);
    vec3 n = normalize(PARAM_DIFFUSEMODEL_NORMAL);
#if GLOBAL_CHROMA
    vd.diffuse = vec3(PARAM_DIFFUSEMODEL_COLOR).x * vec3(diffuseColor[0], diffuseColor[1], diffuseColor[2]);
    vd.specular = vec3(PARAM_SPECULARMODEL_COLOR).x * vec3(specularColor[0], specularColor[1], specularColor[2]);
#else
    vd.diffuse = vec3(PARAM_DIFFUSEMODEL_COLOR);
    vd.specular = vec3(PARAM_SPECULARMODEL_COLOR);
#endif
    if (normalExaggeration != 0.0) {
        float theta = acos(clamp(n.z, -1.0, 1.0));
        float phi = atan(n.y, n.x);
        theta = pow(theta / M_PI_2, 1.0 - normalExaggeration) * M_PI_2;
        n = vec3(sin(theta) * cos(phi), sin(theta) * sin(phi), cos(theta));
    }
    vd.n = n;
    vd.t = normalize(vec3(n.z, 0.0, -n.x));
    vd.b = normalize(cross(n, vd.t));
    vd.V = svToFrame(vd.t, vd.b, vd.n, wo);

    vec2 lobe = vec2(PARAM_SPECULARMODEL_LOBE);
#ifdef IS_ANISOTROPIC
    vec2 lobe2 = lobe;
#else
    vec2 lobe2 = vec2(lobe.x);
#endif
#ifdef PARAM_SPECULARMODEL_ANISOROT
    vec2 rotation = normalize(vec2(PARAM_SPECULARMODEL_ANISOROT));
#else
    vec2 rotation = vec2(1.0, 0.0);
#endif

#if defined(USE_GAUSSIAN2_MODEL)
    vec2 clamped = max(lobe2, vec2(0.0005));
#if MODEL_IS_WARD_BASED
    vd.specNormFactor = 0.25 * M_1_PI / (clamped.x * clamped.y);
#else
    vd.specNormFactor = M_1_PI / (clamped.x * clamped.y);
#endif
#if MODEL_IS_GGX_BASED
#ifdef IS_ANISOTROPIC
    vd.speclobe = lobe2;
#else
    vd.speclobe = lobe2.x;
#endif
    vd.specNormFactor *= smithUnnormalized(max(vd.V.z, 0.0), sqrt(lobe2.x * lobe2.y));
#endif
#ifdef FORCE_USING_GAUSSIAN2_APPROX
    vd.clampedLobe = clamped;
#endif
#ifdef PARAM_SPECULARMODEL_ANISOROT
    vd.cosRotAngle = rotation.x;
    vd.sinRotAngle = rotation.y;
#endif
#elif defined(OLD_GAUSSIAN_MODEL)
#elif defined(IS_ANISOTROPIC)
#if MODEL_IS_WARD_BASED
    float ax = lobe.x;
    float ay = lobe.y;
    float c = rotation.x;
    float s = rotation.y;
    vd.specNormFactor = M_1_PI / (ax * ay);
    float ax2 = ax * ax;
    float ay2 = ay * ay;
    float off = c * s * (ax2 - ay2);
    vd.invVar = mat2(ax2 * s * s + ay2 * c * c, off, off, ax2 * c * c + ay2 * s * s) / (ax2 * ay2);
#elif MODEL_IS_BLINNPHONG_BASED
    vd.speclobe = lobe;
#else
    vd.speclobe = lobe;
    vd.cosRotAngle = rotation.x;
    vd.sinRotAngle = rotation.y;
#endif
#else
    vd.speclobe = lobe.x;
#endif
#ifdef PARAM_SPECULARMODEL_FRESNEL
    vd.F0 = PARAM_SPECULARMODEL_FRESNEL;
#endif

#if SHADOWMODEL == SM_PTM
    vd.ptm_coeffs1 = texture(shadowTex, vec3(uv, 0.0)).xyz;
    vd.ptm_coeffs2 = texture(shadowTex, vec3(uv, 1.0)).xyz;
#elif SHADOWMODEL == SM_CosLobes
    vd.lobe_params1 = texture(shadowTex, vec3(uv, 0.0));
    vd.lobe_params2 = texture(shadowTex, vec3(uv, 1.0));
#elif SHADOWMODEL == SM_Explicit_5x5_Diffuse || SHADOWMODEL == SM_Explicit_5x5_Color
    vd.shadow_pix = floor(fract(uv) * textureSize) / textureSize;
#endif

#if NUM_GAUSSIAN_PARAMS == 4
    for (int i = 0; i < NUM_GAUSSIAN_THETA_ANGLES * NUM_GAUSSIANS; ++i)
        vd.gaussian_lobes[i] = texture(gaussianTex, vec3(uv, float(i)));
#if NUM_INTEGRAL_THETA_ANGLES == 1
    vec4 integrals = texture(gaussianTex, vec3(uv, float(NUM_GAUSSIAN_THETA_ANGLES * NUM_GAUSSIANS)));
    vd.reflect_integral = integrals.xy;
    vd.offset_integral = integrals.zw;
#elif NUM_INTEGRAL_THETA_ANGLES > 1
    {
        const int base = NUM_GAUSSIAN_THETA_ANGLES * NUM_GAUSSIANS;
        float s = float(NUM_INTEGRAL_THETA_ANGLES - 1) / M_PI_2 * acos(clamp(vd.V.z, 0.0, 1.0));
        int k = min(int(floor(s)), NUM_INTEGRAL_THETA_ANGLES - 2);
        vec4 integrals = mix(texture(gaussianTex, vec3(uv, float(base + k))),
                             texture(gaussianTex, vec3(uv, float(base + k + 1))), s - float(k));
        vd.reflect_integral = integrals.xy;
        vd.offset_integral = integrals.zw;
    }
#endif
#elif NUM_GAUSSIAN_PARAMS == 2
    float lobeScalar = sqrt(lobe2.x * lobe2.y);
    for (int a = 0; a < NUM_GAUSSIAN_THETA_ANGLES; ++a) {
        vec2 g = texture(gaussianTex, vec3(uv, float(a))).xy;
        vd.gaussian_lobes[a] = vec2(lobeScalar * g.x, g.y);
    }
#if NUM_INTEGRAL_THETA_ANGLES == 1
    vec2 integrals = texture(gaussianTex, vec3(uv, float(NUM_GAUSSIAN_THETA_ANGLES))).xy;
    vd.reflect_integral = integrals.x;
    vd.offset_integral = integrals.y;
#elif NUM_INTEGRAL_THETA_ANGLES > 1
    {
        const int base = NUM_GAUSSIAN_THETA_ANGLES;
        float s = float(NUM_INTEGRAL_THETA_ANGLES - 1) / M_PI_2 * acos(clamp(vd.V.z, 0.0, 1.0));
        int k = min(int(floor(s)), NUM_INTEGRAL_THETA_ANGLES - 2);
        vec2 integrals = mix(texture(gaussianTex, vec3(uv, float(base + k))).xy,
                             texture(gaussianTex, vec3(uv, float(base + k + 1))).xy, s - float(k));
        vd.reflect_integral = integrals.x;
        vd.offset_integral = integrals.y;
    }
#endif
#else
#ifdef IS_ANISOTROPIC
    vd.gaussian_lobe = sqrt(lobe.x * lobe.y) * M_SQRT2;
#else
    vd.gaussian_lobe = lobe.x * M_SQRT2;
#endif
#endif

#ifdef HAS_ALPHA
#ifdef PARAM_TRANSPARENCY_ALPHA
    vd.alpha = PARAM_TRANSPARENCY_ALPHA;
#else
    vd.alpha = 1.0;
#endif
#endif
}

// ---- Fresnel ---------------------------------------------------------------
float getFresnel(float cosTheta, viewdata vd)
{
#ifdef PARAM_SPECULARMODEL_FRESNEL
#ifdef HAS_FRESNEL_SCHLICK
    float f = fresnelSchlick(cosTheta, vd.F0);
#ifdef HAS_NORMALIZED_FRESNEL
    // Normalised: 1 at normal incidence.
    f /= max(vd.F0, 1e-6);
#endif
    return f;
#else
    // Dielectric from index 1 into index F0.
    float c = clamp(cosTheta, 0.0, 1.0);
    float sin2T = (1.0 - c * c) / max(vd.F0 * vd.F0, 1e-12);
    if (sin2T >= 1.0)
        return 1.0;
    return fresnel(c, sqrt(1.0 - sin2T), 1.0, vd.F0);
#endif
#else
    return 1.0;
#endif
}

// ---- specular terms (BRDF times the light's cosine, without the colour) ------
#if MODEL_IS_WARD_BASED
float wardNormalization(vec3 H, float NL, float NV)
{
#if MODEL >= 21
    const int wardVariant = (MODEL - 21) % 4;
#else
    const int wardVariant = (MODEL - 6) % 4;
#endif
    if (MODEL_IS_WARD_BALANCED || wardVariant == 2)
        return NL * dot(H, H) / (H.z * H.z * H.z * H.z);
    if (wardVariant == 3)
        return 0.25 / max(NL, max(1e-6, NV));
    if (wardVariant == 1)
        return 0.25 / max(0.1, NV);
    return 0.25 * sqrt(NL / max(0.1, NV));
}
#endif

float dotNLWeightedSpecularTerm(viewdata vd, vec3 L, float dotNL)
{
    vec3 V = vd.V;
#if defined(OLD_GAUSSIAN_MODEL)
    float theta = clamp(acos(clamp(V.z, 0.0, 1.0)), gaussian_thetas[0], gaussian_thetas[NUM_GAUSSIAN_THETA_ANGLES - 1]);
    vec3 R = vec3(-V.x, -V.y, V.z);
    vec3 X;
    vec3 Y;
    alignedLocalSys(R, vec3(1.0, 0.0, 0.0), X, Y);
    vec3 l = vec3(dot(L, X), dot(L, Y), dot(L, R));
    float sum = 0.0;
#if NUM_GAUSSIAN_THETA_ANGLES == 1
    for (int g = 0; g < NUM_GAUSSIANS; ++g)
        sum += gaussianModel(vd.gaussian_lobes[g], l);
#else
    for (int t = 0; t < NUM_GAUSSIAN_THETA_ANGLES - 1; ++t) {
        if (gaussian_thetas[t] <= theta && theta <= gaussian_thetas[t + 1]) {
            float w = (theta - gaussian_thetas[t]) / max(1e-6, gaussian_thetas[t + 1] - gaussian_thetas[t]);
            for (int g = 0; g < NUM_GAUSSIANS; ++g)
                sum += gaussianModel(mix(vd.gaussian_lobes[t * NUM_GAUSSIANS + g],
                                         vd.gaussian_lobes[(t + 1) * NUM_GAUSSIANS + g], w),
                                     l);
            break;
        }
    }
#endif
    return sum;
#elif defined(USE_GAUSSIAN2_MODEL)
    // Test path: the Gaussian2 lobe as a Gaussian of the half vector's slopes
    // under the Ward normalisation.
#ifdef FORCE_USING_GAUSSIAN2_APPROX
    vec3 H = L + V;
    if (H.z <= 0.0)
        return 0.0;
    vec2 p = H.xy / H.z;
#ifdef PARAM_SPECULARMODEL_ANISOROT
    p = vec2(vd.cosRotAngle * p.x + vd.sinRotAngle * p.y, -vd.sinRotAngle * p.x + vd.cosRotAngle * p.y);
#endif
    vec2 q = p / vd.clampedLobe;
    return vd.specNormFactor * 4.0 * dotNL * dot(H, H) / (H.z * H.z * H.z * H.z) * exp(-dot(q, q)) *
           getFresnel(clamp(dot(V, normalize(H)), 0.0, 1.0), vd);
#else
    return 0.0;
#endif
#elif MODEL_IS_WARD_BASED
    vec3 H = L + V;
    if (H.z <= 0.0)
        return 0.0;
#ifdef IS_ANISOTROPIC
    vec2 p = H.xy / H.z;
    float e = exp(-dot(p, vd.invVar * p));
    float result = vd.specNormFactor * wardNormalization(H, dotNL, V.z) * e;
#else
    float w = 1.0 / (vd.speclobe * vd.speclobe);
    float e = exp((1.0 - dot(H, H) / (H.z * H.z)) * w);
    if (e == 0.0)
        return 0.0;
    float result = w * M_1_PI * wardNormalization(H, dotNL, V.z) * e;
#endif
#ifdef PARAM_SPECULARMODEL_FRESNEL
    result *= getFresnel(clamp(dot(V, normalize(H)), 0.0, 1.0), vd);
#endif
    return result;
#elif MODEL_IS_BLINNPHONG_BASED
    vec3 H = L + V;
    if (H.z <= 0.0)
        return 0.0;
    float lenH = length(H);
    float c = H.z / lenH;
#ifdef IS_ANISOTROPIC
    float lobeX = vd.speclobe.x;
#else
    float lobeX = vd.speclobe;
#endif
#if MODEL == BlinnPhong77
    float k = lobeX;
#else
    float k = exp2(lobeX);
#endif
#if MODEL == AnisotropicBlinnPhongNormalizedAS && defined(IS_ANISOTROPIC)
    float kx = exp2(vd.speclobe.x);
    float ky = exp2(vd.speclobe.y);
    vec3 Hn = H / lenH;
    k = Hn.z >= 1.0 ? 0.0 : (kx * Hn.x * Hn.x + ky * Hn.y * Hn.y) / (1.0 - Hn.z * Hn.z);
    float norm = sqrt((kx + 1.0) * (ky + 1.0)) / (8.0 * M_PI);
#elif MODEL == AnisotropicBlinnPhongNormalizedAS
    float norm = (k + 1.0) / (8.0 * M_PI);
#endif
    float value = pow(c, k);
    float HV = max(1e-6, dot(H, V) / lenH);
#if MODEL == BlinnPhongNormalized
    return value * (k + 2.0) / (8.0 * M_PI);
#elif MODEL == BlinnPhongNormalizedVRay
    return value * (k + 1.0) / (8.0 * M_PI) / HV;
#elif MODEL == BlinnPhongCosineLobeLike
    return value * (k + 6.0) / (8.0 * M_PI) * dotNL;
#elif MODEL == BlinnPhongNormalizedAS
    return value * (k + 1.0) / (8.0 * M_PI) / (HV * max(max(1e-6, V.z), dotNL));
#elif MODEL == AnisotropicBlinnPhongNormalizedAS
    return value * norm / (HV * max(max(1e-6, V.z), dotNL));
#else
    return value * M_1_PI;
#endif
#elif MODEL_IS_PHONG_BASED
#ifdef IS_ANISOTROPIC
#error Anisotropic Phong BRDF not supported.
#endif
    vec3 R = vec3(-L.x, -L.y, L.z);
    float RV = dot(R, V);
    if (RV <= 0.0)
        return 0.0;
#if MODEL == Phong75
    float k = vd.speclobe;
    return pow(RV, k) * M_1_PI;
#elif MODEL == PhongNormalized
    float k = exp2(vd.speclobe);
    return pow(RV, k) * (k + 1.0) / (2.0 * M_PI);
#else
    float k = exp2(vd.speclobe);
    return pow(RV, k) * (k + 2.0) / (2.0 * M_PI) * dotNL;
#endif
#elif MODEL_IS_COOKTORRANCE_BASED
#ifdef IS_ANISOTROPIC
#error Anisotropic Cook-Torrance BRDF not supported yet for point-light rendering.
#endif
    vec3 H = normalize(L + V);
    float NV = V.z;
    float NH = clamp(H.z, 0.0, 1.0);
    if (NV < GGX_ANGULAR_THRESHOLD || NH < GGX_ANGULAR_THRESHOLD)
        return 0.0;
    float VH = max(1e-6, dot(V, H));
    float G = clamp(2.0 * NH / VH * min(NV, dotNL), 0.0, 1.0);
    float m = vd.speclobe;
    float NH2 = NH * NH;
    float D = exp((NH2 - 1.0) / (NH2 * m * m)) / (m * m * NH2 * NH2);
    return D * getFresnel(VH, vd) * G / (M_PI * NV);
#elif MODEL_IS_GGX_BASED
    vec3 Hs = L + V;
    if (V.z < GGX_ANGULAR_THRESHOLD || Hs.z <= 0.0)
        return 0.0;
    vec3 H = normalize(Hs);
    if (H.z < GGX_ANGULAR_THRESHOLD)
        return 0.0;
    float NV = V.z;
    float NL = dotNL;
    float NH = H.z;
    float VH = clamp(dot(V, H), 0.0, 1.0);
    float f = 0.25 / (M_PI * NV);
#ifdef IS_ANISOTROPIC
    vec3 X = vec3(vd.cosRotAngle, -vd.sinRotAngle, 0.0);
    vec3 Y = vec3(vd.sinRotAngle, vd.cosRotAngle, 0.0);
    float ax = vd.speclobe.x;
    float ay = vd.speclobe.y;
    float G = 0.0;
    if (NL > 0.0001) {
        G = 1.0;
        vec3 dirs[2] = vec3[2](V, L);
        for (int k = 0; k < 2; ++k) {
            vec3 O = dirs[k];
            float NO2 = O.z * O.z;
            if (NO2 < 1.0) {
                float ox = dot(O, X) * ax;
                float oy = dot(O, Y) * ay;
                float a02 = (ox * ox + oy * oy) / (1.0 - NO2);
                G *= 2.0 / (1.0 + sqrt(1.0 + a02 * (1.0 / NO2 - 1.0)));
            }
        }
    }
    float XH = dot(X, H) / ax;
    float YH = dot(Y, H) / ay;
    float d = XH * XH + YH * YH + NH * NH;
    float D = 1.0 / (ax * ay * d * d);
#else
    float a = vd.speclobe;
    float a2 = a * a;
    float G = 2.0 * NV / (NV + sqrt(a2 + (1.0 - a2) * NV * NV)) * 2.0 * NL / (NL + sqrt(a2 + (1.0 - a2) * NL * NL));
    float d = NH * NH * (a2 - 1.0) + 1.0;
    float D = a2 / (d * d);
#endif
    return getFresnel(VH, vd) * D * G * f;
#endif
}

// ---- shadow terms ----------------------------------------------------------
#if SHADOWMODEL == SM_PTM
vec3 shadowTerm(viewdata vd, vec3 l)
{
    vec3 c1 = vd.ptm_coeffs1;
    vec3 c2 = vd.ptm_coeffs2;
    float s = min(l.x * l.x * c1.x + l.y * l.y * c1.y + l.x * l.y * c1.z + l.x * c2.x + l.y * c2.y + c2.z, 0.0);
    return max(vd.diffuse * (1.0 - l.z), vec3(SMDiffuseClamp)) * s;
}
#elif SHADOWMODEL == SM_CosLobes
float cosLobe(vec4 p, vec3 l)
{
    vec3 c = vec3(p.xy, sqrt(max(0.0, 1.0 - dot(p.xy, p.xy))));
    return p.w * pow(max(0.0, dot(l, c)), p.z);
}
vec3 shadowTerm(viewdata vd, vec3 l)
{
    return max(vd.diffuse * l.z, vec3(SMDiffuseClamp)) * (cosLobe(vd.lobe_params1, l) + cosLobe(vd.lobe_params2, l));
}
#elif SHADOWMODEL == SM_Explicit_5x5_Diffuse
vec3 shadowTerm(viewdata vd, vec3 l)
{
    vec2 xy = clamp(PMap(l) * 5.0, 0.5, 4.5);
    float value = texture(shadowTex, vd.shadow_pix + xy / textureSize / 5.0).r;
    return max(vd.diffuse * (1.0 - l.z), vec3(SMDiffuseClamp)) * value;
}
#endif

// ---- BRDF times cosine -----------------------------------------------------
vec3 btf(viewdata vd, lightdata ld, vec2 uv)
{
    vec3 L = svToFrame(vd.t, vd.b, vd.n, ld);
    float dotNL = max(0.0, L.z);
    vec3 result = vec3(0.0);
#ifndef USE_PREFILTERED_DIFFUSE_ENVMAP
    result += vd.diffuse * M_1_PI * dotNL;
#endif
#ifndef USE_PREFILTERED_GAUSS_ENVMAPS
    result += vd.specular * dotNLWeightedSpecularTerm(vd, L, dotNL);
#endif
#if SHADOWMODEL != SM_None
    result += shadowTerm(vd, ld);
#endif
    return result;
}

// One corner of a quad light: diffuse (colour, cosine) and specular (colour,
// term), weighted by the corner's solid angle.
void brdf_weighted(viewdata vd, lightdata ld, vec2 uv, float solidAngle, out vec4 diffuseOut, out vec4 specularOut)
{
    vec3 L = svToFrame(vd.t, vd.b, vd.n, ld);
    float dotNL = max(0.0, L.z);
    vec3 d = vd.diffuse * M_1_PI * dotNL;
#if SHADOWMODEL != SM_None
    d += shadowTerm(vd, ld);
#endif
    diffuseOut = vec4(d, dotNL) * solidAngle;
#ifdef USE_PREFILTERED_GAUSS_ENVMAPS
    specularOut = vec4(0.0);
#else
    float term = dotNLWeightedSpecularTerm(vd, L, dotNL);
    specularOut = vec4(vd.specular * term, term) * solidAngle;
#endif
}

// ---- environment lighting --------------------------------------------------
#if defined(USE_PREFILTERED_DIFFUSE_ENVMAP) || defined(USE_PREFILTERED_GAUSS_ENVMAPS)
vec3 shadowedEnvironment(vec3 radiance, float shadow, float ambientWeight)
{
    vec3 r = radiance * shadow;
#ifdef HAS_AMBIENT
    r += (ambientWeight - shadow) * v_ambient_radiance;
#endif
    return r;
}
#endif

#if defined(USE_PREFILTERED_GAUSS_ENVMAPS) && defined(USE_GAUSSIAN2_MODEL)
// One Gaussian2 lobe (mean half vector Hm in the BRDF frame, width s1)
// against the prefiltered environment: the lobe's mirror direction is looked
// up at the level whose filter width matches the lobe seen from V.
vec3 gaussian2ModelConvolvedEnvMapRadiance(viewdata vd, vec3 Hm, float s1, float scale, mat3 worldFromBrdf,
                                           float shadow, inout vec3 meanRadiance, inout float meanWeight)
{
    vec3 V = vd.V;
    float u = dot(V, Hm);
    if (u <= 0.0)
        return vec3(0.0);
    vec3 Lm = 2.0 * u * Hm - V;
    if (Lm.z <= 0.0)
        return vec3(0.0);
    float s2 = u * s1;
#if MODEL_IS_GGX_BASED
    float s = 0.5 * (s1 + s2);
#else
    float s = sqrt(u) * s1;
#endif
    float lod = s > 0.0 ? max(0.0, log2(s / LOD_0_SIGMA)) : 0.0;
    vec3 direction = parallaxCorrectedReflexionVector(worldFromBrdf * Lm);
    vec3 radiance = shadowedEnvironment(textureLod(env_gauss, direction, lod).rgb, shadow, 1.0);
#if MODEL_IS_WARD_BASED
    float a1 = sqrt(gaussIntegral(s1) * M_1_PI);
    float f = max(0.0, a1 - 0.25 * Lm.z);
    a1 -= 0.5 * f * f / max(a1, 1e-6);
    float A = gaussIntegral(s);
    float B = a1 * sqrt(M_PI * gaussIntegral(s2));
    float integral = mix(A, B, 0.5 * sin(M_PI_2 * min(u * M_SQRT2 / max(s1, 1e-6), 1.0)));
    float norm = Lm.z / ((u * Hm.z * Hm.z) * (u * Hm.z * Hm.z));
#else
    float integral = sqrt(gaussIntegral(s1) * gaussIntegral(s2));
#if MODEL_IS_GGX_BASED
#ifdef IS_ANISOTROPIC
    float norm = smithUnnormalized(Lm.z, sqrt(vd.speclobe.x * vd.speclobe.y));
#else
    float norm = smithUnnormalized(Lm.z, vd.speclobe);
#endif
#else
    float norm = 1.0;
#endif
#endif
#if MODEL_IS_GGX_BASED && NUM_INTEGRAL_THETA_ANGLES > 0
    float F = getFresnel(u, vd);
#else
    float F = getFresnel(max(FRESNEL_INTEGRAL_GUESS_MIN_COS_THETA, u), vd);
#endif
    float weight = scale * F * norm * integral;
#if MODEL_IS_GGX_BASED && NUM_INTEGRAL_THETA_ANGLES > 0
    meanRadiance += radiance * weight;
    meanWeight += weight;
#endif
    return radiance * weight;
}

#if NUM_GAUSSIAN_PARAMS == 4
// The first lobe around the BRDF normal, every further lobe as a pair of
// half vectors mirrored about it.
vec3 gaussian2Lobes(viewdata vd, vec4 lobes[NUM_GAUSSIANS], mat3 worldFromBrdf, float shadow, inout vec3 meanRadiance,
                    inout float meanWeight)
{
#ifdef PARAM_SPECULARMODEL_ANISOROT
    mat2 rot = mat2(vd.cosRotAngle, vd.sinRotAngle, -vd.sinRotAngle, vd.cosRotAngle);
#else
    mat2 rot = mat2(1.0);
#endif
    vec3 sum = gaussian2ModelConvolvedEnvMapRadiance(vd, vec3(0.0, 0.0, 1.0), lobes[0].z, lobes[0].w, worldFromBrdf,
                                                     shadow, meanRadiance, meanWeight);
    for (int g = 1; g < NUM_GAUSSIANS; ++g) {
        vec2 xy = rot * lobes[g].xy;
        float z = sqrt(max(0.0, 1.0 - dot(xy, xy)));
        sum += gaussian2ModelConvolvedEnvMapRadiance(vd, vec3(xy, z), lobes[g].z, lobes[g].w, worldFromBrdf, shadow,
                                                     meanRadiance, meanWeight);
        sum += gaussian2ModelConvolvedEnvMapRadiance(vd, vec3(-xy, z), lobes[g].z, lobes[g].w, worldFromBrdf, shadow,
                                                     meanRadiance, meanWeight);
    }
    return sum;
}
#endif
#endif

#if defined(USE_PREFILTERED_DIFFUSE_ENVMAP) || defined(USE_PREFILTERED_GAUSS_ENVMAPS)
vec3 btf_prefiltered(viewdata vd, vec2 uv, vec3 n_world, vec3 t_world, vec3 b_world, vec3 v_world)
{
    vec3 result = vec3(0.0);
    vec3 brdfNormalWorld = normalize(svFromFrame(t_world, b_world, n_world, vd.n));
    float shadow = getGlobalShadow(v_pos_world, n_world);
#ifdef USE_PREFILTERED_DIFFUSE_ENVMAP
    vec3 irradiance = texture(env_diffuse, parallaxCorrectedReflexionVector(brdfNormalWorld)).rgb;
    result += vd.diffuse * M_1_PI * shadowedEnvironment(irradiance, shadow, M_PI);
#endif
#ifdef USE_PREFILTERED_GAUSS_ENVMAPS
    mat3 worldFromBrdf = mat3(normalize(svFromFrame(t_world, b_world, n_world, vd.t)),
                              normalize(svFromFrame(t_world, b_world, n_world, vd.b)), brdfNormalWorld);
    vec3 V = vd.V;
    float theta = acos(clamp(V.z, 0.0, 1.0));
    vec3 specular = vec3(0.0);
#if defined(OLD_GAUSSIAN_MODEL)
    vec3 mirror = worldFromBrdf * vec3(-V.x, -V.y, V.z);
    vec3 X;
    vec3 Y;
    alignedLocalSys(mirror, worldFromBrdf[0], X, Y);
    int t0 = 0;
    float w = 0.0;
#if NUM_GAUSSIAN_THETA_ANGLES > 1
    float th = clamp(theta, gaussian_thetas[0], gaussian_thetas[NUM_GAUSSIAN_THETA_ANGLES - 1]);
    for (int t = 0; t < NUM_GAUSSIAN_THETA_ANGLES - 1; ++t) {
        if (gaussian_thetas[t] <= th && th <= gaussian_thetas[t + 1]) {
            t0 = t;
            w = (th - gaussian_thetas[t]) / max(1e-6, gaussian_thetas[t + 1] - gaussian_thetas[t]);
            break;
        }
    }
    int t1 = t0 + 1;
#else
    int t1 = t0;
#endif
    for (int g = 0; g < NUM_GAUSSIANS; ++g) {
        vec4 p = mix(vd.gaussian_lobes[t0 * NUM_GAUSSIANS + g], vd.gaussian_lobes[t1 * NUM_GAUSSIANS + g], w);
        vec3 d = vec3(p.xy, sqrt(max(0.0, 1.0 - dot(p.xy, p.xy))));
        vec3 dirWorld = d.x * X + d.y * Y + d.z * mirror;
        float lod = p.z > 0.0 ? max(0.0, log2(p.z / LOD_0_SIGMA)) : 0.0;
        vec3 radiance = textureLod(env_gauss, parallaxCorrectedReflexionVector(dirWorld), lod).rgb;
        specular += p.w * vd.specular * shadowedEnvironment(radiance, shadow, 1.0);
    }
    result += specular;
#else
    vec3 meanRadiance = vec3(0.0);
    float meanWeight = 0.0;
#if NUM_GAUSSIAN_PARAMS == 4
    vec4 lobes[NUM_GAUSSIANS];
#if NUM_GAUSSIAN_THETA_ANGLES > 1
    float s = clamp(theta, gaussian_thetas[0], gaussian_thetas[NUM_GAUSSIAN_THETA_ANGLES - 1]);
    int t0 = 0;
    float w = 0.0;
    for (int t = 0; t < NUM_GAUSSIAN_THETA_ANGLES - 1; ++t) {
        if (gaussian_thetas[t] <= s && s <= gaussian_thetas[t + 1]) {
            t0 = t;
            w = (s - gaussian_thetas[t]) / max(1e-6, gaussian_thetas[t + 1] - gaussian_thetas[t]);
            break;
        }
    }
    for (int g = 0; g < NUM_GAUSSIANS; ++g)
        lobes[g] = mix(vd.gaussian_lobes[t0 * NUM_GAUSSIANS + g], vd.gaussian_lobes[(t0 + 1) * NUM_GAUSSIANS + g], w);
#else
    for (int g = 0; g < NUM_GAUSSIANS; ++g)
        lobes[g] = vd.gaussian_lobes[g];
#endif
    specular = gaussian2Lobes(vd, lobes, worldFromBrdf, shadow, meanRadiance, meanWeight);
#elif NUM_GAUSSIAN_PARAMS == 2
    vec2 lobe = vd.gaussian_lobes[0];
#if NUM_GAUSSIAN_THETA_ANGLES > 1
    float s = clamp(theta, gaussian_thetas[0], gaussian_thetas[NUM_GAUSSIAN_THETA_ANGLES - 1]);
    for (int t = 0; t < NUM_GAUSSIAN_THETA_ANGLES - 1; ++t) {
        if (gaussian_thetas[t] <= s && s <= gaussian_thetas[t + 1]) {
            float w = (s - gaussian_thetas[t]) / max(1e-6, gaussian_thetas[t + 1] - gaussian_thetas[t]);
            lobe = mix(vd.gaussian_lobes[t], vd.gaussian_lobes[t + 1], w);
            break;
        }
    }
#endif
    specular = gaussian2ModelConvolvedEnvMapRadiance(vd, vec3(0.0, 0.0, 1.0), lobe.x, lobe.y, worldFromBrdf, shadow,
                                                     meanRadiance, meanWeight);
#else
    specular = gaussian2ModelConvolvedEnvMapRadiance(vd, vec3(0.0, 0.0, 1.0), vd.gaussian_lobe, 1.0, worldFromBrdf,
                                                     shadow, meanRadiance, meanWeight);
#endif
#if MODEL_IS_GGX_BASED && NUM_INTEGRAL_THETA_ANGLES > 0 && NUM_GAUSSIAN_PARAMS > 0
    if (meanWeight > 0.0) {
#if NUM_GAUSSIAN_PARAMS == 4
        // Anisotropic integrals: projected onto the view direction.
        vec2 viewXY = V.xy;
        float len2 = dot(viewXY, viewXY);
        vec2 proj = len2 > 1e-12 ? viewXY * viewXY / len2 : vec2(1.0, 0.0);
        float reflectIntegral = dot(vd.reflect_integral, proj);
        float offsetIntegral = dot(vd.offset_integral, proj);
#else
        float reflectIntegral = vd.reflect_integral;
        float offsetIntegral = vd.offset_integral;
#endif
        specular = reflectIntegral * meanRadiance / meanWeight;
        if (offsetIntegral > 0.0) {
#ifdef IS_ANISOTROPIC
            float roughness = sqrt(vd.speclobe.x * vd.speclobe.y);
#else
            float roughness = vd.speclobe;
#endif
            float l = (roughness - GGX_OFFSET_ALPHA_MIN) / (GGX_OFFSET_ALPHA_MAX - GGX_OFFSET_ALPHA_MIN);
            l += ((l - 0.5) * (l - 0.5) - 0.25) * GGX_OFFSET_MID_LINEARITY_CORRECTION;
            vec3 lookup = parallaxCorrectedReflexionVector(brdfNormalWorld);
            vec3 offsetRadiance = mix(texture(env_ggx_offset_min, lookup).rgb, texture(env_ggx_offset_max, lookup).rgb,
                                      clamp(l, 0.0, 1.0));
            specular += offsetIntegral * shadowedEnvironment(offsetRadiance, shadow, 1.0);
        }
    }
#endif
    result += specular * vd.specNormFactor * vd.specular;
#endif
#endif
    return result;
}
#endif
