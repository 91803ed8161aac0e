// The sampling functions against their densities: each density integrates to
// 1 by quadrature over the sphere of directions (in double precision), and the
// samples drawn with a fixed seed follow it (moments of the cosine lobe, a
// chi-square test over bins of the polar angle for Ward's lobe).

#include <LUMERIX/legacy/core/Sampling.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace LUMERIX::legacy::btfdecode;

const float kT[3] = {1, 0, 0};
const float kB[3] = {0, 1, 0};
const float kN[3] = {0, 0, 1};

// Midpoint quadrature of f(direction) over the whole sphere in (theta, phi).
template <typename F>
double integrateSphere(F f, int nTheta, int nPhi, double thetaMax = M_PI)
{
    double sum = 0.0;
    const double dt = thetaMax / nTheta;
    const double dp = 2.0 * M_PI / nPhi;
    for (int i = 0; i < nTheta; ++i) {
        const double theta = (i + 0.5) * dt;
        for (int j = 0; j < nPhi; ++j) {
            const double phi = (j + 0.5) * dp;
            const float d[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                                static_cast<float>(std::sin(theta) * std::sin(phi)),
                                static_cast<float>(std::cos(theta))};
            sum += f(d) * std::sin(theta) * dt * dp;
        }
    }
    return sum;
}

TEST(Sampling, CosineDensityIntegratesToOneAndMatchesItsMoments)
{
    // The density |z| / pi over the upper hemisphere.
    const double total = integrateSphere(
        [](const float d[3]) {
            float dir[3];
            float density = 0.0f;
            // The density does not depend on the draw; any (u, v) on the same
            // polar angle gives it: u = sin^2(theta).
            const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - d[2] * d[2]));
            sampleCosineHemisphere(sinTheta * sinTheta, 0.0f, dir, density);
            return static_cast<double>(density);
        },
        400, 8, M_PI / 2);
    EXPECT_NEAR(total, 1.0, 1e-4);

    // E[z] = 2/3 and E[z^2] = 1/2 under cos(theta) / pi.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    const int n = 200000;
    double m1 = 0.0, m2 = 0.0;
    for (int i = 0; i < n; ++i) {
        float dir[3];
        float density = 0.0f;
        const float z = sampleCosineHemisphere(uniform(rng), uniform(rng), dir, density);
        ASSERT_NEAR(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2], 1.0f, 1e-5f);
        ASSERT_NEAR(density, z / M_PI, 1e-6);
        m1 += z;
        m2 += z * z;
    }
    // Standard errors: sqrt(var / n) with var(z) = 1/2 - 4/9, var(z^2) = 1/3 - 1/4.
    EXPECT_NEAR(m1 / n, 2.0 / 3.0, 5 * std::sqrt((0.5 - 4.0 / 9.0) / n));
    EXPECT_NEAR(m2 / n, 0.5, 5 * std::sqrt((1.0 / 3.0 - 0.25) / n));
}

TEST(Sampling, DiskIsUniform)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    const int n = 100000;
    int inner = 0, rightHalf = 0;
    for (int i = 0; i < n; ++i) {
        float x = 0.0f, y = 0.0f;
        sampleDisk(uniform(rng), uniform(rng), x, y);
        ASSERT_LE(x * x + y * y, 1.0f + 1e-6f);
        inner += x * x + y * y < 0.25f ? 1 : 0; // a quarter of the area
        rightHalf += x > 0.0f ? 1 : 0;
    }
    const double sigma = std::sqrt(0.25 * 0.75 / n);
    EXPECT_NEAR(inner / double(n), 0.25, 5 * sigma);
    EXPECT_NEAR(rightHalf / double(n), 0.5, 5 * std::sqrt(0.25 / n));
}

TEST(Sampling, WardDensityIntegratesToOne)
{
    // Over all directions reflected about half vectors of the upper
    // hemisphere around the normal: for d = n that is the whole sphere. The
    // density's exponent is clamped at -30, beyond which its 1 / c^4 factor
    // would make the quadrature diverge at the antipode; the true mass past
    // tan^2(theta_h) = 30 alpha^2 is exp(-30), so the integral stops there.
    for (float alpha : {0.1f, 0.3f, 0.5f}) {
        SCOPED_TRACE(alpha);
        const double thetaMax = 2.0 * std::atan(alpha * std::sqrt(30.0));
        const double total = integrateSphere(
            [alpha](const float d2[3]) { return static_cast<double>(wardDensity(alpha, kN, d2, kN)); }, 4000, 16,
            thetaMax);
        EXPECT_NEAR(total, 1.0, 1e-4);
    }
}

