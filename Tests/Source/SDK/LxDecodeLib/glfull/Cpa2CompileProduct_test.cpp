// The car paint 2 program over the full product of its dimensions (lobe
// count x flakes x coat normal map x cube map x spherical-harmonics order x
// light kind: 600 programs) in glslangValidator and on llvmpipe. Minutes of
// compiling: it runs only when LX_GL_FULL=1 is set, under the label gl-full.

#include "../gl/Cpa2Program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kCpa2Shards = 8;

std::size_t cpa2ProductSize()
{
    std::size_t n = 1;
    for (int s : cpa2gl::dimensionSizes())
        n *= static_cast<std::size_t>(s);
    return n;
}

std::vector<int> cpa2ProductValues(std::size_t index)
{
    std::vector<int> v;
    for (int s : cpa2gl::dimensionSizes()) {
        v.push_back(static_cast<int>(index % static_cast<std::size_t>(s)));
        index /= static_cast<std::size_t>(s);
    }
    return v;
}

class Cpa2CompileProduct : public ::testing::TestWithParam<int> {
};

} // namespace

TEST_P(Cpa2CompileProduct, EveryRowCompilesInBothCompilers)
{
    const char* gate = std::getenv("LX_GL_FULL");
    if (!gate || std::string(gate) != "1")
        GTEST_SKIP() << "the full product runs with LX_GL_FULL=1";
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    const bool reference = lxtest::haveOracleProgram("glslangValidator");
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < cpa2ProductSize(); i += kCpa2Shards) {
        const cpa2gl::Row row = cpa2gl::rowFromValues(cpa2ProductValues(i));
        SCOPED_TRACE("row " + std::to_string(i) + ": " + cpa2gl::describe(row));
        const std::string program = cpa2gl::program(row, cpa2gl::decoderText(row));
        const svbrdftest::Verdict driver = svbrdftest::mesa(program);
        EXPECT_TRUE(driver.ok) << driver.log;
        if (reference) {
            const svbrdftest::Verdict front = svbrdftest::glslang(program);
            EXPECT_TRUE(front.ok) << front.log;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Product, Cpa2CompileProduct, ::testing::Range(0, kCpa2Shards));
