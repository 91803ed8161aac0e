// A decoder's texture record becomes an engine GL texture in one step: the
// image list chosen half, then float, then bytes; the target by depth, levels
// and the array flag; the sampling state on the live texture; and the CPU copy
// that re-creates the texture after its GL object is gone, copied or shared
// with the record's owner. Real records come from the SVBRDF texture decoder
// on generator files.

#include "GlFixture.h"

#include <LUMERIX/mview/utils/DecodedTextureGL.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/decode/core/DecodedTexture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <WvfSample/SampleMaterial.h>
#include <Wvf/decoding/DecoderHandles.h>

#include "TestSupport.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace LUMERIX::mview;
using LUMERIX::decode::DecodedTexture;
namespace flat = wvf::decoding::v1_5;

namespace {

// Fills an image with a repeating ramp of 13 values, (i % 13) * scale, so texels shifted by a few
// elements compare unequal. For bytes the largest value must stay within 255: the scales 17 and 19
// used below peak at 12 * 17 = 204 and 12 * 19 = 228, so the conversion to T does not overflow.
template <typename T>
LUMERIX::utils::Texture<T> image(std::size_t w, std::size_t h, std::size_t d, std::size_t c, float scale)
{
    LUMERIX::utils::Texture<T> t;
    t.resize(w, h, d, c);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = T(static_cast<float>(i % 13) * scale);
    return t;
}

// The overload for the element type gives the float that GL should return for a stored value.
// Bytes are normalised on read-back, so 204 is expected as 204 / 255 = 0.8, while half and float
// values come back unscaled.
float widened(unsigned char v) { return static_cast<float>(v) / 255.0f; }
float widened(half v) { return static_cast<float>(v); }
float widened(float v) { return v; }

// Reads the levels back from GL as floats and compares them with the CPU images. A failed ASSERT
// leaves this helper but not the test that called it, so the caller goes on to its next check.
template <typename T>
void expectLevelsLive(GLTexture& texture, const std::vector<LUMERIX::utils::Texture<T>>& levels)
{
    for (std::size_t l = 0; l < levels.size(); ++l) {
        SCOPED_TRACE("level " + std::to_string(l));
        LUMERIX::utils::Texture<float> back;
        ASSERT_TRUE(texture.readBack(back, static_cast<int>(l), -1));
        // The counts must agree before the loop, because i indexes both the read-back image and
        // the expected one.
        ASSERT_EQ(back.elementCount(), levels[l].elementCount());
        for (std::size_t i = 0; i < back.elementCount(); ++i)
            ASSERT_NEAR(back.data()[i], widened(levels[l].data()[i]), 1e-6f) << i;
    }
}

// Compares the sampling state GL holds for the texture with the record's fields. Fields a case did
// not set take part too, with the record's own defaults as expected values. The target's binding
// is 0 afterwards, whatever it was before.
void expectSamplingLive(GLTexture& texture, const DecodedTexture& record)
{
    glBindTexture(texture.target(), texture.textureId());
    std::vector<std::pair<GLenum, GLint>> parameters = {{GL_TEXTURE_MIN_FILTER, record.minFilter},
                                                        {GL_TEXTURE_MAG_FILTER, record.magFilter},
                                                        {GL_TEXTURE_WRAP_S, record.wrapS},
                                                        {GL_TEXTURE_WRAP_T, record.wrapT}};
    // Only a volume wraps along r: the layer of an array is never wrapped, and
    // the engine leaves that wrap alone elsewhere.
    if (texture.target() == GL_TEXTURE_3D)
        parameters.emplace_back(GL_TEXTURE_WRAP_R, record.wrapR);
    for (const auto& [name, value] : parameters) {
        // Zero is neither a filter nor a wrap mode, so a query that writes nothing shows up as a
        // mismatch.
        GLint live = 0;
        glGetTexParameteriv(texture.target(), name, &live);
        EXPECT_EQ(live, value) << std::hex << name;
    }
    glBindTexture(texture.target(), 0);
}

TEST_F(GlTest, DecodedRecordsBecomeTexturesWithTheirSamplingState)
{
    struct Case {
        const char* what;
        DecodedTexture record;
        GLenum target;
        int levels;
    };
    std::vector<Case> cases(5);
    // The two lists differ in size on purpose: 5 * 3 * 3 = 45 half values against 2 * 2 = 4
    // floats. If the float list were chosen, the element count would already fail. A row of 5 * 3
    // halves takes 30 bytes, which is not a multiple of GL's default row alignment of four.
    cases[0].what = "half 2D, also float images: half wins";
    cases[0].record.halfLevels = {image<half>(5, 3, 1, 3, 0.25f)};
    cases[0].record.floatLevels = {image<float>(2, 2, 1, 1, 9.0f)};
    cases[0].record.minFilter = GL_LINEAR;
    cases[0].record.magFilter = GL_LINEAR;
    cases[0].record.wrapS = GL_REPEAT;
    cases[0].record.wrapT = GL_MIRRORED_REPEAT;
    cases[0].target = GL_TEXTURE_2D;
    cases[0].levels = 1;
    // The chain ends at 2 x 1 without the last 1 x 1 level, so the texture has to report the three
    // levels supplied and not a full chain.
    cases[1].what = "float mipmap of three levels";
    cases[1].record.floatLevels = {image<float>(8, 4, 1, 4, 0.5f), image<float>(4, 2, 1, 4, 0.75f),
                                   image<float>(2, 1, 1, 4, 1.5f)};
    cases[1].record.minFilter = GL_LINEAR_MIPMAP_LINEAR;
    cases[1].record.wrapS = GL_REPEAT;
    cases[1].record.wrapT = GL_REPEAT;
    cases[1].target = GL_TEXTURE_2D;
    cases[1].levels = 3;
    // This case and the volume after it both have a depth of four. The array flag alone decides
    // between GL_TEXTURE_2D_ARRAY and GL_TEXTURE_3D.
    cases[2].what = "byte array of four layers";
    cases[2].record.byteLevels = {image<unsigned char>(3, 3, 4, 1, 17.0f)};
    cases[2].record.isTextureArray = true;
    cases[2].record.wrapR = GL_REPEAT;
    cases[2].target = GL_TEXTURE_2D_ARRAY;
    cases[2].levels = 1;
    cases[3].what = "float volume";
    cases[3].record.floatLevels = {image<float>(3, 2, 4, 2, 0.125f)};
    cases[3].target = GL_TEXTURE_3D;
    cases[3].levels = 1;
    cases[4].what = "byte 2D, four channels";
    cases[4].record.byteLevels = {image<unsigned char>(7, 5, 1, 4, 19.0f)};
    cases[4].record.magFilter = GL_LINEAR;
    cases[4].target = GL_TEXTURE_2D;
    cases[4].levels = 1;

    for (const Case& c : cases) {
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (shared ? ", shared with its owner" : ", copied"));
            // The record as a decoder holds it; the case's own record stays
            // as the expected values.
            auto owner = std::make_shared<const DecodedTexture>(c.record);
            // The weak pointer observes the record without keeping it alive, so it shows whether
            // the texture holds a reference of its own.
            const std::weak_ptr<const DecodedTexture> watch = owner;
            GLTexture texture;
            if (shared)
                ASSERT_TRUE(setFromDecodedTexture(texture, *owner, owner));
            else
                ASSERT_TRUE(setFromDecodedTexture(texture, *owner));
            EXPECT_EQ(texture.target(), c.target);
            EXPECT_EQ(texture.levels(), c.levels);
            EXPECT_EQ(texture.textureId(), 0u);   // nothing made in GL yet
            EXPECT_TRUE(texture.hasData());
            // One image is shared: the texture's CPU copy is the record's
            // image, kept alive by the texture. Levels are copied into one
            // block, and so is everything without an owner.
            const void* first = !owner->halfLevels.empty()    ? static_cast<const void*>(owner->halfLevels[0].data())
                                : !owner->floatLevels.empty() ? static_cast<const void*>(owner->floatLevels[0].data())
                                                              : static_cast<const void*>(owner->byteLevels[0].data());
            // Sharing needs both an owner and a single level. The three-level case therefore
            // expects a copy even when the owner is passed.
            const bool sharesImage = shared && c.levels == 1;
            EXPECT_EQ(static_cast<const void*>(texture.data()) == first, sharesImage);
            // Drops the test's own reference. With a shared image the texture is now the last
            // holder and the record lives on; otherwise the record is destroyed here, and the
            // uploads below must come from the texture's own copy.
            owner.reset();
            EXPECT_EQ(watch.expired(), !sharesImage);
            // The second round starts after releaseGL has removed the GL object. It passes if
            // createGL can rebuild both the texels and the sampling state from what the texture
            // kept on the CPU.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round == 0 ? "first creation" : "after the GL object was lost");
                texture.createGL();
                ASSERT_NE(texture.textureId(), 0u);
                if (!c.record.halfLevels.empty())
                    expectLevelsLive(texture, c.record.halfLevels);
                else if (!c.record.floatLevels.empty())
                    expectLevelsLive(texture, c.record.floatLevels);
                else
                    expectLevelsLive(texture, c.record.byteLevels);
                expectSamplingLive(texture, c.record);
                texture.releaseGL();
                EXPECT_TRUE(texture.hasData());
            }
            // Unlike releaseGL, release also gives up the CPU data. For a shared image that was
            // the last reference, so the record expires now.
            texture.release();
            EXPECT_FALSE(texture.hasData());
            EXPECT_TRUE(watch.expired());
        }
    }
}

