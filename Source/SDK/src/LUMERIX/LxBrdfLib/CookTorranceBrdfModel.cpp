// Cook-Torrance with the Beckmann distribution (six classes).

#include "BrdfCommon.h"

#include <LUMERIX/brdf/CookTorranceBrdfModel.h>
#include <LUMERIX/minimizer/NonlinearMinimizer.h>

namespace LUMERIX::brdf {

using detail::clampf;
using minimizer::BoundTransform;

namespace {

// The optimisation box of u = 0.1 / m (m from 0.001 to 0.7).
constexpr float kUnboundedLow = 0.14285715f;
// The reciprocal turns the range round: the roughest m, 0.7, sits at the low end (0.1 / 0.7 =
// 0.142857) and the sharpest, 0.001, at this high end. rescaleParameter clamps to the same two m
// values, so change them together.
constexpr float kUnboundedHigh = 100.0f;

// What one call needs of the parameters and the rotation, built once per
// call so batches hoist it: the reciprocal squared roughness values, the
// reciprocal of their product and the anisotropic classes' tangent frame.
struct CookTorranceSetup {
    // Filled for I == 0 only; the isotropic branch of cookTorrance does not read them.
    Vec3<float> t, b;
    float ix = 0.0f, iy = 0.0f, inverseProduct = 0.0f;
    // Cleared when the anisotropic roughness product is not positive (zero or NaN); cookTorrance
    // then returns 0 before it uses the reciprocals.
    bool valid = true;
};

template <int I>
CookTorranceSetup cookTorranceSetup(const Vec3<float>& N, float rotation, const float* params)
{
    CookTorranceSetup s;
    if constexpr (I == 1) {
        s.ix = 1.0f / (params[0] * params[0]);
        // With one roughness mx and my are both m, so 1 / (mx my) is the same 1 / m².
        s.inverseProduct = s.ix;
    } else {
        const float mx = params[0];
        const float my = params[1];
        // The divisions below still run for a zero roughness and give infinities, so this flag has
        // to be tested before ix, iy or inverseProduct is used.
        s.valid = mx * my > 0.0f;
        s.ix = 1.0f / (mx * mx);
        s.iy = 1.0f / (my * my);
        s.inverseProduct = 1.0f / (mx * my);
        rotatedTangentFrame(N, rotation, s.t, s.b);
    }
    return s;
}

// F × D × G / (π NoV'), the BRDF times NoL.
template <int I, class Fresnel>
inline float cookTorrance(const CookTorranceSetup& s, const Fresnel& fresnelTerm, const Vec3<float>& N,
                          const float* fresnel, const Vec3<float>& L, const Vec3<float>& V, float cosL)
{
    // NoV divides the final value, so views at or below the horizon leave here, before that
    // division.
    const float NoV = std::max(dot(N, V), 0.0f);
    if (NoV < kGrazingCosine)
        return 0.0f;
    const Vec3<float> H = detail::normalized(L + V);
    const float NoH = std::max(dot(N, H), 0.0f);
    if (NoH < kGrazingCosine)
        return 0.0f;
    // For unit L and V the half vector makes the same angle with both, so this one cosine serves
    // the shadowing and the masking term of G as well as the Fresnel factor.
    const float VoH = std::max(dot(V, H), 0.0f);
    // Taking the smaller of cosL and NoV folds both geometry terms into one: NoH 0.8, smaller
    // cosine 0.5 and VoH 0.9 give 0.8 / 0.9 = 0.89. A negative cosL clamps to 0, so light from
    // below the surface adds no specular even if the caller did not clamp it.
    const float G = clampf(2.0f * NoH * std::min(cosL, NoV) / VoH, 0.0f, 1.0f);
    const float inverseNoH2 = 1.0f / (NoH * NoH);
    float q;
    // For NoH = 0.8 and m = 0.5, tan²θh is 0.36 / 0.64 = 0.5625 and q = 0.5625 * 4 = 2.25.
    if constexpr (I == 1) {
        // tan²θh / m².
        q = (1.0f - NoH * NoH) * inverseNoH2 * s.ix;
    } else {
        // Anisotropic Beckmann: exp(-tan²θh (cos²φh / mx² + sin²φh / my²)) /
        // (mx my cos⁴θh), the exponent read off the half vector's tangent
        // components, (ht² / mx² + hb² / my²) / NoH². A normal without a
        // tangent frame (along y) gives no azimuth: the exponent then takes
        // the mean of both roughness values.
        if (!s.valid)
            return 0.0f;
        const float ht = dot(H, s.t);
        const float hb = dot(H, s.b);
        // At NoH >= 1 zero tangent components are the true peak and give q = 0, so that case stays
        // out of the fallback. The fallback averages the reciprocal squares, not the roughness
        // values: mx = 0.5 and my = 0.25 give (4 + 16) / 2 = 10.
        q = ht * ht + hb * hb > 0.0f || NoH >= 1.0f ? (ht * ht * s.ix + hb * hb * s.iy) * inverseNoH2
                                                    : (1.0f - NoH * NoH) * inverseNoH2 * (0.5f * (s.ix + s.iy));
    }
    // The squared inverseNoH2 is the 1 / cos⁴θh of Beckmann. Its 1 / π is left out here and enters
    // once, through kInvPi in the next product.
    const float D = std::exp(-q) * s.inverseProduct * (inverseNoH2 * inverseNoH2);
    const float fr = fresnelTerm.factor(VoH, fresnel);
    const float value = fr * D * G * kInvPi / NoV;
    // Only the anisotropic classes replace an infinite or NaN result by 0; the isotropic ones
    // return the value as computed.
    if constexpr (I == 0)
        return std::isfinite(value) ? value : 0.0f;
    return value;
}

} // namespace

template <class T, int Var, class D, class F, class G, int I>
wvf::ESpecularModel CookTorranceBrdfModel<T, Var, D, F, G, I>::specularModel() const
{
    return wvf::ESpecularModel::fromIndex(5);
}

// A constant 1, as cookTorrance already applies the roughness and 1 / π factors itself.
template <class T, int Var, class D, class F, class G, int I>
T CookTorranceBrdfModel<T, Var, D, F, G, I>::lobeNormalization(const T*) const
{
    return T(1);
}

template <class T, int Var, class D, class F, class G, int I>
T CookTorranceBrdfModel<T, Var, D, F, G, I>::specularLobe(const Vector& N, T rotation, const T* params,
                                                          const T* fresnel, const Vector& L, const Vector& V,
                                                          T cosL) const
{
    return evaluateSpecular(N, rotation, params, fresnel, L, V, cosL);
}

// The result includes the Fresnel factor and the light cosine but not ks, which evaluateBatch
// multiplies in. The setup is rebuilt on each call, so many directions for one normal are cheaper
// through evaluateBatch.
template <class T, int Var, class D, class F, class G, int I>
T CookTorranceBrdfModel<T, Var, D, F, G, I>::evaluateSpecular(const Vector& N, T rotation, const T* params,
                                                              const T* fresnel, const Vector& L, const Vector& V,
                                                              T cosL) const
{
    const CookTorranceSetup s = cookTorranceSetup<I>(N, rotation, params);
    return cookTorrance<I>(s, m_fresnel, N, fresnel, L, V, cosL);
}

// N, rotation and all parameters hold for the whole batch; L, V and out need count entries each,
// and direction pair i gives out[i].
template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::evaluateBatch(const Vector& N, T rotation, const T* kd,
                                                              const T* ks, const T* params, const T* fresnel,
                                                              const Vector* L, const Vector* V, T* out,
                                                              int count) const
{
    const CookTorranceSetup s = cookTorranceSetup<I>(N, rotation, params);
    const T diffuse = *kd * T(kInvPi);
    const T specular = *ks;
    for (int i = 0; i < count; ++i) {
        const T cosL = std::max(T(0), dot(N, L[i]));
        // Only the diffuse part is multiplied by cosL. The lobe already carries it, since the
        // cosine cancelled against the BRDF's denominator; a second factor would darken the
        // highlight.
        out[i] = diffuse * cosL + specular * cookTorrance<I>(s, m_fresnel, N, fresnel, L[i], V[i], cosL);
    }
}

namespace {

// acos(sqrt(1 - m)) equals asin(sqrt(m)), so small values pass almost unchanged (0.01 gives about
// 0.01003) while 0.5 gives (π/4)² = 0.617 and 1 gives (π/2)² = 2.47. The clamp keeps the square
// root and acos in their domain.
float ctRoughness(float m)
{
    const float a = std::acos(std::sqrt(1.0f - clampf(m, 0.0f, 1.0f)));
    return a * a;
}

} // namespace

// The anisotropic pair is averaged before the conversion, which is not linear, so the result
// differs from the mean of what convertRoughnessPair writes.
template <class T, int Var, class D, class F, class G, int I>
T CookTorranceBrdfModel<T, Var, D, F, G, I>::convertRoughness(const T* params) const
{
    if constexpr (I == 1)
        return ctRoughness(params[0]);
    else
        return ctRoughness((params[0] + params[1]) * T(0.5));
}

template <class T, int Var, class D, class F, class G, int I>
T* CookTorranceBrdfModel<T, Var, D, F, G, I>::convertRoughnessPair(T* out, const T* params) const
{
    if constexpr (I == 1)
        return LambertBasedBrdfModel<T>::convertRoughnessPair(out, params);
    out[0] = ctRoughness(params[0]);
    out[1] = ctRoughness(params[1]);
    return out;
}

// Also the offset of the Fresnel value behind the roughness entries in the optimisation vector, so
// the transform and restore methods must both use it.
template <class T, int Var, class D, class F, class G, int I>
int CookTorranceBrdfModel<T, Var, D, F, G, I>::numSpecularParameters() const
{
    return I == 1 ? 1 : 2;
}

template <class T, int Var, class D, class F, class G, int I>
int CookTorranceBrdfModel<T, Var, D, F, G, I>::numFresnelParameters() const
{
    return 1;
}

template <class T, int Var, class D, class F, class G, int I>
bool CookTorranceBrdfModel<T, Var, D, F, G, I>::isAnisotropic() const
{
    return I == 0;
}

template <class T, int Var, class D, class F, class G, int I>
bool CookTorranceBrdfModel<T, Var, D, F, G, I>::hasFresnel() const
{
    return true;
}

template <class T, int Var, class D, class F, class G, int I>
bool CookTorranceBrdfModel<T, Var, D, F, G, I>::isFresnelNormalized() const
{
    return F::kNormalized;
}

template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::initialFresnel(T* out, int mode) const
{
    out[0] = m_fresnel.initialValue(mode);
}

template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::setInitialUserFresnel(T value)
{
    m_fresnel.setUserInitialValue(value);
}

// A normalised Fresnel is capped at 1 and the other isotropic classes have no cap. The anisotropic
// ones take the reciprocal of the hint, so 0.04 gives 25; a hint that is not positive is replaced
// by the Fresnel term's lower bound.
template <class T, int Var, class D, class F, class G, int I>
T CookTorranceBrdfModel<T, Var, D, F, G, I>::fresnelUpperBound(T hint) const
{
    if (isFresnelNormalized())
        return T(1);
    if constexpr (I == 1) {
        return std::numeric_limits<T>::infinity();
    } else {
        const T v = hint > T(0) ? hint : m_fresnel.lowerBound;
        return T(1) / v;
    }
}

// Linear from 0.65 at gloss 0 to 0.05 at gloss 1, which lies inside the optimisation box. Gloss is
// not clamped, so callers keep it in 0 to 1. Anisotropic classes start with an equal pair, and out
// needs two entries.
template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::roughnessFromGloss(T* out, T gloss) const
{
    const T r = T(0.65) - gloss * T(0.6);
    out[0] = r;
    if constexpr (I == 0)
        out[1] = r;
}

// Medium gloss gives a starting roughness of 0.65 - 0.3 = 0.35.
template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::initialSpecularParameters(T* out) const
{
    roughnessFromGloss(out, T(0.5));
}

// Either input may be null and is then skipped. Each roughness is mapped through u = 0.1 / m, so
// 0.2 becomes 0.5 before toUnbounded.
template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::transformToBoundedOptimization(const T* specular,
                                                                               const T* fresnel, T* out,
                                                                               int) const
{
    const int n = numSpecularParameters();
    if (specular) {
        for (int i = 0; i < n; ++i)
            out[i] = minimizer::toUnbounded(T(0.1) / specular[i], kUnboundedLow, kUnboundedHigh,
                                            BoundTransform::Clamp);
        // Advances only when roughness was written, so a Fresnel value given alone lands in the
        // first entry.
        out += n;
    }
    if (fresnel)
        m_fresnel.fresnelToBounded(fresnel, out);
}

template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::restoreSpecularParametersFromBoundedOptimization(
    const T* optimization, T* specular, int) const
{
    const int n = numSpecularParameters();
    for (int i = 0; i < n; ++i)
        specular[i] = T(0.1) / minimizer::fromUnbounded(optimization[i], kUnboundedLow, kUnboundedHigh,
                                                        BoundTransform::Clamp);
}

// Mirrors transformToBoundedOptimization: the same pointers must be null in both calls, or the
// Fresnel value is read from the wrong entry.
template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::restoreParametersFromBoundedOptimization(const T* optimization,
                                                                                         T* specular, T* fresnel,
                                                                                         int boundSet) const
{
    if (specular) {
        restoreSpecularParametersFromBoundedOptimization(optimization, specular, boundSet);
        optimization += numSpecularParameters();
    }
    if (fresnel)
        restoreFresnelFromBoundedOptimization(optimization, fresnel);
}

template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::restoreFresnelFromBoundedOptimization(const T* optimization,
                                                                                      T* fresnel) const
{
    m_fresnel.fresnelFromBounded(optimization, fresnel);
}

template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::normalizeAnisotropy(T* params, T* rotation) const
{
    if constexpr (I == 0) {
        if (params && params[0] > params[1]) {
            std::swap(params[0], params[1]);
            if (rotation)
                *rotation = detail::turnRotation(*rotation);
        }
    }
}

// A factor above 1 sharpens the lobe: 0.35 with factor 2 becomes 0.175. Each entry is clamped by
// itself, so the ratio of a pair can change: (0.6, 0.2) with factor 0.5 becomes (0.7, 0.4), not
// (1.2, 0.4).
template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::rescaleParameter(T* params, T factor, int) const
{
    params[0] = clampf(params[0] / factor, T(0.001), T(0.7));
    if constexpr (I == 0)
        params[1] = clampf(params[1] / factor, T(0.001), T(0.7));
}

// The member bodies are defined in this source file, so other sources can link only against the
// combinations instantiated here; a further Fresnel type needs its own pair of lines.
#define LX_BRDF_CT_INSTANTIATE(F, I)                                                                     \
    template class CookTorranceBrdfModel<float, 1, MicrofacetBeckmann<float>, F, GeometryCookTorrance<float>, I>;
LX_BRDF_CT_INSTANTIATE(FresnelFull, 0)
LX_BRDF_CT_INSTANTIATE(FresnelFull, 1)
LX_BRDF_CT_INSTANTIATE(FresnelSchlick, 0)
LX_BRDF_CT_INSTANTIATE(FresnelSchlick, 1)
LX_BRDF_CT_INSTANTIATE(FresnelSchlickNormalized, 0)
LX_BRDF_CT_INSTANTIATE(FresnelSchlickNormalized, 1)

} // namespace LUMERIX::brdf
