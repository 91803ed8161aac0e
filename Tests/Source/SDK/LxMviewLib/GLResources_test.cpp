// Parts of the GL resource classes that need no context: format tables,
// circle tables, type names and the refusals made before any GL call.
#include <LUMERIX/mview/utils/GLError.h>
#include <LUMERIX/mview/utils/GLFormatTraits.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/mview/utils/GLTexture.h>
#include <LUMERIX/mview/utils/VertexBufferObject.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace LUMERIX::mview;

namespace {

// Values from the OpenGL registry (glcorearb.h / gl.h), written out so this
// suite checks the table against the published constants, not against itself.
constexpr unsigned GL_LUMINANCE8_ = 0x8040, GL_LUMINANCE_ = 0x1909, GL_UNSIGNED_BYTE_ = 0x1401;
constexpr unsigned GL_RGB_ = 0x1907, GL_RGBA_ = 0x1908, GL_RED_ = 0x1903, GL_RG_ = 0x8227;
constexpr unsigned GL_R16F_ = 0x822D, GL_RG16F_ = 0x822F, GL_RGB16F_ = 0x881B, GL_RGBA16F_ = 0x881A;
constexpr unsigned GL_R32F_ = 0x822E, GL_RG32F_ = 0x8230, GL_RGB32F_ = 0x8815, GL_RGBA32F_ = 0x8814;
constexpr unsigned GL_HALF_FLOAT_ = 0x140B, GL_FLOAT_ = 0x1406;

struct FormatCase {
    int elementSize;
    int channels;
    unsigned internalFormat, pixelFormat, pixelType;
};

// The element size in bytes selects the traits type: 1 is unsigned char, 2 is half, and every
// other value falls through to float, so the tables below pass 4 for it. An exception from get()
// passes straight through to the caller, which the refusal test relies on.
GLFormat lookUp(int elementSize, int channels)
{
    if (elementSize == 1)
        return GLFormatTraits<unsigned char>::get(channels);
    if (elementSize == 2)
        return GLFormatTraits<half>::get(channels);
    return GLFormatTraits<float>::get(channels);
}

} // namespace

