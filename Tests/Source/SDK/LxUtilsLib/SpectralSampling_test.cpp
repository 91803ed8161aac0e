/*
 * Checks how wavelength grids are built, how values are carried from one grid to another, and how
 * whole spectra and reflectance tables use both. Grids are plain float vectors in ascending order;
 * values travel beside them in arrays of the same length. A resampler is built once from a source
 * and a target grid, then applied to value arrays: it smooths only when the target is coarser, and
 * wavelengths outside the source read 0. Expected numbers come from closed forms, small hand-made
 * cases and, for the spline, a Python script run as a separate process.
 */
#include <LUMERIX/utils/SpectralSampling.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using LUMERIX::utils::Spectrum;
using LUMERIX::utils::SpectralResampler;
using wvf::resource::ReflectanceSpectra;

// Builds test grids without calling the code under test. The step must be positive, since a zero
// step would never get past the end; a first value well above the last gives an empty vector.
std::vector<float> evenly(float first, float last, float step)
{
    std::vector<float> v;
    // Each value is computed from the index rather than by repeated addition, so rounding does not
    // build up. The 1e-3 slack keeps an end point that lands a hair above the last value: 380 to
    // 780 by 5 gives 81 values.
    for (int i = 0; first + step * static_cast<float>(i) <= last + 1e-3f; ++i) {
        v.push_back(first + step * static_cast<float>(i));
    }
    return v;
}

TEST(SpectralSampling, EvenSamplings)
{
    struct Case {
        float first;
        float last;
        float step;
        std::size_t count;
    };
    // The count is the whole steps that fit plus one, and both ends are kept by stretching the
    // spacing. 380 to 781 by 5 fits 80 steps, so 81 values lie 401/80 = 5.0125 apart; 0 to 1 by 10
    // still gives both ends. Equal or reversed ends give nothing.
    const Case cases[] = {
        {380, 730, 10, 36}, {380, 780, 5, 81}, {5, 5, 1, 0}, {6, 5, 1, 0}, {0, 1, 10, 2}, {380, 781, 5, 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.last << " " << c.step);
        const auto values = LUMERIX::utils::spectralSampling(c.first, c.last, c.step);
        ASSERT_EQ(values.size(), c.count);
        // Guards front() and back(), which are undefined on an empty vector. No case has a count
        // of 1, so the division by count - 1 below is never by zero.
        if (c.count > 0) {
            EXPECT_EQ(values.front(), c.first);
            EXPECT_EQ(values.back(), c.last);
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Worked out in double and rounded to float once, because the comparison is exact:
                // a sampling that adds up float steps could miss by a last digit.
                const double expected = c.first + i * (double(c.last) - c.first) / double(c.count - 1);
                EXPECT_EQ(values[i], static_cast<float>(expected));
            }
        }
    }
    const auto tens = LUMERIX::utils::spectralSampling(380, 730, 10);
    EXPECT_EQ(tens[1], 390.0f);
    EXPECT_EQ(tens[35], 730.0f);
    EXPECT_THROW(LUMERIX::utils::spectralSampling(380, 730, 0), std::invalid_argument);
    EXPECT_THROW(LUMERIX::utils::spectralSampling(380, 730, -5), std::invalid_argument);
}

TEST(SpectralSampling, WavelengthRangeAccumulates)
{
    // 350 / 2 + 1 = 176 values.
    const auto values = LUMERIX::utils::wavelengthRange(380, 730, 2);
    ASSERT_EQ(values.size(), 176u);
    EXPECT_EQ(values.front(), 380.0f);
    EXPECT_EQ(values.back(), 730.0f);
    // Here the step is kept and the end is not forced in: 410 would pass 405, so only 400 remains.
    // spectralSampling would return both ends for such a range.
    EXPECT_EQ(LUMERIX::utils::wavelengthRange(400, 405, 10), std::vector<float>{400.0f});
    EXPECT_TRUE(LUMERIX::utils::wavelengthRange(410, 400, 1).empty());
    EXPECT_THROW(LUMERIX::utils::wavelengthRange(380, 730, 0), std::invalid_argument);
}

