// BRDF integral tables: Fresnel bins, table values against an independent
// adaptive quadrature of the GGX integrand, the grouping rules of a level and
// its texture.

#include <LUMERIX/fitting/BrdfIntegralTables.h>

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/core/ThreadBudget.h>
#include <base/Logging.h>

#include <CancelFromAnotherThread.h>

#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <base/MathConstants.h>

namespace {

using namespace LUMERIX::fitting::gaussian;
using LUMERIX::utils::Texture;

using base::kPi;

// Checks the BRDF integral tables from the single integral up to the finished texture. Oracle
// integrates the same integrand adaptively and gives reference values for the isotropic and
// anisotropic tables, within the tolerances of pinnedTolerance. The texture tests then take the
// tables as given: they rebuild the table of each group directly and compare its lookups with what
// computeIntegralTexture wrote. Further tests cover rejected input, cancelling, skipped values and
// IntegralMemo, which answers many F0 values from one pass over the grid.
TEST(FresnelBin, PublishedBinsOfTheWarpedScale)
{
    // The scale runs against F0 and is finest near 0: going from 1.0 to 0.5 moves one bin, going
    // from 0.02 to 0 moves 106.
    const struct {
        float f0;
        int bin;
    } cases[] = {{1.0f, 0}, {0.5f, 1}, {0.2f, 5}, {0.1f, 11}, {0.04f, 27}, {0.02f, 47}, {0.0f, 153}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f0);
        EXPECT_EQ(fresnelBin(c.f0), c.bin);
    }
    // Outside input: out of range and not-a-number values stay on the scale.
    EXPECT_EQ(fresnelBin(-0.5f), 153);
    EXPECT_EQ(fresnelBin(2.0f), 0);
    // NaN fails every comparison and has no defined conversion to an integer, so it needs a fixed
    // bin; it shares bin 0 with F0 = 1.
    EXPECT_EQ(fresnelBin(std::nanf("")), 0);
}

// ---------------------------------------------------------------------------
// The oracle: the integrand written out on its own and integrated adaptively
// (Gauss-Kronrod in θ and φ) over the hemisphere.

struct Oracle {
    // Unit direction to the viewer, with the surface normal along z.
    double view[3];
    // Selects the grazing share: f() then puts the viewer on the horizon, and weight() scales the
    // result by how far the real view lies beyond 75°.
    bool grazing;
    bool anisotropic;
    // Roughness along x and y, and the reflectance at normal incidence. ay counts only when
    // anisotropic is set.
    double ax, ay, f0;
    // Divides the Fresnel factor by F0, with 0.015 as the smallest divisor.
    bool normalized;

    // x is a cosine to the normal and a2 a squared roughness. The value falls from 1/α at the
    // horizon (5 for α = 0.2) to 1/2 at the normal, where a2 cancels out.
    static double smith(double x, double a2) { return 1.0 / (std::sqrt(x * x * (1.0 - a2) + a2) + x); }

    // With equal roughness on both axes the share is 0 for views up to 75° and climbs to 1 at the
    // horizon. For α = 0.3 and a view at 80°, gV is about 1.94, g75 1.54 and g0 3.33, which gives
    // about 0.38.
    double weight() const
    {
        if (!grazing)
            return 1.0;
        const double a2x = ax * ax;
        double aV = a2x;
        if (anisotropic)
            aV = view[2] >= 1.0 ? 1.0 : (view[1] * view[1] * ay * ay + view[0] * view[0] * a2x) /
                                            (1.0 - view[2] * view[2]);
        const double c75 = std::cos(75.0 * kPi / 180.0);
        const double gV = smith(view[2], aV), g75 = smith(c75, a2x), g0 = smith(0.0, a2x);
        // Below 75° gV is smaller than g75 and the quotient turns negative; the maximum cuts that
        // to 0.
        return std::max(0.0, (gV - g75) * g0 / ((g0 - g75) * gV));
    }

    // The integrand for one light direction, with the light's cosine already inside. The sine of
    // the solid angle is left to integral().
    double f(double theta, double phi) const
    {
        const double c = std::cos(theta);
        if (c <= 0.0)
            return 0.0;
        double L[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), c};
        double v[3] = {view[0], view[1], view[2]};
        // View and light both move into the xz plane, on the same side of the normal, and phi no
        // longer matters. The integral over φ then just multiplies by 2π, and ay drops out of D
        // and of the light's shadowing because every y component is 0.
        if (grazing) {
            L[0] = std::sin(theta);
            L[1] = 0.0;
            v[0] = 1.0;
            v[1] = 0.0;
            v[2] = 0.0;
        }
        double h[3] = {v[0] + L[0], v[1] + L[1], v[2] + L[2]};
        // Both directions have z at or above 0 and the light's is positive, so the sum cannot
        // vanish.
        const double len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        for (double& x : h)
            x /= len;
        const double vh = v[0] * h[0] + v[1] * h[1] + v[2] * h[2];
        // Schlick's approximation: F0 = 0.04 and v·h = 0.5 give 0.03125 · 0.96 + 0.04 = 0.07.
        double F = std::clamp(std::pow(1.0 - vh, 5.0) * (1.0 - f0) + f0, 0.0, 1.0);
        // Comes after the clamp, so the factor may exceed 1: with F0 = 0.04 it reaches 25 where
        // v·h is 0.
        if (normalized)
            F /= std::max(f0, 0.015);
        const double ax2 = ax * ax, ay2 = (anisotropic ? ay * ay : ax2);
        // 1 / (hx²/αx² + hy²/αy² + hz²)², which equals the scaled forms.
        const double q = h[0] * h[0] / ax2 + h[1] * h[1] / ay2 + h[2] * h[2];
        // The peak is 1 for every roughness, as the constant factors are left out. With both
        // roughnesses 0.1 and hx² = 0.01, hz² = 0.99, q is 1.99 and D about 0.25.
        const double D = h[2] * h[2] >= 1.0 ? 1.0 : 1.0 / (q * q);
        // The same blend of the axes as in weight(), now for the light's azimuth. Again the light
        // along the normal is the 0/0 case, and a2 has no effect there.
        const double a2 = anisotropic ? (c >= 1.0 ? 1.0 : (L[1] * L[1] * ay2 + L[0] * L[0] * ax2) / (1.0 - c * c))
                                      : ax2;
        // This is c · smith(c, a2), so the cosine of the light must not be multiplied in again.
        const double g = c / (std::sqrt(c * c * (1.0 - a2) + a2) + c);
        return g * F * D * weight();
    }

    double integral() const
    {
        using GK = boost::math::quadrature::gauss_kronrod<double, 31>;
        // For a fixed θ, integrates over φ and applies the sin θ of the solid angle sin θ dθ dφ.
        const auto inner = [&](double theta) {
            const auto g = [&](double phi) { return f(theta, phi); };
            // The lobe lies around φ = π (mirror of a view at φ = 0) or φ = 0.
            const double a = GK::integrate(g, 0.0, kPi, 12, 1e-10);
            const double b = GK::integrate(g, kPi, 2.0 * kPi, 12, 1e-10);
            return (a + b) * std::sin(theta);
        };
        // The outer tolerance is looser than the inner 1e-10, so that leftover error of the φ
        // integral does not look like structure in θ and drive needless subdivision.
        return GK::integrate(inner, 0.0, kPi / 2.0, 12, 1e-9);
    }
};

