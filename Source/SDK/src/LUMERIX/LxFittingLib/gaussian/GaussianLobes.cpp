// Evaluation of the Gaussian-lobe approximation.
//
// A lobe of axis a and width σ is a spherical Gaussian around r, the view V
// reflected about a. Its footprint is not a fixed cone: the lobe is sheared
// between two radii, R1 = sqrt(S(σ)/π) across and R2 = sqrt(S(oσ)/π) along
// the plane of V and L, where o is a cosine that shrinks as the view turns
// away from the lobe axis (the stretching of a reflected lobe at oblique
// views). P1 and P2 are V turned by twice the angle acos(o) towards the axis
// and towards the light; their difference carries the anisotropic footprint:
//
//   G = (L - P2 + P1 - r) / R1 + (P2 - P1) / R2,
//   value = max(L·r, 0) exp((r·G)² - |G|²) · amplitude,
//
// i.e. a Gaussian in the component of G perpendicular to r.

#include <LUMERIX/fitting/GaussianLobes.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>

namespace LUMERIX::fitting::gaussian {

namespace {

constexpr float kInvPi = 0.31830987f;
constexpr float kTwoPi = 2.0f * base::kPiF;
// Smallest normal float: below it a cross product has no usable direction.
constexpr float kTinySquared = 1.1754944e-38f;
// Height of the view lifted just above the horizon for the grazing lobe.
constexpr float kGrazingViewHeight = 0.008726536f;
constexpr int kGGXIndex = 6;

inline Vec3f normalized(Vec3f v)
{
    v.normalize();
    return v;
}

// The per-sample vector steps of a lobe in plain floats. Each does what the
// vector type's operation does, in the same order and precision (sums from
// 0 in index order, scaling by the reciprocal length), so the values are the
// same to the last bit; the sanitizer builds then keep these temporaries in
// registers instead of instrumented stack frames, which made up most of the
// time of every fit there.
struct Flat3 {
    float x, y, z;
};

inline Flat3 flat(const Vec3f& v)
{
    return {v.x(), v.y(), v.z()};
}

inline float dot3(Flat3 a, Flat3 b)
{
    float sum = 0.0f;
    sum += a.x * b.x;
    sum += a.y * b.y;
    sum += a.z * b.z;
    return sum;
}

inline Flat3 cross3(Flat3 a, Flat3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Flat3 normalized3(Flat3 v)
{
    const float length = std::sqrt(dot3(v, v));
    if (length == 0.0f)
        return v;
    const float inverse = 1.0f / length;
    return {v.x * inverse, v.y * inverse, v.z * inverse};
}

// V turned towards `towards` by the angle twoTheta (in the plane of both);
// V cos 2θ alone when the plane is undefined. (Not inlined by g++, which
// packs triples handed over by value into vector registers at a cost.)
inline Flat3 turnTowards(const Flat3& V, const Flat3& towards, float cos2, float sin2)
{
    const Flat3 c = cross3(towards, V);
    if (dot3(c, c) <= kTinySquared)
        return {V.x * cos2, V.y * cos2, V.z * cos2};
    const Flat3 u = normalized3(cross3(V, normalized3(c)));
    return {V.x * cos2 + u.x * sin2, V.y * cos2 + u.y * sin2, V.z * cos2 + u.z * sin2};
}

inline bool isGGX(const BrdfModel& model)
{
    const wvf::ESpecularModel m = model.specularModel();
    return (m ? m.index() : 7) == kGGXIndex;
}

} // namespace

LobeEvaluator::LobeEvaluator(std::shared_ptr<const BrdfModel> modelInstance, int lobes)
    : model(std::move(modelInstance)),
      lobeCount(lobes),
      anisotropic(model && model->isAnisotropic()),
      ggx(model && isGGX(*model))
{
}

float lobeSolidAngle(float x)
{
    if (x <= 0.02f)
        return kTwoPi * x * x;
    const float x2 = x * x;
    const float denominator =
        0.099737905f * x2 * x2 + 0.007946787f * x2 * x + 0.15842627f * x2 + 9.700369e-6f * x + 0.15915492f;
    return std::max(kTwoPi - 1.0f / denominator, 0.0f);
}

float evaluateLobe(const LobeEvaluator& evaluator, const Vec3f& a, float rotation, const float* specular, bool ggx,
                   float sigma, float amplitude, const Vec3f& L, const Vec3f& V, float cosL)
{
    const Flat3 l = flat(L);
    const Flat3 v = flat(V);
    const Flat3 axis = flat(a);
    const Flat3 h = normalized3({l.x + v.x, l.y + v.y, l.z + v.z});
    const float ch = dot3(v, h);
    if (ch <= 0.0f)
        return 0.0f;
    const float mu = dot3(axis, v);

    // The footprint cosine o: starts at a tenth of V·h and opens towards the
    // mean of the two cosines when light or view are well above the horizon.
    float o = 0.1f * ch;
    const double d = std::fabs(static_cast<double>(mu + ch) * 0.5) - static_cast<double>(o);
    if (d > 0.0)
        o += static_cast<float>(d) * std::min(10.0f * std::max(cosL, v.z), 1.0f);
    const float m = std::max(mu, ch);
    if (m > 0.9f)
        o += 10.0f * (m - 0.9f) * (m - o);
    const float theta = std::acos(std::clamp(o, -1.0f, 1.0f));

    const float twoMu = 2.0f * mu;
    const Flat3 r = {axis.x * twoMu - v.x, axis.y * twoMu - v.y, axis.z * twoMu - v.z};
    if (ggx && r.z <= 0.0f)
        return 0.0f;
    const float R1 = std::sqrt(lobeSolidAngle(sigma) / base::kPiF);
    const float R2 = std::sqrt(lobeSolidAngle(o * sigma) / base::kPiF);
    if (R2 <= 0.0f)
        return 0.0f;
    const float c = std::max(dot3(l, r), 0.0f);
    if (c <= 0.0f)
        return 0.0f;

    const float cos2 = std::cos(2.0f * theta);
    const float sin2 = std::sin(2.0f * theta);
    const Flat3 P1 = turnTowards(v, axis, cos2, sin2);
    const Flat3 P2 = turnTowards(v, l, cos2, sin2);
    // G = (L - P2 + P1 - r) / R1 + (P2 - P1) / R2, each quotient as a
    // product with the reciprocal.
    const float inverseR1 = 1.0f / R1;
    const float inverseR2 = 1.0f / R2;
    const Flat3 G = {(l.x - P2.x + P1.x - r.x) * inverseR1 + (P2.x - P1.x) * inverseR2,
                     (l.y - P2.y + P1.y - r.y) * inverseR1 + (P2.y - P1.y) * inverseR2,
                     (l.z - P2.z + P1.z - r.z) * inverseR1 + (P2.z - P1.z) * inverseR2};
    const float rG = dot3(r, G);
    float value = c * std::exp(rG * rG - dot3(G, G));
    if (value <= 0.0f)
        return 0.0f;
    value *= amplitude;
    if (ggx)
        value *= evaluator.model->geometryFactor(rotation, specular, Vec3f(r.x, r.y, r.z), V, a) * r.z;
    return value;
}

float evaluateLobeSum(const LobeEvaluator& evaluator, float rotation, const float* specular,
                      const GaussianLobe* lobes, const Vec3f& L, const Vec3f& V, float cosL)
{
    if (V.z() <= 0.0f || cosL <= 0.0f)
        return 0.0f;
    const BrdfModel& model = *evaluator.model;
    const bool ggx = evaluator.ggx;
    const Vec3f zAxis(0.0f, 0.0f, 1.0f);

    float value;
    if (!evaluator.anisotropic) {
        // The isotropic record is (width factor, amplitude).
        const float* record = &lobes[0].offsetX;
        value = evaluateLobe(evaluator, zAxis, rotation, specular, ggx, specular[0] * record[0], record[1], L, V,
                             cosL);
    } else {
        value = evaluateLobe(evaluator, zAxis, rotation, specular, ggx, lobes[0].sigma, lobes[0].amplitude, L, V,
                             cosL);
        const float cr = std::cos(rotation);
        const float sr = std::sin(rotation);
        for (int i = 1; i < evaluator.lobeCount; ++i) {
            const GaussianLobe& lobe = lobes[i];
            const float dz =
                std::sqrt(1.0f - lobe.offsetX * lobe.offsetX - lobe.offsetY * lobe.offsetY);
            const Vec3f axis(lobe.offsetX * cr + lobe.offsetY * sr, -lobe.offsetX * sr + lobe.offsetY * cr, dz);
            const Vec3f mirrored(-axis.x(), -axis.y(), axis.z());
            value += evaluateLobe(evaluator, axis, rotation, specular, ggx, lobe.sigma, lobe.amplitude, L, V, cosL) +
                     evaluateLobe(evaluator, mirrored, rotation, specular, ggx, lobe.sigma, lobe.amplitude, L, V,
                                  cosL);
        }
    }

    if (!ggx) {
        const Vec3f h = normalized(L + V);
        value *= model.geometryFactor(rotation, specular, L, V, h) * cosL;
    }
    // Towards grazing views the Gaussians cannot follow the analytic lobe;
    // the model says how much of its own lobe (seen from just above the
    // horizon) to blend in.
    const float w = model.analyticBlendWeight(rotation, specular, V);
    if (w > 0.0f) {
        const Vec3f Vg = normalized(Vec3f(V.x(), V.y(), kGrazingViewHeight));
        value = w * model.specularLobe(zAxis, rotation, specular, nullptr, L, Vg, cosL) + (1.0f - w) * value;
    }
    return value;
}

float evaluateGaussianLobes(const LobeEvaluator& evaluator, const Vec3f& n, float rotation, const float* specular,
                            const GaussianLobe* lobes, const Vec3f& L, const Vec3f& V)
{
    const Vec3f t = normalized(Vec3f(n.z(), 0.0f, -n.x()));
    const Vec3f b = normalized(base::cross(n, t));
    const float cosL = base::dot(L, n);
    const Vec3f Ll(base::dot(L, t), base::dot(L, b), cosL);
    const Vec3f Vl(base::dot(V, t), base::dot(V, b), base::dot(V, n));
    const float sum = evaluateLobeSum(evaluator, rotation, specular, lobes, Ll, Vl, cosL);
    const float scale = evaluator.anisotropic ? kInvPi / (specular[0] * specular[1])
                                              : kInvPi / (specular[0] * specular[0]);
    return sum * scale;
}

} // namespace LUMERIX::fitting::gaussian
