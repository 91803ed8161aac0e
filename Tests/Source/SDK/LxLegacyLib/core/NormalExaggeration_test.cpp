// The normal warp against its closed form in spherical angles: the azimuth
// stays, the polar angle becomes (theta / (pi/2))^(1 - e) * pi/2.

#include <LUMERIX/legacy/core/NormalExaggeration.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(NormalExaggeration, PolarAngleFollowsThePowerLaw)
{
    struct Case {
        float theta, phi, e;
    } cases[] = {{0.3f, 0.5f, 0.5f}, {0.8f, 2.5f, -0.5f}, {1.2f, 4.0f, 0.25f}, {0.05f, 5.9f, 0.9f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theta);
        float d[3] = {std::sin(c.theta) * std::cos(c.phi), std::sin(c.theta) * std::sin(c.phi), std::cos(c.theta)};
        LUMERIX::legacy::common::exaggerateNormal(d, c.e);
        const double half = M_PI / 2.0;
        const double theta = std::pow(c.theta / half, 1.0 - c.e) * half;
        EXPECT_NEAR(d[0], std::sin(theta) * std::cos(c.phi), 2e-6);
        EXPECT_NEAR(d[1], std::sin(theta) * std::sin(c.phi), 2e-6);
        EXPECT_NEAR(d[2], std::cos(theta), 2e-6);
        // A positive e tilts away from the pole, a negative one towards it.
        EXPECT_EQ(std::acos(d[2]) > c.theta, c.e > 0.0f);
    }
}

TEST(NormalExaggeration, ZeroLeavesEvenAnUnnormalisedVectorUnchanged)
{
    float d[3] = {3.0f, -4.0f, 12.0f};
    LUMERIX::legacy::common::exaggerateNormal(d, 0.0f);
    EXPECT_EQ(d[0], 3.0f);
    EXPECT_EQ(d[1], -4.0f);
    EXPECT_EQ(d[2], 12.0f);
}

} // namespace
