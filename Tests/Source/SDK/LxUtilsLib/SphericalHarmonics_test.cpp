/*
 * Checks real spherical harmonics against SciPy, closed forms, numerical integrals and one another
 * in float and double. An expansion of order n has the bands 0 to n - 1 and is held as n * n
 * coefficients in one flat vector, band after band. The tests evaluate such vectors at directions
 * or over a latitude-longitude image, get them back by projection or by a least-squares fit, and
 * turn them with tables that exist only if the constructor was asked for them. Random inputs use
 * fixed seeds, and tolerances follow the error of each numerical method.
 */
#include <LUMERIX/utils/SphericalHarmonics.h>

#include <LUMERIX/utils/Texture.h>

#include "TestSupport.h"

#include <boost/numeric/ublas/matrix.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <base/MathConstants.h>

using LUMERIX::utils::SphericalHarmonics;
using LUMERIX::utils::Texture;

namespace {

using base::kPi;

// Sums (2l + 1)^2 over the bands 1 to n - 1, one square block for each. Band 0 is left out, which
// is the -1. For n = 2 this is 30 / 3 - 1 = 9, for n = 4 it is 84 - 1 = 83 = 9 + 25 + 49.
std::size_t packedSize(int n)
{
    return static_cast<std::size_t>((4 * n * n * n - n) / 3 - 1);
}

// Evaluates an expansion at a direction.
double expansionAt(const SphericalHarmonics<double>& sh, const std::vector<double>& c, double theta, double phi)
{
    double sum = 0.0;
    // The bands below l fill l * l places and m counts from -l, so (l, m) sits at l * l + l + m:
    // (2, -1) is at 5. The vector must hold order * order values, as nothing here checks its
    // length.
    for (int l = 0; l < sh.order(); ++l)
        for (int m = -l; m <= l; ++m)
            sum += c[static_cast<std::size_t>(l * l + l + m)] * sh.basis(l, m, theta, phi);
    return sum;
}

} // namespace

TEST(SphericalHarmonics, LegendreFunctionsMatchScipyWithCondonShortleyPhase)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const std::string python = lxtest::pythonWithScience();
    const std::vector<double> xs = {-1.0, -0.83, -0.4, 0.0, 0.25, 0.6, 0.97, 1.0};
    std::ostringstream script;
    // The script goes to the shell inside double quotes, so it must not contain any itself. Its
    // line breaks and leading spaces are Python's block structure and have to stay.
    script << python << " -c \"from scipy.special import lpmv\n"
           << "for l in range(9):\n for m in range(l+1):\n  for x in [";
    for (double x : xs)
        script << x << ",";
    script << "]: print(repr(float(lpmv(m, l, x))))\"";
    const auto result = lxtest::runCommand(script.str());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream out(result.output);
    // Same nesting as the script's loops, l then m then x: the output carries no labels, so values
    // are matched by position alone.
    for (int l = 0; l < 9; ++l)
        for (int m = 0; m <= l; ++m)
            for (double x : xs) {
                double expected = 0.0;
                ASSERT_TRUE(out >> expected);
                SCOPED_TRACE("l=" + std::to_string(l) + " m=" + std::to_string(m) + " x=" + std::to_string(x));
                // Relative for large values and absolute for small ones. At l = m = 8 and x = 0
                // the function reaches 15!! = 2027025, where a fixed 1e-12 is beyond double
                // precision.
                const double tolerance = 1e-12 * std::max(1.0, std::fabs(expected));
                EXPECT_NEAR(SphericalHarmonics<double>::legendre(l, m, x), expected, tolerance);
                EXPECT_NEAR(SphericalHarmonics<float>::legendre(l, m, static_cast<float>(x)), expected,
                            2e-5 * std::max(1.0, std::fabs(expected)));
            }
}

