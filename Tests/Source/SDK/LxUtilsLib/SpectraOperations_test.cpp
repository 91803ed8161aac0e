/*
 * Exercises arithmetic on sampled spectra: integration weights, quantised hashing and comparison,
 * resampling, weighting, and bringing two spectra onto one grid. A table holds one spectrum per
 * row over a shared wavelength vector, so column j of the values belongs to wavelengths[j].
 * Expected results come from numpy run as a child process, from boost called directly, or from
 * inputs small enough to work out by hand.
 */
#include <LUMERIX/utils/Spectra.h>

#include "TestSupport.h"

#include <boost/container_hash/hash.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

using namespace wvf::resource;

namespace {

// Builds a table from its rows; each row needs one value per entry of w.
ReflectanceSpectra table(const std::vector<float>& w, const std::vector<std::vector<float>>& rows)
{
    ReflectanceSpectra r(w.size(), rows.size());
    r.wavelengths = w;
    for (std::size_t i = 0; i < rows.size(); ++i)
        r.setRow(i, rows[i]);
    return r;
}

// Both ends are included: ramp(400, 700, 10) has 31 samples. The slack of 1e-3 keeps the last
// sample when repeated float addition ends slightly above it.
std::vector<float> ramp(float first, float last, float step)
{
    std::vector<float> w;
    for (float x = first; x <= last + 1e-3f; x += step)
        w.push_back(x);
    return w;
}

} // namespace

// Independent oracle: numpy's trapezoid rule. The weight of sample i is the
// integral of the i-th unit vector, np.trapz(e_i, x).
TEST(SpectraOperations, IntegrationWeightsAreNumpysTrapezoidWeights)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // The uneven spacing makes the weights differ: an inner sample weighs half the distance
    // between its neighbours, (395 - 380) / 2 = 7.5 for 385, and the first one (385 - 380) / 2 =
    // 2.5.
    const std::vector<float> w = {380, 385, 395, 410, 412, 430, 455, 470};
    // The row of ones leaves the bare weights in column 0 of the matrix, and the second row shows
    // that weights are multiplied by the spectrum's values. The matrix is transposed against the
    // table: samples down, spectra across.
    const ReflectanceSpectra r = table(w, {{1, 1, 1, 1, 1, 1, 1, 1}, {0.5f, 1, 2, 0.25f, 3, 1, 0.75f, 2}});
    const ReflectanceSpectra::Matrix W = r.integrationMatrix(false);
    ASSERT_EQ(W.rows(), 8);
    ASSERT_EQ(W.cols(), 2);

    std::ostringstream script;
    script << "import numpy as np\nx = np.array([";
    for (float v : w)
        script << v << ",";
    // Falls back to np.trapz where numpy has no trapezoid; the short-circuit keeps np.trapz from
    // being looked up where it does.
    script << "], dtype=np.float64)\n"
           << "tr = getattr(np, 'trapezoid', None) or np.trapz\n"
           << "print(' '.join(repr(float(tr(np.eye(len(x))[i], x))) for i in range(len(x))))\n"
           << "u = np.linspace(x[0], x[-1], len(x))\n"
           << "print(' '.join(repr(float(tr(np.eye(len(u))[i], u))) for i in range(len(u))))\n";
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("trapz.py"), script.str()));
    const auto run = lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("trapz.py"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::istringstream values(run.output);
    // The script prints two lines of eight weights, and one stream reads both. This loop must
    // consume the first line before the uniform weights are read below.
    for (std::size_t i = 0; i < w.size(); ++i) {
        double weight = 0;
        values >> weight;
        EXPECT_NEAR(W(static_cast<Eigen::Index>(i), 0), weight, 1e-5) << i;
        EXPECT_NEAR(W(static_cast<Eigen::Index>(i), 1), weight * r.values(1, static_cast<Eigen::Index>(i)), 1e-4) << i;
    }
    // The uniform weights are those of an even grid over the same range.
    const ReflectanceSpectra::Matrix U = r.integrationMatrix(true);
    // 380 to 470 in seven equal steps is 90 / 7 = 12.857 per inner sample and half of that at the
    // two ends.
    for (std::size_t i = 0; i < w.size(); ++i) {
        double weight = 0;
        values >> weight;
        EXPECT_NEAR(U(static_cast<Eigen::Index>(i), 0), weight, 1e-4) << i;
    }
}

