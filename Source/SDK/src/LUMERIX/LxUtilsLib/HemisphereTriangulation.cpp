/*
 * Finds the sample points and weights that interpolate at a position on a disc centred at (0.5,
 * 0.5) with radius 0.5. triangulate() has to run first: it fills the triangle list, turns the hull
 * edges into azimuth arcs and builds a bucket grid over the triangles. interpolate() then asks
 * locate() for the triangle around the position, which tests the grid's candidates with
 * barycentric(), and uses the arcs for positions outside the hull. The grid stores triangle
 * numbers and the arcs store point numbers, so triangles, arcs and grid have to be rebuilt
 * together.
 */
#include <LUMERIX/utils/HemisphereTriangulation.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/HemisphereLerp.h>
#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace LUMERIX::utils {

namespace {

// Ten times the double-precision machine epsilon: a point this close outside a
// triangle (in barycentric terms) still counts as inside, so points on shared
// edges are never lost between two triangles.
constexpr double kInsideTolerance = 2.220446049250313e-15;

} // namespace

HemisphereTriangulation::HemisphereTriangulation(const std::vector<float>& discPoints, bool fadeToRim)
    : m_discPoints(discPoints), m_fadeToRim(fadeToRim)
{
    // The points are kept twice: as floats, from which the arcs take their azimuths, and widened
    // to double for the triangulation and the inside tests. Both lists use the same point
    // numbering.
    std::vector<double> coordinates(discPoints.begin(), discPoints.end());
    setCoordinates(std::move(coordinates));
}

void HemisphereTriangulation::triangulate()
{
    delaunay(2, m_triangles);
    convexHull(2, m_hullEdges);
    // A remembered triangle number means nothing in a new triangle list, so the hint is dropped
    // here.
    m_lastFound = -1;

    // Each hull edge covers the azimuth range between its two points, taken the
    // short way round the circle; an edge that crosses azimuth 0 gets an upper
    // bound above 2 pi.
    m_arcs.clear();
    m_arcs.reserve(m_hullEdges.size() / 2);
    for (std::size_t e = 0; e + 1 < m_hullEdges.size(); e += 2) {
        const int a = m_hullEdges[e];
        const int b = m_hullEdges[e + 1];
        float thetaA, phiA, thetaB, phiB;
        stereographicToDirection(m_discPoints[2 * a], m_discPoints[2 * a + 1], thetaA, phiA);
        stereographicToDirection(m_discPoints[2 * b], m_discPoints[2 * b + 1], thetaB, phiB);
        // Example: with phiA = 6.0 and phiB = 0.2 the way across azimuth 0 is 0.2 + 6.283 - 6.0 =
        // 0.483, shorter than 5.8, so the arc becomes 6.0 to 6.483 with a at its lower end. The
        // point indices are swapped along with the bounds, because interpolate() ties each weight
        // to its end.
        BoundaryArc arc;
        if (phiA > phiB) {
            if (phiB + base::kTwoPiF - phiA > phiA - phiB)
                arc = {phiB, phiA, b, a};
            else
                arc = {phiA, phiB + base::kTwoPiF, a, b};
        } else {
            if (phiA + base::kTwoPiF - phiB <= phiB - phiA)
                arc = {phiB, phiA + base::kTwoPiF, b, a};
            else
                arc = {phiA, phiB, a, b};
        }
        m_arcs.push_back(arc);
    }
    buildIndex();
}

