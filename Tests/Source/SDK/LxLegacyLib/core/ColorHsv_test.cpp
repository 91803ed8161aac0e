// HSV against the published conversion table of the hexcone model (Smith,
// "Color Gamut Transform Pairs", 1978; the same values as the RGB/HSV table of
// the CSS Color Module's named colours) and round trips over a grid.

#include <LUMERIX/legacy/core/ColorHsv.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using LUMERIX::legacy::btfdecode::hsvToRgb;
using LUMERIX::legacy::btfdecode::rgbToHsv;

struct Case {
    const char* name;
    float rgb[3];
    float hsv[3];
};

// Named colours with their hue in degrees, saturation and value.
const Case kPublished[] = {
    {"black", {0, 0, 0}, {0, 0, 0}},
    {"white", {1, 1, 1}, {0, 0, 1}},
    {"gray", {0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
    {"red", {1, 0, 0}, {0, 1, 1}},
    {"lime", {0, 1, 0}, {120, 1, 1}},
    {"blue", {0, 0, 1}, {240, 1, 1}},
    {"yellow", {1, 1, 0}, {60, 1, 1}},
    {"cyan", {0, 1, 1}, {180, 1, 1}},
    {"magenta", {1, 0, 1}, {300, 1, 1}},
    {"maroon", {0.5f, 0, 0}, {0, 1, 0.5f}},
    {"olive", {0.5f, 0.5f, 0}, {60, 1, 0.5f}},
    {"purple", {0.5f, 0, 0.5f}, {300, 1, 0.5f}},
    {"teal", {0, 0.5f, 0.5f}, {180, 1, 0.5f}},
    {"orange", {1, 0.5f, 0}, {30, 1, 1}},
    {"rose", {1, 0, 0.5f}, {330, 1, 1}},
    {"light red", {1, 0.5f, 0.5f}, {0, 0.5f, 1}},
    {"dark azure", {0, 0.25f, 0.5f}, {210, 1, 0.5f}},
};

TEST(ColorHsv, PublishedConversions)
{
    for (const Case& c : kPublished) {
        SCOPED_TRACE(c.name);
        float hsv[3];
        rgbToHsv(c.rgb, hsv);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(hsv[i], c.hsv[i], 1e-5f) << i;
        float rgb[3] = {-1, -1, -1};
        hsvToRgb(c.hsv, rgb);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rgb[i], c.rgb[i], 1e-6f) << i;
    }
}

TEST(ColorHsv, RoundTripsOverAGrid)
{
    int checked = 0;
    for (int r = 0; r <= 8; ++r)
        for (int g = 0; g <= 8; ++g)
            for (int b = 0; b <= 8; ++b) {
                const float rgb[3] = {r / 8.0f, g / 8.0f, b / 8.0f * 2.5f};
                float hsv[3];
                rgbToHsv(rgb, hsv);
                EXPECT_GE(hsv[0], 0.0f);
                EXPECT_LT(hsv[0], 360.0f);
                float back[3] = {-1, -1, -1};
                hsvToRgb(hsv, back);
                for (int i = 0; i < 3; ++i)
                    ASSERT_NEAR(back[i], rgb[i], 2e-6f * 2.5f) << r << " " << g << " " << b << " " << i;
                ++checked;
            }
    EXPECT_EQ(checked, 729);
}

// A hue outside one turn names no sector: the output keeps its values.
TEST(ColorHsv, HueOutsideOneTurnLeavesTheOutput)
{
    const float hues[] = {-10.0f, 360.0f, 725.0f, std::nanf("")};
    for (float h : hues) {
        SCOPED_TRACE(h);
        const float hsv[3] = {h, 0.5f, 0.5f};
        float rgb[3] = {0.1f, 0.2f, 0.3f};
        hsvToRgb(hsv, rgb);
        EXPECT_EQ(rgb[0], 0.1f);
        EXPECT_EQ(rgb[1], 0.2f);
        EXPECT_EQ(rgb[2], 0.3f);
    }
}

} // namespace
