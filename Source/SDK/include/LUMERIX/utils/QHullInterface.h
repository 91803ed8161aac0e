#pragma once
// Convex hulls and Delaunay triangulations of point sets, computed by qhull.
//
// The points are held as doubles, `dim` coordinates per point, one point after
// the other. Every call runs its own qhull instance (the reentrant library), so
// any number of QHullInterface objects may work on different threads at once.

#include <vector>

namespace LUMERIX::utils {

class QHullInterface {
public:
    QHullInterface() = default;
    explicit QHullInterface(std::vector<double> coordinates) : m_coordinates(std::move(coordinates)) {}

    // Replaces the point coordinates (dim values per point, point after point).
    void setCoordinates(std::vector<double> coordinates) { m_coordinates = std::move(coordinates); }
    const std::vector<double>& coordinates() const noexcept { return m_coordinates; }

    // The facets of the convex hull of the points (taken as `dim`-dimensional):
    // `dim` point indices per facet, appended to the cleared `indices`. The
    // vertices of each facet are oriented consistently (for dim 2: the hull
    // edges run clockwise, the reverse of qconvex's "i" output). Points are joggled ("QJ") so that
    // degenerate input still yields simplicial facets.
    // Throws std::invalid_argument "invalid point set" for dim < 1 or at most
    // `dim` points, std::runtime_error "qhull failed" when qhull reports an
    // error and "non-simplicial facet" for a facet that is not a simplex.
    void convexHull(int dim, std::vector<int>& indices) const;

    // The Delaunay simplices of the points: dim + 1 point indices per simplex,
    // appended to the cleared `indices`. Duplicate points are kept out of the
    // triangulation (they are coplanar points for qhull), and the output is
    // triangulated ("Qt"). Same errors as convexHull, "invalid point set" for
    // at most dim + 1 points.
    void delaunay(int dim, std::vector<int>& indices) const;

protected:
    std::vector<double> m_coordinates;
};

} // namespace LUMERIX::utils
