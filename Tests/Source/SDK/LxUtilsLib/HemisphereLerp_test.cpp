/*
 * Tests a lookup table that maps each grid cell of a stereographic disc to three sample indices
 * and weights. Sample directions are converted to disc points and triangulated, then the cells are
 * filled row by row: barycentric weights inside the hull of the samples, two-sample weights
 * between the hull and the horizon. The grid size and the fade option are set before a build, and
 * lookups, dense export and restoring work on the finished table. Further tests cover failed and
 * cancelled builds, which leave the table empty, and identical results for different thread
 * counts.
 */
#include <LUMERIX/utils/HemisphereLerp.h>

#include "core/RecordingListener.h"
#include "SdkErrorText.h"

#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <base/MathConstants.h>

using LUMERIX::utils::HemisphereLerp;
using LUMERIX::utils::kPointAngles;
using LUMERIX::utils::kPointDisc;
using Lerp = HemisphereLerp<float>;

namespace {

using base::kPiF;

// Rings of directions around the pole: (polar angle in degrees, count).
std::vector<float> ringDirections(const std::vector<std::pair<float, int>>& rings, float twist = 0.3f)
{
    // Three floats per direction, ring after ring, so sample indices follow the order of the
    // rings. Ring r is turned by twist * r of its own point spacing, which keeps the points of
    // neighbouring rings from lining up. A ring at 0 degrees gives the pole (0, 0, 1).
    std::vector<float> d;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const float theta = rings[r].first * kPiF / 180.0f;
        for (int k = 0; k < rings[r].second; ++k) {
            const float phi = (static_cast<float>(k) + twist * static_cast<float>(r)) * 2.0f * kPiF / rings[r].second;
            d.push_back(std::sin(theta) * std::cos(phi));
            d.push_back(std::sin(theta) * std::sin(phi));
            d.push_back(std::cos(theta));
        }
    }
    return d;
}

// 1 + 6 + 12 + 18 + 24 = 61 samples, few enough for the 8-bit indices of the dense grid. The
// outermost ring at 72 degrees leaves a band up to the horizon that lies outside the hull.
const std::vector<std::pair<float, int>> kRings = {{0, 1}, {20, 6}, {40, 12}, {60, 18}, {72, 24}};

using lxtest::RecordingListener;

bool sameRecords(const Lerp& a, const Lerp& b)
{
    // The sizes must agree first, because memcmp reads as many bytes from b as a holds. Comparing
    // bytes is stricter than comparing floats: 0 and -0 count as different.
    if (a.records().size() != b.records().size() || a.rows().size() != b.rows().size())
        return false;
    return std::memcmp(a.records().data(), b.records().data(), a.records().size() * sizeof(Lerp::Record)) == 0 &&
           std::memcmp(a.rows().data(), b.rows().data(), a.rows().size() * sizeof(Lerp::RowEntry)) == 0;
}

} // namespace

TEST(HemisphereLerp, StereographicConversions)
{
    float u, v, theta, phi;
    // At the pole the azimuth has no influence: any value must land on the centre of the disc.
    LUMERIX::utils::directionToStereographic(0.0f, 1.0f, u, v);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // The horizon maps onto the rim, radius 0.5 around the centre.
    for (float azimuth : {0.0f, 1.0f, 2.5f, 4.0f, 6.0f}) {
        LUMERIX::utils::directionToStereographic(kPiF / 2, azimuth, u, v);
        EXPECT_NEAR(std::hypot(u - 0.5f, v - 0.5f), 0.5f, 1e-6f);
        LUMERIX::utils::stereographicToDirection(u, v, theta, phi);
        EXPECT_NEAR(theta, kPiF / 2, 1e-5f);
        EXPECT_NEAR(phi, azimuth, 1e-5f);
    }
    // A negative azimuth from atan2 comes back in [0, 2 pi).
    LUMERIX::utils::stereographicToDirection(0.5f, 0.3f, theta, phi);
    // The offset from the centre is (0, -0.2), for which atan2 gives -pi/2; adding a full turn
    // makes it 3 pi/2.
    EXPECT_NEAR(phi, 1.5f * kPiF, 1e-5f);
}

