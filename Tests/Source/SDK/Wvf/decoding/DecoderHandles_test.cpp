// Decoder handles of the flat interface: creation from representations of a
// generator file, wrapped decoders of our own for the preview compositing,
// the uniform copy, the shader-text buffer and the logged boundary.

#include <Wvf/decoding/DecoderHandles.h>

#include <LUMERIX/decode/CPUDecoding.h>
#include <LUMERIX/decode/TextureDecoding.h>
#include <WvfSample/SampleMaterial.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <base/Logging.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

using namespace wvf::decoding::v1_5;

namespace {

// Keeps only records of severity 4 on channel "decode", in the order they were logged, so a test
// can demand an exact number of errors without being upset by other channels or milder messages.
std::vector<std::string> errorsOnDecodeChannel(const base::logging::CaptureSink& sink)
{
    std::vector<std::string> out;
    for (const auto& r : sink.records())
        if (r.severity == 4 && r.channel == L"decode")
            out.push_back(r.message);
    return out;
}

// A decoder of colour (0.2, 0.4, 0.6) whose alpha is `alphaLeft` for u < 0.5
// and `alphaRight` beyond; transparency as told; getWidthMM throws.
class TwoToneCPU : public LUMERIX::decode::CPUDecoder {
public:
    // The origin is kept in no member here; it goes to the base library through
    // checkTextureOrigin, together with a size of 4 x 4 pixels and 10 x 10 mm. Both alphas and the
    // transparency flag are set before *this is handed over.
    TwoToneCPU(bool transparent, int origin, float left, float right)
        : m_transparent(transparent), m_left(left), m_right(right)
    {
        const int pixels[2] = {4, 4};
        const float mm[2] = {10.0f, 10.0f};
        LUMERIX::decode::checkTextureOrigin(*this, pixels, mm, nullptr, "sRGB,E", origin);
    }
    // Light and view are ignored, so the expected pixels depend on u alone. The test is strict: u
    // = 0.5 exactly takes the right alpha. A null alpha pointer is allowed, which the preview
    // without an alpha image relies on.
    void eval(float* rgb, float* alpha, const float*, const float*, const float* uv) override
    {
        rgb[0] = 0.2f;
        rgb[1] = 0.4f;
        rgb[2] = 0.6f;
        if (alpha)
            *alpha = uv[0] < 0.5f ? m_left : m_right;
    }
    bool hasTransparency() override { return m_transparent; }
    // The two size queries throw different kinds on purpose: a std::exception, whose text can be
    // logged, and below it a plain int, which carries no text and can only be caught by a
    // catch-all.
    float getWidthMM() override { throw std::runtime_error("no width today"); }
    float getHeightMM() override { throw 42; }

private:
    bool m_transparent;
    float m_left, m_right;
};

// A texture decoder with two textures and three uniforms of different variant types: float, vector
// of int and int. Its data members are public so that a test can change them after wrapping and
// compare texture addresses with those the handle returns.
class ShaderTexture : public LUMERIX::decode::TextureDecoder {
public:
    ShaderTexture() : textures(2)
    {
        properties["uScale"] = 2.5f;
        properties["uIds"] = std::vector<int>{1, 2};
        properties["uFlag"] = 1;
    }
    // The caller may pass the decoder's own map, in which case it is already filled and the copy
    // is skipped.
    void getProperties(LUMERIX::decode::ShaderParameterMap& out) override
    {
        if (&out != &properties)
            out = properties;
    }
    int getNumTextures() override { return static_cast<int>(textures.size()); }
    // vector::at throws std::out_of_range for 2 and also for -1, since the negative index turns
    // into a huge unsigned one. The handle has to turn that into a null pointer.
    LUMERIX::decode::DecodedTexture& getTexture(int index) override { return textures.at(index); }
    const LUMERIX::decode::DecodedTexture& getTexture(int index) const override { return textures.at(index); }
    std::string getShaderSource() override { return "vec3 shade() { return vec3(1.0); }"; }
    // Sized once in the constructor and not resized afterwards, so the address of an element stays
    // valid for comparison.
    std::vector<LUMERIX::decode::DecodedTexture> textures;
    LUMERIX::decode::ShaderParameterMap properties;
};

// The background of pixel (j, i) of a W x H checkerboard, from its
// definition: grey 0.75 / sqrt(u^2 + v^2 + 1) in cells of W / 4 pixels
// (at least 1), black in the others; `greyFirst` makes cell (0, 0) grey.
float background(int j, int i, int w, int h, bool greyFirst)
{
    // The cell size comes from the width alone and serves both axes, so cells are square: 64 gives
    // 16, 12 gives 3, 7 gives 1. Without the lower limit a width below 4 would divide by zero.
    const int cell = std::max(1, w / 4);
    // The parity of column cell plus row cell picks the colour, and != flips it. For cell (0, 0)
    // the parity test is false, so the cell is grey exactly when greyFirst is true.
    const bool grey = (((j / cell) + (i / cell)) % 2 == 1) != greyFirst;
    // Pixel centres are mapped to the range -1 to 1. With w = 64 and j = 0 this gives 1/64 - 1 =
    // -0.984.
    const double u = 2.0 * (j + 0.5) / w - 1.0;
    const double v = 2.0 * (i + 0.5) / h - 1.0;
    return grey ? static_cast<float>(0.75 / std::sqrt(u * u + v * v + 1.0)) : 0.0f;
}

TEST(DecoderHandles, TransparentPreviewIsLaidOverTheCheckerboard)
{
    // The 12 x 5 image has cells of 3 pixels, so its second row of cells is cut short, and its two
    // alphas mix colour with background. The 7 x 3 image is fully transparent and shows the
    // background alone.
    struct Case {
        const char* name;
        int origin;
        int w, h;
        float left, right;
    } cases[] = {
        {"bottom-left origin", 1, 64, 64, 0.0f, 1.0f},
        {"top-left origin", 0, 64, 64, 0.0f, 1.0f},
        {"half transparent", 1, 12, 5, 0.5f, 0.25f},
        {"narrow: one-pixel cells", 0, 7, 3, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handle is released by destroy at the end of the pass; the wrapped decoder is not
        // deleted by the test itself.
        CPUDecoder* handle = CPUDecoder::wrap(new TwoToneCPU(true, c.origin, c.left, c.right));
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(handle->hasTransparency());
        // One float more than the image needs. It must still be -1 afterwards, which shows that
        // nothing was written past the last pixel.
        std::vector<float> image(3 * c.w * c.h + 1, -1.0f);
        handle->computePreviewImage(image.data(), c.w, c.h, 3, 10.0f, 10.0f);
        const float colour[3] = {0.2f, 0.4f, 0.6f};
        for (int i = 0; i < c.h; ++i) {
            for (int j = 0; j < c.w; ++j) {
                // Pixel centres left of the middle have u < 0.5.
                const float a = (j + 0.5f) / c.w < 0.5f ? c.left : c.right;
                // Which colour comes first depends on the origin: origin 1 starts with a black
                // cell, origin 0 with a grey one.
                const float b = background(j, i, c.w, c.h, c.origin != 1);
                // The background is weighted by the square of 1 - alpha, not by 1 - alpha. With
                // alpha 0.25 the red channel is 0.25 * 0.2 + 0.5625 * b, where a plain blend would
                // take 0.75 * b.
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(image[3 * (i * c.w + j) + k], a * colour[k] + (1.0f - a) * (1.0f - a) * b, 1e-6)
                        << j << ", " << i;
            }
        }
        EXPECT_EQ(image.back(), -1.0f);
        // In the 64-pixel cases the left alpha is 0, so the first pixel is pure background: either
        // exactly 0 or about 0.75 / sqrt(2.94) = 0.44.
        if (c.w == 64) {
            // The first pixel lies in a black cell for origin 1, a grey one for origin 0.
            if (c.origin == 1)
                EXPECT_EQ(image[0], 0.0f);
            else
                EXPECT_GT(image[0], 0.3f);   // 0.75 / sqrt(3) near the corner
        }
        CPUDecoder::destroy(handle);
    }
}

TEST(DecoderHandles, FourChannelsCarryAlphaAndOpaqueThreeChannelsNoBackground)
{
    // Alpha has to arrive in the fourth channel whatever hasTransparency says, so both kinds of
    // decoder go through the same four-channel checks.
    for (bool transparent : {true, false}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        std::unique_ptr<CPUDecoder, CPUDecoder::Deleter> handle(
            CPUDecoder::wrap(new TwoToneCPU(transparent, 0, 0.0f, 0.5f)));
        std::vector<float> rgba(4 * 8 * 2, -1.0f);
        handle->computePreviewImage(rgba.data(), 8, 2, 4, 10.0f, 10.0f);
        // Sixteen pixels in two rows of eight; p % 8 is the column. Column 3 has u = 3.5 / 8 =
        // 0.44 and alpha 0, column 4 has u = 0.56 and alpha 0.5. The colour stays 0.2 and 0.6 even
        // where alpha is 0, so it is neither multiplied by alpha nor mixed with a background.
        for (int p = 0; p < 16; ++p) {
            EXPECT_EQ(rgba[4 * p], 0.2f);
            EXPECT_EQ(rgba[4 * p + 2], 0.6f);
            EXPECT_EQ(rgba[4 * p + 3], (p % 8) < 4 ? 0.0f : 0.5f);
        }
        std::vector<float> rgb(3 * 8 * 2, -1.0f);
        // Only the opaque decoder is checked here. Its alpha is 0 in the left half, yet the full
        // colour must appear, because hasTransparency decides on the checkerboard and not the
        // alpha values.
        if (!transparent) {
            handle->computePreviewImage(rgb.data(), 8, 2, 3, 10.0f, 10.0f);
            for (int p = 0; p < 16; ++p)
                EXPECT_EQ(rgb[3 * p + 1], 0.4f);
        }
        // The separate-image form: 3 floats of colour, 1 of alpha.
        std::vector<float> colour(3 * 16, -1.0f), alpha(16, -1.0f);
        // Index 15 is the last pixel of the second row, so colour[47] is the last float of the
        // colour image.
        handle->computePreviewImage(colour.data(), alpha.data(), 8, 2, 10.0f, 10.0f);
        EXPECT_EQ(colour[3 * 15 + 2], 0.6f);
        EXPECT_EQ(alpha[15], 0.5f);
        EXPECT_EQ(alpha[0], 0.0f);
        // The alpha image is optional; a null pointer for it must not stop the call.
        handle->computePreviewImage(colour.data(), nullptr, 8, 2, 10.0f, 10.0f);
    }
}

TEST(DecoderHandles, BadArgumentsAreLoggedAndLeaveTheImage)
{
    std::unique_ptr<CPUDecoder, CPUDecoder::Deleter> handle(CPUDecoder::wrap(new TwoToneCPU(false, 1, 1.0f, 1.0f)));
    struct Case {
        const char* name;
        int channels;
        int w, h;
        bool nullImage;
        const char* message;
    } cases[] = {
        {"five channels", 5, 4, 4, false, "Invalid value for iChannels"},
        {"two channels", 2, 4, 4, false, "Invalid value for iChannels"},
        {"no width", 3, 0, 4, false, "Invalid value for iWidthPixel / iHeightPixel"},
        {"negative height", 4, 4, -2, false, "Invalid value for iWidthPixel / iHeightPixel"},
        {"no image", 3, 4, 4, true, "Invalid value for pImage"},
    };
    base::logging::CaptureSink sink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        // Large enough for five channels of 4 x 4 pixels, the biggest request in the table. The
        // value -1 marks floats that were not written.
        std::vector<float> image(5 * 16, -1.0f);
        handle->computePreviewImage(c.nullImage ? nullptr : image.data(), c.w, c.h, c.channels, 1.0f, 1.0f);
        for (float v : image)
            ASSERT_EQ(v, -1.0f);
        const auto errors = errorsOnDecodeChannel(sink);
        ASSERT_EQ(errors.size(), 1u);
        // rfind with position 0 tests for a prefix. What stands between "EXCEPTION(" and "): " is
        // left open, and the next check looks for the message after it.
        EXPECT_EQ(errors[0].rfind("wvf::decoding::v1_5::CPUDecoder::computePreviewImage(): EXCEPTION(", 0), 0u);
        EXPECT_NE(errors[0].find(std::string("): ") + c.message), std::string::npos) << errors[0];
    }
    sink.clear();
    // Here the alpha image is valid and only the colour image is null; the alpha must stay
    // unwritten as well.
    std::vector<float> alpha(16, -1.0f);
    handle->computePreviewImage(nullptr, alpha.data(), 4, 4, 1.0f, 1.0f);
    ASSERT_EQ(errorsOnDecodeChannel(sink).size(), 1u);
    EXPECT_NE(errorsOnDecodeChannel(sink)[0].find("Invalid value for pColorImage"), std::string::npos);
    EXPECT_EQ(alpha[0], -1.0f);

    // Exceptions of the decoder become failure values with their text.
    sink.clear();
    EXPECT_EQ(handle->getWidthMM(), 0.0f);
    EXPECT_EQ(handle->getHeightMM(), 0.0f);
    const auto errors = errorsOnDecodeChannel(sink);
    ASSERT_EQ(errors.size(), 2u);
    // A std::exception from the decoder is logged with its own text and without the "EXCEPTION("
    // part that the argument errors above carry. The thrown int gets a fixed text.
    EXPECT_EQ(errors[0], "wvf::decoding::v1_5::CPUDecoder::getWidthMM(): no width today");
    EXPECT_EQ(errors[1], "wvf::decoding::v1_5::CPUDecoder::getHeightMM(): Unknown internal error");
}

TEST(DecoderHandles, TextureHandleCopiesUniformsAndHandsOutShaderText)
{
    // The raw pointer is kept to reach into the decoder behind the handle. It is used only while
    // the handle lives and is not deleted here.
    auto* decoder = new ShaderTexture;
    std::unique_ptr<TextureDecoder, TextureDecoder::Deleter> handle(TextureDecoder::wrap(decoder));
    ASSERT_NE(handle, nullptr);
    // Later changes inside the decoder are not seen: the copy was taken once.
    decoder->properties["uLate"] = 1.0f;
    ASSERT_EQ(handle->getNumProperties(), 3);
    // Names come back in sorted order; the constructor inserted them as uScale, uIds, uFlag.
    const char* expectedNames[] = {"uFlag", "uIds", "uScale"};
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(handle->getPropertyName(i), expectedNames[i]);
    EXPECT_EQ(handle->getPropertyName(3), nullptr);
    EXPECT_EQ(handle->getPropertyName(-1), nullptr);
    EXPECT_EQ(std::get<float>(*handle->findPropertyValue("uScale")), 2.5f);
    EXPECT_EQ(handle->findPropertyValue("uIds")->index(), 2u);
    // An unknown name gives a pointer to an int of 0 rather than null, so a caller can read
    // through it without a test. The same pointer comes back for another unknown name below.
    const auto* missing = handle->findPropertyValue("uLate");
    ASSERT_EQ(missing->index(), 0u);
    EXPECT_EQ(std::get<int>(*missing), 0);
    EXPECT_EQ(handle->findPropertyValue("uscale"), missing) << "names match exactly";

    EXPECT_EQ(handle->getNumTextures(), 2);
    // Comparing addresses shows that the handle gives out the decoder's own texture and not a
    // copy.
    EXPECT_EQ(handle->getTexture(1), &decoder->textures[1]);
    EXPECT_EQ(handle->getTexture(2), nullptr);
    EXPECT_EQ(handle->getTexture(-1), nullptr);

    const std::string text = decoder->getShaderSource();
    const int length = static_cast<int>(text.size());
    // The reported length counts the terminator: the text has 34 characters, so the call returns
    // 35, the smallest buffer size accepted below.
    EXPECT_EQ(handle->getShaderSourceLen(), length + 1);
    // The spare bytes hold 'x', which makes a write before a refusal or past the terminator
    // visible.
    std::vector<char> buffer(text.size() + 8, 'x');
    EXPECT_FALSE(handle->getShaderSource(buffer.data(), length));
    EXPECT_EQ(buffer[0], 'x') << "nothing copied when the terminator does not fit";
    EXPECT_FALSE(handle->getShaderSource(nullptr, length + 1));
    EXPECT_TRUE(handle->getShaderSource(buffer.data(), length + 1));
    EXPECT_EQ(std::string(buffer.data()), text);
    EXPECT_EQ(buffer[text.size()], '\0');
    EXPECT_EQ(buffer[text.size() + 1], 'x');

    EXPECT_EQ(TextureDecoder::wrap(nullptr), nullptr);
    EXPECT_EQ(CPUDecoder::wrap(nullptr), nullptr);
    // unique_ptr does not call its deleter for a null pointer, so destroy with null has to be
    // tried directly.
    TextureDecoder::destroy(nullptr);
    CPUDecoder::destroy(nullptr);
}

TEST(DecoderHandles, TextureOriginsOutsideTheTwoBecomeMinusOne)
{
    // Only 0 and 1 pass through unchanged; other values, negative or too large, become -1.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, -1}, {-1, -1}, {7, -1}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(toTextureOrigin(value), expected) << value;
}

// Provides a file whose material "Sample" has the SVBRDF as representation 0 and a layered one as
// representation 1. TearDown closes the handle before the members are destroyed, so the file is
// closed before its temporary directory goes.
class HandleFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = m_dir.file("sample.wvf");
        wvf::sample::SampleOptions o;
        o.texels = 4;
        o.millimetres = 30.0;
        std::string error;
        ASSERT_TRUE(wvf::sample::writeSampleMaterial(path, o, error)) << error;
        // A layered representation over the SVBRDF: a CPU decoder, never a
        // texture decoder.
        {
            // The enclosing braces end the life of this WvfFile before the flat interface opens
            // the same path.
            wvf::WvfFile file(std::wstring(path.begin(), path.end()), false, false, false);
            auto* reps = file.findMaterials()->member("Sample")->findRepresentations();
            auto* layered = reps->appendRepresentation(wvf::WvfLayeredNode::staticTypeKey());
            ASSERT_NE(layered, nullptr);
            auto* lookup = layered->operandsOrCreate(true)->appendRepresentation(
                wvf::WvfRepresentationLookupNode::staticTypeKey());
            // The lookup refers to representation 0 of the same material, so the layered node
            // leads back to the SVBRDF.
            ASSERT_TRUE(lookup->writeReference("LookupDestination", "$(MATERIAL_REPRESENTATIONS)/0"));
        }
        const std::wstring wide(path.begin(), path.end());
        m_file = wvfOpenFileW(wide.c_str(), true, false);
        ASSERT_NE(m_file, nullptr);
    }
    void TearDown() override { wvfCloseFile(&m_file); }

    lxtest::TempDir m_dir;
    FileHandle m_file = nullptr;
};