TEST(SphericalHarmonics, BasisIsOrthonormalAndBandZeroIsConstant)
{
    const SphericalHarmonics<double> sh(5);
    // Two unrelated directions give the same value, 1 / sqrt(4 pi), because band 0 does not depend
    // on direction.
    EXPECT_NEAR(sh.basis(0, 0, 0.3, 2.0), 0.28209479177387814, 1e-15);
    EXPECT_NEAR(sh.basis(0, 0, 2.9, 5.5), 1.0 / std::sqrt(4 * kPi), 1e-15);
    // Published real forms: Y_1^-1 = K y, Y_1^0 = K z, Y_1^1 = K x with the
    // Condon-Shortley sign, K = sqrt(3 / 4 pi).
    const double k1 = std::sqrt(3.0 / (4.0 * kPi));
    const double theta = 0.7, phi = 1.9;
    const double x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi), z = std::cos(theta);
    EXPECT_NEAR(sh.basis(1, 0, theta, phi), k1 * z, 1e-14);
    EXPECT_NEAR(sh.basis(1, 1, theta, phi), -k1 * x, 1e-14);
    EXPECT_NEAR(sh.basis(1, -1, theta, phi), -k1 * y, 1e-14);

    // Gauss-Legendre-free check: a fine midpoint rule on the sphere.
    const int q = 400;
    // 25 functions, so the Gram matrix is 25 by 25 and should come out as the identity.
    const int n = sh.coefficientCount();
    std::vector<double> gram(static_cast<std::size_t>(n * n), 0.0);
    std::vector<double> values(static_cast<std::size_t>(n));
    for (int a = 0; a < q; ++a) {
        // Cell centres keep the samples off the poles. In phi, 400 even steps integrate these
        // products exactly up to rounding, as their frequency is at most 8; the error the
        // tolerance allows for comes from theta.
        const double t = (a + 0.5) * kPi / q;
        for (int b = 0; b < q; ++b) {
            const double p = (b + 0.5) * 2 * kPi / q;
            for (int l = 0; l < 5; ++l)
                for (int m = -l; m <= l; ++m)
                    values[static_cast<std::size_t>(l * l + l + m)] = sh.basis(l, m, t, p);
            // Area of the cell on the unit sphere, sin(theta) dTheta dPhi. Without the sine the
            // poles would count far too much.
            const double w = std::sin(t) * (kPi / q) * (2 * kPi / q);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    gram[static_cast<std::size_t>(i * n + j)] += values[i] * values[j] * w;
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(gram[static_cast<std::size_t>(i * n + j)], i == j ? 1.0 : 0.0, 2e-4) << i << "," << j;
}

TEST(SphericalHarmonics, DirectionToAnglesClampsAndWrapsTheAzimuth)
{
    struct Case {
        const char* name;
        float d[3];
        float theta, phi;
    };
    // The first z is just above 1, where acos would give NaN unless it is clamped. For negative y,
    // atan2 gives -pi/2, which has to wrap to 3 pi/2. At the poles the azimuth has no meaning, and
    // 0 is expected.
    const Case cases[] = {
        {"slightly too long z", {0.0f, 0.0f, 1.0000001f}, 0.0f, 0.0f},
        {"negative y", {0.0f, -1.0f, 0.0f}, static_cast<float>(kPi / 2), static_cast<float>(1.5 * kPi)},
        {"down", {0.0f, 0.0f, -1.0f}, static_cast<float>(kPi), 0.0f},
        {"x axis", {1.0f, 0.0f, 0.0f}, static_cast<float>(kPi / 2), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float theta, phi;
        LUMERIX::utils::directionToAngles(c.d, theta, phi);
        EXPECT_NEAR(theta, c.theta, 1e-6f);
        EXPECT_NEAR(phi, c.phi, 1e-6f);
    }
}

TEST(SphericalHarmonics, RotationTablesHaveThePackedSizeAndOrthogonalBlocks)
{
    struct Case {
        int order, q;
    };
    const Case cases[] = {{1, 64}, {2, 0}, {2, 48}, {4, -3}, {4, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order) + " q " + std::to_string(c.q));
        const SphericalHarmonics<double> sh(c.order, c.q);
        // Tables are built only for a positive second argument and more than one band. Order 1 has
        // nothing to turn, so {1, 64} gives empty tables as well.
        const std::size_t expected = c.q > 0 && c.order > 1 ? packedSize(c.order) : 0;
        EXPECT_EQ(sh.rotationPlus90().size(), expected);
        EXPECT_EQ(sh.rotationMinus90().size(), expected);
        if (expected == 0)
            continue;
        boost::numeric::ublas::matrix<double> plus, minus;
        // Unpacks the blocks into one square matrix with a row and a column for each coefficient,
        // so order 4 gives 16 by 16.
        sh.rotationMatrix(plus, sh.rotationPlus90());
        sh.rotationMatrix(minus, sh.rotationMinus90());
        const std::size_t n = static_cast<std::size_t>(c.order * c.order);
        ASSERT_EQ(plus.size1(), n);
        ASSERT_EQ(plus.size2(), n);
        // Band 0 is not in the packed table, so this 1 and the zeros beside it are filled in
        // during unpacking and can be compared exactly.
        EXPECT_EQ(plus(0, 0), 1.0);
        for (std::size_t k = 1; k < n; ++k) {
            EXPECT_EQ(plus(0, k), 0.0);
            EXPECT_EQ(plus(k, 0), 0.0);
        }
        // Orthogonal, and the two rotations are each other's inverse.
        const boost::numeric::ublas::matrix<double> ppt = boost::numeric::ublas::prod(plus, boost::numeric::ublas::trans(plus));
        const boost::numeric::ublas::matrix<double> pm = boost::numeric::ublas::prod(plus, minus);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                // A product with the transpose that gives the identity shows that the rotation
                // keeps lengths; the looser 2e-3 allows for table entries that are only
                // approximate.
                EXPECT_NEAR(ppt(i, j), i == j ? 1.0 : 0.0, 2e-3) << i << "," << j;
                EXPECT_NEAR(pm(i, j), i == j ? 1.0 : 0.0, 2e-3) << i << "," << j;
            }
    }
    const SphericalHarmonics<float> single(2, 32);
    // Order 2 stores just the 3 by 3 block of band 1.
    EXPECT_EQ(single.rotationPlus90().size(), 9u);
}