TEST(SpectralSampling, CommonSampling)
{
    const Spectrum fine(evenly(380, 780, 5));
    // The ranges overlap on 400 to 700 and the finer step is 5, hence 300 / 5 + 1 = 61 values.
    const auto common = LUMERIX::utils::commonSampling(fine, evenly(400, 700, 10));
    ASSERT_EQ(common.size(), 61u);
    EXPECT_EQ(common.front(), 400.0f);
    EXPECT_EQ(common.back(), 700.0f);
    EXPECT_EQ(common[1], 405.0f);

    // Inside and not coarser: the spectrum's own, or the other.
    const Spectrum inner(evenly(420, 680, 2));
    // 420 to 680 lies within 380 to 780 and 2 is finer than 5, so the spectrum's grid comes back
    // unchanged.
    EXPECT_EQ(LUMERIX::utils::commonSampling(inner, evenly(380, 780, 5)), inner.wavelengths);
    const auto wide = evenly(380, 780, 5);
    const auto fineInside = evenly(400, 700, 1);
    // The mirrored case: the other grid is both the inner and the finer one, so it is the one
    // returned.
    EXPECT_EQ(LUMERIX::utils::commonSampling(Spectrum(evenly(360, 830, 5)), fineInside), fineInside);
    // Inside but coarser: the common range at the finer step.
    EXPECT_EQ(LUMERIX::utils::commonSampling(Spectrum(evenly(360, 830, 1)), wide),
              LUMERIX::utils::spectralSampling(380, 780, 1));
    // Overlapping ranges: the overlap at the finer step.
    const auto overlap = LUMERIX::utils::commonSampling(Spectrum(evenly(300, 600, 10)), evenly(500, 800, 5));
    EXPECT_EQ(overlap, LUMERIX::utils::spectralSampling(500, 600, 5));
    // A single wavelength has no step to compare, so it is refused.
    EXPECT_THROW(LUMERIX::utils::commonSampling(Spectrum(std::vector<float>{500}), wide), std::invalid_argument);
}

TEST(NaturalSpline, TwoPointsInterpolateLinearly)
{
    const float x[] = {400, 500};
    const float y[] = {1, 3};
    // A natural spline through two points is a straight line, so 425 gives 1 + 2 * 25 / 100 = 1.5.
    // The outer two queries lie just beyond the samples and must give 0, not an extrapolated
    // value, while 400 and 500 themselves count as inside.
    const float q[] = {399.9f, 400, 425, 450, 500, 500.1f};
    float r[6];
    LUMERIX::utils::naturalSpline(2, x, y, 6, q, r);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[1], 1.0f);
    EXPECT_FLOAT_EQ(r[2], 1.5f);
    EXPECT_FLOAT_EQ(r[3], 2.0f);
    EXPECT_FLOAT_EQ(r[4], 3.0f);
    EXPECT_EQ(r[5], 0.0f) << "just beyond the last sample";
}

