// The legacy DPVF program inside the engine's frame, judged by
// glslangValidator and llvmpipe, and drawn: a file whose every view and
// light gives one colour must show the CPU colour on a flat quad within the
// precision of the half-float textures.

#include "LegacyProgram.h"

#include "../LegacyFileWriter.h"

#include <LUMERIX/legacy/Dpvf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace bd = LUMERIX::legacy::btfdecode;

namespace {

constexpr int kDpvfSize = 32;

void readDpvf(bd::pvf& d, const legacytest::Dpvf& f)
{
    std::istringstream in(legacytest::dpvfBytes(f));
    d.read(in, L"/tmp/x.dpvf", 0, nullptr, 1.0f);
}

const std::vector<legacytest::Direction> kViews = {{0.0f, 0.0f}, {0.6f, 0.0f}, {0.6f, 1.6f}, {0.6f, 3.1f}, {0.6f, 4.7f}};

TEST(LegacyDpvfProgram, CompilesLinksAndRendersTheCpuColour)
{
    LXTEST_REQUIRE_PROGRAM("glslangValidator");
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    struct Case {
        legacytest::Dpvf file;
        bool red;
    } const cases[] = {
        {legacytest::constantDpvf(4, 4, kViews, {0.45, 0.45, 0.45, 0.45, 0.45}, 0.08, -0.05, 8, 1), false},
        {legacytest::constantDpvf(4, 4, {{0.0f, 0.0f}}, {0.6}, -0.04, 0.03, 4, 3), false},
        {legacytest::constantDpvf(4, 4, {{0.0f, 0.0f}}, {0.3}, 0.1, 0.1, 4, 0), true},
        // Negative blue before the clamp of mode 1; mode 2 squares; mode 3
        // with a negative green (Y^2 = 0.36, V Y^2 = 0.72) clamps it at 0.
        {legacytest::constantDpvf(4, 4, {{0.0f, 0.0f}}, {0.3}, -0.3, 0.1, 4, 1), false},
        {legacytest::constantDpvf(4, 4, {{0.0f, 0.0f}}, {0.5}, -0.1, 0.2, 4, 2), false},
        {legacytest::constantDpvf(4, 4, {{0.0f, 0.0f}}, {0.6}, 0.1, 2.0, 4, 3), false},
    };
    const float camera[3] = {0.25f, 0.15f, 1.6f};
    float light[3] = {0.15f, -0.1f, 0.95f};
    const float norm = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (float& c : light)
        c /= norm;
    for (const Case& c : cases) {
        bd::pvf d;
        readDpvf(d, c.file);
        SCOPED_TRACE("decorrelation " + std::to_string(d.decorrelation));
        for (int kind : {0, 4}) {
            SCOPED_TRACE("light kind " + std::to_string(kind));
            legacygl::expectCompilesAndLinks(d, kind);
        }
        // Spectral rendering passes negative colours on; the hue-shift stage
        // raises them to 0.
        for (const bool spectral : {false, true}) {
            SCOPED_TRACE(spectral ? "spectral" : "hue shift");
            const std::vector<float> pixels = legacygl::renderQuad(d, kDpvfSize, camera, light, spectral);
            ASSERT_EQ(pixels.size(), std::size_t(kDpvfSize * kDpvfSize * 4));
            bd::Vec3 cpu{};
            const float uv[2] = {0.5f, 0.5f};
            d.evalDirections(cpu, nullptr, {0.0f, 0.0f, 1.0f}, {light[0], light[1], light[2]}, uv, false);
            const bd::Vec3 want = c.red ? bd::Vec3{1.0f, 0.0f, 0.0f} : cpu;
            int bad = 0;
            std::string first;
            for (int i = 0; i < kDpvfSize * kDpvfSize; ++i)
                for (int k = 0; k < 3; ++k) {
                    const float got = pixels[std::size_t(i * 4 + k)];
                    if (std::abs(got - want[std::size_t(k)]) > 4e-3f * (1.0f + std::abs(want[std::size_t(k)])) &&
                        bad++ == 0)
                        first = std::to_string(i) + " channel " + std::to_string(k) + ": " + std::to_string(got) +
                                " vs " + std::to_string(want[std::size_t(k)]);
                }
            EXPECT_EQ(bad, 0) << first;
            EXPECT_GT(want[0], 0.1f);
        }
    }
}

} // namespace
