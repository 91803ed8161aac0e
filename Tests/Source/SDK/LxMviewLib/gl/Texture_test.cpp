/*
 * Uploads images with 8-bit, half and float elements through GLTexture and compares them with what
 * readBack returns, which is floats whatever the stored type. The overloads of fill and expected
 * supply contents and reference values per element type, and roundTrip joins them for one type,
 * size and channel count. The other tests also ask GL itself about filters, levels and bindings,
 * so they bind the texture by its id and unbind it afterwards. The GL calls need a current
 * context, which the tests leave to the fixture.
 */
#include "GlFixture.h"

#include <LUMERIX/mview/utils/GLTexture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <cmath>
#include <string>

using namespace LUMERIX::mview;

namespace {

// Deterministic contents that use the whole range of each element type.
void fill(LUMERIX::utils::Texture<unsigned char>& t)
{
    // 37 is odd, so it shares no factor with 256 and any 256 consecutive elements take every byte
    // value once. Element 0 is 11, and element 7 is 270 % 256 = 14.
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = static_cast<unsigned char>((i * 37 + 11) % 256);
}
void fill(LUMERIX::utils::Texture<half>& t)
{
    // Runs from -7.5 to 22.5 in steps of 5/16. These values are exact in half precision, so the
    // conversion loses nothing.
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = half(static_cast<float>(i % 97) * 0.3125f - 7.5f);
}
void fill(LUMERIX::utils::Texture<float>& t)
{
    // The exponent cycles from -4 to 4, scaling by 1/16 up to 16; element 0 is -50 / 16 = -3.125.
    // Negative values and values above 1 would expose a format that clamps or normalises.
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = std::ldexp(static_cast<float>(i) * 1.0001f - 50.0f, static_cast<int>(i % 9) - 4);
}

// The float a read-back must give for each element: 8-bit values are
// normalised (c / 255, the GL conversion rule, within the driver's float
// rounding), half values widen exactly.
float expected(unsigned char v) { return static_cast<float>(v) / 255.0f; }
float expected(half v) { return static_cast<float>(v); }
// The identity, so that roundTrip can use one expression for the three element types.
float expected(float v) { return v; }

template <typename T>
void roundTrip(std::size_t width, std::size_t height, std::size_t channels)
{
    SCOPED_TRACE(std::to_string(sizeof(T)) + "-byte elements, " + std::to_string(channels) + " channels, "
                 + std::to_string(width) + " x " + std::to_string(height));
    LUMERIX::utils::Texture<T> image;
    image.resize(width, height, 1, channels);
    fill(image);
    GLTexture texture;
    // Passing true creates the GL texture within the call, as the id check below requires; tests
    // that pass false call createGL themselves.
    texture.setImage(GL_TEXTURE_2D, image, true);
    ASSERT_NE(texture.textureId(), 0u);
    LUMERIX::utils::Texture<float> back;
    ASSERT_TRUE(texture.readBack(back, 0, -1));
    ASSERT_EQ(back.width(), width);
    ASSERT_EQ(back.height(), height);
    ASSERT_EQ(back.depth(), 1u);
    ASSERT_EQ(back.channels(), channels);
    std::size_t mismatches = 0;
    // Bytes may differ by 1e-6, far less than the 1/255 between neighbouring values; half and
    // float elements must match exactly. Mismatches are counted so that a bad upload reports one
    // failure rather than one per element.
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        mismatches += sizeof(T) == 1 ? std::fabs(back.data()[i] - expected(image.data()[i])) > 1e-6f
                                     : back.data()[i] != expected(image.data()[i]);
    EXPECT_EQ(mismatches, 0u);
    if (sizeof(T) == 1) {
        // And back to bytes: the stored values themselves.
        for (std::size_t i = 0; i < image.elementCount(); ++i)
            ASSERT_EQ(std::lround(back.data()[i] * 255.0f), image.data()[i]) << i;
    }
    texture.releaseGL();
    EXPECT_EQ(texture.textureId(), 0u);
}

} // namespace

