// The decoders' fixed GLSL texts, pinned byte for byte: the shader files they
// are built from are embedded at build time, and any change of a byte (a
// trailing newline, a line ending, a splice boundary) shows up here. The
// expected lengths and fingerprints were computed by python3 from the texts
// as they were written in C++ before they moved into files; the car paint 2
// body was taken from the build of that time, its offset table included.

#include <LUMERIX/decode/CarPaintTextures.h>
#include <LUMERIX/decode/Cpa2Textures.h>
#include <LUMERIX/decode/FactorizedBtfShaderSources.h>
#include <LUMERIX/decode/SvbrdfShaderSources.h>

#include "TextHash.h"

#include <gtest/gtest.h>

#include <string>

using namespace LUMERIX::decode;

namespace {

using lxtest::PinnedText;

const PinnedText kTexts[] = {
    {"svbrdfBrdfShaderBody", [] { return std::string(svbrdfBrdfShaderBody); }, 32847, 0xacb30e63989f67eaull},
    {"svbrdfLightingShaderBody", [] { return std::string(svbrdfLightingShaderBody); }, 5999, 0x9dc78373554f1ec0ull},
    {"svbrdfAlphaTestShaderBody", [] { return std::string(svbrdfAlphaTestShaderBody); }, 293, 0x12eaa18cf615df6full},
    {"dfmfBtfShaderBlock", [] { return std::string(dfmfBtfShaderBlock); }, 6557, 0xd0469729d7c3c09bull},
    {"dpvfBtfShaderBlock", [] { return std::string(dpvfBtfShaderBlock); }, 2734, 0x3ee74442238cd696ull},
    {"carPaintShaderBody", [] { return std::string(carPaintShaderBody()); }, 13572, 0xfd4507b132576b12ull},
    {"cpa2ShaderBody", [] { return cpa2ShaderBody(); }, 14284, 0x707703bd658b0488ull},
};

TEST(ShaderTextHash, EveryFixedTextKeepsItsBytes) { lxtest::expectPinnedTexts(kTexts); }

// The texts are what the program assembly splices: no placeholder of the
// car paint 2 body survives its filling-in, and no text ends in a zero byte
// that a C string would have cut short.
TEST(ShaderTextHash, TextsAreCompleteAfterAssembly)
{
    const std::string cpa2 = cpa2ShaderBody();
    EXPECT_EQ(cpa2.find('@'), std::string::npos);
    EXPECT_NE(cpa2.find("const float rnd_numbers[2 * RND_PAIRS]"), std::string::npos);
    for (const PinnedText& pinned : kTexts) {
        SCOPED_TRACE(pinned.name);
        const std::string text = pinned.text();
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find('\0'), std::string::npos);
        EXPECT_EQ(text.back(), '\n');
    }
}

} // namespace
