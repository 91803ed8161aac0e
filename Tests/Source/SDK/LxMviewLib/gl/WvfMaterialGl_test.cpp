// The GL side of the Wvf material that is built so far: the decoder's
// textures copied on the preparation thread, created in GL with the uniform
// values taken over, and freed with their CPU copies; the diffuse fallback
// prepared in its place for a representation without texture decoder.

#include "GlFixture.h"

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <LUMERIX/decode/core/DecodedTexture.h>

#include <WvfSample/SampleMaterial.h>
#include <Wvf/decoding/DecoderHandles.h>

#include "TestSupport.h"

#include <string>

using namespace LUMERIX::mview;

namespace {

TEST_F(GlTest, WvfMaterialCopiesCreatesAndFreesTheDecoderTextures)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("m.wvf");
    for (const auto variant : {wvf::sample::ESampleVariant::Ward, wvf::sample::ESampleVariant::GgxFresnel}) {
        SCOPED_TRACE(wvf::sample::variantName(variant));
        wvf::sample::SampleOptions options;
        options.variant = variant;
        options.texels = 16;
        std::string error;
        ASSERT_TRUE(wvf::sample::writeSampleMaterial(path, options, error)) << error;
        WvfMaterial material;
        material.load(std::wstring(path.begin(), path.end()), "", -1, nullptr, false);
        ASSERT_TRUE(material.textureDecoder);
        auto& decoder = *material.textureDecoder;
        const int n = decoder.getNumTextures();
        ASSERT_GT(n, 0);

        RenderSettings settings;
        Scene scene;
        material.prePrepareGL(settings, scene, nullptr);
        ASSERT_EQ(material.textures.size(), static_cast<std::size_t>(n));
        ASSERT_EQ(material.samplerNames.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            GLTexture* texture = material.textures[static_cast<std::size_t>(i)].get();
            EXPECT_EQ(material.samplerNames[static_cast<std::size_t>(i)], decoder.getTexture(i)->name);
            EXPECT_TRUE(texture->hasData());
            EXPECT_EQ(texture->textureId(), 0u);
            EXPECT_EQ(material.glTextures.count(texture), 1u);
        }
        EXPECT_FALSE(material.hasDisplacementMap());   // the generator writes no height map

        material.prepareGL(settings, scene, nullptr);
        for (const auto& texture : material.textures)
            EXPECT_NE(texture->textureId(), 0u);
        ASSERT_EQ(material.properties.size(), static_cast<std::size_t>(decoder.getNumProperties()));
        for (int i = 0; i < decoder.getNumProperties(); ++i) {
            const std::string name = decoder.getPropertyName(i);
            ASSERT_EQ(material.properties.count(name), 1u) << name;
            EXPECT_EQ(material.properties.at(name), *decoder.findPropertyValue(name.c_str())) << name;
        }

        material.unprepareGL();
        for (const auto& texture : material.textures) {
            EXPECT_EQ(texture->textureId(), 0u);
            EXPECT_FALSE(texture->hasData());
        }
        // The next preparation decodes again.
        material.prePrepareGL(settings, scene, nullptr);
        for (const auto& texture : material.textures)
            EXPECT_TRUE(texture->hasData());
        material.unprepareGL();
    }
}

} // namespace