// Independent oracle: SciPy's CubicSpline with natural boundary conditions.
TEST(NaturalSpline, AgreesWithScipy)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const std::string& python = lxtest::pythonWithScience();
    // The spacing runs from 5 to 90 on purpose, so a spline that assumes equal intervals would
    // disagree with the reference.
    const std::vector<float> x = {380, 395, 400, 430, 470, 480, 520, 600, 610, 700};
    const std::vector<float> y = {0.1f, 0.4f, 0.35f, 0.9f, 0.2f, 0.25f, 0.7f, 0.05f, 0.5f, 0.3f};
    std::vector<float> q;
    // 7.5 and its multiples here are exact in binary, so adding up does not drift. The 43 queries
    // run from 380 to 695 and all stay inside the knots.
    for (float t = 380; t <= 700; t += 7.5f) {
        q.push_back(t);
    }
    std::vector<float> result(q.size());
    LUMERIX::utils::naturalSpline(static_cast<int>(x.size()), x.data(), y.data(), static_cast<int>(q.size()),
                                  q.data(), result.data());

    std::ostringstream script;
    // Six significant digits, the stream's default, are enough to write these numbers, such as
    // 0.35 or 387.5. Python reads them as doubles, not as the rounded floats used above, which is
    // one reason for the tolerance below.
    script << "from scipy.interpolate import CubicSpline\n"
           << "s = CubicSpline([";
    for (float v : x) script << v << ",";
    script << "], [";
    for (float v : y) script << v << ",";
    script << "], bc_type='natural')\n"
           << "print(' '.join(repr(float(s(t))) for t in [";
    for (float v : q) script << v << ",";
    script << "]))\n";
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("spline.py"), script.str()));
    const auto run = lxtest::runCommand(python + " " + dir.file("spline.py"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::istringstream values(run.output);
    for (std::size_t i = 0; i < q.size(); ++i) {
        double expected = 0;
        // Stops if the script printed too few numbers, as the remaining comparisons would have
        // nothing to compare with.
        ASSERT_TRUE(values >> expected);
        EXPECT_NEAR(result[i], expected, 2e-5) << "at " << q[i];
    }

    // Queries out of order give the same values.
    std::vector<float> reversed(q.rbegin(), q.rend());
    std::vector<float> reversedResult(q.size());
    LUMERIX::utils::naturalSpline(static_cast<int>(x.size()), x.data(), y.data(), static_cast<int>(q.size()),
                                  reversed.data(), reversedResult.data());
    for (std::size_t i = 0; i < q.size(); ++i) {
        // Exact equality: a query's result must not depend on which interval the query before it
        // fell in.
        EXPECT_EQ(reversedResult[i], result[q.size() - 1 - i]);
    }
}

TEST(SpectralResampler, SmoothsOnlyTowardsCoarserTargets)
{
    const SpectralResampler finer(evenly(380, 730, 10), evenly(380, 730, 5));
    EXPECT_FALSE(finer.smoothing());
    // Without smoothing even the diagonal weight reads 0, not 1, so the weights only mean
    // something when smoothing() is true.
    EXPECT_EQ(finer.smoothingWeight(3, 3), 0.0f);

    const SpectralResampler coarser(evenly(360, 830, 1), evenly(360, 830, 10));
    ASSERT_TRUE(coarser.smoothing());
    // The band reaches six sigma to each side: 6 * 10/3 = 20 samples.
    EXPECT_EQ(coarser.halfWidth(), 20);
    const std::size_t j = 200;
    // sigma = 10/3 samples of 1 nm.
    EXPECT_NEAR(coarser.smoothingWeight(j, j + 1) / coarser.smoothingWeight(j, j), std::exp(-0.5 * 0.09), 1e-5);
    // Dividing by the diagonal weight cancels the row's normalisation and leaves the bare
    // Gaussian: six samples away, (6 / (10/3))^2 = 3.24.
    EXPECT_NEAR(coarser.smoothingWeight(j, j - 6) / coarser.smoothingWeight(j, j), std::exp(-0.5 * 3.24), 1e-5);
    EXPECT_GT(coarser.smoothingWeight(j, j + 20), 0.0f);
    EXPECT_EQ(coarser.smoothingWeight(j, j + 21), 0.0f);
    // Rows 0 and 470 are the ends of the 471 samples, where half of the band falls outside the
    // source. Their sum is still 1 only if each row is normalised over the weights that remain.
    for (std::size_t row : {std::size_t(0), j, std::size_t(470)}) {
        float sum = 0;
        for (std::size_t k = 0; k < 471; ++k) {
            sum += coarser.smoothingWeight(row, k);
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << row;
    }
}

// Smoothing never reaches past the source's ends, so a source whose first
// step is tiny against the target's gets a band no wider than the source.
TEST(SpectralResampler, SmoothingReachesNoFurtherThanTheSource)
{
    // The expected half width is the sample count less one. Taken from the step ratio alone, 0.5
    // against 1e-7 would ask for about ten million samples, and 0.5 against 1e-30 for more than an
    // int can hold.
    struct Case {
        const char* name;
        std::vector<float> source;
        int halfWidth;
    } cases[] = {
        {"hair-thin first step", {0.0f, 1e-7f, 1.0f}, 2},
        {"step that overflows an int", {0.0f, 1e-30f, 1.0f}, 2},
        {"two samples", {0.0f, 1e-6f}, 1},
    };
    const std::vector<float> target = {0.0f, 0.5f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpectralResampler resampler(c.source, target);
        ASSERT_TRUE(resampler.smoothing());
        EXPECT_EQ(resampler.halfWidth(), c.halfWidth);
        const std::size_t n = c.source.size();
        for (std::size_t j = 0; j < n; ++j) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < n; ++k)
                sum += resampler.smoothingWeight(j, k);
            EXPECT_NEAR(sum, 1.0f, 1e-5f) << j;
        }
        // Only finiteness is asked of the result, because sample gaps as small as 1e-30 could turn
        // a division into infinity or NaN.
        const std::vector<float> values(n, 0.25f);
        std::vector<float> out(target.size());
        resampler.apply(values.data(), out.data());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_TRUE(std::isfinite(out[i])) << i;
    }
}