TEST(Sampling, WardSamplesFollowTheirDensity)
{
    const float alpha = 0.3f;
    const float d[3] = {0, 0, 1};
    // Bins over the polar angle of the sample; expected shares by quadrature.
    const int bins = 12;
    const double top = 1.2; // radians; the rest lands in the last bin
    std::vector<double> expected(bins, 0.0);
    const int steps = 2000;
    for (int b = 0; b < bins; ++b) {
        const double lo = top * b / bins;
        const double hi = b + 1 == bins ? M_PI : top * (b + 1) / bins;
        for (int i = 0; i < steps; ++i) {
            const double theta = lo + (hi - lo) * (i + 0.5) / steps;
            const float dir[3] = {static_cast<float>(std::sin(theta)), 0.0f, static_cast<float>(std::cos(theta))};
            expected[b] += wardDensity(alpha, d, dir, kN) * std::sin(theta) * 2 * M_PI * (hi - lo) / steps;
        }
    }
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    const int n = 100000;
    std::vector<int> counts(bins, 0);
    int below = 0;
    for (int i = 0; i < n; ++i) {
        float dir[3];
        const float density = sampleWardLobe(alpha, uniform(rng), uniform(rng), d, dir, kT, kB, kN);
        if (density == 0.0f) {
            ++below;
            continue;
        }
        ASSERT_NEAR(density, wardDensity(alpha, d, dir, kN), 1e-3f * density);
        const double theta = std::acos(std::min(1.0f, std::max(-1.0f, dir[2])));
        counts[std::min(bins - 1, static_cast<int>(theta / top * bins))]++;
    }
    double chi2 = 0.0;
    double expectedAbove = 0.0;
    for (int b = 0; b < bins; ++b) {
        const double e = expected[b] * n;
        expectedAbove += expected[b];
        if (e > 5)
            chi2 += (counts[b] - e) * (counts[b] - e) / e;
    }
    // 99.9 % quantile of chi-square with 11 degrees of freedom: 31.26.
    EXPECT_LT(chi2, 31.26);
    // The draws below the surface carry the rest of the density.
    EXPECT_NEAR(below / double(n), 1.0 - std::min(1.0, expectedAbove), 0.01);
}

TEST(Sampling, FrameAndReflectionHelpers)
{
    float dir[3];
    float c = 0.0f, s = 0.0f;
    directionInFrame(dir, 0.5f, 1.0f, kT, kB, kN, c, s);
    EXPECT_NEAR(dir[0], std::sin(0.5f) * std::cos(1.0f), 1e-6f);
    EXPECT_NEAR(dir[1], std::sin(0.5f) * std::sin(1.0f), 1e-6f);
    EXPECT_NEAR(dir[2], std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(s, std::sin(0.5f), 1e-7f);
    // Below the horizon the normal part is clamped to 0.
    directionInFrame(dir, 2.0f, 0.0f, kT, kB, kN, c, s);
    EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(dir[2], 0.0f);

    // Mirror about h: a half vector pointing away from d is flipped first.
    const float d2[3] = {std::sin(0.4f), 0.0f, std::cos(0.4f)};
    const float hDown[3] = {0, 0, -1};
    float r[3];
    reflectAboutHalfVector(r, hDown, d2, c);
    EXPECT_NEAR(c, std::cos(0.4f), 1e-6f);
    EXPECT_NEAR(r[0], -std::sin(0.4f), 1e-6f);
    EXPECT_NEAR(r[2], std::cos(0.4f), 1e-6f);

    // The clamp of the exponent keeps huge tangents finite.
    EXPECT_EQ(wardSamplingDensity(0.01f, 1.0f, 1.0f, 1e6f),
              static_cast<float>(std::exp(-30.0f) * 0.25f / (0.01f * 3.1415927f)));
}

} // namespace