TEST(GLFormatTraits, ElevenRowsMatchThePublishedEnums)
{
    // Three byte rows plus four each for half and float make the eleven. Bytes have no row for two
    // channels, and a single byte channel maps to luminance where half and float use red.
    const FormatCase cases[] = {
        {1, 1, GL_LUMINANCE8_, GL_LUMINANCE_, GL_UNSIGNED_BYTE_}, {1, 3, GL_RGB_, GL_RGB_, GL_UNSIGNED_BYTE_},
        {1, 4, GL_RGBA_, GL_RGBA_, GL_UNSIGNED_BYTE_},           {2, 1, GL_R16F_, GL_RED_, GL_HALF_FLOAT_},
        {2, 2, GL_RG16F_, GL_RG_, GL_HALF_FLOAT_},               {2, 3, GL_RGB16F_, GL_RGB_, GL_HALF_FLOAT_},
        {2, 4, GL_RGBA16F_, GL_RGBA_, GL_HALF_FLOAT_},           {4, 1, GL_R32F_, GL_RED_, GL_FLOAT_},
        {4, 2, GL_RG32F_, GL_RG_, GL_FLOAT_},                    {4, 3, GL_RGB32F_, GL_RGB_, GL_FLOAT_},
        {4, 4, GL_RGBA32F_, GL_RGBA_, GL_FLOAT_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("element size " + std::to_string(c.elementSize) + ", channels " + std::to_string(c.channels));
        const GLFormat f = lookUp(c.elementSize, c.channels);
        EXPECT_EQ(f.internalFormat, c.internalFormat);
        EXPECT_EQ(f.pixelFormat, c.pixelFormat);
        EXPECT_EQ(f.pixelType, c.pixelType);
    }
}

TEST(GLFormatTraits, UnsupportedChannelCountsNameTheSourceAndLine)
{
    struct Case {
        int elementSize;
        int channels;
        const char* text;
    };
    // The number after the colon is part of the compared text, so moving the throwing statements
    // in GLFormatTraits means updating these strings. The rows take the gap at two byte channels
    // and counts just outside 1 to 4.
    const Case cases[] = {
        {1, 2, "EXCEPTION(mview/utils/GLFormatTraits:51): Texture format not supported"},
        {1, 5, "EXCEPTION(mview/utils/GLFormatTraits:51): Texture format not supported"},
        {2, 0, "EXCEPTION(mview/utils/GLFormatTraits:121): Texture format not supported"},
        {4, 5, "EXCEPTION(mview/utils/GLFormatTraits:152): Texture format not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            lookUp(c.elementSize, c.channels);
            // Reached only if lookUp returns. ADD_FAILURE records the failure and goes on to the
            // next row, where FAIL would leave the whole test.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(GLTexture, TwoChannelByteImageIsRefusedAndTheTextureKeepsItsCopy)
{
    LUMERIX::utils::Texture<float> good;
    good.resize(5, 3, 1, 2);
    // Each element gets a different value, so a moved or overwritten one shows in the byte
    // comparison at the end.
    for (std::size_t i = 0; i < good.elementCount(); ++i)
        good.data()[i] = static_cast<float>(i) * 0.5f;
    GLTexture texture;
    texture.setImage(0x0DE1 /* GL_TEXTURE_2D */, good, false);
    // The length is passed explicitly because the data holds zero bytes: the first float is 0.0,
    // and a string built from the pointer alone would end there.
    const std::string before(reinterpret_cast<const char*>(texture.data()), texture.dataBytes());

    LUMERIX::utils::Texture<unsigned char> bad;
    bad.resize(4, 4, 1, 2);
    // The inner catch checks the message and then rethrows. Without the rethrow EXPECT_THROW would
    // see no exception and fail.
    EXPECT_THROW(
        {
            try {
                texture.setImage(0x0DE1, bad, false);
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("Texture format not supported"), std::string::npos);
                // Searching backwards from position 0 can match only at the very start, so this is
                // a prefix test.
                EXPECT_EQ(std::string(e.what()).rfind("EXCEPTION(", 0), 0u);
                throw;
            }
        },
        std::runtime_error);
    // These are still the values of the 5 x 3 float image. A width of 4 or an element size of 1
    // would mean that the refused image had been partly stored before the throw.
    EXPECT_EQ(texture.channels(), 2);
    EXPECT_EQ(texture.elementSize(), 4);
    EXPECT_EQ(texture.widths(), std::vector<int>{5});
    EXPECT_EQ(texture.heights(), std::vector<int>{3});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(texture.data()), texture.dataBytes()), before);
}

TEST(GLTexture, SetImagesChoosesTheTargetFromTheList)
{
    struct Case {
        std::size_t depth;
        int count;
        bool asArray;
        unsigned target;
        int levels;
    };
    constexpr unsigned k2D = 0x0DE1, k3D = 0x806F, k2DArray = 0x8C1A;
    // Depth 1 gives a 2D target; a greater depth gives 3D, or a 2D array when asArray is set. The
    // number of images sets only the level count: two images of depth 2 are a 3D texture with two
    // levels.
    const Case cases[] = {
        {1, 1, false, k2D, 1}, {4, 1, false, k3D, 1}, {4, 1, true, k2DArray, 1},
        {1, 3, false, k2D, 3}, {2, 2, false, k3D, 2}, {3, 2, true, k2DArray, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " count " + std::to_string(c.count));
        std::vector<LUMERIX::utils::Texture<float>> images(static_cast<std::size_t>(c.count));
        for (auto& im : images)
            im.resize(3, 2, c.depth, 1);
        GLTexture texture;
        texture.setImages(images, c.asArray);
        EXPECT_EQ(texture.target(), c.target);
        EXPECT_EQ(texture.levels(), c.levels);
        EXPECT_EQ(texture.depths().front(), static_cast<int>(c.depth));
        // An id of 0 shows that storing the images creates no GL texture, which is why this runs
        // without a context.
        EXPECT_EQ(texture.textureId(), 0u);
    }
}

TEST(GLTexture, LevelsAreConcatenatedInListOrder)
{
    // Level 0 takes 2 * 2 * 3 = 12 bytes and level 1 takes 3, so 15 in all with no padding between
    // them. Byte 11 ends the first level and byte 12 starts the second.
    std::vector<LUMERIX::utils::Texture<unsigned char>> levels(2);
    levels[0].resize(2, 2, 1, 3);
    levels[1].resize(1, 1, 1, 3);
    for (std::size_t i = 0; i < 12; ++i)
        levels[0].data()[i] = static_cast<unsigned char>(i);
    for (std::size_t i = 0; i < 3; ++i)
        levels[1].data()[i] = static_cast<unsigned char>(100 + i);
    GLTexture texture;
    texture.setImageLevels(0x0DE1, levels, false);
    // An assertion rather than an expectation, since the reads below would run past the end of a
    // shorter buffer.
    ASSERT_EQ(texture.dataBytes(), 15u);
    EXPECT_EQ(texture.data()[11], 11);
    EXPECT_EQ(texture.data()[12], 100);
    EXPECT_EQ(texture.data()[14], 102);
    texture.releaseData();
    EXPECT_FALSE(texture.hasData());
    // Releasing the bytes leaves the list of level sizes in place.
    EXPECT_EQ(texture.widths(), (std::vector<int>{2, 1}));
}

TEST(GLError, NamesOfTheTableAndUnknownCodes)
{
    EXPECT_EQ(glErrorText("Bind VBO", 0x0500), "Bind VBO: OpenGL error 0x0500: invalid enum");
    EXPECT_EQ(glErrorText("x", 0x0506), "x: OpenGL error 0x0506: invalid framebuffer operation");
    EXPECT_EQ(glErrorText("x", 0x8031), "x: OpenGL error 0x8031: table too large");
    // A code without a table entry still has its number printed, followed by the fallback text.
    EXPECT_EQ(glErrorText("x", 0x0508), "x: OpenGL error 0x0508: unknown error");
    EXPECT_STREQ(glErrorName(0x0507), "GL context lost");
}

TEST(CircleTable, ZeroGivesOneEntryOfSineZeroCosineOne)
{
    float *s = nullptr, *c = nullptr;
    // The function allocates both arrays and hands them over through the pointers; the caller
    // frees each with std::free.
    fghCircleTable(&s, &c, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(c[0], 1.0f);
    std::free(s);
    std::free(c);
}

TEST(CircleTable, EntriesAreSinesAndCosinesOfEqualSteps)
{
    // A negative count walks the circle the other way. For n = -20 and k = 5 the angle is -pi/2,
    // so the sine is -1 and the cosine 0.
    for (int n : {20, -20, 7}) {
        SCOPED_TRACE(n);
        float *s = nullptr, *c = nullptr;
        fghCircleTable(&s, &c, n);
        const int size = std::abs(n);
        for (int k = 0; k < size; ++k) {
            const double angle = 2.0 * M_PI * k / n;
            EXPECT_NEAR(s[k], std::sin(angle), 2e-6);
            EXPECT_NEAR(c[k], std::cos(angle), 2e-6);
        }
        // The table holds one entry more than the step count. It must equal the first exactly, not
        // nearly, so that a closed outline meets without a gap.
        EXPECT_EQ(s[size], s[0]);
        EXPECT_EQ(c[size], c[0]);
        std::free(s);
        std::free(c);
    }
}

TEST(ShaderTypes, DescribeVariableFormsArraysAndNames)
{
    const ActiveVariable weights = makeActiveVariable("weights[0]", 8, 0x1406 /* GL_FLOAT */);
    EXPECT_EQ(weights.name, "weights");
    EXPECT_TRUE(weights.isArray);
    EXPECT_EQ(describeVariable(weights), "float[8] weights");
    const ActiveVariable color = makeActiveVariable("color", 1, 0x8B52 /* GL_FLOAT_VEC4 */);
    EXPECT_FALSE(color.isArray);
    EXPECT_EQ(describeVariable(color), "vec4 color");
    // The "[0]" suffix decides what is an array, not the size: a single element with the suffix
    // still prints as vec3[1].
    const ActiveVariable single = makeActiveVariable("one[0]", 1, 0x8B51);
    EXPECT_TRUE(single.isArray);
    EXPECT_EQ(describeVariable(single), "vec3[1] one");
    EXPECT_STREQ(typeName(0x8B31), "vertex shader");
    EXPECT_STREQ(typeName(0x8DD9), "geometry shader");
    EXPECT_STREQ(typeName(0x1234), "unknown");
}

TEST(ShaderProgram, LinkWithoutVertexStageThrowsBeforeAnyGLCall)
{
    GLSLShaderProgram program;
    std::string report = "untouched";
    try {
        program.link(report);
        // FAIL leaves the test, so the checks after the catch run only once link has thrown.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ShaderProgram: Requires at least a vertex shader!");
    }
    // The refusal comes before link writes its report or creates a program object.
    EXPECT_EQ(report, "untouched");
    EXPECT_EQ(program.programId(), 0u);
}

TEST(VertexBufferObject, UseBeforeCreateThrows)
{
    VertexBufferObject vbo(0x8892 /* GL_ARRAY_BUFFER */);
    const float data[4] = {};
    // One object goes through bind, upload and update in turn, without create ever being called.
    // Each must refuse with the same message, whichever call came before.
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        try {
            if (step == 0)
                vbo.bind();
            else if (step == 1)
                vbo.upload(sizeof data, data, 0x88E4);
            else
                vbo.update(sizeof data, data);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cannot bind an uninitialized VBO");
        }
        // A refused upload must not record its 16 bytes as the buffer's size.
        EXPECT_EQ(vbo.size(), 0);
    }
}
