#pragma once
// Importance sampling of the cosine lobe and of Ward's specular lobe, shared
// by the legacy SVBRDF decoder and the importance samplers of current
// materials.
//
// Directions are three floats in one frame (z along the normal unless a frame
// t, b, n is passed), of unit length, pointing away from the surface.
// Densities are per unit solid angle of the sampled direction.
//
// Ward's lobe is sampled through its half vector h (Walter's "Notes on the
// Ward BRDF", 2005): tan^2(theta_h) = -alpha^2 ln u, phi_h = 2 pi v, whose
// density over h is exp(-tan^2(theta_h) / alpha^2) / (pi alpha^2 cos^3(theta_h));
// reflecting the given direction d about h gives the sample, and the change of
// variables from h to the reflected direction divides by 4 |h . d|.

// The small functions the samplers call per draw are inline here.
#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>

namespace LUMERIX::legacy::btfdecode {

// A point of the unit disc with uniform density: radius sqrt(u), angle
// 2 pi v (2 pi as 6.2831855).
inline void sampleDisk(float u, float v, float& x, float& y)
{
    const float radius = std::sqrt(u);
    const float angle = 2.0f * base::kPiF * v;
    x = radius * std::cos(angle);
    y = radius * std::sin(angle);
}

// A cosine-distributed direction of the upper hemisphere: (x, y) from
// sampleDisk, z = sqrt(max(1 - x^2 - y^2, 0)); density = |z| / pi. Returns z.
inline float sampleCosineHemisphere(float u, float v, float dir[3], float& density)
{
    float x = 0.0f;
    float y = 0.0f;
    sampleDisk(u, v, x, y);
    const float z = std::sqrt(std::max(1.0f - x * x - y * y, 0.0f));
    dir[0] = x;
    dir[1] = y;
    dir[2] = z;
    density = std::abs(z) * 0.31830987f;
    return z;
}

// dir = sin(theta) cos(phi) t + sin(theta) sin(phi) b + max(cos(theta), 0) n;
// cosTheta receives max(cos(theta), 0) and sinTheta sin(theta).
void directionInFrame(float dir[3], float theta, float phi, const float t[3], const float b[3], const float n[3],
                      float& cosTheta, float& sinTheta);

// The mirror image of d about the half vector h: with c = h . d, both h and c
// change sign when c < 0; dir = normalise(2 c h - d) (left as it is when of
// length 0). c receives the final c.
inline void reflectAboutHalfVector(float dir[3], const float h[3], const float d[3], float& c)
{
    const float dot = h[0] * d[0] + h[1] * d[1] + h[2] * d[2];
    const float sign = dot < 0.0f ? -1.0f : 1.0f;
    c = sign * dot;
    const float twice = 2.0f * c * sign;
    for (int i = 0; i < 3; ++i)
        dir[i] = twice * h[i] - d[i];
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (length == 0.0f)
        return;
    const float inverse = 1.0f / length;
    for (int i = 0; i < 3; ++i)
        dir[i] *= inverse;
}

// exp(e) * 0.25 / (alpha2 pi hd cosThetaH^3) with e = -tanThetaH^2 / alpha2
// clamped to [-30, 30]: the density of the direction reflected about a half
// vector at polar angle theta_h with hd = |h . d|.
float wardSamplingDensity(float alpha2, float hd, float cosThetaH, float tanThetaH);

// Draws a direction from Ward's lobe of roughness alpha around the mirror
// direction of d in the frame (t, b, n); u below 1e-8 counts as 1e-8. Returns
// its density, 0 when the direction points below the surface (dir.z <= 0).
float sampleWardLobe(float alpha, float u, float v, const float d[3], float dir[3], const float t[3],
                     const float b[3], const float n[3]);

// The density with which sampleWardLobe(alpha, ..., d1, ...) draws d2 around
// the normal n: h = normalise(d1 + d2), c = h . n clamped to [-1, 1],
// wardSamplingDensity(alpha^2, h . d1, c, sqrt(max(1 - c^2, 0)) / c).
float wardDensity(float alpha, const float d1[3], const float d2[3], const float n[3]);

} // namespace LUMERIX::legacy::btfdecode
