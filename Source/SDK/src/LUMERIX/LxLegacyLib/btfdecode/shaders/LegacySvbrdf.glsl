// The legacy SVBRDF block for the defines MODEL, SHADOWMODEL and
// GLOBAL_CHROMA placed before it. The model and shadow model ids are the
// current SVBRDF decoder's. The texel's floats lie in file order in the
// layers of svbrdfTex, four per layer; its rows run from the top of the
// material down, so the look-ups mirror v as the CPU evaluation does.
#line 1 1
uniform sampler2DArray svbrdfTex;
uniform float normalExaggeration;
#if GLOBAL_CHROMA
uniform float diffuseColor[3];
uniform float specularColor[3];
#endif

#include "../../../LxDecodeLib/shaders/shared/SvbrdfModelIds.glsl"

#include "../../../LxDecodeLib/shaders/shared/SvbrdfShadowModelIds.glsl"

#define SVBRDF_ANISO_WARD (MODEL >= AnisotropicWard92 && MODEL <= AnisotropicWardVRay)
#define SVBRDF_ISO_WARD (MODEL >= IsotropicWard92 && MODEL <= IsotropicWardVRay)
#define SVBRDF_COOK_TORRANCE (MODEL >= IsotropicCookTorrance && MODEL <= AnisotropicCookTorranceFSchlick)
#define SVBRDF_EXPLICIT (SHADOWMODEL == SM_Explicit_5x5_Diffuse || SHADOWMODEL == SM_Explicit_5x5_Color)

#if SVBRDF_EXPLICIT
uniform sampler2D shadowTex;
uniform vec2 textureSize;
#endif

#if __VERSION__ >= 130
float inverselength(vec3 v) { return inversesqrt(dot(v, v)); }
#else
float inverselength(vec3 v) { return 1.0 / length(v); }
#endif
#if __VERSION__ < 150
float determinant(mat2 m) { return m[0][0] * m[1][1] - m[0][1] * m[1][0]; }
#endif

struct viewdata {
    vec3 n;
    vec3 t;
    vec3 b;
    vec3 V;
    vec3 diffuse;
    vec3 specular;
#if SVBRDF_ANISO_WARD
    mat2 invVar;
    float invSqrtDetVar;
#endif
#if MODEL == AnisotropicBlinnPhongNormalizedAS
    vec2 speclobe;
#elif SVBRDF_COOK_TORRANCE
    vec4 speclobe;
#else
    float speclobe;
#endif
#if SHADOWMODEL == SM_PTM
    vec3 ptm_coeffs1;
    vec3 ptm_coeffs2;
#elif SHADOWMODEL == SM_CosLobes
    vec4 lobe_params1;
    vec4 lobe_params2;
#elif SVBRDF_EXPLICIT
    vec2 shadow_pix;
#endif
};

vec2 svbrdfPosition(vec2 uv) { return vec2(uv.x, -uv.y); }

float svbrdfFloat(vec2 uv, int i)
{
    vec4 c = texture(svbrdfTex, vec3(svbrdfPosition(uv), float(i / 4)));
    int k = i - 4 * (i / 4);
    return k == 0 ? c.x : (k == 1 ? c.y : (k == 2 ? c.z : c.w));
}