// The view lies in the xz plane, so ax is the roughness along its azimuth. The angle comes in as
// the same float that the table gets, which keeps both sides at one identical view.
Oracle oracleFor(float thetaView, bool grazing, double ax, double ay, bool anisotropic, double f0, bool normalized)
{
    Oracle o{};
    o.view[0] = std::sin(static_cast<double>(thetaView));
    o.view[1] = 0.0;
    o.view[2] = std::cos(static_cast<double>(thetaView));
    o.grazing = grazing;
    o.anisotropic = anisotropic;
    o.ax = ax;
    o.ay = ay;
    o.f0 = f0;
    o.normalized = normalized;
    return o;
}

// The division is done in float and the product in double before rounding back. Reference and
// tested code both take their angles from here, so exact comparisons see the same bits.
float radians(int degrees)
{
    return static_cast<float>(static_cast<double>(degrees / 180.0f) * kPi);
}

// The roughness span of one cluster, over which a table is fitted.
struct RangeCase {
    float minimum, maximum;
};

// Ends and middles together reach every branch of pinnedTolerance: the first range gives 0.05,
// 0.085 and 0.12, one for each of its narrow-lobe steps, and the other two start at 0.15.
const RangeCase kRanges[] = {{0.05f, 0.12f}, {0.15f, 0.3f}, {0.3f, 0.6f}};

// Pinned relative tolerance of the tables' grid (1° up to roughness 0.15,
// first sample a tenth of a step above the normal) against the adaptive
// quadrature. Narrow lobes are sampled coarsely, worst where the horizon cuts
// them at grazing views.
double pinnedTolerance(float x, int degrees)
{
    // 75° itself still counts as a steep view. Roughness 0.05 is held to 0.5 percent there, but to
    // only 30 percent at 80°.
    if (degrees <= 75)
        return x < 0.1f ? 5e-3 : 1e-3;
    if (x < 0.07f)
        return 0.3;
    if (x < 0.1f)
        return 0.05;
    return x < 0.15f ? 1e-2 : 2e-3;
}

TEST(IsotropicIntegralTable, EndsAndMiddleMatchAdaptiveQuadrature)
{
    for (const RangeCase& r : kRanges) {
        for (int degrees : {0, 45, 80}) {
            for (double f0 : {0.04, 1.0}) {
                for (bool normalized : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "range " << r.minimum << "-" << r.maximum << " view "
                                                    << degrees << " F0 " << f0 << " normalised " << normalized);
                    const float theta = radians(degrees);
                    IntegralTableSettings settings;
                    settings.normalizedFresnel = normalized;
                    const IsotropicIntegralTable t =
                        buildIsotropicTable(r.minimum, r.maximum, static_cast<float>(f0), theta, settings);
                    // The angle alone decides here because every range reaches above 0.1; a
                    // smoother cluster would have no grazing part at any angle.
                    EXPECT_EQ(t.hasGrazing, degrees > 75);
                    const float mid = (r.minimum + r.maximum) * 0.5f;
                    // The fit passes through its ends and its middle, so these three points test
                    // the integrals themselves and not the interpolation between them.
                    for (float x : {r.minimum, mid, r.maximum}) {
                        const double expected = oracleFor(theta, false, x, x, false, f0, normalized).integral();
                        const double tolerance = pinnedTolerance(x, degrees);
                        EXPECT_NEAR(t.base.evaluate(x, t.minimum, t.maximum), expected, tolerance * expected)
                            << "x " << x;
                        if (t.hasGrazing) {
                            const double g = oracleFor(theta, true, x, x, false, f0, normalized).integral();
                            // The grazing integral is scaled by weight() and can be small, so a
                            // purely relative bound is widened by 1e-6.
                            EXPECT_NEAR(t.grazing.evaluate(x, t.minimum, t.maximum), g, tolerance * g + 1e-6)
                                << "grazing x " << x;
                        }
                    }
                }
            }
        }
    }
}