// The smoothing width is measured in source samples: a 5 nm source going to
// 20 nm is smoothed with sigma = 4/3 samples (6.7 nm), not 4/3 nm.
TEST(SpectralResampler, SmoothingWidthFollowsTheSourceStep)
{
    const std::vector<float> source = evenly(380, 780, 5);
    // The targets stay at least four samples, or three sigma, from the ends of the source, so
    // cutting off the band there matters little.
    const std::vector<float> target = evenly(400, 760, 20);
    const SpectralResampler resampler(source, target);
    ASSERT_TRUE(resampler.smoothing());
    EXPECT_EQ(resampler.halfWidth(), 8);
    EXPECT_NEAR(resampler.smoothingWeight(40, 41) / resampler.smoothingWeight(40, 40), std::exp(-0.5 * 0.5625), 1e-5);

    // A pattern alternating every sample is averaged away rather than aliased.
    std::vector<float> alternating(source.size());
    // The targets 400, 420, ... fall on source samples 4, 8, ..., all of them even, so plain
    // interpolation would return 0 everywhere instead of the mean 0.5.
    for (std::size_t i = 0; i < source.size(); ++i) {
        alternating[i] = static_cast<float>(i % 2);
    }
    std::vector<float> out(target.size());
    resampler.apply(alternating.data(), out.data());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i], 0.5f, 0.02f) << target[i];
    }

    // The same spectrum given at 1 nm and at 5 nm resamples alike onto 20 nm.
    auto shape = [](float l) { return 0.5f + 0.4f * std::sin(l / 9.0f) + 0.1f * std::cos(l / 2.3f); };
    // From 1 nm the sigma is 20/3 samples, from 5 nm it is 4/3 samples; both are 6.7 nm, so the
    // two results should agree. The cosine's period is about 14.5 nm, barely three samples at 5
    // nm, hence the wide tolerance.
    const std::vector<float> fine = evenly(380, 780, 1);
    std::vector<float> fineValues(fine.size());
    std::vector<float> coarseValues(source.size());
    for (std::size_t i = 0; i < fine.size(); ++i) fineValues[i] = shape(fine[i]);
    for (std::size_t i = 0; i < source.size(); ++i) coarseValues[i] = shape(source[i]);
    std::vector<float> fromFine(target.size());
    std::vector<float> fromCoarse(target.size());
    SpectralResampler(fine, target).apply(fineValues.data(), fromFine.data());
    resampler.apply(coarseValues.data(), fromCoarse.data());
    for (std::size_t i = 0; i < target.size(); ++i) {
        EXPECT_NEAR(fromCoarse[i], fromFine[i], 0.03f) << target[i];
    }
}

TEST(SpectralResampler, RefusesDegenerateSources)
{
    EXPECT_THROW(SpectralResampler({500.0f}, {500.0f, 510.0f}), std::invalid_argument);
    EXPECT_THROW(SpectralResampler({510.0f, 500.0f}, {500.0f, 510.0f}), std::invalid_argument);
    // Two samples are the fewest accepted. The target has one wavelength and so no step of its
    // own, yet it must work: 405 is halfway, giving 1.5.
    const SpectralResampler single({400.0f, 410.0f}, {405.0f});
    float out = -1;
    const float values[] = {1.0f, 2.0f};
    single.apply(values, &out);
    EXPECT_FLOAT_EQ(out, 1.5f);
}