void precalcViewData(in vec3 wo, out viewdata vd, vec2 uv)
{
    vec3 n = vec3(svbrdfFloat(uv, 0), svbrdfFloat(uv, 1), svbrdfFloat(uv, 2));
    if (normalExaggeration != 0.0) {
        float theta = acos(clamp(n.z, -1.0, 1.0));
        float phi = atan(n.y, n.x);
        theta = pow(theta / M_PI_2, 1.0 - normalExaggeration) * M_PI_2;
        n = vec3(cos(phi) * sin(theta), sin(phi) * sin(theta), cos(theta));
    }
    int i = 3;
#if GLOBAL_CHROMA
    vd.diffuse = vec3(diffuseColor[0], diffuseColor[1], diffuseColor[2]) * svbrdfFloat(uv, 3);
    vd.specular = vec3(specularColor[0], specularColor[1], specularColor[2]) * svbrdfFloat(uv, 4);
    i = 5;
#else
    vd.diffuse = vec3(svbrdfFloat(uv, 3), svbrdfFloat(uv, 4), svbrdfFloat(uv, 5));
    vd.specular = vec3(svbrdfFloat(uv, 6), svbrdfFloat(uv, 7), svbrdfFloat(uv, 8));
    i = 9;
#endif
#if SVBRDF_ANISO_WARD
    vec3 p = vec3(svbrdfFloat(uv, i), svbrdfFloat(uv, i + 1), svbrdfFloat(uv, i + 2));
    mat2 var = mat2(p.x * p.x, p.y, p.y, p.z * p.z);
    float det = determinant(var);
    // A covariance that is not positive definite has no lobe.
    vd.invVar = det > 0.0 ? mat2(var[1][1], -var[0][1], -var[1][0], var[0][0]) / det : mat2(0.0);
    vd.invSqrtDetVar = det > 0.0 ? inversesqrt(det) : 0.0;
    vd.speclobe = 0.0;
    i += 3;
#elif MODEL == AnisotropicBlinnPhongNormalizedAS
    vd.speclobe = vec2(svbrdfFloat(uv, i), svbrdfFloat(uv, i + 1));
    i += 2;
#elif MODEL == IsotropicCookTorrance || MODEL == IsotropicCookTorranceFSchlick
    vd.speclobe = vec4(svbrdfFloat(uv, i), svbrdfFloat(uv, i + 1), 0.0, 0.0);
    i += 2;
#elif SVBRDF_COOK_TORRANCE
    vd.speclobe = vec4(svbrdfFloat(uv, i), svbrdfFloat(uv, i + 1), svbrdfFloat(uv, i + 2), svbrdfFloat(uv, i + 3));
    i += 4;
#else
    vd.speclobe = svbrdfFloat(uv, i);
    i += 1;
#endif
#if SHADOWMODEL == SM_PTM
    vd.ptm_coeffs1 = vec3(svbrdfFloat(uv, i), svbrdfFloat(uv, i + 1), svbrdfFloat(uv, i + 2));
    vd.ptm_coeffs2 = vec3(svbrdfFloat(uv, i + 3), svbrdfFloat(uv, i + 4), svbrdfFloat(uv, i + 5));
#elif SHADOWMODEL == SM_CosLobes
    vd.lobe_params1 = vec4(svbrdfFloat(uv, i), svbrdfFloat(uv, i + 1), svbrdfFloat(uv, i + 2), svbrdfFloat(uv, i + 3));
    vd.lobe_params2 =
        vec4(svbrdfFloat(uv, i + 4), svbrdfFloat(uv, i + 5), svbrdfFloat(uv, i + 6), svbrdfFloat(uv, i + 7));
#elif SVBRDF_EXPLICIT
    vd.shadow_pix = floor(fract(svbrdfPosition(uv)) * textureSize) / textureSize;
#endif
    vd.n = n;
    vd.t = normalize(cross(vec3(0.0, 1.0, 0.0), n));
    vd.b = cross(n, vd.t);
    vd.V = toSystem(vd.t, vd.b, vd.n, wo);
}

// ((h.n) / |h|)^e with n = (0, 0, 1).
float svbrdfBlinn(vec3 H, float e) { return H.z <= 0.0 ? 0.0 : pow(H.z * inverselength(H), e); }
// (r.V)^e with r the light mirrored about n.
float svbrdfPhong(vec3 L, vec3 V, float e)
{
    float x = dot(vec3(-L.x, -L.y, L.z), V);
    return x <= 0.0 ? 0.0 : pow(x, e);
}
float svbrdfAS(vec3 Hn, vec3 V, float dotNL) { return max(dot(V, Hn), 1e-6) * max(dotNL, max(V.z, 1e-6)); }

