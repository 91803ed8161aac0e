#pragma once
// Small concrete materials and objects for the engine's tests: a Lambertian
// material that records its evaluations and an axis-aligned box object.

#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/materials/Material.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace lxtest {

// BRDF times cosine of a Lambertian surface of albedo `albedo`: albedo / pi * cos.
class LambertMaterial : public LUMERIX::mview::Material {
public:
    explicit LambertMaterial(std::wstring name = L"", float albedo = 1.0f, bool tessellates = false)
        : m_albedo(albedo), m_tessellates(tessellates)
    {
        setName(name);
    }

    struct Call {
        float view[3], light[3], uv[2];
        int mode;
        bool alpha;
    };

    Material* clone() const override
    {
        auto* m = new LambertMaterial(L"", m_albedo, m_tessellates);
        // The base state goes over through copyTo, after the constructor has set the two private
        // values.
        copyTo(*m);
        return m;
    }
    void prepareGL(const LUMERIX::mview::RenderSettings&, LUMERIX::mview::Scene&,
                   LUMERIX::utils::ProgressListener*) override
    {
    }
    void unprepareGL() override { ++unprepareCount; }
    bool usesTessellation() const override { return m_tessellates; }
    void evaluate(float* value, float* alpha, const float view[3], const float light[3], const float uv[2],
                  int mode, std::size_t) override
    {
        calls.push_back({{view[0], view[1], view[2]}, {light[0], light[1], light[2]}, {uv[0], uv[1]}, mode,
                         alpha != nullptr});
        // The third component of light is taken as the cosine, so directions are expected in the
        // surface's own frame. With albedo 1 and light[2] = 0.5 the value is about 0.159; light
        // from below gives 0.
        value[0] = m_albedo / 3.14159265f * std::max(light[2], 0.0f);
        if (alpha)
            *alpha = 1.0f;
    }

    std::vector<Call> calls;
    int unprepareCount = 0;

private:
    float m_albedo;
    bool m_tessellates;
};

// An axis-aligned box in model coordinates, placed by the object's rotation,
// scale and position.
class BoxObject : public LUMERIX::mview::SceneObject {
public:
    BoxObject(base::Vector3f min, base::Vector3f max, std::wstring name = L"box")
    {
        m_box.min = min;
        m_box.max = max;
        setName(name);
    }

    SceneObject* clone() const override
    {
        auto* o = new BoxObject(m_box.min, m_box.max);
        copyBaseTo(*o);
        return o;
    }
    // Slab test: each axis narrows the interval [tNear, tFar], and an empty interval is a miss.
    // hit is written only when true is returned.
    bool intersect(const LUMERIX::mview::Ray& sceneRay, LUMERIX::mview::SurfacePoint& hit, float tMin,
                   float tMax) const override
    {
        const LUMERIX::mview::Ray ray = modelRay(sceneRay);
        float tNear = tMin, tFar = tMax;
        int axis = -1;
        float sign = 0.0f;
        for (int i = 0; i < 3; ++i) {
            // A ray parallel to the slab would divide by zero, so it only has to start between the
            // two planes, borders included.
            if (ray.direction[i] == 0.0f) {
                if (ray.origin[i] < m_box.min[i] || ray.origin[i] > m_box.max[i])
                    return false;
                continue;
            }
            float t0 = (m_box.min[i] - ray.origin[i]) / ray.direction[i];
            float t1 = (m_box.max[i] - ray.origin[i]) / ray.direction[i];
            float s = -1.0f;
            // For a box from 0 to 1 and a ray from z = 5 along -z, t0 = 5 and t1 = 4 are swapped:
            // entry is at 4 through the upper face, with normal +z.
            if (t0 > t1) {
                std::swap(t0, t1);
                s = 1.0f;
            }
            // Being strict, this keeps the first axis at an edge and finds no entry face for one
            // at or before tMin.
            if (t0 > tNear) {
                tNear = t0;
                axis = i;
                sign = s;
            }
            tFar = std::min(tFar, t1);
            if (tNear > tFar)
                return false;
        }
        if (axis < 0)
            return false;   // starts inside: no entry face
        hit.distance = tNear;
        hit.position = ray.origin + tNear * ray.direction;
        hit.normal = base::Vector3f();
        hit.normal[axis] = sign;
        hit.tangent = base::Vector3f();
        // The next axis in the cycle x, y, z lies in the face, hence perpendicular to the normal.
        hit.tangent[(axis + 1) % 3] = 1.0f;
        hitToScene(hit);
        return true;
    }
    bool locateTexCoord(LUMERIX::mview::SurfacePoint&, bool) const override { return false; }
    void getTexCoordBoundingBox(base::Vector3f& min, base::Vector3f& max) const override
    {
        min = base::Vector3f();
        max = base::Vector3f(1, 1, 0);
    }
    const LUMERIX::mview::BoundingBox& getLocalBoundingBox() const override { return m_box; }
    void draw(bool, bool) override {}
    void releaseGL() override { ++releaseCount; }

    int releaseCount = 0;

private:
    LUMERIX::mview::BoundingBox m_box;
};

} // namespace lxtest
