#pragma once
// Lights besides the environment: point lights placed by the viewer and
// directional lights made from the environment. Colours are in one of the
// scene's two light colour systems; irradiance uses them only when they hold
// exactly three values.

#include <LUMERIX/mview/GeoDefs.h>

#include <base/Vector.h>

#include <memory>
#include <vector>

namespace LUMERIX::mview {

// Type codes by which a scene files its lights.
enum LightType : int {
    PointLightType = 0,
    SpotLightType = 1,
    SurfelLightType = 2,
    QuadLightType = 3,
    DirectionalLightType = 4,
    UnfiledLightType = 5,
};

class Light : public GeoDefs {
public:
    virtual ~Light() = default;
    virtual int getType() const = 0;
    virtual std::shared_ptr<Light> clone() const = 0;
    // Irradiance on a surface element at `position` with unit `normal`, in the
    // light's colour system; (0, 0, 0) unless `color` holds three values.
    virtual base::Vector3d irradiance(const base::Vector3f& position, const base::Vector3f& normal,
                                      bool attenuate) const = 0;

    std::vector<float> color;
    float extent = 0.0f;
    bool castsShadow = false;
};

class AbstractPointLight : public Light {
public:
    base::Vector3f position;
};

class PointLight : public AbstractPointLight {
public:
    static std::shared_ptr<PointLight> create();

    int getType() const override { return PointLightType; }
    std::shared_ptr<Light> clone() const override;
    // cos / d^2 for an ideal point (radius 0), 2 (1 - sqrt(d^2 / (d^2 + r^2))) / r^2
    // for a sphere of radius r, times the colour and the cosine; without
    // attenuation the colour times the cosine. Zero facing away.
    base::Vector3d irradiance(const base::Vector3f& position, const base::Vector3f& normal,
                              bool attenuate) const override;

    float radius = 0.0f;
};

// A point light limited to a cone: full intensity within beamAngle, none
// beyond falloffAngle (full cone angles in radians), smoothly in between.
// Nothing in the engine creates one; the shadow techniques and the shader
// assembly know it by its type code.
class SpotLight : public PointLight {
public:
    int getType() const override { return SpotLightType; }
    std::shared_ptr<Light> clone() const override;
    base::Vector3d irradiance(const base::Vector3f& position, const base::Vector3f& normal,
                              bool attenuate) const override;
    // The cone axis, from the light into the scene.
    base::Vector3f direction;
    float falloffAngle = 0.0f;
    float beamAngle = 0.0f;
};

// A light emitting from a polygon; its centre is the mean of its corners.
class AbstractAreaLight : public Light {
public:
    std::vector<base::Vector3f> points;
};

class DirectionalLight : public Light {
public:
    static std::shared_ptr<DirectionalLight> create();

    int getType() const override { return DirectionalLightType; }
    std::shared_ptr<Light> clone() const override;
    // color x max(direction . normal, 0).
    base::Vector3d irradiance(const base::Vector3f& position, const base::Vector3f& normal,
                              bool attenuate) const override;

    // From the scene towards the light, a unit vector.
    base::Vector3f direction;
};

} // namespace LUMERIX::mview