TEST(AnisotropicIntegralTable, EndsMiddleAndPairWeightsMatchAdaptiveQuadrature)
{
    for (const RangeCase& r : kRanges) {
        for (int degrees : {30, 85}) {
            SCOPED_TRACE(testing::Message() << "range " << r.minimum << "-" << r.maximum << " view " << degrees);
            const float theta = radians(degrees);
            // Y sits on the lower end and X inside the range, 0.108 for the first one, so the
            // value at X comes from the fitted curve.
            const float Y = r.minimum, X = r.maximum * 0.9f;
            const AnisotropicIntegralTable t = buildAnisotropicTable(r.minimum, r.maximum, Y, X, 0.04f, theta, {});
            const float mid = (r.minimum + r.maximum) * 0.5f;
            for (float x : {r.minimum, mid, r.maximum}) {
                // The base fit of an anisotropic table is made with equal roughness on both axes,
                // hence the same x twice.
                const double expected = oracleFor(theta, false, x, x, true, 0.04, false).integral();
                EXPECT_NEAR(t.base.evaluate(x, t.minimum, t.maximum), expected, pinnedTolerance(x, degrees) * expected);
            }
            // The pair's own value sits between the isotropic values at Y and X
            // as far as its integral does.
            const double b = t.base.evaluate(Y, t.minimum, t.maximum);
            const double d = t.base.evaluate(X, t.minimum, t.maximum);
            // The weights divide by d - b, so the fit has to rise between Y and X.
            ASSERT_LT(b, d);
            // e has roughness Y along x and X along y; f is the same pair swapped.
            const double e = oracleFor(theta, false, Y, X, true, 0.04, false).integral();
            const double f = oracleFor(theta, false, X, Y, true, 0.04, false).integral();
            // Three integrals enter each weight and each brings its own error, so the bound is
            // tripled.
            const double tolerance = 3.0 * pinnedTolerance(Y, degrees);
            // The weight is the position of e between b and d: with b = 1, d = 3 and e = 1.5 it is
            // 0.25. Dividing by d - b turns the tolerance of an integral into one of a weight.
            EXPECT_NEAR(t.baseWeightXY, std::clamp((e - b) / (d - b), 0.0, 1.0), tolerance * e / (d - b));
            EXPECT_NEAR(t.baseWeightYX, std::clamp((f - b) / (d - b), 0.0, 1.0), tolerance * f / (d - b));
            float out[4];
            t.lookup(Y, X, out);
            // out[2] is the grazing share taken out of out[0], so only their sum is comparable
            // with the full integral.
            EXPECT_NEAR(out[0] + out[2], e, tolerance * e);
        }
    }
}

TEST(IntegralTables, GrazingOnlyBeyondSeventyFiveDegreesForRoughClusters)
{
    // The steps include 75 and 80, so the test sees the last angle without a grazing part and the
    // first one with it.
    for (int degrees = 0; degrees <= 90; degrees += 5) {
        SCOPED_TRACE(degrees);
        const IsotropicIntegralTable rough = buildIsotropicTable(0.2f, 0.4f, 1.0f, radians(degrees), {});
        EXPECT_EQ(rough.hasGrazing, degrees > 75);
        // A cluster whose largest roughness is 0.1 gets no grazing part even at 90°.
        const IsotropicIntegralTable smooth = buildIsotropicTable(0.05f, 0.1f, 1.0f, radians(degrees), {});
        EXPECT_FALSE(smooth.hasGrazing);
    }
}

TEST(IntegralTables, GrazingShareFadesInBetweenPointOneAndPointTwo)
{
    // One wide range covers roughness on both sides of the fade.
    const IsotropicIntegralTable t = buildIsotropicTable(0.05f, 0.5f, 1.0f, radians(85), {});
    ASSERT_TRUE(t.hasGrazing);
    // Up to 0.1 the share has to be exactly 0, so the whole value stays in out[0].
    for (float x : {0.05f, 0.08f, 0.1f}) {
        float out[2];
        t.lookup(x, out);
        EXPECT_EQ(out[1], 0.0f) << x;
        EXPECT_FLOAT_EQ(out[0], t.base.evaluate(x, t.minimum, t.maximum));
    }
    for (float x : {0.2f, 0.35f, 0.5f}) {
        float out[2];
        t.lookup(x, out);
        const float a = t.base.evaluate(x, t.minimum, t.maximum);
        // From 0.2 on the full grazing value is split off, but no more than the whole, so out[0]
        // cannot turn negative.
        EXPECT_FLOAT_EQ(out[1], std::min(a, t.grazing.evaluate(x, t.minimum, t.maximum))) << x;
        // The split moves value between the two outputs and must not change their sum.
        EXPECT_FLOAT_EQ(out[0] + out[1], a) << x;
    }
}

TEST(QuadraticFit, PassesThroughEndsAndMiddleAndHandlesAnEmptyRange)
{
    const struct {
        float p0, pMid, p1;
    } cases[] = {{1.0f, 1.4f, 2.0f}, {3.0f, 2.2f, 1.0f}, {0.5f, 0.5f, 0.5f}};
    for (const auto& c : cases) {
        // p2 is -4 times the distance of the middle from the mean of the ends, because t(1 - t) is
        // 1/4 halfway. For 1.0, 1.4 and 2.0 the mean is 1.5, the distance -0.1 and p2 is 0.4.
        QuadraticFit q{c.p0, c.p1, -4.0f * (c.pMid - (c.p0 + c.p1) * 0.5f)};
        EXPECT_FLOAT_EQ(q.evaluate(0.2f, 0.2f, 0.6f), c.p0);
        EXPECT_FLOAT_EQ(q.evaluate(0.6f, 0.2f, 0.6f), c.p1);
        EXPECT_FLOAT_EQ(q.evaluate(0.4f, 0.2f, 0.6f), c.pMid);
        // An empty range reads the middle whatever x is.
        EXPECT_FLOAT_EQ(q.evaluate(0.9f, 0.3f, 0.3f), c.pMid);
    }
    // Values beyond the ends' span are clamped to it.
    QuadraticFit bulge{1.0f, 2.0f, -4.0f * (5.0f - 1.5f)};
    // Unclamped, this curve would reach 5 at the middle; the larger end, 2, limits it.
    EXPECT_FLOAT_EQ(bulge.evaluate(0.5f, 0.0f, 1.0f), 2.0f);
}

TEST(AnisotropicIntegralTable, EqualFitsAtThePairGiveEvenWeights)
{
    // Y = X: the fit at Y is not below the fit at X.
    const AnisotropicIntegralTable t = buildAnisotropicTable(0.1f, 0.3f, 0.2f, 0.2f, 0.5f, radians(20), {});
    // With equal values at Y and X the weight would be 0/0, and one half is the agreed answer.
    EXPECT_EQ(t.baseWeightXY, 0.5f);
    EXPECT_EQ(t.baseWeightYX, 0.5f);
    float out[4];
    // Even weights make both orientations the plain mean of the two fit values. At 20° no grazing
    // share is taken out of it.
    t.lookup(0.15f, 0.25f, out);
    const float average =
        0.5f * (t.base.evaluate(0.15f, t.minimum, t.maximum) + t.base.evaluate(0.25f, t.minimum, t.maximum));
    EXPECT_FLOAT_EQ(out[0], average);
    EXPECT_FLOAT_EQ(out[1], average);
}

