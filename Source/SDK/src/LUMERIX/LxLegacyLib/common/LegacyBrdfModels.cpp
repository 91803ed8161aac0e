// The analytic models of the legacy SVBRDF files. The Ward tails and the
// anisotropic Beckmann distribution are those of the current model family,
// so both formats evaluate a lobe alike.

#include <LUMERIX/legacy/LegacyBrdfModels.h>

#include <LUMERIX/brdf/CookTorranceBrdfModel.h>
#include <LUMERIX/brdf/SVBRDFShadowModel.h>
#include <LUMERIX/brdf/WardBrdfModel.h>

#include <algorithm>
#include <cmath>

namespace LUMERIX::legacy::common {

namespace {

constexpr float kInvPi = 0.31830987f;
constexpr float kInv2Pi = 0.15915494f;
constexpr float kInv8Pi = 0.039788734f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kSqrtHalf = 0.70710677f;

float dot(const Vec3f& a, const Vec3f& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3f add(const Vec3f& a, const Vec3f& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

Vec3f cross(const Vec3f& a, const Vec3f& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A zero vector stays zero.
Vec3f normalised(const Vec3f& a)
{
    // The exact comparison guards only the division. The zero case is real: l + v vanishes when
    // light and view are opposite.
    const float length = std::sqrt(dot(a, a));
    if (length == 0.0f)
        return a;
    return {a[0] / length, a[1] / length, a[2] / length};
}

brdf::Vec3<float> toBrdf(const Vec3f& a)
{
    return brdf::Vec3<float>(a[0], a[1], a[2]);
}

// a when x is not greater than a, then b when that is greater than b.
float clampTo(float x, float a, float b)
{
    // A NaN x fails the first comparison and comes back as a, so a restored parameter still lands
    // inside its range. clampTo(200, 0.1, 100) gives 100.
    const float y = x > a ? x : a;
    return y > b ? b : y;
}

// The tangent frame of the anisotropic lobes: t = normalise(n.z, 0, -n.x),
// b = normalise(n x t).
void tangentFrame(const Vec3f& n, Vec3f& t, Vec3f& b)
{
    // For n = (0, 0, 1) this gives t = (1, 0, 0) and b = (0, 1, 0), so the slopes of wardSlopes
    // are then simply h.x / h.z and h.y / h.z.
    t = normalised({n[2], 0.0f, -n[0]});
    b = normalised(cross(n, t));
}

// Blinn-Phong lobe ((h.n) / |h|)^e, 0 when h.n <= 0.
float blinnPhong(const Vec3f& n, const Vec3f& l, const Vec3f& v, float e)
{
    // h is left unnormalised and divided by its length only after the sign test; a zero h has h.n
    // = 0 and returns before the division.
    const Vec3f h = add(l, v);
    const float hn = dot(h, n);
    if (hn <= 0.0f)
        return 0.0f;
    return std::pow(hn / std::sqrt(dot(h, h)), e);
}

// Phong lobe (r.v)^e with r the light mirrored about n, 0 when r.v <= 0.
float phong(const Vec3f& n, const Vec3f& l, const Vec3f& v, float e)
{
    const float ln = dot(l, n);
    // With unit n and l the mirrored vector is unit as well, so r.v needs no division. For n = (0,
    // 0, 1) and l = (0.6, 0, 0.8), r is (-0.6, 0, 0.8).
    const Vec3f r{2.0f * ln * n[0] - l[0], 2.0f * ln * n[1] - l[1], 2.0f * ln * n[2] - l[2]};
    const float x = dot(r, v);
    return x <= 0.0f ? 0.0f : std::pow(x, e);
}

// Ashikhmin-Shirley denominator.
float ashikhminShirley(const Vec3f& n, const Vec3f& l, const Vec3f& v, float cosNL)
{
    // Both factors are floored at 1e-6, which keeps the denominator positive even when light and
    // view graze the surface or h is zero.
    const Vec3f h = normalised(add(l, v));
    return std::max(dot(v, h), 1e-6f) * std::max(cosNL, std::max(dot(n, v), 1e-6f));
}

// The prefactor of each Ward variant, as the current model family has it.
template <int Tail>
float wardTail(float cosNL, float cosNV, float hh, float hn)
{
    using brdf::FresnelNone;
    // No roughness goes into the prefactor, only geometry. That is what lets fillGeometryRecord
    // store it once and reuse it for changing parameters. The last branch takes every Tail other
    // than 0, 1 and 2; the instantiations below use 0 to 3.
    if constexpr (Tail == 0)
        return brdf::Ward92BrdfModel<float, 0, FresnelNone>::prefactor(cosNL, cosNV, hh, hn);
    else if constexpr (Tail == 1)
        return brdf::WardDuer06BrdfModel<float, 0, FresnelNone>::prefactor(cosNL, cosNV, hh, hn);
    else if constexpr (Tail == 2)
        return brdf::WardBalanced10BrdfModel<float, 0, FresnelNone>::prefactor(cosNL, cosNV, hh, hn);
    else
        return brdf::WardVRayBrdfModel<float, 0, FresnelNone>::prefactor(cosNL, cosNV, hh, hn);
}

// k is 1 / alpha², worked out by the caller; the factor k / pi is not applied here but by
// lobeNormalization or evaluateSpecular.
template <int Tail>
float wardIsotropicLobe(const Vec3f& n, float k, const Vec3f& l, const Vec3f& v, float cosNL)
{
    using brdf::FresnelNone;
    const brdf::Vec3<float> N = toBrdf(n), L = toBrdf(l), V = toBrdf(v);
    if constexpr (Tail == 0)
        return brdf::Ward92BrdfModel<float, 0, FresnelNone>::isotropicLobe(N, k, L, V, cosNL);
    else if constexpr (Tail == 1)
        return brdf::WardDuer06BrdfModel<float, 0, FresnelNone>::isotropicLobe(N, k, L, V, cosNL);
    else if constexpr (Tail == 2)
        return brdf::WardBalanced10BrdfModel<float, 0, FresnelNone>::isotropicLobe(N, k, L, V, cosNL);
    else
        return brdf::WardVRayBrdfModel<float, 0, FresnelNone>::isotropicLobe(N, k, L, V, cosNL);
}

// The inverse covariance (m00, m01, m11) of (alpha x, c, alpha y) and its
// determinant's root; false when the matrix is not positive definite, whose
// lobe has no finite value.
bool wardInverse(const float* p, float m[3], float& sqrtDet)
{
    // The axes are squared but p[1] is already a covariance and enters as it is. For p = (0.5, 0,
    // 0.5), det is 0.0625, m becomes (4, 0, 4) and sqrtDet 0.25, which is the isotropic 1 / alpha²
    // and alpha².
    const float ax2 = p[0] * p[0], ay2 = p[2] * p[2];
    const float det = ax2 * ay2 - p[1] * p[1];
    // Written as a negation so that a NaN determinant is rejected too. On false, m and sqrtDet are
    // not written, so callers must test the result before using them.
    if (!(det > 0.0f) || !std::isfinite(det))
        return false;
    m[0] = ay2 / det;
    m[1] = -p[1] / det;
    m[2] = ax2 / det;
    sqrtDet = std::sqrt(det);
    return true;
}

// The half vector's slopes (x, y) in the tangent frame; false when h.n <= 0.
bool wardSlopes(const Vec3f& n, const Vec3f& l, const Vec3f& v, float& x, float& y, float& hh, float& hn)
{
    // The half vector need not be unit length: the slopes are ratios in which its length cancels,
    // and hh is handed on with hn so that the prefactor can account for it.
    const Vec3f h = add(l, v);
    hn = dot(h, n);
    if (hn <= 0.0f)
        return false;
    Vec3f t, b;
    tangentFrame(n, t, b);
    x = dot(h, t) / hn;
    y = dot(h, b) / hn;
    hh = dot(h, h);
    return true;
}

// Expects m from a successful wardInverse and x, y from a successful wardSlopes. The middle term
// is doubled because the symmetric matrix stores its off-diagonal entry once. With m = (4, 0, 4)
// and slopes (0.5, 0) the result is exp(-1).
float wardExponent(const float m[3], float x, float y)
{
    return std::exp(-(m[0] * x * x + 2.0f * m[1] * x * y + m[2] * y * y));
}

} // namespace

// ---- base ------------------------------------------------------------------------------

float LambertBasedBrdfModel::evaluateSpecular(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v,
                                              float cosNL) const
{
    // The general path for models that supply only a normalisation and a lobe. The Ward and
    // Cook-Torrance families override it, so a change here does not reach them.
    return lobeNormalization(p) * specularLobe(n, p, l, v, cosNL);
}

// Evaluates one channel for count light/view pairs that share normal and parameters; kd and ks
// each point to a single value. The diffuse part is weighted by cosNL here, whereas the specular
// part only receives cosNL as an argument, so a lobe that wants the cosine has to include it
// itself. The same convention holds in evaluateGeometryRecord and evaluateRgb.
void LambertBasedBrdfModel::evaluateBatch(const Vec3f& n, const float* kd, const float* ks, const float* p,
                                          const Vec3f* lights, const Vec3f* views, float* out, int count) const
{
    for (int i = 0; i < count; ++i) {
        const float cosNL = std::max(dot(n, lights[i]), 0.0f);
        out[i] = cosNL * kInvPi * *kd + *ks * evaluateSpecular(n, p, lights[i], views[i], cosNL);
    }
}

float LambertBasedBrdfModel::convertRoughnessScaled(const float* p) const
{
    // For the isotropic Ward models, whose convertRoughness divides by the same constant, this
    // gives back p[0] up to rounding.
    return convertRoughness(p) * kSqrtHalf;
}

void LambertBasedBrdfModel::roughnessFromGloss(float* p, float) const
{
    // The gloss value is ignored: a model without its own mapping falls back to its starting
    // parameters. Cook-Torrance goes the other way and derives its starting parameters from a
    // gloss value, so it must keep its own override of this method.
    initialSpecularParameters(p);
}

int LambertBasedBrdfModel::geometryRecordSize() const
{
    // The size is in bytes: three vectors of three floats and the weight. It must follow the
    // layout written by fillGeometryRecord.
    return 10 * int(sizeof(float));
}

void LambertBasedBrdfModel::fillGeometryRecord(const Vec3f& n, float weight, const Vec3f& l, const Vec3f& v,
                                               float* record) const
{
    // The view is stored before the light, the reverse of the argument order;
    // evaluateGeometryRecord reads normal, view and light back from offsets 0, 3 and 6.
    std::copy(n.begin(), n.end(), record);
    std::copy(v.begin(), v.end(), record + 3);
    std::copy(l.begin(), l.end(), record + 6);
    record[9] = weight;
}

void LambertBasedBrdfModel::evaluateGeometryRecord(float* value, float kd, float ks, const float* p,
                                                   const float* record) const
{
    const Vec3f n{record[0], record[1], record[2]};
    const Vec3f v{record[3], record[4], record[5]};
    const Vec3f l{record[6], record[7], record[8]};
    // The cosine is not part of the record and is recomputed. The weight in record[9] scales
    // diffuse and specular together, after the sum.
    const float cosNL = std::max(dot(n, l), 0.0f);
    *value = (cosNL * kInvPi * kd + ks * evaluateSpecular(n, p, l, v, cosNL)) * record[9];
}

void LambertBasedBrdfModel::evaluateRgb(float rgb[3], const Vec3f& n, const float kd[3], const float ks[3],
                                        const float* p, const Vec3f& l, const Vec3f& v) const
{
    const float cosNL = std::max(dot(l, n), 0.0f);
    // The lobe does not depend on the channel, so it is evaluated once and only scaled by each ks.
    const float specular = evaluateSpecular(n, p, l, v, cosNL);
    for (int i = 0; i < 3; ++i)
        rgb[i] = kd[i] * (cosNL * kInvPi) + ks[i] * specular;
}

// ---- Phong and Blinn-Phong -------------------------------------------------------------

float PhongBasedBrdfModel::convertRoughness(const float* p) const
{
    // Uses the stored parameter, not the exponent derived from it: p[0] = 4 gives about 0.39
    // whether the model reads it as exponent 4 or as exp2(4) = 16. A larger parameter means a
    // smaller roughness, and p[0] must not be 0.
    return kHalfPi / p[0];
}

void PhongBasedBrdfModel::transformToBoundedOptimization(const float* p, float* q) const
{
    // These parameters are optimised as they are; the lower bound is applied only on the way back.
    std::copy(p, p + numSpecularParameters(), q);
}

void PhongBasedBrdfModel::restoreSpecularParametersFromBoundedOptimization(const float* q, float* p) const
{
    // Lifts negative values to 0. For models that use exp2(p[0]) the exponent therefore does not
    // fall below 1, for those that use p[0] directly not below 0.
    p[0] = std::max(q[0], 0.0f);
}

// Each argument is pasted as an expression into the method body, so it may name n, p, l, v and
// cosNL, but Normalisation and Initial see only p. The casts to void cover variants whose
// expressions leave p or cosNL unused.
#define LX_LEGACY_MODEL_BODY(Name, Normalisation, Lobe, Initial)                                              \
    float Name::lobeNormalization(const float* p) const                                                      \
    {                                                                                                         \
        (void)p;                                                                                              \
        return Normalisation;                                                                                 \
    }                                                                                                         \
    float Name::specularLobe(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v, float cosNL) const \
    {                                                                                                         \
        (void)cosNL;                                                                                          \
        return Lobe;                                                                                          \
    }                                                                                                         \
    void Name::initialSpecularParameters(float* p) const { p[0] = Initial; }

// Two parameter conventions meet here. Phong75 and BlinnPhong77 take p[0] as the exponent itself;
// the others store its base-2 logarithm. The starting values agree across them: 4 and exp2(2) are
// both exponent 4 for Phong, 16 and exp2(4) both exponent 16 for Blinn-Phong. Copying a parameter
// from one convention to the other without converting it changes the lobe. Only the two cosine
// lobe variants multiply by cosNL.
LX_LEGACY_MODEL_BODY(Phong75BrdfModel, kInvPi, phong(n, l, v, p[0]), 4.0f)
LX_LEGACY_MODEL_BODY(PhongNormalizedBrdfModel, (std::exp2(p[0]) + 1.0f) * kInv2Pi, phong(n, l, v, std::exp2(p[0])),
                     2.0f)
LX_LEGACY_MODEL_BODY(PhongCosineLobe93BrdfModel, (std::exp2(p[0]) + 2.0f) * kInv2Pi,
                     phong(n, l, v, std::exp2(p[0])) * cosNL, 2.0f)
LX_LEGACY_MODEL_BODY(BlinnPhong77BrdfModel, kInvPi, blinnPhong(n, l, v, p[0]), 16.0f)
LX_LEGACY_MODEL_BODY(BlinnPhongNormalizedBrdfModel, (std::exp2(p[0]) + 2.0f) * kInv8Pi,
                     blinnPhong(n, l, v, std::exp2(p[0])), 4.0f)
LX_LEGACY_MODEL_BODY(BlinnPhongNormalizedVRayBrdfModel, (std::exp2(p[0]) + 1.0f) * kInv8Pi,
                     blinnPhong(n, l, v, std::exp2(p[0])) / std::max(dot(v, normalised(add(l, v))), 1e-6f), 4.0f)
LX_LEGACY_MODEL_BODY(BlinnPhongCosineLobeLikeBrdfModel, (std::exp2(p[0]) + 6.0f) * kInv8Pi,
                     blinnPhong(n, l, v, std::exp2(p[0])) * cosNL, 4.0f)
#undef LX_LEGACY_MODEL_BODY

template <int Iso>
float BlinnPhongNormalizedASBrdfModel<Iso>::lobeNormalization(const float* p) const
{
    // The anisotropic form below reduces to this one for equal parameters: p = (4, 4) gives
    // sqrt(17 * 17) = 17, the same as exp2(4) + 1.
    if constexpr (Iso)
        return (std::exp2(p[0]) + 1.0f) * kInv8Pi;
    return std::sqrt((std::exp2(p[1]) + 1.0f) * (std::exp2(p[0]) + 1.0f)) * kInv8Pi;
}

template <int Iso>
float BlinnPhongNormalizedASBrdfModel<Iso>::specularLobe(const Vec3f& n, const float* p, const Vec3f& l,
                                                          const Vec3f& v, float cosNL) const
{
    const float denominator = ashikhminShirley(n, l, v, cosNL);
    if constexpr (Iso)
        return blinnPhong(n, l, v, std::exp2(p[0])) / denominator;
    // h stays unnormalised for the sign test, so opposite light and view leave with 0 before any
    // division by its length.
    const Vec3f h = add(l, v);
    const float hn = dot(h, n);
    if (hn <= 0.0f)
        return 0.0f;
    Vec3f t, b;
    // The same frame as tangentFrame builds. b needs no normalising here, because t is
    // perpendicular to n and, for unit n, their cross product is already unit length.
    t = normalised({n[2], 0.0f, -n[0]});
    b = cross(n, t);
    const Vec3f hat = normalised(h);
    const float hx = dot(hat, t), hy = dot(hat, b), hz = dot(hat, n);
    // In a unit frame hx² + hy² equals 1 - hz², so this is the mean of the two exponents weighted
    // by the direction of h around n: with h leaning towards t it is exp2(p[0]), towards b
    // exp2(p[1]). When h coincides with n the quotient would be 0 / 0; the exponent 0 then gives
    // the lobe its peak value 1.
    const float exponent = hz < 1.0f ? (std::exp2(p[0]) * hx * hx + std::exp2(p[1]) * hy * hy) / (1.0f - hz * hz) : 0.0f;
    return std::pow(hn / std::sqrt(dot(h, h)), exponent) / denominator;
}

template <int Iso>
float BlinnPhongNormalizedASBrdfModel<Iso>::convertRoughness(const float* p) const
{
    if constexpr (Iso)
        return kHalfPi / p[0];
    // The two stored parameters are averaged, not the exponents they stand for, so equal
    // parameters give the isotropic result.
    return kHalfPi / ((p[0] + p[1]) * 0.5f);
}

template <int Iso>
void BlinnPhongNormalizedASBrdfModel<Iso>::initialSpecularParameters(float* p) const
{
    // An exponent of exp2(4) = 16 on every axis, so the anisotropic variant starts out isotropic.
    std::fill(p, p + numSpecularParameters(), 4.0f);
}

template <int Iso>
void BlinnPhongNormalizedASBrdfModel<Iso>::transformToBoundedOptimization(const float* p, float* q) const
{
    std::copy(p, p + numSpecularParameters(), q);
}

template <int Iso>
void BlinnPhongNormalizedASBrdfModel<Iso>::restoreSpecularParametersFromBoundedOptimization(const float* q,
                                                                                            float* p) const
{
    // Each logarithm is held at 0 or above, which keeps each exponent at 1 or above.
    for (int i = 0; i < numSpecularParameters(); ++i)
        p[i] = std::max(q[i], 0.0f);
}

// The member templates are defined in this source file, so other translation units can link only
// against the variants instantiated here.
template class BlinnPhongNormalizedASBrdfModel<0>;
template class BlinnPhongNormalizedASBrdfModel<1>;

// ---- Ward ------------------------------------------------------------------------------

template <int Tail, int Iso>
float WardBasedBrdfModel<Tail, Iso>::lobeNormalization(const float* p) const
{
    // 1 / (pi alpha²). The anisotropic branch matches it for equal axes without covariance, where
    // sqrtDet is alpha². There a matrix that is not positive definite gives 0, which
    // evaluateSpecular takes as the sign to skip the lobe.
    if constexpr (Iso)
        return 1.0f / (p[0] * p[0]) * kInvPi;
    float m[3], sqrtDet = 0.0f;
    return wardInverse(p, m, sqrtDet) ? kInvPi / sqrtDet : 0.0f;
}

template <int Tail, int Iso>
float WardBasedBrdfModel<Tail, Iso>::specularLobe(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v,
                                                  float cosNL) const
{
    if constexpr (Iso)
        return wardIsotropicLobe<Tail>(n, 1.0f / (p[0] * p[0]), l, v, cosNL);
    float m[3], sqrtDet = 0.0f, x = 0.0f, y = 0.0f, hh = 0.0f, hn = 0.0f;
    // Evaluated left to right: the parameters are checked before the geometry, and either failure
    // means no specular light.
    if (!wardInverse(p, m, sqrtDet) || !wardSlopes(n, l, v, x, y, hh, hn))
        return 0.0f;
    const float e = wardExponent(m, x, y);
    // A slope far outside the lobe underflows the exponential to 0. Returning at once avoids the
    // product of 0 and a possibly infinite prefactor, which would be NaN.
    if (e == 0.0f)
        return 0.0f;
    return wardTail<Tail>(cosNL, dot(n, v), hh, hn) * e;
}

// Overrides the base product for two reasons: the isotropic case computes 1 / alpha² once for both
// normalisation and lobe, and the anisotropic case stops when the normalisation is 0.
template <int Tail, int Iso>
float WardBasedBrdfModel<Tail, Iso>::evaluateSpecular(const Vec3f& n, const float* p, const Vec3f& l,
                                                      const Vec3f& v, float cosNL) const
{
    if constexpr (Iso) {
        const float k = 1.0f / (p[0] * p[0]);
        return k * kInvPi * wardIsotropicLobe<Tail>(n, k, l, v, cosNL);
    }
    const float norm = lobeNormalization(p);
    return norm == 0.0f ? 0.0f : norm * specularLobe(n, p, l, v, cosNL);
}

template <int Tail, int Iso>
float WardBasedBrdfModel<Tail, Iso>::convertRoughness(const float* p) const
{
    if constexpr (Iso)
        return p[0] / kSqrtHalf;
    // The two axes are averaged and the covariance is left out. The mean must lie between 0 and 1,
    // otherwise the square root or acos yields NaN. For axes of 0.35 the angle is about 0.633 and
    // the result about 0.40.
    const float a = std::acos(std::sqrt(1.0f - (p[0] + p[2]) * 0.5f));
    return a * a;
}

template <int Tail, int Iso>
void WardBasedBrdfModel<Tail, Iso>::roughnessFromGloss(float* p, float gloss) const
{
    // Gloss 0 gives alpha 0.01 / 0.02 = 0.5 and gloss 1 gives 0.01 / 1.0 = 0.01. The constant 0.02
    // keeps the denominator away from 0.
    const float alpha = float(0.01 / (0.98 * double(gloss) * double(gloss) + 0.02));
    p[0] = alpha;
    if constexpr (!Iso) {
        // Equal axes without covariance describe an isotropic lobe, so both variants look alike
        // for the same gloss.
        p[1] = 0.0f;
        p[2] = alpha;
    }
}

template <int Tail, int Iso>
void WardBasedBrdfModel<Tail, Iso>::initialSpecularParameters(float* p) const
{
    p[0] = 0.35f;
    if constexpr (!Iso) {
        p[1] = 0.0f;
        p[2] = 0.35f;
    }
}

template <int Tail, int Iso>
void WardBasedBrdfModel<Tail, Iso>::transformToBoundedOptimization(const float* p, float* q) const
{
    // The optimiser works on the reciprocal, so p[0] and p[2] must not be 0. Alpha 0.35 becomes
    // about 0.286; the covariance passes through unchanged.
    q[0] = 0.1f / p[0];
    if constexpr (!Iso) {
        q[1] = p[1];
        q[2] = 0.1f / p[2];
    }
}

template <int Tail, int Iso>
void WardBasedBrdfModel<Tail, Iso>::restoreSpecularParametersFromBoundedOptimization(const float* q, float* p) const
{
    // The bounds of q, 0.1 and 100, correspond to alpha 1 and 0.001. Both axes have to be restored
    // before the covariance, whose limit is derived from them.
    p[0] = 0.1f / clampTo(q[0], 0.1f, 100.0f);
    if constexpr (!Iso) {
        p[2] = 0.1f / clampTo(q[2], 0.1f, 100.0f);
        // The covariance stays inside what keeps the matrix positive
        // definite; equal axes leave no room for any.
        const float limit = std::abs(p[0] - p[2]) * std::min(p[0], p[2]);
        // The limit is (larger - smaller) * smaller, which is less than the product of the axes,
        // so the determinant stays above 0. Axes 0.5 and 0.2 give a limit of 0.06 and at worst a
        // determinant of 0.01 - 0.0036 = 0.0064.
        p[1] = clampTo(q[1], -limit, limit);
    }
}

// Stores only what does not depend on kd, ks or the parameters, so that evaluateGeometryRecord can
// be repeated cheaply while those vary. Weight and the specular 1 / pi are already multiplied in.
template <int Tail, int Iso>
void WardBasedBrdfModel<Tail, Iso>::fillGeometryRecord(const Vec3f& n, float weight, const Vec3f& l, const Vec3f& v,
                                                       float* record) const
{
    const float cosNL = std::max(dot(n, l), 0.0f);
    const int count = Iso ? 3 : 4;
    // Cleared first because both branches may return early. When h is not above the surface the
    // record stays zero, and evaluation then yields no light at all, the diffuse part included.
    std::fill(record, record + count, 0.0f);
    if constexpr (Iso) {
        const Vec3f h = add(l, v);
        const float hn = dot(h, n);
        if (hn <= 0.0f)
            return;
        const float hh = dot(h, h);
        record[0] = wardTail<Tail>(cosNL, dot(n, v), hh, hn) * weight * kInvPi;
        // This is minus the squared tangent of the angle between h and n; multiplied by 1 / alpha²
        // it becomes the exponent of the lobe. At 45 degrees, hh / hn² is 2 and the entry is -1.
        record[1] = 1.0f - hh / (hn * hn);
        record[2] = cosNL * weight;
    } else {
        float x = 0.0f, y = 0.0f, hh = 0.0f, hn = 0.0f;
        if (!wardSlopes(n, l, v, x, y, hh, hn))
            return;
        // The slopes are kept separately because the matrix that combines them depends on the
        // parameters and is known only at evaluation.
        record[0] = x;
        record[1] = y;
        record[2] = wardTail<Tail>(cosNL, dot(n, v), hh, hn) * weight * kInvPi;
        record[3] = cosNL * weight;
    }
}

// The record must come from fillGeometryRecord of the same variant: the slots differ, with the
// diffuse cosine at index 2 in the isotropic layout and at index 3 in the anisotropic one. Unlike
// in the base class, the weight is not applied again, since both stored terms carry it.
template <int Tail, int Iso>
void WardBasedBrdfModel<Tail, Iso>::evaluateGeometryRecord(float* value, float kd, float ks, const float* p,
                                                           const float* record) const
{
    if constexpr (Iso) {
        const float k = 1.0f / (p[0] * p[0]);
        *value = kd * record[2] * kInvPi + ks * std::exp(record[1] * k) * k * record[0];
    } else {
        float m[3], sqrtDet = 0.0f;
        // The condition runs first and fills m and sqrtDet for the expression after it. A matrix
        // that is not positive definite removes only the specular part; the diffuse part remains.
        const float specular = wardInverse(p, m, sqrtDet) ? wardExponent(m, record[0], record[1]) / sqrtDet * record[2]
                                                          : 0.0f;
        *value = ks * specular + kd * record[3] * kInvPi;
    }
}

// Instantiates the anisotropic and the isotropic form of one Tail; a new Tail value needs its own
// branches in wardTail and wardIsotropicLobe as well.
#define LX_LEGACY_WARD(Tail)                       \
    template class WardBasedBrdfModel<Tail, 0>;   \
    template class WardBasedBrdfModel<Tail, 1>;
LX_LEGACY_WARD(0)
LX_LEGACY_WARD(1)
LX_LEGACY_WARD(2)
LX_LEGACY_WARD(3)
#undef LX_LEGACY_WARD

// ---- Cook-Torrance ---------------------------------------------------------------------

namespace {

// The anisotropic lobe is the current family's anisotropic Beckmann model
// over (roughness x, roughness y) with the same Fresnel and geometry terms.
const brdf::CookTorranceBrdfModelClassic<float, 1, 0>& anisotropicClassic()
{
    // Built on the first call and shared by all later ones; C++ makes this initialisation
    // thread-safe, and callers get only const access.
    static const brdf::CookTorranceBrdfModelClassic<float, 1, 0> model;
    return model;
}

const brdf::CookTorranceBrdfModelFSchlick<float, 1, 0>& anisotropicSchlick()
{
    static const brdf::CookTorranceBrdfModelFSchlick<float, 1, 0> model;
    return model;
}

} // namespace

template <int Schlick, int Iso>
float CookTorranceBrdfModel<Schlick, Iso>::specularLobe(const Vec3f& n, const float* p, const Vec3f& l,
                                                        const Vec3f& v, float cosNL) const
{
    // The lobe is the full specular value here. The family must therefore keep its own
    // evaluateSpecular: the base version calls specularLobe, and the two would recurse without
    // end.
    return evaluateSpecular(n, p, l, v, cosNL);
}

template <int Schlick, int Iso>
float CookTorranceBrdfModel<Schlick, Iso>::evaluateSpecular(const Vec3f& n, const float* p, const Vec3f& l,
                                                            const Vec3f& v, float cosNL) const
{
    if constexpr (!Iso) {
        const brdf::Vec3<float> N = toBrdf(n), L = toBrdf(l), V = toBrdf(v);
        // The anisotropic parameters are the two roughness values at p[1] and p[2] and the Fresnel
        // value at p[3]; p[0] is not read here.
        const float value = Schlick ? anisotropicSchlick().evaluateSpecular(N, 0.0f, p + 1, p + 3, L, V, cosNL)
                                    : anisotropicClassic().evaluateSpecular(N, 0.0f, p + 1, p + 3, L, V, cosNL);
        // Overflow and NaN count as no light, so one bad direction cannot spoil a sum over many
        // samples.
        return std::isfinite(value) ? value : 0.0f;
    }
    const Vec3f h = normalised(add(l, v));
    const float nv = std::max(dot(n, v), 0.0f);
    const float nh = std::max(dot(n, h), 0.0f);
    const float vh = std::max(dot(v, h), 0.0f);
    // Grazing view or a half vector in the tangent plane: no light, rather
    // than the division by zero of the formula.
    if (nv <= 0.0f || nh <= 0.0f)
        return 0.0f;
    // Masking and shadowing share the factor 2 (n.h) / (v.h), so taking the smaller cosine first
    // covers both terms with one division.
    float g = 2.0f * nh * std::min(cosNL, nv) / vh;
    // When v.h is 0 the quotient is infinite or NaN: infinity is cut to 1, and NaN fails the
    // comparison and becomes 0. A cosNL that is not positive ends at 0 too.
    g = g > 0.0f ? std::min(g, 1.0f) : 0.0f;
    const float m2 = p[0] * p[0];
    const float nh2 = nh * nh;
    // Beckmann distribution without its 1 / pi, which follows in the last division. The exponent
    // equals minus tan² of the half angle over m². With h on n it is 0, so roughness 0.35 peaks at
    // 1 / 0.1225, about 8.16.
    const float d = std::exp((nh2 - 1.0f) / (m2 * nh2)) / (m2 * nh2 * nh2);
    const float f = Schlick ? brdf::fresnelSchlick(vh, p[1]) : brdf::fresnelDielectric(vh, 1.0f, p[1]);
    // The usual division by cosNL is absent, so the value already includes the cosine, as
    // evaluateBatch and evaluateRgb expect from a specular term.
    const float value = f * d * g / (nv * 3.1415927f);
    return std::isfinite(value) ? value : 0.0f;
}

template <int Schlick, int Iso>
float CookTorranceBrdfModel<Schlick, Iso>::convertRoughness(const float* p) const
{
    const float a = std::acos(std::sqrt(1.0f - (Iso ? p[0] : (p[0] + p[1]) * 0.5f)));
    return a * a;
}

template <int Schlick, int Iso>
void CookTorranceBrdfModel<Schlick, Iso>::roughnessFromGloss(float* p, float gloss) const
{
    // Linear in gloss: 0 gives roughness 0.65 and 1 gives 0.05, so the result stays positive over
    // that range.
    const float r = 0.65f - 0.6f * gloss;
    // The Fresnel value has a different scale in each variant; both defaults lie inside the bounds
    // that the restore method applies.
    const float fresnel = Schlick ? 0.1f : 1.4f;
    if constexpr (Iso) {
        p[0] = r;
        p[1] = fresnel;
    } else {
        p[0] = 0.0f;
        p[1] = r;
        p[2] = r;
        p[3] = fresnel;
    }
}

template <int Schlick, int Iso>
void CookTorranceBrdfModel<Schlick, Iso>::initialSpecularParameters(float* p) const
{
    // Gloss 0.5 gives 0.65 - 0.3 = 0.35, the same starting roughness as in the Ward models.
    roughnessFromGloss(p, 0.5f);
}

template <int Schlick, int Iso>
void CookTorranceBrdfModel<Schlick, Iso>::transformToBoundedOptimization(const float* p, float* q) const
{
    // Only the roughness values are inverted and so must not be 0; the Fresnel value and the
    // anisotropic p[0] pass through.
    if constexpr (Iso) {
        q[0] = 0.1f / p[0];
        q[1] = p[1];
    } else {
        q[0] = p[0];
        q[1] = 0.1f / p[1];
        q[2] = 0.1f / p[2];
        q[3] = p[3];
    }
}

template <int Schlick, int Iso>
void CookTorranceBrdfModel<Schlick, Iso>::restoreSpecularParametersFromBoundedOptimization(const float* q,
                                                                                           float* p) const
{
    // The Fresnel bounds follow the variant: 0 to 1 for Schlick, 1 to 5 for the dielectric
    // formula.
    const float low = Schlick ? 0.0f : 1.0f;
    const float high = Schlick ? 1.0f : 5.0f;
    if constexpr (Iso) {
        // The bounds 0.05 and 100 correspond to roughness 2 and 0.001, so the upper limit is twice
        // that of the Ward axes.
        p[0] = 0.1f / clampTo(q[0], 0.05f, 100.0f);
        p[1] = clampTo(q[1], low, high);
    } else {
        // Restored without a bound, unlike the other three.
        p[0] = q[0];
        p[1] = 0.1f / clampTo(q[1], 0.05f, 100.0f);
        p[2] = 0.1f / clampTo(q[2], 0.05f, 100.0f);
        p[3] = clampTo(q[3], low, high);
    }
}

template class CookTorranceBrdfModel<0, 0>;
template class CookTorranceBrdfModel<0, 1>;
template class CookTorranceBrdfModel<1, 0>;
template class CookTorranceBrdfModel<1, 1>;

// ---- factory ---------------------------------------------------------------------------

std::unique_ptr<LambertBasedBrdfModel> createBrdfModel(int code)
{
    // The numbers are the contract with the callers, so new models need new codes rather than a
    // reordering. They do not run strictly by family: 14 is a Blinn-Phong variant placed after the
    // Ward codes. An unknown code yields a null pointer, which the caller has to check.
    switch (code) {
    case 0: return std::make_unique<Phong75BrdfModel>();
    case 1: return std::make_unique<BlinnPhong77BrdfModel>();
    case 2: return std::make_unique<PhongNormalizedBrdfModel>();
    case 3: return std::make_unique<BlinnPhongNormalizedBrdfModel>();
    case 4: return std::make_unique<PhongCosineLobe93BrdfModel>();
    case 5: return std::make_unique<BlinnPhongNormalizedVRayBrdfModel>();
    case 6: return std::make_unique<Ward92BrdfModel<1>>();
    case 7: return std::make_unique<WardDuer06BrdfModel<1>>();
    case 8: return std::make_unique<WardBalanced10BrdfModel<1>>();
    case 9: return std::make_unique<WardVRayBrdfModel<1>>();
    case 10: return std::make_unique<Ward92BrdfModel<0>>();
    case 11: return std::make_unique<WardDuer06BrdfModel<0>>();
    case 12: return std::make_unique<WardBalanced10BrdfModel<0>>();
    case 13: return std::make_unique<WardVRayBrdfModel<0>>();
    case 14: return std::make_unique<BlinnPhongCosineLobeLikeBrdfModel>();
    case 15: return std::make_unique<BlinnPhongNormalizedASBrdfModel<1>>();
    case 16: return std::make_unique<BlinnPhongNormalizedASBrdfModel<0>>();
    case 17: return std::make_unique<CookTorranceBrdfModelClassic<1>>();
    case 18: return std::make_unique<CookTorranceBrdfModelClassic<0>>();
    case 19: return std::make_unique<CookTorranceBrdfModelFSchlick<1>>();
    case 20: return std::make_unique<CookTorranceBrdfModelFSchlick<0>>();
    default: return nullptr;
    }
}

} // namespace LUMERIX::legacy::common

namespace LUMERIX::legacy::btfdecode {

std::shared_ptr<brdf::SVBRDFShadowModel> createShadowModel(int type, int channels)
{
    using brdf::PTMShadowModel;
    // Only type 4 uses the channel count. Any type outside 1 to 4, 0 included, yields a null
    // pointer, so the result must be tested before use.
    switch (type) {
    case 1: return std::make_shared<PTMShadowModel>();
    case 2: return std::make_shared<brdf::CosLobesShadowModel>(2);
    case 3: return std::make_shared<brdf::ExplicitShadowModelDiffuse>(5);
    case 4: return std::make_shared<brdf::ExplicitShadowModelColor>(5, channels);
    default: return nullptr;
    }
}

} // namespace LUMERIX::legacy::btfdecode
