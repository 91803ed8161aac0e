// The environment's spherical-harmonics projection against the analytic
// integrals of simple lat-long images.
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <base/MathConstants.h>

using namespace LUMERIX::mview;

namespace {

using base::kPi;

// Channel 0 constant 1, channel 1 constant 2, channel 2 cos(theta) from +z.
Texture makeEnvironment(std::size_t width, std::size_t height)
{
    Texture texture;
    texture.floatImage().resize(width, height, 1, 3);
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t c = 0; c < width; ++c) {
            float* t = texture.floatImage().texel(c, r);
            t[0] = 1.0f;
            t[1] = 2.0f;
            t[2] = static_cast<float>(std::cos((r + 0.5) * kPi / double(height)));
        }
    return texture;
}

} // namespace

TEST(SceneEnvironmentSH, ProjectionMatchesTheAnalyticIntegrals)
{
    struct Case {
        std::size_t width, height;   // the larger one is box-resampled first
    };
    const Case cases[] = {{128, 64}, {1024, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Scene scene;
        scene.setEnvironmentMap(makeEnvironment(c.width, c.height), L"analytic.exr");
        scene.computeEnvironmentSH(3);
        const auto coefficients = scene.shCoefficients();
        ASSERT_EQ(coefficients.size(), 3u);
        for (const auto& channel : coefficients)
            ASSERT_EQ(channel.size(), 9u);
        // Integral of Y00 = 1 / (2 sqrt(pi)) over the sphere: 2 sqrt(pi).
        const double y00 = 2.0 * std::sqrt(kPi);
        EXPECT_NEAR(coefficients[0][0], y00, 2e-3);
        EXPECT_NEAR(coefficients[1][0], 2.0 * y00, 4e-3);
        // cos(theta) against Y10 = sqrt(3 / (4 pi)) cos(theta): sqrt(4 pi / 3).
        EXPECT_NEAR(coefficients[2][2], std::sqrt(4.0 * kPi / 3.0), 2e-3);
        for (int k = 1; k < 9; ++k) {
            EXPECT_NEAR(coefficients[0][k], 0.0, 2e-3) << k;
            if (k != 2) {
                EXPECT_NEAR(coefficients[2][k], 0.0, 2e-3) << k;
            }
        }
    }
}

TEST(SceneEnvironmentSH, WithoutEnvironmentThereAreNoCoefficients)
{
    Scene scene;
    scene.computeEnvironmentSH(2);
    EXPECT_TRUE(scene.shCoefficients().empty());
}
