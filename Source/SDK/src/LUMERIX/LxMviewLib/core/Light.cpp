/*
 * Computes the irradiance that point, spot and directional lights give at a surface point p with
 * normal n, and copies lights through the common Light type. The spot light scales the point
 * light's result by a cone factor, so its distance law and its check for three colour entries come
 * from there.
 */
#include <LUMERIX/mview/Light.h>

#include <base/Vector.h>

#include <algorithm>
#include <cmath>

namespace LUMERIX::mview {

std::shared_ptr<PointLight> PointLight::create()
{
    return std::make_shared<PointLight>();
}

std::shared_ptr<Light> PointLight::clone() const
{
    return std::make_shared<PointLight>(*this);
}

base::Vector3d PointLight::irradiance(const base::Vector3f& p, const base::Vector3f& n, bool attenuate) const
{
    if (color.size() != 3)
        return base::Vector3d();
    const base::Vector3d l(double(position[0]) - p[0], double(position[1]) - p[1], double(position[2]) - p[2]);
    const double d2 = base::dot(l, l);
    const double cosine = (double(n[0]) * l[0] + double(n[1]) * l[1] + double(n[2]) * l[2]) / std::sqrt(d2);
    // The negated test also catches NaN, which arises when p lies at the light's position and d2
    // is 0.
    if (!(cosine > 0.0))
        return base::Vector3d();
    double factor = 1.0;
    if (attenuate) {
        const float r2 = radius * radius;
        // A radius keeps the factor finite close to the light, while far away it tends to 1/d2: d2
        // = 3 and r2 = 1 give 2 * (1 - 0.866) = 0.268 instead of 0.333.
        factor = r2 == 0.0f ? 1.0 / d2 : 2.0 * (1.0 - std::sqrt(d2 / (d2 + r2))) / r2;
    }
    const double s = factor * cosine;
    return base::Vector3d(color[0] * s, color[1] * s, color[2] * s);
}

std::shared_ptr<Light> SpotLight::clone() const
{
    return std::make_shared<SpotLight>(*this);
}

base::Vector3d SpotLight::irradiance(const base::Vector3f& p, const base::Vector3f& n, bool attenuate) const
{
    const base::Vector3d e = PointLight::irradiance(p, n, attenuate);
    const base::Vector3f l = position - p;
    const float length = l.length();
    const float axis = direction.length();
    if (length == 0.0f || axis == 0.0f)
        return base::Vector3d();
    // The vector l runs from p to the light but direction runs away from the light, hence the
    // minus.
    const double c = -double(base::dot(direction, l)) / (double(length) * axis);
    const double falloffCos = std::cos(0.5 * falloffAngle);
    const double beamCos = std::cos(0.5 * beamAngle);
    // Equal angles give a hard edge, which also avoids a division by zero.
    double t = beamCos == falloffCos ? (c >= beamCos ? 1.0 : 0.0) : (c - falloffCos) / (beamCos - falloffCos);
    t = std::min(1.0, std::max(0.0, t));
    const double s = t * t * (3.0 - 2.0 * t);
    return base::Vector3d(e[0] * s, e[1] * s, e[2] * s);
}

std::shared_ptr<DirectionalLight> DirectionalLight::create()
{
    return std::make_shared<DirectionalLight>();
}

std::shared_ptr<Light> DirectionalLight::clone() const
{
    return std::make_shared<DirectionalLight>(*this);
}

base::Vector3d DirectionalLight::irradiance(const base::Vector3f&, const base::Vector3f& n, bool) const
{
    if (color.size() != 3)
        return base::Vector3d();
    // Here direction points towards the light, the reverse of SpotLight, and its length scales the
    // result.
    const float cosine = base::dot(direction, n);
    const double s = cosine > 0.0f ? double(cosine) : 0.0;
    return base::Vector3d(color[0] * s, color[1] * s, color[2] * s);
}

} // namespace LUMERIX::mview
