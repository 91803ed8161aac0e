// The diffuse material assembled over the full product of the scene options
// (tens of thousands of programs): every stage links on llvmpipe and passes
// glslangValidator. Too slow for the default run; sharded by CTest under the
// label gl-full.
#include "../gl/AssemblyCase.h"
#include "../gl/GlFixture.h"

#include <functional>
#include <string>
#include <unordered_set>

namespace {

class AssemblyProduct : public GlTest, public ::testing::WithParamInterface<int> {
};

const std::vector<lxtest::AssemblyOptions>& product()
{
    static const std::vector<lxtest::AssemblyOptions> rows = lxtest::allOptions();
    return rows;
}

// Texts already accepted in this process: many rows share stage texts.
std::unordered_set<std::string>& acceptedTexts()
{
    static std::unordered_set<std::string> texts;
    return texts;
}

} // namespace

TEST_P(AssemblyProduct, LinksAndPassesTheReferenceCompiler)
{
    const lxtest::AssemblyOptions& o = product()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(lxtest::describe(o));
    lxtest::AssembledCase c(o);
    ASSERT_NO_THROW(c.material.prepareGL(c.settings, c.scene, nullptr));
    EXPECT_NE(c.material.program.programId(), 0u);
    if (!lxtest::haveOracleProgram("glslangValidator"))
        return;
    std::vector<std::pair<std::string, std::string>> unseen;
    for (const auto& stage : c.stages())
        if (acceptedTexts().count(stage.first + stage.second) == 0)
            unseen.push_back(stage);
    if (unseen.empty())
        return;
    std::string output;
    const bool accepted = lxtest::referenceCompilerAccepts(unseen, output);
    EXPECT_TRUE(accepted) << output;
    if (accepted)
        for (const auto& stage : unseen)
            acceptedTexts().insert(stage.first + stage.second);
}

INSTANTIATE_TEST_SUITE_P(Product, AssemblyProduct,
                         ::testing::Range(0, static_cast<int>(lxtest::allOptions().size())));
