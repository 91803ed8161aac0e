// The Phong and Blinn-Phong lobe families (nine classes).

#include "BrdfCommon.h"

#include <LUMERIX/brdf/PhongBrdfModel.h>
#include <LUMERIX/minimizer/NonlinearMinimizer.h>
#include <base/MathConstants.h>

namespace LUMERIX::brdf {

using minimizer::BoundTransform;

namespace {

constexpr float kHalfPi = base::kPiF / 2.0f;
// Lower limit for cosines in denominators.
constexpr float kTiny = 0.000001f;

// The parameter is the base-2 logarithm of the exponent: 0 gives 1, 3 gives 8, 5 gives 32. The
// result is positive even for a negative parameter.
inline float exponentOf(float p)
{
    return std::pow(2.0f, p);
}

// The power multiplies the relative error of its base by the exponent (up
// to a few dozen), and a base near 1 formed in float from several products
// and a difference carries a few 1e-7; the bases are therefore formed in
// double from the float vectors and rounded once.
inline double dotd(const Vec3<float>& a, const Vec3<float>& b)
{
    // The product of two floats fits a double exactly, so only the additions round.
    return double(a.x()) * b.x() + double(a.y()) * b.y() + double(a.z()) * b.z();
}

// (R·V)^n with R = 2(N·L)N - L, so R·V = 2(N·L)(N·V) - L·V; 0 when R·V <= 0.
inline float phongLobe(const Vec3<float>& N, const Vec3<float>& L, const Vec3<float>& V, float n)
{
    const float RoV = static_cast<float>(2.0 * dotd(N, L) * dotd(N, V) - dotd(L, V));
    // The test also keeps a negative base away from std::pow, which returns NaN for it when the
    // exponent is fractional. In the mirror direction with N·L = N·V = 0.8, L·V is 0.28 and the
    // base is 1.28 - 0.28 = 1.
    return RoV > 0.0f ? std::pow(RoV, n) : 0.0f;
}

// (N·Ĥ)^n with the exponent given by `exponent`(Ĥ); 0 when N·H <= 0.
struct HalfVector {
    // Assigned only when N·(L + V) is positive, so callers test `above` before they use H.
    Vec3<float> H;
    float NoH = 0.0f;
    bool above = false;
};

inline HalfVector halfVector(const Vec3<float>& N, const Vec3<float>& L, const Vec3<float>& V)
{
    HalfVector h;
    const Vec3<float> sum = L + V;
    // Opposite directions sum to zero and also leave here, before anything is divided by the
    // length of the sum.
    if (dot(N, sum) <= 0.0f)
        return h;
    h.H = detail::normalized(sum);
    // The base of the power, N·Ĥ, in double (see above).
    const double hx = double(L.x()) + double(V.x());
    const double hy = double(L.y()) + double(V.y());
    const double hz = double(L.z()) + double(V.z());
    const double nh = double(N.x()) * hx + double(N.y()) * hy + double(N.z()) * hz;
    h.NoH = static_cast<float>(nh / std::sqrt(hx * hx + hy * hy + hz * hz));
    // Tested again on the rounded double result, which may differ in sign from the float dot
    // product above when N·H is close to 0.
    h.above = h.NoH > 0.0f;
    return h;
}

inline float blinnLobe(const Vec3<float>& N, const Vec3<float>& L, const Vec3<float>& V, float n)
{
    const HalfVector h = halfVector(N, L, V);
    return h.above ? std::pow(h.NoH, n) : 0.0f;
}

// Ashikhmin-Shirley denominator VoH · max(NoL, NoV).
inline float ashikhminDenominator(const HalfVector& h, const Vec3<float>& N, const Vec3<float>& V, float cosL)
{
    // The limits keep both factors at 0.000001 or more, so the quotient stays finite at grazing
    // angles. With V·H = 0.9, N·L = 0.5 and N·V = 0.8 the result is 0.72.
    return std::max(dot(V, h.H), kTiny) * std::max(cosL, std::max(dot(N, V), kTiny));
}

} // namespace

// ---------------------------------------------------------------------------
// Lobes and normalisations.

template <class T>
T Phong75BrdfModel<T>::lobe(const Vec3<T>& N, const T* e, const Vec3<T>& L, const Vec3<T>& V, T)
{
    return phongLobe(N, L, V, e[0]);
}
// The parameter is the exponent itself here, not its logarithm as in the variants that call
// exponentOf.
template <class T>
void Phong75BrdfModel<T>::exponents(const T* p, T* out)
{
    out[0] = p[0];
}
// Independent of the exponent, so the lobe's total energy falls as the exponent grows.
template <class T>
T Phong75BrdfModel<T>::normalization(const T*)
{
    return T(kInvPi);
}

template <class T>
T PhongNormalizedBrdfModel<T>::lobe(const Vec3<T>& N, const T* e, const Vec3<T>& L, const Vec3<T>& V, T)
{
    return phongLobe(N, L, V, e[0]);
}
template <class T>
void PhongNormalizedBrdfModel<T>::exponents(const T* p, T* out)
{
    out[0] = exponentOf(p[0]);
}
// The integral of cosⁿ over the hemisphere is 2π / (n + 1), and this is its reciprocal. A
// parameter of 3 gives n = 8 and the factor 9 / (2π).
template <class T>
T PhongNormalizedBrdfModel<T>::normalization(const T* p)
{
    return (exponentOf(p[0]) + T(1)) * T(kInv2Pi);
}

template <class T>
T PhongCosineLobe93BrdfModel<T>::lobe(const Vec3<T>& N, const T* e, const Vec3<T>& L, const Vec3<T>& V, T cosL)
{
    return phongLobe(N, L, V, e[0]) * cosL;
}
template <class T>
void PhongCosineLobe93BrdfModel<T>::exponents(const T* p, T* out)
{
    out[0] = exponentOf(p[0]);
}
// The lobe carries an additional cosL, which at normal incidence raises the power under the
// integral to n + 1; hence n + 2 in place of n + 1.
template <class T>
T PhongCosineLobe93BrdfModel<T>::normalization(const T* p)
{
    return (exponentOf(p[0]) + T(2)) * T(kInv2Pi);
}

template <class T>
T BlinnPhong77BrdfModel<T>::lobe(const Vec3<T>& N, const T* e, const Vec3<T>& L, const Vec3<T>& V, T)
{
    return blinnLobe(N, L, V, e[0]);
}
template <class T>
void BlinnPhong77BrdfModel<T>::exponents(const T* p, T* out)
{
    out[0] = p[0];
}
template <class T>
T BlinnPhong77BrdfModel<T>::normalization(const T*)
{
    return T(kInvPi);
}

template <class T>
T BlinnPhongNormalizedBrdfModel<T>::lobe(const Vec3<T>& N, const T* e, const Vec3<T>& L, const Vec3<T>& V, T)
{
    return blinnLobe(N, L, V, e[0]);
}
template <class T>
void BlinnPhongNormalizedBrdfModel<T>::exponents(const T* p, T* out)
{
    out[0] = exponentOf(p[0]);
}
template <class T>
T BlinnPhongNormalizedBrdfModel<T>::normalization(const T* p)
{
    return (exponentOf(p[0]) + T(2)) * T(kInv8Pi);
}

// Division by V·H belongs to the change from half vectors to light directions, whose density
// factor is 1 / (4 V·H). The 4 sits in normalization(), where 2π becomes 8π, so the two functions
// are correct only together.
template <class T>
T BlinnPhongNormalizedVRayBrdfModel<T>::lobe(const Vec3<T>& N, const T* e, const Vec3<T>& L, const Vec3<T>& V, T)
{
    const HalfVector h = halfVector(N, L, V);
    if (!h.above)
        return T(0);
    return std::pow(h.NoH, e[0]) / std::max(dot(V, h.H), kTiny);
}
template <class T>
void BlinnPhongNormalizedVRayBrdfModel<T>::exponents(const T* p, T* out)
{
    out[0] = exponentOf(p[0]);
}
template <class T>
T BlinnPhongNormalizedVRayBrdfModel<T>::normalization(const T* p)
{
    return (exponentOf(p[0]) + T(1)) * T(kInv8Pi);
}

template <class T>
T BlinnPhongCosineLobeLikeBrdfModel<T>::lobe(const Vec3<T>& N, const T* e, const Vec3<T>& L, const Vec3<T>& V,
                                             T cosL)
{
    return blinnLobe(N, L, V, e[0]) * cosL;
}
template <class T>
void BlinnPhongCosineLobeLikeBrdfModel<T>::exponents(const T* p, T* out)
{
    out[0] = exponentOf(p[0]);
}
template <class T>
T BlinnPhongCosineLobeLikeBrdfModel<T>::normalization(const T* p)
{
    return (exponentOf(p[0]) + T(6)) * T(kInv8Pi);
}

template <class T, int I>
T BlinnPhongNormalizedASBrdfModel<T, I>::lobe(const Vec3<T>& N, const T* e, const Vec3<T>& L, const Vec3<T>& V,
                                              T cosL)
{
    const HalfVector h = halfVector(N, L, V);
    if (!h.above)
        return T(0);
    T n;
    // e[1] must not be read in this case, since exponents() fills only e[0] for I == 1.
    if constexpr (I == 1) {
        n = e[0];
    } else {
        // (e0 hx² + e1 hy²) / (1 - hz²) of the unit half vector, with
        // 1 - hz² as hx² + hy²: the exponent is a weighted mean of e0 and e1,
        // free of the cancellation of 1 - hz² near the frame's z axis.
        const T hx2 = h.H.x() * h.H.x(), hy2 = h.H.y() * h.H.y();
        n = hx2 + hy2 > T(0) ? (e[0] * hx2 + e[1] * hy2) / (hx2 + hy2) : T(0);
    }
    return std::pow(h.NoH, n) / ashikhminDenominator(h, N, V, cosL);
}
template <class T, int I>
void BlinnPhongNormalizedASBrdfModel<T, I>::exponents(const T* p, T* out)
{
    out[0] = exponentOf(p[0]);
    if constexpr (I == 0)
        out[1] = exponentOf(p[1]);
}
// The geometric mean of both n + 1 factors; equal exponents reduce it to the formula of the
// isotropic case.
template <class T, int I>
T BlinnPhongNormalizedASBrdfModel<T, I>::normalization(const T* p)
{
    if constexpr (I == 1)
        return (exponentOf(p[0]) + T(1)) * T(kInv8Pi);
    else
        return std::sqrt((exponentOf(p[1]) + T(1)) * (exponentOf(p[0]) + T(1))) * T(kInv8Pi);
}

// ---------------------------------------------------------------------------
// Shared operations.

template <class T, class D, int I>
T PhongBasedBrdfModel<T, D, I>::lobeNormalization(const T* params) const
{
    return D::normalization(params);
}

// D supplies the lobe, the exponents and the normalization as static functions. D::exponents must
// run before D::lobe, which expects real exponents in e and not the raw parameters. Rotation and
// Fresnel values are ignored.
template <class T, class D, int I>
T PhongBasedBrdfModel<T, D, I>::specularLobe(const Vector& N, T, const T* params, const T*, const Vector& L,
                                             const Vector& V, T cosL) const
{
    T e[2] = {};
    D::exponents(params, e);
    return D::lobe(N, e, L, V, cosL);
}

template <class T, class D, int I>
T PhongBasedBrdfModel<T, D, I>::evaluateSpecular(const Vector& N, T, const T* params, const T*, const Vector& L,
                                                 const Vector& V, T cosL) const
{
    T e[2] = {};
    D::exponents(params, e);
    // normalization() takes the raw parameters and converts them itself; passing e would apply the
    // power of two twice.
    return D::lobe(N, e, L, V, cosL) * D::normalization(params);
}

template <class T, class D, int I>
void PhongBasedBrdfModel<T, D, I>::evaluateBatch(const Vector& N, T, const T* kd, const T* ks, const T* params,
                                                 const T*, const Vector* L, const Vector* V, T* out,
                                                 int count) const
{
    // Normalization and exponents depend on the parameters alone, so they are formed once and
    // leave a single power per direction in the loop.
    const T normalization = D::normalization(params);
    T e[2] = {};
    D::exponents(params, e);
    const T diffuse = *kd * T(kInvPi);
    const T specular = *ks;
    for (int i = 0; i < count; ++i) {
        const T cosL = std::max(T(0), dot(N, L[i]));
        // The parentheses keep the order of the product the same as in evaluateSpecular, so that
        // both round the specular part alike.
        out[i] = diffuse * cosL + specular * (D::lobe(N, e, L[i], V[i], cosL) * normalization);
    }
}

// Works on the raw parameter, not on the exponent, and a parameter of 0 gives infinity. For two
// parameters it takes their mean first: 2 and 4 give π/2 / 3, about 0.524, which is not the mean
// of the pair 0.785 and 0.393 from convertRoughnessPair.
template <class T, class D, int I>
T PhongBasedBrdfModel<T, D, I>::convertRoughness(const T* params) const
{
    if constexpr (D::kCount == 2)
        return kHalfPi / ((params[0] + params[1]) * T(0.5));
    else
        return kHalfPi / params[0];
}

template <class T, class D, int I>
T* PhongBasedBrdfModel<T, D, I>::convertRoughnessPair(T* out, const T* params) const
{
    if constexpr (D::kCount == 2) {
        out[0] = kHalfPi / params[0];
        out[1] = kHalfPi / params[1];
        return out;
    } else {
        return LambertBasedBrdfModel<T>::convertRoughnessPair(out, params);
    }
}

template <class T, class D, int I>
int PhongBasedBrdfModel<T, D, I>::numSpecularParameters() const
{
    return D::kCount;
}

template <class T, class D, int I>
bool PhongBasedBrdfModel<T, D, I>::isAnisotropic() const
{
    return I == 0;
}

// Both parameters of an anisotropic model get the same value, so it starts out isotropic.
template <class T, class D, int I>
void PhongBasedBrdfModel<T, D, I>::initialSpecularParameters(T* out) const
{
    for (int i = 0; i < D::kCount; ++i)
        out[i] = D::kInitial;
}

// Limits each parameter to [0, ∞), which for the variants using exponentOf means an exponent of at
// least 1. Unlike the root's default, this one needs a non-null specular pointer and writes no
// Fresnel value.
template <class T, class D, int I>
void PhongBasedBrdfModel<T, D, I>::transformToBoundedOptimization(const T* specular, const T*, T* out, int) const
{
    for (int i = 0; i < D::kCount; ++i)
        out[i] = minimizer::toUnbounded(specular[i], T(0), std::numeric_limits<T>::infinity(), BoundTransform::Clamp);
}

// Uses the same interval and Clamp mode as transformToBoundedOptimization, as the inverse
// requires. A null specular pointer is allowed, and the Fresnel output is left as it was.
template <class T, class D, int I>
void PhongBasedBrdfModel<T, D, I>::restoreParametersFromBoundedOptimization(const T* optimization, T* specular,
                                                                            T*, int) const
{
    if (!specular)
        return;
    for (int i = 0; i < D::kCount; ++i)
        specular[i] =
            minimizer::fromUnbounded(optimization[i], T(0), std::numeric_limits<T>::infinity(), BoundTransform::Clamp);
}

// Scales the raw parameter, so for the variants using exponentOf a factor of 2 squares the
// exponent: 3 becomes 6, and 8 becomes 64.
template <class T, class D, int I>
void PhongBasedBrdfModel<T, D, I>::rescaleParameter(T* params, T factor, int) const
{
    for (int i = 0; i < D::kCount; ++i)
        params[i] = factor * params[i];
}

// The Phong variants all report this one value, so it does not tell apart their normalizations or
// whether the parameter is a logarithm.
template <class T, class D>
wvf::ESpecularModel PhongBrdfModel<T, D>::specularModel() const
{
    return wvf::ESpecularModel::fromIndex(2);
}

template <class T, class D, int I>
wvf::ESpecularModel BlinnPhongBrdfModel<T, D, I>::specularModel() const
{
    return wvf::ESpecularModel::fromIndex(3);
}

// Instantiates the shared base, the family class and the model itself, because their member bodies
// are defined only in this source file.
#define LX_BRDF_PHONG_INSTANTIATE(Name)                    \
    template class PhongBasedBrdfModel<float, Name<float>, 1>; \
    template class PhongBrdfModel<float, Name<float>>;     \
    template class Name<float>;
#define LX_BRDF_BLINN_INSTANTIATE(Name, I, ...)                  \
    template class PhongBasedBrdfModel<float, __VA_ARGS__, I>;   \
    template class BlinnPhongBrdfModel<float, __VA_ARGS__, I>;   \
    template class __VA_ARGS__;
LX_BRDF_PHONG_INSTANTIATE(Phong75BrdfModel)
LX_BRDF_PHONG_INSTANTIATE(PhongNormalizedBrdfModel)
LX_BRDF_PHONG_INSTANTIATE(PhongCosineLobe93BrdfModel)
LX_BRDF_BLINN_INSTANTIATE(BlinnPhong77BrdfModel, 1, BlinnPhong77BrdfModel<float>)
LX_BRDF_BLINN_INSTANTIATE(BlinnPhongNormalizedBrdfModel, 1, BlinnPhongNormalizedBrdfModel<float>)
LX_BRDF_BLINN_INSTANTIATE(BlinnPhongNormalizedVRayBrdfModel, 1, BlinnPhongNormalizedVRayBrdfModel<float>)
LX_BRDF_BLINN_INSTANTIATE(BlinnPhongCosineLobeLikeBrdfModel, 1, BlinnPhongCosineLobeLikeBrdfModel<float>)
LX_BRDF_BLINN_INSTANTIATE(BlinnPhongNormalizedASBrdfModel, 1, BlinnPhongNormalizedASBrdfModel<float, 1>)
LX_BRDF_BLINN_INSTANTIATE(BlinnPhongNormalizedASBrdfModel, 0, BlinnPhongNormalizedASBrdfModel<float, 0>)

} // namespace LUMERIX::brdf