// A record with three empty image lists makes the call return false, yet its sampling state is
// still applied: the magnification filter becomes GL_LINEAR while the 2 x 2 image set before stays
// in place. Callers cannot read false as "nothing changed".
TEST_F(GlTest, RecordWithoutImagesLeavesTheImagesAlone)
{
    GLTexture texture;
    const LUMERIX::utils::Texture<float> kept = image<float>(2, 2, 1, 1, 1.0f);
    texture.setImage(GL_TEXTURE_2D, kept, false);
    DecodedTexture empty;
    empty.magFilter = GL_LINEAR;
    EXPECT_FALSE(setFromDecodedTexture(texture, empty));
    EXPECT_EQ(texture.magFilter(), GL_LINEAR);
    EXPECT_EQ(texture.widths(), std::vector<int>{2});
    EXPECT_TRUE(texture.hasData());
}

TEST_F(GlTest, EveryTextureOfTheSvbrdfDecoderUploads)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("svbrdf.wvf");
    for (const auto variant : {wvf::sample::ESampleVariant::Ward, wvf::sample::ESampleVariant::WardAnisotropic,
                               wvf::sample::ESampleVariant::GgxFresnel}) {
        SCOPED_TRACE(wvf::sample::variantName(variant));
        wvf::sample::SampleOptions options;
        options.variant = variant;
        options.texels = 16;
        std::string error;
        ASSERT_TRUE(wvf::sample::writeSampleMaterial(path, options, error)) << error;
        const std::wstring widePath(path.begin(), path.end());
        flat::FileHandle file = flat::wvfOpenFileW(widePath.c_str(), true, true);
        ASSERT_NE(file, nullptr);
        {
            // The inner block makes both decoders go out of scope before the file is closed. The
            // texture decoder is declared last because it is created from the CPU decoder, and so
            // it is destroyed first.
            flat::RepresentationHandle representation = flat::wvfGetPreferredRepresentation(file, nullptr);
            std::unique_ptr<flat::CPUDecoder, flat::CPUDecoder::Deleter> cpu(
                flat::CPUDecoder::create(representation, "sRGB,E", 1));
            std::unique_ptr<flat::TextureDecoder, flat::TextureDecoder::Deleter> textures(
                flat::TextureDecoder::create(representation, cpu.get(), 1));
            ASSERT_TRUE(textures);
            // Without this check a decoder that offers no textures would skip the loop and pass.
            ASSERT_GT(textures->getNumTextures(), 0);
            for (int i = 0; i < textures->getNumTextures(); ++i) {
                const DecodedTexture* record = textures->getTexture(i);
                ASSERT_NE(record, nullptr);
                SCOPED_TRACE(record->name);
                GLTexture texture;
                // No owner is passed, so the texture takes its own copy of the images and does not
                // depend on the decoder's record.
                ASSERT_TRUE(setFromDecodedTexture(texture, *record));
                texture.createGL();
                // The expected list is picked in the order half, float, bytes, the same order in
                // which the record's images are chosen for upload.
                if (!record->halfLevels.empty())
                    expectLevelsLive(texture, record->halfLevels);
                else if (!record->floatLevels.empty())
                    expectLevelsLive(texture, record->floatLevels);
                else
                    expectLevelsLive(texture, record->byteLevels);
                expectSamplingLive(texture, *record);
                texture.release();
            }
        }
        flat::wvfCloseFile(&file);
    }
}

} // namespace