TEST(HemisphereLerp, ConvertPointsRoundTripsAndRejectsUnknownKinds)
{
    const std::vector<float> directions = ringDirections({{0, 1}, {35, 5}, {80, 7}});
    std::vector<float> disc, angles, back, fromAngles;
    Lerp::convertVectorsToPoints(directions, disc, kPointDisc);
    Lerp::convertVectorsToPoints(directions, angles, kPointAngles);
    // Two routes to the disc, straight from the vectors and by way of the angles, have to meet at
    // the same points.
    Lerp::convertPoints(angles, kPointAngles, fromAngles, kPointDisc);
    ASSERT_EQ(disc.size(), fromAngles.size());
    for (std::size_t i = 0; i < disc.size(); ++i)
        EXPECT_NEAR(disc[i], fromAngles[i], 1e-6f);
    for (int kind : {kPointDisc, kPointAngles}) {
        SCOPED_TRACE(kind);
        Lerp::convertPointsToVectors(kind == kPointDisc ? disc : angles, kind, back);
        ASSERT_EQ(back.size(), directions.size());
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_NEAR(back[i], directions[i], 2e-6f);
    }
    std::vector<float> same;
    // With equal source and target kinds the values must come through bit for bit, hence no
    // tolerance.
    Lerp::convertPoints(disc, kPointDisc, same, kPointDisc);
    EXPECT_EQ(same, disc);

    // An unknown kind is refused both as the source and as the target of a conversion.
    for (int bad : {0, 3, -1}) {
        std::vector<float> out;
        try {
            Lerp::convertPoints(disc, bad, out, kPointDisc);
            ADD_FAILURE() << "no exception for kind " << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("Invalid point representation"), std::string::npos);
        }
        EXPECT_THROW(Lerp::convertPointsToVectors(disc, bad, out), std::invalid_argument);
        EXPECT_THROW(Lerp::convertVectorsToPoints(directions, out, bad), std::invalid_argument);
    }
}

TEST(HemisphereLerp, RowTableCoversTheCellsInsideTheDisc)
{
    Lerp lerp;
    lerp.setGridSize(4);
    lerp.buildFromPoints(ringDirections(kRings));
    ASSERT_EQ(lerp.rows().size(), 4u);
    // Each entry is first column, cell count and offset into the records. In a grid of 4 the cell
    // centres lie at -0.375, -0.125, 0.125 and 0.375 from the middle. In row 0 the corner cell has
    // 0.1406 + 0.1406 = 0.281, not below 0.25, while its neighbour has 0.156, so the row starts at
    // column 1 with 2 cells. The offsets are the running sum of the counts, 0, 2, 6, 10, and end
    // at 12 records.
    const Lerp::RowEntry expected[] = {{1, 2, 0}, {0, 4, 2}, {0, 4, 6}, {1, 2, 10}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lerp.rows()[i].first, expected[i].first);
        EXPECT_EQ(lerp.rows()[i].count, expected[i].count);
        EXPECT_EQ(lerp.rows()[i].offset, expected[i].offset);
    }
    EXPECT_EQ(lerp.records().size(), 12u);

    // Larger grids: a cell is covered exactly when its centre lies inside the disc.
    lerp.setGridSize(37);
    lerp.buildFromPoints(ringDirections(kRings));
    for (int i = 0; i < 37; ++i)
        for (int j = 0; j < 37; ++j) {
            // Columns run along x and rows along y, both measured from the disc centre, where the
            // rim has a squared radius of 0.25.
            const float x = (j + 0.5f) / 37 - 0.5f, y = (i + 0.5f) / 37 - 0.5f;
            const auto& row = lerp.rows()[i];
            EXPECT_EQ(j >= row.first && j < row.first + row.count, x * x + y * y < 0.25f) << i << "," << j;
        }
}