TEST_F(GlTest, EveryFormatRowRoundTripsAtOddSizes)
{
    // Odd widths give rows that are not multiples of four bytes: 7 pixels of 3 bytes make 21. GL's
    // default row alignment is 4, so an upload or read-back that ignored this would shift the
    // rows.
    for (auto size : {std::pair<std::size_t, std::size_t>{7, 3}, {29, 14}}) {
        for (std::size_t c : {1, 3, 4})
            roundTrip<unsigned char>(size.first, size.second, c);
        for (std::size_t c : {1, 2, 3, 4}) {
            roundTrip<half>(size.first, size.second, c);
            roundTrip<float>(size.first, size.second, c);
        }
    }
}

TEST_F(GlTest, OneLevelWithMipmapFilterGetsGeneratedLevelsAndHalfTheAnisotropy)
{
    LUMERIX::utils::Texture<float> image;
    image.resize(16, 8, 1, 1);
    // Averaging a constant gives the same constant, so the generated levels can be compared
    // exactly whatever filter the driver uses.
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = 2.0f;
    GLTexture texture;
    texture.setMinFilter(GL_LINEAR_MIPMAP_LINEAR); // no GL texture yet: only stored
    EXPECT_EQ(texture.minFilter(), GL_LINEAR_MIPMAP_LINEAR);
    texture.setImage(GL_TEXTURE_2D, image, true);

    GLfloat maxAnisotropy = 0.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
    glBindTexture(GL_TEXTURE_2D, texture.textureId());
    GLfloat anisotropy = 0.0f;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(anisotropy, maxAnisotropy / 2.0f);
    // GL accepts no anisotropy below 1, so half the maximum is a legal setting only from 2
    // upwards.
    EXPECT_GE(maxAnisotropy, 2.0f);
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);

    // Generated levels down to 1 x 1, each the mean of a constant image.
    LUMERIX::utils::Texture<float> level;
    // The sizes go 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x 1, which makes level 4 the last one.
    ASSERT_TRUE(texture.readBack(level, 4, -1));
    EXPECT_EQ(level.width(), 1u);
    EXPECT_EQ(level.height(), 1u);
    EXPECT_EQ(level.data()[0], 2.0f);
    texture.releaseGL();
}

TEST_F(GlTest, ThreeLevelsSetTheMaxLevelAndKeepTheirOwnContents)
{
    std::vector<LUMERIX::utils::Texture<unsigned char>> levels(3);
    // Distinct values per level: if the levels were generated from level 0, level 1 would read 10
    // instead of 120.
    const unsigned char values[3] = {10, 120, 250};
    for (int i = 0; i < 3; ++i) {
        levels[i].resize(8u >> i, 4u >> i, 1, 4);
        for (std::size_t k = 0; k < levels[i].elementCount(); ++k)
            levels[i].data()[k] = values[i];
    }
    GLTexture texture;
    texture.setMinFilter(GL_LINEAR_MIPMAP_LINEAR);
    texture.setImageLevels(GL_TEXTURE_2D, levels, true);
    glBindTexture(GL_TEXTURE_2D, texture.textureId());
    GLint maxLevel = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    // The chain ends at 2 x 1, short of 1 x 1. With a mipmap filter GL treats such a texture as
    // incomplete unless its maximum level is lowered to the last one supplied.
    EXPECT_EQ(maxLevel, 2);
    glBindTexture(GL_TEXTURE_2D, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        LUMERIX::utils::Texture<float> back;
        ASSERT_TRUE(texture.readBack(back, i, -1));
        EXPECT_EQ(back.width(), 8u >> i);
        EXPECT_EQ(std::lround(back.data()[0] * 255.0f), values[i]);
    }
    texture.releaseGL();
}

