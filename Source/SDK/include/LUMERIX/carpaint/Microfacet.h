#pragma once
// The microfacet terms of the car paints' Cook-Torrance lobes (Cook and
// Torrance, "A Reflectance Model for Computer Graphics", 1982), shared by both
// car paint generations. Vectors are unit 3-vectors in the local frame, z along
// the surface normal.

#include <base/Vector.h>

namespace LUMERIX::carpaint {

// Beckmann's distribution without its factor 1/pi: with c = H.z,
// exp((c^2 - 1) / (m^2 c^2)) / (m^2 c^4).
float beckmannD(const base::Vector3f& H, float m);

// The geometric attenuation min(1, 2 H.z wo.z / (wo . H), 2 H.z wi.z / (wo . H)).
float cookTorranceG(const base::Vector3f& wo, const base::Vector3f& wi, const base::Vector3f& H);

// Schlick's approximation of the Fresnel reflectance: f0 + (1 - f0)(1 - h . d)^5.
float schlickFresnel(const base::Vector3f& h, const base::Vector3f& d, float f0);

// Refraction of the unit direction d (pointing away from the surface, on the
// side of index a) into the medium of index b, with c = d.z, eta = a / b and
// k = 1 - (1 - c^2) eta^2. Under total internal reflection (k < 0) the
// reflectance is 1, `refracted` is not written and the result is true.
// Otherwise t = sqrt(k), the unpolarised reflectance
// R = ((t a - c b)^2 / (c b + t a)^2 + (c a - t b)^2 / (t b + c a)^2) / 2 and
// the refracted direction (eta d.x, eta d.y, -t), pointing into the medium;
// the result is false.
bool refractWithFresnel(const base::Vector3f& d, float a, float b, base::Vector3f& refracted, float& reflectance);

} // namespace LUMERIX::carpaint
