// The legacy DFMF program inside the engine's frame (version line, scene
// defines, shared fragment code, the scene's lighting code, the decoder's
// text, then main calling shade_btf), judged by glslangValidator and Mesa's
// llvmpipe, and drawn: a rank-1 file is one colour for every view and light,
// so a 64 x 64 quad under one directional light must show the CPU colour
// within the precision of the half-float textures.

#include "LegacyProgram.h"

#include "../LegacyFileWriter.h"

#include <LUMERIX/legacy/Dfmf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace bd = LUMERIX::legacy::btfdecode;

namespace {

constexpr int kSize = 64;

void readDfmf(bd::dfmf& d, const legacytest::Dfmf& f)
{
    std::istringstream in(legacytest::dfmfBytes(f));
    d.read(in, L"/tmp/x.dfmf", 0, nullptr, 1.0f);
}

legacytest::Dfmf tiled()
{
    legacytest::Dfmf f = legacytest::constantDfmf(8, 4, 0.4, 0.05, 0.02, 8);
    f.header.xml = "<h><SynthMap width='2' height='2' tilewidth='4' tileheight='4' numtilesX='2' numtilesY='1'>"
                   "1 0 0 1</SynthMap></h>";
    return f;
}

TEST(LegacyDfmfProgram, CompilesAndLinksWithAndWithoutSynthesis)
{
    LXTEST_REQUIRE_PROGRAM("glslangValidator");
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    const legacytest::Dfmf files[] = {legacytest::constantDfmf(4, 4, 0.5, 0.1, 0.1, 16), tiled()};
    for (const legacytest::Dfmf& f : files) {
        bd::dfmf d;
        readDfmf(d, f);
        for (int kind : {0, 4}) {
            SCOPED_TRACE(std::to_string(d.hasSynthesis()) + " light kind " + std::to_string(kind));
            legacygl::expectCompilesAndLinks(d, kind);
        }
    }
}

TEST(LegacyDfmfProgram, RankOneRenderIsTheCpuColourForEveryDecorrelationAndZeroIsRed)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    const float camera[3] = {0.25f, 0.15f, 1.6f};
    float light[3] = {0.15f, -0.1f, 0.95f};
    const float norm = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (float& c : light)
        c /= norm;
    struct Case {
        legacytest::Dfmf file;
        bool red;
    } const cases[] = {
        {legacytest::constantDfmf(4, 4, 0.45, 0.08, -0.05, 16, 1), false},
        {legacytest::constantDfmf(4, 4, 0.6, -0.04, 0.03, 4, 3), false},
        {tiled(), false},
        {legacytest::constantDfmf(4, 4, 0.3, 0.1, 0.1, 4, 0), true},
        // Negative blue before the clamp of mode 1; mode 2 squares; mode 3
        // with a negative green (Y^2 = 0.36, V Y^2 = 0.72) clamps it at 0.
        {legacytest::constantDfmf(4, 4, 0.3, -0.3, 0.1, 4, 1), false},
        {legacytest::constantDfmf(4, 4, 0.5, -0.1, 0.2, 4, 2), false},
        {legacytest::constantDfmf(4, 4, 0.6, 0.1, 2.0, 4, 3), false},
    };
    // Spectral rendering passes negative colours on; the hue-shift stage
    // raises them to 0.
    for (const Case& c : cases) {
        for (const bool spectral : {false, true}) {
            bd::dfmf d;
            readDfmf(d, c.file);
            SCOPED_TRACE("decorrelation " + std::to_string(d.decorrelation) + " synthesis " +
                         std::to_string(d.hasSynthesis()) + (spectral ? " spectral" : ""));
            const std::vector<float> pixels = legacygl::renderQuad(d, kSize, camera, light, spectral);
            ASSERT_EQ(pixels.size(), std::size_t(kSize * kSize * 4));
            bd::Vec3 cpu{};
            const bd::Vec3 l{light[0], light[1], light[2]};
            const float uv[2] = {0.5f, 0.5f};
            d.evalDirections(cpu, nullptr, {0.0f, 0.0f, 1.0f}, l, uv, false);
            const bd::Vec3 want = c.red ? bd::Vec3{1.0f, 0.0f, 0.0f} : cpu;
            int bad = 0;
            std::string first;
            for (int i = 0; i < kSize * kSize; ++i)
                for (int k = 0; k < 3; ++k) {
                    const float got = pixels[std::size_t(i * 4 + k)];
                    // Half factors: 2^-11 relative each, in products of two and
                    // more for the squared decorrelations.
                    if (std::abs(got - want[k]) > 4e-3f * (1.0f + std::abs(want[k])) && bad++ == 0)
                        first = std::to_string(i) + " channel " + std::to_string(k) + ": " + std::to_string(got) +
                                " vs " + std::to_string(want[k]);
                }
            EXPECT_EQ(bad, 0) << first;
            EXPECT_GT(want[0], 0.1f);
        }
    }
}

} // namespace