TEST(SphericalHarmonics, RotationBlocksRotateAnExpansion)
{
    // g(d) = f(d R) expands with coefficients c_g[m1] = sum_m2 B[m1][m2] c_f[m2]
    // band by band; check at a few directions for a random expansion.
    const int order = 4;
    const SphericalHarmonics<double> sh(order, 128);
    // The seed fixes the generator, but the standard leaves the normal distribution's algorithm
    // open, so the numbers can differ between libraries. The check must hold for any coefficients.
    std::mt19937 gen(9);
    std::normal_distribution<double> normal;
    std::vector<double> f(static_cast<std::size_t>(order * order));
    for (double& v : f)
        v = normal(gen);
    boost::numeric::ublas::matrix<double> m;
    sh.rotationMatrix(m, sh.rotationPlus90());
    std::vector<double> g(f.size(), 0.0);
    // Plain product over the full matrix; entries that link different bands should be zero, so
    // each band is only mixed within itself.
    for (std::size_t i = 0; i < f.size(); ++i)
        for (std::size_t j = 0; j < f.size(); ++j)
            g[i] += m(i, j) * f[j];

    for (int trial = 0; trial < 20; ++trial) {
        // Heights run evenly from -0.95 to 0.95 and the azimuth advances by the golden angle,
        // which spreads the 20 directions over the sphere and avoids the poles.
        const double theta = std::acos(2.0 * (trial + 0.5) / 20 - 1.0), phi = 2.399963 * trial;
        const double d[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        // With +90 degrees about x, d R = (x, z, -y).
        const double r[3] = {d[0], d[2], -d[1]};
        const double thetaR = std::acos(r[2]);
        // atan2 returns -pi to pi; the shift brings the azimuth into 0 to 2 pi, the range that
        // directionToAngles gives.
        double phiR = std::atan2(r[1], r[0]);
        if (phiR < 0)
            phiR += 2 * kPi;
        EXPECT_NEAR(expansionAt(sh, g, theta, phi), expansionAt(sh, f, thetaR, phiR), 2e-3);
    }
}

TEST(SphericalHarmonics, ProjectLatLongRecoversAnExpansionAndSkipsNonFiniteTexels)
{
    const SphericalHarmonics<float> sh(3);
    std::vector<float> coefficients = {0.8f, -0.3f, 0.5f, 0.2f, 0.1f, -0.4f, 0.25f, 0.05f, -0.15f};
    Texture<float> image;
    image.resize(128, 64, 1, 2);
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = 7.0f;
    // Writes the expansion's value into channel 1 of each texel, so that the projection below has
    // a known answer.
    sh.evaluateGrid(coefficients, image, 1);
    EXPECT_EQ(image.texel(3, 5)[0], 7.0f);   // the other channel is untouched

    std::vector<float> projected;
    sh.projectLatLong(projected, image, 1);
    ASSERT_EQ(projected.size(), 9u);
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_NEAR(projected[k], coefficients[k], 2e-3f) << k;

    // One NaN texel: the same as the image with that texel set to zero.
    Texture<float> withNan = image, withZero = image;
    // The NaN must neither spread into the sums nor change the weights of the other texels, which
    // is why the two results can be compared exactly.
    withNan.texel(17, 9)[1] = std::numeric_limits<float>::quiet_NaN();
    withZero.texel(17, 9)[1] = 0.0f;
    std::vector<float> a, b;
    sh.projectLatLong(a, withNan, 1);
    sh.projectLatLong(b, withZero, 1);
    EXPECT_EQ(a, b);

    Texture<float> empty;
    // Filled beforehand to show that the exception comes before the output is resized or written.
    std::vector<float> untouched = {1.0f, 2.0f};
    try {
        sh.projectLatLong(untouched, empty, 0);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Empty image given to SphericalHarmonics::projectLatLong"),
                  std::string::npos);
    }
    EXPECT_EQ(untouched, (std::vector<float>{1.0f, 2.0f}));
}

