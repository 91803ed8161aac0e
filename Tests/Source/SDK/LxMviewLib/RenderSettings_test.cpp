/*
 * Checks the values a default-constructed RenderSettings holds and how its equality operators
 * react to a change in one field. The equality test is driven by a table: every row alters one
 * copy through a callback and states whether that copy should still compare equal to an untouched
 * one. Ambient occlusion is the one altered field that leaves the two equal.
 */
#include <LUMERIX/mview/RenderSettings.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using LUMERIX::mview::RenderSettings;

TEST(RenderSettings, DefaultsRenderInSrgbWithEqualEnergyWhite)
{
    const RenderSettings s;
    EXPECT_EQ(s.environmentLightCount, 16);
    EXPECT_EQ(s.environmentShadowLightCount, 3);
    EXPECT_TRUE(s.shadowCastersOnly);
    EXPECT_TRUE(s.showEnvironment);
    EXPECT_EQ(s.shadowMapSize, 1024);
    EXPECT_EQ(s.tessellationGranularity, 15.0f);
    EXPECT_EQ(s.renderingToXYZ, LUMERIX::utils::ColorSpaceLinear("sRGB,E").matrix);
    // Equal-energy white: (1, 1, 1) maps to X = Y = Z = 1.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(s.renderingToXYZ(0, c) + s.renderingToXYZ(1, c) + s.renderingToXYZ(2, c), 1.0f, 1e-5f) << c;
}

TEST(RenderSettings, EqualityIgnoresOnlyAmbientOcclusion)
{
    struct Case {
        const char* name;
        std::function<void(RenderSettings&)> change;
        bool equal;
    };
    // NaN compares unequal to the default granularity of 15, so its row expects the changed copy
    // to differ.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"unchanged", [](RenderSettings&) {}, true},
        {"ambient occlusion", [](RenderSettings& s) { s.ambientOcclusion = 3; }, true},
        {"shadows", [](RenderSettings& s) { s.shadowsEnabled = true; }, false},
        {"wireframe", [](RenderSettings& s) { s.wireframe = true; }, false},
        {"light size", [](RenderSettings& s) { s.lightSizeScale = 2.0f; }, false},
        {"NaN granularity", [nan](RenderSettings& s) { s.tessellationGranularity = nan; }, false},
        {"rendering space", [](RenderSettings& s) { s.renderingToXYZ(2, 1) += 0.01f; }, false},
        {"reserved", [](RenderSettings& s) { s.reservedInt = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings a, b;
        c.change(b);
        // Equality is tried from both sides and the inequality operator must give the exact
        // opposite.
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(b == a, c.equal);
        EXPECT_EQ(a != b, !c.equal);
    }
}
