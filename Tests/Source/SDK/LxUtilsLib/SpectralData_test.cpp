/*
 * Checks the built-in colour data: observer tables, light spectra and a set of reflectances.
 * Grids, ranges and single samples are compared with known numbers, and lights and observers are
 * also tested together by computing chromaticities and comparing them with published white points.
 * Samples are addressed by index, so an expected wavelength follows from the grid as first + index
 * * step, and a changed grid would invalidate the indices used here.
 */
#include <LUMERIX/utils/SpectralData.h>
#include <LUMERIX/utils/SpectralSampling.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace {

using LUMERIX::utils::Spectrum;
using wvf::resource::ReflectanceSpectra;

// The id indexes a table of functions, and the chosen one fills the result. The id is not checked
// here, so it must be a valid observer.
ReflectanceSpectra observer(int id)
{
    ReflectanceSpectra table;
    LUMERIX::utils::cieObserverTable[id](table);
    return table;
}

Spectrum light(int column)
{
    Spectrum s;
    LUMERIX::utils::builtInSpectrum(column, s);
    return s;
}

// Chromaticity of a light under an observer, summed over the light's samples.
void chromaticity(const Spectrum& spectrum, const ReflectanceSpectra& cmf, double& x, double& y)
{
    // The observer is brought onto the light's grid, not the reverse, so that index i means the
    // same wavelength in both and the narrow peaks of the lamps are not interpolated.
    const ReflectanceSpectra onLight = LUMERIX::utils::resampleSpectra(cmf, spectrum.wavelengths);
    double xyz[3] = {0, 0, 0};
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            xyz[c] += static_cast<double>(spectrum.values[i]) * onLight.values(c, static_cast<Eigen::Index>(i));
        }
    }
    // Dividing by the sum cancels the light's scale and the constant wavelength step, which is why
    // the summation above leaves the step out.
    const double sum = xyz[0] + xyz[1] + xyz[2];
    x = xyz[0] / sum;
    y = xyz[1] / sum;
}

TEST(SpectralData, ObserverTables)
{
    struct Case {
        int id;
        std::size_t count;
        float first;
    };
    // The counts follow from the 5 nm step up to 830: (830 - 360) / 5 + 1 = 95 and (830 - 390) / 5
    // + 1 = 89.
    const Case cases[] = {{wvf::resource::CIE1931_2Degree, 95, 360}, {wvf::resource::CIE1960_10Degree, 95, 360},
                          {wvf::resource::CIE2006, 89, 390}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ReflectanceSpectra table = observer(c.id);
        EXPECT_EQ(table.rows(), 3u);
        ASSERT_EQ(table.size(), c.count);
        EXPECT_EQ(table.wavelengths.front(), c.first);
        EXPECT_EQ(table.wavelengths.back(), 830.0f);
        EXPECT_EQ(table.wavelengths[1] - table.wavelengths[0], 5.0f);
        // The three functions integrate to (nearly) the same area: equal-energy white is x = y = 1/3.
        const double sx = table.values.row(0).sum();
        const double sy = table.values.row(1).sum();
        const double sz = table.values.row(2).sum();
        EXPECT_NEAR(sx / (sx + sy + sz), 1.0 / 3.0, 1e-3);
        EXPECT_NEAR(sy / (sx + sy + sz), 1.0 / 3.0, 1e-3);
    }
    // Column 39 is 360 + 39 * 5 = 555 nm. The table further down starts at 390, so there the same
    // wavelength is column 33.
    const ReflectanceSpectra cie1931 = observer(0);
    EXPECT_EQ(cie1931.values(0, 39), 0.512275f); // 555 nm
    EXPECT_EQ(cie1931.values(1, 39), 0.999448f);
    EXPECT_EQ(cie1931.values(2, 39), 0.00581421f);
    // CIE 2006 2-degree at 555 nm (CVRL): 0.5280233, 0.9994608, 0.002327186, to 6 decimals.
    const ReflectanceSpectra cie2006 = observer(2);
    EXPECT_EQ(cie2006.values(0, 33), 0.528023f);
    EXPECT_EQ(cie2006.values(1, 33), 0.999461f);
    EXPECT_EQ(cie2006.values(2, 33), 0.002327f);
}

// Independent oracle: the CIE's published chromaticities of its illuminants.
TEST(SpectralData, LightsHaveTheirPublishedWhites)
{
    struct Case {
        int column;
        int observer;
        double x;
        double y;
        double tolerance;
    };
    // Only x and y are listed, because the three coordinates add up to 1 and z follows from them.
    const Case cases[] = {
        {1, wvf::resource::CIE1931_2Degree, 0.3127, 0.3290, 5e-4},  // D65
        {0, wvf::resource::CIE1931_2Degree, 0.4476, 0.4074, 5e-4},  // A
        {2, wvf::resource::CIE1931_2Degree, 0.3457, 0.3585, 5e-4},  // D50
        {3, wvf::resource::CIE1931_2Degree, 0.2990, 0.3149, 5e-4},  // D75
        {4, wvf::resource::CIE1931_2Degree, 0.3131, 0.3371, 1e-3},  // F1
        {1, wvf::resource::CIE1960_10Degree, 0.3138, 0.3310, 5e-4}, // D65, 10 degrees
        {0, wvf::resource::CIE1960_10Degree, 0.4512, 0.4059, 5e-4}, // A, 10 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "light " << c.column << " observer " << c.observer);
        double x = 0;
        double y = 0;
        chromaticity(light(c.column), observer(c.observer), x, y);
        EXPECT_NEAR(x, c.x, c.tolerance);
        EXPECT_NEAR(y, c.y, c.tolerance);
    }
}

