/*
 * Checks the triangles and hull edges that QHullInterface returns against those printed by qhull's
 * own command-line programs for the same points. Points travel as a flat x, y, x, y vector, are
 * written to a temporary file and redirected into the program, and come back as lists of point
 * indices. Both sides number the points by their place in the input, so results can be compared as
 * sets of indices. Further tests cover duplicate points, rejected or degenerate input and
 * concurrent use, without an outside program.
 */
#include <LUMERIX/utils/QHullInterface.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using LUMERIX::utils::QHullInterface;

namespace {

using Simplex = std::array<int, 3>;

// The fixed seed gives the same points on each run of a build. The result holds 2 * count values,
// point i at 2 * i and 2 * i + 1.
std::vector<double> randomPoints(int count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> xy;
    for (int i = 0; i < 2 * count; ++i)
        xy.push_back(u(gen));
    return xy;
}

// Sorting each triple and collecting them in a set removes the start vertex, the orientation and
// the order of the triangles: {2, 0, 1} and {1, 2, 0} both become {0, 1, 2}. A wrong orientation
// or a triangle listed twice therefore goes unnoticed here.
std::set<Simplex> sortedSimplices(const std::vector<int>& indices)
{
    std::set<Simplex> result;
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        Simplex s{indices[i], indices[i + 1], indices[i + 2]};
        std::sort(s.begin(), s.end());
        result.insert(s);
    }
    return result;
}

// Runs one of qhull's own programs on the points and reads its "i" output:
// a count line, then one line of vertex indices per facet.
std::vector<std::vector<int>> runQhullProgram(const std::string& program, const std::vector<double>& xy)
{
    lxtest::TempDir dir;
    std::ostringstream input;
    // 17 significant digits bring a double back exactly. With the stream's default of 6 the
    // program would triangulate slightly different points.
    input.precision(17);
    input << "2\n" << xy.size() / 2 << "\n";
    for (std::size_t i = 0; i < xy.size(); i += 2)
        input << xy[i] << " " << xy[i + 1] << "\n";
    const std::string file = dir.file("points.txt");
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_TRUE(lxtest::writeFileBytes(file, input.str()));
    const auto result = lxtest::runCommand(program + " < " + file);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::istringstream out(result.output);
    std::size_t count = 0;
    out >> count;
    std::string line;
    // Extraction stops in front of the newline, so the rest of the count line is consumed before
    // the facet lines are read.
    std::getline(out, line);
    std::vector<std::vector<int>> facets;
    while (std::getline(out, line) && facets.size() < count) {
        std::istringstream ls(line);
        std::vector<int> f;
        int v;
        while (ls >> v)
            f.push_back(v);
        if (!f.empty())
            facets.push_back(f);
    }
    EXPECT_EQ(facets.size(), count);
    return facets;
}

} // namespace