TEST(HemisphereLerp, InsideTheHullWeightsAreBarycentricAndReproduceLinearFunctions)
{
    const std::vector<float> directions = ringDirections(kRings);
    std::vector<float> disc;
    Lerp::convertVectorsToPoints(directions, disc, kPointDisc);
    const std::size_t count = disc.size() / 2;
    // A linear function of the disc point: interpolating its sample values
    // barycentrically must give its value at the cell centre.
    auto f = [](float u, float v) { return 0.3f + 1.7f * u - 0.9f * v; };

    Lerp lerp;
    lerp.setGridSize(64);
    lerp.build(disc);
    // The disc radius of a polar angle is 0.5 * tan(angle / 2), here 0.5 * tan(36 degrees) =
    // 0.363. The 24 points of the ring form a polygon whose edge midpoints are closer to the
    // centre by cos(pi / 24), which gives about 0.360.
    const float hullRadius = std::tan(72.0f * kPiF / 360.0f) * 0.5f * std::cos(kPiF / 24);   // inscribed radius
    int inside = 0, outside = 0;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            const float u = (j + 0.5f) / 64, v = (i + 0.5f) / 64;
            const float r = std::hypot(u - 0.5f, v - 0.5f);
            // Cells outside the disc have no record of their own, so the sum and index rules below
            // do not apply to them.
            if (r >= 0.5f)
                continue;
            const auto& rec = lerp.cellAt(u, v);
            const float sum = rec.weights[0] + rec.weights[1] + rec.weights[2];
            EXPECT_NEAR(sum, 1.0f, 1e-5f) << u << "," << v;
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(rec.indices[k], 0);
                EXPECT_LT(rec.indices[k], static_cast<int>(count));
                EXPECT_GE(rec.weights[k], -1e-6f);
            }
            // The margins of 2 percent skip the cells near the polygon's edge. Below 0.353 a cell
            // is inside whatever its azimuth, and above 0.367 it is beyond even the corners at
            // 0.363.
            if (r < hullRadius * 0.98f) {
                ++inside;
                float value = 0.0f;
                for (int k = 0; k < 3; ++k)
                    value += rec.weights[k] * f(disc[2 * rec.indices[k]], disc[2 * rec.indices[k] + 1]);
                EXPECT_NEAR(value, f(u, v), 1e-5f) << u << "," << v;
            } else if (r > hullRadius * 1.02f) {
                ++outside;
                // Between hull and rim only two samples contribute; the third slot is filled with
                // index 0 and weight 0, so code that sums all three still gets the right value.
                EXPECT_EQ(rec.indices[2], 0);
                EXPECT_EQ(rec.weights[2], 0.0f);
            }
        }
    // Guards against a test that passes because hardly any cell reached one of the two branches.
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 100);
}

TEST(HemisphereLerp, FadeToRimLowersTheWeightsTowardsTheHorizon)
{
    const std::vector<float> directions = ringDirections(kRings);
    Lerp plain, faded;
    // A cell of this grid is about 0.002 wide, fine enough to tell the last radii of the walk,
    // 0.495 and 0.498, apart.
    plain.setGridSize(512);
    faded.setGridSize(512);
    faded.setFadeToRim(true);
    plain.buildFromPoints(directions);
    faded.buildFromPoints(directions);

    // Walk outwards along one azimuth beyond the hull.
    const float azimuth = 0.4f;
    // Starts above any possible sum, so the first radius passes the comparison with its
    // predecessor.
    float previous = 2.0f;
    for (float r : {0.40f, 0.42f, 0.44f, 0.46f, 0.48f, 0.49f, 0.495f, 0.498f}) {
        const float u = 0.5f + r * std::cos(azimuth), v = 0.5f + r * std::sin(azimuth);
        const auto& p = plain.cellAt(u, v);
        const auto& f = faded.cellAt(u, v);
        EXPECT_NEAR(p.weights[0] + p.weights[1], 1.0f, 1e-6f);
        // Fading scales the weights but must not change which samples are chosen.
        EXPECT_EQ(p.indices[0], f.indices[0]);
        EXPECT_EQ(p.indices[1], f.indices[1]);
        const float fadedSum = f.weights[0] + f.weights[1];
        EXPECT_LT(fadedSum, 1.0f);
        EXPECT_LE(fadedSum, previous + 1e-6f);
        previous = fadedSum;
    }
    EXPECT_LT(previous, 0.03f);   // a cell just inside the rim keeps almost nothing
}