TEST(SphericalHarmonics, ProjectLatLongIntegratesConstantsAnalytically)
{
    // The integral of a constant c over the sphere is 4 pi c; its band-0
    // coefficient is that times Y_0^0 = c sqrt(4 pi), the rest vanish.
    const SphericalHarmonics<float> sh(4);
    Texture<float> image;
    image.resize(256, 128, 1, 1);
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = 2.5f;
    std::vector<float> c;
    sh.projectLatLong(c, image, 0);
    // 2.5 * sqrt(4 pi) is about 8.862.
    EXPECT_NEAR(c[0], 2.5 * std::sqrt(4 * kPi), 1e-3);
    // The midpoint rule in theta errs by about (dTheta^2 / 24) (f'(pi) - f'(0))
    // for f = P_l(cos theta) sin theta, i.e. up to (pi/128)^2 / 12 ~ 5e-5 per
    // unit of K(l, 0) 2 pi c ~ 10, hence 1e-3.
    for (std::size_t k = 1; k < c.size(); ++k)
        EXPECT_NEAR(c[k], 0.0f, 1e-3f) << k;
}

TEST(SphericalHarmonics, FitDirectionsRecoversCoefficientsFromScatteredSamples)
{
    const SphericalHarmonics<float> sh(3);
    // Nine coefficients, three bands. The samples below are computed from them without noise, so
    // the fit should return them up to rounding.
    const std::vector<float> truth = {0.4f, 0.1f, -0.7f, 0.3f, 0.05f, 0.2f, -0.1f, 0.6f, -0.25f};
    std::vector<float> directions, values;
    std::mt19937 gen(4);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 200; ++i) {
        float d[3] = {normal(gen), normal(gen), normal(gen)};
        // Three normal numbers scaled to unit length give directions spread evenly over the
        // sphere, with no crowding at the poles.
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& x : d)
            x /= len;
        directions.insert(directions.end(), d, d + 3);
        float theta, phi;
        LUMERIX::utils::directionToAngles(d, theta, phi);
        float v = 0.0f;
        for (int l = 0; l < 3; ++l)
            for (int m = -l; m <= l; ++m)
                v += truth[static_cast<std::size_t>(l * l + l + m)] * sh.basis(l, m, theta, phi);
        values.push_back(v);
    }
    std::vector<float> fitted;
    sh.fitDirections(fitted, directions, values);
    ASSERT_EQ(fitted.size(), truth.size());
    for (std::size_t k = 0; k < truth.size(); ++k)
        EXPECT_NEAR(fitted[k], truth[k], 1e-4f) << k;

    std::vector<float> samples;
    sh.fitSamples(samples, directions, values);
    // Exact equality: for the same samples both calls must return identical coefficients.
    EXPECT_EQ(samples, fitted);

    std::vector<float> none;
    // No samples is not an error: the result is nine zeros, not an empty vector. A value count
    // that differs from the direction count does throw, as the next check shows.
    sh.fitDirections(none, {}, {});
    EXPECT_EQ(none, std::vector<float>(9, 0.0f));
    EXPECT_THROW(sh.fitDirections(none, directions, {1.0f}), std::invalid_argument);
}

