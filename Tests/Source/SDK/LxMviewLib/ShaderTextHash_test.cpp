// The engine's fixed GLSL texts, pinned byte for byte: the shader files they
// are built from are embedded at build time, and any change of a byte (a
// trailing newline, a line ending, a splice boundary) shows up here. The
// expected lengths and fingerprints were computed by python3 from the texts
// as they were written in C++ before they moved into files.

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/core/LightingCode.h>
#include <LUMERIX/mview/core/ShadowMapping.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/GLSLSources.h>

#include "TextHash.h"

#include <gtest/gtest.h>

#include <string>

using namespace LUMERIX::mview;

namespace {

using lxtest::PinnedText;

// The Lambertian material's fragment text, with and without the diffuse
// environment left out.
std::string diffuseFragment(bool skipDiffuseEnvironment)
{
    RenderSettings settings;
    settings.environmentLighting = true;
    settings.skipDiffuseEnvironment = skipDiffuseEnvironment;
    Scene scene;
    DiffuseMaterial material;
    return material.fragmentShaderSource(settings, scene);
}

const PinnedText kTexts[] = {
    {"sharedFragmentCode", [] { return std::string(sharedFragmentCode); }, 6624, 0xe290edebc63efe7aull},
    {"tessControlCode", [] { return std::string(tessControlCode); }, 1969, 0x495a6dd028e446bdull},
    {"tessEvaluationCode", [] { return std::string(tessEvaluationCode); }, 1619, 0xe8954defdb2330b1ull},
    {"standardVertexCode", [] { return std::string(standardVertexCode); }, 2478, 0x5c341556ce3fb429ull},
    {"lightingBasicsCode", [] { return std::string(lightingBasicsCode); }, 7953, 0x5291c23aa5e0299bull},
    {"globalShadowCode", [] { return std::string(globalShadowCode); }, 3935, 0x567884b4294d890eull},
    {"lightingCalculationsCode", [] { return std::string(lightingCalculationsCode); }, 3259, 0x363a51e7b18314ddull},
    {"joinLightingSource", [] { return joinLightingSource(""); }, 15147, 0xc478f315f3a80a9eull},
    {"layerGeometrySource", [] { return std::string(BasicPointLightShadowMapping::layerGeometrySource()); }, 892,
     0xd140270fce98f1cdull},
    {"DiffuseMaterial fragment", [] { return diffuseFragment(false); }, 1585, 0x4beec136ffd9aa82ull},
    {"DiffuseMaterial fragment without diffuse environment", [] { return diffuseFragment(true); }, 1603,
     0x0a8a8e73497551c4ull},
};

TEST(ShaderTextHash, EveryFixedTextKeepsItsBytes) { lxtest::expectPinnedTexts(kTexts); }

// The lighting source puts the shadow techniques' blocks between the basics
// and the global shadow, whatever they hold.
TEST(ShaderTextHash, LightingSourceSplicesTheTechniqueBlocksInPlace)
{
    const std::string block = "// techniques\n";
    const std::string joined = joinLightingSource(block);
    EXPECT_EQ(joined, std::string(lightingBasicsCode) + block + globalShadowCode + lightingCalculationsCode);
}

} // namespace
