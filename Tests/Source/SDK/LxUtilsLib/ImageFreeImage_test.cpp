// Images made by ImageMagick (or taken from PngSuite) are read back and
// compared with the pixels they were made from; what we write is read by
// ImageMagick's identify and its text pixel dump.

#include <LUMERIX/utils/ImageFileScreen.h>
#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "SdkErrorText.h"

#include <DeclaredPng.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

using namespace LUMERIX::utils;

namespace {

// These files come from an installed package and are not made by the tests.
// PalettedAndFiveBitImagesExpandToRgb reports a failure for one that is absent instead of skipping
// it quietly.
const std::string kPngSuite = "/usr/share/doc/libsixel-examples/examples/images/pngsuite";

// Widens byte by byte, which is right for ASCII paths only: a UTF-8 sequence would turn into
// several wide characters.
std::wstring W(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

using lxtest::convertTool;
using lxtest::identify;

// Pixels of a file as ImageMagick reads them, at the given depth: (x, y) ->
// channel values.
std::map<std::pair<int, int>, std::vector<long>> pixelsOf(const std::string& file, int depth)
{
    // ImageMagick rescales the samples to the requested depth, so the same file can be compared
    // with 8-bit or 16-bit expectations. The quotes keep a path with spaces in one piece; a path
    // must not contain a single quote.
    const lxtest::CommandResult r =
        lxtest::runCommand(convertTool() + " '" + file + "' -depth " + std::to_string(depth) + " txt:-");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::pair<int, int>, std::vector<long>> pixels;
    std::istringstream lines(r.output);
    std::string line;
    // A line such as "2,1: (225,242,3) ..." gives x = 2, y = 1 and the list between the
    // parentheses. Lines of another form, such as the header of the dump, do not match and are
    // skipped.
    const std::regex pattern(R"(^(\d+),(\d+): \(([^)]*)\))");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, pattern))
            continue;
        std::vector<long> values;
        std::istringstream parts(m[3].str());
        std::string part;
        // Samples may be printed with decimals, so they are parsed as doubles and rounded. The
        // number of values follows what ImageMagick prints: a grey pixel can show as one value or
        // as three, and callers have to allow for that.
        while (std::getline(parts, part, ','))
            values.push_back(std::lround(std::stod(part)));
        pixels[{std::stoi(m[1]), std::stoi(m[2])}] = values;
    }
    return pixels;
}

// A distinct value for every texel and channel, so that row order and channel
// order both show.
unsigned pattern8(unsigned x, unsigned y, unsigned c)
{
    // The sum wraps at 256: texel (2, 1) gives 100 + 120 + 5 = 225 for channel 0, but 259 - 256 =
    // 3 for channel 2. The values stay distinct for the 3 x 2 texels and up to four channels used
    // here; larger extents would repeat some.
    return (x * 50 + y * 120 + c * 17 + 5) % 256;
}

unsigned pattern16(unsigned x, unsigned y, unsigned c)
{
    // Multiplying by 257 puts the same byte in both halves, and the small addend then makes the
    // low byte differ. Texel (1, 0), channel 0 is 55 * 257 + 1 = 14136, or 0x3738, so a reader
    // that kept only the high byte would return 0x3737 and fail. The largest value is 62199, which
    // fits 16 bits.
    return pattern8(x, y, c) * 257 + c * 3 + x;
}

// Width and height differ so that swapped extents show, and an RGB row of 9 bytes is no multiple
// of four, so formats that pad their rows have padding to skip.
constexpr unsigned kW = 3;
constexpr unsigned kH = 2;

// Supplies test images: make() writes the raw pattern, lets ImageMagick convert it and returns the
// path that a test then hands to the loader. googletest constructs a new fixture for each test, so
// the folder object is not shared between tests and the same file names can be used again.
class ImageFreeImage : public ::testing::Test {
protected:
    // Raw samples of the pattern as ImageMagick's "gray", "rgb" or "rgba"
    // streams (16-bit samples most significant byte first).
    std::string raw(unsigned channels, int depth) const
    {
        // Samples are interleaved by pixel, top row first, without padding, which is the layout
        // ImageMagick expects of a headerless stream. The total is 6 * channels samples.
        std::string bytes;
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x)
                for (unsigned c = 0; c < channels; ++c) {
                    // Any depth other than 8 is written as 16 bits. The high byte goes first to
                    // match the "-endian MSB" that make() passes; with the other order 0x3738
                    // would be read as 0x3837.
                    if (depth == 8) {
                        bytes.push_back(static_cast<char>(pattern8(x, y, c)));
                    } else {
                        bytes.push_back(static_cast<char>(pattern16(x, y, c) >> 8));
                        bytes.push_back(static_cast<char>(pattern16(x, y, c) & 0xFF));
                    }
                }
        return bytes;
    }

    // Makes `name` from the pattern with ImageMagick; `options` go before the
    // output name (which may carry a format prefix such as png24:).
    std::string make(const std::string& name, unsigned channels, int depth, const std::string& options,
                     const std::string& output = "")
    {
        const std::string rawFile = m_dir.file(name + ".raw");
        EXPECT_TRUE(lxtest::writeFileBytes(rawFile, raw(channels, depth)));
        // Channel counts other than 1 and 3 are taken as four, so a two-channel pattern cannot be
        // made with this helper.
        const char* kind = channels == 1 ? "gray" : (channels == 3 ? "rgb" : "rgba");
        const std::string file = m_dir.file(name);
        // A raw stream has no header, so size, depth and byte order must stand before the input
        // name. The options stand after it and therefore act on the image already read: "-depth 4"
        // changes the output and not how the stream is parsed.
        const lxtest::CommandResult r =
            lxtest::runCommand(convertTool() + " -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                               " -depth " + std::to_string(depth) + " -endian MSB " + kind + ":'" + rawFile + "' " +
                               options + " '" + (output.empty() ? file : output + file) + "'");
        // Only the existence of the file is checked, and a failure does not stop the test; the
        // path is returned either way and the load that follows will fail too.
        EXPECT_TRUE(boost::filesystem::exists(file)) << r.output;
        return file;
    }

    lxtest::TempDir m_dir;
};

// One row of the reading tables. Rows are filled by position, so the order of the fields matters.
// FloatReaderScalesEveryLayout always loads into a float texture and looks at neither elementType
// nor exact.
struct ReadCase {
    // Doubles as the file name, so its extension picks the format that ImageMagick writes when the
    // prefix is empty.
    const char* name;
    unsigned channels;  // of the pattern the file is made from
    int depth;
    const char* options;
    // Pins the variant within a format. Without "png24:" or "png48:" ImageMagick is free to choose
    // a palette or another depth that happens to hold the same pixels.
    const char* prefix;
    int elementType;    // of the texture an empty holder receives
    unsigned textureChannels;
    bool exact;         // lossless: every value must match the pattern
};