TEST(HemisphereLerp, ArcAcrossAzimuthZeroServesBothSides)
{
    // One ring whose hull edge straddles azimuth 0: points at +-15 degrees etc.
    std::vector<float> angles;
    // The samples at 15 and 345 degrees get indices 0 and 5, and the hull edge between them
    // crosses azimuth 0.
    for (float deg : {15.0f, 75.0f, 135.0f, 195.0f, 255.0f, 345.0f}) {
        angles.push_back(50.0f * kPiF / 180.0f);
        angles.push_back(deg * kPiF / 180.0f);
    }
    std::vector<float> disc;
    Lerp::convertPoints(angles, kPointAngles, disc, kPointDisc);
    Lerp lerp;
    lerp.setGridSize(256);
    lerp.build(disc);
    for (float deg : {355.0f, 359.0f, 1.0f, 5.0f}) {
        SCOPED_TRACE(deg);
        // A polar angle of 80 degrees lies beyond the ring at 50, so the answer comes from the two
        // samples of the nearest hull edge.
        const float point[2] = {80.0f * kPiF / 180.0f, deg * kPiF / 180.0f};
        std::int32_t idx[3];
        float w[3];
        lerp.weights(point, idx, w, kPointAngles);
        // The order of the two indices is left open; the set comparison and the choice of w345
        // accept either.
        EXPECT_EQ(std::set<int>({idx[0], idx[1]}), std::set<int>({0, 5}));
        EXPECT_NEAR(w[0] + w[1], 1.0f, 1e-6f);
        // The sample at 345 degrees weighs more the closer the point is to it.
        const float w345 = idx[0] == 5 ? w[0] : w[1];
        // Azimuths above 180 become negative so that the 30 degree arc is continuous: 355 turns
        // into -5 and gives 20 / 30 = 0.667, while 5 gives 10 / 30 = 0.333. The tolerance is
        // needed because a lookup returns the weights of a whole cell, not of the exact point.
        const float expected = (15.0f - (deg > 180.0f ? deg - 360.0f : deg)) / 30.0f;
        EXPECT_NEAR(w345, expected, 0.03f);
    }
}

TEST(HemisphereLerp, EmptyTablesAndPointsOffTheGridGiveTheFixedAnswers)
{
    Lerp lerp;
    lerp.setGridSize(16);
    // Two points span no triangle. That is not an error: the build returns normally and leaves the
    // table empty.
    lerp.build({0.5f, 0.5f, 0.7f, 0.5f});   // two points: no table
    EXPECT_TRUE(lerp.records().empty());
    const float point[2] = {0.5f, 0.5f};
    // Starting values of 7 reveal any output that the call does not write.
    std::int32_t idx[3] = {7, 7, 7};
    float w[3] = {7, 7, 7};
    lerp.weights(point, idx, w, kPointDisc);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 0);
    EXPECT_EQ(idx[2], 0);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[1], 0.0f);
    EXPECT_EQ(w[2], 0.0f);

    std::vector<std::uint8_t> denseIdx;
    std::vector<float> denseW;
    lerp.denseGrid(denseIdx, denseW);
    ASSERT_EQ(denseW.size(), 16u * 16u * 3u);
    // Without a table the dense grid still has its full size, and every weight is one third.
    for (float x : denseW)
        EXPECT_FLOAT_EQ(x, 1.0f / 3.0f);

    lerp.buildFromPoints(ringDirections(kRings));
    // Coordinates of exactly 1 are already past the last cell, and (0.02, 0.02) is inside the
    // square but outside the disc. NaN and 1e30 have no valid cell number, so they must be caught
    // before any index is formed from them.
    for (auto uv : {std::pair<float, float>{1.0f, 0.5f}, {0.5f, 1.0f}, {-1.5f, 0.5f}, {0.02f, 0.02f},
                    {NAN, 0.5f}, {1e30f, 0.5f}}) {
        const auto& rec = lerp.cellAt(uv.first, uv.second);
        // The addresses are compared: all such points share the one fallback record.
        EXPECT_EQ(&rec, &lerp.fallback()) << uv.first << "," << uv.second;
    }
    EXPECT_EQ(lerp.fallback().weights[0], 0.0f);
}

TEST(HemisphereLerp, DenseGridMatchesTheCellRecords)
{
    Lerp lerp;
    lerp.setGridSize(24);
    lerp.setFadeToRim(true);
    lerp.buildFromPoints(ringDirections(kRings));
    std::vector<std::uint8_t> idx;
    std::vector<float> w;
    lerp.denseGrid(idx, w);
    ASSERT_EQ(idx.size(), 24u * 24u * 3u);
    for (int i = 0; i < 24; ++i)
        for (int j = 0; j < 24; ++j) {
            const auto& rec = lerp.cellAt((j + 0.5f) / 24, (i + 0.5f) / 24);
            // Cells are laid out row by row with three entries each. Corner cells outside the disc
            // are included and carry the values of the fallback record.
            const std::size_t cell = (static_cast<std::size_t>(i) * 24 + j) * 3;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(idx[cell + k], static_cast<std::uint8_t>(rec.indices[k]));
                EXPECT_EQ(w[cell + k], rec.weights[k]);
            }
        }
    std::vector<std::uint8_t> legacyIdx;
    std::vector<float> legacyW;
    lerp.exportLookupTables(legacyIdx, legacyW);
    EXPECT_EQ(legacyIdx, idx);
    EXPECT_EQ(legacyW, w);
}

