/*
 * Tests a sampler that draws reflected directions from a factorised table over half-vector and
 * outgoing-direction bins. Small hand-made factors go through buildFromFactors; componentDensity
 * then fills a SelectionDensity for one outgoing direction, which sampleDirection and pdf take
 * together with that same direction. Expected results are worked out from the factors, or come
 * from comparing drawn samples with a numerical integral of the pdf. Further tests cover the
 * one-dimensional density underneath, the capacity limits and the factorisation of a full table.
 */
#include <LUMERIX/utils/FactorizedBRDFSampler.h>

#include <boost/numeric/ublas/matrix.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include <base/MathConstants.h>

using LUMERIX::utils::FactorizedBRDFSampler;
using LUMERIX::utils::HalfVectorDensity;
using LUMERIX::utils::SelectionDensity;
using Matrix = boost::numeric::ublas::matrix<float>;

namespace {

using base::kPi;
// Bin counts. A table has 16 * 8 = 128 half-vector rows and 4 * 3 = 12 outgoing columns. A
// cos(theta_h) bin is 1/16 wide, so bin 12 starts at 0.75.
constexpr int kThetaO = 4, kPhiO = 3, kCosH = 16, kDeltaPhi = 8;

// Two separable half-vector components, both confined to cos(theta_h) >= 0.75
// (bins 12..15), so that for the normal as outgoing direction no reflected
// direction falls below the horizon. Their outgoing weights differ per bin.
struct Factors {
    // W1 holds one column per component over the half-vector bins, H1 one row per component over
    // the outgoing bins.
    Matrix W1{static_cast<std::size_t>(kCosH * kDeltaPhi), 2, 0.0f};
    Matrix H1{2, static_cast<std::size_t>(kThetaO * kPhiO), 0.0f};
};

Factors makeFactors()
{
    const float a[2][kCosH] = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8},
                               {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 0.5f}};
    const float b[2][kDeltaPhi] = {{1, 1, 1, 1, 1, 1, 1, 1}, {5, 1, 0.2f, 0.1f, 0.1f, 0.2f, 1, 4}};
    Factors f;
    // cos(theta_h) runs fastest in the row index. For component 1 with j = 1 and c = 13 the row is
    // 29 and the value 3 * 1 = 3.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < kDeltaPhi; ++j)
            for (int c = 0; c < kCosH; ++c)
                f.W1(static_cast<std::size_t>(j * kCosH + c), static_cast<std::size_t>(i)) = a[i][c] * b[i][j];
    // The ratio of the two rows differs in each of the 12 columns, for example 3 / 1 in column 0
    // and 7 / 3 in column 4, so a measured ratio tells which column was used.
    for (int col = 0; col < kThetaO * kPhiO; ++col) {
        f.H1(0, static_cast<std::size_t>(col)) = 1.0f + 0.5f * static_cast<float>(col);
        f.H1(1, static_cast<std::size_t>(col)) = 3.0f + static_cast<float>(col % 5);
    }
    return f;
}

FactorizedBRDFSampler makeSampler()
{
    const Factors f = makeFactors();
    FactorizedBRDFSampler s;
    // The 1 is the number of second-level components per first-level one; with the two columns of
    // W1 the sampler has 2 * 1 components.
    s.buildFromFactors(kThetaO, kPhiO, kCosH, kDeltaPhi, 1, f.W1, f.H1);
    return s;
}

void direction(double theta, double phi, float d[3])
{
    d[0] = static_cast<float>(std::sin(theta) * std::cos(phi));
    d[1] = static_cast<float>(std::sin(theta) * std::sin(phi));
    d[2] = static_cast<float>(std::cos(theta));
}

// Integral of pdf over a (cos theta, phi) box of the upper hemisphere by the
// midpoint rule in cos(theta) and phi (solid angle = d cos(theta) d phi).
double integratePdf(const FactorizedBRDFSampler& s, const SelectionDensity& sel, const float wo[3], double c0,
                    double c1, double p0, double p1, int nc, int np)
{
    double sum = 0.0;
    const double dc = (c1 - c0) / nc, dp = (p1 - p0) / np;
    for (int i = 0; i < nc; ++i) {
        const double c = c0 + (i + 0.5) * dc;
        for (int j = 0; j < np; ++j) {
            float wi[3];
            direction(std::acos(c), p0 + (j + 0.5) * dp, wi);
            sum += s.pdf(sel, wo, wi);
        }
    }
    return sum * dc * dp;
}

// Tells a capacity error from a misfit of sizes: std::invalid_argument is not a runtime_error, so
// it would pass this handler and fail the test.
void expectStaticDataError(const std::function<void()>& f)
{
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Static data assumption violated (Density1D)"), std::string::npos)
            << e.what();
    }
}

} // namespace

