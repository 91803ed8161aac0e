// GGX with the separable Smith term (four classes).

#include "BrdfCommon.h"

#include <LUMERIX/brdf/GGXBrdfModel.h>
#include <LUMERIX/minimizer/NonlinearMinimizer.h>

namespace LUMERIX::brdf {

using detail::clampf;
using minimizer::BoundTransform;

namespace {

// Evaluates a microfacet specular lobe plus a Lambert diffuse term, and converts its roughness and
// Fresnel parameters for a fit. Per-call values go into a GGXSetup, ggxLobe turns one light and
// view pair into an unnormalised value, and ggxSpecular applies the normalisation; the evaluate
// methods are thin layers over these. The normalised-Schlick classes can also split the work:
// fillGeometryRecord stores what depends on directions, and evaluateGeometryRecord then combines
// it with the material values, so a record must be filled before it is evaluated. The methods that
// move parameters to and from the optimiser must share one bound set and one slot order.
constexpr float kEpsilon = 1.1920929e-7f;

// Smith's G1 for a direction of cosine x and squared roughness a2 along it.
inline float smithG1(float x, float a2)
{
    // Written so that x stays in the denominator: G1 is 1 at x = 1 for any a2, and falls to 0 at x
    // = 0 when a2 is positive. With x = 0.5 and a2 = 0.25 the root is 0.661 and the result 1 /
    // 1.161 = 0.861. The record evaluations rely on G1 / (2x) being 1 / (x + root).
    return 2.0f * x / (x + std::sqrt(x * x * (1.0f - a2) + a2));
}

// a² of the anisotropic G1: the roughness along the direction's azimuth.
inline float directionalA2(float x, float dt, float db, float ax, float ay)
{
    // Along the normal there is no azimuth and the division below would be by zero. The returned 1
    // has no effect on the result, because smithG1 gives 1 at x = 1 whatever the roughness.
    if (x >= 1.0f)
        return 1.0f;
    // For a unit direction, dt² + db² equals 1 - x², so this is a weighted mean of ax² and ay². A
    // direction lying wholly towards t, such as dt = 0.6, db = 0, x = 0.8, gives 0.36 · ax² / 0.36
    // = ax².
    return (dt * dt * ax * ax + db * db * ay * ay) / (1.0f - x * x);
}

// The per-call part of an evaluation: the rotated frame (anisotropic classes)
// and the normalisation.
struct GGXSetup {
    // Filled for the anisotropic case alone; ggxLobe<1> does not read them.
    Vec3<float> t, b;
    float normalization = 0.0f;
    float a2 = 0.0f;                  // isotropic: alpha² of the shadowing term
    float inverseClampedA2 = 0.0f;    // isotropic: 1 / max(alpha, 0.001)²
};

template <int I>
GGXSetup ggxSetup(const Vec3<float>& N, float rotation, const float* params)
{
    GGXSetup s;
    const float product = I == 1 ? params[0] * params[0] : params[0] * params[1];
    // 1 / (π · ax · ay), the constant part of the distribution. A product of zero or less gives 0
    // instead of a division by zero, and ggxSpecular takes that 0 as its signal to skip the lobe.
    s.normalization = product > 0.0f ? static_cast<float>(kInvPiDouble / product) : 0.0f;
    if constexpr (I == 1) {
        // The floor applies to the distribution term alone, limiting its inverse to 1e6; the
        // normalisation and the shadowing a2 use the roughness as given.
        const float a = std::max(params[0], 0.001f);
        s.inverseClampedA2 = 1.0f / (a * a);
        s.a2 = params[0] * params[0];
    } else {
        rotatedTangentFrame(N, rotation, s.t, s.b);
    }
    return s;
}

// D' × F × G × ¼ / NoV (unnormalised). `oneStepFresnel` takes the normalised
// Schlick factor as 1 for F0 >= 1, as the one-pass evaluations do.
template <int I, class Fresnel>
inline float ggxLobe(const GGXSetup& s, const Fresnel& fresnelTerm, bool oneStepFresnel, const Vec3<float>& N,
                     const float* params, const float* fresnel, const Vec3<float>& L, const Vec3<float>& V,
                     float cosL)
{
    // Also keeps the final division by NoV away from zero.
    const float NoV = dot(N, V);
    if (NoV < kGrazingCosine)
        return 0.0f;
    const Vec3<float> H = detail::normalized(L + V);
    const float NoH = dot(N, H);
    if (NoH < kGrazingCosine)
        return 0.0f;
    const float VoH = dot(V, H);
    if (VoH < 0.0f)
        return 0.0f;
    const float NoH2 = NoH * NoH;
    float D, G;
    if constexpr (I == 1) {
        // With d = (1 - NoH²) / alpha² + NoH², the full GGX distribution is 1 / (π · alpha² · d²).
        // Only 1 / d² is formed here, so the peak at NoH = 1 is exactly 1 and its height sits in
        // the normalisation, for example 1 / (π · 0.25) = 1.273 for alpha = 0.5.
        const float d = (1.0f - NoH2) * s.inverseClampedA2 + NoH2;
        D = 1.0f / (d * d);
        G = smithG1(NoV, s.a2) * smithG1(cosL, s.a2);
    } else {
        const float ax = params[0];
        const float ay = params[1];
        // Both roughnesses are divisors below. The test is needed in addition to the zero
        // normalisation, since specularLobe reaches this point without that check and a tiny
        // positive product passes it.
        if (std::abs(ax * ay) <= kEpsilon) {
            D = 0.0f;
        } else {
            // The squared components along t and b, scaled by their own roughness, replace the
            // single (1 - NoH²) / alpha² of the isotropic form; with ax = ay the two agree.
            const float ht = dot(H, s.t);
            const float hb = dot(H, s.b);
            const float d = ht * ht / (ax * ax) + hb * hb / (ay * ay) + NoH2;
            D = 1.0f / (d * d);
        }
        G = smithG1(NoV, directionalA2(NoV, dot(V, s.t), dot(V, s.b), ax, ay)) *
            smithG1(cosL, directionalA2(cosL, dot(L, s.t), dot(L, s.b), ax, ay));
    }
    float fr;
    // In one-step mode a null Fresnel pointer also ends up as 1. In the other mode the pointer is
    // handed to the Fresnel term unchecked, so that term decides what null means.
    if (oneStepFresnel && fresnel && *fresnel < 1.0f)
        fr = fresnelTerm.factor(VoH, fresnel);
    else if (oneStepFresnel)
        fr = 1.0f;
    else
        fr = fresnelTerm.factor(VoH, fresnel);
    // The usual denominator is 4 · NoL · NoV. NoL is missing because it cancels against the cosine
    // of the incoming light, so the result already contains cosL and callers must not multiply it
    // in again.
    return D * fr * G * 0.25f / NoV;
}

template <int I, class Fresnel>
inline float ggxSpecular(const GGXSetup& s, const Fresnel& fresnelTerm, bool oneStepFresnel, const Vec3<float>& N,
                         const float* params, const float* fresnel, const Vec3<float>& L, const Vec3<float>& V,
                         float cosL)
{
    // A roughness product of 0 has normalisation 0 and no specular term.
    if (s.normalization == 0.0f)
        return 0.0f;
    // The normalisation enters here and not in ggxLobe, which lets specularLobe return the bare
    // shape.
    return ggxLobe<I>(s, fresnelTerm, oneStepFresnel, N, params, fresnel, L, V, cosL) * s.normalization;
}

} // namespace

template <class T, class D, class F, class G, int I>
wvf::ESpecularModel GGXBrdfModelBase<T, D, F, G, I>::specularModel() const
{
    return wvf::ESpecularModel::fromIndex(6);
}

// Has to stay the same formula as in ggxSetup: the product of this value and specularLobe is what
// evaluateSpecular returns in this class. A roughness product of zero or less gives 0.
template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::lobeNormalization(const T* params) const
{
    const T product = I == 1 ? params[0] * params[0] : params[0] * params[1];
    return product > T(0) ? static_cast<T>(kInvPiDouble / product) : T(0);
}

// Returns the lobe without its normalisation, which lobeNormalization supplies. The Fresnel
// factor, the shadowing and the cosine are already included.
template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::specularLobe(const Vector& N, T rotation, const T* params, const T* fresnel,
                                                const Vector& L, const Vector& V, T cosL) const
{
    const GGXSetup s = ggxSetup<I>(N, rotation, params);
    return ggxLobe<I>(s, m_fresnel, false, N, params, fresnel, L, V, cosL);
}

template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::evaluateSpecular(const Vector& N, T rotation, const T* params,
                                                    const T* fresnel, const Vector& L, const Vector& V,
                                                    T cosL) const
{
    const GGXSetup s = ggxSetup<I>(N, rotation, params);
    return ggxSpecular<I>(s, m_fresnel, false, N, params, fresnel, L, V, cosL);
}

// Normal, rotation and material are shared by the whole batch, so the setup is built once and L
// and V alone vary by sample. kd and ks are read before the loop and must be valid even when count
// is 0.
template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::evaluateBatch(const Vector& N, T rotation, const T* kd, const T* ks,
                                                    const T* params, const T* fresnel, const Vector* L,
                                                    const Vector* V, T* out, int count) const
{
    const GGXSetup s = ggxSetup<I>(N, rotation, params);
    const T diffuse = *kd * T(kInvPi);
    const T specular = *ks;
    for (int i = 0; i < count; ++i) {
        // Lights below the horizon are clamped to 0, which removes the diffuse term and, for a
        // positive roughness along L, the specular one too, because smithG1(0, a2) is 0.
        const T cosL = std::max(T(0), dot(N, L[i]));
        // cosL multiplies the diffuse part alone; the specular value already carries it.
        out[i] = diffuse * cosL + specular * ggxSpecular<I>(s, m_fresnel, false, N, params, fresnel, L[i], V[i], cosL);
    }
}

template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::geometryFactor(T rotation, const T* params, const Vector& L, const Vector& V,
                                                  const Vector&) const
{
    if constexpr (I == 1) {
        const T a2 = params[0] * params[0];
        return smithG1(V.z(), a2) * smithG1(L.z(), a2) * T(0.25) / (L.z() * V.z());
    } else {
        const T c = std::cos(rotation);
        const T s = std::sin(rotation);
        const T ax = params[0];
        const T ay = params[1];
        // Rotates the direction's x and y by the rotation angle, in place of building a
        // world-space frame, and then takes the roughness along the turned azimuth.
        const auto g1 = [&](const Vector& d) {
            const T x = d.x() * c - d.y() * s;
            const T y = d.x() * s + d.y() * c;
            return smithG1(d.z(), directionalA2(d.z(), x, y, ax, ay));
        };
        return g1(V) * g1(L) * T(0.25) / (L.z() * V.z());
    }
}

// Weight that rises with the view angle, from 0 along the normal to 1 at the horizon. Smoother
// surfaces get a higher exponent and so hold the weight back until closer to grazing.
template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::analyticBlendWeight(T rotation, const T* params, const Vector& V) const
{
    // Besides fixing the end value, this keeps the anisotropic branch from dividing by 1 - V.z² =
    // 0.
    if (V.z() >= T(1))
        return T(0);
    T a;
    if constexpr (I == 1) {
        a = params[0];
    } else {
        const T c = std::cos(rotation);
        const T s = std::sin(rotation);
        const T x = V.x() * c - V.y() * s;
        const T y = V.x() * s + V.y() * c;
        // Roughness along the view's azimuth, the square root of what directionalA2 computes.
        a = std::sqrt(std::max(T(0), (x * x * params[0] * params[0] + y * y * params[1] * params[1]) /
                                         (T(1) - V.z() * V.z())));
    }
    const T w = std::max(T(0.4) - a, T(0));
    // At V.z = 0 the sine is sin(67.5°) = 0.92388, and the factor 1.0823922 is its reciprocal, so
    // the base reaches 1 there. The exponent is 2 for a roughness of 0.4 or more and grows below
    // it: a = 0.1 gives w = 0.3 and 40 · 0.09 + 2 = 5.6.
    return std::pow(std::sin(T(0.75) * std::acos(V.z())) * T(1.0823922), T(40) * w * w + T(2));
}

// Scales the roughness by √2, using the mean of the two values in the anisotropic case: 0.1 and
// 0.3 average to 0.2 and give 0.283.
template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::convertRoughness(const T* params) const
{
    if constexpr (I == 1)
        return params[0] * T(1.4142135);
    else
        return (params[0] + params[1]) * T(0.5) * T(1.4142135);
}

template <class T, class D, class F, class G, int I>
T* GGXBrdfModelBase<T, D, F, G, I>::convertRoughnessPair(T* out, const T* params) const
{
    // The isotropic case has one roughness, so the base class decides how to fill the pair;
    // reading params[1] here would run past the parameters.
    if constexpr (I == 1)
        return LambertBasedBrdfModel<T>::convertRoughnessPair(out, params);
    out[0] = params[0] * T(1.4142135);
    out[1] = params[1] * T(1.4142135);
    return out;
}

template <class T, class D, class F, class G, int I>
int GGXBrdfModelBase<T, D, F, G, I>::numSpecularParameters() const
{
    return I == 1 ? 1 : 2;
}

template <class T, class D, class F, class G, int I>
int GGXBrdfModelBase<T, D, F, G, I>::numFresnelParameters() const
{
    return 1;
}

template <class T, class D, class F, class G, int I>
bool GGXBrdfModelBase<T, D, F, G, I>::isAnisotropic() const
{
    return I == 0;
}

template <class T, class D, class F, class G, int I>
bool GGXBrdfModelBase<T, D, F, G, I>::hasFresnel() const
{
    return true;
}

template <class T, class D, class F, class G, int I>
bool GGXBrdfModelBase<T, D, F, G, I>::isFresnelNormalized() const
{
    return F::kNormalized;
}

template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::initialFresnel(T* out, int mode) const
{
    out[0] = m_fresnel.initialValue(mode);
}

template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::setInitialUserFresnel(T value)
{
    m_fresnel.setUserInitialValue(value);
}

// A normalised Fresnel parameter cannot exceed 1. Otherwise the bound is the reciprocal of the
// hint, such as 25 for 0.04, and a hint of zero or less is replaced by the Fresnel term's own
// lower bound to avoid a bad division.
template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::fresnelUpperBound(T hint) const
{
    if (isFresnelNormalized())
        return T(1);
    const T v = hint > T(0) ? hint : m_fresnel.lowerBound;
    return T(1) / v;
}

// boundSet indexes the bound tables directly and is not range-checked, here and in the other
// methods that take it.
template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::lowerParameterBound(int boundSet) const
{
    return static_cast<T>(kGGXLowerBounds[boundSet]);
}

template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::upperParameterBound(int boundSet) const
{
    return static_cast<T>(kGGXUpperBounds[boundSet]);
}

template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::roughnessFromGloss(T* out, T gloss) const
{
    // Maps gloss linearly onto falling roughness: 0 gives 0.5, 0.5 gives 0.2505 and 1 gives 0.001.
    // Clamping the gloss first keeps the result inside the same range that rescaleParameter
    // enforces.
    const T r = T(0.5) - clampf(gloss, T(0), T(1)) * T(0.499);
    out[0] = r;
    if constexpr (I == 0)
        out[1] = r;
}

template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::initialSpecularParameters(T* out) const
{
    roughnessFromGloss(out, T(0.5));
}

// Packs the specular values first and the Fresnel value after them. Either pointer may be null;
// without specular values the Fresnel value starts at out[0], and
// restoreParametersFromBoundedOptimization expects that same order.
template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::transformToBoundedOptimization(const T* specular, const T* fresnel, T* out,
                                                                     int boundSet) const
{
    // The optimiser works on 0.1 / roughness, and taking the reciprocal swaps the ends: the upper
    // roughness bound yields the lower limit. Bounds of 0.001 and 0.5 would become 0.2 to 100.
    const T lo = T(0.1) / static_cast<T>(kGGXUpperBounds[boundSet]);
    const T hi = T(0.1) / static_cast<T>(kGGXLowerBounds[boundSet]);
    const int n = numSpecularParameters();
    if (specular) {
        for (int i = 0; i < n; ++i)
            out[i] = minimizer::toUnbounded(T(0.1) / specular[i], lo, hi, BoundTransform::Clamp);
        // Moves past the roughness slots so that the Fresnel value lands behind them.
        out += n;
    }
    if (fresnel)
        m_fresnel.fresnelToBounded(fresnel, out);
}

// Inverse of the roughness half of transformToBoundedOptimization. The limits, the Clamp mode and
// the 0.1 / x step must match it, so pass the boundSet used for packing.
template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::restoreSpecularParametersFromBoundedOptimization(const T* optimization,
                                                                                      T* specular,
                                                                                      int boundSet) const
{
    const T lo = T(0.1) / static_cast<T>(kGGXUpperBounds[boundSet]);
    const T hi = T(0.1) / static_cast<T>(kGGXLowerBounds[boundSet]);
    const int n = numSpecularParameters();
    for (int i = 0; i < n; ++i)
        specular[i] = T(0.1) / minimizer::fromUnbounded(optimization[i], lo, hi, BoundTransform::Clamp);
}

template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::restoreParametersFromBoundedOptimization(const T* optimization, T* specular,
                                                                               T* fresnel, int boundSet) const
{
    // A null specular pointer means the packed array has no roughness slots, so nothing is
    // skipped. Passing null for an array that does contain them would read a roughness as Fresnel.
    if (specular) {
        restoreSpecularParametersFromBoundedOptimization(optimization, specular, boundSet);
        optimization += numSpecularParameters();
    }
    if (fresnel)
        restoreFresnelFromBoundedOptimization(optimization, fresnel);
}

template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::restoreFresnelFromBoundedOptimization(const T* optimization,
                                                                           T* fresnel) const
{
    m_fresnel.fresnelFromBounded(optimization, fresnel);
}

template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::normalizeAnisotropy(T* params, T* rotation) const
{
    // One roughness has no axis order to settle, so the isotropic case does nothing; null
    // parameters are ignored as well.
    if constexpr (I == 0) {
        if (params)
            detail::snapOrSwapRoughness(params[0], params[1], rotation);
    }
}

template <class T, class D, class F, class G, int I>
void GGXBrdfModelBase<T, D, F, G, I>::rescaleParameter(T* params, T factor, int) const
{
    // Divides by the factor and clamps to fixed limits; the bound index is ignored. A roughness of
    // 0.2 becomes 0.05 for factor 4, while factor 0.25 would give 0.8 and is held at 0.5.
    params[0] = clampf(params[0] / factor, T(0.001), T(0.5));
    if constexpr (I == 0)
        params[1] = clampf(params[1] / factor, T(0.001), T(0.5));
}

template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::regularizationWeight(T, const T* params, const T*, int boundSet) const
{
    const T lo = static_cast<T>(kGGXLowerBounds[boundSet]);
    const T hi = static_cast<T>(kGGXUpperBounds[boundSet]);
    // A null second pointer tells the shared helper that there is a single roughness.
    return detail::roughnessRegularization(&params[0], I == 1 ? nullptr : &params[1], lo, hi, 0.4f);
}

template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::boundPenalty(const T* optimization, int boundSet, const T* minimum) const
{
    const T lo = static_cast<T>(kGGXLowerBounds[boundSet]);
    const T hi = static_cast<T>(kGGXUpperBounds[boundSet]);
    return detail::roughnessBoxPenalty(&optimization[0], I == 1 ? nullptr : &optimization[1], lo, hi, minimum);
}

// Expects the value in its transformed, optimiser-side form, since it is compared with the Fresnel
// term's optimisation bounds. The floor of 0 means the penalty can never lower a cost.
template <class T, class D, class F, class G, int I>
T GGXBrdfModelBase<T, D, F, G, I>::fresnelBoundPenalty(const T* transformedFresnel) const
{
    return std::max(T(0), minimizer::outOfBoundsPenalty(*transformedFresnel, m_fresnel.optimizationLowerBound,
                                                        m_fresnel.optimizationUpperBound));
}

// ---------------------------------------------------------------------------
// Normalised-Schlick classes: one-pass evaluation and compact records.

namespace {

// The normalised Schlick factor of the one-pass evaluations from (1 - VoH)^5.
inline float schlickNormalizedFromPower(float power5, const float* fresnel)
{
    // A missing parameter counts as 1, which gives a constant factor of 1.
    const float f = fresnel ? *fresnel : 1.0f;
    if (f >= 1.0f)
        return 1.0f;
    // Schlick's reflectance divided by its value at normal incidence, so the factor starts at 1
    // and grows towards grazing. For f = 0.04 and VoH = 0.5 the power is 0.03125, the reflectance
    // 0.07 and the factor 1.75. f is a divisor and must be above 0.
    return clampf(f + (1.0f - f) * power5, 0.0f, 1.0f) / f;
}

inline float pow5(float x)
{
    const float x2 = x * x;
    return x2 * x2 * x;
}

// Writes cl·w/π, cv and cl; answers whether the sample passes the guards
// (then with the normalised half vector and its cosines).
inline bool ggxRecordHead(const Vec3<float>& N, float weight, const Vec3<float>& L, const Vec3<float>& V,
                          float& head, float& cv, float& cl, Vec3<float>& H, float& NoH, float& VoH)
{
    cl = std::max(dot(N, L), 0.0f);
    cv = dot(N, V);
    // Written before the guards are tested, because the diffuse term needs it even when the
    // specular part is rejected.
    head = cl * weight * kInvPi;
    H = detail::normalized(L + V);
    NoH = dot(H, N);
    VoH = dot(V, H);
    return cv >= kGrazingCosine && NoH >= kGrazingCosine && VoH >= 0.0f;
}

} // namespace

// Size in bytes, not in elements. Slots: 0 diffuse head, 1 specular head or 0, 2 view cosine, 3
// light cosine, 4 NoH², 5 the Schlick power.
template <class T>
int GGXBrdfModelSmithFSchlickNormalizedIsotropic<T>::geometryRecordSize() const
{
    return static_cast<int>(6 * sizeof(T));
}

// Stores what depends on directions and weight, so kd, ks, roughness and Fresnel can change
// between evaluations without a refill. Rotation plays no part in the isotropic record.
template <class T>
void GGXBrdfModelSmithFSchlickNormalizedIsotropic<T>::fillGeometryRecord(const Vector& N, T, T weight,
                                                                         const Vector& L, const Vector& V,
                                                                         T* r) const
{
    Vector H;
    T NoH, VoH;
    const bool pass = ggxRecordHead(N, weight, L, V, r[0], r[2], r[3], H, NoH, VoH);
    if (!pass) {
        // Zero in slot 1 marks the record as diffuse only. Slots 4 and 5 stay unwritten, so they
        // must not be read before slot 1 has been tested.
        r[1] = T(0);
        return;
    }
    r[1] = r[0];
    r[4] = NoH * NoH;
    r[5] = pow5(T(1) - VoH);
}

template <class T>
void GGXBrdfModelSmithFSchlickNormalizedIsotropic<T>::evaluateGeometryRecord(T* out, T kd, T ks, const T* params,
                                                                             const T* fresnel, const T* r) const
{
    T spec = T(0);
    // Also skips lights at or below the horizon, whose clamped cosine makes the head 0.
    if (r[1] != T(0)) {
        const T a = params[0];
        const T a2 = a * a;
        const T F = schlickNormalizedFromPower(r[5], fresnel);
        const T d = (T(1) - r[4]) / a2 + r[4];
        const T Dp = T(1) / (d * d);
        // Each of these is x + root from smithG1, so 1 / (vV · vL) equals G / (4 · NoL · NoV)
        // without dividing by the cosines.
        const T vV = std::sqrt((T(1) - a2) * r[2] * r[2] + a2) + r[2];
        const T vL = std::sqrt((T(1) - a2) * r[3] * r[3] + a2) + r[3];
        // Slot 1 brings in the light cosine, the weight and the 1/π of the distribution, and a2
        // its remaining scale, so params[0] must be non-zero. With alpha = 0.5 and all cosines 1,
        // this is 1 / 0.25 · 1/4 · weight/π = weight/π, matching ggxSpecular for weight 1.
        spec = F * Dp / a2 * (T(1) / (vV * vL)) * r[1];
    }
    *out = kd * r[0] + ks * spec;
}

// Differs from the base version in passing true for oneStepFresnel, so a null Fresnel pointer or a
// value of 1 or more gives a factor of 1. evaluateBatch below must pass the same flag to agree
// with it.
template <class T>
T GGXBrdfModelSmithFSchlickNormalizedAnisotropic<T>::evaluateSpecular(const Vector& N, T rotation, const T* params,
                                                                      const T* fresnel, const Vector& L,
                                                                      const Vector& V, T cosL) const
{
    const GGXSetup s = ggxSetup<0>(N, rotation, params);
    return ggxSpecular<0>(s, this->fresnelTerm(), true, N, params, fresnel, L, V, cosL);
}

template <class T>
void GGXBrdfModelSmithFSchlickNormalizedAnisotropic<T>::evaluateBatch(const Vector& N, T rotation, const T* kd,
                                                                      const T* ks, const T* params,
                                                                      const T* fresnel, const Vector* L,
                                                                      const Vector* V, T* out, int count) const
{
    const GGXSetup s = ggxSetup<0>(N, rotation, params);
    const T diffuse = *kd * T(kInvPi);
    const T specular = *ks;
    const auto& term = this->fresnelTerm();
    for (int i = 0; i < count; ++i) {
        const T cosL = std::max(T(0), dot(N, L[i]));
        out[i] = diffuse * cosL + specular * ggxSpecular<0>(s, term, true, N, params, fresnel, L[i], V[i], cosL);
    }
}

// Size in bytes. Slots: 0 diffuse head, 1 specular head or 0, 2 the Schlick power, 3 NoH², 4 to 9
// the squared t and b components of H, V and L in turn, 10 view cosine, 11 light cosine.
template <class T>
int GGXBrdfModelSmithFSchlickNormalizedAnisotropic<T>::geometryRecordSize() const
{
    return static_cast<int>(12 * sizeof(T));
}

template <class T>
void GGXBrdfModelSmithFSchlickNormalizedAnisotropic<T>::fillGeometryRecord(const Vector& N, T rotation, T weight,
                                                                           const Vector& L, const Vector& V,
                                                                           T* r) const
{
    Vector H;
    T NoH, VoH;
    const bool pass = ggxRecordHead(N, weight, L, V, r[0], r[10], r[11], H, NoH, VoH);
    if (!pass) {
        r[1] = T(0);
        return;
    }
    Vector t, b;
    // The rotation is baked into the stored components, so unlike the isotropic record this one
    // must be refilled when the rotation changes.
    rotatedTangentFrame(N, rotation, t, b);
    const auto sq = [](T x) { return x * x; };
    r[1] = r[0];
    r[2] = pow5(T(1) - VoH);
    r[3] = NoH * NoH;
    // Squares are enough, as the evaluation uses these components in no other form.
    r[4] = sq(dot(t, H));
    r[5] = sq(dot(b, H));
    r[6] = sq(dot(t, V));
    r[7] = sq(dot(b, V));
    r[8] = sq(dot(t, L));
    r[9] = sq(dot(b, L));
}

template <class T>
void GGXBrdfModelSmithFSchlickNormalizedAnisotropic<T>::evaluateGeometryRecord(T* out, T kd, T ks, const T* params,
                                                                               const T* fresnel,
                                                                               const T* r) const
{
    T spec = T(0);
    const T ax = params[0];
    const T ay = params[1];
    // The same roughness limit as in ggxLobe, because ax and ay are divisors below; a failing
    // product leaves just the diffuse part.
    if (r[1] != T(0) && std::abs(ax * ay) > kEpsilon) {
        const T ax2 = ax * ax;
        const T ay2 = ay * ay;
        const T d = r[5] / ay2 + r[4] / ax2 + r[3];
        const T Dp = T(1) / (d * d);
        // The same root as smithG1 with directionalA2 inserted: x² + a2 · (1 - x²), where a2 · (1
        // - x²) is simply ax² · (t·V)² + ay² · (b·V)². This form needs no division by 1 - x² and
        // so no special case along the normal.
        const T vV = std::sqrt(ay2 * r[7] + ax2 * r[6] + r[10] * r[10]);
        const T vL = std::sqrt(ay2 * r[9] + ax2 * r[8] + r[11] * r[11]);
        const T F = schlickNormalizedFromPower(r[2], fresnel);
        spec = F * Dp / ((vV + r[10]) * (vL + r[11])) / (ax * ay) * r[1];
    }
    *out = kd * r[0] + ks * spec;
}

// The member bodies live in this source file, so other files can link only against the
// combinations instantiated here. The helpers above work in float, which is the type used for T.
#define LX_BRDF_GGX_INSTANTIATE(F, I)                                                                         \
    template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, F, GeometrySmithGGX<float>, I>;
LX_BRDF_GGX_INSTANTIATE(FresnelSchlick, 0)
LX_BRDF_GGX_INSTANTIATE(FresnelSchlick, 1)
LX_BRDF_GGX_INSTANTIATE(FresnelSchlickNormalized, 0)
LX_BRDF_GGX_INSTANTIATE(FresnelSchlickNormalized, 1)
template class GGXBrdfModelSmithFSchlickNormalizedIsotropic<float>;
template class GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float>;

} // namespace LUMERIX::brdf
