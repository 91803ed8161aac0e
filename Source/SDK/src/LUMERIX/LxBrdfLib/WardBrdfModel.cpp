// The Ward lobe family (all 48 classes).

#include "BrdfCommon.h"

#include <LUMERIX/brdf/WardBrdfModel.h>
#include <LUMERIX/minimizer/NonlinearMinimizer.h>
#include <LUMERIX/utils/Texture.h>

namespace LUMERIX::brdf {

using detail::clampf;
using minimizer::BoundTransform;

namespace {

// What one call needs of the parameters and the rotation: the exponent's
// coefficients (k for A = 0, the inverse matrix otherwise) and the lobe
// normalisation. Built once per call so batches hoist it out of the loop.
struct WardSetup {
    float k = 0.0f;
    float m00 = 0.0f, m01 = 0.0f, m11 = 0.0f;
    float normalization = 0.0f;
};

// Turns the roughness parameters into exponent coefficients and the normalisation. For A = 0 a
// roughness of 0.5 gives k = 4 and a normalisation of 4 / π, about 1.273. The parameters are
// divided by, so a roughness must not be 0.
template <int A>
WardSetup wardSetup(const float* params, float rotation)
{
    WardSetup s;
    if constexpr (A == 0) {
        s.k = 1.0f / (params[0] * params[0]);
        s.normalization = s.k * kInvPi;
    } else if constexpr (A == 1) {
        float m[3];
        float product = 0.0f;
        anisotropicInverseMatrix(params, rotation, m, &product);
        s.m00 = m[0];
        s.m01 = m[1];
        s.m11 = m[2];
        s.normalization = kInvPi / (params[0] * params[1]);
    } else {
        float m[3];
        float root = 0.0f;
        anisotropicInverseMatrixCorrelated(params, rotation, m, &root);
        s.m00 = m[0];
        s.m01 = m[1];
        s.m11 = m[2];
        s.normalization = kInvPi / root;
    }
    return s;
}

// The unnormalised lobe G_w × E × F.
template <class Derived, int A, class F>
inline float wardLobe(const WardSetup& s, const F& fresnelTerm, const Vec3<float>& N, const float* fresnel,
                      const Vec3<float>& L, const Vec3<float>& V, float cosL)
{
    // H is left unnormalised: the terms below use ratios such as HoH / NoH², in which its length
    // cancels, or are written for this longer vector. Normalising it here would break
    // WardBalanced10BrdfModel::prefactor.
    const Vec3<float> H = L + V;
    const float NoH = dot(N, H);
    // A half vector at or below the horizon gives no lobe; the test also keeps the divisions by
    // NoH valid.
    if (NoH <= 0.0f)
        return 0.0f;
    const float HoH = dot(H, H);
    float E;
    if constexpr (A == 0) {
        // 1 - HoH / NoH² is -tan² of the angle between N and H. At 45 degrees it is 1 - 2 = -1, so
        // k = 4 gives exp(-4), about 0.018.
        E = std::exp((1.0f - HoH / (NoH * NoH)) * s.k);
    } else {
        Vec3<float> t0, b0;
        detail::wardTangentFrame(N, t0, b0);
        // hx and hy are the slopes of H along the two tangents, the same tangent split by axis, so
        // that the matrix can weight each direction on its own.
        const float hx = dot(t0, H) / NoH;
        const float hy = dot(b0, H) / NoH;
        E = std::exp(-(s.m00 * hx * hx + 2.0f * s.m01 * hx * hy + s.m11 * hy * hy));
    }
    // Far from the peak the exponential underflows to 0, and the prefactor and Fresnel work can be
    // skipped.
    if (E == 0.0f)
        return 0.0f;
    float value = Derived::prefactor(cosL, dot(N, V), HoH, NoH) * E;
    if constexpr (F::kHasTerm) {
        // The Fresnel term needs a true cosine, so the length of H is divided out here. HoH is
        // positive because NoH was.
        const float VoH = std::max(0.0f, dot(V, H) / std::sqrt(HoH));
        value *= fresnelTerm.factor(VoH, fresnel);
    }
    return value;
}

// The A = 0 branch of wardLobe for a caller that already has k, the reciprocal squared roughness.
// It applies neither a Fresnel term nor the factor k / π, so both are left to the caller.
template <class T>
T isotropicWardLobe(T (*prefactor)(T, T, T, T), const Vec3<T>& N, T k, const Vec3<T>& L, const Vec3<T>& V, T cosL)
{
    const Vec3<T> H = L + V;
    const T NoH = dot(N, H);
    if (NoH <= T(0))
        return T(0);
    const T HoH = dot(H, H);
    const T E = std::exp((T(1) - HoH / (NoH * NoH)) * k);
    if (E == T(0))
        return T(0);
    return prefactor(cosL, dot(N, V), HoH, NoH) * E;
}

} // namespace

// ---------------------------------------------------------------------------
// Variants.

#define LX_BRDF_WARD_VARIANT_COMMON(Variant)                                                               \
    template <class T, int A, class F>                                                                     \
    T Variant<T, A, F>::isotropicLobe(const Vec3<T>& N, T k, const Vec3<T>& L, const Vec3<T>& V, T cosL)   \
    {                                                                                                      \
        return isotropicWardLobe<T>(&Variant<T, A, F>::prefactor, N, k, L, V, cosL);                       \
    }

// Each line defines isotropicLobe for one variant by handing that variant's own prefactor to the
// shared function.
LX_BRDF_WARD_VARIANT_COMMON(Ward92BrdfModel)
LX_BRDF_WARD_VARIANT_COMMON(WardDuer06BrdfModel)
LX_BRDF_WARD_VARIANT_COMMON(WardBalanced10BrdfModel)
LX_BRDF_WARD_VARIANT_COMMON(WardVRayBrdfModel)
#undef LX_BRDF_WARD_VARIANT_COMMON

template <class T, int A, class F>
T Ward92BrdfModel<T, A, F>::prefactor(T cosL, T cosV, T, T)
{
    // This is 1 / (4 sqrt(cosL cosV)) with the light cosine multiplied in. The floor of 0.1 limits
    // the growth at grazing views: with cosL = 1 the value stops at 0.25 * sqrt(10), about 0.79.
    return T(0.25) * std::sqrt(cosL / std::max(cosV, T(0.1)));
}

template <class T, int A, class F>
T Ward92BrdfModel<T, A, F>::localGeometryFactor(const Vec3<T>& L, const Vec3<T>& V, const Vec3<T>&)
{
    // The prefactor with the light cosine divided out again. The z components serve as the
    // cosines, so L and V must be given in a frame whose z axis is the normal, with L.z() above 0.
    return std::sqrt(L.z() / std::max(V.z(), T(0.1))) * T(0.25) / L.z();
}

template <class T, int A, class F>
T WardDuer06BrdfModel<T, A, F>::prefactor(T, T cosV, T, T)
{
    // The light cosine has cancelled against the one in 1 / (4 cosL cosV), which is why the first
    // argument goes unread. The floor caps the value at 2.5.
    return T(0.25) / std::max(cosV, T(0.1));
}

template <class T, int A, class F>
T WardDuer06BrdfModel<T, A, F>::localGeometryFactor(const Vec3<T>& L, const Vec3<T>& V, const Vec3<T>&)
{
    return T(0.25) / std::max(V.z(), T(0.1)) / L.z();
}

template <class T, int A, class F>
T WardBalanced10BrdfModel<T, A, F>::prefactor(T cosL, T, T HoH, T NoH)
{
    const T NoH2 = NoH * NoH;
    // Needs the unnormalised H = L + V. For unit vectors its squared length is 4 (V·H)² with H
    // normalised, which supplies the usual factor 1/4. With L = V = N, HoH is 4 and NoH is 2,
    // giving 4 / 16 = 0.25.
    return cosL * HoH / (NoH2 * NoH2);
}

template <class T, int A, class F>
T WardBalanced10BrdfModel<T, A, F>::localGeometryFactor(const Vec3<T>&, const Vec3<T>& V, const Vec3<T>& H)
{
    // Here H must have unit length, unlike in prefactor, so the 1/4 is written out. For L = V = H
    // = (0, 0, 1) d is 1 and the result 0.25, the same as prefactor gives for that case.
    const T d = dot(V, H) * (H.z() * H.z());
    return T(0.25) / (d * d);
}

template <class T, int A, class F>
T WardVRayBrdfModel<T, A, F>::prefactor(T cosL, T cosV, T, T)
{
    // Dividing by the larger cosine keeps the value moderate while either direction is well above
    // the horizon; the tiny floor matters when both are near or below 0.
    return T(0.25) / std::max(cosL, std::max(cosV, T(0.000001)));
}

template <class T, int A, class F>
T WardVRayBrdfModel<T, A, F>::localGeometryFactor(const Vec3<T>& L, const Vec3<T>& V, const Vec3<T>&)
{
    return T(0.25) / std::max(L.z(), std::max(V.z(), T(0.000001))) / L.z();
}

// ---------------------------------------------------------------------------
// Shared base.

template <class T, class D, int A, class F>
wvf::ESpecularModel WardBasedBrdfModel<T, D, A, F>::specularModel() const
{
    return wvf::ESpecularModel::fromIndex(4);
}

// The roughness-dependent scale of the lobe, for callers that use specularLobe or isotropicLobe
// and must normalise themselves. Rotation does not enter, since turning the lobe leaves its area
// unchanged.
template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::lobeNormalization(const T* params) const
{
    if constexpr (A == 0) {
        return (T(1) / (params[0] * params[0])) * T(kInvPi);
    } else if constexpr (A == 1) {
        return T(kInvPi) / (params[0] * params[1]);
    } else {
        Vec3<T> m;
        correlatedRoughnessMatrix(m, Vec3<T>(params[0], params[1], params[2]));
        // m packs the symmetric matrix as (m00, m01, m11), so the root is taken of its
        // determinant. That must be positive, which a correlation too strong for the two axes
        // would violate.
        return T(kInvPi) / std::sqrt(m[0] * m[2] - m[1] * m[1]);
    }
}

// Evaluates the lobe with prefactor and Fresnel but without normalisation; evaluateSpecular is the
// same call times s.normalization.
template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::specularLobe(const Vector& N, T rotation, const T* params, const T* fresnel,
                                               const Vector& L, const Vector& V, T cosL) const
{
    const WardSetup s = wardSetup<A>(params, rotation);
    return wardLobe<D, A>(s, m_fresnel, N, fresnel, L, V, cosL);
}

template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::evaluateSpecular(const Vector& N, T rotation, const T* params,
                                                   const T* fresnel, const Vector& L, const Vector& V,
                                                   T cosL) const
{
    const WardSetup s = wardSetup<A>(params, rotation);
    return wardLobe<D, A>(s, m_fresnel, N, fresnel, L, V, cosL) * s.normalization;
}

// Evaluates one colour channel for many direction pairs that share normal, rotation and
// parameters. The setup is therefore built once, and only the direction-dependent part runs in the
// loop.
template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::evaluateBatch(const Vector& N, T rotation, const T* kd, const T* ks,
                                                   const T* params, const T* fresnel, const Vector* L,
                                                   const Vector* V, T* out, int count) const
{
    const WardSetup s = wardSetup<A>(params, rotation);
    const T diffuse = *kd * T(kInvPi);
    const T specular = *ks;
    for (int i = 0; i < count; ++i) {
        const T cosL = std::max(T(0), dot(N, L[i]));
        out[i] = diffuse * cosL +
                 specular * (wardLobe<D, A>(s, m_fresnel, N, fresnel, L[i], V[i], cosL) * s.normalization);
    }
}

// Depends on the directions alone, so rotation and parameters are ignored.
template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::geometryFactor(T, const T*, const Vector& L, const Vector& V,
                                                 const Vector& H) const
{
    return D::localGeometryFactor(L, V, H);
}

template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::convertRoughness(const T* params) const
{
    if constexpr (A == 0) {
        // The isotropic case is a plain scaling by √2: 0.35 becomes about 0.495.
        return params[0] * T(1.4142135);
    } else {
        // A mean roughness above 1 would take the root of a negative number;
        // it is taken as 0 (the widest lobe).
        const T mean = (params[0] + params[A == 1 ? 1 : 2]) * T(0.5);
        // For a mean of 0.5 this is acos(0.707) = 0.785, squared to about 0.617. From a mean of 1
        // upwards the result stays at (π / 2)², about 2.467. The mean must not be negative, or the
        // argument of acos would exceed 1.
        const T a = std::acos(std::sqrt(std::max(T(0), T(1) - mean)));
        return a * a;
    }
}

template <class T, class D, int A, class F>
T* WardBasedBrdfModel<T, D, A, F>::convertRoughnessPair(T* out, const T* params) const
{
    if constexpr (A == 0) {
        return LambertBasedBrdfModel<T>::convertRoughnessPair(out, params);
    } else {
        out[0] = params[0] * T(1.4142135);
        // With A = 2 the second axis sits at index 2, because index 1 holds the cross term. The
        // same index choice recurs in the methods below.
        out[1] = params[A == 1 ? 1 : 2] * T(1.4142135);
        return out;
    }
}

template <class T, class D, int A, class F>
int WardBasedBrdfModel<T, D, A, F>::numSpecularParameters() const
{
    // One roughness, two axes, or two axes with a cross term between them. The same A + 1 is the
    // offset of the Fresnel value in the packed optimisation vector, so the two must agree.
    return A + 1;
}

template <class T, class D, int A, class F>
int WardBasedBrdfModel<T, D, A, F>::numFresnelParameters() const
{
    return F::kHasTerm ? 1 : 0;
}

template <class T, class D, int A, class F>
bool WardBasedBrdfModel<T, D, A, F>::isAnisotropic() const
{
    return A != 0;
}

template <class T, class D, int A, class F>
bool WardBasedBrdfModel<T, D, A, F>::hasFresnel() const
{
    return F::kHasTerm;
}

template <class T, class D, int A, class F>
bool WardBasedBrdfModel<T, D, A, F>::isFresnelNormalized() const
{
    return F::kNormalized;
}

// Without a Fresnel term out is left untouched, which fits a numFresnelParameters of 0.
template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::initialFresnel(T* out, int mode) const
{
    if constexpr (F::kHasTerm)
        out[0] = m_fresnel.initialValue(mode);
}

template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::setInitialUserFresnel(T value)
{
    m_fresnel.setUserInitialValue(value);
}

template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::fresnelUpperBound(T hint) const
{
    if (!hasFresnel() || isFresnelNormalized())
        return T(1);
    if constexpr (A == 0) {
        return std::numeric_limits<T>::infinity();
    } else {
        // A hint of 0 or less is replaced by the model's lower bound before the division.
        const T v = hint > T(0) ? hint : m_fresnel.lowerBound;
        return T(1) / v;
    }
}

template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::lowerParameterBound(int boundSet) const
{
    // boundSet indexes the table unchecked, here and in the other methods that take one, so the
    // caller must pass a valid set.
    return static_cast<T>(kWardLowerBounds[boundSet]);
}

template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::upperParameterBound(int boundSet) const
{
    return static_cast<T>(kWardUpperBounds[boundSet]);
}

template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::roughnessFromGloss(T* out, T gloss) const
{
    const double g = clampf(gloss, 0.0f, 1.0f);
    // Maps gloss linearly to roughness: 0 gives 0.6, 0.5 gives 0.30025 and 1 gives 0.0005. The
    // offset keeps the sharpest lobe above 0, which the divisions by roughness rely on.
    const T r = static_cast<T>(0.6 - g * 0.5995);
    out[0] = r;
    if constexpr (A == 1) {
        out[1] = r;
    } else if constexpr (A == 2) {
        // Equal axes with a zero cross term describe an isotropic lobe, so the fit starts without
        // a preferred direction.
        out[1] = T(0);
        out[2] = r;
    }
}

template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::initialSpecularParameters(T* out) const
{
    out[0] = T(0.35);
    if constexpr (A == 1) {
        out[1] = T(0.35);
    } else if constexpr (A == 2) {
        out[1] = T(0);
        out[2] = T(0.35);
    }
}

// Packs the parameters for the minimiser, the A + 1 specular values first and the Fresnel value
// after them. Roughness is represented by 0.1 / roughness, so it must not be 0.
// restoreSpecularParametersFromBoundedOptimization undoes the mapping and needs the same boundSet.
template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::transformToBoundedOptimization(const T* specular, const T* fresnel, T* out,
                                                                    int boundSet) const
{
    // Remembers the beginning of the vector, since out moves on before the cross term is written.
    T* const start = out;
    // The reciprocal reverses the order, so the upper roughness bound yields the lower limit. A
    // bound of 1 would give lo = 0.1, and a roughness of 0.5 is passed on as 0.2.
    const T lo = T(0.1) / static_cast<T>(kWardUpperBounds[boundSet]);
    const T hi = T(0.1) / static_cast<T>(kWardLowerBounds[boundSet]);
    if (specular) {
        out[0] = minimizer::toUnbounded(T(0.1) / specular[0], lo, hi, BoundTransform::Clamp);
        if constexpr (A == 1)
            out[1] = minimizer::toUnbounded(T(0.1) / specular[1], lo, hi, BoundTransform::Clamp);
        if constexpr (A == 2)
            out[2] = minimizer::toUnbounded(T(0.1) / specular[2], lo, hi, BoundTransform::Clamp);
        // When specular is null out does not move, and the Fresnel value goes to the front.
        out += A + 1;
    }
    if constexpr (F::kHasTerm) {
        if (fresnel)
            m_fresnel.fresnelToBounded(fresnel, out);
    }
    // The cross term is not optimised.
    if constexpr (A == 2)
        start[1] = T(0);
}

template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::restoreSpecularParametersFromBoundedOptimization(const T* optimization,
                                                                                     T* specular,
                                                                                     int boundSet) const
{
    const T lo = T(0.1) / static_cast<T>(kWardUpperBounds[boundSet]);
    const T hi = T(0.1) / static_cast<T>(kWardLowerBounds[boundSet]);
    // Maps back to the reciprocal and then inverts it: a restored 0.2 becomes a roughness of 0.1 /
    // 0.2 = 0.5.
    specular[0] = T(0.1) / minimizer::fromUnbounded(optimization[0], lo, hi, BoundTransform::Clamp);
    if constexpr (A == 1)
        specular[1] = T(0.1) / minimizer::fromUnbounded(optimization[1], lo, hi, BoundTransform::Clamp);
    if constexpr (A == 2) {
        specular[2] = T(0.1) / minimizer::fromUnbounded(optimization[2], lo, hi, BoundTransform::Clamp);
        // The cross term is set to 0 instead of being read, matching the packing side.
        specular[1] = T(0);
    }
}

template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::restoreParametersFromBoundedOptimization(const T* optimization, T* specular,
                                                                              T* fresnel, int boundSet) const
{
    if (specular) {
        restoreSpecularParametersFromBoundedOptimization(optimization, specular, boundSet);
        // Skips the specular values to reach the Fresnel value. With a null specular the pointer
        // stays, so optimization must then start at the Fresnel value.
        optimization += A + 1;
    }
    if (fresnel)
        restoreFresnelFromBoundedOptimization(optimization, fresnel);
}

template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::restoreFresnelFromBoundedOptimization(const T* optimization,
                                                                          T* fresnel) const
{
    if constexpr (F::kHasTerm)
        m_fresnel.fresnelFromBounded(optimization, fresnel);
}

// Passes the two axis roughnesses and the rotation together, because exchanging the axes must be
// matched by a change of rotation. Isotropic parameters and a null params are left as they are.
template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::normalizeAnisotropy(T* params, T* rotation) const
{
    if (!params)
        return;
    if constexpr (A == 1)
        detail::snapOrSwapRoughness(params[0], params[1], rotation);
    if constexpr (A == 2)
        detail::snapOrSwapRoughness(params[0], params[2], rotation);
}

template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::rescaleParameter(T* params, T factor, int boundIndex) const
{
    const T lo = static_cast<T>(kWardLowerBounds[boundIndex]);
    const T hi = static_cast<T>(kWardUpperBounds[boundIndex]);
    // The factor divides, so 2 turns a roughness of 0.4 into 0.2 before the bounds apply. It must
    // not be 0.
    params[0] = clampf(params[0] / factor, lo, hi);
    if constexpr (A != 0)
        params[1] = clampf(params[1] / factor, lo, hi);
}

template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::regularizationWeight(T, const T* params, const T*, int boundSet) const
{
    const T lo = static_cast<T>(kWardLowerBounds[boundSet]);
    const T hi = static_cast<T>(kWardUpperBounds[boundSet]);
    if constexpr (A == 0)
        return detail::roughnessRegularization(&params[0], nullptr, lo, hi, 0.5f);
    else
        return detail::roughnessRegularization(&params[0], &params[A == 1 ? 1 : 2], lo, hi, 0.5f);
}

template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::boundPenalty(const T* optimization, int boundSet, const T* minimum) const
{
    const T lo = static_cast<T>(kWardLowerBounds[boundSet]);
    const T hi = static_cast<T>(kWardUpperBounds[boundSet]);
    if constexpr (A == 0)
        return detail::roughnessBoxPenalty(&optimization[0], nullptr, lo, hi, minimum);
    else
        return detail::roughnessBoxPenalty(&optimization[0], &optimization[A == 1 ? 1 : 2], lo, hi, minimum);
}

// Expects the value in its optimisation form, since it is compared with the optimisation bounds.
// The anisotropic classes and those without a Fresnel term contribute 0.
template <class T, class D, int A, class F>
T WardBasedBrdfModel<T, D, A, F>::fresnelBoundPenalty(const T* transformedFresnel) const
{
    if constexpr (A == 0 && F::kHasTerm) {
        return std::max(T(0), minimizer::outOfBoundsPenalty(*transformedFresnel, m_fresnel.optimizationLowerBound,
                                                            m_fresnel.optimizationUpperBound));
    } else {
        return T(0);
    }
}

template <class T, class D, int A, class F>
int WardBasedBrdfModel<T, D, A, F>::geometryRecordSize() const
{
    // The size is in bytes, not entries: 16 for an isotropic float record and 32 for an
    // anisotropic one.
    return static_cast<int>((A == 0 ? 4 : 8) * sizeof(T));
}

// Stores what does not depend on roughness, colour or Fresnel parameters, so that a fit can call
// evaluateGeometryRecord repeatedly without redoing the geometry. The two methods share the record
// layout and must change together. Normal, rotation and weight are baked in; changing one of them
// requires filling the record again.
template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::fillGeometryRecord(const Vector& N, T rotation, T weight, const Vector& L,
                                                        const Vector& V, T* record) const
{
    const Vector H = L + V;
    const T NoH = dot(N, H);
    if (NoH <= T(0)) {
        // With zeros in the lobe and cosine entries, both the specular and the diffuse part of
        // this sample evaluate to 0.
        std::fill(record, record + (A == 0 ? 3 : 8), T(0));
        return;
    }
    const T cl = std::max(dot(N, L), T(0));
    const T cv = dot(N, V);
    const T HoH = dot(H, H);
    // Holds the prefactor, the sample weight and 1 / π. The roughness part of the normalisation is
    // missing on purpose and is multiplied in at evaluation.
    const T g = D::prefactor(cl, cv, HoH, NoH) * (weight * T(kInvPi));
    const T VoH = std::max(dot(H, V) / std::sqrt(HoH), T(0));
    if constexpr (A == 0) {
        record[0] = g;
        // The exponent without k, the same -tan² as in wardLobe. It is 0 when H lies along N and
        // negative elsewhere.
        record[1] = T(1) - HoH / (NoH * NoH);
        record[2] = cl * weight;
        record[3] = VoH;
    } else {
        const T c = std::cos(rotation);
        const T s = std::sin(rotation);
        // The three products are all the rotated matrix needs of the rotation, so evaluation does
        // without trigonometric calls.
        record[0] = c * c;
        record[1] = s * s;
        record[2] = s * c;
        Vector t0, b0;
        detail::wardTangentFrame(N, t0, b0);
        record[3] = g;
        record[4] = cl * weight;
        record[5] = dot(H, t0) / NoH;
        record[6] = dot(H, b0) / NoH;
        record[7] = VoH;
    }
}

template <class T, class D, int A, class F>
void WardBasedBrdfModel<T, D, A, F>::evaluateGeometryRecord(T* out, T kd, T ks, const T* params, const T* fresnel,
                                                            const T* r) const
{
    if constexpr (A == 0) {
        // A record of a sample below the surface carries zeros in its first
        // three entries only; its Fresnel cosine is not read.
        T spec = T(0);
        if (r[0] != T(0)) {
            const T k = T(1) / (params[0] * params[0]);
            // Exponent and normalisation both use k. With roughness 0.5, k is 4, so a stored -1
            // gives exp(-4) * 4 * r[0]; 1 / π is already part of r[0].
            spec = std::exp(k * r[1]) * k * r[0];
            if constexpr (F::kHasTerm)
                spec *= m_fresnel.factor(r[3], fresnel);
        }
        *out = ks * spec + kd * r[2] * T(kInvPi);
    } else {
        // The covariance classes read their two axes only: fitting keeps
        // their cross term at 0.
        const T ax = params[0];
        const T ay = params[A == 1 ? 1 : 2];
        const T X = ax * ax;
        const T Y = ay * ay;
        // k is the reciprocal determinant, and with it m00 becomes cos² / X + sin² / Y. For axes
        // 0.5 and 0.25 without rotation k is 64, m00 = 4, m11 = 16 and m01 = 0: the smaller
        // roughness makes the exponent fall off faster along its axis.
        const T k = T(1) / (Y * X);
        const T m00 = (r[0] * Y + r[1] * X) * k;
        const T m01 = (X - Y) * r[2] * k;
        const T m11 = (r[1] * Y + r[0] * X) * k;
        const T hx = r[5];
        const T hy = r[6];
        const T t = std::exp(-(m00 * hx * hx + T(2) * m01 * hx * hy + m11 * hy * hy));
        // Supplies the 1 / (ax * ay) of the normalisation that fillGeometryRecord left out.
        T spec = t / (ax * ay) * r[3];
        if constexpr (F::kHasTerm)
            spec *= m_fresnel.factor(r[7], fresnel);
        *out = ks * spec + kd * r[4] * T(kInvPi);
    }
}

// For the covariance classes the two parameters named here are the ones
// anisotropicRotationToTexture computes itself, so both places must list the same values.
template <class T, class D, int A, class F>
bool WardBasedBrdfModel<T, D, A, F>::isAnisotropicRotationParameter(int component, int parameter) const
{
    if constexpr (A == 2)
        return parameter == 4 || parameter == 7;
    else
        return LambertBasedBrdfModel<T>::isAnisotropicRotationParameter(component, parameter);
}

namespace {

// Exact agreement is required because one running texel index addresses all the textures, with no
// bounds check in the loop.
bool sameExtents(const utils::Texture<float>& t, std::size_t w, std::size_t h, std::size_t d, std::size_t c)
{
    return t.width() == w && t.height() == h && t.depth() == d && t.channels() == c;
}

} // namespace

// For A = 2 splits each texel's covariance matrix into its principal axes. Parameter 4 writes the
// two axis lengths; parameter 7 writes the direction of the longer axis, as cosine and sine for
// component 1 and as an angle otherwise. Other parameters, and the classes with A below 2, go to
// rotationTexture.
template <class T, class D, int A, class F>
bool WardBasedBrdfModel<T, D, A, F>::anisotropicRotationToTexture(int component, int parameter,
                                                                  utils::Texture<T>* out, int width, int height,
                                                                  int depth, const utils::Texture<T>* rotation,
                                                                  const utils::Texture<T>* lobe) const
{
    if constexpr (A != 2) {
        return this->rotationTexture(component, parameter, out, width, height, depth, rotation);
    } else {
        if (parameter != 4 && parameter != 7)
            return this->rotationTexture(component, parameter, out, width, height, depth, rotation);
        // Negative extents must be refused before the conversion to an unsigned type, where they
        // would become huge sizes.
        if (!out || width < 0 || height < 0 || depth < 0)
            return false;
        const auto w = static_cast<std::size_t>(width);
        const auto h = static_cast<std::size_t>(height);
        const auto d = static_cast<std::size_t>(depth);
        // Parameter 4 takes its covariance from the seventh argument,
        // parameter 7 from the lobe texture beside its rotation texture.
        const utils::Texture<T>* covariance = parameter == 4 ? rotation : lobe;
        const utils::Texture<T>* angles = parameter == 7 ? rotation : nullptr;
        if (covariance && !sameExtents(*covariance, w, h, d, 3))
            return false;
        if (angles && !sameExtents(*angles, w, h, d, 1))
            return false;
        const bool angleOut = parameter == 7 && component != 1;
        out->resize(w, h, d, parameter == 4 || component == 1 ? 2 : 1);
        const std::size_t n = w * h * d;
        T* dst = out->data();
        const T* cov = covariance ? covariance->data() : nullptr;
        const T* rot = angles ? angles->data() : nullptr;
        constexpr T kHalfPi = T(1.5707964);
        constexpr T kPi = T(3.1415927);
        constexpr T kTiny = T(5.9604645e-08);   // 2^-24
        for (std::size_t i = 0; i < n; ++i) {
            // Without a covariance texture each texel uses a matrix of ones, for which parameter 4
            // yields √2 and 0.
            T a = T(1), b = T(1), c = T(1);
            if (cov) {
                Vec3<T> m;
                correlatedRoughnessMatrix(m, Vec3<T>(cov[3 * i], cov[3 * i + 1], cov[3 * i + 2]));
                a = m[0];
                b = m[1];
                c = m[2];
            }
            // g is the difference of the two eigenvalues, which are (a + c ± g) / 2. For a = 0.25,
            // b = 0, c = 0.04 it is 0.21, and the axis lengths come out as 0.5 and 0.2, the longer
            // first.
            const T g = std::sqrt((a - c) * (a - c) + (T(2) * b) * (T(2) * b));
            if (parameter == 4) {
                dst[2 * i] = std::sqrt((a + c + g) * T(0.5));
                // Rounding can push the smaller eigenvalue just below 0 when the matrix is nearly
                // singular; the clamp prevents a NaN.
                dst[2 * i + 1] = std::sqrt(std::max(T(0), (a + c - g) * T(0.5)));
                continue;
            }
            // (a - c + g, 2b) points along the longer axis; the minus sign on b reverses the sense
            // of the angle. x is near 0 when b is about 0 and a does not exceed c, so the
            // direction is then set to π / 2. With a = 0.04, b = 0, c = 0.25, g is 0.21 and x is
            // 0.
            const T x = a - c + g;
            const T y = T(-2) * b;
            const T t = x > kTiny ? std::atan2(y, x) : kHalfPi;
            const T r = rot ? rot[i] : T(0);
            if (!angleOut) {
                if (rot) {
                    dst[2 * i] = std::cos(t + r);
                    dst[2 * i + 1] = std::sin(t + r);
                } else if (x > kTiny) {
                    // Without an added rotation, normalising (x, y) gives cosine and sine
                    // directly. The fallback below writes (0, 1), the values for π / 2.
                    const T len = std::sqrt(x * x + y * y);
                    dst[2 * i] = x / len;
                    dst[2 * i + 1] = y / len;
                } else {
                    dst[2 * i] = T(0);
                    dst[2 * i + 1] = T(1);
                }
            } else {
                // An axis looks the same after half a turn, so the angle is wrapped to between -π
                // / 2 and π / 2. A sum of 2 gives fmod(3.571, π) = 0.429 and then -1.142, which is
                // 2 - π. fmod keeps the sign of its argument, hence the second branch for results
                // of 0 or less.
                const T u = std::fmod(t + r + kHalfPi, kPi);
                dst[i] = u > T(0) ? u - kHalfPi : u + kHalfPi;
            }
        }
        return true;
    }
}

// The member definitions live in this source file, so other sources can link only to the
// combinations instantiated here, all of them for float.
#define LX_BRDF_WARD_INSTANTIATE(Variant, A, F)                          \
    template class WardBasedBrdfModel<float, Variant<float, A, F>, A, F>; \
    template class Variant<float, A, F>;
#define LX_BRDF_WARD_INSTANTIATE_A(Variant, A)                     \
    LX_BRDF_WARD_INSTANTIATE(Variant, A, FresnelNone)              \
    LX_BRDF_WARD_INSTANTIATE(Variant, A, FresnelFull)              \
    LX_BRDF_WARD_INSTANTIATE(Variant, A, FresnelSchlick)           \
    LX_BRDF_WARD_INSTANTIATE(Variant, A, FresnelSchlickNormalized)
// Four variants, three values of A and four Fresnel types make the 48 classes. A new variant needs
// its own line below as well as one in the isotropicLobe list above.
#define LX_BRDF_WARD_INSTANTIATE_ALL(Variant) \
    LX_BRDF_WARD_INSTANTIATE_A(Variant, 0)    \
    LX_BRDF_WARD_INSTANTIATE_A(Variant, 1)    \
    LX_BRDF_WARD_INSTANTIATE_A(Variant, 2)
LX_BRDF_WARD_INSTANTIATE_ALL(Ward92BrdfModel)
LX_BRDF_WARD_INSTANTIATE_ALL(WardDuer06BrdfModel)
LX_BRDF_WARD_INSTANTIATE_ALL(WardBalanced10BrdfModel)
LX_BRDF_WARD_INSTANTIATE_ALL(WardVRayBrdfModel)

} // namespace LUMERIX::brdf