TEST(ResampleSpectra, CopiesOrResamples)
{
    ReflectanceSpectra table(36, 2);
    table.wavelengths = evenly(380, 730, 10);
    std::vector<float> first(36);
    std::vector<float> second(36);
    for (std::size_t i = 0; i < 36; ++i) {
        first[i] = 0.01f * static_cast<float>(i);
        second[i] = 0.5f + 0.2f * std::sin(static_cast<float>(i));
    }
    table.setRow(0, first);
    table.setRow(1, second);

    // An unchanged grid must return the table bit for bit, with no trace of smoothing or rounding.
    EXPECT_EQ(LUMERIX::utils::resampleSpectra(table, table.wavelengths), table);

    // One wavelength moved: the others keep their values, the moved one is interpolated.
    std::vector<float> moved = table.wavelengths;
    // Row 0 rises by 0.01 per sample, and a natural spline reproduces a straight line, so 725,
    // halfway between samples 34 and 35, gives 0.345.
    moved[35] = 725.0f;
    const ReflectanceSpectra resampled = LUMERIX::utils::resampleSpectra(table, moved);
    EXPECT_EQ(resampled.wavelengths, moved);
    ASSERT_EQ(resampled.rows(), 2u);
    EXPECT_FLOAT_EQ(resampled.values(0, 10), first[10]);
    EXPECT_NEAR(resampled.values(0, 35), 0.01f * 34.5f, 1e-4f);
    EXPECT_NE(resampled, table);

    const ReflectanceSpectra finer = LUMERIX::utils::resampleSpectra(table, evenly(380, 730, 5));
    EXPECT_EQ(finer.size(), 71u);
    // Index 2 on the 5 nm grid is 390 nm, which is index 1 of the table: source samples are passed
    // through, not approximated.
    EXPECT_FLOAT_EQ(finer.values(1, 2), second[1]);

    // Outside the source range the values are 0.
    const ReflectanceSpectra wider = LUMERIX::utils::resampleSpectra(table, {370.0f, 380.0f, 740.0f});
    EXPECT_EQ(wider.values(0, 0), 0.0f);
    EXPECT_EQ(wider.values(0, 2), 0.0f);
}

TEST(SpectrumOperations, ResampledRowsMeansAndTables)
{
    const Spectrum spectrum(evenly(400, 700, 10), std::vector<float>(31, 2.0f));
    EXPECT_EQ(spectrum.resampled(spectrum.wavelengths), spectrum);
    const Spectrum onFive = spectrum.resampled(evenly(400, 700, 5));
    ASSERT_EQ(onFive.values.size(), 61u);
    for (float v : onFive.values) {
        EXPECT_NEAR(v, 2.0f, 1e-5f);
    }
    // The first wavelength, 400, still counts as inside; only 390 and 710 become 0.
    const Spectrum beyond = spectrum.resampled({390.0f, 400.0f, 710.0f});
    EXPECT_EQ(beyond.values, (std::vector<float>{0.0f, 2.0f, 0.0f}));

    ReflectanceSpectra table(3, 2);
    table.wavelengths = {400, 500, 600};
    // No row has been set yet: having rows and wavelengths is enough for the table not to be
    // empty.
    EXPECT_FALSE(table.isEmpty());
    table.setRow(0, {1, 2, 3});
    table.setRow(1, {3, 4, 5});
    // Averages down the rows for each wavelength: (1 + 3) / 2 = 2, then 3 and 4.
    const Spectrum mean = table.meanSpectrum();
    EXPECT_EQ(mean.wavelengths, table.wavelengths);
    EXPECT_EQ(mean.values, (std::vector<float>{2, 3, 4}));
    // Row 2 is one past the last of two rows; the next call has the right row but one value too
    // few.
    EXPECT_THROW(table.setRow(2, {1, 2, 3}), std::invalid_argument);
    EXPECT_THROW(table.setRow(0, {1, 2}), std::invalid_argument);

    ReflectanceSpectra none;
    EXPECT_TRUE(none.isEmpty());
    // The mean of no rows is an empty spectrum, not a division by zero or an exception.
    EXPECT_TRUE(none.meanSpectrum().values.empty());

    const ReflectanceSpectra single = wvf::resource::spectraFromSpectrum(spectrum);
    EXPECT_EQ(single.rows(), 1u);
    EXPECT_EQ(single.wavelengths, spectrum.wavelengths);
    EXPECT_EQ(single.values(0, 30), 2.0f);
}

} // namespace