TEST_F(HandleFiles, CreationFollowsTheOriginAndTheRepresentation)
{
    base::logging::CaptureSink sink;
    const RepresentationHandle svbrdf = wvfGetRepresentation(m_file, "Sample", 0);
    const RepresentationHandle layered = wvfGetRepresentation(m_file, "Sample", 1);
    ASSERT_NE(svbrdf, nullptr);
    ASSERT_NE(layered, nullptr);
    for (int origin : {0, 1}) {
        std::unique_ptr<CPUDecoder, CPUDecoder::Deleter> cpu(CPUDecoder::create(svbrdf, "sRGB,E", origin));
        ASSERT_NE(cpu, nullptr);
        EXPECT_FLOAT_EQ(cpu->getWidthMM(), 30.0f);
        EXPECT_EQ(cpu->decoder()->getTextureOrigin(), origin);
        EXPECT_FALSE(cpu->hasTransparency());
        // Starting from -1 means that the check for values of at least 0 also fails on a pixel
        // that was not written.
        std::vector<float> image(3 * 6 * 5, -1.0f);
        cpu->computePreviewImage(image.data(), 6, 5, 3, 30.0f, 30.0f);
        for (float v : image)
            EXPECT_GE(v, 0.0f);
    }
    EXPECT_EQ(CPUDecoder::create(svbrdf, "sRGB,E", 2), nullptr);
    EXPECT_EQ(CPUDecoder::create(nullptr, "sRGB,E", 1), nullptr);
    // A material handle is no representation.
    EXPECT_EQ(CPUDecoder::create(reinterpret_cast<RepresentationHandle>(wvfGetMaterial(m_file, 0)), "sRGB,E", 1),
              nullptr);

    // SetUp gives the layered node no size of its own; the 30 mm are those of the SVBRDF it refers
    // to.
    std::unique_ptr<CPUDecoder, CPUDecoder::Deleter> layeredCpu(CPUDecoder::create(layered, "sRGB,E", 1));
    ASSERT_NE(layeredCpu, nullptr);
    EXPECT_FLOAT_EQ(layeredCpu->getWidthMM(), 30.0f);
    // The CPU handle passed in is valid, so the null result comes from the kind of representation.
    EXPECT_EQ(TextureDecoder::create(layered, layeredCpu.get(), 1), nullptr);

    // Drops what the refused creations above may have logged, so that the count below belongs to
    // the next call alone.
    sink.clear();
    EXPECT_EQ(TextureDecoder::create(svbrdf, nullptr, 1), nullptr);
    EXPECT_EQ(sink.count(), 0u) << "a null CPU handle is refused silently";
    EXPECT_TRUE(errorsOnDecodeChannel(sink).empty());
}

} // namespace