TEST(SpectralData, LightSpectra)
{
    for (int column = 0; column < LUMERIX::utils::kBuiltInSpectrumCount; ++column) {
        SCOPED_TRACE(column);
        const Spectrum s = light(column);
        // 380 to 780 in steps of 5 is 400 / 5 + 1 = 81 samples.
        ASSERT_EQ(s.size(), 81u);
        EXPECT_EQ(s.wavelengths.front(), 380.0f);
        EXPECT_EQ(s.wavelengths.back(), 780.0f);
        // The lights are scaled to a mean of 1, so the peak values further down are multiples of
        // the lamp's own mean: 4.54 at 435 nm is 4.54 times the average.
        const double mean = std::accumulate(s.values.begin(), s.values.end(), 0.0) / 81.0;
        EXPECT_NEAR(mean, 1.0, 1e-5);
        EXPECT_GE(*std::min_element(s.values.begin(), s.values.end()), 0.0f);
    }
    EXPECT_NEAR(light(1).values[36], 1.142f, 5e-4f); // D65 at 560 nm

    // The line lamps: their two highest samples.
    struct Peaks {
        int column;
        float first;
        float firstValue;
        float second;
        float secondValue;
    };
    const Peaks peaks[] = {{5, 435, 4.54f, 580, 3.94f}, {6, 435, 3.50f, 545, 2.97f}, {7, 610, 9.79f, 545, 9.35f},
                           {8, 595, 10.70f, 585, 9.52f}, {9, 595, 4.26f, 535, 4.21f}};
    for (const Peaks& p : peaks) {
        SCOPED_TRACE(p.column);
        const Spectrum s = light(p.column);
        std::vector<std::size_t> order(81);
        std::iota(order.begin(), order.end(), 0);
        // Sorts sample indices by falling value and leaves the spectrum as it is, so order[0] and
        // order[1] still lead to the wavelengths of the two highest samples.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return s.values[a] > s.values[b]; });
        EXPECT_EQ(s.wavelengths[order[0]], p.first);
        EXPECT_NEAR(s.values[order[0]], p.firstValue, 0.01f);
        EXPECT_EQ(s.wavelengths[order[1]], p.second);
        EXPECT_NEAR(s.values[order[1]], p.secondValue, 0.01f);
    }
    Spectrum unused;
    // 10 and -1 lie directly outside the columns used above, which run from 0 to 9.
    EXPECT_THROW(LUMERIX::utils::builtInSpectrum(10, unused), std::invalid_argument);
    EXPECT_THROW(LUMERIX::utils::builtInSpectrum(-1, unused), std::invalid_argument);
}

TEST(SpectralData, ReflectanceSpectra)
{
    ReflectanceSpectra table;
    LUMERIX::utils::builtInReflectanceSpectra(table);
    ASSERT_EQ(table.rows(), 24u);
    // 380 to 730 in steps of 10 gives 350 / 10 + 1 = 36 samples.
    ASSERT_EQ(table.size(), 36u);
    EXPECT_EQ(table.wavelengths, LUMERIX::utils::spectralSampling(380, 730, 10));
    // A reflectance is a fraction of the incoming light, so the values must stay within 0 and 1.
    EXPECT_GE(table.values.minCoeff(), 0.0f);
    EXPECT_LE(table.values.maxCoeff(), 1.0f);

    // Near-black, near-white and the two neutrals between them.
    EXPECT_NEAR(table.values(0, 0), 0.034f, 1e-4f);
    EXPECT_NEAR(table.values(0, 35), 0.032f, 1e-4f);
    EXPECT_NEAR(table.values.row(0).maxCoeff(), 0.034f, 1e-4f);
    EXPECT_NEAR(table.values(20, 0), 0.139f, 1e-4f);
    EXPECT_NEAR(table.values(20, 4), 0.811f, 1e-4f);
    // Column 9 is 380 + 9 * 10 = 470 nm. From there to the end row 20 is nearly flat, between 0.91
    // and 0.937, after its climb from 0.139 at 380 nm.
    for (int i = 9; i < 36; ++i) {
        EXPECT_GE(table.values(20, i), 0.91f - 1e-4f);
        EXPECT_LE(table.values(20, i), 0.937f + 1e-4f);
    }
    // Column 17 is 550 nm.
    EXPECT_NEAR(table.values(16, 17), 0.60f, 0.01f);
    EXPECT_NEAR(table.values(12, 17), 0.37f, 0.01f);
    EXPECT_LT(table.values(16, 0), table.values(16, 4));
    // Row 5 falls from 420 nm to a minimum at 540 nm and rises to 730 nm.
    EXPECT_NEAR(table.values(5, 4), 0.363f, 1e-4f);
    // Columns 4, 16 and 35 stand for 420, 540 and 730 nm.
    EXPECT_NEAR(table.values(5, 16), 0.102f, 1e-4f);
    EXPECT_NEAR(table.values(5, 35), 0.854f, 1e-4f);
    Eigen::Index minimum = 0;
    // Eigen writes the position of the smallest value through the pointer. This proves that column
    // 16 is the lowest of the whole row, not merely low.
    table.values.row(5).minCoeff(&minimum);
    EXPECT_EQ(minimum, 16);
}

} // namespace