// The holder starts out null, so the loader itself decides which texture to create: 8-bit files
// give unsigned char, 16-bit files unsigned short, and grey files keep a single channel.
TEST_F(ImageFreeImage, EmptyHolderGetsTheTypeTheLayoutOffersFirst)
{
    const ReadCase cases[] = {
        {"rgb24.png", 3, 8, "", "png24:", kElementUChar, 3, true},
        {"rgba32.png", 4, 8, "", "png32:", kElementUChar, 4, true},
        {"grey8.png", 1, 8, "-type Grayscale", "", kElementUChar, 1, true},
        {"grey16.png", 1, 16, "-type Grayscale", "", kElementUShort, 1, true},
        {"rgb48.png", 3, 16, "", "png48:", kElementUShort, 3, true},
        {"rgba64.png", 4, 16, "", "png64:", kElementUShort, 4, true},
        {"rgb24.bmp", 3, 8, "", "bmp3:", kElementUChar, 3, true},
        {"rgba32.tif", 4, 8, "-compress none", "", kElementUChar, 4, true},
        {"rgb24.tif", 3, 8, "-compress none", "", kElementUChar, 3, true},
        {"rgb48.tif", 3, 16, "-compress none", "", kElementUShort, 3, true},
        {"rgb.jpg", 3, 8, "-quality 100", "", kElementUChar, 3, false},
        {"grey.jpg", 1, 8, "-quality 100 -type Grayscale", "", kElementUChar, 1, false},
        // The formats whose headers are parsed before decoding still read.
        {"grey8.pgm", 1, 8, "", "", kElementUChar, 1, true},
        {"grey16.pgm", 1, 16, "", "", kElementUShort, 1, true},
        {"rgb24.ppm", 3, 8, "", "", kElementUChar, 3, true},
        {"rgb48.ppm", 3, 16, "", "", kElementUShort, 3, true},
        {"text.pgm", 1, 8, "-compress none", "", kElementUChar, 1, true},
        {"text.ppm", 3, 8, "-compress none", "", kElementUChar, 3, true},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = make(c.name, c.channels, c.depth, c.options, c.prefix);
        boost::shared_ptr<TextureBase> holder;
        ASSERT_TRUE(loadImageFreeImage(W(file), holder, false, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->elementType(), c.elementType);
        ASSERT_EQ(holder->width(), kW);
        ASSERT_EQ(holder->height(), kH);
        EXPECT_EQ(holder->depth(), 1u);
        ASSERT_EQ(holder->channels(), c.textureChannels);
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x)
                for (unsigned ch = 0; ch < c.textureChannels; ++ch) {
                    // The loaded row y is compared with pattern row y, so a loader that handed
                    // back FreeImage's bottom-up rows unturned would fail here: texel (0, 0) would
                    // be 125 instead of 5.
                    const double expected = c.depth == 8 ? pattern8(x, y, ch) : pattern16(x, y, ch);
                    double actual;
                    if (c.elementType == kElementUChar)
                        actual = static_cast<Texture<unsigned char>&>(*holder).texel(x, y)[ch];
                    else
                        actual = static_cast<Texture<unsigned short>&>(*holder).texel(x, y)[ch];
                    // JPEG does not keep samples exactly even at quality 100, so those rows may be
                    // off by up to 12 of 255 steps.
                    if (c.exact)
                        EXPECT_EQ(actual, expected) << x << "," << y << "," << ch;
                    else
                        EXPECT_NEAR(actual, expected, 12.0) << x << "," << y << "," << ch;
                }
    }
}

// Loading into a float texture maps the full integer range to 0..1, whatever the sample size of
// the file.
TEST_F(ImageFreeImage, FloatReaderScalesEveryLayout)
{
    const ReadCase cases[] = {
        {"rgb24.png", 3, 8, "", "png24:", kElementFloat, 3, true},
        {"rgba32.png", 4, 8, "", "png32:", kElementFloat, 4, true},
        {"grey8.png", 1, 8, "-type Grayscale", "", kElementFloat, 1, true},
        {"grey16.png", 1, 16, "-type Grayscale", "", kElementFloat, 1, true},
        {"rgba64.png", 4, 16, "", "png64:", kElementFloat, 4, true},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = make(c.name, c.channels, c.depth, c.options, c.prefix);
        Texture<float> texture;
        ASSERT_TRUE(loadImageFreeImage(W(file), texture));
        ASSERT_EQ(texture.channels(), c.textureChannels);
        const double scale = c.depth == 8 ? 255.0 : 65535.0;
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x)
                for (unsigned ch = 0; ch < c.textureChannels; ++ch) {
                    const unsigned v = c.depth == 8 ? pattern8(x, y, ch) : pattern16(x, y, ch);
                    // The comparison is exact: the loader has to arrive at the float nearest to v
                    // / 255 or v / 65535. Multiplying by a rounded float reciprocal can differ in
                    // the last bit and would break this.
                    EXPECT_EQ(texture.texel(x, y)[ch], static_cast<float>(v / scale)) << x << "," << y << "," << ch;
                }
    }
}

// The third argument asks for colour without alpha. Both ways of loading are covered, the holder
// that gets its texture created and the float texture owned by the caller.
TEST_F(ImageFreeImage, RgbOnlyDropsAlphaOf32BitImages)
{
    const std::string file = make("rgba32.png", 4, 8, "", "png32:");
    boost::shared_ptr<TextureBase> holder;
    ASSERT_TRUE(loadImageFreeImage(W(file), holder, true, nullptr));
    ASSERT_EQ(holder->channels(), 3u);
    const auto& t = static_cast<Texture<unsigned char>&>(*holder);
    // Red and blue are the channels to look at, because FreeImage stores them in blue, green, red
    // order on little-endian machines. At (2, 1) they are 225 and 3, so a missed swap cannot go
    // unnoticed.
    EXPECT_EQ(t.texel(2, 1)[0], pattern8(2, 1, 0));
    EXPECT_EQ(t.texel(2, 1)[2], pattern8(2, 1, 2));
    Texture<float> f;
    ASSERT_TRUE(loadImageFreeImage(W(file), f, true));
    EXPECT_EQ(f.channels(), 3u);
}

TEST_F(ImageFreeImage, TwoToneImagesReadAsBoolOrFloatOnly)
{
    // Pattern bytes above 127 become white.
    struct Case {
        const char* name;
        const char* options;
    };
    // The second file stores white as 0 and black as 1. Both must load with true for white, so the
    // loader has to honour the stored polarity and not just copy bits.
    const Case cases[] = {
        {"bilevel.png", "-threshold 50% -depth 1"},
        {"bilevel-min-is-white.tif", "-threshold 50% -depth 1 -define quantum:polarity=min-is-white"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = make(c.name, 1, 8, c.options);
        boost::shared_ptr<TextureBase> holder;
        ASSERT_TRUE(loadImageFreeImage(W(file), holder, false, nullptr));
        EXPECT_EQ(holder->elementType(), kElementBool);
        ASSERT_EQ(holder->channels(), 1u);
        Texture<float> f;
        ASSERT_TRUE(loadImageFreeImage(W(file), f));
        const auto magick = pixelsOf(file, 8);
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x) {
                // Of the six texels only (1, 1) with 175 and (2, 1) with 225 are bright; (0, 1)
                // with 125 falls just below the threshold.
                const bool bright = pattern8(x, y, 0) > 127;
                ASSERT_EQ(magick.at({int(x), int(y)})[0], bright ? 255 : 0); // ImageMagick agrees
                EXPECT_EQ(static_cast<Texture<bool>&>(*holder).texel(x, y)[0], bright) << x << "," << y;
                EXPECT_EQ(f.texel(x, y)[0], bright ? 1.0f : 0.0f);
            }
        // The texture is given a size first so that the failed load has something to clear.
        // Two-tone data is not widened to bytes, and the caller's texture must end up with all
        // four extents zero.
        Texture<unsigned char> bytes;
        bytes.resize(1, 1, 1, 1);
        EXPECT_FALSE(loadImageFreeImage(W(file), bytes));
        EXPECT_EQ(bytes.width() + bytes.height() + bytes.depth() + bytes.channels(), 0u);
    }
}

TEST_F(ImageFreeImage, MinIsWhiteIsInverted)
{
    // ImageMagick stores the pattern's bytes as they are and marks the file
    // min-is-white, so every stored byte b means the brightness 255 - b.
    const std::string file = make("white.tif", 1, 8, "-define quantum:polarity=min-is-white");
    // Makes sure that ImageMagick really marked the file. If the option were ignored, the file
    // would be an ordinary grey TIFF and the test would examine nothing special.
    ASSERT_NE(identify("%[tiff:photometric]", file).find("min-is-white"), std::string::npos);
    const auto magick = pixelsOf(file, 8);
    Texture<unsigned char> t;
    ASSERT_TRUE(loadImageFreeImage(W(file), t));
    ASSERT_EQ(t.channels(), 1u);
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) {
            // Texel (0, 0) is stored as 5 and must read as 250. The next check asks ImageMagick
            // for the same pixel, so the expectation does not rest on our own reading of the
            // format alone.
            EXPECT_EQ(t.texel(x, y)[0], 255 - pattern8(x, y, 0)) << x << "," << y;
            EXPECT_EQ(t.texel(x, y)[0], magick.at({int(x), int(y)})[0]) << x << "," << y;
        }
    Texture<float> f;
    ASSERT_TRUE(loadImageFreeImage(W(file), f));
    EXPECT_EQ(f.texel(0, 0)[0], static_cast<float>((255 - pattern8(0, 0, 0)) / 255.0));
}

// Sixteen-bit samples are not narrowed to bytes. The two ways of loading then fail differently: a
// texture passed directly is emptied, while one already held by the shared pointer keeps its type
// and contents.
TEST_F(ImageFreeImage, SixteenBitImagesNeedUShortOrFloat)
{
    const std::string file = make("grey16.png", 1, 16, "-type Grayscale");
    Texture<unsigned char> bytes;
    bytes.resize(2, 2, 1, 1);
    EXPECT_FALSE(loadImageFreeImage(W(file), bytes));
    EXPECT_EQ(bytes.elementCount(), 0u);
    EXPECT_EQ(bytes.width(), 0u);

    // A held texture of a type the layout does not offer is left alone.
    boost::shared_ptr<TextureBase> holder = boost::make_shared<Texture<bool>>();
    // A size of 2 x 2 makes "left alone" visible, since an emptied or replaced texture would no
    // longer be two texels wide.
    static_cast<Texture<bool>&>(*holder).resize(2, 2, 1, 1);
    EXPECT_FALSE(loadImageFreeImage(W(file), holder, false, nullptr));
    EXPECT_EQ(holder->elementType(), kElementBool);
    EXPECT_EQ(holder->width(), 2u);
}