TEST(FactorizedBRDFSampler, Density1DBuildsItsCumulativeTableAndSamplesByInversion)
{
    const float values[] = {1, 0, 3, 4};
    HalfVectorDensity d;
    d.build(values, 4);
    EXPECT_EQ(d.count, 4);
    EXPECT_FLOAT_EQ(d.sum, 2.0f);   // (1 + 0 + 3 + 4) / 4
    // Running sums over the total of 8: 0, 1/8, 1/8, 4/8, 8/8. The empty bin 1 adds no width, so
    // it is not drawn.
    const float cdf[] = {0, 0.125f, 0.125f, 0.5f, 1};
    for (int b = 0; b < 5; ++b)
        EXPECT_FLOAT_EQ(d.cdf[b], cdf[b]);
    // The density integrates to 1: sum of density / n.
    EXPECT_FLOAT_EQ((d.binDensity(0) + d.binDensity(1) + d.binDensity(2) + d.binDensity(3)) / 4, 1.0f);
    // 0.6 * 4 falls in bin 2, whose density is 3 / 2 = 1.5. Arguments outside the range use the
    // nearest bin: 1.0 the last, 4 / 2, and -3 the first, 1 / 2.
    EXPECT_FLOAT_EQ(d.density(0.6f), 1.5f);
    EXPECT_FLOAT_EQ(d.density(1.0f), 2.0f);
    EXPECT_FLOAT_EQ(d.density(-3.0f), 0.5f);

    struct Case {
        float xi, t, pdf;
    };
    // Inversion is linear within a bin. For xi = 0.3125, halfway between 0.125 and 0.5, the
    // position is (2 + 0.5) / 4 = 0.625 with the density 1.5 of bin 2.
    const Case cases[] = {{0.0f, 0.0f, 0.5f}, {0.0625f, 0.125f, 0.5f}, {0.3125f, 0.625f, 1.5f}, {0.75f, 0.875f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xi);
        float pdf;
        EXPECT_FLOAT_EQ(d.sample(c.xi, pdf), c.t);
        EXPECT_FLOAT_EQ(pdf, c.pdf);
    }

    const float zeros[] = {0, 0, 0};
    SelectionDensity z;
    z.build(zeros, 3);
    // Starts at 1 so that the zero checked below must have been written by sample. A pdf of 0 is
    // how a density without weight reports that nothing was drawn.
    float pdf = 1;
    z.sample(0.4f, pdf);
    EXPECT_EQ(pdf, 0.0f);
    SelectionDensity empty;
    empty.build(zeros, 0);
    empty.sample(0.4f, pdf);
    EXPECT_EQ(pdf, 0.0f);
}

TEST(FactorizedBRDFSampler, CapacityLimitsAreCheckedWhenBuilding)
{
    const Factors f = makeFactors();
    // Starts out built, so that the failed builds below can be shown to leave its component count
    // alone.
    FactorizedBRDFSampler s = makeSampler();
    const int before = s.componentCount();

    // 129 cos(theta_h) bins.
    Matrix wide(129 * 2, 1, 1.0f), h(1, 1, 1.0f);
    expectStaticDataError([&] { s.buildFromFactors(1, 1, 129, 2, 1, wide, h); });
    expectStaticDataError([&] { s.build(1, 1, 129, 2, 1, 1, Matrix(129 * 2, 1, 1.0f)); });
    // 3 x 3 components exceed the 8 a selection density holds: refused at
    // build time, not when sampling.
    Matrix w3(static_cast<std::size_t>(kCosH * kDeltaPhi), 3, 1.0f), h3(3, static_cast<std::size_t>(kThetaO * kPhiO), 1.0f);
    expectStaticDataError([&] { s.buildFromFactors(kThetaO, kPhiO, kCosH, kDeltaPhi, 3, w3, h3); });
    expectStaticDataError([&] {
        s.build(kThetaO, kPhiO, kCosH, kDeltaPhi, 3, 3, Matrix(static_cast<std::size_t>(kCosH * kDeltaPhi),
                                                                static_cast<std::size_t>(kThetaO * kPhiO), 1.0f));
    });
    // Factors that do not fit the bins.
    EXPECT_THROW(s.buildFromFactors(kThetaO + 1, kPhiO, kCosH, kDeltaPhi, 1, f.W1, f.H1), std::invalid_argument);
    EXPECT_THROW(s.buildFromFactors(kThetaO, kPhiO, kCosH, kDeltaPhi - 1, 1, f.W1, f.H1), std::invalid_argument);
    EXPECT_THROW(s.buildFromFactors(0, kPhiO, kCosH, kDeltaPhi, 1, f.W1, f.H1), std::invalid_argument);
    EXPECT_THROW(s.build(kThetaO, kPhiO, kCosH, kDeltaPhi, 1, 1, Matrix(3, 3, 1.0f)), std::invalid_argument);
    EXPECT_EQ(s.componentCount(), before);   // the sampler is unchanged
}