// Independent oracle: boost::hash_combine called directly on the quantised
// integers (truncation of s * x + 0.5).
TEST(SpectraOperations, QuantizedHashIsBoostHashCombine)
{
    // With scale 10, -0.25 becomes -2.5 + 0.5 = -2, and 400.01 becomes 4000.6, cut to 4000. With
    // scale 1e8 the latter is about 4e10, which needs the 64-bit integer.
    const std::vector<float> values = {0.0f, 1.0f, -0.25f, 400.01f, 1e-9f, 3.3e-5f};
    for (const float scale : {1e8f, 10.0f}) {
        SCOPED_TRACE(scale);
        for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{0x1234567890abcdefull}}) {
            std::size_t expected = seed;
            for (float v : values)
                boost::hash_combine(expected, static_cast<std::int64_t>(scale * v + 0.5f));
            EXPECT_EQ(quantizedHash(values, scale, seed), expected);
        }
    }
    // A matrix is hashed row by row.
    const ReflectanceSpectra r = table({1, 2, 3}, {{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(quantizedHash(r.values, 10.0f, 7), quantizedHash(std::vector<float>{1, 2, 3, 4, 5, 6}, 10.0f, 7));
}

TEST(SpectraOperations, EquivalenceIsQuantised)
{
    struct Case {
        float a;
        float b;
        bool equivalent;
    };
    // Wavelengths are quantised with the scale 10: 400.00 and 400.01 both give 4000, while 400.1
    // gives 4001.
    const Case cases[] = {{400.00f, 400.01f, true}, {400.0f, 400.1f, false}, {500.0f, 500.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        const Spectrum a({c.a, 600.0f}, {0.5f, 0.25f});
        const Spectrum b({c.b, 600.0f}, {0.5f, 0.25f});
        EXPECT_EQ(a.isEquivalent(b, 1e8f, 10.0f), c.equivalent);
        EXPECT_EQ(ReflectanceSpectra(a).isEquivalent(ReflectanceSpectra(b), 1e8f, 10.0f), c.equivalent);
        // Equality stays exact, so the first pair is equivalent yet not equal.
        EXPECT_EQ(a == b, c.a == c.b);
    }
    // Values use the fine scale 1e8, where a difference of 1e-7 is about ten steps; at scale 10
    // the two would coincide.
    EXPECT_FALSE(Spectrum({1, 2}, {0.5f, 0.25f}).isEquivalent(Spectrum({1, 2}, {0.5f, 0.2500001f}), 1e8f, 10.0f));
    EXPECT_FALSE(Spectrum({1, 2}, {0, 0}).isEquivalent(Spectrum({1, 2, 3}, {0, 0, 0}), 1e8f, 10.0f));
}

TEST(SpectraOperations, ResampleInPlace)
{
    Spectrum s({400, 500, 600}, {1, 2, 3});
    const Spectrum copy = s;
    s.resampleTo({400, 500, 600});
    EXPECT_EQ(s, copy) << "the same grid changes nothing";
    s.resampleTo({400, 450, 500, 550, 600});
    EXPECT_EQ(s, copy.resampled({400, 450, 500, 550, 600}));
    EXPECT_NEAR(s.values[1], 1.5f, 1e-5f) << "a straight line stays one";

    ReflectanceSpectra r = table({400, 500, 600}, {{1, 2, 3}, {3, 3, 3}});
    r.resampleTo({400, 450, 500});
    ASSERT_EQ(r.rows(), 2u);
    EXPECT_EQ(r.wavelengths, (std::vector<float>{400, 450, 500}));
    EXPECT_NEAR(r.values(1, 1), 3.0f, 1e-5f);

    // After the resampling a row has three values, one for each of 400, 450 and 500; the row of
    // two further down is therefore refused.
    r.appendRow({7, 8, 9});
    EXPECT_EQ(r.rows(), 3u);
    EXPECT_EQ(r.values(2, 1), 8.0f);
    EXPECT_EQ(r.values(1, 0), 3.0f) << "existing rows stay";
    EXPECT_THROW(r.appendRow({1, 2}), std::invalid_argument);

    // Each column is multiplied by the weight at its wavelength: 7 * 2 = 14 and 8 * 0 = 0 in the
    // appended row.
    r.weightBy(Spectrum({400, 450, 500}, {2, 0, 1}));
    EXPECT_EQ(r.values(2, 0), 14.0f);
    EXPECT_EQ(r.values(2, 1), 0.0f);
}

TEST(SpectraOperations, AlignWavelengths)
{
    struct Case {
        const char* what;
        std::vector<float> a;
        std::vector<float> b;
        bool uniform;
        std::vector<float> expected;
    };
    const std::vector<float> fine = ramp(380, 780, 5);
    const std::vector<float> coarse = ramp(400, 700, 10);
    // The expected grid covers the overlap of both ranges in the finer of the two steps: 400 to
    // 700 by 10 with 380 to 600 by 5 gives 400 to 600 by 5. Where one grid lies inside the other
    // and is no coarser, that is its own grid. The 20 nm row takes b's grid for the same reason.
    // Uniform asks for 1 nm, unless a step is already finer, as 0.5 is.
    const Case cases[] = {
        {"b onto a inside", ramp(400, 700, 5), ramp(380, 780, 10), false, ramp(400, 700, 5)},
        {"a inside but coarser: common grid", coarse, fine, false, ramp(400, 700, 5)},
        {"a finer around b: common grid of a's step", fine, coarse, false, ramp(400, 700, 5)},
        {"a onto b inside", ramp(380, 780, 20), coarse, false, coarse},
        {"common grid of the finer step", ramp(400, 700, 10), ramp(380, 600, 5), false, ramp(400, 600, 5)},
        {"uniform: 1 nm", ramp(400, 700, 10), ramp(380, 780, 5), true, ramp(400, 700, 1)},
        {"uniform: finer step", ramp(400, 500, 0.5f), ramp(380, 780, 5), true, ramp(400, 500, 0.5f)},
        {"no overlap", ramp(300, 350, 10), ramp(400, 700, 10), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReflectanceSpectra a = table(c.a, {std::vector<float>(c.a.size(), 1.0f)});
        Spectrum b(c.b, std::vector<float>(c.b.size(), 1.0f));
        // Ranges that do not overlap also count as aligned: the call returns true and leaves both
        // grids empty.
        EXPECT_TRUE(alignWavelengths(a, b, c.uniform));
        ASSERT_EQ(a.wavelengths.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(a.wavelengths[i], c.expected[i], 1e-3f);
        // Exact equality is required, since samples of the two are paired by index once aligned.
        EXPECT_EQ(a.wavelengths, b.wavelengths);
        EXPECT_EQ(b.values.size(), b.wavelengths.size());
    }
}

// Grids whose step is not positive (one sample, equal or descending ends)
// gave alignment a step of 0 or below; such grids are left as they are.
TEST(SpectraOperations, AlignmentRefusesGridsWithoutAPositiveStep)
{
    const std::vector<std::vector<float>> bad = {{500}, {500, 500, 500}, {600, 500, 400}, {}};
    for (const auto& w : bad) {
        SCOPED_TRACE(w.size());
        // 31 is (700 - 400) / 10 + 1, the length of the ramp.
        ReflectanceSpectra a = table(ramp(400, 700, 10), {std::vector<float>(31, 1.0f)});
        Spectrum b(w, std::vector<float>(w.size(), 1.0f));
        EXPECT_FALSE(alignWavelengths(a, b, false));
        EXPECT_FALSE(alignWavelengths(a, b, true));
        // Checked after both calls, so neither mode may have touched a grid before refusing.
        EXPECT_EQ(a.wavelengths.size(), 31u);
        EXPECT_EQ(b.wavelengths, w);
    }
}
