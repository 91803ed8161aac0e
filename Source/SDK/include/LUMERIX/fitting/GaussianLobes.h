#pragma once
// The Gaussian-lobe approximation of an analytic specular lobe, as the
// real-time SVBRDF shader evaluates it.
//
// A texel's specular reflectance is represented by N spherical Gaussians: a
// central lobe around the mirror direction and N - 1 side lobes whose axes are
// tilted along one axis of the tangent plane, each evaluated at +offset and
// -offset. Each lobe is a Gaussian around the reflection of the view about the
// lobe's axis whose footprint widens with the angle between view and axis; the
// sum is combined with the analytic model's geometry factor, and towards
// grazing views blended into the analytic (Fresnel-free) lobe itself.
//
// Directions are unit vectors; L is the light and V the view direction, both
// pointing away from the surface. Evaluation is single precision and never
// allocates: it runs for every residual of every fit iteration.
//
// Thread safety: the functions are pure; the model instance is only read, so
// any number of threads may evaluate through one evaluator.

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>

#include <memory>

namespace LUMERIX::fitting::gaussian {

using Vec3f = brdf::Vec3<float>;
using BrdfModel = brdf::LambertBasedBrdfModel<float>;

// One lobe: the centre's offset in the tangent plane of the local frame, its
// angular width (radians) and its amplitude. For an isotropic model the lobe
// record is read as the two floats (width factor, amplitude) instead.
struct GaussianLobe {
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float sigma = 0.0f;
    float amplitude = 0.0f;
};

// The isotropic lobe record (width factor × roughness, amplitude).
inline constexpr float kIsotropicLobeWidth = 1.4142135f;
inline constexpr float kIsotropicLobeAmplitude = 1.0f;

// What the approximation is evaluated against: the analytic model that
// supplies geometry factor, grazing blend and grazing lobe, and the lobe
// count N of an anisotropic texel. The evaluator shares the model instance, so
// the model stays alive while any evaluator (or fit that copied one) holds it.
struct LobeEvaluator {
    LobeEvaluator() = default;
    // anisotropic and ggx are taken from the model.
    LobeEvaluator(std::shared_ptr<const BrdfModel> model, int lobeCount);

    std::shared_ptr<const BrdfModel> model;
    int lobeCount = 0;
    bool anisotropic = false;
    // The model is GGX (its lobes carry their own geometry factor). Asked
    // once here: the model's answer goes through the shared enum table, whose
    // lock would otherwise be taken for every sample of every fit.
    bool ggx = false;
};

// The approximated specular BRDF of a texel: `lobes` holds lobeCount records
// (anisotropic) or one isotropic record; `specular` the texel's specular lobe
// values (s0, and s1 when anisotropic; both positive). n is the shading normal,
// rotation the anisotropy angle handed to the model. The lobe sum is evaluated
// in the frame of n and scaled by 1/(π s0 s1) (1/(π s0²) when isotropic).
// Lobe widths must be positive.
float evaluateGaussianLobes(const LobeEvaluator& evaluator, const Vec3f& n, float rotation, const float* specular,
                            const GaussianLobe* lobes, const Vec3f& L, const Vec3f& V);

// The lobe sum in the local frame (normal +z) with cosL = L.z as the caller
// computed it; 0 when V or L lies at or below the horizon.
float evaluateLobeSum(const LobeEvaluator& evaluator, float rotation, const float* specular,
                      const GaussianLobe* lobes, const Vec3f& L, const Vec3f& V, float cosL);

// One lobe of axis `axis` (local frame), width sigma and amplitude; `ggx`
// selects the microfacet form (the lobe is weighted by the model's geometry
// factor at the reflected direction and cut at the horizon).
float evaluateLobe(const LobeEvaluator& evaluator, const Vec3f& axis, float rotation, const float* specular,
                   bool ggx, float sigma, float amplitude, const Vec3f& L, const Vec3f& V, float cosL);

// Solid angle (steradians) of a spherical Gaussian exp(-θ²/2x²) over the
// hemisphere: 2πx² for x ≤ 0.02, above that a rational fit that tends to 2π
// for wide lobes; never negative.
float lobeSolidAngle(float x);

} // namespace LUMERIX::fitting::gaussian