TEST(IntegralTables, NormalisedSchlickWithZeroFresnelStaysFinite)
{
    IntegralTableSettings settings;
    settings.normalizedFresnel = true;
    for (int degrees : {0, 60, 85}) {
        const IsotropicIntegralTable t = buildIsotropicTable(0.1f, 0.4f, 0.0f, radians(degrees), settings);
        // The grazing coefficients must be finite as well, also at 0° and 60° where the table has
        // no grazing part.
        for (float v : {t.base.p0, t.base.p1, t.base.p2, t.grazing.p0, t.grazing.p1, t.grazing.p2})
            EXPECT_TRUE(std::isfinite(v)) << degrees;
        // F0 = 0 is read as the smallest Fresnel parameter, 0.015.
        const double expected = oracleFor(radians(degrees), false, 0.1, 0.1, false, 0.0, true).integral();
        EXPECT_NEAR(t.base.p0, expected, 0.02 * expected);
        // Schlick's term (1 - v·h)⁵ still reflects when F0 is 0, so the integral stays above 0.
        EXPECT_GT(t.base.p0, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// A level.

std::vector<float> angles19()
{
    // Entry m is 5·m degrees, which makes 75° entry 15 and gives 19 entries in all.
    std::vector<float> a;
    for (int d = 0; d <= 90; d += 5)
        a.push_back(radians(d));
    return a;
}

// The values lie texel by texel with their channels side by side. There must be no more than w · h
// · c of them, as the copy does not check the texture's size.
Texture<float> valueTexture(std::size_t w, std::size_t h, std::size_t c, const std::vector<float>& values)
{
    Texture<float> t;
    t.resize(w, h, 1, c);
    std::copy(values.begin(), values.end(), t.data());
    return t;
}

TEST(IntegralTexture, TexelsOfOneGroupShareTheFirstTexelsTable)
{
    // Two texels of one cluster whose F0 fall into the same bin: both read the
    // table built with the first one's F0, so swapping them changes the
    // values of neither position.
    ASSERT_EQ(fresnelBin(0.040f), fresnelBin(0.0398f));
    // Without labels both texels form one cluster, and its range is 0.2 to 0.3 in either order. F0
    // is then the only thing that can change the table.
    const Texture<float> roughness = valueTexture(2, 1, 1, {0.2f, 0.3f});
    const std::vector<std::vector<float>> f0Orders = {{0.040f, 0.0398f}, {0.0398f, 0.040f}};
    std::vector<Texture<float>> results;
    for (const auto& order : f0Orders) {
        const Texture<float> fresnel = valueTexture(2, 1, 1, order);
        IntegralLevelInput in;
        in.roughness = &roughness;
        in.fresnel = &fresnel;
        in.thetaAngles = {radians(30)};
        Texture<float> out;
        computeIntegralTexture(in, out, nullptr);
        results.push_back(out);
    }
    // Each order equals a table built directly from its first F0.
    for (std::size_t k = 0; k < 2; ++k) {
        // Same arguments, same arithmetic: the comparison with the texture can be exact.
        const IsotropicIntegralTable t = buildIsotropicTable(0.2f, 0.3f, f0Orders[k][0], radians(30), {});
        for (std::size_t x = 0; x < 2; ++x) {
            float expected[2];
            t.lookup(x == 0 ? 0.2f : 0.3f, expected);
            EXPECT_EQ(results[k].texel(x, 0)[0], expected[0]);
            EXPECT_EQ(results[k].texel(x, 0)[1], expected[1]);
        }
    }
    // The same texel reads different values in the two orders, because the table is built with the
    // F0 of the group's first texel and not with a value fixed for the bin.
    EXPECT_NE(results[0].texel(1, 0)[0], results[1].texel(1, 0)[0]);
}

TEST(IntegralTexture, LayoutAndOneThreadEqualsAllThreads)
{
    // Anisotropic level of two clusters with a Fresnel map spanning 0.04 … 1.
    const std::size_t w = 6, h = 4;
    std::vector<float> r, f;
    // Roughness runs from 0.05 to 0.17 along x and from 0.1 to 0.22 along y; every third texel has
    // F0 = 1, the others 0.04 to 0.07.
    for (std::size_t i = 0; i < w * h; ++i) {
        r.push_back(0.05f + 0.02f * static_cast<float>(i % 7));
        r.push_back(0.1f + 0.03f * static_cast<float>(i % 5));
        f.push_back(i % 3 == 0 ? 1.0f : 0.04f + 0.01f * static_cast<float>(i % 4));
    }
    const Texture<float> roughness = valueTexture(w, h, 2, r);
    const Texture<float> fresnel = valueTexture(w, h, 1, f);
    Texture<int> labels;
    labels.resize(w, h, 1, 1);
    for (std::size_t i = 0; i < w * h; ++i)
        labels.data()[i] = static_cast<int>(i % 2);
    // Two centres per cluster, one for each axis: (0.08, 0.14) and (0.1, 0.16).
    const float centres[4] = {0.08f, 0.14f, 0.1f, 0.16f};
    IntegralLevelInput in;
    in.roughness = &roughness;
    in.labels = &labels;
    in.clusterCount = 2;
    in.centres = centres;
    in.fresnel = &fresnel;
    in.anisotropic = true;
    in.thetaAngles = angles19();

    // Has to exist before the first computation, whose log line is checked at the end.
    base::logging::CaptureSink sink;
    Texture<float> all;
    computeIntegralTexture(in, all, nullptr);
    Texture<float> one;
    {
        // The budget of one thread holds until the end of this block.
        LUMERIX::utils::ThreadBudget budget(1);
        computeIntegralTexture(in, one, nullptr);
    }
    ASSERT_EQ(all.width(), w);
    ASSERT_EQ(all.height(), h);
    ASSERT_EQ(all.depth(), 1u);
    // Four values for each of the 19 angles: two orientations, then the grazing share of each.
    ASSERT_EQ(all.channels(), 4u * 19u);
    ASSERT_EQ(one.elementCount(), all.elementCount());
    for (std::size_t i = 0; i < all.elementCount(); ++i) {
        // Exact equality, since the split of the work over threads must not show in any value.
        ASSERT_EQ(one.data()[i], all.data()[i]) << i;
        ASSERT_TRUE(std::isfinite(all.data()[i])) << i;
    }
    // The grazing channels stay 0 up to 75°.
    for (std::size_t m = 0; m <= 15; ++m)
        for (std::size_t i = 0; i < w * h; ++i) {
            EXPECT_EQ(all.data()[i * all.channels() + 4 * m + 2], 0.0f);
            EXPECT_EQ(all.data()[i * all.channels() + 4 * m + 3], 0.0f);
        }
    // 0.04 … 1 spans bins 0 … 27.
    bool logged = false;
    // 28 is the length of the span, 27 - 0 + 1. The texels themselves hold only five different F0
    // values.
    for (const auto& rec : sink.records())
        logged |= rec.message ==
                  "    Computing integrals for 2 roughness clusters and 28 Fresnel clusters (anisotropic)";
    EXPECT_TRUE(logged);
}

// A cancel from another thread once the rows are under way: the SDK error,
// no half-written texture, reports short of the end and only from the
// calling thread.
TEST(IntegralTexture, ACancelFromAnotherThreadClearsTheTexture)
{
    const std::size_t w = 16, h = 12;
    std::vector<float> r;
    for (std::size_t i = 0; i < w * h; ++i)
        r.push_back(0.05f + 0.01f * static_cast<float>(i % 23));
    const Texture<float> roughness = valueTexture(w, h, 1, r);
    IntegralLevelInput in;
    in.roughness = &roughness;
    in.fresnelConstant = 0.04f;
    in.thetaAngles = angles19();
    // Filled with 7 beforehand, so an empty texture at the end proves that the cancelled call
    // cleared it.
    Texture<float> out = valueTexture(w, h, 1, std::vector<float>(w * h, 7.0f));
    lxtest::CancelFromAnotherThread listener;
    try {
        computeIntegralTexture(in, out, &listener);
        // Reached only when the cancel did not end the computation.
        ADD_FAILURE() << "the integrals ran to their end";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("BRDF integrals canceled"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(listener.canceled());
    EXPECT_EQ(out.elementCount(), 0u);
    ASSERT_FALSE(listener.reports.empty());
    EXPECT_LT(listener.reports.back(), 1.0);
    // Progress may be reported from the thread that called computeIntegralTexture and from no
    // worker.
    EXPECT_EQ(listener.callers(), std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(IntegralTexture, IsotropicLevelIsOneGroupPerBinAndLabel)
{
    // Isotropic, one cluster: texel values are the one table's lookups.
    const Texture<float> roughness = valueTexture(3, 1, 1, {0.12f, 0.2f, 0.3f});
    // No labels are set, so all texels are one cluster, and the table's range is their own
    // smallest and largest roughness, 0.12 to 0.3.
    IntegralLevelInput in;
    in.roughness = &roughness;
    in.fresnelConstant = 0.5f;
    // One angle without a grazing part and one with it.
    in.thetaAngles = {radians(0), radians(85)};
    Texture<float> out;
    computeIntegralTexture(in, out, nullptr);
    ASSERT_EQ(out.channels(), 4u);
    for (int m = 0; m < 2; ++m) {
        const IsotropicIntegralTable t = buildIsotropicTable(0.12f, 0.3f, 0.5f, in.thetaAngles[m], {});
        for (std::size_t x = 0; x < 3; ++x) {
            float expected[2];
            t.lookup(roughness.data()[x], expected);
            // Two values per angle: base at 2m, grazing share at 2m + 1.
            EXPECT_EQ(out.texel(x, 0)[2 * m], expected[0]);
            EXPECT_EQ(out.texel(x, 0)[2 * m + 1], expected[1]);
        }
    }
}

TEST(IntegralTexture, InconsistentInputIsRejected)
{
    const Texture<float> roughness = valueTexture(2, 2, 1, {0.1f, 0.2f, 0.3f, 0.4f});
    Texture<int> labels;
    labels.resize(2, 2, 1, 1);
    // With two clusters the valid labels are 0 and 1, so the third texel is out of range.
    const int bad[4] = {0, 1, 2, 0};
    std::copy(bad, bad + 4, labels.data());
    const Texture<float> smallFresnel = valueTexture(1, 1, 1, {0.5f});
    struct Case {
        const char* name;
        IntegralLevelInput in;
        const char* message;
    };
    std::vector<Case> cases(4);
    cases[0] = {"no roughness", {}, "Integral tables need a roughness texture"};
    cases[1].name = "label outside the clusters";
    cases[1].in.roughness = &roughness;
    cases[1].in.labels = &labels;
    cases[1].in.clusterCount = 2;
    cases[1].message = "Texel label 2 outside the 2 roughness clusters";
    cases[2].name = "Fresnel size";
    cases[2].in.roughness = &roughness;
    cases[2].in.fresnel = &smallFresnel;
    cases[2].message = "Fresnel texture does not match the roughness texture";
    cases[3].name = "anisotropic with one channel";
    cases[3].in.roughness = &roughness;
    cases[3].in.anisotropic = true;
    cases[3].message = "Roughness texture has too few channels for integral tables";
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets an angle, so a missing one cannot be the cause of the rejection.
        c.in.thetaAngles = {0.0f};
        Texture<float> out;
        try {
            computeIntegralTexture(c.in, out, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            const std::string text = e.what();
            // The text opens with a prefix in parentheses. Its contents are left open, and only
            // the message behind "): " is compared.
            EXPECT_EQ(text.rfind("EXCEPTION(", 0), 0u) << text;
            EXPECT_NE(text.find(std::string("): ") + c.message), std::string::npos) << text;
        }
        // The checks come before any result, so out is still empty.
        EXPECT_EQ(out.elementCount(), 0u);
    }
}

// The material file checker's loads skip the tables' values: the same
// layout as a computed texture, every value 0, no table built; the input's
// checks and a cancel as before; only within the scope and on its thread.
TEST(IntegralTexture, SkippedValuesKeepTheLayoutAndBuildNoTable)
{
    const std::size_t w = 6, h = 4;
    std::vector<float> iso, aniso, f;
    for (std::size_t i = 0; i < w * h; ++i) {
        iso.push_back(0.05f + 0.02f * static_cast<float>(i % 7));
        aniso.push_back(0.05f + 0.02f * static_cast<float>(i % 7));
        aniso.push_back(0.1f + 0.03f * static_cast<float>(i % 5));
        f.push_back(i % 3 == 0 ? 1.0f : 0.04f + 0.01f * static_cast<float>(i % 4));
    }
    const Texture<float> isoRoughness = valueTexture(w, h, 1, iso);
    const Texture<float> anisoRoughness = valueTexture(w, h, 2, aniso);
    const Texture<float> fresnel = valueTexture(w, h, 1, f);
    Texture<int> labels;
    labels.resize(w, h, 1, 1);
    for (std::size_t i = 0; i < w * h; ++i)
        labels.data()[i] = static_cast<int>(i % 2);
    const float centres[4] = {0.08f, 0.14f, 0.1f, 0.16f};
    struct Case {
        const char* name;
        IntegralLevelInput in;
    };
    std::vector<Case> cases(2);
    cases[0].name = "isotropic, labelled, Fresnel map";
    cases[0].in.roughness = &isoRoughness;
    cases[0].in.labels = &labels;
    cases[0].in.clusterCount = 2;
    cases[0].in.fresnel = &fresnel;
    cases[1].name = "anisotropic, labelled, Fresnel map";
    cases[1].in.roughness = &anisoRoughness;
    cases[1].in.labels = &labels;
    cases[1].in.clusterCount = 2;
    cases[1].in.centres = centres;
    cases[1].in.fresnel = &fresnel;
    cases[1].in.anisotropic = true;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A view with grazing shares and one without.
        c.in.thetaAngles = {radians(30), radians(85)};
        // The counter only makes sense as a difference, because tables of earlier tests are in it
        // too.
        const std::uint64_t before = integralTablesBuilt();
        Texture<float> computed;
        computeIntegralTexture(c.in, computed, nullptr);
        const std::uint64_t afterComputed = integralTablesBuilt();
        EXPECT_GT(afterComputed, before) << "the computed texture builds its tables";
        // Starts with another channel count and with 7s, so both the new layout and the zeros must
        // come from the skipped call.
        Texture<float> skipped = valueTexture(w, h, 1, std::vector<float>(w * h, 7.0f));
        {
            const SkipIntegralValues skip;
            computeIntegralTexture(c.in, skipped, nullptr);
        }
        EXPECT_EQ(integralTablesBuilt(), afterComputed) << "no table built while skipped";
        ASSERT_EQ(skipped.width(), computed.width());
        ASSERT_EQ(skipped.height(), computed.height());
        ASSERT_EQ(skipped.depth(), computed.depth());
        ASSERT_EQ(skipped.channels(), computed.channels());
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < computed.elementCount(); ++i) {
            ASSERT_EQ(skipped.data()[i], 0.0f) << i;
            // Counts the computed values that differ from 0; without them the comparison with the
            // skipped zeros would show nothing.
            nonZero += computed.data()[i] != 0.0f ? 1 : 0;
        }
        EXPECT_GT(nonZero, 0u) << "the computed values are not all 0";
    }

    // The input's checks hold while skipped.
    IntegralLevelInput bad = cases[1].in;
    // A labelled anisotropic level cannot do without its clusters' centres.
    bad.centres = nullptr;
    Texture<float> out;
    {
        const SkipIntegralValues skip;
        EXPECT_THROW(computeIntegralTexture(bad, out, nullptr), std::invalid_argument);
        // Nested scopes: the inner one's end leaves the outer one in force.
        { const SkipIntegralValues inner; }
        const std::uint64_t before = integralTablesBuilt();
        computeIntegralTexture(cases[0].in, out, nullptr);
        EXPECT_EQ(integralTablesBuilt(), before);
        // Another thread computes as before.
        Texture<float> elsewhere;
        // Skipping belongs to the thread that opened the scope. The join comes before the counter
        // is read, and the counter includes tables built on other threads.
        std::thread([&] { computeIntegralTexture(cases[0].in, elsewhere, nullptr); }).join();
        EXPECT_GT(integralTablesBuilt(), before);
        EXPECT_NE(elsewhere.data()[0], 0.0f);
    }
    // After the scope, tables again.
    const std::uint64_t before = integralTablesBuilt();
    computeIntegralTexture(cases[0].in, out, nullptr);
    EXPECT_GT(integralTablesBuilt(), before);
}

// A cancel still ends a level whose values are skipped.
TEST(IntegralTexture, ACancelEndsSkippedValuesToo)
{
    const std::size_t w = 16, h = 12;
    std::vector<float> r;
    for (std::size_t i = 0; i < w * h; ++i)
        r.push_back(0.05f + 0.01f * static_cast<float>(i % 23));
    const Texture<float> roughness = valueTexture(w, h, 1, r);
    IntegralLevelInput in;
    in.roughness = &roughness;
    in.fresnelConstant = 0.04f;
    in.thetaAngles = angles19();
    Texture<float> out;
    // Reports a cancel from the very first question, so the call must ask at least once although
    // it has no values to compute.
    struct CancelAtOnce final : LUMERIX::utils::ProgressListener {
        bool isCanceled() override { return true; }
        void setProgress(double) override {}
        void setStatusText(const std::wstring&) override {}
        void addLogText(const std::wstring&) override {}
    } listener;
    const SkipIntegralValues skip;
    // Rejected input throws std::invalid_argument, which is not a std::runtime_error, so it could
    // not pass for a cancel here.
    EXPECT_THROW(computeIntegralTexture(in, out, &listener), std::runtime_error);
    EXPECT_EQ(out.elementCount(), 0u);
}

// The difference relative to the larger magnitude, the same for either order of the arguments. Two
// zeros agree and would otherwise give 0/0.
double relativeGap(double a, double b)
{
    const double scale = std::max(std::abs(a), std::abs(b));
    return scale == 0.0 ? 0.0 : std::abs(a - b) / scale;
}

// Integrals that differ in F0 alone share one pass over the grid and answer
// what each integrates on its own (the per-F0 integration), within float
// rounding: F0 = 0 and 1, the normalised Fresnel's divisor (below and above
// its bound), grazing, anisotropic, coarse steps, every view.
TEST(IntegralMemo, SharedSumsAnswerThePerF0Integrals)
{
    // 0.015 is the smallest divisor of the normalised Fresnel, and 0.01 and 0.02 lie on either
    // side of it.
    const double f0s[] = {0.0, 0.01, 0.015, 0.02, 0.04, 0.3, 0.6, 0.9, 1.0};
    struct Geometry {
        const char* name;
        int thetaDegrees;
        bool grazing;
        bool anisotropic;
        double alphaX, alphaY;
        double step;
    };
    // The step is a parameter of its own and need not fit the roughness: the third geometry pairs
    // roughness 0.6 with the step for 0.4.
    const Geometry geometries[] = {
        {"normal view, smooth", 0, false, false, 0.05, 0.05, integrationStep(0.05)},
        {"oblique view", 45, false, false, 0.2, 0.2, integrationStep(0.2)},
        {"near the horizon, rough", 85, false, false, 0.6, 0.6, integrationStep(0.4)},
        {"grazing share", 85, true, false, 0.3, 0.3, integrationStep(0.2)},
        {"grazing at 89°", 89, true, false, 0.15, 0.15, integrationStep(0.1)},
        {"anisotropic", 30, false, true, 0.1, 0.35, integrationStep(0.1)},
        {"anisotropic, swapped", 60, false, true, 0.35, 0.1, integrationStep(0.1)},
        {"anisotropic grazing", 80, true, true, 0.4, 0.2, integrationStep(0.2)},
        {"step not tabled in rings", 20, false, false, 0.1, 0.1, 0.7 * integrationStep(0.1)},
    };
    for (const bool normalized : {false, true}) {
        // A new memo for each Fresnel form, so the count of passes starts at 0.
        IntegralMemo memo;
        std::size_t passes = 0;
        for (const Geometry& g : geometries) {
            SCOPED_TRACE(std::string(g.name) + (normalized ? ", normalised Fresnel" : ""));
            IntegrandParameters p;
            p.view[0] = std::sin(radians(g.thetaDegrees));
            p.view[2] = std::cos(radians(g.thetaDegrees));
            p.grazing = g.grazing;
            p.anisotropic = g.anisotropic;
            p.alphaX = g.alphaX;
            p.alphaY = g.alphaY;
            p.normalizedFresnel = normalized;
            // Schlick's factor is linear in F0, so with A the integral at 0 and B the one at 1, F0
            // = 0.3 gives 0.7·A + 0.3·B before any normalising. That is why a single pass can
            // serve the whole list.
            for (const double f0 : f0s) {
                SCOPED_TRACE(f0);
                p.f0 = f0;
                const float direct = brdfIntegral(p, g.step);
                const float shared = memo.integral(p, g.step);
                EXPECT_GT(direct, 0.0f);
                EXPECT_LE(relativeGap(shared, direct), 1e-6) << shared << " against " << direct;
            }
            // One pass for all the F0 values of the geometry.
            ++passes;
            // Checked after all nine F0 values, so any further pass for one of them would show up.
            EXPECT_EQ(memo.passes(), passes);
        }
    }
}

// Outside [0, 1] the Schlick factor leaves [F0, 1] and its clamp acts, so
// the integral is no longer linear in F0: those integrate on their own, as
// before, and add no pass.
TEST(IntegralMemo, F0OutsideTheUnitRangeIntegratesDirectly)
{
    IntegrandParameters p;
    p.view[0] = std::sin(radians(70));
    p.view[2] = std::cos(radians(70));
    p.alphaX = p.alphaY = 0.3;
    const double step = integrationStep(0.3);
    IntegralMemo memo;
    p.f0 = 0.5;
    // Makes the one pass for this geometry; the count must stay at 1 from here on.
    memo.integral(p, step);
    ASSERT_EQ(memo.passes(), 1u);
    for (const double f0 : {-0.5, 1.5, 3.0, std::nan("")}) {
        SCOPED_TRACE(f0);
        p.f0 = f0;
        const float direct = brdfIntegral(p, step);
        const float memoised = memo.integral(p, step);
        // NaN is not equal to itself, so it needs its own check. Other values must match exactly,
        // as both sides run the same integration.
        if (std::isnan(direct))
            EXPECT_TRUE(std::isnan(memoised));
        else
            EXPECT_EQ(memoised, direct);
        EXPECT_EQ(memo.passes(), 1u);
    }
    // The clamp acts there: F0 = 3 is not what the line through 0 and 1 gives.
    p.f0 = 0.0;
    const double at0 = brdfIntegral(p, step);
    p.f0 = 1.0;
    const double at1 = brdfIntegral(p, step);
    p.f0 = 3.0;
    // The line through A at 0 and B at 1 is (1 - F0)·A + F0·B, which is -2·A + 3·B for F0 = 3. The
    // clamp limits the factor to 1, so the true integral lies well away from it.
    EXPECT_GT(relativeGap(brdfIntegral(p, step), -2.0 * at0 + 3.0 * at1), 1e-3);
}

// A level's texture, whose tables share their integrals, against tables
// built texel by texel with the per-F0 integration: a Fresnel map over many
// bins, isotropic and anisotropic groups, views with grazing shares, plain
// and normalised Fresnel. The fits and blends pass a few float roundings of
// the integrals on: within 1e-5 of the angle's largest value.
TEST(IntegralTexture, SharedIntegralsMatchThePerF0Tables)
{
    const std::size_t w = 12, h = 8;
    std::vector<float> iso, aniso, f;
    for (std::size_t i = 0; i < w * h; ++i) {
        const float r = 0.05f + 0.03f * static_cast<float>(i % 11);
        iso.push_back(r);
        aniso.push_back(r);
        aniso.push_back(0.08f + 0.025f * static_cast<float>(i % 13));
        // 0 and 1 and the metals' and dielectrics' ranges: dozens of bins.
        f.push_back(i % 17 == 0 ? 0.0f : i % 19 == 0 ? 1.0f : (i % 3 == 0 ? 0.6f : 0.02f) + 0.005f * (i % 29));
    }
    const Texture<float> isoRoughness = valueTexture(w, h, 1, iso);
    const Texture<float> anisoRoughness = valueTexture(w, h, 2, aniso);
    const Texture<float> fresnel = valueTexture(w, h, 1, f);
    Texture<int> labels;
    labels.resize(w, h, 1, 1);
    // Runs of five texels share a label, so each of the three clusters is spread over the whole
    // texture.
    for (std::size_t i = 0; i < w * h; ++i)
        labels.data()[i] = static_cast<int>((i / 5) % 3);
    const float centres[6] = {0.1f, 0.2f, 0.15f, 0.12f, 0.3f, 0.25f};
    const std::vector<float> thetas = {radians(0), radians(40), radians(78), radians(88)};
    for (const bool anisotropic : {false, true})
        for (const bool normalized : {false, true}) {
            SCOPED_TRACE(std::string(anisotropic ? "anisotropic" : "isotropic") +
                         (normalized ? ", normalised Fresnel" : ""));
            IntegralLevelInput in;
            in.roughness = anisotropic ? &anisoRoughness : &isoRoughness;
            in.labels = &labels;
            in.clusterCount = 3;
            in.centres = anisotropic ? centres : nullptr;
            in.fresnel = &fresnel;
            in.anisotropic = anisotropic;
            in.thetaAngles = thetas;
            in.settings.normalizedFresnel = normalized;
            Texture<float> out;
            computeIntegralTexture(in, out, nullptr);
            const std::size_t perAngle = anisotropic ? 4 : 2;
            ASSERT_EQ(out.channels(), perAngle * thetas.size());

            // The groups' ranges as the level makes them.
            float lo[3] = {1.0f, 1.0f, 1.0f}, hi[3] = {0.0f, 0.0f, 0.0f};
            // For each cluster, the lower roughness of its representative pair and the smallest
            // ratio of lower to higher roughness among its texels.
            float pairY[3], ratio[3] = {1.0f, 1.0f, 1.0f};
            for (int c = 0; c < 3; ++c)
                pairY[c] = std::min(centres[2 * c], centres[2 * c + 1]);
            for (std::size_t i = 0; i < w * h; ++i) {
                const int c = labels.data()[i];
                const float* t = in.roughness->data() + i * in.roughness->channels();
                // Orders the texel's two values, so that lo and hi span both axes.
                const float a = anisotropic ? std::min(t[0], t[1]) : t[0];
                const float b = anisotropic ? std::max(t[0], t[1]) : t[0];
                lo[c] = std::min(lo[c], a);
                hi[c] = std::max(hi[c], b);
                if (anisotropic) {
                    // Equal values give 1 directly, which also covers 0/0.
                    const float p = a == b ? 1.0f : a / b;
                    ratio[c] = std::min(ratio[c], p);
                    // Lowers Y to what the texel's ratio makes of the larger centre, but not below
                    // the texel's own smaller value. With centres 0.1 and 0.2, a texel of 0.05 and
                    // 0.2 has ratio 0.25, so Y drops from 0.1 to 0.05. The table's X is then 0.05
                    // / 0.25 = 0.2, capped at hi.
                    pairY[c] = std::min(pairY[c], std::max(p * std::max(centres[2 * c], centres[2 * c + 1]), a));
                }
            }
            for (std::size_t m = 0; m < thetas.size(); ++m) {
                SCOPED_TRACE(m);
                // Each group's table, built with its first texel's F0.
                std::map<std::pair<int, int>, IsotropicIntegralTable> isoTables;
                // Made anew for each angle, since a table holds for one view only.
                std::map<std::pair<int, int>, AnisotropicIntegralTable> anisoTables;
                float largest = 0.0f;
                std::vector<float> expected(w * h * perAngle);
                for (std::size_t i = 0; i < w * h; ++i) {
                    const int c = labels.data()[i];
                    // A group is one label and one Fresnel bin. Texels are visited in storage
                    // order, so the first of a group builds the table with its F0 and later ones
                    // reuse it.
                    const std::pair<int, int> key(c, fresnelBin(f[i]));
                    const float* t = in.roughness->data() + i * in.roughness->channels();
                    float* e = expected.data() + i * perAngle;
                    if (anisotropic) {
                        auto it = anisoTables.find(key);
                        if (it == anisoTables.end())
                            it = anisoTables
                                     .emplace(key, buildAnisotropicTable(lo[c], hi[c], pairY[c],
                                                                         std::min(hi[c], pairY[c] / ratio[c]), f[i],
                                                                         thetas[m], in.settings))
                                     .first;
                        it->second.lookup(t[0], t[1], e);
                    } else {
                        auto it = isoTables.find(key);
                        if (it == isoTables.end())
                            it = isoTables
                                     .emplace(key, buildIsotropicTable(lo[c], hi[c], f[i], thetas[m], in.settings))
                                     .first;
                        it->second.lookup(t[0], e);
                    }
                    // The largest value of this angle sets the scale of the tolerance, so channels
                    // near 0 are not held to a relative bound.
                    for (std::size_t k = 0; k < perAngle; ++k)
                        largest = std::max(largest, std::abs(e[k]));
                }
                // One of the two maps is empty, depending on the pass, so the sum is the number of
                // groups in use.
                EXPECT_GT(isoTables.size() + anisoTables.size(), 20u) << "groups of many Fresnel bins";
                ASSERT_GT(largest, 0.0f);
                // The texture keeps all angles of a texel side by side, while expected holds only
                // angle m; hence the offset perAngle · m on one side alone.
                for (std::size_t i = 0; i < w * h; ++i)
                    for (std::size_t k = 0; k < perAngle; ++k)
                        ASSERT_NEAR(out.data()[i * out.channels() + perAngle * m + k], expected[i * perAngle + k],
                                    1e-5 * largest)
                            << "texel " << i << " value " << k;
            }
        }
}

} // namespace