TEST(FactorizedBRDFSampler, SelectionFollowsTheOutgoingWeightTables)
{
    const FactorizedBRDFSampler s = makeSampler();
    ASSERT_EQ(s.componentCount(), 2);
    const Factors f = makeFactors();
    auto weightRatio = [&](const float wo[3]) {
        SelectionDensity sel;
        s.componentDensity(wo, sel);
        return sel.values[1] / sel.values[0];
    };
    // The first-level factors are separable, so each component's weight is
    // proportional to its row of H1; the ratio cancels the density sums.
    const float normal[3] = {0, 0, 1};
    // The normal has theta = 0 and phi = 0, so column 0 of H1 applies, with weights 1 and 3.
    const float r0 = weightRatio(normal);

    struct Case {
        const char* name;
        double theta, phi;
        int column;   // outgoing bin l * nPhiO + p whose weights apply unblended
    };
    // With 4 theta bins over pi / 2 and 3 phi bins over 2 pi, pi / 8 and 2 pi / 3 are exactly
    // index 1 each, hence column 1 * 3 + 1 = 4. The grazing angle would be index 4 and is held at
    // row 3. Near 2 pi the last column must not be blended with column 0.
    const Case cases[] = {
        {"grazing uses the last row", kPi / 2, 0.0, (kThetaO - 1) * kPhiO + 0},
        {"a bin corner", kPi / 8, 2 * kPi / 3, 1 * kPhiO + 1},
        {"azimuth just below 2 pi uses the last column alone", 0.0 + 1e-4, 2 * kPi - 1e-4, 0 * kPhiO + kPhiO - 1},
    };
    // Taken from the normal, where the H1 ratio 3 is known. Dividing another column's ratio by
    // this value predicts the weight ratio there without computing the density sums themselves.
    const float norm = (f.H1(1, 0) / f.H1(0, 0)) / r0;   // density sums of the two components
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float wo[3];
        direction(c.theta, c.phi, wo);
        const float expected = f.H1(1, static_cast<std::size_t>(c.column)) / f.H1(0, static_cast<std::size_t>(c.column)) / norm;
        // The tolerance is relative and leaves room for the slight blending caused by the offset
        // of 1e-4 in the last case.
        EXPECT_NEAR(weightRatio(wo), expected, 2e-3f * expected);
    }
}

TEST(FactorizedBRDFSampler, DensityIntegratesToOneAndMatchesTheSamplesHistogram)
{
    const FactorizedBRDFSampler s = makeSampler();
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    struct Case {
        const char* name;
        double theta, phi;
    };
    const Case cases[] = {{"normal", 0.0, 0.0}, {"tilted", 0.5, 1.0}, {"grazing", 1.3, 4.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float wo[3];
        direction(c.theta, c.phi, wo);
        SelectionDensity sel;
        s.componentDensity(wo, sel);

        // Histogram over (cos theta_i, phi_i) cells, and the acceptance rate.
        const int nc = 6, np = 8, samples = 200000;
        std::vector<int> counts(nc * np, 0);
        int accepted = 0;
        for (int i = 0; i < samples; ++i) {
            float wi[3];
            const float density = s.sampleDirection(sel, wo, u(gen), u(gen), u(gen), wi);
            // A density of 0 marks a rejected draw, such as a direction reflected below the
            // horizon. Such draws still count in samples, so acceptance falls below 1 for tilted
            // directions.
            if (density <= 0.0f)
                continue;
            ++accepted;
            // pdf agrees with the density of the draw.
            if (i % 50 == 0) {
                EXPECT_NEAR(s.pdf(sel, wo, wi), density, 1e-3f * density + 1e-6f);
            }
            double phi = std::atan2(wi[1], wi[0]);
            // atan2 returns angles from -pi to pi, while the cells count phi from 0 to 2 pi.
            if (phi < 0)
                phi += 2 * kPi;
            // The minimum catches wi[2] = 1, which would otherwise give cell 6 of 6; the next line
            // does the same for phi at 2 pi.
            const int a = std::min(static_cast<int>(wi[2] * nc), nc - 1);
            const int b = std::min(static_cast<int>(phi / (2 * kPi) * np), np - 1);
            ++counts[a * np + b];
        }
        const double total = integratePdf(s, sel, wo, 0.0, 1.0, 0.0, 2 * kPi, 600, 1200);
        const double acceptance = static_cast<double>(accepted) / samples;
        if (c.theta == 0.0) {
            EXPECT_NEAR(total, 1.0, 5e-3);   // nothing is reflected below the horizon
        }
        // The pdf is not rescaled for rejected draws, so its integral over the upper hemisphere
        // has to equal the share of accepted ones.
        EXPECT_NEAR(total, acceptance, 5e-3);
        for (int a = 0; a < nc; ++a)
            for (int b = 0; b < np; ++b) {
                const double expected = samples * integratePdf(s, sel, wo, double(a) / nc, double(a + 1) / nc,
                                                               b * 2 * kPi / np, (b + 1) * 2 * kPi / np, 100, 100);
                // Allows five standard deviations of a count, sqrt(expected), plus 400 of the
                // 200000 samples for the error of the numerical integral.
                EXPECT_NEAR(counts[a * np + b], expected, 5 * std::sqrt(expected) + 2e-3 * samples)
                    << "cell " << a << "," << b;
            }
    }
}

TEST(FactorizedBRDFSampler, FirstRandomNumberZeroPicksTheFirstComponent)
{
    const FactorizedBRDFSampler s = makeSampler();
    const float wo[3] = {0, 0, 1};
    SelectionDensity sel;
    s.componentDensity(wo, sel);
    std::mt19937 gen(2);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 500; ++i) {
        float wi[3];
        // Component 0 is uniform in delta-phi and reaches cos(theta_h) bin 12,
        // which component 1 never does: check through the half vector.
        const float density = s.sampleDirection(sel, wo, 0.0f, u(gen), u(gen), wi);
        // No draw may be rejected here: cos(theta_h) >= 0.75 seen from the normal gives
        // cos(theta_i) = 2 * 0.75 * 0.75 - 1 = 0.125 at the least, above the horizon.
        ASSERT_GT(density, 0.0f);
        // The half vector is the normalised sum of both directions; its z is cos(theta_h), which
        // must lie in bins 12 to 15.
        float h[3] = {wo[0] + wi[0], wo[1] + wi[1], wo[2] + wi[2]};
        const float len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        EXPECT_GE(h[2] / len, 0.75f - 1e-5f);
    }
    // Below the horizon: density 0.
    const float below[3] = {0.6f, 0.0f, -0.8f};
    EXPECT_EQ(s.pdf(sel, wo, below), 0.0f);
    // An empty sampler draws nothing.
    FactorizedBRDFSampler empty;
    SelectionDensity none;
    empty.componentDensity(wo, none);
    float wi[3];
    EXPECT_EQ(empty.sampleDirection(none, wo, 0.3f, 0.3f, 0.3f, wi), 0.0f);
    EXPECT_EQ(empty.pdf(none, wo, wo), 0.0f);
}

