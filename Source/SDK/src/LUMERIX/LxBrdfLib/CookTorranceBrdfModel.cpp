// Cook-Torrance with the Beckmann distribution (six classes).

#include "BrdfCommon.h"

#include <LUMERIX/brdf/CookTorranceBrdfModel.h>
#include <LUMERIX/minimizer/NonlinearMinimizer.h>

namespace LUMERIX::brdf {

using detail::clampf;
using minimizer::BoundTransform;

namespace {

constexpr float kPi = 3.1415927f;
// The optimisation box of u = 0.1 / m (m from 0.001 to 0.7).
constexpr float kUnboundedLow = 0.14285715f;
constexpr float kUnboundedHigh = 100.0f;

// F × D × G / (π NoV'), the BRDF times NoL. `frameT`, `frameB` are the
// anisotropic classes' tangent frame (unused when I = 1).
template <int I, class Fresnel>
inline float cookTorrance(const Fresnel& fresnelTerm, const Vec3<float>& N, const Vec3<float>& frameT,
                          const Vec3<float>& frameB, const float* params, const float* fresnel, const Vec3<float>& L,
                          const Vec3<float>& V, float cosL)
{
    const float NoV = std::max(dot(N, V), 0.0f);
    if (NoV < kGrazingCosine)
        return 0.0f;
    const Vec3<float> H = detail::normalized(L + V);
    const float NoH = std::max(dot(N, H), 0.0f);
    if (NoH < kGrazingCosine)
        return 0.0f;
    const float VoH = std::max(dot(V, H), 0.0f);
    const float G = clampf(2.0f * NoH * std::min(cosL, NoV) / VoH, 0.0f, 1.0f);
    const float NoH2 = NoH * NoH;
    float D;
    if constexpr (I == 1) {
        const float m2 = params[0] * params[0];
        D = std::exp((NoH2 - 1.0f) / (m2 * NoH2)) / (m2 * NoH2 * NoH2);
    } else {
        // Anisotropic Beckmann: exp(-tan²θh (cos²φh / mx² + sin²φh / my²)) /
        // (mx my cos⁴θh), the exponent read off the half vector's tangent
        // components, (ht² / mx² + hb² / my²) / NoH². A normal without a
        // tangent frame (along y) gives no azimuth: the exponent then takes
        // the mean of both roughness values.
        const float mx = params[0];
        const float my = params[1];
        if (!(mx * my > 0.0f))
            return 0.0f;
        const float ht = dot(H, frameT);
        const float hb = dot(H, frameB);
        const float ix = 1.0f / (mx * mx);
        const float iy = 1.0f / (my * my);
        const float q = ht * ht + hb * hb > 0.0f || NoH2 >= 1.0f
                            ? (ht * ht * ix + hb * hb * iy) / NoH2
                            : (1.0f - NoH2) / NoH2 * (0.5f * (ix + iy));
        D = std::exp(-q) / (mx * my * NoH2 * NoH2);
    }
    const float fr = fresnelTerm.factor(VoH, fresnel);
    const float value = fr * D * G / (kPi * NoV);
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

template <class T, int Var, class D, class F, class G, int I>
T CookTorranceBrdfModel<T, Var, D, F, G, I>::evaluateSpecular(const Vector& N, T rotation, const T* params,
                                                              const T* fresnel, const Vector& L, const Vector& V,
                                                              T cosL) const
{
    Vector t, b;
    if constexpr (I == 0)
        rotatedTangentFrame(N, rotation, t, b);
    return cookTorrance<I>(m_fresnel, N, t, b, params, fresnel, L, V, cosL);
}

template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::evaluateBatch(const Vector& N, T rotation, const T* kd,
                                                              const T* ks, const T* params, const T* fresnel,
                                                              const Vector* L, const Vector* V, T* out,
                                                              int count) const
{
    Vector t, b;
    if constexpr (I == 0)
        rotatedTangentFrame(N, rotation, t, b);
    const T diffuse = *kd * T(kInvPi);
    const T specular = *ks;
    for (int i = 0; i < count; ++i) {
        const T cosL = std::max(T(0), dot(N, L[i]));
        out[i] = diffuse * cosL + specular * cookTorrance<I>(m_fresnel, N, t, b, params, fresnel, L[i], V[i], cosL);
    }
}

namespace {

float ctRoughness(float m)
{
    const float a = std::acos(std::sqrt(1.0f - clampf(m, 0.0f, 1.0f)));
    return a * a;
}

} // namespace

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

template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::roughnessFromGloss(T* out, T gloss) const
{
    const T r = T(0.65) - gloss * T(0.6);
    out[0] = r;
    if constexpr (I == 0)
        out[1] = r;
}

template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::initialSpecularParameters(T* out) const
{
    roughnessFromGloss(out, T(0.5));
}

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

template <class T, int Var, class D, class F, class G, int I>
void CookTorranceBrdfModel<T, Var, D, F, G, I>::rescaleParameter(T* params, T factor, int) const
{
    params[0] = clampf(params[0] / factor, T(0.001), T(0.7));
    if constexpr (I == 0)
        params[1] = clampf(params[1] / factor, T(0.001), T(0.7));
}

#define LX_BRDF_CT_INSTANTIATE(F, I)                                                                     \
    template class CookTorranceBrdfModel<float, 1, MicrofacetBeckmann<float>, F, GeometryCookTorrance<float>, I>;
LX_BRDF_CT_INSTANTIATE(FresnelFull, 0)
LX_BRDF_CT_INSTANTIATE(FresnelFull, 1)
LX_BRDF_CT_INSTANTIATE(FresnelSchlick, 0)
LX_BRDF_CT_INSTANTIATE(FresnelSchlick, 1)
LX_BRDF_CT_INSTANTIATE(FresnelSchlickNormalized, 0)
LX_BRDF_CT_INSTANTIATE(FresnelSchlickNormalized, 1)

} // namespace LUMERIX::brdf