// A 16-bit BMP of the pattern (ImageMagick writes these either without
// their colour masks or with a header FreeImage does not read): 5-6-5 with
// explicit masks, or 5-5-5 by default.
std::string bmp16(bool is565)
{
    std::string out;
    // BMP numbers are little-endian, so the low byte goes first. The second byte is not masked, so
    // v has to stay below 65536; u32 splits larger numbers accordingly.
    const auto u16 = [&out](unsigned v) { out.push_back(char(v & 0xFF)); out.push_back(char(v >> 8)); };
    const auto u32 = [&u16](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    // BMP rows are padded to a multiple of four bytes: 3 pixels of 2 bytes make 6, and (6 + 3) / 4
    // * 4 = 8.
    const unsigned rowBytes = (kW * 2 + 3) / 4 * 4;
    // The pixels start after the 14-byte file header, the 40-byte info header and, for 5-6-5 only,
    // three 4-byte masks: at 66 or at 54. The value must follow any change to the fields written
    // below, because the reader jumps to this offset.
    const unsigned offset = 14 + 40 + (is565 ? 12 : 0);
    out += "BM";
    u32(offset + rowBytes * kH);
    u32(0);
    u32(offset);
    u32(40);
    u32(kW);
    u32(kH); // positive height: bottom-up rows
    u16(1);
    u16(16);
    u32(is565 ? 3 : 0); // BI_BITFIELDS or BI_RGB
    u32(rowBytes * kH);
    // Horizontal and vertical resolution in pixels per metre, about 72 dots per inch.
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    if (is565) {
        // The masks come in the order red, green, blue and cover 5, 6 and 5 bits without overlap.
        // They are written only with compression 3; otherwise the pixels would begin where the
        // masks stand.
        u32(0xF800);
        u32(0x07E0);
        u32(0x001F);
    }
    for (unsigned r = 0; r < kH; ++r) {
        // Rows are stored from the bottom up, so the first row written is y = 1 and the last is y
        // = 0.
        const unsigned y = kH - 1 - r;
        for (unsigned x = 0; x < kW; ++x) {
            const unsigned red = pattern8(x, y, 0) >> 3, blue = pattern8(x, y, 2) >> 3;
            // Green has six bits in 5-6-5 and five in 5-5-5, where the top bit stays zero. Texel
            // (0, 0) has the bytes 5, 22, 39: as 5-6-5 it becomes 0, 5, 4, packed as 5 << 5 | 4 =
            // 164; as 5-5-5 it becomes 0, 2, 4, packed as 68.
            u16(is565 ? (red << 11) | ((pattern8(x, y, 1) >> 2) << 5) | blue
                      : (red << 10) | ((pattern8(x, y, 1) >> 3) << 5) | blue);
        }
        for (unsigned pad = kW * 2; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

TEST_F(ImageFreeImage, PalettedAndFiveBitImagesExpandToRgb)
{
    struct Case {
        std::string file;
    };
    // Palettes of 1, 2, 4 and 8 bits per pixel. Together with the files added below they are
    // layouts whose pixels are no plain bytes per channel, and each must come out as a
    // three-channel byte texture, even the 4-bit grey one.
    std::vector<std::string> files = {kPngSuite + "/basic/basn3p01.png", kPngSuite + "/basic/basn3p02.png",
                                      kPngSuite + "/basic/basn3p04.png", kPngSuite + "/basic/basn3p08.png"};
    files.push_back(make("palette.png", 3, 8, "", "png8:"));
    files.push_back(make("grey4.png", 1, 8, "-depth 4"));
    for (const bool is565 : {true, false}) {
        files.push_back(m_dir.file(is565 ? "rgb565.bmp" : "rgb555.bmp"));
        ASSERT_TRUE(lxtest::writeFileBytes(files.back(), bmp16(is565)));
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        if (!boost::filesystem::exists(file)) {
            ADD_FAILURE() << "missing test image (libsixel-examples installed?)";
            continue;
        }
        boost::shared_ptr<TextureBase> holder;
        ASSERT_TRUE(loadImageFreeImage(W(file), holder, false, nullptr));
        ASSERT_EQ(holder->elementType(), kElementUChar);
        ASSERT_EQ(holder->channels(), 3u);
        const auto& t = static_cast<Texture<unsigned char>&>(*holder);
        const auto magick = pixelsOf(file, 8);
        // Guards the lookups below: with the counts equal, at() finds a pixel for each texel
        // unless the two libraries disagree about the shape.
        ASSERT_EQ(magick.size(), t.width() * t.height());
        // 5-bit channels expand slightly differently in the two libraries.
        const bool fiveBit = file.find("rgb5") != std::string::npos;
        // Palette and 4-bit grey entries have exact 8-bit values, so only the two BMP files
        // written by bmp16 get any tolerance.
        const long tolerance = fiveBit ? 8 : 0;
        for (unsigned y = 0; y < t.height(); ++y)
            for (unsigned x = 0; x < t.width(); ++x) {
                const std::vector<long>& m = magick.at({int(x), int(y)});
                // When ImageMagick prints fewer than three values the pixel is grey, and its first
                // value stands for all three channels.
                const long r = m[0], g = m.size() >= 3 ? m[1] : m[0], b = m.size() >= 3 ? m[2] : m[0];
                EXPECT_NEAR(t.texel(x, y)[0], r, tolerance) << x << "," << y;
                EXPECT_NEAR(t.texel(x, y)[1], g, tolerance) << x << "," << y;
                EXPECT_NEAR(t.texel(x, y)[2], b, tolerance) << x << "," << y;
                // Also compares with the pattern itself, so that an error common to both libraries
                // would show. Dropping three bits loses at most 7: blue 39 is stored as 4, which
                // stands for 32 to 39.
                if (fiveBit) {
                    for (unsigned c = 0; c < 3; ++c)
                        EXPECT_NEAR(t.texel(x, y)[c], pattern8(x, y, c), 8.0) << x << "," << y << "," << c;
                }
            }
    }
}

TEST_F(ImageFreeImage, RadianceHdrReadsAsFloatAndHalf)
{
    const std::string file = make("pattern.hdr", 3, 8, "");
    // A Radiance file holds high dynamic range colour, so an empty holder gets a float texture
    // instead of a byte one.
    boost::shared_ptr<TextureBase> holder;
    ASSERT_TRUE(loadImageFreeImage(W(file), holder, false, nullptr));
    EXPECT_EQ(holder->elementType(), kElementFloat);
    EXPECT_EQ(holder->channels(), 3u);
    Texture<float> f;
    ASSERT_TRUE(loadImageFreeImage(W(file), f));
    Texture<half> h;
    // Half textures must equal the float result rounded to half, which is what the loop checks
    // value by value; a separate conversion path with different rounding would fail.
    ASSERT_TRUE(loadImageFreeImage(W(file), h));
    ASSERT_EQ(h.channels(), 3u);
    ASSERT_EQ(h.width(), kW);
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                // RGBE keeps 8 bits of mantissa per pixel; ImageMagick wrote
                // linear values of the sRGB pattern, so compare with its dump.
                EXPECT_EQ(float(h.texel(x, y)[c]), float(half(f.texel(x, y)[c])));
            }
    // The 16-bit dump is divided by 65535 to bring it to the 0..1 range of the float texture. The
    // tolerance of 0.01 covers the coarse mantissa of the file.
    const auto magick = pixelsOf(file, 16);
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x)
            for (unsigned c = 0; c < 3; ++c)
                EXPECT_NEAR(f.texel(x, y)[c], magick.at({int(x), int(y)})[c] / 65535.0, 0.01) << x << "," << y;
}

TEST_F(ImageFreeImage, FloatTiffIsRefused)
{
    const std::string file = make("float.tif", 3, 8, "-depth 32 -define quantum:format=floating-point -compress none");
    // Confirms that the file really holds floating-point samples; an integer TIFF would load and
    // the refusal below would fail for the wrong reason.
    ASSERT_NE(identify("%[quantum:format]", file).find("floating-point"), std::string::npos);
    boost::shared_ptr<TextureBase> holder;
    EXPECT_FALSE(loadImageFreeImage(W(file), holder, false, nullptr));
    EXPECT_FALSE(holder);
    Texture<float> f;
    // Given a size beforehand so that the refused load has to clear it.
    f.resize(1, 1, 1, 1);
    EXPECT_FALSE(loadImageFreeImage(W(file), f));
    EXPECT_EQ(f.width(), 0u);
}

TEST_F(ImageFreeImage, BrokenFilesFailWithoutCrashing)
{
    const std::string good = make("good.png", 3, 8, "", "png24:");
    const std::string bytes = lxtest::readFileBytes(good);
    std::vector<std::string> files;
    // The cuts fall at telling places: an empty file, the 8-byte signature alone, 40 bytes (just
    // past the 33 that end the IHDR chunk), the middle, and 13 bytes before the end. The last
    // removes the 12-byte IEND chunk and one byte of the checksum before it.
    for (size_t keep : {size_t(0), size_t(8), size_t(40), bytes.size() / 2, bytes.size() - 13}) {
        files.push_back(m_dir.file("cut" + std::to_string(keep) + ".png"));
        ASSERT_TRUE(lxtest::writeFileBytes(files.back(), bytes.substr(0, keep)));
    }
    files.push_back(m_dir.file("text.png"));
    ASSERT_TRUE(lxtest::writeFileBytes(files.back(), "this is not an image"));
    // This file is never created, and the next entry is the folder itself. Neither can be opened
    // as an image, and both must give false and not an exception.
    files.push_back(m_dir.file("missing.png"));
    files.push_back(m_dir.path());
    for (const char* name : {"xc1n0g08.png", "xc9n2c08.png", "xcrn0g04.png", "xcsn0g01.png", "xd0n2c08.png",
                             "xd3n2c08.png", "xd9n2c08.png", "xdtn0g01.png", "xhdn0g08.png", "xlfn0g04.png",
                             "xs1n0g01.png", "xs2n0g01.png", "xs4n0g01.png", "xs7n0g01.png"})
        files.push_back(kPngSuite + "/corrupted/" + name);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        boost::shared_ptr<TextureBase> holder;
        EXPECT_FALSE(loadImageFreeImage(W(file), holder, false, nullptr));
        EXPECT_FALSE(holder);
        // Runs the same file through the typed overload as well, since each overload has its own
        // result to leave empty: a null holder or a texture without elements.
        Texture<unsigned char> t;
        EXPECT_FALSE(loadImageFreeImage(W(file), t));
        EXPECT_EQ(t.elementCount(), 0u);
    }
}

// Hand-made headers that declare far more than their files hold, or more than
// a texture may hold. FreeImage would allocate the declared image (gigabytes)
// before reading, and its binary PNM reader "decodes" a file whose samples are
// missing; the screen refuses them before any pixel is decoded.
void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t v)
{
    // Overwrites four bytes in place, highest first, so at + 4 must not exceed the size of the
    // string. 70000 is 0x00011170 and is written as 00 01 11 70.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

TEST_F(ImageFreeImage, HeadersAreCheckedBeforeDecoding)
{
    // Two kinds of refusal. Files that hold too little for what they declare make the load return
    // false; extents beyond what a texture may have raise the SDK error "Invalid size parameters".
    // Extents up to 65536 belong to the first kind, as the case with 65536 x 65536 shows.
    enum Outcome { kFalse, kRaises };
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
    };
    const std::string bmp = lxtest::readFileBytes(make("small.bmp", 3, 8, "", "bmp3:"));
    // 54 bytes are the file header and the info header, which contain the fields that withExtents
    // overwrites.
    ASSERT_GE(bmp.size(), 54u);
    // Width and height are little-endian 32-bit numbers at offsets 18 and 22.
    const auto withExtents = [&bmp](std::uint32_t w, std::uint32_t h) {
        // Works on a copy and changes only the extents, so the pixel data is still that of a 3 x 2
        // image and falls far short of what the header now declares.
        std::string b = bmp;
        for (int i = 0; i < 4; ++i) {
            b[18 + i] = static_cast<char>((w >> (8 * i)) & 0xFF);
            b[22 + i] = static_cast<char>((h >> (8 * i)) & 0xFF);
        }
        return b;
    };
    const std::string header5 = "P5\n3000 3000\n255\n";
    // Windows icons: a directory of 16-byte entries (size and offset of each
    // image), then the images. A bitmap image is a 40-byte info header, whose
    // height counts the colour and the mask rows, and its rows.
    const auto le = [](std::uint32_t v, int bytes) {
        // Appends the lowest bytes of v, least significant first: le(2, 2) is 02 00. Higher bytes
        // that do not fit are dropped.
        std::string b;
        for (int i = 0; i < bytes; ++i)
            b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    const auto iconOf = [&le](const std::vector<std::string>& images, int listed) {
        // The icon directory starts with a zero, the type 1 and the number of images. That number
        // is passed in separately from the images, so a file can claim more entries than it
        // contains.
        std::string directory = le(0, 2) + le(1, 2) + le(static_cast<std::uint32_t>(listed), 2);
        // The first image follows the 6-byte header and one 16-byte entry per image: at 22 for one
        // image, at 38 for two. Each later offset adds the sizes before it.
        std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
        std::string data;
        for (const std::string& image : images) {
            // The four zero bytes stand for width, height, colour count and a reserved byte, so
            // the extents can be learnt only from the image itself. With planes, bits, size and
            // offset the entry makes 4 + 2 + 2 + 4 + 4 = 16 bytes.
            directory += std::string(4, '\0') + le(1, 2) + le(32, 2) + le(static_cast<std::uint32_t>(image.size()), 4)
                + le(offset, 4);
            offset += static_cast<std::uint32_t>(image.size());
            data += image;
        }
        return directory + data;
    };
    const auto iconBitmap = [&le](std::uint32_t w, std::uint32_t h, std::size_t rowBytes) {
        // The header adds up to 4 + 4 + 4 + 2 + 2 + 24 = 40 bytes. The amount of row data is the
        // caller's choice and is not derived from the extents, which is how the short bitmaps
        // below are made.
        return le(40, 4) + le(w, 4) + le(2 * h, 4) + le(1, 2) + le(32, 2) + std::string(24, '\0')
            + std::string(rowBytes, '\x40');
    };
    const auto iconPng = [](std::uint32_t w, std::uint32_t h) {
        // Signature, chunk length and type, eight bytes of room for the extents at offsets 16 and
        // 20, five bytes of format and a checksum left at zero: 33 bytes. The expected outcome is
        // the size error, so the extents must be judged without a valid checksum.
        std::string ihdr = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8) + std::string(8, '\0')
            + std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
        putBigEndian(ihdr, 16, w);
        putBigEndian(ihdr, 20, h);
        return ihdr;
    };
    // A complete image: 16 bytes of colour and two mask rows. A mask row has one bit per pixel but
    // is padded to four bytes.
    const std::string icon2x2 = iconBitmap(2, 2, 2 * 2 * 4 + 2 * 4);
    // Image type 0x83 tells FreeImage's TGA decoder nothing it can read; it
    // allocates the declared 20000 x 20000 pixels before it gives up.
    const std::string unknownTypeTga = std::string("\0\0\x83\0\0\0\0\0\0\0\0\0\x20\x4e\x20\x4e\x20\0", 18)
        + std::string(8, '\0') + std::string("\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0", 26);
    // Most short bodies are far too short, but some miss by the least amount to pin the
    // arithmetic: the 3 x 2 PFM needs 3 * 2 * 3 * 4 = 72 bytes and has 71. Extents of 60000 are
    // allowed for a texture, so only the lack of data can refuse them, while 70000 and 90000
    // raise. A top-down bitmap has a negative height, written here as the unsigned number with the
    // bits of -60000.
    const std::vector<Case> cases = {
        {"29 bytes declaring 60000 x 60000", "P6\n60000 60000\n255\n" + std::string(10, '\x7f'), kFalse},
        {"16-bit samples, body missing", "P5\n# comment\n65536 65536 65535\n", kFalse},
        {"binary grey, short body", header5 + std::string(100, 'x'), kFalse},
        {"binary grey, one byte short", header5 + std::string(3000 * 3000 - 1, 'x'), kFalse},
        {"text grey, short body", "P2\n3000 3000\n255\n1 2 3\n", kFalse},
        {"text two-tone, short body", "P1\n5000 5000\n0 1 0 1\n", kFalse},
        {"binary two-tone, short body", "P4\n60000 60000\n" + std::string(64, '\0'), kFalse},
        {"16 bytes of PFM", "Pf\n9999 9999\n-1\n", kFalse},
        {"PFM RGB, short body", "PF\n3 2\n-1.0\n" + std::string(71, '\0'), kFalse},
        {"PFM header cut short", "PF\n3000", kFalse},
        {"PNM header cut short", "P6\n3000 30", kFalse},
        {"bitmap declaring 60000 x 60000", withExtents(60000, 60000), kFalse},
        {"bitmap declaring 60000 rows top-down", withExtents(3, 0u - 60000u), kFalse},
        {"PNM wider than a texture", "P5\n70000 1\n255\n", kRaises},
        {"PFM taller than a texture", "PF\n1 90000\n-1\n", kRaises},
        {"PNM with an absurd width", "P6\n99999999999999999999 1\n255\n", kRaises},
        {"bitmap wider than a texture", withExtents(70000, 2), kRaises},
        // FreeImage ends a PNM comment at '\n' only and consumes the character
        // after a number whatever it is: these headers read one way as
        // ordinary PNM and another way in FreeImage.
        {"PNM comment ended by a carriage return", "P5 #\r1 1 255\n60000 60000 255\n" + std::string(8, 'x'), kFalse},
        {"PNM comment with control bytes", "P6\n#\r\x0c\x01\x0c" "1 1\n255\n5000 5000\n255\nxyz", kFalse},
        {"PNM '#' straight after a digit", "P5 60000#60000\n1 255\n" + std::string(60000, 'x'), kFalse},
        {"PNM read alike but for one sample", "P5 2#3\n2 255\n" + std::string(8, 'x'), kFalse},
        {"PNM separated by other bytes", "P5 2,2,255\n" + std::string(4, 'x'), kFalse},
        {"PFM comment ended by a carriage return", "PF\n#\r1 1\n-1\n60000 60000\n-1\n" + std::string(12, '\0'), kFalse},
        {"PNM beyond a texture behind a comment", "P5 #\r1 1 255\n70000 1 255\n", kRaises},
        {"icon bitmap declaring 50000 x 50000", iconOf({iconBitmap(50000, 50000, 64)}, 1), kFalse},
        {"icon bitmap one row short", iconOf({iconBitmap(2, 2, 2 * 4)}, 1), kFalse},
        {"icon bitmap header cut short", iconOf({icon2x2.substr(0, 20)}, 1), kFalse},
        {"icon listing more images than it holds", iconOf({icon2x2}, 3), kFalse},
        {"icon whose second image is too large", iconOf({icon2x2, iconBitmap(50000, 50000, 64)}, 2), kFalse},
        {"icon image beyond the file", iconOf({icon2x2}, 1).substr(0, 30), kFalse},
        {"TGA of an image type FreeImage does not decode", unknownTypeTga, kFalse},
        {"icon bitmap wider than a texture", iconOf({iconBitmap(70000, 1, 64)}, 1), kRaises},
        {"icon PNG taller than a texture", iconOf({iconPng(1, 70000)}, 1), kRaises},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension comes from the first bytes. The icon test has to precede the TGA test,
        // because both kinds begin with two zero bytes and only the icon goes on with 1 and 0. The
        // later tests read the second character for PFM and the first for BMP; what is left is
        // PNM.
        const std::string ext = c.bytes.compare(0, 4, std::string("\0\0\1\0", 4)) == 0 ? ".ico"
            : c.bytes.compare(0, 2, std::string(2, '\0')) == 0                     ? ".tga"
            : c.bytes[1] == 'f' || c.bytes[1] == 'F'                                ? ".pfm"
            : (c.bytes[0] == 'B' ? ".bmp" : ".pnm");
        // Cases with the same extension share one file name, and each overwrites the file of the
        // one before.
        const std::string file = m_dir.file("declared" + ext);
        ASSERT_TRUE(lxtest::writeFileBytes(file, c.bytes));
        boost::shared_ptr<TextureBase> holder;
        Texture<float> floats;
        Texture<unsigned char> bytes;
        // A file that is too short must fail for an empty holder, a float texture and a byte
        // texture alike, and leave each of them empty.
        if (c.outcome == kFalse) {
            EXPECT_FALSE(loadImageFreeImage(W(file), holder, false, nullptr));
            EXPECT_FALSE(holder);
            EXPECT_FALSE(loadImageFreeImage(W(file), floats));
            EXPECT_EQ(floats.elementCount(), 0u);
            EXPECT_FALSE(loadImageFreeImage(W(file), bytes));
            EXPECT_EQ(bytes.elementCount(), 0u);
        } else {
            // An exception must also leave its target untouched or empty, so the holder is still
            // null afterwards.
            EXPECT_EQ(lxtest::sdkErrorOf([&] { loadImageFreeImage(W(file), holder, false, nullptr); }),
                      "Invalid size parameters");
            EXPECT_FALSE(holder);
            EXPECT_EQ(lxtest::sdkErrorOf([&] { loadImageFreeImage(W(file), floats); }), "Invalid size parameters");
            EXPECT_EQ(floats.elementCount(), 0u);
        }
    }

    // FreeImage fails on that TGA as well, but only after it has allocated the
    // image; the screen is what keeps the allocation away.
    {
        // Asks the screen directly. Through loadImageFreeImage the result would be false in either
        // case, so the table above cannot tell whether the screen or FreeImage refused the file.
        const std::string file = m_dir.file("unknown-type.tga");
        ASSERT_TRUE(lxtest::writeFileBytes(file, unknownTypeTga));
        const int freeImageTarga = 17;   // FIF_TARGA of FreeImage's published format numbers
        EXPECT_EQ(screenImageFile(file, freeImageTarga), EImageFileScreen::Refused);
    }

    // The same headers with every sample present read: the bounds are the
    // files' own sizes, not guesses.
    const std::string complete = m_dir.file("complete.pgm");
    // The body has exactly 300 * 200 = 60000 bytes, so a check that demanded one byte too many
    // would refuse it.
    ASSERT_TRUE(lxtest::writeFileBytes(complete, "P5\n300 200\n255\n" + std::string(300 * 200, '\x33')));
    Texture<unsigned char> grey;
    ASSERT_TRUE(loadImageFreeImage(W(complete), grey));
    EXPECT_EQ(grey.width(), 300u);
    EXPECT_EQ(grey.height(), 200u);
    // The last texel of the last row: it is reachable only if the whole body was read with the
    // right extents.
    EXPECT_EQ(grey.texel(299, 199)[0], 0x33);
    // Comments ended by "\r\n", and comments between the numbers, read alike
    // both ways.
    const std::string commented = m_dir.file("commented.pgm");
    // The numbers 2, 3 and 255 are separated by comments of several kinds, including a '#' inside
    // a comment, and six samples follow. This is the counterpart to the refused headers above:
    // comments as such must not cause a refusal.
    ASSERT_TRUE(lxtest::writeFileBytes(commented, "P5\r\n# made by hand\r\n2 # wide\r\n3\n#a#b\n255\n" + std::string(6, '\x44')));
    Texture<unsigned char> small;
    ASSERT_TRUE(loadImageFreeImage(W(commented), small));
    EXPECT_EQ(small.width(), 2u);
    EXPECT_EQ(small.height(), 3u);
    EXPECT_EQ(small.texel(1, 2)[0], 0x44);
    // A whole icon: a 2 x 2 bitmap of one colour (blue, green, red, alpha in
    // the file) and its mask.
    const std::string iconFile = m_dir.file("complete.ico");
    std::string iconBytes = iconOf({icon2x2}, 1);
    // The pixels start at 6 + 16 + 40 = 62, after directory, entry and bitmap header. Four pixels
    // of four bytes are replaced; the mask rows behind them keep their bytes.
    for (std::size_t i = 0; i < 16; i += 4)
        iconBytes.replace(6 + 16 + 40 + i, 4, "\x10\x20\x30\xff");
    ASSERT_TRUE(lxtest::writeFileBytes(iconFile, iconBytes));
    Texture<unsigned char> icon;
    ASSERT_TRUE(loadImageFreeImage(W(iconFile), icon));
    EXPECT_EQ(icon.width(), 2u);
    EXPECT_EQ(icon.height(), 2u);
    // Whether alpha is kept is left open here, so three or four channels both pass.
    ASSERT_GE(icon.channels(), 3u);
    // The file stores blue first, so its third byte, 0x30, has to arrive as channel 0.
    EXPECT_EQ(icon.texel(1, 1)[0], 0x30);
    EXPECT_EQ(icon.texel(1, 1)[1], 0x20);
    EXPECT_EQ(icon.texel(1, 1)[2], 0x10);
    const std::string floatMap = m_dir.file("complete.pfm");
    // Both rows alike, so the check does not depend on which row comes first.
    const auto value = [](int x, int c) { return 0.5f * static_cast<float>(3 * x + c); };
    // The body written below is the full 72 bytes, one more than the refused PFM in the table.
    std::string pfm = "PF\n3 2\n-1.0\n";
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = value(x, c);
                char bytes[4];
                std::memcpy(bytes, &v, 4);   // little-endian, as the negative scale says (the test machines are)
                pfm.append(bytes, 4);
            }
    ASSERT_TRUE(lxtest::writeFileBytes(floatMap, pfm));
    Texture<float> rgb;
    ASSERT_TRUE(loadImageFreeImage(W(floatMap), rgb));
    ASSERT_EQ(rgb.width(), 3u);
    ASSERT_EQ(rgb.height(), 2u);
    ASSERT_EQ(rgb.channels(), 3u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rgb.texel(x, y)[c], value(x, c)) << x << "," << y << "," << c;
}