TEST(FactorizedBRDFSampler, BuildFactorisesTheTableAndReturnsTheFactors)
{
    const Factors f = makeFactors();
    // The product of factors with two components has rank 2 at most, so a factorisation with two
    // components can reproduce it almost exactly.
    const Matrix V = boost::numeric::ublas::prod(f.W1, f.H1);
    FactorizedBRDFSampler s;
    Matrix G, F;
    // Asks for 2 first-level components and 1 second-level one, and receives the factors through
    // the two optional pointers.
    s.build(kThetaO, kPhiO, kCosH, kDeltaPhi, 2, 1, V, &G, &F);
    ASSERT_EQ(G.size1(), V.size1());
    ASSERT_EQ(G.size2(), 2u);
    ASSERT_EQ(F.size1(), 2u);
    ASSERT_EQ(F.size2(), V.size2());
    const Matrix GF = boost::numeric::ublas::prod(G, F);
    double num = 0, den = 0;
    for (std::size_t i = 0; i < V.size1(); ++i)
        for (std::size_t j = 0; j < V.size2(); ++j) {
            num += (GF(i, j) - V(i, j)) * (GF(i, j) - V(i, j));
            den += V(i, j) * V(i, j);
        }
    // Relative error over the whole table: the root of the summed squared differences over the
    // summed squares, below 2 percent.
    EXPECT_LT(std::sqrt(num / den), 0.02);
    EXPECT_EQ(s.componentCount(), 2);

    // Rebuilding from the returned factors gives the same sampler.
    FactorizedBRDFSampler again;
    // G and F must be enough to restore the sampler without factorising again. The weights are
    // compared for equality, which also requires viewDensities to give the same values as
    // componentDensity.
    again.initFromFactors(kThetaO, kPhiO, kCosH, kDeltaPhi, 1, G, F);
    const float wo[3] = {0.3f, 0.2f, 0.932738f};
    SelectionDensity a, b;
    s.componentDensity(wo, a);
    again.viewDensities(wo, b);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(a.values[r], b.values[r]);
    const float normal[3] = {0, 0, 1};
    SelectionDensity sel;
    s.componentDensity(normal, sel);
    // From the normal nothing is lost below the horizon, so the density built from the fitted
    // factors must integrate to 1.
    EXPECT_NEAR(integratePdf(s, sel, normal, 0, 1, 0, 2 * kPi, 400, 800), 1.0, 1e-2);
}