#if SVBRDF_ISO_WARD || SVBRDF_ANISO_WARD
float svbrdfWardTail(float dotNL, float nv, float hh, float hn)
{
#if MODEL == IsotropicWard92 || MODEL == AnisotropicWard92
    return 0.25 * sqrt(dotNL / max(nv, 0.1));
#elif MODEL == IsotropicWardDuer06 || MODEL == AnisotropicWardDuer06
    return 0.25 / max(nv, 0.1);
#elif MODEL == IsotropicWardBalanced10 || MODEL == AnisotropicWardBalanced10
    return hh * dotNL / (hn * hn * hn * hn);
#else
    return 0.25 / max(dotNL, max(nv, 1e-6));
#endif
}
#endif

float svbrdfSpecular(in viewdata vd, vec3 L, float dotNL)
{
    vec3 V = vd.V;
    vec3 H = L + V;
#if MODEL == Phong75
    return M_1_PI * svbrdfPhong(L, V, vd.speclobe);
#elif MODEL == PhongNormalized
    float e = exp2(vd.speclobe);
    return (e + 1.0) * 0.15915494 * svbrdfPhong(L, V, e);
#elif MODEL == PhongCosineLobe93
    float e = exp2(vd.speclobe);
    return (e + 2.0) * 0.15915494 * svbrdfPhong(L, V, e) * dotNL;
#elif MODEL == BlinnPhong77
    return M_1_PI * svbrdfBlinn(H, vd.speclobe);
#elif MODEL == BlinnPhongNormalized
    float e = exp2(vd.speclobe);
    return (e + 2.0) * 0.039788734 * svbrdfBlinn(H, e);
#elif MODEL == BlinnPhongNormalizedVRay
    float e = exp2(vd.speclobe);
    return (e + 1.0) * 0.039788734 * svbrdfBlinn(H, e) / max(dot(V, H * inverselength(H)), 1e-6);
#elif MODEL == BlinnPhongCosineLobeLike
    float e = exp2(vd.speclobe);
    return (e + 6.0) * 0.039788734 * svbrdfBlinn(H, e) * dotNL;
#elif MODEL == BlinnPhongNormalizedAS
    float e = exp2(vd.speclobe);
    return (e + 1.0) * 0.039788734 * svbrdfBlinn(H, e) / svbrdfAS(H * inverselength(H), V, dotNL);
#elif MODEL == AnisotropicBlinnPhongNormalizedAS
    vec2 e = exp2(vd.speclobe);
    if (H.z <= 0.0)
        return 0.0;
    vec3 Hn = H * inverselength(H);
    float exponent = Hn.z < 1.0 ? (e.x * Hn.x * Hn.x + e.y * Hn.y * Hn.y) / (1.0 - Hn.z * Hn.z) : 0.0;
    return sqrt((e.y + 1.0) * (e.x + 1.0)) * 0.039788734 * pow(Hn.z, exponent) / svbrdfAS(Hn, V, dotNL);
#elif SVBRDF_ISO_WARD
    float hn = H.z;
    if (hn <= 0.0)
        return 0.0;
    float k = 1.0 / (vd.speclobe * vd.speclobe);
    float hh = dot(H, H);
    float E = exp((1.0 - hh / (hn * hn)) * k);
    return k * M_1_PI * svbrdfWardTail(dotNL, V.z, hh, hn) * E;
#elif SVBRDF_ANISO_WARD
    float hn = H.z;
    if (hn <= 0.0)
        return 0.0;
    vec2 s = H.xy / hn;
    float E = exp(-dot(s, vd.invVar * s));
    return vd.invSqrtDetVar * M_1_PI * svbrdfWardTail(dotNL, V.z, dot(H, H), hn) * E;
#else
    // Cook-Torrance with the Beckmann distribution, isotropic (m, then the
    // Fresnel parameter) or anisotropic (unused, roughness x, roughness y,
    // the Fresnel parameter).
    vec3 Hn = H * inverselength(H);
    float nv = max(V.z, 0.0);
    float nh = max(Hn.z, 0.0);
    float vh = max(dot(V, Hn), 0.0);
    if (nv <= 0.0 || nh <= 0.0)
        return 0.0;
    float G = clamp(2.0 * nh * min(dotNL, nv) / vh, 0.0, 1.0);
    float nh2 = nh * nh;
#if MODEL == IsotropicCookTorrance || MODEL == IsotropicCookTorranceFSchlick
    float m2 = vd.speclobe.x * vd.speclobe.x;
    float D = exp((nh2 - 1.0) / (m2 * nh2)) / (m2 * nh2 * nh2);
    float f = vd.speclobe.y;
#else
    float ix = 1.0 / (vd.speclobe.y * vd.speclobe.y);
    float iy = 1.0 / (vd.speclobe.z * vd.speclobe.z);
    float tangential = Hn.x * Hn.x + Hn.y * Hn.y;
    float inverseM2 = tangential > 0.0 ? (Hn.x * Hn.x * ix + Hn.y * Hn.y * iy) / tangential : 0.5 * (ix + iy);
    float D = exp((nh2 - 1.0) / nh2 * inverseM2) / (vd.speclobe.y * vd.speclobe.z * nh2 * nh2);
    float f = vd.speclobe.w;
#endif
#if MODEL == IsotropicCookTorrance || MODEL == AnisotropicCookTorrance
    float F = 1.0;
    if (vh >= 0.008) {
        float s = 1.0 - (1.0 - vh * vh) / (f * f);
        if (s >= 0.0) {
            float ct = sqrt(s);
            float rp = (ct - f * vh) / (f * vh + ct);
            float rs = (vh - f * ct) / (f * ct + vh);
            F = 0.5 * (rp * rp + rs * rs);
        }
    }
#else
    float F = clamp(f + (1.0 - f) * pow(1.0 - vh, 5.0), 0.0, 1.0);
#endif
    return F * D * G / (nv * M_PI);
#endif
}

