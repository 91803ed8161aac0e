// The factorised BTF shader blocks with the lighting body inside the engine's
// frame, in glslangValidator and on llvmpipe: every combination of the
// defines the texture decoders write, under each light kind the lighting
// body shades with the block's btf.

#include "SvbrdfCompileTable.h"
#include "SvbrdfProgram.h"

#include <LUMERIX/decode/FactorizedBtfShaderSources.h>
#include <LUMERIX/decode/SvbrdfShaderSources.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace svbrdftest;

namespace {

TEST(FactorizedBtfPrograms, EveryDefineCombinationCompilesUnderEachLightKind)
{
    struct Row {
        const char* defines;
        const char* block;
    } const rows[] = {
        {"#define USE_PMAP\n", LUMERIX::decode::dfmfBtfShaderBlock},
        {"#define USE_PMAP\n#define USE_SYNTH_LOOKUP\n", LUMERIX::decode::dfmfBtfShaderBlock},
        {"#define USE_PMAP\n#define GAMMA_INV2\n", LUMERIX::decode::dfmfBtfShaderBlock},
        {"#define USE_PMAP\n#define USE_SYNTH_LOOKUP\n#define GAMMA_INV2\n", LUMERIX::decode::dfmfBtfShaderBlock},
        // The explicit interpolation branch of target 0's textures.
        {"", LUMERIX::decode::dfmfBtfShaderBlock},
        {"#define USE_SYNTH_LOOKUP\n#define GAMMA_INV2\n", LUMERIX::decode::dfmfBtfShaderBlock},
        {"", LUMERIX::decode::dpvfBtfShaderBlock},
        {"#define GAMMA_INV2\n", LUMERIX::decode::dpvfBtfShaderBlock},
    };
    std::vector<std::string> programs, names;
    for (const Row& row : rows) {
        const std::string text = std::string(row.defines) + row.block + LUMERIX::decode::svbrdfLightingShaderBody;
        // Point, spot, surfel and directional lights: the ones shaded through
        // btf (quad lights and prefiltered maps need the SVBRDF's own terms).
        for (int kind : {0, 1, 2, 4}) {
            EngineFlags e;
            e.lightKind = kind;
            names.push_back(std::string(row.block == LUMERIX::decode::dfmfBtfShaderBlock ? "DFMF " : "DPVF ") +
                            row.defines + describe(e));
            programs.push_back(mainProgram(e, text));
        }
    }
    judgeAll(programs, std::vector<Expectation>(programs.size()), names);
}

TEST(FactorizedBtfPrograms, BlocksNeedNoGeometryShaderExtension)
{
    for (const char* block : {LUMERIX::decode::dfmfBtfShaderBlock, LUMERIX::decode::dpvfBtfShaderBlock}) {
        const std::string text(block);
        EXPECT_EQ(text.rfind("#line 1 2\n", 0), 0u);
        EXPECT_EQ(text.find("GL_EXT_geometry_shader4"), std::string::npos);
        EXPECT_EQ(text.find("#version"), std::string::npos);
    }
}

} // namespace
