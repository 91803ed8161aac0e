// The legacy SVBRDF program inside the engine's frame, judged by
// glslangValidator and Mesa's llvmpipe for every model code and shadow type,
// and drawn: flat quads of constant files must show the CPU colour of each
// pixel's view within the precision of the half-float texture.

#include "LegacyProgram.h"
#include "LegacySvbrdfFiles.h"
#include "../../LxDecodeLib/gl/SvbrdfCompileTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using legacygl::load;
using legacygl::texelOf;
namespace bd = LUMERIX::legacy::btfdecode;

namespace {

constexpr int kSvbrdfSize = 48;

TEST(LegacySvbrdfProgram, EveryCodeAndShadowTypeCompilesAndLinks)
{
    LXTEST_REQUIRE_PROGRAM("glslangValidator");
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    // Every code once, every shadow type with both channel counts and both
    // light kinds among them (the full product runs under gl-full); judged
    // together, in one run of the validator.
    std::vector<std::string> programs, names;
    for (int code = 0; code <= 20; ++code) {
        const int shadow = code % 5, channels = code % 2 ? 1 : 3, lightKind = (code / 5) % 2 ? 0 : 4;
        names.push_back("code " + std::to_string(code) + " shadow " + std::to_string(shadow) + " channels " +
                        std::to_string(channels) + " light " + std::to_string(lightKind));
        bd::svbrdf s;
        load(s, legacytest::constantSvbrdf(2, 2, legacytest::svbrdfWord(std::uint32_t(code), std::uint32_t(shadow),
                                                                        std::uint32_t(channels)),
                                           texelOf(code, shadow, channels)));
        programs.push_back(legacygl::programOf(s, lightKind));
    }
    svbrdftest::judgeAll(programs, std::vector<svbrdftest::Expectation>(programs.size()), names);
}

// Draws a constant file of the code, shadow type and channel count under one
// light and expects every pixel to show the CPU colour at its view direction
// within the precision of the half-float textures.
// The brightest channel must pass `brightestAtLeast` (the scene is not black).
void expectRendersLikeTheCpu(int code, int shadow, int channels, const float light[3],
                             const std::array<float, 3>& normal = {0.0f, 0.0f, 1.0f}, float brightestAtLeast = 0.05f)
{
    SCOPED_TRACE("code " + std::to_string(code) + " shadow " + std::to_string(shadow) + " channels " +
                 std::to_string(channels) + " light " + std::to_string(light[0]) + ", " + std::to_string(light[1]) +
                 " normal " + std::to_string(normal[0]) + ", " + std::to_string(normal[1]));
    const float camera[3] = {0.3f, 0.2f, 1.8f};
    std::vector<float> texel = texelOf(code, shadow, channels);
    std::copy(normal.begin(), normal.end(), texel.begin());
    bd::svbrdf s;
    load(s, legacytest::constantSvbrdf(4, 4, legacytest::svbrdfWord(std::uint32_t(code), std::uint32_t(shadow),
                                                                    std::uint32_t(channels)),
                                       texel));
    const std::vector<float> pixels = legacygl::renderQuad(s, kSvbrdfSize, camera, light);
    ASSERT_EQ(pixels.size(), std::size_t(kSvbrdfSize * kSvbrdfSize * 4));
    int bad = 0;
    std::string first;
    float brightest = 0.0f;
    for (int y = 0; y < kSvbrdfSize; ++y)
        for (int x = 0; x < kSvbrdfSize; ++x) {
            const float px = -1.0f + (float(x) + 0.5f) * 2.0f / kSvbrdfSize;
            const float py = -1.0f + (float(y) + 0.5f) * 2.0f / kSvbrdfSize;
            bd::Vec3 v{camera[0] - px, camera[1] - py, camera[2]};
            const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (float& k : v)
                k /= len;
            bd::Vec3 cpu{};
            const float uv[2] = {0.5f * px + 0.5f, 0.5f * py + 0.5f};
            s.evalDirections(cpu, nullptr, v, {light[0], light[1], light[2]}, uv, false);
            for (int k = 0; k < 3; ++k) {
                const float got = pixels[std::size_t((y * kSvbrdfSize + x) * 4 + k)];
                brightest = std::max(brightest, cpu[std::size_t(k)]);
                if (std::abs(got - cpu[std::size_t(k)]) > 4e-3f * (1.0f + std::abs(cpu[std::size_t(k)])) &&
                    bad++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(k) + ": " +
                            std::to_string(got) + " vs " + std::to_string(cpu[std::size_t(k)]);
            }
        }
    EXPECT_EQ(bad, 0) << first;
    EXPECT_GT(brightest, brightestAtLeast);
}

std::array<float, 3> unitLight(float x, float y, float z)
{
    const float norm = std::sqrt(x * x + y * y + z * z);
    return {x / norm, y / norm, z / norm};
}

TEST(LegacySvbrdfProgram, ConstantFilesRenderLikeTheCpu)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    const std::array<float, 3> light = unitLight(-0.35f, -0.2f, 0.9f);
    struct Case {
        int code, channels;
    } const cases[] = {{3, 3}, {3, 1}, {0, 3}, {6, 3}, {8, 1}, {10, 3}, {13, 3}, {16, 3}, {17, 3}, {19, 1}, {20, 3}};
    for (const Case& c : cases)
        expectRendersLikeTheCpu(c.code, 0, c.channels, light.data());
}

// Every shadow type, with one and three channels, under lights on either
// side of the PTM polynomial's zero (the texel's coefficients 0, 1/8, 1/4,
// 3/8, 1/2, 0 give P < 0 for the first light and P > 0 for the second) and
// across the explicit grids' cells, for the straight and a tilted normal
// (the shader takes the light into the normal's frame): the CPU adds the
// term the view draws.
TEST(LegacySvbrdfProgram, ShadowTypesRenderLikeTheCpu)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    const std::array<float, 3> lights[] = {unitLight(-0.35f, -0.2f, 0.9f), unitLight(0.5f, 0.3f, 0.6f)};
    // Half-exact components, the tilted one of length 1 within 5e-5.
    const std::array<float, 3> normals[] = {{0.0f, 0.0f, 1.0f}, {0.5f, -0.25f, 0.8291015625f}};
    for (int shadow = 1; shadow <= 4; ++shadow)
        for (int channels : {3, 1})
            for (const auto& light : lights)
                for (const auto& normal : normals)
                    expectRendersLikeTheCpu(shadow == 2 ? 6 : 3, shadow, channels, light.data(), normal, 0.02f);
}

} // namespace
