#pragma once
// What the engine's geometry classes share: the empty mix-in base, the ray
// and the surface point of picking, and the axis-aligned box.

#include <base/Vector.h>

#include <cfloat>

namespace LUMERIX::mview {

// Empty mix-in base of the engine's classes; no data, no virtual operations.
class GeoDefs {};

// A ray: an origin and a direction. Camera rays carry a unit direction; rays
// carried into an object's model space keep the parameter of scene space and
// so need not be of unit length there.
struct Ray {
    base::Vector3f origin;
    base::Vector3f direction;
};

// A point on a surface: the ray parameter of a hit, its position, unit normal
// and unit tangent, and its texture coordinate (u, v, w).
struct SurfacePoint {
    float distance = 0.0f;
    base::Vector3f position;
    base::Vector3f normal;
    base::Vector3f tangent;
    base::Vector3f texCoord;
};

// Minimum and maximum corner. A box is empty on an axis where its maximum is
// below its minimum; empty() is the box that every extend() replaces.
struct BoundingBox {
    base::Vector3f min;
    base::Vector3f max;

    static BoundingBox empty() noexcept
    {
        BoundingBox b;
        b.min = base::Vector3f(FLT_MAX, FLT_MAX, FLT_MAX);
        b.max = base::Vector3f(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        return b;
    }
    bool isEmpty() const noexcept { return max[0] < min[0] || max[1] < min[1] || max[2] < min[2]; }
    void extend(const base::Vector3f& p) noexcept
    {
        for (int i = 0; i < 3; ++i) {
            if (p[i] < min[i])
                min[i] = p[i];
            if (p[i] > max[i])
                max[i] = p[i];
        }
    }
};

} // namespace LUMERIX::mview
