#pragma once
// Small helpers shared by the model sources (not part of the public interface).

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace LUMERIX::brdf::detail {

inline float clampf(float x, float lo, float hi)
{
    return std::min(hi, std::max(lo, x));
}

inline Vec3<float> normalized(Vec3<float> v)
{
    v.normalize();
    return v;
}

// The unrotated tangent frame of the anisotropic Ward lobes and records:
// t0 = normalise(n.z, 0, -n.x), b0 = normalise(n × t0).
inline void wardTangentFrame(const Vec3<float>& n, Vec3<float>& t0, Vec3<float>& b0)
{
    t0 = normalized(Vec3<float>(n.z(), 0.0f, -n.x()));
    b0 = normalized(cross(n, t0));
}

// Turns an anisotropy rotation by a quarter turn towards 0.
inline float turnRotation(float rotation)
{
    constexpr float kHalfPi = 1.5707964f;
    return rotation >= 0.0f ? rotation - kHalfPi : rotation + kHalfPi;
}

// The canonical order of a roughness pair with a near-isotropic snap: within
// a ratio of 1.05 both take their mean and the rotation is 0; otherwise the
// pair is swapped (rotation turned) when the first is the larger.
inline void snapOrSwapRoughness(float& a, float& b, float* rotation)
{
    const float ratio = std::max(a, b) / std::min(a, b);
    if (ratio < 1.05f) {
        const float mean = (a + b) * 0.5f;
        a = mean;
        b = mean;
        if (rotation)
            *rotation = 0.0f;
    } else if (a > b) {
        std::swap(a, b);
        if (rotation)
            *rotation = turnRotation(*rotation);
    }
}

// Regularisation weight of the Ward and GGX roughness values (threshold t).
float roughnessRegularization(const float* r0, const float* r1, float lo, float hi, float t);

// Penalty of roughness entries u = 0.1 / alpha outside the box of a bound set.
float roughnessBoxPenalty(const float* u0, const float* u1, float lo, float hi, const float* minimum);

} // namespace LUMERIX::brdf::detail
