/*
 * Holds the triangulation and its indexed search to slower or hand-worked answers. Points go in as
 * a flat list of x, y pairs, and triangulate() runs before triangles, arcs or searches are used. A
 * brute-force scan supplies the reference for the indexed search, which must return the same
 * triangle even when several share the queried edge or vertex. The other tests rebuild points from
 * their weights, cross lines with known intersections and add up the boundary arcs of a ring.
 */
#include <LUMERIX/utils/HemisphereTriangulation.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using LUMERIX::utils::HemisphereTriangulation;

namespace {

// The search the index must agree with: the last found triangle, then every
// triangle in cyclic order after it.
int locateByTestingEveryTriangle(const HemisphereTriangulation& t, double x, double y, int lastFound)
{
    double w[3];
    const int count = static_cast<int>(t.triangleCount());
    if (lastFound >= 0 && t.barycentric(x, y, static_cast<std::size_t>(lastFound), w))
        return lastFound;
    for (int k = 1; k <= count; ++k) {
        // With lastFound -1 the first candidate is (-1 + 1) % count = 0, so the scan starts at
        // triangle 0. With lastFound 2 of 5 it visits 3, 4, 0, 1 and returns to 2, which was
        // already tested above.
        const int candidate = (lastFound + k) % count;
        if (candidate != lastFound && t.barycentric(x, y, static_cast<std::size_t>(candidate), w))
            return candidate;
    }
    return -1;
}

std::vector<float> gridPoints(int n)
{
    // A regular grid inside the disc: many shared edges and exact ties.
    std::vector<float> p;
    // n must be at least 2 because n - 1 divides. For n = 9 the 81 points lie 0.075 apart, from
    // 0.2 to 0.8.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            p.insert(p.end(), {0.2f + 0.6f * i / (n - 1), 0.2f + 0.6f * j / (n - 1)});
    return p;
}

} // namespace

TEST(HemisphereTriangulation, BarycentricWeightsFollowTheDefinition)
{
    // Three corners and one point inside them, which splits the outer triangle into three.
    HemisphereTriangulation t({0.2f, 0.2f, 0.8f, 0.2f, 0.5f, 0.8f, 0.5f, 0.4f}, false);
    t.triangulate();
    ASSERT_EQ(t.triangleCount(), 3u);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const double x = u(gen), y = u(gen);
        const double* xy = t.coordinates().data();
        for (std::size_t tri = 0; tri < t.triangleCount(); ++tri) {
            double w[3];
            if (!t.barycentric(x, y, tri, w))
                continue;
            EXPECT_NEAR(w[0] + w[1] + w[2], 1.0, 1e-12);
            double px = 0, py = 0;
            for (int k = 0; k < 3; ++k) {
                const int v = t.triangles()[3 * tri + k];
                px += w[k] * xy[2 * v];
                py += w[k] * xy[2 * v + 1];
                // Rounding may push the weight of a point on an edge below zero; the bound allows
                // ten double epsilons.
                EXPECT_GE(w[k], -2.220446049250313e-15);
            }
            EXPECT_NEAR(px, x, 1e-12);
            EXPECT_NEAR(py, y, 1e-12);
        }
    }
}

TEST(HemisphereTriangulation, IndexedLocateFindsWhatTestingEveryTriangleFinds)
{
    struct Case {
        const char* name;
        std::vector<float> points;
    };
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(0.05f, 0.95f);
    std::vector<float> scattered;
    for (int i = 0; i < 400; ++i)
        scattered.push_back(u(gen));
    const Case cases[] = {{"regular grid", gridPoints(9)}, {"scattered points", scattered}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HemisphereTriangulation t(c.points, false);
        t.triangulate();
        const int count = static_cast<int>(t.triangleCount());
        std::uniform_int_distribution<int> pick(-1, count - 1);
        std::uniform_real_distribution<double> q(0.0, 1.0);
        for (int trial = 0; trial < 4000; ++trial) {
            double x, y;
            if (trial % 2 == 0) {
                x = q(gen);
                y = q(gen);
            } else {
                // Points on shared edges and vertices: grid lines and sample points.
                const std::size_t p = static_cast<std::size_t>(trial) % (c.points.size() / 2);
                x = c.points[2 * p];
                // Odd trials alternate: 1, 5, 9 take a sample point itself, while 3, 7, 11 keep
                // only its x and pick a height along that vertical line.
                y = trial % 4 == 1 ? c.points[2 * p + 1] : 0.2 + 0.6 * q(gen);
            }
            const int last = pick(gen);
            // locate updates this variable on a hit, so the starting value stays in last, both for
            // the reference search and to check that a miss changes nothing.
            int lastFound = last;
            double w[3];
            const int found = t.locate(x, y, w, lastFound);
            EXPECT_EQ(found, locateByTestingEveryTriangle(t, x, y, last)) << x << "," << y << " after " << last;
            EXPECT_EQ(lastFound, found >= 0 ? found : last);
        }
    }
}

TEST(HemisphereTriangulation, IntersectLines)
{
    struct Case {
        const char* name;
        double a[2], d1[2], p[2], d2[2];
        double expected[2];
    };
    // The first case crosses y = 1 with x = 2. Parallel lines yield (0, 0), which the result alone
    // does not distinguish from a real crossing at the origin.
    const Case cases[] = {
        {"perpendicular", {0, 1}, {1, 0}, {2, 3}, {0, -1}, {2, 1}},
        {"oblique", {0, 0}, {1, 1}, {0, 2}, {1, -1}, {1, 1}},
        {"parallel gives the origin", {0, 1}, {1, 0}, {5, 3}, {-2, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double out[2];
        HemisphereTriangulation::intersectLines(c.a, c.d1, c.p, c.d2, out);
        EXPECT_NEAR(out[0], c.expected[0], 1e-12);
        EXPECT_NEAR(out[1], c.expected[1], 1e-12);
    }
}

TEST(HemisphereTriangulation, BoundaryArcsCoverTheFullCircleOnce)
{
    // Eleven points on a circle and its centre: the hull has one edge per ring point, hence 11
    // arcs.
    std::vector<float> points;
    for (int k = 0; k < 11; ++k) {
        const float phi = 0.37f + k * 6.2831853f / 11;
        points.insert(points.end(), {0.5f + 0.3f * std::cos(phi), 0.5f + 0.3f * std::sin(phi)});
    }
    points.insert(points.end(), {0.5f, 0.5f});
    HemisphereTriangulation t(points, false);
    t.triangulate();
    ASSERT_EQ(t.arcs().size(), 11u);
    double total = 0.0;
    int crossing = 0;
    for (const auto& arc : t.arcs()) {
        EXPECT_LT(arc.lower, arc.upper);
        EXPECT_LT(arc.upper - arc.lower, 3.14159f);
        total += arc.upper - arc.lower;
        // The arc that spans angle zero keeps an upper end beyond 2 pi instead of wrapping, so
        // lower < upper holds for it too.
        crossing += arc.upper > 6.2831853f ? 1 : 0;
    }
    EXPECT_NEAR(total, 2 * 3.14159265358979, 1e-5);
    EXPECT_EQ(crossing, 1);
}
