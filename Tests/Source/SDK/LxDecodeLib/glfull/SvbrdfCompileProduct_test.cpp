// The SVBRDF compile table over the full product of the BRDF dimensions
// (model id x anisotropy x Fresnel x shadow model x Gaussian lobe layout:
// 29,640 programs), the engine's choices and the optional features walking
// through their values alongside. Hours of compiling on llvmpipe: it runs
// only when LX_GL_FULL=1 is set, in shards, under the label gl-full.

#include "../gl/SvbrdfCompileTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace svbrdftest;

namespace {

constexpr int kSvbrdfShards = 96;

std::vector<int> svbrdfProductValues(std::size_t index)
{
    const std::vector<int> sizes = dimensionSizes();
    std::vector<int> v(sizes.size(), 0);
    std::size_t rest = index;
    // The five BRDF dimensions span the product; the others take the index
    // modulo their size, so every value of them occurs with every model.
    for (std::size_t d = 0; d < 5; ++d) {
        v[d] = static_cast<int>(rest % static_cast<std::size_t>(sizes[d]));
        rest /= static_cast<std::size_t>(sizes[d]);
    }
    for (std::size_t d = 5; d < sizes.size(); ++d)
        v[d] = static_cast<int>((index / 7 + d) % static_cast<std::size_t>(sizes[d]));
    return v;
}

std::size_t svbrdfProductSize()
{
    const std::vector<int> sizes = dimensionSizes();
    std::size_t n = 1;
    for (std::size_t d = 0; d < 5; ++d)
        n *= static_cast<std::size_t>(sizes[d]);
    return n;
}

class SvbrdfCompileProduct : public ::testing::TestWithParam<int> {
};

} // namespace

TEST_P(SvbrdfCompileProduct, RowsCompileOrFailWithTheirMessageInBothCompilers)
{
    const char* gate = std::getenv("LX_GL_FULL");
    if (!gate || std::string(gate) != "1")
        GTEST_SKIP() << "the full product runs with LX_GL_FULL=1";
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    const bool reference = lxtest::haveOracleProgram("glslangValidator");
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < svbrdfProductSize(); i += kSvbrdfShards) {
        const Row row = rowFromValues(svbrdfProductValues(i));
        SCOPED_TRACE("row " + std::to_string(i) + ": " + describe(row));
        const Expectation e = expectation(row);
        const std::string program = mainProgram(row.engine, decoderText(row));
        const Verdict driver = mesa(program);
        EXPECT_EQ(driver.ok, e.ok) << driver.log;
        if (!e.ok && !e.message.empty()) {
            EXPECT_TRUE(mentions(driver.log, e.message)) << driver.log;
        }
        if (!reference)
            continue;
        const Verdict front = glslang(program);
        EXPECT_EQ(front.ok, e.ok) << front.log;
        if (!e.ok && !e.message.empty()) {
            EXPECT_TRUE(mentions(front.log, e.message)) << front.log;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Product, SvbrdfCompileProduct, ::testing::Range(0, kSvbrdfShards));