// One decomposition, many fits: every value set over the same directions
// gives what fitDirections gives, on the whole sphere and on a hemisphere
// (where the basis is far worse conditioned).
TEST(SphericalHarmonics, AFitPreparedForItsDirectionsMatchesFitDirections)
{
    const SphericalHarmonics<float> sh(3);
    for (const bool hemisphere : {false, true}) {
        SCOPED_TRACE(hemisphere ? "hemisphere" : "sphere");
        std::mt19937 gen(11);
        std::normal_distribution<float> normal;
        std::vector<float> directions;
        for (int i = 0; i < 300; ++i) {
            float d[3] = {normal(gen), normal(gen), normal(gen)};
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (float& x : d)
                x /= len;
            // Mirrors the lower half upwards. Only a sign changes, so the direction keeps its unit
            // length.
            if (hemisphere)
                d[2] = std::fabs(d[2]);
            directions.insert(directions.end(), d, d + 3);
        }
        const LUMERIX::utils::SphericalHarmonicsFit fit(sh, directions);
        // Directions are flat x, y, z triples: 900 floats make 300.
        EXPECT_EQ(fit.directionCount(), 300u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int set = 0; set < 3; ++set) {
            std::vector<float> values(300);
            // Random values do not follow any expansion of order 3, so the fit leaves a residual.
            // Both ways must then find the same least-squares solution, not merely recover known
            // coefficients.
            for (float& v : values)
                v = unit(gen);
            std::vector<float> expected, fitted;
            sh.fitDirections(expected, directions, values);
            fit.fit(fitted, values);
            ASSERT_EQ(fitted.size(), expected.size());
            // The tolerance grows with the coefficient, since the hemisphere's poor conditioning
            // can make coefficients, and with them the rounding errors, larger.
            for (std::size_t k = 0; k < expected.size(); ++k)
                EXPECT_NEAR(fitted[k], expected[k], 1e-4f * std::max(1.0f, std::fabs(expected[k]))) << set << "," << k;
        }
        std::vector<float> tooFew;
        // One value short of the 300 directions the fit was prepared for.
        EXPECT_THROW(fit.fit(tooFew, std::vector<float>(299, 1.0f)), std::invalid_argument);
    }
    std::vector<float> none;
    LUMERIX::utils::SphericalHarmonicsFit(sh, {}).fit(none, {});
    EXPECT_EQ(none, std::vector<float>(9, 0.0f));
}

TEST(SphericalHarmonics, SingleAndDoublePrecisionTablesAgree)
{
    const SphericalHarmonics<float> single(3, 64);
    const SphericalHarmonics<double> twice(3, 64);
    // Has to stop on a mismatch, as the loop indexes both tables by the size of the first.
    ASSERT_EQ(single.rotationMinus90().size(), twice.rotationMinus90().size());
    for (std::size_t k = 0; k < single.rotationMinus90().size(); ++k)
        EXPECT_NEAR(single.rotationMinus90()[k], twice.rotationMinus90()[k], 1e-5) << k;

    boost::numeric::ublas::matrix<double> m;
    // Order 3 needs 9 + 25 = 34 packed entries; a table of 3 must be refused rather than read past
    // its end.
    EXPECT_THROW(twice.rotationMatrix(m, std::vector<double>(3)), std::invalid_argument);
}

TEST(SphericalHarmonics, HighOrdersStayFiniteInSinglePrecision)
{
    // 35! overflows a float: the normalisation must not go through factorials.
    const SphericalHarmonics<float> single(24);
    const SphericalHarmonics<double> reference(24);
    // At m = l the factorial (l + m)! is 34! for band 17, the last that fits a float, and 36! for
    // band 18. Band 23 is the highest of order 24.
    for (int l : {17, 18, 23})
        for (int m : {-l, -1, 0, 1, l}) {
            SCOPED_TRACE(::testing::Message() << l << "," << m);
            const float v = single.basis(l, m, 0.9f, 2.1f);
            // Asserted first so that an infinity or NaN is reported as such, not as a large
            // difference.
            ASSERT_TRUE(std::isfinite(v));
            EXPECT_NEAR(v, reference.basis(l, m, 0.9, 2.1), 1e-4);
        }
}
