// The SVBRDF programs in two compilers: the texts the decoder makes for
// generated materials, and the alpha-test text as the engine's shadow stage
// (the compile table is in CompileTables_test.cpp).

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
        std::vector<std::string> programs, names;
        for (int kind = 0; kind < 5; ++kind) {
            // The flag switches both prefiltered maps, the cube map and the ambient term together,
            // so five light kinds give ten programs, and the shadow stage makes eleven per
            // variant.
            for (bool prefiltered : {false, true}) {
                EngineFlags e;
                e.lightKind = kind;
                e.prefilteredDiffuse = prefiltered;
                e.prefilteredGauss = prefiltered;
                e.cubeMap = prefiltered;
                e.ambient = prefiltered;
                // names and programs grow in step: entry i of one describes entry i of the other.
                names.push_back(describe(e));
                programs.push_back(mainProgram(e, decoder.getShaderSource()));
            }
        }
        // The shadow stage: the alpha-test text writes gl_FragColor, so its
        // version line asks for the compatibility profile.
        const std::string shadowStage = alphaTestProgram(decoder.getExtraShaderSource());
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(shadowStage.rfind("#version 400 compatibility\n", 0), 0u);
        names.push_back("shadow stage");
        programs.push_back(shadowStage);
        // Gives each program a default-made Expectation, one per entry.
        judgeAll(programs, std::vector<Expectation>(programs.size()), names);
    }
}

TEST(SvbrdfDecoderPrograms, AlphaTestStageCompilesWithAndWithoutAlpha)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    LUMERIX::decode::ShaderParameterMap uniforms;
    // Both passes use the same uniforms, so HAS_ALPHA is the only difference between the two
    // texts.
    uniforms["PARAM_DIFFUSEMODEL_COLOR"] = std::vector<int>{0, 3};
    uniforms["PARAM_TRANSPARENCY_ALPHA"] = std::vector<int>{9, 10};
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        // The defines stand before the body because the preprocessor sees only what was defined
        // further up. alphaTestProgram then puts the version line and the shared code ahead of
        // both.
        const std::string text = LUMERIX::decode::parameterDefines(uniforms) + (alpha ? "#define HAS_ALPHA\n" : "") +
                                 LUMERIX::decode::svbrdfAlphaTestShaderBody;
        judge(alphaTestProgram(text), {});
    }
}