void HemisphereTriangulation::buildIndex()
{
    const std::size_t triangleCount = m_triangles.size() / 3;
    const std::vector<double>& xy = m_coordinates;
    // The grid is emptied before the early return, so that without triangles m_gridSize stays 0
    // and locate() answers -1 without touching the bucket arrays.
    m_gridSize = 0;
    m_bucketStart.clear();
    m_bucketTriangles.clear();
    if (triangleCount == 0)
        return;

    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (std::size_t i = 0; i < 3 * triangleCount; ++i) {
        const std::size_t p = static_cast<std::size_t>(m_triangles[i]);
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], xy[2 * p + k]);
            hi[k] = std::max(hi[k], xy[2 * p + k]);
        }
    }
    // Bounding boxes are padded far beyond the inside tolerance, so that every
    // triangle that accepts a point is listed in that point's bucket.
    const double pad = 1e-9 * std::max({hi[0] - lo[0], hi[1] - lo[1], 1e-300});
    // The grid grows by twice the pad while each triangle box grows by one, which keeps every
    // padded box within the grid's border.
    for (int k = 0; k < 2; ++k) {
        lo[k] -= 2 * pad;
        hi[k] += 2 * pad;
    }
    // About as many cells as triangles: 10 triangles give a 4 by 4 grid. The cap of 1024 per side
    // bounds the memory at about a million buckets.
    const int g = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(triangleCount)))), 1, 1024);
    m_gridSize = g;
    for (int k = 0; k < 2; ++k) {
        m_gridMin[k] = lo[k];
        m_gridScale[k] = g / (hi[k] - lo[k]);
    }

    // Writes the first and last column, then the first and last row, of the cells that the padded
    // box of triangle t touches. Both passes below must get identical ranges from it, or the
    // filling pass would run over its neighbours' slots.
    auto cellRange = [&](std::size_t t, int range[4]) {
        double tlo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
        double thi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
        for (int c = 0; c < 3; ++c) {
            const std::size_t p = static_cast<std::size_t>(m_triangles[3 * t + c]);
            for (int k = 0; k < 2; ++k) {
                tlo[k] = std::min(tlo[k], xy[2 * p + k]);
                thi[k] = std::max(thi[k], xy[2 * p + k]);
            }
        }
        for (int k = 0; k < 2; ++k) {
            range[2 * k] = std::clamp(static_cast<int>(std::floor((tlo[k] - pad - m_gridMin[k]) * m_gridScale[k])), 0, g - 1);
            range[2 * k + 1] = std::clamp(static_cast<int>(std::floor((thi[k] + pad - m_gridMin[k]) * m_gridScale[k])), 0, g - 1);
        }
    };

    // Counting pass, then filling pass: buckets list triangles in increasing order.
    const std::size_t bucketCount = static_cast<std::size_t>(g) * static_cast<std::size_t>(g);
    std::vector<std::uint32_t> counts(bucketCount + 1, 0);
    int range[4];
    for (std::size_t t = 0; t < triangleCount; ++t) {
        cellRange(t, range);
        for (int by = range[2]; by <= range[3]; ++by)
            for (int bx = range[0]; bx <= range[1]; ++bx)
                ++counts[static_cast<std::size_t>(by) * g + bx + 1];
    }
    for (std::size_t b = 0; b < bucketCount; ++b)
        counts[b + 1] += counts[b];
    // The starts are copied before the filling pass, which uses counts as write cursors and moves
    // each one to the end of its bucket.
    m_bucketStart = counts;
    m_bucketTriangles.resize(counts[bucketCount]);
    for (std::size_t t = 0; t < triangleCount; ++t) {
        cellRange(t, range);
        for (int by = range[2]; by <= range[3]; ++by)
            for (int bx = range[0]; bx <= range[1]; ++bx)
                m_bucketTriangles[counts[static_cast<std::size_t>(by) * g + bx]++] = static_cast<int>(t);
    }
}

bool HemisphereTriangulation::barycentric(double px, double py, std::size_t t, double weights[3]) const noexcept
{
    const double* xy = m_coordinates.data();
    const std::size_t a = static_cast<std::size_t>(m_triangles[3 * t]);
    const std::size_t b = static_cast<std::size_t>(m_triangles[3 * t + 1]);
    const std::size_t c = static_cast<std::size_t>(m_triangles[3 * t + 2]);
    const double ax = xy[2 * a], ay = xy[2 * a + 1];
    const double bx = xy[2 * b], by = xy[2 * b + 1];
    const double cx = xy[2 * c], cy = xy[2 * c + 1];
    // Twice the signed area of the triangle. Its sign cancels in the quotients, so either winding
    // works; a zero area gives infinities or NaN, which fail the test below, so such a triangle
    // accepts no point.
    const double m = (cy - ay) * (bx - ax) - (cx - ax) * (by - ay);
    const double l1 = ((px - ax) * (cy - ay) - (py - ay) * (cx - ax)) / m;
    const double l2 = ((py - ay) * (bx - ax) - (px - ax) * (by - ay)) / m;
    const double l0 = 1.0 - l1 - l2;
    // The weights belong to the corners in the order stored in m_triangles, and are written only
    // when the point is accepted.
    if (l0 >= -kInsideTolerance && l1 >= -kInsideTolerance && l2 >= -kInsideTolerance) {
        weights[0] = l0;
        weights[1] = l1;
        weights[2] = l2;
        return true;
    }
    return false;
}

