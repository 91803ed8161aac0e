/*
 * Places directions in a surface frame and samples the Ward lobe together with its probability
 * density. sampleWardLobe draws a half vector from two numbers, reflects d about it and returns
 * the density, while wardDensity rebuilds the half vector from two given directions. Both end in
 * wardSamplingDensity, so their densities follow one formula.
 */
#include <LUMERIX/legacy/core/Sampling.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace LUMERIX::legacy::btfdecode {

namespace {

constexpr float kPi = base::kPiF;
constexpr float kTwoPi = 2.0f * base::kPiF;

void normalise(float v[3])
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len == 0.0f)
        return;
    const float inverse = 1.0f / len;
    v[0] *= inverse;
    v[1] *= inverse;
    v[2] *= inverse;
}

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

void directionInFrame(float dir[3], float theta, float phi, const float t[3], const float b[3], const float n[3],
                      float& cosTheta, float& sinTheta)
{
    // Beyond 90 degrees the cosine becomes 0 but the sine stays, so the direction lies in the
    // plane of t and b and is shorter than 1.
    cosTheta = std::max(std::cos(theta), 0.0f);
    sinTheta = std::sin(theta);
    const float a = sinTheta * std::cos(phi);
    const float c = sinTheta * std::sin(phi);
    for (int i = 0; i < 3; ++i)
        dir[i] = a * t[i] + c * b[i] + cosTheta * n[i];
}

float wardSamplingDensity(float alpha2, float hd, float cosThetaH, float tanThetaH)
{
    // The lower limit keeps the exponential above zero far out in the lobe.
    const float e = std::clamp(-tanThetaH * tanThetaH / alpha2, -30.0f, 30.0f);
    return std::exp(e) * 0.25f / (alpha2 * kPi * hd * cosThetaH * cosThetaH * cosThetaH);
}

float sampleWardLobe(float alpha, float u, float v, const float d[3], float dir[3], const float t[3],
                     const float b[3], const float n[3])
{
    const float alpha2 = alpha * alpha;
    // Solves u = exp(-tan² / alpha²) for the tangent: u = 1 gives the normal itself, and u = 0.368
    // gives a tangent of about alpha. The floor on u keeps the logarithm finite and the tangent
    // below about 4.3 alpha.
    const float tanThetaH = std::sqrt(-std::log(std::max(u, 1e-8f)) * alpha2);
    // The half vector at polar angle atan(tanThetaH), as directionInFrame
    // would place it, with cosine and sine taken from the tangent directly.
    // A tangent whose square overflows stands for a half vector in the plane.
    const float tan2 = tanThetaH * tanThetaH;
    const float cosThetaH = 1.0f / std::sqrt(1.0f + tan2);
    const float sinThetaH = tan2 <= std::numeric_limits<float>::max() ? tanThetaH * cosThetaH : 1.0f;
    const float phi = kTwoPi * v;
    const float a = sinThetaH * std::cos(phi);
    const float c2 = sinThetaH * std::sin(phi);
    float h[3];
    for (int i = 0; i < 3; ++i)
        h[i] = a * t[i] + c2 * b[i] + cosThetaH * n[i];
    float c = 0.0f;
    reflectAboutHalfVector(dir, h, d, c);
    // The negated test also catches not-a-number. A return of 0 marks the sample as unusable,
    // although dir has been written.
    if (!(dir[2] > 0.0f))
        return 0.0f;
    return wardSamplingDensity(alpha2, std::abs(dot(h, d)), cosThetaH, tanThetaH);
}

float wardDensity(float alpha, const float d1[3], const float d2[3], const float n[3])
{
    float h[3] = {d1[0] + d2[0], d1[1] + d2[1], d1[2] + d2[2]};
    normalise(h);
    const float c = std::clamp(dot(h, n), -1.0f, 1.0f);
    const float s = std::sqrt(std::max(1.0f - c * c, 0.0f));
    return wardSamplingDensity(alpha * alpha, dot(h, d1), c, s / c);
}

} // namespace LUMERIX::legacy::btfdecode