TEST_F(GlTest, DepthFourIsAVolumeOrAnArray)
{
    LUMERIX::utils::Texture<float> volume;
    volume.resize(5, 3, 4, 2);
    fill(volume);
    for (bool asArray : {false, true}) {
        SCOPED_TRACE(asArray);
        GLTexture texture;
        texture.setImages({volume}, asArray);
        // The target is settled by setImages, before any GL texture is created.
        EXPECT_EQ(texture.target(), asArray ? GLenum(GL_TEXTURE_2D_ARRAY) : GLenum(GL_TEXTURE_3D));
        texture.createGL();
        LUMERIX::utils::Texture<float> back;
        ASSERT_TRUE(texture.readBack(back, 0, -1));
        EXPECT_EQ(back.depth(), 4u);
        ASSERT_EQ(back.elementCount(), volume.elementCount());
        for (std::size_t i = 0; i < volume.elementCount(); ++i)
            ASSERT_EQ(back.data()[i], volume.data()[i]) << i;
        texture.releaseGL();
    }
}

TEST_F(GlTest, TextureBindingsAreRestoredAndParametersReachTheLiveTexture)
{
    GLuint other = 0;
    glGenTextures(1, &other);
    // A bystander texture: uploads and parameter setters have to bind their own texture, and must
    // put this one back.
    glBindTexture(GL_TEXTURE_2D, other);
    LUMERIX::utils::Texture<float> image;
    image.resize(3, 3, 1, 1);
    fill(image);
    GLTexture texture;
    texture.setImage(GL_TEXTURE_2D, image, true);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), other);

    texture.setWrapS(GL_REPEAT);
    texture.setMagFilter(GL_LINEAR);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), other);
    glBindTexture(GL_TEXTURE_2D, texture.textureId());
    GLint wrap = 0, mag = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(wrap, GL_REPEAT);
    EXPECT_EQ(mag, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &other);

    // Without a GL texture: false and the output untouched.
    texture.releaseGL();
    LUMERIX::utils::Texture<float> out;
    out.resize(1, 1, 1, 1);
    out.data()[0] = 42.0f;
    EXPECT_FALSE(texture.readBack(out, 0, -1));
    EXPECT_EQ(out.data()[0], 42.0f);
}

TEST_F(GlTest, CreateAfterReleaseDataMakesStorageOfTheStoredSize)
{
    LUMERIX::utils::Texture<half> image;
    image.resize(6, 5, 1, 3);
    fill(image);
    GLTexture texture;
    texture.setImage(GL_TEXTURE_2D, image, false);
    // The pixels are dropped before anything is uploaded, so createGL has just the remembered size
    // and format to work from. The contents are then undefined, which is why the checks stop at
    // the dimensions.
    texture.releaseData();
    texture.createGL();
    LUMERIX::utils::Texture<float> back;
    ASSERT_TRUE(texture.readBack(back, 0, -1));
    EXPECT_EQ(back.width(), 6u);
    EXPECT_EQ(back.height(), 5u);
    EXPECT_EQ(back.channels(), 3u);
    texture.release();
    EXPECT_FALSE(texture.hasData());
}

TEST_F(GlTest, UnsupportedTargetIsRefused)
{
    LUMERIX::utils::Texture<float> image;
    image.resize(2, 2, 1, 1);
    GLTexture texture;
    // Storing an image for this target does not throw; the refusal comes from createGL.
    texture.setImage(GL_TEXTURE_RECTANGLE, image, false);
    try {
        texture.createGL();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Compares the whole text, including the source tag and its number, so a change to either
        // in the thrown message must be repeated here.
        EXPECT_STREQ(e.what(), "EXCEPTION(LxMviewLib\\utils\\GLTexture:260): Unsupported texture target");
    }
    // Starts at -1 so that a query that writes nothing is not mistaken for an unbound target.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
    EXPECT_EQ(bound, 0);
    texture.releaseGL();
    glDisable(GL_TEXTURE_RECTANGLE);
}