vec3 btf(in viewdata vd, in vec3 l, in vec2 uv)
{
    vec3 L = toSystem(vd.t, vd.b, vd.n, l);
    float dotNL = max(0.0, L.z);
    vec3 result = vd.diffuse * dotNL * M_1_PI + vd.specular * svbrdfSpecular(vd, L, dotNL);
#if SHADOWMODEL == SM_PTM
    float P = dot(vd.ptm_coeffs1, vec3(L.x * L.x, L.y * L.y, L.x * L.y)) + dot(vd.ptm_coeffs2, vec3(L.x, L.y, 1.0));
    result += min(P, 0.0) * max(vd.diffuse * (1.0 - L.z), vec3(SMDiffuseClamp));
#elif SHADOWMODEL == SM_CosLobes
    vec4 lobes[2];
    lobes[0] = vd.lobe_params1;
    lobes[1] = vd.lobe_params2;
    float sum = 0.0;
    for (int k = 0; k < 2; ++k) {
        vec3 c = vec3(lobes[k].xy, sqrt(max(1.0 - dot(lobes[k].xy, lobes[k].xy), 0.0)));
        sum += lobes[k].w * pow(max(0.0, dot(L, c)), lobes[k].z);
    }
    result += sum * max(vd.diffuse * L.z, vec3(SMDiffuseClamp));
#elif SVBRDF_EXPLICIT
    vec4 s = texture(shadowTex, vd.shadow_pix + clamp(PMap(L) * 5.0, 0.5, 4.5) / textureSize / 5.0);
#if SHADOWMODEL == SM_Explicit_5x5_Color && !GLOBAL_CHROMA
    vec3 visibility = s.rgb;
#else
    vec3 visibility = s.rrr;
#endif
    result += visibility * max(vd.diffuse * (1.0 - L.z), vec3(SMDiffuseClamp));
#endif
    return result;
}
