// The material file checker's reads of a material's load: the viewer's load
// without the integral tables' values (which read nothing from the file),
// everything else as the viewer builds it.

#include <WvfMaterialProbe/LoadReads.h>

#include <LUMERIX/decode/core/DecodedTexture.h>
#include <LUMERIX/fitting/BrdfIntegralTables.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/utils/Texture.h>
#include <Wvf/decoding/DecoderHandles.h>
#include <WvfSample/SampleMaterial.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using LUMERIX::fitting::gaussian::integralTablesBuilt;
using LUMERIX::mview::WvfMaterial;
using wvf::sample::ESampleVariant;

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// What a decoder hands the GPU, without values: each texture's sampler name
// and its levels' sizes, then the uniforms' names.
std::vector<std::string> decoderLayout(WvfMaterial& material)
{
    std::vector<std::string> layout;
    if (!material.textureDecoder)
        return layout;
    auto& decoder = *material.textureDecoder;
    for (int t = 0; t < decoder.getNumTextures(); ++t) {
        const LUMERIX::decode::DecodedTexture* texture = decoder.getTexture(t);
        if (!texture)
            continue;
        std::string entry = texture->name;
        const auto sizes = [&entry](const auto& levels) {
            for (const auto& level : levels)
                entry += " " + std::to_string(level.width()) + "x" + std::to_string(level.height()) + "x" +
                         std::to_string(level.depth()) + "x" + std::to_string(level.channels());
        };
        sizes(texture->floatLevels);
        sizes(texture->halfLevels);
        sizes(texture->byteLevels);
        layout.push_back(entry);
    }
    for (int p = 0; p < decoder.getNumProperties(); ++p)
        layout.push_back(std::string("uniform ") + decoder.getPropertyName(p));
    return layout;
}

TEST(CheckerLoadReads, BuildTheViewersMaterialWithoutComputingIntegralTables)
{
    lxtest::TempDir dir;
    struct Case {
        ESampleVariant variant;
        bool gaussianHighGloss;
        // Whether the viewer's load builds integral tables (GGX only).
        bool viewerBuildsTables;
    };
    const Case cases[] = {{ESampleVariant::GgxFresnel, true, true},
                          {ESampleVariant::GgxFresnel, false, false},
                          {ESampleVariant::Ward, true, false},
                          {ESampleVariant::WardAnisotropic, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(wvf::sample::variantName(c.variant)) + (c.gaussianHighGloss ? " gauss" : " plain"));
        wvf::sample::SampleOptions options;
        options.texels = 4;
        options.variant = c.variant;
        options.materialName = "Probe";
        const std::string path = dir.file(std::string(wvf::sample::variantName(c.variant)) + ".wvf");
        std::string error;
        ASSERT_TRUE(wvf::sample::writeSampleMaterial(path, options, error)) << error;

        const std::uint64_t start = integralTablesBuilt();
        WvfMaterial viewers;
        viewers.load(wide(path), std::string(), -1, nullptr, c.gaussianHighGloss);
        const std::uint64_t afterViewer = integralTablesBuilt();
        EXPECT_EQ(afterViewer > start, c.viewerBuildsTables) << "the viewer's load";

        WvfMaterial checkers;
        wvf::probe::readLoad(checkers, wide(path), std::string(), -1, c.gaussianHighGloss);
        EXPECT_EQ(integralTablesBuilt(), afterViewer) << "the checker's reads built integral tables";
        // The same material as the viewer's: decoded through the same
        // decoders into textures and uniforms of the same layout.
        ASSERT_TRUE(viewers.textureDecoder);
        EXPECT_EQ(checkers.getName(), viewers.getName());
        EXPECT_EQ(decoderLayout(checkers), decoderLayout(viewers));
    }
}

// A file the engine refuses is refused by the checker's reads the same way.
TEST(CheckerLoadReads, AFileTheEngineRefusesIsRefused)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("not-a-material.wvf");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("no HDF5 here", f);
        std::fclose(f);
    }
    WvfMaterial checkers;
    EXPECT_THROW(wvf::probe::readLoad(checkers, wide(path), std::string(), -1, true), std::runtime_error);
}

} // namespace
