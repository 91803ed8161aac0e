/*
 * Stateless microfacet and Fresnel terms on unit directions, whose z is the cosine to the surface
 * normal.
 */
#include <LUMERIX/carpaint/Microfacet.h>

#include <algorithm>
#include <cmath>

namespace LUMERIX::carpaint {

float beckmannD(const base::Vector3f& H, float m)
{
    const float c = H.z();
    const float c2 = c * c;
    const float m2 = m * m;
    // The exponent is -tan² of the half angle over m². No 1/pi is applied: H = (0, 0, 1) with m =
    // 0.5 gives 4.
    return std::exp((c2 - 1.0f) / (m2 * c2)) / (m2 * c2 * c2);
}

float cookTorranceG(const base::Vector3f& wo, const base::Vector3f& wi, const base::Vector3f& H)
{
    const float oh = base::dot(wo, H);
    const float a = 2.0f * H.z() * wo.z() / oh;
    const float b = 2.0f * H.z() * wi.z() / oh;
    return std::min(1.0f, std::min(a, b));
}

float schlickFresnel(const base::Vector3f& h, const base::Vector3f& d, float f0)
{
    const float x = 1.0f - base::dot(h, d);
    const float x2 = x * x;
    return f0 + (1.0f - f0) * x2 * x2 * x;
}

bool refractWithFresnel(const base::Vector3f& d, float a, float b, base::Vector3f& refracted, float& reflectance)
{
    const float c = d.z();
    const float eta = a / b;
    // Squared cosine of the transmitted angle by Snell's law. Going from a = 1.5 to b = 1 at c =
    // 0.5 gives -0.6875: total reflection, which returns true and leaves refracted unwritten.
    const float k = 1.0f - (1.0f - c * c) * eta * eta;
    if (k < 0.0f) {
        reflectance = 1.0f;
        return true;
    }
    const float t = std::sqrt(k);
    const float s = (t * a - c * b) / (c * b + t * a);
    const float p = (c * a - t * b) / (t * b + c * a);
    reflectance = 0.5f * (s * s + p * p);
    refracted = base::Vector3f(eta * d.x(), eta * d.y(), -t);
    return false;
}

} // namespace LUMERIX::carpaint
