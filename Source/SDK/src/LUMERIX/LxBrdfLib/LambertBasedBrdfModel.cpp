// The family root's default operations and the functions shared by the models.

#include "BrdfCommon.h"

#include <LUMERIX/brdf/FresnelTerm.h>
#include <LUMERIX/minimizer/NonlinearMinimizer.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/Texture.h>
#include <Wvf/RepresentationParameters.h>

#include <iostream>
#include <type_traits>
#include <vector>

namespace LUMERIX::brdf {

using detail::clampf;

// ---------------------------------------------------------------------------
// Shared functions.

float fresnelDielectric(float c, float etaI, float etaT)
{
    // Grazing and back-facing cosines count as full reflection. Just above the cutoff the formula
    // tends to 1 anyway for differing indices, while equal indices at c = 0 would make both
    // quotients below 0/0.
    if (c < 0.008f)
        return 1.0f;
    const float ratio = etaI / etaT;
    // s is the squared cosine of the refracted ray by Snell's law; a negative s means no refracted
    // ray exists. At c = 1 with indices 1 and 1.5, s = 1, both amplitudes are -0.2 and the
    // averaged result is 0.04.
    const float s = 1.0f - (1.0f - c * c) * (ratio * ratio);
    if (s < 0.0f)
        return 1.0f;   // total internal reflection
    const float t = std::sqrt(s);
    const float rp = (etaI * t - etaT * c) / (etaT * c + etaI * t);
    const float rs = (etaI * c - etaT * t) / (etaT * t + etaI * c);
    return (rp * rp + rs * rs) * 0.5f;
}

// f is the index of refraction here, entered from a medium of index 1, and not a reflectance at
// normal incidence as in fresnelSchlick.
float fresnelFull(float c, float f)
{
    return fresnelDielectric(c, 1.0f, f);
}

// Raises 1 - c to the fifth power with three multiplications. For c = 0.5 and f = 0.04 the weight
// is 0.03125 and the result 0.07. A negative c makes the weight exceed 1, and the clamp then holds
// the result at 1.
float fresnelSchlick(float c, float f)
{
    const float m = 1.0f - c;
    const float m2 = m * m;
    return clampf(f + (1.0f - f) * (m2 * m2 * m), 0.0f, 1.0f);
}

// Dividing by f makes the value 1 at c = 1, so f acts only on the rise towards grazing angles:
// with f = 0.04 the value goes from 1 up to 25. f must be above 0.
float fresnelSchlickNormalized(float c, float f)
{
    return fresnelSchlick(c, f) / f;
}

// Gram-Schmidt step: takes from P its part along D and completes a right-handed frame (tangent,
// bitangent, D). D and P must have unit length, since the projection and the parallel test both
// read the dot product as a cosine.
template <class T>
void buildFrame(const Vec3<T>& D, const Vec3<T>& P, Vec3<T>& tangent, Vec3<T>& bitangent)
{
    const T e = dot(D, P);
    // Within about a quarter of a degree of parallel, P - e * D is too short to give a stable
    // direction, so the tangent then comes from D alone and no longer depends on P.
    if (std::abs(e) > T(0.99999)) {
        D.orthogonal(tangent);
    } else {
        tangent = P - e * D;
        tangent.normalize();
    }
    bitangent = cross(D, tangent);
    bitangent.normalize();
}

// Starts from the tangent y × n and turns it about n by the angle in radians, so n must not be
// parallel to the y axis. For n = (0, 0, 1) and angle 0 the tangent is +x and the bitangent -y:
// the handedness is the opposite of buildFrame's, and the two frames cannot be swapped.
template <class T>
void rotatedTangentFrame(const Vec3<T>& n, T angle, Vec3<T>& tangent, Vec3<T>& bitangent)
{
    const T s = std::sin(angle);
    const T c = std::cos(angle);
    Vec3<T> t0(n.z(), T(0), -n.x());
    t0.normalize();
    Vec3<T> b0 = cross(t0, n);
    b0.normalize();
    tangent = c * t0 + s * b0;
    bitangent = cross(tangent, n);
    bitangent.normalize();
}

// Writes the inverse of the matrix with squared roughnesses on its diagonal, turned by the angle,
// as (m00, m01, m11). Both alphas must be nonzero. alpha = (0.5, 0.25) at angle 0 gives k = 64,
// out = (4, 0, 16) and product = 0.125, the square root of the determinant of the matrix before
// inversion.
template <class T>
void anisotropicInverseMatrix(const T* alpha, T angle, T* out, T* product)
{
    const T c = std::cos(angle);
    const T s = std::sin(angle);
    const T X = alpha[0] * alpha[0];
    const T Y = alpha[1] * alpha[1];
    *product = alpha[0] * alpha[1];
    const T k = T(1) / (Y * X);
    out[0] = (c * c * Y + s * s * X) * k;
    out[1] = (X - Y) * s * c * k;
    out[2] = (s * s * Y + c * c * X) * k;
}

// Turns two roughnesses and a correlation term into a symmetric matrix (a, b, c) that stays
// invertible whatever the correlation asked for. params[0] and params[2] are roughnesses and get
// squared; params[1] is already on the scale of the matrix entry and is only limited.
template <class T>
Vec3<T>& correlatedRoughnessMatrix(Vec3<T>& out, const Vec3<T>& params)
{
    const T x = std::min(T(0.6), std::max(T(0.0005), params[0]));
    const T z = std::min(T(0.6), std::max(T(0.0005), params[2]));
    const T a = x * x;
    const T c = z * z;
    // |x - z| is less than the larger roughness, so h is less than x * z and a * c - b * b stays
    // above 0. For x = 0.4 and z = 0.2, h is 0.04 and the determinant is at least 0.0064 - 0.0016
    // = 0.0048. Equal roughnesses leave h = 0 and so no correlation.
    T h = std::abs(x - z) * std::min(x, z);
    // Squared roughnesses more than ten times apart drop the correlation entirely, so b jumps to 0
    // at that ratio instead of fading out.
    if (std::max(a, c) > T(10) * std::min(a, c))
        h = T(0);
    const T b = std::min(h, std::max(-h, params[1]));
    out = Vec3<T>(a, b, c);
    return out;
}

// Correlated counterpart of anisotropicInverseMatrix: with b = 0 it gives the same layout and
// sense of rotation. The root of the determinant is both stored and returned. Roughnesses 0.4 and
// 0.2 without correlation at angle 0 give d = 0.0064, out = (6.25, 0, 25) and a root of 0.08.
template <class T>
T anisotropicInverseMatrixCorrelated(const T* params, T angle, T* out, T* sqrtDet)
{
    Vec3<T> m;
    correlatedRoughnessMatrix(m, Vec3<T>(params[0], params[1], params[2]));
    const T a = m[0], b = m[1], c = m[2];
    const T d = a * c - b * b;
    // x and z hold the diagonal of the matrix and y its negated off-diagonal entry. The 2x2
    // inverse swaps the diagonal, which is why z goes to out[0] and x to out[2].
    T x = a, y = -b, z = c;
    if (angle != T(0)) {
        const T co = std::cos(angle);
        const T si = std::sin(angle);
        x = a * co * co + T(2) * b * si * co + c * si * si;
        y = -b * (co * co - si * si) + (a - c) * si * co;
        z = a * si * si - T(2) * b * si * co + c * co * co;
    }
    // A rotation leaves the determinant unchanged, so d from the unrotated entries serves the
    // rotated matrix too.
    out[0] = z / d;
    out[1] = y / d;
    out[2] = x / d;
    const T root = std::sqrt(d);
    *sqrtDet = root;
    return root;
}

// Reads uv as the x and y of a unit vector and rebuilds z from them. Letting u run past ±1 reaches
// the lower hemisphere, so one unbounded parameter covers both signs of z. The result has unit
// length only while the squares of the wrapped u and of v sum to at most 1.
template <class T>
Vec3<T>& lobeAxisFromParameters(Vec3<T>& out, const T* uv)
{
    const T u = uv[0];
    const T v = uv[1];
    if (u >= T(-1) && u <= T(1)) {
        out = Vec3<T>(u, v, std::sqrt(std::max(T(0), T(1) - u * u - v * v)));
        return out;
    }
    // k counts the periods of length 2 that u lies away from [-1, 1], and odd periods flip z. For
    // u = 1.2 and v = 0, k = 1, the wrapped value is -0.8 and the axis is (-0.8, 0, -0.6). v is
    // never wrapped.
    const long long k = static_cast<long long>(std::floor(std::abs(u) / T(2) + T(0.5)));
    const T sign = (k % 2 == 0) ? T(1) : T(-1);
    const T h = (u + T(1)) * T(0.5);
    const T w = h - std::floor(h);
    const T wrapped = T(2) * w - T(1);
    // A height below the unit disc would be a NaN; it is taken as 0.
    out = Vec3<T>(wrapped, v, sign * std::sqrt(std::max(T(0), T(1) - wrapped * wrapped - v * v)));
    return out;
}

// The template bodies live in this source file, so other translation units can link only to the
// types instantiated here.
template void buildFrame<float>(const Vec3<float>&, const Vec3<float>&, Vec3<float>&, Vec3<float>&);
template void rotatedTangentFrame<float>(const Vec3<float>&, float, Vec3<float>&, Vec3<float>&);
template void anisotropicInverseMatrix<float>(const float*, float, float*, float*);
template Vec3<float>& correlatedRoughnessMatrix<float>(Vec3<float>&, const Vec3<float>&);
template float anisotropicInverseMatrixCorrelated<float>(const float*, float, float*, float*);
template Vec3<float>& lobeAxisFromParameters<float>(Vec3<float>&, const float*);

// ---------------------------------------------------------------------------
// Fresnel policy object.

float fresnelWarp(float f)
{
    return std::pow(1.0108784f / (f + 0.010878444f), 1.1111112f) - 1.0f;
}

// Inverse of fresnelWarp: the exponent 0.9 undoes 1.1111112, so the constants of both functions
// and those in the constructor below have to change together. y must be above -1.
float fresnelUnwarp(float y)
{
    return 1.0108784f / std::pow(y + 1.0f, 0.9f) - 0.010878444f;
}

template <class T, class Term, int HasF0, int Normalized>
NormalizedFresnelTerm<T, Term, HasF0, Normalized>::NormalizedFresnelTerm()
{
    // The warped bounds are c^(10/9) - 1 of the quotients 1.0108784 / (bound +
    // 0.010878444), so warp(1) is exactly 0.
    T c0 = T(1), c1 = T(1);
    if constexpr (std::is_same_v<Term, FresnelTermNone<T>>) {
        lowerBound = T(1);
        upperBound = T(1);
    } else if constexpr (std::is_same_v<Term, FresnelTermFull<T>>) {
        lowerBound = T(1);
        upperBound = T(5);
        c0 = T(0.20173676);
    } else {
        lowerBound = T(0.015);
        upperBound = T(1);
        c1 = T(39.062565);
    }
    // The warp is decreasing, so the ends of the interval swap and min and max put them back in
    // order. The full term's 1 to 5 becomes about -0.83 to 0, and the default 0.015 to 1 becomes 0
    // to about 57.7.
    const T w0 = std::pow(c0, T(1.1111112)) - T(1);
    const T w1 = std::pow(c1, T(1.1111112)) - T(1);
    transformedLowerBound = std::min(w0, w1);
    transformedUpperBound = std::max(w0, w1);
    optimizationLowerBound = minimizer::toUnbounded(transformedLowerBound, transformedLowerBound,
                                                    transformedUpperBound, minimizer::BoundTransform::Reflect);
    optimizationUpperBound = minimizer::toUnbounded(transformedUpperBound, transformedLowerBound,
                                                    transformedUpperBound, minimizer::BoundTransform::Reflect);
}

// Warps first and then maps with the warped interval; fresnelFromBounded undoes the two steps in
// the reverse order with the same interval and the same Reflect mode.
template <class T, class Term, int HasF0, int Normalized>
void NormalizedFresnelTerm<T, Term, HasF0, Normalized>::fresnelToBounded(const T* in, T* out) const
{
    *out = minimizer::toUnbounded(fresnelWarp(*in), transformedLowerBound, transformedUpperBound,
                                  minimizer::BoundTransform::Reflect);
}

template <class T, class Term, int HasF0, int Normalized>
void NormalizedFresnelTerm<T, Term, HasF0, Normalized>::fresnelFromBounded(const T* in, T* out) const
{
    const T y = minimizer::fromUnbounded(*in, transformedLowerBound, transformedUpperBound,
                                         minimizer::BoundTransform::Reflect);
    *out = fresnelUnwarp(y);
}

// Mode 1 prefers the user's value and treats 0 or less as not set. Mode 2 starts a normalized term
// at 1. Other cases use the fallback, which is an index of refraction for the full term and a
// reflectance otherwise.
template <class T, class Term, int HasF0, int Normalized>
T NormalizedFresnelTerm<T, Term, HasF0, Normalized>::initialValue(int mode) const
{
    const T fallback = std::is_same_v<Term, FresnelTermFull<T>> ? T(1.4) : T(0.03);
    if (mode == 1)
        return userInitialValue > T(0) ? userInitialValue : fallback;
    if (mode == 2 && kNormalized)
        return T(1);
    return fallback;
}

// The lower bounds are 0.015 or 1, so a clamped value is positive and initialValue takes it as set
// in mode 1. A Schlick term given 0.005 stores 0.015 and prints the warning.
template <class T, class Term, int HasF0, int Normalized>
void NormalizedFresnelTerm<T, Term, HasF0, Normalized>::setUserInitialValue(T value)
{
    T c = value;
    if (value < lowerBound)
        c = lowerBound;
    if (c > upperBound)
        c = upperBound;
    if (c != value)
        std::cout << "Warning: Initial user F0 value clamped to [" << lowerBound << "," << upperBound << "].\n";
    userInitialValue = c;
}

template class NormalizedFresnelTerm<float, FresnelTermNone<float>, 0, 0>;
template class NormalizedFresnelTerm<float, FresnelTermFull<float>, 1, 0>;
template class NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 0>;
template class NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 1>;

// ---------------------------------------------------------------------------
// Helpers of the Ward and GGX parameter operations.

namespace detail {

// Factor of 1 or slightly more that grows for roughnesses above t, for very small ones and for
// strongly unequal pairs. A null r1 selects the single-roughness form. Needs hi above both t and
// lo, and positive roughnesses for the ratio of a pair.
float roughnessRegularization(const float* r0, const float* r1, float lo, float hi, float t)
{
    if (!r1) {
        const float p = *r0;
        float s = 0.0f;
        if (p > t) {
            const float q = (p - t) / (hi - t);
            // The factor 2 matches the pair form, where two equal roughnesses each add q * q. With
            // lo = 0, hi = 1, t = 0.5 and p = 0.75, q is 0.5, s is 0.5 and the result is 1.12525.
            s = 2.0f * (q * q);
        }
        return 1.0f + 0.001f * (hi - p) / (hi - lo) + 0.25f * s;
    }
    const float m = std::min(*r0, *r1);
    const float M = std::max(*r0, *r1);
    float s = 0.0f;
    for (float v : {m, M}) {
        if (v > t) {
            const float q = (v - t) / (hi - t);
            s += q * q;
        }
    }
    // Differences of up to 1% cost nothing, and the ratio term starts only beyond 6:1. For m = 0.1
    // and M = 0.8 the ratio is 8, q is 2 and that term adds 0.04.
    const float d = std::max(0.99f * M - m, 0.0f);
    const float q = std::max(M / m - 6.0f, 0.0f);
    return 1.0f + 0.001f * (hi - m) / (hi - lo) + 0.01f * d / (0.99f * hi - lo) + 0.01f * (q * q) + 0.25f * s;
}

// u0 and the optional u1 are optimizer variables standing for 0.1 / roughness, so the limits swap:
// the largest roughness gives the lower limit. The larger of the two penalties counts, not their
// sum.
float roughnessBoxPenalty(const float* u0, const float* u1, float lo, float hi, const float* minimum)
{
    using minimizer::BoundTransform;
    const float boxLo = 0.1f / hi;
    const float boxHi = 0.1f / lo;
    // A minimum roughness above lo tightens the upper limit of the reciprocal. With lo = 0.01 and
    // a minimum of 0.05 the limit drops from 10 to 2. Only minimum[0] is read, and it applies to
    // both variables.
    const float b = (minimum && minimum[0] > lo) ? 0.1f / minimum[0] : 0.1f / lo;
    const float a = minimizer::toUnbounded(boxLo, boxLo, boxHi, BoundTransform::Clamp);
    const float bb = minimizer::toUnbounded(b, boxLo, boxHi, BoundTransform::Clamp);
    float penalty = minimizer::outOfBoundsPenalty(*u0, a, bb);
    if (u1)
        penalty = std::max(penalty, minimizer::outOfBoundsPenalty(*u1, a, bb));
    return penalty;
}

} // namespace detail

// ---------------------------------------------------------------------------
// Root defaults.

template <class T>
LambertBasedBrdfModel<T>::~LambertBasedBrdfModel() = default;

// The result leaves out ks, which evaluateBatch and evaluateGeometryRecord multiply in themselves.
template <class T>
T LambertBasedBrdfModel<T>::evaluateSpecular(const Vector& N, T rotation, const T* params, const T* fresnel,
                                             const Vector& L, const Vector& V, T cosL) const
{
    return specularLobe(N, rotation, params, fresnel, L, V, cosL) * lobeNormalization(params);
}

// Evaluates one set of parameters for count pairs of directions; kd and ks are read once, as
// single values. The cosine scales only the diffuse part here, so a lobe that needs it has to
// apply the cosL it receives.
template <class T>
void LambertBasedBrdfModel<T>::evaluateBatch(const Vector& N, T rotation, const T* kd, const T* ks,
                                             const T* params, const T* fresnel, const Vector* L, const Vector* V,
                                             T* out, int count) const
{
    const T diffuse = *kd * T(kInvPi);
    const T specular = *ks;
    for (int i = 0; i < count; ++i) {
        const T cosL = std::max(T(0), dot(N, L[i]));
        out[i] = diffuse * cosL + specular * evaluateSpecular(N, rotation, params, fresnel, L[i], V[i], cosL);
    }
}

template <class T>
T LambertBasedBrdfModel<T>::geometryFactor(T, const T*, const Vector&, const Vector&, const Vector&) const
{
    return T(1);
}

template <class T>
T LambertBasedBrdfModel<T>::analyticBlendWeight(T, const T*, const Vector&) const
{
    return T(0);
}

// A model with one roughness reports it for both axes; one with two has to override this.
template <class T>
T* LambertBasedBrdfModel<T>::convertRoughnessPair(T* out, const T* params) const
{
    out[0] = convertRoughness(params);
    out[1] = convertRoughness(params);
    return out;
}

template <class T>
T LambertBasedBrdfModel<T>::convertRoughnessScaled(const T* params) const
{
    return convertRoughness(params) * T(0.70710677);
}

// Cases 4 to 6 depend on the model and are asked of it; the other parameters have a channel count
// fixed by the representation library.
template <class T>
std::int32_t LambertBasedBrdfModel<T>::numParameters(int parameter) const
{
    switch (parameter) {
    case 4:
        return numSpecularParameters();
    case 5:
        return numGaussLobeParameters();
    case 6:
        return numFresnelParameters();
    default:
        return wvf::resource::representationParameterChannelCount(
            static_cast<wvf::resource::ERepresentationParameter>(parameter));
    }
}

template <class T>
int LambertBasedBrdfModel<T>::numGaussLobeParameters() const
{
    return 0;
}

template <class T>
int LambertBasedBrdfModel<T>::numFresnelParameters() const
{
    return 0;
}

template <class T>
bool LambertBasedBrdfModel<T>::isAnisotropic() const
{
    return false;
}

template <class T>
bool LambertBasedBrdfModel<T>::hasFresnel() const
{
    return false;
}

template <class T>
bool LambertBasedBrdfModel<T>::isFresnelNormalized() const
{
    return true;
}

template <class T>
void LambertBasedBrdfModel<T>::initialFresnel(T*, int) const
{
}

template <class T>
void LambertBasedBrdfModel<T>::setInitialUserFresnel(T)
{
}

// Infinity is returned only when hasFresnel() is true and isFresnelNormalized() is false, so a
// model has to change both defaults to get an unlimited value.
template <class T>
T LambertBasedBrdfModel<T>::fresnelUpperBound(T) const
{
    if (!hasFresnel() || isFresnelNormalized())
        return T(1);
    return std::numeric_limits<T>::infinity();
}

// Takes the first parameter that roughnessFromGloss writes for gloss 1, while upperParameterBound
// does the same for gloss 0. The index is ignored, so one bound serves every parameter.
template <class T>
T LambertBasedBrdfModel<T>::lowerParameterBound(int) const
{
    // The extra element keeps scratch[0] valid for a model without parameters, and the zero fill
    // makes the bound 0 if nothing is written.
    std::vector<T> scratch(static_cast<std::size_t>(numSpecularParameters() + numGaussLobeParameters()) + 1, T(0));
    roughnessFromGloss(scratch.data(), T(1));
    return scratch[0];
}

template <class T>
T LambertBasedBrdfModel<T>::upperParameterBound(int) const
{
    std::vector<T> scratch(static_cast<std::size_t>(numSpecularParameters() + numGaussLobeParameters()) + 1, T(0));
    roughnessFromGloss(scratch.data(), T(0));
    return scratch[0];
}

// Ignores the gloss, so without an override the lower and upper parameter bounds are both the
// first initial value.
template <class T>
void LambertBasedBrdfModel<T>::roughnessFromGloss(T* out, T) const
{
    initialSpecularParameters(out);
}

template <class T>
void LambertBasedBrdfModel<T>::initialSpecularParameters(T*) const
{
}

// Copies the values unchanged, specular first and Fresnel right behind. With two specular values
// and one Fresnel value, out is (s0, s1, f0); with a null specular pointer, f0 lands at out[0].
template <class T>
void LambertBasedBrdfModel<T>::transformToBoundedOptimization(const T* specular, const T* fresnel, T* out,
                                                              int) const
{
    const int n = numSpecularParameters();
    if (specular) {
        std::copy(specular, specular + n, out);
        out += n;
    }
    const int nf = numFresnelParameters();
    if (fresnel && hasFresnel() && nf > 0)
        std::copy(fresnel, fresnel + nf, out);
}

// Throws instead of doing nothing like its neighbours, because an untouched output would pass for
// a restored result.
template <class T>
void LambertBasedBrdfModel<T>::restoreSpecularParametersFromBoundedOptimization(const T*, T*, int) const
{
    LX_THROW_RUNTIME_ERROR("MISSING IMPLEMENTATION of restoreSpecularParametersFromBoundedOptimization() for this "
                           "BRDF model!");
}

template <class T>
void LambertBasedBrdfModel<T>::restoreFresnelFromBoundedOptimization(const T*, T*) const
{
    LX_THROW_RUNTIME_ERROR("MISSING IMPLEMENTATION of restoreFresnelFromBoundedOptimization() for this BRDF model!");
}

template <class T>
void LambertBasedBrdfModel<T>::normalizeAnisotropy(T*, T*) const
{
}

template <class T>
void LambertBasedBrdfModel<T>::rescaleParameter(T*, T, int) const
{
}

// 1 is the neutral factor, the same baseline to which detail::roughnessRegularization adds its
// terms.
template <class T>
T LambertBasedBrdfModel<T>::regularizationWeight(T, const T*, const T*, int) const
{
    return T(1);
}

template <class T>
T LambertBasedBrdfModel<T>::boundPenalty(const T*, int, const T*) const
{
    return T(0);
}

template <class T>
T LambertBasedBrdfModel<T>::fresnelBoundPenalty(const T*) const
{
    return T(0);
}

// The size is in bytes, not in elements: 44 for float.
template <class T>
int LambertBasedBrdfModel<T>::geometryRecordSize() const
{
    return static_cast<int>(11 * sizeof(T));
}

// Layout: N at 0, V at 3, L at 6, weight at 9, rotation at 10. V comes before L although the
// arguments have L first; evaluateGeometryRecord reads the same offsets, and geometryRecordSize
// must cover them.
template <class T>
void LambertBasedBrdfModel<T>::fillGeometryRecord(const Vector& N, T rotation, T weight, const Vector& L,
                                                  const Vector& V, T* record) const
{
    for (int i = 0; i < 3; ++i) {
        record[i] = N[i];
        record[3 + i] = V[i];
        record[6 + i] = L[i];
    }
    record[9] = weight;
    record[10] = rotation;
}

// The cosine is not stored but formed again from N and L, and the stored weight scales the diffuse
// and the specular part alike.
template <class T>
void LambertBasedBrdfModel<T>::evaluateGeometryRecord(T* out, T kd, T ks, const T* params, const T* fresnel,
                                                      const T* record) const
{
    const Vector N(record[0], record[1], record[2]);
    const Vector V(record[3], record[4], record[5]);
    const Vector L(record[6], record[7], record[8]);
    const T weight = record[9];
    const T rotation = record[10];
    const T cosL = std::max(T(0), dot(N, L));
    *out = (kd * cosL * T(kInvPi) + ks * evaluateSpecular(N, rotation, params, fresnel, L, V, cosL)) * weight;
}

template <class T>
bool LambertBasedBrdfModel<T>::isAnisotropicRotationParameter(int component, int parameter) const
{
    // rotationTexture tests the same three conditions, so the two have to change together.
    return component == 1 && parameter == 7 && isAnisotropic();
}

template <class T>
bool LambertBasedBrdfModel<T>::anisotropicRotationToTexture(int component, int parameter, utils::Texture<T>* out,
                                                            int width, int height, int depth,
                                                            const utils::Texture<T>* rotation,
                                                            const utils::Texture<T>*) const
{
    return rotationTexture(component, parameter, out, width, height, depth, rotation);
}

template <class T>
bool LambertBasedBrdfModel<T>::rotationTexture(int component, int parameter, utils::Texture<T>* out, int width,
                                               int height, int depth, const utils::Texture<T>* rotation) const
{
    if (component != 1 || parameter != 7 || !isAnisotropic() || !out)
        return false;
    // Negative sizes have to be caught before the casts, which would turn them into huge unsigned
    // values.
    if (width < 0 || height < 0 || depth < 0)
        return false;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const auto d = static_cast<std::size_t>(depth);
    if (rotation && (rotation->width() != w || rotation->height() != h || rotation->depth() != d ||
                     rotation->channels() != 1))
        return false;
    // Every refusal comes earlier, so a false result leaves out untouched. The resize precedes the
    // reading of the angles, so rotation and out must be different textures.
    out->resize(w, h, d, 2);
    const std::size_t n = w * h * d;
    T* dst = out->data();
    const T* angles = rotation ? rotation->data() : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        // Without a rotation texture the angle is 0 and each texel becomes (1, 0). Angles are in
        // radians.
        const T a = angles ? angles[i] : T(0);
        dst[2 * i] = std::cos(a);
        dst[2 * i + 1] = std::sin(a);
    }
    return true;
}

template class LambertBasedBrdfModel<float>;

} // namespace LUMERIX::brdf