int HemisphereTriangulation::locate(double px, double py, double weights[3], int& lastFound) const
{
    if (m_gridSize == 0)
        return -1;
    // Neighbouring queries often fall into the same triangle, so the caller's last hit is tried
    // before the grid. lastFound must be negative or a triangle number of the current list; a miss
    // leaves it unchanged.
    if (lastFound >= 0 && barycentric(px, py, static_cast<std::size_t>(lastFound), weights))
        return lastFound;

    const double fx = (px - m_gridMin[0]) * m_gridScale[0];
    const double fy = (py - m_gridMin[1]) * m_gridScale[1];
    if (!(fx >= 0.0 && fy >= 0.0 && fx < m_gridSize && fy < m_gridSize))
        return -1;   // outside every padded triangle box (NaN too)
    const std::size_t bucket = static_cast<std::size_t>(fy) * static_cast<std::size_t>(m_gridSize) + static_cast<std::size_t>(fx);
    const int* begin = m_bucketTriangles.data() + m_bucketStart[bucket];
    const int* end = m_bucketTriangles.data() + m_bucketStart[bucket + 1];
    // Cyclic order after the last found triangle, restricted to the bucket's
    // candidates: the first hit is the one a search over all triangles finds.
    const int* start = std::upper_bound(begin, end, lastFound);
    for (const int* it = start; it != end; ++it) {
        if (*it != lastFound && barycentric(px, py, static_cast<std::size_t>(*it), weights))
            return lastFound = *it;
    }
    for (const int* it = begin; it != start; ++it) {
        if (*it != lastFound && barycentric(px, py, static_cast<std::size_t>(*it), weights))
            return lastFound = *it;
    }
    return -1;
}

void HemisphereTriangulation::intersectLines(const double a[2], const double d1[2], const double p[2],
                                             const double d2[2], double out[2]) noexcept
{
    // Cross product of the two directions. Crossing a + c * d1 = p + s * d2 with d2 removes s and
    // leaves c; nearly parallel lines yield (0, 0) instead of a division by almost zero.
    const double f = d2[1] * d1[0] - d2[0] * d1[1];
    if (std::fabs(f) < 1e-15) {
        out[0] = 0.0;
        out[1] = 0.0;
        return;
    }
    const double c = (d2[0] * (a[1] - p[1]) - d2[1] * (a[0] - p[0])) / f;
    out[0] = a[0] + c * d1[0];
    out[1] = a[1] + c * d1[1];
}

void HemisphereTriangulation::interpolate(float u, float v, int& lastFound, std::int32_t indices[3],
                                          float weights[3]) const
{
    double w[3];
    // The hint comes from the caller and not from m_lastFound, so this const method changes no
    // member.
    const int t = locate(u, v, w, lastFound);
    if (t >= 0) {
        for (int k = 0; k < 3; ++k) {
            indices[k] = m_triangles[3 * static_cast<std::size_t>(t) + k];
            weights[k] = static_cast<float>(w[k]);
        }
        return;
    }

    float theta, phi;
    stereographicToDirection(u, v, theta, phi);
    const BoundaryArc* found = nullptr;
    for (const BoundaryArc& arc : m_arcs) {
        if (arc.lower <= phi && phi <= arc.upper) {
            found = &arc;
            break;
        }
        if (arc.lower <= phi + base::kTwoPiF && phi + base::kTwoPiF <= arc.upper) {
            phi += base::kTwoPiF;
            found = &arc;
            break;
        }
    }
    if (!found)
        LX_THROW_RUNTIME_ERROR("Lowinterp not completely filled");

    // Linear in azimuth between the two hull points. On the arc 6.0 to 6.483, phi = 0.1 was raised
    // to 6.383 above, which gives about 0.79 for the upper point and 0.21 for the lower.
    const float t01 = (phi - found->lower) / (found->upper - found->lower);
    float w0 = 1.0f - t01;
    float w1 = t01;
    if (m_fadeToRim) {
        // Fade from 1 on the hull edge to 0 on the rim, along the line from
        // the point towards the disc centre.
        const double* xy = m_coordinates.data();
        const std::size_t lo = static_cast<std::size_t>(found->lowerIndex);
        const std::size_t hi = static_cast<std::size_t>(found->upperIndex);
        const double a[2] = {xy[2 * lo], xy[2 * lo + 1]};
        const double d1[2] = {xy[2 * hi] - a[0], xy[2 * hi + 1] - a[1]};
        const double p[2] = {u, v};
        const double d2[2] = {0.5 - p[0], 0.5 - p[1]};
        double d[2];
        intersectLines(a, d1, p, d2, d);
        const double toPoint = std::hypot(d[0] - p[0], d[1] - p[1]);
        const double toCentre = std::hypot(d[0] - 0.5, d[1] - 0.5);
        // toPoint is the distance from the hull edge to the point, and 0.5 - toCentre the distance
        // from the edge to the rim. With the edge 0.3 and the point 0.4 from the centre, h = 1 -
        // 0.1 / 0.2 = 0.5. The two weights then add up to h, not to 1.
        const double h = 1.0 - toPoint / (0.5 - toCentre);
        w0 = static_cast<float>(w0 * h);
        w1 = static_cast<float>(w1 * h);
    }
    indices[0] = found->lowerIndex;
    indices[1] = found->upperIndex;
    // The third slot is filled with point 0 at weight zero, so callers can sum over three entries
    // in both cases.
    indices[2] = 0;
    weights[0] = w0;
    weights[1] = w1;
    weights[2] = 0.0f;
}

} // namespace LUMERIX::utils