// CRC-32 of PNG chunks (ISO 3309, the polynomial 0xEDB88320 bit by bit).
std::uint32_t crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    // The bytes are taken as unsigned char; a negative char would be sign-extended and flip the
    // upper bits of the register.
    for (unsigned char b : bytes) {
        crc ^= b;
        // Subtracting the low bit from zero gives a mask of all ones when the bit is set and zero
        // otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Compressed formats are only checked against the texture limits, through
// FreeImage's header-only load. ImageMagick refuses to make such an image, so
// a small PNG gets a wider header (with the chunk's checksum made to match).
TEST_F(ImageFreeImage, CompressedImagesBeyondTheLimitsRaise)
{
    std::string png = lxtest::readFileBytes(make("small.png", 3, 8, "", "png24:"));
    // 33 bytes cover the signature (8) and the whole IHDR chunk (4 + 4 + 13 + 4 = 25), the part
    // changed below.
    ASSERT_GE(png.size(), 33u);
    ASSERT_EQ(png.substr(12, 4), "IHDR");
    // IHDR: length (4), "IHDR", width, height (big-endian), 5 bytes, CRC.
    putBigEndian(png, 16, 70000);
    // The checksum covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is
    // stored right after them at 12 + 17 = 29. It must be computed after the width is changed; a
    // stale one would make the file fail as damaged, and not for its size.
    putBigEndian(png, 29, crc32(png.substr(12, 17)));
    const std::string file = m_dir.file("wide.png");
    ASSERT_TRUE(lxtest::writeFileBytes(file, png));
    boost::shared_ptr<TextureBase> holder;
    EXPECT_EQ(lxtest::sdkErrorOf([&] { loadImageFreeImage(W(file), holder, false, nullptr); }),
              "Invalid size parameters");
    EXPECT_FALSE(holder);

    // One within the limits and its checksum intact still reaches the decoder,
    // which finds the image data too short for it.
    putBigEndian(png, 16, 65536);
    // The width has changed again, so the checksum has to be renewed before the file is written.
    putBigEndian(png, 29, crc32(png.substr(12, 17)));
    ASSERT_TRUE(lxtest::writeFileBytes(file, png));
    // False and not an exception: 65536 itself is still an allowed width, so the limit is
    // inclusive.
    EXPECT_FALSE(loadImageFreeImage(W(file), holder, false, nullptr));
}

// A caller's pixel budget refuses, from the header, images within the
// extents a texture may have but beyond what their use needs: a PNG of 74
// bytes that declares 30,000 x 30,000 pixels and a Radiance file that
// declares 65,536 x 32,768, before FreeImage allocates them. Within the
// budget (or without one) the screen lets the same kind of header through.
TEST_F(ImageFreeImage, HeadersBeyondTheCallersPixelBudgetRaiseBeforeDecoding)
{
    const int freeImagePng = 13;   // FIF_PNG of FreeImage's published format numbers
    const int freeImageHdr = 26;   // FIF_HDR
    const std::string png = m_dir.file("huge.png");
    ASSERT_TRUE(lxtest::writeFileBytes(png, lxtest::declaredPng(30000, 30000)));
    const std::string hdr = m_dir.file("huge.hdr");
    // A Radiance header names the rows first, so this is 65536 wide and 32768 high. The 64 bytes
    // of body only have to exist; the screen decides from the header.
    ASSERT_TRUE(lxtest::writeFileBytes(hdr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 32768 +X 65536\n" +
                                                std::string(64, '\x02')));
    // 30000 * 30000 is 900,000,000 pixels against a thumbnail budget of 16,777,216.
    EXPECT_EQ(screenImageFile(png, freeImagePng, kThumbnailPixelBudget), EImageFileScreen::BeyondPixelBudget);
    // A budget equal to the pixel count is accepted, so only images strictly above it are refused.
    // The product still fits 32 bits.
    EXPECT_EQ(screenImageFile(png, freeImagePng, 30000u * 30000u), EImageFileScreen::Accepted);
    EXPECT_EQ(screenImageFile(hdr, freeImageHdr, kEnvironmentPixelBudget), EImageFileScreen::BeyondPixelBudget);
    // Without the third argument there is no pixel budget, and the same header passes.
    EXPECT_EQ(screenImageFile(hdr, freeImageHdr), EImageFileScreen::Accepted);
    for (const std::string& file : {png, hdr}) {
        SCOPED_TRACE(file);
        Texture<float> floats;
        // A 64th of the environment budget is 4,194,304 pixels, and both files declare far more.
        // Through the loader the refusal arrives as its own exception type, which lets a caller
        // tell it from a file that cannot be read.
        EXPECT_THROW(loadImageFreeImage(W(file), floats, true, nullptr, kEnvironmentPixelBudget / 64),
                     ImageBeyondPixelBudget);
        EXPECT_EQ(floats.elementCount(), 0u);
    }
    // The budgets by use: a texture has its extents alone; an environment
    // map 2^28 pixels (a 16K panorama and more); a thumbnail 4096 x 4096.
    EXPECT_EQ(kTexturePixelBudget, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(kEnvironmentPixelBudget, 16384u * 16384u);
    EXPECT_GE(kEnvironmentPixelBudget, 16384u * 8192u);
    // The upper bound keeps the budget below the Radiance file declared above; raising it to 2^31
    // would let that header through.
    EXPECT_LT(kEnvironmentPixelBudget, 65536u * 32768u);
    EXPECT_EQ(kThumbnailPixelBudget, 4096u * 4096u);
}

TEST_F(ImageFreeImage, TruncatedJpegNeverCrashes)
{
    const std::string good = make("good.jpg", 3, 8, "-quality 90");
    const std::string bytes = lxtest::readFileBytes(good);
    // Two bytes are the start-of-image marker alone, and leaving out the last two removes just the
    // end-of-image marker. What the decoder makes of these cuts may vary, so the test fixes only
    // the state of the texture and not the return value.
    for (size_t keep : {size_t(2), size_t(20), bytes.size() / 2, bytes.size() - 2}) {
        SCOPED_TRACE(keep);
        const std::string file = m_dir.file("cut.jpg");
        ASSERT_TRUE(lxtest::writeFileBytes(file, bytes.substr(0, keep)));
        Texture<unsigned char> t;
        // libjpeg may still deliver a grey-filled image; either way the
        // texture is complete or empty.
        if (loadImageFreeImage(W(file), t))
            EXPECT_EQ(t.elementCount(), kW * kH * 3u);
        else
            EXPECT_EQ(t.elementCount(), 0u);
    }
}

// A JPEG made by ImageMagick at 72 dots per inch (JFIF), with an EXIF block
// inserted after the start-of-image marker that states the given resolution.
std::string jpegWithExifResolution(const std::string& jpeg, std::uint32_t xNum, std::uint32_t xDen, std::uint32_t yNum,
                                   std::uint32_t yDen)
{
    // "II" declares little-endian numbers. Offsets inside the block count from this string and not
    // from the start of the JPEG, which is why the payload prefix is added only afterwards.
    std::string tiff = std::string("II*\0", 4);
    const auto u16 = [&tiff](unsigned v) { tiff.push_back(char(v & 0xFF)); tiff.push_back(char(v >> 8)); };
    const auto u32 = [&u16](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    u32(8);      // offset of IFD0
    // The directory starts at 8 and takes 2 bytes for the count, 2 * 12 for the entries and 4 for
    // the next offset, so the values start at 8 + 30 = 38. Each rational is two 32-bit numbers,
    // which puts the second at 46. Another entry would shift both offsets by 12.
    u16(2);      // two entries
    u16(0x011A); // XResolution, RATIONAL, 1 value at offset 38
    u16(5);
    u32(1);
    u32(38);
    u16(0x011B); // YResolution at offset 46
    u16(5);
    u32(1);
    u32(46);
    u32(0);      // no next IFD
    u32(xNum);
    u32(xDen);
    u32(yNum);
    u32(yDen);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The length of a JPEG segment includes its own two bytes but not the marker: 6 + 54 + 2 = 62.
    // Unlike the numbers in the block it is stored high byte first.
    const size_t length = payload.size() + 2;
    const std::string app1 = std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    // The first two bytes are the start-of-image marker, which has to stay in front; the new
    // segment precedes the JFIF one that ImageMagick wrote.
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

TEST_F(ImageFreeImage, ResolutionFromHeaderAndExif)
{
    const std::string jpeg = make("plain.jpg", 3, 8, "-density 72 -units PixelsPerInch");
    ASSERT_EQ(identify("%x %U", jpeg), "72 PixelsPerInch");
    // 72 / 0.0254 is 2834.6, which rounds to 2835.
    const auto jfif = static_cast<std::int32_t>(72 / 0.0254 + 0.5); // the JFIF density in dots per metre
    struct Case {
        const char* name;
        std::uint32_t xn, xd, yn, yd;
        DotsPerMeter expected;
    };
    // EXIF overrides the 72 dpi of the JFIF header: 300 dpi is 11811 per metre and 150 dpi is
    // 5905.5, rounded to 5906. 600/2 shows that the fraction is divided out. If either denominator
    // is zero, both axes fall back to the JFIF value, so the two sources are never mixed.
    const Case cases[] = {
        {"EXIF 300/1 dpi", 300, 1, 300, 1, {11811, 11811}},
        {"EXIF 600/2 and 150/1", 600, 2, 150, 1, {11811, 5906}},
        {"zero x denominator is ignored", 300, 0, 300, 1, {jfif, jfif}},
        {"zero y denominator is ignored", 300, 1, 300, 0, {jfif, jfif}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_dir.file("exif.jpg");
        ASSERT_TRUE(lxtest::writeFileBytes(file, jpegWithExifResolution(lxtest::readFileBytes(jpeg), c.xn, c.xd, c.yn, c.yd)));
        // Starts at -1 so that a loader that never sets the value cannot pass.
        DotsPerMeter dpm{-1, -1};
        Texture<float> t;
        ASSERT_TRUE(loadImageFreeImage(W(file), t, false, &dpm));
        EXPECT_EQ(dpm, c.expected);
    }

    // Without EXIF: the PNG's own pHYs chunk (100 dots per centimetre).
    const std::string png = make("dense.png", 3, 8, "-density 100 -units PixelsPerCentimeter", "png24:");
    DotsPerMeter dpm{-1, -1};
    boost::shared_ptr<TextureBase> holder;
    ASSERT_TRUE(loadImageFreeImage(W(png), holder, false, &dpm));
    EXPECT_EQ(dpm, DotsPerMeter(10000, 10000));
}

// ---- writing -------------------------------------------------------------

Texture<float> floatTexture(unsigned w, unsigned h, unsigned channels, const std::vector<float>& texelValues)
{
    // The values repeat through the texture in storage order. With as many values as channels each
    // texel gets the same colour, which is how the callers use it. The list must not be empty,
    // since its size is the divisor of the remainder.
    Texture<float> t;
    t.resize(w, h, 1, channels);
    for (size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = texelValues[i % texelValues.size()];
    return t;
}

TEST_F(ImageFreeImage, FloatsGoToTheBestPixelTypeOfTheFormat)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* file;
        unsigned channels;
        std::vector<float> values;
        bool prefer8Bit;
        std::string depth;           // identify %z
        std::vector<long> expected;  // pixel (0, 0) at that depth
    };
    // Values are clamped first: -0.2 and NaN give 0, and 1.7 gives the maximum. The 16-bit results
    // drop the fraction, 0.25 * 65535 = 16383.75 giving 16383, whereas in 8 bits 0.25 becomes 64
    // and 0.5 becomes 128. PNG gets 16 bits unless 8 are preferred; BMP gets 8 in either case.
    const Case cases[] = {
        {"w16.png", 3, {-0.2f, 0.5f, 1.7f}, false, "16", {0, 32767, 65535}},
        {"w8.bmp", 3, {-0.2f, 0.5f, 1.7f}, false, "8", {0, 128, 255}},
        {"w8pref.png", 3, {-0.2f, 0.5f, 1.7f}, true, "8", {0, 128, 255}},
        {"nan.png", 3, {nan, 0.25f, 0.75f}, false, "16", {0, 16383, 49151}},
        {"grey16.png", 1, {0.5f}, false, "16", {32767}},
        {"rgba16.png", 4, {0.0f, 1.0f, 0.5f, 0.25f}, false, "16", {0, 65535, 32767, 16383}},
        {"rgba8.png", 4, {0.0f, 1.0f, 0.5f, 0.25f}, true, "8", {0, 255, 128, 64}},
        {"grey8.bmp", 1, {0.5f}, false, "8", {128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = m_dir.file(c.file);
        ASSERT_TRUE(saveImageFreeImage(W(file), floatTexture(4, 3, c.channels, c.values), c.prefer8Bit));
        EXPECT_EQ(identify("%z", file), c.depth);
        EXPECT_EQ(identify("%w %h", file), "4 3");
        const auto pixels = pixelsOf(file, std::stoi(c.depth));
        ASSERT_EQ(pixels.size(), 12u);
        std::vector<long> first = pixels.at({0, 0});
        if (c.expected.size() == 1 && first.size() == 3) // grey shown as RGB
            first.resize(1);
        EXPECT_EQ(first, c.expected);
        // The opposite corner must have the same colour, which shows that the last row and column
        // were written too.
        EXPECT_EQ(pixels.at({3, 2}), pixels.at({0, 0}));
    }
}

TEST_F(ImageFreeImage, FloatsIntoAnEightBitOnlyFormat)
{
    const std::string file = m_dir.file("w.jpg");
    // 8 bits are not asked for here; the format leaves no other choice, and the save must succeed
    // all the same. A flat image has no edges for the compression to blur.
    ASSERT_TRUE(saveImageFreeImage(W(file), floatTexture(8, 8, 3, {-0.2f, 0.5f, 1.7f})));
    EXPECT_EQ(identify("%z", file), "8");
    const std::vector<long> p = pixelsOf(file, 8).at({4, 4});
    ASSERT_EQ(p.size(), 3u);
    // JPEG is lossy: the flat colour comes back within a few steps.
    EXPECT_NEAR(p[0], 0, 3);
    EXPECT_NEAR(p[1], 128, 3);
    EXPECT_NEAR(p[2], 255, 3);
}

TEST_F(ImageFreeImage, FloatTiffKeepsFloats)
{
    const std::string file = m_dir.file("f.tif");
    // TIFF can hold 32-bit floats, so the values are stored as they are and not scaled to
    // integers.
    ASSERT_TRUE(saveImageFreeImage(W(file), floatTexture(2, 2, 3, {0.125f, 0.5f, 0.75f})));
    EXPECT_EQ(identify("%z %[quantum:format]", file), "32 floating-point");
    const std::string plain = m_dir.file("plain.tif");
    // The last argument turns compression off. The default does compress, as the check of the
    // first file shows.
    ASSERT_TRUE(saveImageFreeImage(W(plain), floatTexture(2, 2, 3, {0.125f, 0.5f, 0.75f}), false, false, nullptr, true));
    EXPECT_EQ(identify("%C", plain), "None");
    EXPECT_NE(identify("%C", file), "None");
}

TEST_F(ImageFreeImage, PnmAsciiAndResolution)
{
    const std::string ascii = m_dir.file("a.ppm");
    const std::string binary = m_dir.file("b.ppm");
    const std::string grey = m_dir.file("g.pgm");
    const Texture<float> t = floatTexture(2, 2, 3, {0.0f, 0.5f, 1.0f});
    // The fourth argument chooses the text form of PNM. The magic numbers tell the forms apart: P3
    // and P2 are text for colour and grey, P6 is binary colour.
    ASSERT_TRUE(saveImageFreeImage(W(ascii), t, true, true));
    ASSERT_TRUE(saveImageFreeImage(W(binary), t, true, false));
    ASSERT_TRUE(saveImageFreeImage(W(grey), floatTexture(2, 2, 1, {0.5f}), true, true));
    EXPECT_EQ(lxtest::readFileBytes(ascii).substr(0, 2), "P3");
    EXPECT_EQ(lxtest::readFileBytes(binary).substr(0, 2), "P6");
    EXPECT_EQ(lxtest::readFileBytes(grey).substr(0, 2), "P2");
    EXPECT_EQ(pixelsOf(ascii, 8).at({1, 1}), (std::vector<long>{0, 128, 255}));

    const std::string png = m_dir.file("dpm.png");
    // Different values for x and y, so that swapped axes would show.
    const DotsPerMeter dpm(3937, 7874);
    ASSERT_TRUE(saveImageFreeImage(W(png), t, false, false, &dpm));
    std::istringstream stated(identify("%U %x %y", png));
    std::string units;
    double x = 0, y = 0;
    stated >> units >> x >> y;
    EXPECT_EQ(units, "PixelsPerCentimeter");
    // PNG stores dots per metre while ImageMagick reports them per centimetre, so 3937 appears as
    // 39.37.
    EXPECT_NEAR(x, 39.37, 1e-9);
    EXPECT_NEAR(y, 78.74, 1e-9);
    DotsPerMeter back;
    Texture<float> read;
    ASSERT_TRUE(loadImageFreeImage(W(png), read, false, &back));
    EXPECT_EQ(back, dpm);
}

// Byte textures are stored without scaling or clamping. ImageMagick checks the file first and our
// own loader second, so a mistake that writer and reader share cannot hide.
TEST_F(ImageFreeImage, BytesAreWrittenAsTheyAre)
{
    struct Case {
        const char* file;
        unsigned channels;
        const char* channelsText; // identify %[channels]
    };
    const Case cases[] = {
        {"g.png", 1, "gray"}, {"rgb.png", 3, "srgb"}, {"rgba.png", 4, "srgba"}, {"rgb.bmp", 3, "srgb"},
        {"rgb.tif", 3, "srgb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Texture<unsigned char> t;
        t.resize(kW, kH, 1, c.channels);
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x)
                for (unsigned ch = 0; ch < c.channels; ++ch)
                    t.texel(x, y)[ch] = static_cast<unsigned char>(pattern8(x, y, ch));
        const std::string file = m_dir.file(c.file);
        ASSERT_TRUE(saveImageFreeImage(W(file), t));
        EXPECT_EQ(identify("%z %[channels]", file), std::string("8 ") + c.channelsText);
        const auto pixels = pixelsOf(file, 8);
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x) {
                std::vector<long> expected;
                for (unsigned ch = 0; ch < c.channels; ++ch)
                    expected.push_back(pattern8(x, y, ch));
                std::vector<long> actual = pixels.at({int(x), int(y)});
                // ImageMagick may print more values than the texture has channels, for example
                // three for a grey pixel; the surplus is cut off before comparing.
                actual.resize(c.channels);
                EXPECT_EQ(actual, expected) << x << "," << y;
            }
        Texture<unsigned char> back;
        ASSERT_TRUE(loadImageFreeImage(W(file), back));
        // Must stop the test on a mismatch, because the comparison below reads as many elements
        // from back as t has.
        ASSERT_EQ(back.elementCount(), t.elementCount());
        EXPECT_TRUE(std::equal(t.data(), t.data() + t.elementCount(), back.data()));
    }
}

TEST_F(ImageFreeImage, VolumesAreStackedSliceBySlice)
{
    Texture<unsigned char> t;
    // Two wide, three high, four deep, one channel. The values z * 60 + y * 10 + x reach 201 at
    // most, so they fit a byte and name their own position.
    t.resize(2, 3, 4, 1);
    for (unsigned z = 0; z < 4; ++z)
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 2; ++x)
                t.texel(x, y, z)[0] = static_cast<unsigned char>(z * 60 + y * 10 + x);
    const std::string file = m_dir.file("volume.png");
    ASSERT_TRUE(saveImageFreeImage(W(file), t));
    // The slices are laid one below the other: 4 slices of 3 rows make 12 rows, and row y of slice
    // z lands at z * 3 + y. Slice 1, row 1 is therefore image row 4.
    EXPECT_EQ(identify("%w %h", file), "2 12");
    const auto pixels = pixelsOf(file, 8);
    EXPECT_EQ(pixels.at({1, 0})[0], 1);           // slice 0, row 0 on top
    EXPECT_EQ(pixels.at({0, 4})[0], 60 + 10);     // slice 1, row 1
    EXPECT_EQ(pixels.at({1, 11})[0], 180 + 20 + 1);

    Texture<float> volume;
    // The float path goes through its own conversion and must stack in the same way: 4 slices of 2
    // rows give a height of 8.
    volume.resize(2, 2, 4, 3);
    std::fill(volume.data(), volume.data() + volume.elementCount(), 0.5f);
    ASSERT_TRUE(saveImageFreeImage(W(m_dir.file("fvolume.png")), volume));
    EXPECT_EQ(identify("%w %h", m_dir.file("fvolume.png")), "2 8");
}

// Failures come in two forms. A channel count without a matching image type throws; an unknown
// format, a folder that does not exist or a format that cannot take the samples returns false.
// Callers have to handle both.
TEST_F(ImageFreeImage, WritingFailuresAreReported)
{
    Texture<unsigned char> two;
    two.resize(2, 2, 1, 2);
    Texture<float> twoF;
    twoF.resize(2, 2, 1, 2);
    for (const auto& attempt : std::vector<std::function<void()>>{
             [&] { saveImageFreeImage(W(m_dir.file("a.png")), two); },
             [&] { saveImageFreeImage(W(m_dir.file("a.png")), twoF); }}) {
        try {
            attempt();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "unsupported channel count for FreeImage");
        }
    }
    // The channel count is rejected before any output is created, so no empty file stays behind.
    EXPECT_FALSE(boost::filesystem::exists(m_dir.file("a.png")));

    Texture<unsigned char> rgb;
    rgb.resize(2, 2, 1, 3);
    std::fill(rgb.data(), rgb.data() + rgb.elementCount(), 7);
    EXPECT_FALSE(saveImageFreeImage(W(m_dir.file("a.unknownformat")), rgb));
    EXPECT_FALSE(saveImageFreeImage(W(m_dir.file("no-such-folder/a.png")), rgb));
    EXPECT_FALSE(saveImageFreeImage(W(m_dir.file("a.hdr")), rgb)); // Radiance takes floats only
    // An empty texture has no channels.
    EXPECT_THROW(saveImageFreeImage(W(m_dir.file("empty.png")), Texture<unsigned char>()), std::runtime_error);
}

// FreeImage truncates its output file before its Radiance writer refuses
// bytes; the save goes to a file beside the target, so the old image survives.
TEST_F(ImageFreeImage, ARefusedSaveKeepsTheOldFileAndASuccessfulOneReplacesIt)
{
    const std::string hdr = m_dir.file("keep.hdr");
    Texture<float> floats = floatTexture(2, 2, 3, {0.25f, 0.5f, 1.5f});
    ASSERT_TRUE(saveImageFreeImage(W(hdr), floats));
    const std::string before = lxtest::readFileBytes(hdr);
    ASSERT_FALSE(before.empty());

    // Bytes cannot go into a Radiance file, which makes this a save that is certain to fail on a
    // target that already exists.
    Texture<unsigned char> bytes;
    bytes.resize(2, 2, 1, 3);
    std::fill(bytes.data(), bytes.data() + bytes.elementCount(), 7);
    EXPECT_FALSE(saveImageFreeImage(W(hdr), bytes));
    EXPECT_EQ(lxtest::readFileBytes(hdr), before);

    const std::string png = m_dir.file("replace.png");
    // The old content is not an image, so the success below cannot depend on reading what was
    // there.
    ASSERT_TRUE(lxtest::writeFileBytes(png, "not an image yet"));
    ASSERT_TRUE(saveImageFreeImage(W(png), bytes));
    EXPECT_EQ(identify("%w %h", png), "2 2");

    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
        names.push_back(e.path().filename().string());
    // A directory iterator returns names in no particular order, so they are sorted before the
    // comparison. The list is exact: a temporary left by the refused save or by the successful
    // ones would add a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.hdr", "replace.png"})) << "no temporary left behind";
}

} // namespace
