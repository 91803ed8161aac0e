// The Ward and GGX importance samplers against the published lobes: the
// histograms of their samples against their densities (chi-square), the
// total density against the mass the half-vector distributions put below the
// horizon, single samples against the half-vector inversions of Walter's
// notes on the Ward BRDF (2005) and Walter et al. 2007 (GGX), and the texel
// look-up and roughness rules.

#include <LUMERIX/decode/ImportanceSamplers.h>

#include <LUMERIX/decode/DecoderRegistry.h>

#include <boost/math/distributions/chi_squared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <base/MathConstants.h>

using namespace LUMERIX::decode;
using wvf::decoding::v1_5::detail::SamplerInterface;

namespace {

using base::kPi;

enum class Kind { Ward, Ggx };

const char* nameOf(Kind kind)
{
    return kind == Kind::Ward ? "Ward" : "GGX";
}

// The first six channels of a sampler's parameter texture, in their order there. The normal n is
// expected to have unit length, and kd and ks to add up to 1, as the densities are not normalised
// again here.
struct Texel {
    float n[3];
    float kd;
    float ks;
    float alpha;
};

// The texture has to be resized to at least six channels before. A seventh channel, the Fresnel
// value of GGX, is not written.
void writeTexel(LUMERIX::utils::Texture<float>& t, std::size_t x, std::size_t y, const Texel& p)
{
    float* out = t.texel(x, y);
    out[0] = p.n[0];
    out[1] = p.n[1];
    out[2] = p.n[2];
    out[3] = p.kd;
    out[4] = p.ks;
    out[5] = p.alpha;
}

// A sampler of one texel.
std::unique_ptr<SamplerInterface> makeSampler(Kind kind, const Texel& p)
{
    // The parameters are filled while the concrete type is still known, since the interface
    // returned does not expose them. This also skips files and decoders, so the tests below depend
    // on the sampling code alone.
    if (kind == Kind::Ward) {
        auto s = std::make_unique<WardSamplerCPU>();
        s->parameters.resize(1, 1, 1, 6);
        writeTexel(s->parameters, 0, 0, p);
        return s;
    }
    auto s = std::make_unique<GGXSamplerCPU>();
    s->parameters.resize(1, 1, 1, 6);
    writeTexel(s->parameters, 0, 0, p);
    return s;
}

// Kept in double, so the reference values carry less rounding error than the float results they
// are compared with.
struct Dir {
    double x, y, z;
};

// Angles are in radians: theta is measured from the z axis, phi from the x axis towards y.
Dir polar(double theta, double phi)
{
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

double dot(const Dir& a, const Dir& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// ---- The published lobes, over half vectors around n = (0, 0, 1) ----------------

// Ward: p(h) = exp(-tan^2(theta_h) / alpha^2) / (pi alpha^2 cos^3(theta_h)).
double wardHalfVectorDensity(double alpha, double cosThetaH)
{
    // The tangent is taken from the cosine as (1 - c^2) / c^2, so no angle is needed. cosThetaH
    // must not be zero, as it divides twice.
    const double c2 = cosThetaH * cosThetaH;
    const double tan2 = (1.0 - c2) / c2;
    return std::exp(-tan2 / (alpha * alpha)) / (kPi * alpha * alpha * c2 * cosThetaH);
}

// GGX: p(h) = D(h) cos(theta_h), D = alpha^2 / (pi ((alpha^2 - 1) cos^2 + 1)^2).
double ggxHalfVectorDensity(double alpha, double cosThetaH)
{
    const double a2 = alpha * alpha;
    // At h = n this is alpha^2, so the density becomes 1 / (pi alpha^2), about 1.27 for alpha 0.5.
    const double e = (a2 - 1.0) * cosThetaH * cosThetaH + 1.0;
    return a2 / (kPi * e * e) * cosThetaH;
}

// The roughness the GGX sampler uses at this view.
double ggxViewAlpha(double alpha, double cosView)
{
    // The factor is 1 for a view along the normal, 1.1 at cosView 0.25 and 1.2 at cosView 0. The
    // max keeps a cosine slightly below zero from giving a NaN.
    return alpha * (1.2 - 0.2 * std::sqrt(std::max(cosView, 0.0)));
}

double halfVectorDensity(Kind kind, double alpha, double cosView, double cosThetaH)
{
    // Only the GGX lobe depends on the view here; Ward ignores cosView.
    return kind == Kind::Ward ? wardHalfVectorDensity(alpha, cosThetaH)
                              : ggxHalfVectorDensity(ggxViewAlpha(alpha, cosView), cosThetaH);
}

// The density of light direction L for view V of the mixture around (0, 0, 1):
// the half-vector density over 4 (h . V) plus the cosine lobe.
double lobeDensity(Kind kind, const Texel& p, const Dir& L, const Dir& V)
{
    // The normal is (0, 0, 1), so the z components serve as cosines below. L and V must not be
    // opposite, or the sum has length zero and the division fails.
    Dir h{L.x + V.x, L.y + V.y, L.z + V.z};
    const double len = std::sqrt(dot(h, h));
    h = {h.x / len, h.y / len, h.z / len};
    // The factor 1 / (4 h . V) converts a density over half vectors into one over reflected light
    // directions.
    return p.ks * halfVectorDensity(kind, p.alpha, V.z, h.z) / (4.0 * dot(h, V)) + p.kd * L.z / kPi;
}

// Uniform numbers in [0, 1) with 24 bits: never 1.
struct Uniform {
    explicit Uniform(std::uint32_t seed) : engine(seed) {}
    // A float holds 24 bits exactly, so the largest result is 16777215 / 16777216. With all 32
    // bits the top values would round up to 1.
    float operator()() { return static_cast<float>(engine() >> 8) * (1.0f / 16777216.0f); }
    // The C++ standard fixes the output of this engine, so a seed gives the same numbers on each
    // platform.
    std::mt19937 engine;
};

// ---- Chi-square ---------------------------------------------------------------------

constexpr int kThetaBins = 24;
// Together with the theta bins this gives 24 x 48 = 1152 cells of 3.75 by 7.5 degrees.
constexpr int kPhiBins = 48;
// Each cell is integrated with 10 x 10 midpoints, because a narrow lobe changes strongly within a
// cell.
constexpr int kSub = 10;
// With this many samples a cell reaches the 5 expected hits needed below at a probability of
// 0.00005.
constexpr int kSamples = 100000;

// The probability of each (theta, phi) cell of the upper hemisphere under
// the sampler's pdf, by a midpoint rule inside each cell; the last entry is
// what is left for the directions below the horizon.
std::vector<double> cellProbabilities(SamplerInterface& sampler, const float view[3])
{
    const float uv[2] = {0.5f, 0.5f};
    std::vector<double> p(kThetaBins * kPhiBins + 1, 0.0);
    const double dTheta = 0.5 * kPi / (kThetaBins * kSub);
    const double dPhi = 2.0 * kPi / (kPhiBins * kSub);
    double total = 0.0;
    for (int i = 0; i < kThetaBins * kSub; ++i) {
        const double theta = (i + 0.5) * dTheta;
        for (int j = 0; j < kPhiBins * kSub; ++j) {
            const Dir d = polar(theta, (j + 0.5) * dPhi);
            const float L[3] = {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
            // The sine turns the step in theta and phi into solid angle, which is what the pdf
            // refers to.
            const double mass = sampler.pdf(L, view, uv, nullptr) * std::sin(theta) * dTheta * dPhi;
            // The integer divisions map fine steps to cells: i = 25 and j = 130 belong to theta
            // bin 2 and phi bin 13, index 2 * 48 + 13 = 109. chiSquare has to number its histogram
            // the same way.
            p[(i / kSub) * kPhiBins + j / kSub] += mass;
            total += mass;
        }
    }
    // The numerical integral can come out slightly above 1, and a negative probability would spoil
    // the test.
    p.back() = std::max(0.0, 1.0 - total);
    return p;
}

struct ChiSquare {
    // The default of 1 is also what a run with fewer than two usable cells returns, so a caller
    // that wants a pass has to check cells as well.
    double pValue = 1.0;
    double pooledExpected = 0.0;
    double pooledObserved = 0.0;
    int cells = 0;
};

// Draws kSamples directions and compares their histogram with the cell
// probabilities; cells expecting fewer than 5 samples are pooled.
ChiSquare chiSquare(SamplerInterface& drawing, SamplerInterface& judging, const float view[3], std::uint32_t seed,
                    double& worstDensityError)
{
    // The expectation comes from judging and the samples from drawing. They are the same sampler
    // in the real test and two different ones in the counter-check.
    const std::vector<double> p = cellProbabilities(judging, view);
    std::vector<double> observed(p.size(), 0.0);
    Uniform uniform(seed);
    const float uv[2] = {0.5f, 0.5f};
    worstDensityError = 0.0;
    for (int k = 0; k < kSamples; ++k) {
        // A braced list is evaluated from left to right, so the three numbers are drawn in a fixed
        // order and the run can be repeated.
        const float random[3] = {uniform(), uniform(), uniform()};
        float L[3] = {0.0f, 0.0f, 0.0f};
        const float density = drawing.sample(random, view, uv, L, nullptr);
        // Written as a negation so that a NaN is counted here too and does not reach the bin
        // arithmetic. Such samples go into the last entry, which cellProbabilities gives the
        // missing mass.
        if (!(L[2] > 0.0f)) {
            observed.back() += 1.0;
            EXPECT_EQ(density, 0.0f);
            continue;
        }
        // The answered density is the pdf of the direction drawn.
        const float pdf = drawing.pdf(L, view, uv, nullptr);
        // The 1e-3 in the divisor keeps tiny densities far from the lobe from dominating the
        // relative error.
        worstDensityError = std::max(worstDensityError, std::abs(density - pdf) / (pdf + 1e-3));
        // Rounding can make L[2] slightly larger than 1, for which acos returns NaN.
        const double theta = std::acos(std::min(1.0f, L[2]));
        // atan2 answers from -pi to pi, while the bins run from 0 to 2 pi, so negative angles are
        // shifted by a full turn.
        double phi = std::atan2(L[1], L[0]);
        if (phi < 0.0)
            phi += 2.0 * kPi;
        // The min catches angles that rounding puts on the upper edge, which would give bin 24 and
        // an index past the row.
        const int i = std::min(kThetaBins - 1, static_cast<int>(theta / (0.5 * kPi) * kThetaBins));
        const int j = std::min(kPhiBins - 1, static_cast<int>(phi / (2.0 * kPi) * kPhiBins));
        observed[static_cast<std::size_t>(i * kPhiBins + j)] += 1.0;
    }
    ChiSquare r;
    double statistic = 0.0;
    for (std::size_t c = 0; c < p.size(); ++c) {
        const double expected = p[c] * kSamples;
        // The chi-square distribution is a poor approximation for cells with very few expected
        // hits. Their counts are summed and judged as one cell.
        if (expected < 5.0) {
            r.pooledExpected += expected;
            r.pooledObserved += observed[c];
            continue;
        }
        statistic += (observed[c] - expected) * (observed[c] - expected) / expected;
        ++r.cells;
    }
    // A pool that still expects fewer than 5 does not enter the statistic. Its totals are
    // returned, so the caller can bound them on its own.
    if (r.pooledExpected >= 5.0) {
        statistic += (r.pooledObserved - r.pooledExpected) * (r.pooledObserved - r.pooledExpected) / r.pooledExpected;
        ++r.cells;
    }
    // One cell leaves no degree of freedom, so there is no distribution to ask.
    if (r.cells < 2)
        return r;
    // One degree is lost because the expected counts are tied to the total number of samples.
    const boost::math::chi_squared distribution(r.cells - 1);
    // The complement computes the upper tail directly. Taking 1 minus the cdf would lose the very
    // small values that the counter-check compares with 1e-6.
    r.pValue = boost::math::cdf(boost::math::complement(distribution, statistic));
    return r;
}

struct LobeCase {
    Kind kind;
    float alpha;
    float viewDegrees;
};

// Gives 2 x 3 x 3 = 18 cases, from a narrow to a wide lobe and from a vertical to a grazing view.
std::vector<LobeCase> lobeCases()
{
    std::vector<LobeCase> cases;
    for (Kind kind : {Kind::Ward, Kind::Ggx})
        for (float alpha : {0.1f, 0.3f, 0.6f})
            for (float view : {0.0f, 45.0f, 80.0f})
                cases.push_back({kind, alpha, view});
    return cases;
}

std::string describe(const LobeCase& c)
{
    return std::string(nameOf(c.kind)) + " alpha " + std::to_string(c.alpha) + " view " +
           std::to_string(c.viewDegrees) + " degrees";
}

void viewOf(float degrees, float out[3])
{
    // The azimuth 0.7 keeps the view off the x and y axes, so that swapped axes or a wrong sign do
    // not go unnoticed.
    const Dir v = polar(degrees * kPi / 180.0, 0.7);
    out[0] = static_cast<float>(v.x);
    out[1] = static_cast<float>(v.y);
    out[2] = static_cast<float>(v.z);
}

} // namespace

TEST(ImportanceSamplers, HistogramsOfSamplesFollowThePdf)
{
    // Both branches: a fifth of the samples from the cosine lobe.
    std::uint32_t seed = 1234;
    for (const LobeCase& c : lobeCases()) {
        SCOPED_TRACE(describe(c));
        const Texel texel{{0.0f, 0.0f, 1.0f}, 0.2f, 0.8f, c.alpha};
        auto sampler = makeSampler(c.kind, texel);
        float view[3];
        viewOf(c.viewDegrees, view);
        double densityError = 0.0;
        // Raising the seed gives each case its own samples, yet the same ones in each run, so a
        // result near the limit does not come and go.
        const ChiSquare r = chiSquare(*sampler, *sampler, view, ++seed, densityError);
        // Guards the p-value below it, which would be 1 if hardly any cell had been compared.
        EXPECT_GT(r.cells, 10);
        EXPECT_GT(r.pValue, 1e-4);
        // Compares the density returned by sample() with pdf() for the same direction, which the
        // histogram alone would not show.
        EXPECT_LT(densityError, 2e-3);
        // The pooled rare cells hold about as many samples as they expect.
        EXPECT_LE(r.pooledObserved, r.pooledExpected + 5.0 * std::sqrt(r.pooledExpected) + 10.0);
    }
}

TEST(ImportanceSamplers, TheHistogramTestTellsASlightlyWrongPdf)
{
    // Samples of one roughness judged by the pdf of a roughness 15 % off must
    // fail, or the test above would prove nothing.
    std::uint32_t seed = 99;
    for (Kind kind : {Kind::Ward, Kind::Ggx}) {
        for (float alpha : {0.1f, 0.3f}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + " alpha " + std::to_string(alpha));
            auto drawing = makeSampler(kind, Texel{{0.0f, 0.0f, 1.0f}, 0.2f, 0.8f, alpha});
            auto judging = makeSampler(kind, Texel{{0.0f, 0.0f, 1.0f}, 0.2f, 0.8f, alpha * 1.15f});
            float view[3];
            viewOf(45.0f, view);
            double densityError = 0.0;
            // The density error is not examined: chiSquare measures it against the drawing sampler
            // itself, so it says nothing about the wrong roughness.
            EXPECT_LT(chiSquare(*drawing, *judging, view, ++seed, densityError).pValue, 1e-6);
        }
    }
}

TEST(ImportanceSamplers, PdfIntegratesToOneLessTheMassBelowTheHorizon)
{
    // A finer grid than in cellProbabilities, 1024 x 1024 directions for each case, since the
    // integral has to agree to 0.002.
    constexpr int n = 1024;
    for (const LobeCase& c : lobeCases()) {
        SCOPED_TRACE(describe(c));
        const Texel texel{{0.0f, 0.0f, 1.0f}, 0.25f, 0.75f, c.alpha};
        auto sampler = makeSampler(c.kind, texel);
        float view[3];
        viewOf(c.viewDegrees, view);
        const Dir V{view[0], view[1], view[2]};
        const float uv[2] = {0.0f, 0.0f};
        const double dTheta = 0.5 * kPi / n, dPhi = 2.0 * kPi / n;
        double integral = 0.0, below = 0.0;
        for (int i = 0; i < n; ++i) {
            const double theta = (i + 0.5) * dTheta;
            const double weight = std::sin(theta) * dTheta * dPhi;
            // Depends on theta alone, so it is computed once for each row and reused for the 1024
            // azimuths.
            const double hDensity = halfVectorDensity(c.kind, c.alpha, V.z, std::cos(theta));
            for (int j = 0; j < n; ++j) {
                const Dir d = polar(theta, (j + 0.5) * dPhi);
                const float L[3] = {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
                integral += sampler->pdf(L, view, uv, nullptr) * weight;
                // d as a half vector: its mirror image of V lies below?
                const double k = dot(d, V);
                // This is the z component of the mirrored direction 2 (h . V) h - V. For a
                // vertical view and a half vector 60 degrees off the normal it is 2 * 0.5 * 0.5 -
                // 1 = -0.5, so that half vector adds to the lost mass.
                if (2.0 * k * d.z - V.z <= 0.0)
                    below += hDensity * weight;
            }
        }
        // Only the specular lobe loses mass, since the cosine lobe lies wholly above the surface.
        // If a tenth were below, the integral would be 0.25 + 0.75 * 0.9 = 0.925.
        EXPECT_NEAR(integral, texel.kd + texel.ks * (1.0 - below), 2e-3) << "below " << below;
        // Makes sure that the correction is put to use in at least one case; if below were near
        // zero throughout, the test would merely check for 1.
        if (c.viewDegrees == 80.0f && c.alpha == 0.6f) {
            EXPECT_GT(below, 0.05) << "a wide lobe at grazing view loses mass below the horizon";
        }
    }
}

TEST(ImportanceSamplers, SpecularSamplesInvertThePublishedHalfVectorDistributions)
{
    struct Case {
        Kind kind;
        float alpha;
        float viewTheta;
        float viewPhi;
        float u1;
        float u2;
    };
    const Case cases[] = {
        {Kind::Ggx, 0.2f, 0.0f, 0.0f, 0.3f, 0.1f},     {Kind::Ggx, 0.2f, 0.6f, 1.0f, 0.75f, 0.6f},
        {Kind::Ggx, 0.5f, 1.2f, 2.5f, 0.05f, 0.9f},    {Kind::Ggx, 0.05f, 0.3f, -0.4f, 0.9f, 0.25f},
        {Kind::Ward, 0.2f, 0.0f, 0.0f, 0.3f, 0.1f},    {Kind::Ward, 0.3f, 0.8f, 1.0f, 0.6f, 0.45f},
        {Kind::Ward, 0.1f, 1.1f, 4.0f, 0.02f, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.kind)) + " alpha " + std::to_string(c.alpha) + " u1 " +
                     std::to_string(c.u1));
        // kd 0: every sample comes from the specular lobe.
        const Texel texel{{0.0f, 0.0f, 1.0f}, 0.0f, 1.0f, c.alpha};
        auto sampler = makeSampler(c.kind, texel);
        const Dir V = polar(c.viewTheta, c.viewPhi);
        const float view[3] = {static_cast<float>(V.x), static_cast<float>(V.y), static_cast<float>(V.z)};
        double thetaH = 0.0;
        if (c.kind == Kind::Ggx) {
            // Walter et al. 2007, eq. 35: theta_m = arctan(alpha sqrt(xi1) / sqrt(1 - xi1)).
            const double alpha = ggxViewAlpha(c.alpha, V.z);
            // For the first case, alpha 0.2 seen from above with u1 0.3, the tangent is 0.2 *
            // sqrt(0.3 / 0.7), about 0.131. At other views the enlarged roughness has to be used
            // here too, or the angle would not match.
            thetaH = std::atan(alpha * std::sqrt(c.u1) / std::sqrt(1.0 - c.u1));
        } else {
            // Walter 2005: tan(theta_h) = alpha sqrt(-ln u).
            thetaH = std::atan(c.alpha * std::sqrt(-std::log(c.u1)));
        }
        // phi_m = 2 pi xi2; the frame around (0, 0, 1) starts at the x axis.
        const Dir h = polar(thetaH, 2.0 * kPi * c.u2);
        const double k = dot(h, V);
        // Mirrors the view at the half vector, the same step by which the sampler turns its half
        // vector into a light direction.
        const Dir L{2.0 * k * h.x - V.x, 2.0 * k * h.y - V.y, 2.0 * k * h.z - V.z};
        // The specular weight is 1 and the diffuse weight 0, so no mixture terms are needed.
        const double density = halfVectorDensity(c.kind, c.alpha, V.z, h.z) / (4.0 * k);

        // The first number chooses the lobe, and with kd 0 its value does not matter. The other
        // two give the polar angle and the azimuth of the half vector, in this order.
        const float random[3] = {0.5f, c.u1, c.u2};
        float out[3] = {0.0f, 0.0f, 0.0f};
        const float uv[2] = {0.25f, 0.75f};
        const float answered = sampler->sample(random, view, uv, out, nullptr);
        EXPECT_NEAR(out[0], L.x, 2e-5);
        EXPECT_NEAR(out[1], L.y, 2e-5);
        EXPECT_NEAR(out[2], L.z, 2e-5);
        // A direction below the horizon would be answered with density 0, and the comparison after
        // this line would then not test the formula.
        ASSERT_GT(L.z, 0.0);
        EXPECT_NEAR(answered, density, 2e-4 * density);
    }
}

TEST(ImportanceSamplers, TexelLookUpWrapsAndMirrorsRows)
{
    // A 4 x 4 texture whose texels differ in roughness: the pdf tells which
    // texel was read.
    auto ward = std::make_unique<WardSamplerCPU>();
    ward->parameters.resize(4, 4, 1, 6);
    // Runs from 0.1 for the first texel to 0.1 + 0.04 * 15 = 0.7 for the last, a different
    // roughness for each one.
    auto alphaOf = [](int column, int row) { return 0.1f + 0.04f * static_cast<float>(row * 4 + column); };
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            writeTexel(ward->parameters, column, row, Texel{{0.0f, 0.0f, 1.0f}, 0.0f, 1.0f, alphaOf(column, row)});
    struct Case {
        float u, v;
        int column, row;
    };
    // The cases fix rounding to the nearest index: 0.12 * 4 = 0.48 gives column 0, 0.13 * 4 = 0.52
    // gives column 1. Negative values wrap, so -0.3 * 4 = -1.2 becomes -1 and then column 3. Rows
    // are mirrored as (4 - index) modulo 4: v = 0.6 gives index 2 and row 2, v = 0.87 gives index
    // 3 and row 1, and index 0 stays row 0.
    const Case cases[] = {
        {0.99f, 0.25f, 0, 3}, // index 4 wraps to column 0; v = 0.25 reads row 3 (mirrored)
        {0.0f, 0.0f, 0, 0},   {0.3f, 0.6f, 1, 2},  {-0.3f, 1.25f, 3, 3},
        {2.5f, -0.5f, 2, 2},  {0.12f, 0.9f, 0, 0}, {0.13f, 0.87f, 1, 1},
    };
    // The light stands nearly opposite the view, so the half vector is close to the normal but not
    // on it. There the density is large enough to compare and still depends on the roughness.
    const Dir V = polar(0.4, 0.3), L = polar(0.55, 0.3 + kPi - 0.2);
    const float view[3] = {float(V.x), float(V.y), float(V.z)}, light[3] = {float(L.x), float(L.y), float(L.z)};
    for (const Case& c : cases) {
        SCOPED_TRACE("u " + std::to_string(c.u) + " v " + std::to_string(c.v));
        const float uv[2] = {c.u, c.v};
        const double expected =
            lobeDensity(Kind::Ward, Texel{{0, 0, 1}, 0.0f, 1.0f, alphaOf(c.column, c.row)}, Dir{light[0], light[1], light[2]},
                        Dir{view[0], view[1], view[2]});
        EXPECT_NEAR(ward->pdf(light, view, uv, nullptr), expected, 1e-4 * expected);
    }
}

TEST(ImportanceSamplers, DirectionsBelowTheSurfaceHaveNoDensity)
{
    struct Case {
        float light[3];
        float view[3];
    };
    // The first two cases put the light and then the view below the surface. The last two lie
    // exactly in the surface plane, so a cosine of 0 has to count as below as well.
    const Case cases[] = {
        {{0.3f, 0.0f, -0.95394f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 1.0f}, {0.3f, 0.1f, -0.94868f}},
        {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
    };
    const float uv[2] = {0.0f, 0.0f};
    for (Kind kind : {Kind::Ward, Kind::Ggx}) {
        // Both weights are positive, so a zero density cannot come from a lobe that is switched
        // off.
        auto sampler = makeSampler(kind, Texel{{0.0f, 0.0f, 1.0f}, 0.3f, 0.7f, 0.4f});
        for (const Case& c : cases)
            EXPECT_EQ(sampler->pdf(c.light, c.view, uv, nullptr), 0.0f) << nameOf(kind);
        // A direction above both has a density.
        const float up[3] = {0.0f, 0.0f, 1.0f};
        // Without this check a sampler that answered 0 for everything would pass.
        EXPECT_GT(sampler->pdf(up, up, uv, nullptr), 0.0f) << nameOf(kind);
    }
}

TEST(ImportanceSamplers, GgxRoughnessGrowsToOnePointTwoAtGrazingView)
{
    // A tilted normal lets a view above the surface graze the texel.
    const float tilt = 0.3f;
    const float n[3] = {std::sin(tilt), 0.0f, std::cos(tilt)};
    const float alpha = 0.25f;
    auto ggx = makeSampler(Kind::Ggx, Texel{{n[0], n[1], n[2]}, 0.0f, 1.0f, alpha});
    struct Case {
        const char* what;
        float view[3];
        double alphaUsed;
    };
    // The grazing view is perpendicular to the tilted normal, since -sin * cos + cos * sin = 0,
    // but its z is sin(0.3), about 0.30, and so it is above the surface. The roughness factor is
    // then 1.2. The density is expected to stay positive, so being edge-on to the texel must not
    // zero it.
    const Case cases[] = {
        {"grazing", {-std::cos(tilt), 0.0f, std::sin(tilt)}, 1.2 * alpha},
        {"normal", {n[0], n[1], n[2]}, alpha},
    };
    const float uv[2] = {0.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (double lightTheta : {0.2, 0.7, 1.1}) {
            // The azimuth 2.8 puts the light on the same side as the grazing view, where x is
            // negative.
            const Dir L = polar(lightTheta, 2.8);
            const float light[3] = {float(L.x), float(L.y), float(L.z)};
            // The GGX density around the tilted normal, written out.
            Dir h{light[0] + c.view[0], light[1] + c.view[1], light[2] + c.view[2]};
            const double len = std::sqrt(dot(h, h));
            h = {h.x / len, h.y / len, h.z / len};
            // The cosine is taken against the tilted normal; h.z would be right only for a flat
            // one.
            const double cosH = h.x * n[0] + h.y * n[1] + h.z * n[2];
            const double a2 = c.alphaUsed * c.alphaUsed;
            const double e = (a2 - 1.0) * cosH * cosH + 1.0;
            const double expected =
                a2 * cosH / (kPi * e * e) / (4.0 * dot(h, Dir{c.view[0], c.view[1], c.view[2]}));
            // The small absolute part covers directions where the density itself is so low that a
            // relative limit would be below float precision.
            EXPECT_NEAR(ggx->pdf(light, c.view, uv, nullptr), expected, 2e-4 * expected + 1e-7);
        }
    }
}

TEST(ImportanceSamplers, UninitialisedSamplersAnswerNothing)
{
    WardSamplerCPU ward;
    GGXSamplerCPU ggx;
    FactorizedSamplerCPU factorized;
    // Through the interface one loop covers all three kinds, so they have to agree on what an
    // empty sampler answers.
    SamplerInterface* all[] = {&ward, &ggx, &factorized};
    const float up[3] = {0.0f, 0.0f, 1.0f}, uv[2] = {0.0f, 0.0f}, random[3] = {0.5f, 0.5f, 0.5f};
    for (SamplerInterface* s : all) {
        float light[3] = {0.0f, 0.0f, 0.0f};
        // No parameters or tables have been set, so the look-up has nothing to read and has to
        // return before it tries.
        EXPECT_EQ(s->sample(random, up, uv, light, nullptr), 0.0f);
        EXPECT_EQ(s->pdf(up, up, uv, nullptr), 0.0f);
        EXPECT_FALSE(s->initFromWvf(nullptr));
        // A null node and a null decoder are refused by the return value, without an exception.
        EXPECT_FALSE(s->initFromCPUDecoder(nullptr, nullptr));
    }
}

TEST(ImportanceSamplers, TheRegistryMakesEachSamplerUnderItsNodeKey)
{
    struct Case {
        const std::string& key;
        // Lambdas without captures convert to a plain function pointer, which is enough to hold
        // each type check in the table.
        bool (*isRight)(const SamplerInterface*);
    };
    const Case cases[] = {
        {factorizedSamplerRegistryKey(),
         [](const SamplerInterface* s) { return dynamic_cast<const FactorizedSamplerCPU*>(s) != nullptr; }},
        {wardSamplerRegistryKey(),
         [](const SamplerInterface* s) { return dynamic_cast<const WardSamplerCPU*>(s) != nullptr; }},
        {ggxSamplerTypeKey(), [](const SamplerInterface* s) { return dynamic_cast<const GGXSamplerCPU*>(s) != nullptr; }},
    };
    const auto& creators = SamplerRegistry::instance().creators();
    // The count is exact, so another registered sampler kind makes this line fail until a case for
    // it is added.
    EXPECT_EQ(creators.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto found = creators.find(c.key);
        ASSERT_NE(found, creators.end());
        // The creator returns a raw pointer whose ownership passes to the caller, so it is wrapped
        // at once.
        std::unique_ptr<SamplerInterface> made(found->second());
        EXPECT_TRUE(c.isRight(made.get()));
    }
}