TEST(HemisphereLerp, SetTableRestoresABuiltTableAndRejectsMismatches)
{
    Lerp built;
    built.setGridSize(50);
    built.setFadeToRim(true);
    built.buildFromPoints(ringDirections(kRings));

    Lerp restored;
    // Only the grid size and the records are handed over, so the row table has to be derived again
    // from the grid size; sameRecords compares it as well.
    restored.setTable(50, built.records());
    EXPECT_EQ(restored.gridSize(), 50);
    EXPECT_TRUE(sameRecords(built, restored));

    struct Case {
        const char* name;
        int R;
        std::size_t records;
    };
    // The record count has to equal the number of cells inside the disc for the given grid: 12
    // records fit a grid of 4, not one of 2000000000.
    const Case cases[] = {{"zero grid", 0, 0},
                          {"negative grid", -3, 10},
                          {"one record short", 50, built.records().size() - 1},
                          {"huge grid for few records", 2000000000, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Lerp::Record> records(built.records().begin(),
                                          built.records().begin() + static_cast<std::ptrdiff_t>(std::min(c.records, built.records().size())));
        records.resize(c.records, Lerp::Record{{0, 0, 0}, {0, 0, 0}});
        EXPECT_THROW(restored.setTable(c.R, records), std::invalid_argument);
        // A refused table must leave the earlier one fully usable, including its grid size.
        EXPECT_TRUE(sameRecords(built, restored));   // unchanged
        EXPECT_EQ(restored.gridSize(), 50);
    }
}

TEST(HemisphereLerp, SamplesThatDoNotSurroundThePoleCannotFillTheTable)
{
    std::vector<float> angles;
    // All azimuths lie between 10 and 70 degrees, so the hull does not contain the pole. The added
    // deg / 400 is in radians and spreads the polar angles from about 61 to 70 degrees, which
    // keeps the samples off a common circle.
    for (float deg : {10.0f, 40.0f, 70.0f, 25.0f})
        angles.insert(angles.end(), {60.0f * kPiF / 180.0f + deg / 400.0f, deg * kPiF / 180.0f});
    std::vector<float> disc;
    Lerp::convertPoints(angles, kPointAngles, disc, kPointDisc);
    Lerp lerp;
    lerp.setGridSize(32);
    try {
        lerp.build(disc);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Lowinterp not completely filled"), std::string::npos);
    }
    // After the exception no partly filled table may remain.
    EXPECT_TRUE(lerp.records().empty());
    EXPECT_TRUE(lerp.rows().empty());
}

TEST(HemisphereLerp, ReportsProgressFromStartToEnd)
{
    Lerp lerp;
    lerp.setGridSize(200);
    RecordingListener listener;
    lerp.buildFromPoints(ringDirections(kRings), &listener);
    ASSERT_GE(listener.progress.size(), 2u);
    // The first report, 0.05, comes once the triangulation is done; the rows account for the
    // reports after it.
    EXPECT_DOUBLE_EQ(listener.progress.front(), 0.05);
    EXPECT_DOUBLE_EQ(listener.progress.back(), 1.0);
    for (std::size_t i = 1; i < listener.progress.size(); ++i)
        EXPECT_GE(listener.progress[i], listener.progress[i - 1]);
}

// The build asks the listener once per row; a cancel stops it at the next
// row and ends it as a failed build: the table empty, the SDK error raised,
// no report of the end.
TEST(HemisphereLerp, CancelStopsTheBuildAtTheNextRow)
{
    struct Case {
        const char* name;
        int budget;   // 0: none
        std::function<bool(const RecordingListener&)> cancelWhen;
        std::vector<double> serialReports;   // what one thread reports; empty: not checked
    };
    // Equals the grid size set below, since progress during the rows is the number of finished
    // rows divided by all rows.
    const double n = 1024.0;
    std::vector<double> halfWay = {0.05};
    // One thread reports every 50 rows: 500 / 1024 = 0.488 is still below one half, 550 / 1024 =
    // 0.537 is not. The cancel then takes effect at the next row, so 550 is the last entry.
    for (int done = 50; done <= 550; done += 50)
        halfWay.push_back(done / n);   // 550 rows are the first report beyond one half
    auto afterFirstReport = [](const RecordingListener& l) { return !l.progress.empty(); };
    auto pastHalf = [](const RecordingListener& l) { return !l.progress.empty() && l.progress.back() >= 0.5; };
    // In a team the reports depend on timing; the calling thread's fifth
    // question comes while it still has rows of its own.
    auto fifthQuestion = [](const RecordingListener& l) { return l.cancelQueries >= 5; };
    const Case cases[] = {
        {"after the triangulation, one thread", 1, afterFirstReport, {0.05}},
        {"after the triangulation, a team", 0, afterFirstReport, {0.05}},
        {"half way, one thread", 1, pastHalf, halfWay},
        {"during the rows, a team", 0, fifthQuestion, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lerp lerp;
        lerp.setGridSize(1024);
        RecordingListener listener;
        listener.cancelWhen = c.cancelWhen;
        auto build = [&] { lerp.buildFromPoints(ringDirections(kRings), &listener); };
        std::string error;
        if (c.budget > 0) {
            // The budget has to stay alive while the build runs, so the call is made inside its
            // scope.
            const LUMERIX::utils::ThreadBudget budget(c.budget);
            error = lxtest::sdkErrorOf(build);
        } else {
            error = lxtest::sdkErrorOf(build);
        }
        EXPECT_EQ(error, "Interpolation table build canceled");
        EXPECT_TRUE(lerp.records().empty());
        EXPECT_TRUE(lerp.rows().empty());
        ASSERT_FALSE(listener.progress.empty());
        EXPECT_LT(listener.progress.back(), 1.0);
        if (!c.serialReports.empty()) {
            EXPECT_EQ(listener.progress, c.serialReports);
        }
    }
}

TEST(HemisphereLerp, BuildsAreDeterministicAcrossThreadCountsAndConcurrentBuilds)
{
    const std::vector<float> directions = ringDirections({{0, 1}, {15, 7}, {33, 13}, {51, 19}, {68, 23}, {80, 29}});
    Lerp serial;
    serial.setGridSize(320);   // large enough for the rows to run on a thread team
    serial.setFadeToRim(true);
    // The thread count set here outlasts the test, so the old value is kept and put back after the
    // serial build.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    serial.buildFromPoints(directions);
    omp_set_num_threads(threads);

    // Copying carries over the grid size and the fade setting, so that both builds start from the
    // same options.
    Lerp parallel = serial;
    parallel.buildFromPoints(directions);
    EXPECT_TRUE(sameRecords(serial, parallel));

    std::vector<Lerp> tables(4, serial);
    std::vector<std::thread> workers;
    // Each thread builds into its own table, and the only thing they share is the list of
    // directions, which is read but not changed.
    for (auto& t : tables)
        workers.emplace_back([&t, &directions] { t.buildFromPoints(directions); });
    // All threads must finish before the tables are compared, and before the objects they refer to
    // go out of scope.
    for (auto& w : workers)
        w.join();
    for (const auto& t : tables)
        EXPECT_TRUE(sameRecords(serial, t));
}

TEST(HemisphereLerp, DenseGridRefusesIndicesBeyondEightBits)
{
    // 300 samples: cells near the last ring interpolate samples above 255.
    Lerp lerp;
    lerp.setGridSize(32);
    // 1 + 99 + 100 + 100 samples put the last ring at indices 200 to 299. The build copes with
    // them; only the conversion to 8 bits must refuse, as 256 would otherwise wrap to 0.
    lerp.buildFromPoints(ringDirections({{0, 1}, {30, 99}, {60, 100}, {80, 100}}));
    std::vector<std::uint8_t> indices;
    std::vector<float> weights;
    EXPECT_THROW(lerp.denseGrid(indices, weights), std::runtime_error);

    Lerp small;
    small.setGridSize(32);
    small.buildFromPoints(ringDirections(kRings));
    // The same vectors are passed again after the failed call, and have to end up with the full
    // size for the 61 samples of kRings.
    EXPECT_NO_THROW(small.denseGrid(indices, weights));
    EXPECT_EQ(indices.size(), 32u * 32u * 3u);
}