TEST(QHullInterface, DelaunayTrianglesEqualThoseOfQdelaunay)
{
    LXTEST_REQUIRE_PROGRAM("qdelaunay");
    struct Case {
        const char* name;
        int count;
        unsigned seed;
    };
    const Case cases[] = {{"five points", 5, 1}, {"forty points", 40, 2}, {"three hundred points", 300, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> xy = randomPoints(c.count, c.seed);
        QHullInterface hull(xy);
        std::vector<int> triangles;
        hull.delaunay(2, triangles);
        ASSERT_FALSE(triangles.empty());
        ASSERT_EQ(triangles.size() % 3, 0u);

        std::vector<int> flat;
        // Qt makes qhull triangulate facets with more than three vertices, which is why three
        // indices per line can be demanded below.
        for (const auto& f : runQhullProgram("qdelaunay Qt i", xy)) {
            ASSERT_EQ(f.size(), 3u);
            flat.insert(flat.end(), f.begin(), f.end());
        }
        EXPECT_EQ(sortedSimplices(triangles), sortedSimplices(flat));
    }
}

TEST(QHullInterface, ConvexHullEdgesAreThoseOfQconvexRunClockwise)
{
    LXTEST_REQUIRE_PROGRAM("qconvex");
    const std::vector<double> xy = randomPoints(60, 7);
    QHullInterface hull(xy);
    std::vector<int> edges;
    hull.convexHull(2, edges);
    ASSERT_EQ(edges.size() % 2, 0u);

    std::set<std::pair<int, int>> ours;
    for (std::size_t i = 0; i < edges.size(); i += 2)
        ours.insert({edges[i], edges[i + 1]});
    ASSERT_GE(ours.size(), 3u);   // a hull of points in general position
    // qconvex prints the edges counter-clockwise; ours run the other way.
    std::set<std::pair<int, int>> theirs;
    for (const auto& f : runQhullProgram("qconvex i", xy)) {
        // In two dimensions a hull facet is an edge, hence two indices.
        ASSERT_EQ(f.size(), 2u);
        theirs.insert({f[1], f[0]});
    }
    EXPECT_EQ(ours, theirs);

    // Every hull edge runs clockwise: all points lie on its right.
    for (const auto& e : ours) {
        const double ax = xy[2 * e.first], ay = xy[2 * e.first + 1];
        const double bx = xy[2 * e.second], by = xy[2 * e.second + 1];
        for (std::size_t p = 0; p < xy.size() / 2; ++p) {
            // The sign tells the side: for an edge from (0, 0) to (0, 1) the point (1, 0), on its
            // right, gives 0 * 0 - 1 * 1 = -1. The edge's own ends give 0, and the small bound
            // leaves room for rounding.
            const double cross = (bx - ax) * (xy[2 * p + 1] - ay) - (by - ay) * (xy[2 * p] - ax);
            EXPECT_LE(cross, 1e-12);
        }
    }
}

TEST(QHullInterface, DuplicatePointsStayOutOfTheTriangulation)
{
    // The unit square with one corner given twice.
    const std::vector<double> xy = {0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0.3, 0.6};
    QHullInterface hull(xy);
    std::vector<int> triangles;
    hull.delaunay(2, triangles);
    std::set<int> used(triangles.begin(), triangles.end());
    EXPECT_FALSE(used.count(2) && used.count(4)) << "both copies of (1, 1) became vertices";
    // Six points are given and indices 2 and 4 coincide, so five distinct vertices remain, the
    // inner point (0.3, 0.6) among them.
    EXPECT_EQ(used.size(), 5u);
}

TEST(QHullInterface, RejectsTooFewPointsAndReportsQhullFailures)
{
    struct Case {
        const char* name;
        std::vector<double> xy;
        bool hull;
        const char* message;
        bool invalidArgument;
    };
    // The first two sets fail on their point count. The five collinear points are numerous enough
    // to reach qhull, which cannot build a triangulation from them, so another exception type is
    // expected.
    const Case cases[] = {
        {"hull of two points", {0, 0, 1, 0}, true, "invalid point set", true},
        {"delaunay of three points", {0, 0, 1, 0, 0, 1}, false, "invalid point set", true},
        {"delaunay of collinear points", {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, false, "qhull failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QHullInterface q(c.xy);
        std::vector<int> out{42};
        // std::invalid_argument is a logic_error, not a runtime_error, so neither handler can
        // catch the other's exception and their order does not matter.
        try {
            if (c.hull)
                q.convexHull(2, out);
            else
                q.delaunay(2, out);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(c.invalidArgument);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // rfind with start position 0 can only match at the beginning, so this is a prefix
            // test.
            EXPECT_EQ(std::string(e.what()).rfind("EXCEPTION(", 0), 0u);
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.invalidArgument);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(QHullInterface, TriangulationsOnSeveralThreadsAtOnceAgree)
{
    const std::vector<double> xy = randomPoints(500, 11);
    std::vector<int> reference;
    QHullInterface(xy).delaunay(2, reference);

    // Sized before the threads start and not resized afterwards, so each thread can write its own
    // element without a lock.
    std::vector<std::vector<int>> results(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            // The same output vector is passed five times, so it can equal the reference only if a
            // call replaces the earlier content instead of appending to it.
            for (int repeat = 0; repeat < 5; ++repeat)
                QHullInterface(xy).delaunay(2, results[t]);
        });
    for (auto& th : threads)
        th.join();
    // Compared as plain vectors: the order of triangles and vertices must also be reproduced, not
    // just the set of triangles.
    for (const auto& r : results)
        EXPECT_EQ(r, reference);
}
