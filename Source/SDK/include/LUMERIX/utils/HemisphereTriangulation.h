#pragma once
// The triangulation behind a hemisphere interpolation table.
//
// Sample directions of the upper hemisphere are given as disc points (u, v):
// their stereographic images, a disc of radius 0.5 around (0.5, 0.5) whose
// centre is the pole and whose rim is the horizon. The points are
// Delaunay-triangulated; a point inside the triangulation is interpolated
// barycentrically in its triangle, a point between the outer samples and the
// rim linearly between the two samples of the hull edge whose azimuth range
// holds it (the boundary arcs), optionally fading to zero towards the rim.
//
// A built triangulation is read-only: `interpolate` and the `locate` overload
// that takes the caller's "last found" triangle may run on any number of
// threads at once. The overloads that use the object's own "last found"
// triangle change it and need exclusive access.

#include <LUMERIX/utils/QHullInterface.h>

#include <cstdint>
#include <vector>

namespace LUMERIX::utils {

// The azimuth range of one hull edge, running from `lower` to `upper` the short
// way round (upper may exceed 2*pi when the edge crosses azimuth 0).
struct BoundaryArc {
    float lower = 0.0f;
    float upper = 0.0f;
    std::int32_t lowerIndex = 0;   // sample at the lower azimuth
    std::int32_t upperIndex = 0;   // sample at the upper azimuth
};

class HemisphereTriangulation : public QHullInterface {
public:
    // `discPoints`: u, v per sample. Nothing is computed until triangulate().
    HemisphereTriangulation(const std::vector<float>& discPoints, bool fadeToRim);

    // Delaunay triangles, hull edges and boundary arcs of the points. Raises
    // the errors of QHullInterface (too few points, qhull failures).
    void triangulate();

    // Three sample indices per triangle, in qhull's vertex order.
    const std::vector<int>& triangles() const noexcept { return m_triangles; }
    std::size_t triangleCount() const noexcept { return m_triangles.size() / 3; }
    // Two sample indices per hull edge.
    const std::vector<int>& hullEdges() const noexcept { return m_hullEdges; }
    const std::vector<BoundaryArc>& arcs() const noexcept { return m_arcs; }
    const std::vector<float>& discPoints() const noexcept { return m_discPoints; }
    bool fadeToRim() const noexcept { return m_fadeToRim; }

    // Barycentric weights of (px, py) in triangle t: with corners A, B, C,
    // m = (C.y-A.y)(B.x-A.x) - (C.x-A.x)(B.y-A.y),
    // b = ((px-A.x)(C.y-A.y) - (py-A.y)(C.x-A.x)) / m,
    // g = ((py-A.y)(B.x-A.x) - (px-A.x)(B.y-A.y)) / m.
    // True, with weights (1-b-g, b, g) for (A, B, C), when all three are at
    // least -2.220446049250313e-15; false otherwise (weights then undefined).
    bool barycentric(double px, double py, std::size_t t, double weights[3]) const noexcept;

    // The triangle containing (px, py): `lastFound` first, then the others in
    // cyclic order after it; the first that contains the point becomes
    // `lastFound` and is returned. -1 (lastFound unchanged) when none does.
    // A spatial index keeps the search short, with the same answer as testing
    // every triangle in that order.
    int locate(double px, double py, double weights[3], int& lastFound) const;
    // The same with the object's own "last found" triangle (-1 at start).
    int locate(double px, double py, double weights[3]) { return locate(px, py, weights, m_lastFound); }

    // Intersection of the line through a with direction d1 and the line through
    // p with direction d2; (0, 0) when the lines are (nearly) parallel
    // (|d1 x d2| < 1e-15).
    static void intersectLines(const double a[2], const double d1[2], const double p[2], const double d2[2],
                               double out[2]) noexcept;

    // The interpolation of disc point (u, v): three sample indices and weights.
    // Inside a triangle: its corners with the barycentric weights. Outside:
    // the two samples of the first boundary arc holding the point's azimuth,
    // weights (1-t, t) by azimuth, the third index 0 with weight 0; with
    // fadeToRim both weights fall linearly from the hull edge to 0 at the rim.
    // Throws std::runtime_error "Lowinterp not completely filled" when no arc
    // holds the azimuth (the samples do not surround the pole).
    void interpolate(float u, float v, int& lastFound, std::int32_t indices[3], float weights[3]) const;

private:
    void buildIndex();

    std::vector<int> m_triangles;
    std::vector<int> m_hullEdges;
    int m_lastFound = -1;
    std::vector<float> m_discPoints;
    std::vector<BoundaryArc> m_arcs;
    bool m_fadeToRim = false;

    // Uniform grid of buckets over the points' bounding box; each bucket lists,
    // in increasing order, the triangles whose (slightly padded) bounding box
    // touches it.
    double m_gridMin[2] = {0.0, 0.0};
    double m_gridScale[2] = {0.0, 0.0};
    int m_gridSize = 0;
    std::vector<std::uint32_t> m_bucketStart;
    std::vector<int> m_bucketTriangles;
};

} // namespace LUMERIX::utils
