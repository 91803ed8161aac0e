// The SVBRDF programs in two compilers: the pairwise compile table (valid
// rows compile in glslangValidator and link on llvmpipe, invalid rows fail in
// both with their message), the texts the decoder makes for generated
// materials, and the alpha-test text as the engine's shadow stage.

#include "SvbrdfCompileTable.h"

#include <LUMERIX/decode/SvbrdfShaderSources.h>
#include <LUMERIX/decode/SvbrdfTextures.h>
#include <Wvf/resource/WvfItem.h>
#include <WvfSample/SampleMaterial.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace svbrdftest;

namespace {

const std::vector<std::vector<int>>& pairwise()
{
    static const std::vector<std::vector<int>> rows = tableRows();
    return rows;
}

class SvbrdfCompileTable : public ::testing::TestWithParam<int> {
};

} // namespace

TEST(SvbrdfCompileTableCover, EveryPairOfValuesIsInSomeRowAndTheTableHasBothOutcomes)
{
    const std::vector<int> sizes = dimensionSizes();
    const auto& rows = pairwise();
    for (std::size_t i = 0; i < sizes.size(); ++i)
        for (std::size_t j = i + 1; j < sizes.size(); ++j)
            for (int a = 0; a < sizes[i]; ++a)
                for (int b = 0; b < sizes[j]; ++b) {
                    bool found = false;
                    for (const auto& r : rows)
                        found = found || (r[i] == a && r[j] == b);
                    ASSERT_TRUE(found) << i << "=" << a << ", " << j << "=" << b;
                }
    std::set<std::string> messages;
    int valid = 0;
    for (const auto& r : rows) {
        const Expectation e = expectation(rowFromValues(r));
        valid += e.ok ? 1 : 0;
        if (!e.ok)
            messages.insert(e.message);
    }
    EXPECT_GT(valid, 0);
    // Every failure kind occurs: six messages and the message-less shadow model 4.
    EXPECT_EQ(messages.size(), 7u);
    for (const auto& r : isolatedRows())
        EXPECT_NE(std::find(rows.begin(), rows.end(), r), rows.end());
}

// Rows are judged in shards: a test process spends seconds on starting the
// driver, a row a fraction of one.
constexpr int kShards = 24;

TEST_P(SvbrdfCompileTable, RowsCompileOrFailWithTheirMessageInBothCompilers)
{
    const auto& rows = pairwise();
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < rows.size(); i += kShards) {
        const Row row = rowFromValues(rows[i]);
        SCOPED_TRACE("row " + std::to_string(i) + ": " + describe(row));
        judge(mainProgram(row.engine, decoderText(row)), expectation(row));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SvbrdfCompileTable, ::testing::Range(0, kShards));

// ---- texts of the decoder ------------------------------------------------------------

TEST(SvbrdfDecoderPrograms, GeneratedMaterialsCompileUnderEveryLightKindAndTheirAlphaTestAsShadowStage)
{
    using wvf::sample::ESampleVariant;
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    for (ESampleVariant variant : {ESampleVariant::Ward, ESampleVariant::WardAnisotropic, ESampleVariant::GgxFresnel}) {
        SCOPED_TRACE(wvf::sample::variantName(variant));
        wvf::sample::SampleOptions o;
        o.texels = 4;
        o.variant = variant;
        const auto material = wvf::sample::makeSampleMaterial(o);
        LUMERIX::decode::SvbrdfTextures decoder;
        ASSERT_TRUE(decoder.initFromRepresentationItem(material->representations.at(0), "sRGB,E", 1, 1));
        for (int kind = 0; kind < 5; ++kind) {
            for (bool prefiltered : {false, true}) {
                EngineFlags e;
                e.lightKind = kind;
                e.prefilteredDiffuse = prefiltered;
                e.prefilteredGauss = prefiltered;
                e.cubeMap = prefiltered;
                e.ambient = prefiltered;
                SCOPED_TRACE(describe(e));
                judge(mainProgram(e, decoder.getShaderSource()), {});
            }
        }
        // The shadow stage: the alpha-test text writes gl_FragColor, so its
        // version line asks for the compatibility profile.
        const std::string shadowStage = alphaTestProgram(decoder.getExtraShaderSource());
        EXPECT_EQ(shadowStage.rfind("#version 400 compatibility\n", 0), 0u);
        judge(shadowStage, {});
    }
}

TEST(SvbrdfDecoderPrograms, AlphaTestStageCompilesWithAndWithoutAlpha)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    LUMERIX::decode::ShaderParameterMap uniforms;
    uniforms["PARAM_DIFFUSEMODEL_COLOR"] = std::vector<int>{0, 3};
    uniforms["PARAM_TRANSPARENCY_ALPHA"] = std::vector<int>{9, 10};
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        const std::string text = LUMERIX::decode::parameterDefines(uniforms) + (alpha ? "#define HAS_ALPHA\n" : "") +
                                 LUMERIX::decode::svbrdfAlphaTestShaderBody;
        judge(alphaTestProgram(text), {});
    }
}
