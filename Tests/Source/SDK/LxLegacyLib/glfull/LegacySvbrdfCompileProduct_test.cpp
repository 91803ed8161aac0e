// The legacy SVBRDF program over the full product of model codes (21),
// shadow types (5), channel counts (1, 3) and light kinds (point,
// directional): 420 programs in glslangValidator and on llvmpipe. Minutes of
// compiling: it runs only when LX_GL_FULL=1 is set, under the label gl-full.

#include "../../LxDecodeLib/gl/SvbrdfProgram.h"
#include "../gl/LegacySvbrdfFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Each shard takes every fourth row from its own number, so shard 1 compiles rows 1, 5, 9 and so
// on, 105 programs in all.
constexpr int kShards = 4;
// Must stay the product of the radices that split the row index in the loop; a smaller value would
// drop combinations, a larger one repeat them.
constexpr int kRows = 21 * 5 * 2 * 2;

class LegacySvbrdfCompileProduct : public ::testing::TestWithParam<int> {
};

} // namespace

TEST_P(LegacySvbrdfCompileProduct, EveryRowCompilesInBothCompilers)
{
    const char* gate = std::getenv("LX_GL_FULL");
    // The gate comes before the context check, so an ordinary run skips without needing OpenGL.
    if (!gate || std::string(gate) != "1")
        GTEST_SKIP() << "the full product runs with LX_GL_FULL=1";
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    // Without the validator the rows are still judged by the driver alone.
    const bool reference = lxtest::haveOracleProgram("glslangValidator");
    for (int i = GetParam(); i < kRows; i += kShards) {
        // The row index is a mixed-radix number with the code running fastest: row 300 gives code
        // 6, shadow 4, 3 channels and light kind 0.
        const int code = i % 21, shadow = (i / 21) % 5, channels = (i / 105) % 2 ? 1 : 3;
        const int lightKind = i / 210 ? 0 : 4;
        SCOPED_TRACE("code " + std::to_string(code) + " shadow " + std::to_string(shadow) + " channels " +
                     std::to_string(channels) + " light " + std::to_string(lightKind));
        LUMERIX::legacy::btfdecode::svbrdf s;
        legacygl::load(s, legacytest::constantSvbrdf(2, 2,
                                                     legacytest::svbrdfWord(std::uint32_t(code), std::uint32_t(shadow),
                                                                            std::uint32_t(channels)),
                                                     legacygl::texelOf(code, shadow, channels)));
        svbrdftest::EngineFlags e;
        e.lightKind = lightKind;
        const std::string program = svbrdftest::mainProgram(e, s.getShaderSource(LUMERIX::legacy::btfdecode::RENDER_GLSL));
        const svbrdftest::Verdict driver = svbrdftest::mesa(program);
        EXPECT_TRUE(driver.ok) << driver.log;
        if (reference) {
            const svbrdftest::Verdict front = svbrdftest::glslang(program);
            EXPECT_TRUE(front.ok) << front.log;
        }
    }
}

// Range excludes its end, giving the starting rows 0 to 3.
INSTANTIATE_TEST_SUITE_P(Product, LegacySvbrdfCompileProduct, ::testing::Range(0, kShards));
