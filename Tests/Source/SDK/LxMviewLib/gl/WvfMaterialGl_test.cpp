// The GL side of the Wvf material: the decoder's textures copied on the
// preparation thread, the program assembled from the decoder's fragment code
// in a lit scene, the textures created in GL and the uniform values taken
// over into the linked program, and everything freed with the CPU copies.

#include "GlFixture.h"

#include "SceneFixtures.h"

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/materials/PropertyMap.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <LUMERIX/decode/core/DecodedTexture.h>

#include <WvfSample/SampleMaterial.h>
#include <Wvf/decoding/DecoderHandles.h>

#include "TestSupport.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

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
        auto shared = std::make_shared<WvfMaterial>();
        WvfMaterial& material = *shared;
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

        // The program needs the scene's lighting code: the scene prepares the
        // material on a lit sphere.
        Scene lit;
        auto sun = DirectionalLight::create();
        sun->direction = base::Vector3f(0.2f, 1.0f, 0.4f);
        sun->color = {1, 1, 1};
        lit.addLight(sun, true);
        scenetest::add(lit, scenetest::meshObject(scenetest::sphereMesh(16, 8), shared, L"sphere"));
        lit.prePrepareGL(settings, nullptr, true);
        lit.prepareGL(settings, nullptr, true, true);
        for (const auto& texture : material.textures)
            EXPECT_NE(texture->textureId(), 0u);
        ASSERT_EQ(material.properties.size(), static_cast<std::size_t>(decoder.getNumProperties()));
        for (int i = 0; i < decoder.getNumProperties(); ++i) {
            const std::string name = decoder.getPropertyName(i);
            ASSERT_EQ(material.properties.count(name), 1u) << name;
            EXPECT_EQ(material.properties.at(name), *decoder.findPropertyValue(name.c_str())) << name;
        }

        // The decoder's fragment code links on llvmpipe, and every uniform
        // value the linked program kept arrives there.
        ASSERT_NE(material.program.programId(), 0u);
        const GLuint id = material.program.programId();
        material.program.bind();
        setUniformsFromPropertyMap(material.program, material.properties);
        std::size_t reached = 0;
        for (const auto& [name, value] : material.properties) {
            SCOPED_TRACE(name);
            GLint location = glGetUniformLocation(id, name.c_str());
            if (location < 0)
                location = glGetUniformLocation(id, (name + "[0]").c_str());
            if (location < 0)
                continue;   // not used by this program: the linker dropped it
            ++reached;
            float live[16] = {};
            GLint liveInt[16] = {};
            switch (value.index()) {
            case 0:
                glGetUniformiv(id, location, liveInt);
                EXPECT_EQ(liveInt[0], std::get<int>(value));
                break;
            case 1:
                glGetUniformfv(id, location, live);
                EXPECT_EQ(live[0], std::get<float>(value));
                break;
            case 2:
                glGetUniformiv(id, location, liveInt);
                ASSERT_FALSE(std::get<std::vector<int>>(value).empty());
                EXPECT_EQ(liveInt[0], std::get<std::vector<int>>(value)[0]);
                break;
            default:
                glGetUniformfv(id, location, live);
                ASSERT_FALSE(std::get<std::vector<float>>(value).empty());
                EXPECT_EQ(live[0], std::get<std::vector<float>>(value)[0]);
                break;
            }
        }
        EXPECT_GT(reached, 0u);
        material.program.release();

        material.unprepareGL();
        EXPECT_EQ(material.program.programId(), 0u);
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
