/*
 * Exercises the engine's Texture, which keeps a byte, a half and a float image side by side, from
 * loading files to channel conversion, half copies and copy or move. A load is expected to fill
 * one image and leave the other two empty: EXR and Radiance files go to float or half as the
 * caller asks, PNG to bytes. EXR files are recognised by content as well as by extension, and the
 * tests damage small sound files to see the reader refuse them. Inputs are system images or files
 * written to a temporary directory.
 */
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace LUMERIX::mview;

namespace {

const std::string kWorlds = "/usr/share/blender/datafiles/studiolights/world";
const std::string kStudioHdr = "/usr/share/qtcreator/qml/qmlpuppet/mockfiles/images/preview_studio.hdr";

// A copy of an EXR file whose dataWindow attribute declares (0, 0) - (xMax, yMax).
std::string withDeclaredExrWindow(std::string bytes, std::int32_t xMax, std::int32_t yMax)
{
    // The bytes are a copy, so the caller's sound file stays intact. If the attribute is missing,
    // the failure is recorded and the bytes come back unchanged instead of being written at a
    // bogus offset.
    const auto pos = bytes.find("dataWindow");
    EXPECT_NE(pos, std::string::npos);
    if (pos == std::string::npos)
        return bytes;
    // Name, "box2i", size 16, then xMin yMin xMax yMax, little-endian.
    const std::size_t values = pos + std::strlen("dataWindow") + 1 + std::strlen("box2i") + 1 + 4;
    // The offset above is 10 + 1 + 5 + 1 + 4 = 21 bytes past the start of the name, counting both
    // terminating zeros. The box is overwritten in place, so the file keeps its length and its
    // small pixel data while the header claims another size.
    const std::int32_t box[4] = {0, 0, xMax, yMax};
    std::memcpy(&bytes[values], box, sizeof box);
    return bytes;
}

} // namespace

TEST(EngineTexture, BlenderWorldsLoadAsFloatOrHalfWithChannelNames)
{
    LXTEST_REQUIRE_ORACLE(std::filesystem::is_directory(kWorlds), "blender-data's studio worlds");
    lxtest::TempDir dir;
    // Counts the files really checked, since a folder without EXR files would otherwise pass with
    // an empty loop.
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kWorlds)) {
        if (entry.path().extension() != ".exr")
            continue;
        SCOPED_TRACE(entry.path().string());
        ++seen;
        // The same file under a capital extension goes to the OpenEXR reader too.
        const std::string capital = dir.file(entry.path().stem().string() + ".EXR");
        std::filesystem::copy_file(entry.path(), capital, std::filesystem::copy_options::overwrite_existing);
        for (bool asFloat : {true, false}) {
            Texture t;
            LUMERIX::utils::ImageHeaderInfo header;
            ASSERT_TRUE(t.load(lxtest::widePath(capital), asFloat, &header));
            // The two branches have different texture types, so one is cast to the common base and
            // the other converts to it. The checks can then be written once for both kinds of
            // load.
            const LUMERIX::utils::TextureBase& filled =
                asFloat ? static_cast<const LUMERIX::utils::TextureBase&>(t.floatImage()) : t.halfImage();
            const LUMERIX::utils::TextureBase& other =
                asFloat ? static_cast<const LUMERIX::utils::TextureBase&>(t.halfImage()) : t.floatImage();
            EXPECT_EQ(filled.width(), 1024u);
            EXPECT_EQ(filled.height(), 512u);
            // The number of channels follows the file and is not forced to three.
            EXPECT_EQ(filled.channels(), header.channelNames.size());
            EXPECT_EQ(other.elementCount(), 0u);
            EXPECT_EQ(t.byteImage().elementCount(), 0u);
            EXPECT_EQ(t.metaData.channelNames, header.channelNames);
            EXPECT_FALSE(header.channelNames.empty());
        }
    }
    EXPECT_EQ(seen, 8);
}

TEST(EngineTexture, RadianceHdrFillsHalfOrFloatWithThreeChannels)
{
    LXTEST_REQUIRE_ORACLE(std::filesystem::exists(kStudioHdr), "qtcreator-data's preview_studio.hdr");
    Texture asHalf, asFloat;
    ASSERT_TRUE(asHalf.load(lxtest::widePath(kStudioHdr), false));
    ASSERT_TRUE(asFloat.load(lxtest::widePath(kStudioHdr), true));
    EXPECT_EQ(asHalf.floatImage().elementCount(), 0u);
    EXPECT_EQ(asFloat.halfImage().elementCount(), 0u);
    ASSERT_EQ(asHalf.halfImage().width(), 256u);
    ASSERT_EQ(asHalf.halfImage().height(), 128u);
    ASSERT_EQ(asHalf.halfImage().channels(), 3u);
    ASSERT_EQ(asFloat.floatImage().width(), 256u);
    ASSERT_EQ(asFloat.floatImage().channels(), 3u);
    // A Radiance file brings no channel names, unlike EXR.
    EXPECT_TRUE(asFloat.metaData.channelNames.empty());
    // Loading as half must equal loading as float and rounding afterwards. Comparing bit patterns
    // leaves no tolerance in which a different conversion could hide.
    for (std::size_t i = 0; i < asFloat.floatImage().elementCount(); ++i)
        ASSERT_EQ(asHalf.halfImage().data()[i].bits(), half(asFloat.floatImage().data()[i]).bits());
}

TEST(EngineTexture, MissingFilesThrowForExrAndFailOtherwise)
{
    lxtest::TempDir dir;
    struct Case {
        const char* name;
        bool throws;
    };
    // A missing file has no content to examine, so the extension alone decides, whatever its case:
    // the EXR reader throws, while the others report failure through the return value.
    const Case cases[] = {{"missing.exr", true}, {"missing.Exr", true}, {"missing.hdr", false}, {"missing.png", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        Texture t;
        if (c.throws) {
            try {
                t.load(lxtest::widePath(path), true);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                // The whole message is compared, so the path must appear in it unaltered.
                EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
            }
        } else {
            EXPECT_FALSE(t.load(lxtest::widePath(path), true));
        }
    }
}

// FreeImage recognises EXR by content and has a reader of its own, which sizes
// the image by the header before anything is checked: a few hundred bytes that
// declare 20000 x 15000 float pixels would cost 3.6 GB. EXR content is read by
// the EXR reader and its checks whatever the file is called.
TEST(EngineTexture, ExrContentUnderAnyNameGoesThroughTheExrReader)
{
    lxtest::TempDir dir;
    LUMERIX::utils::Texture<float> source;
    source.resize(8, 6, 1, 3);
    // Values run from 0 to 1.5 in steps of 0.25, which half and float both hold exactly, and
    // neighbouring values differ, so shifted or swapped channels would show.
    for (std::size_t i = 0; i < source.elementCount(); ++i)
        source.data()[i] = 0.25f * static_cast<float>(i % 7);
    const std::string zip = dir.file("source.exr");
    ASSERT_TRUE(LUMERIX::utils::SaveOpenEXR(lxtest::widePath(zip), source, LUMERIX::utils::ImageHeaderInfo(), 3));
    const std::string sound = lxtest::readFileBytes(zip);
    struct Damage {
        const char* name;
        std::int32_t xMax, yMax;
        const char* error;   // the EXR reader's, as for the same file named .exr
    };
    // The window's maximum is inclusive, so 19999 and 14999 declare 20000 x 15000 pixels. The
    // second case stays just below the largest signed 32-bit value and has to be stopped by the
    // size limits.
    const Damage damages[] = {
        {"20000 x 15000 from a few hundred bytes", 19999, 14999, "Invalid data window in file "},
        {"beyond the texture limits", 0x7ffffff0, 0x7ffffff0, "Invalid size parameters"},
    };
    // A wrong extension in either case, and none at all, must make no difference to content that
    // is EXR.
    for (const char* name : {"sky.hdr", "sky.HDR", "sky.png", "sky"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_TRUE(lxtest::writeFileBytes(path, sound));
        for (bool asFloat : {true, false}) {
            Texture t;
            LUMERIX::utils::ImageHeaderInfo header;
            ASSERT_TRUE(t.load(lxtest::widePath(path), asFloat, &header));
            const LUMERIX::utils::TextureBase& filled =
                asFloat ? static_cast<const LUMERIX::utils::TextureBase&>(t.floatImage()) : t.halfImage();
            EXPECT_EQ(filled.width(), 8u);
            EXPECT_EQ(filled.height(), 6u);
            EXPECT_EQ(t.byteImage().elementCount(), 0u);
            EXPECT_EQ(t.metaData.channelNames, (std::vector<std::string>{"R", "G", "B"}));
            // Float texels must come back bit for bit; the half load is checked by its size and
            // channel names alone.
            if (asFloat) {
                ASSERT_EQ(t.floatImage().elementCount(), source.elementCount());
                EXPECT_EQ(std::memcmp(t.floatImage().data(), source.data(), source.elementCount() * sizeof(float)),
                          0);
            }
        }
        for (const Damage& d : damages) {
            SCOPED_TRACE(d.name);
            // Takes the place of the sound file under the same name, so header and name are the
            // same as in the load that succeeded.
            ASSERT_TRUE(lxtest::writeFileBytes(path, withDeclaredExrWindow(sound, d.xMax, d.yMax)));
            // Confirms that the file is far too small for the pixels it declares, so the refusal
            // has to come from checking the header.
            ASSERT_LT(std::filesystem::file_size(path), 1000u);
            for (bool asFloat : {true, false}) {
                Texture t;
                // This text contains neither expected message, so a load that throws nothing fails
                // the search below with a readable output.
                std::string error = "<nothing thrown>";
                try {
                    t.load(lxtest::widePath(path), asFloat);
                } catch (const std::exception& e) {
                    error = e.what();
                }
                EXPECT_NE(error.find(d.error), std::string::npos) << error;
                // Counts are unsigned, so a zero sum means that all three images stayed empty
                // after the exception.
                EXPECT_EQ(t.floatImage().elementCount() + t.halfImage().elementCount() + t.byteImage().elementCount(),
                          0u);
            }
        }
    }
}

// The readers of the common formats never hand EXR content to FreeImage's own
// EXR reader: it is refused there, as a file they cannot read.
TEST(EngineTexture, CommonFormatReaderRefusesExrContent)
{
    lxtest::TempDir dir;
    LUMERIX::utils::Texture<float> source;
    // The texel values are never compared here; a valid EXR file is all that is needed.
    source.resize(4, 4, 1, 3);
    const std::string path = dir.file("small.exr");
    ASSERT_TRUE(LUMERIX::utils::SaveOpenEXR(lxtest::widePath(path), source, LUMERIX::utils::ImageHeaderInfo(), 3));
    const std::string renamed = dir.file("small.hdr");
    // Combines both difficulties: EXR content under another extension, and a header that declares
    // far more pixels than the file holds.
    ASSERT_TRUE(lxtest::writeFileBytes(renamed, withDeclaredExrWindow(lxtest::readFileBytes(path), 19999, 14999)));
    for (const std::string& file : {path, renamed}) {
        SCOPED_TRACE(file);
        LUMERIX::utils::Texture<float> floats;
        LUMERIX::utils::Texture<unsigned char> bytes;
        // The float and the byte overload are separate entry points, and both have to refuse the
        // file by returning false.
        EXPECT_FALSE(LUMERIX::utils::loadImageFreeImage(lxtest::widePath(file), floats, true, nullptr));
        EXPECT_FALSE(LUMERIX::utils::loadImageFreeImage(lxtest::widePath(file), bytes));
        // A refused load must leave nothing behind in its output.
        EXPECT_EQ(floats.elementCount() + bytes.elementCount(), 0u);
    }
}

TEST(EngineTexture, PngFillsTheByteImageWhateverAsFloatSays)
{
    const std::string png = "/usr/share/pixmaps/debian-logo.png";
    LXTEST_REQUIRE_ORACLE(std::filesystem::exists(png), "a PNG in /usr/share/pixmaps");
    LXTEST_REQUIRE_PROGRAM("identify");
    Texture t;
    // Asks for float on purpose: an 8-bit file still lands in the byte image.
    ASSERT_TRUE(t.load(lxtest::widePath(png), true));
    EXPECT_EQ(t.floatImage().elementCount(), 0u);
    EXPECT_EQ(t.halfImage().elementCount(), 0u);
    // The expected size comes from ImageMagick's identify, a reader independent of the engine.
    EXPECT_EQ(std::to_string(t.byteImage().width()) + "x" + std::to_string(t.byteImage().height()),
              lxtest::identify("%wx%h", png));
}

TEST(EngineTexture, SetChannelCountRepeatsOrDropsChannels)
{
    struct Case {
        const char* name;
        std::size_t from, to;
    };
    const Case cases[] = {{"grey to three", 1, 3}, {"four to three", 4, 3}, {"three to four", 3, 4}, {"same", 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture t;
        // Two images are filled and the half image is left empty, which tests conversion of both
        // types and that an empty image is passed over, not allocated.
        t.floatImage().resize(5, 4, 1, c.from);
        t.byteImage().resize(5, 4, 1, c.from);
        // Texels hold their own index. The largest case has 5 * 4 * 4 = 80 elements, so the
        // indices fit a byte without wrapping.
        for (std::size_t i = 0; i < t.floatImage().elementCount(); ++i) {
            t.floatImage().data()[i] = static_cast<float>(i);
            t.byteImage().data()[i] = static_cast<unsigned char>(i);
        }
        t.setChannelCount(c.to);
        ASSERT_EQ(t.floatImage().channels(), c.to);
        ASSERT_EQ(t.byteImage().channels(), c.to);
        EXPECT_EQ(t.halfImage().elementCount(), 0u);
        for (std::size_t texel = 0; texel < 20; ++texel) {
            for (std::size_t i = 0; i < c.to; ++i) {
                // New channel i comes from old channel i % from. Grey is repeated three times,
                // four to three drops the last, and three to four repeats the first: for texel 2,
                // channel 3 lands at index 11 and is read from index 2 * 3 + 0 = 6.
                const std::size_t old = texel * c.from + i % c.from;
                ASSERT_EQ(t.floatImage().data()[texel * c.to + i], static_cast<float>(old));
                ASSERT_EQ(t.byteImage().data()[texel * c.to + i], static_cast<unsigned char>(old));
            }
        }
    }
}

TEST(EngineTexture, HalfCopyOfEveryImageKindIsInTheUnitRange)
{
    using LUMERIX::mview::Texture;
    struct Case {
        const char* kind;
        float expected[2];
    };
    // The expected values are exact in half precision, so they can be compared for equality.
    const Case cases[] = {{"byte", {0.0f, 1.0f}}, {"half", {0.25f, 1.0f}}, {"float", {0.5f, 1.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Texture texture;
        const std::string kind = c.kind;
        if (kind == "byte") {
            texture.byteImage().resize(2, 1, 1, 1);
            texture.byteImage().data()[0] = 0;
            texture.byteImage().data()[1] = 255;   // full scale is 1, not 255
        } else if (kind == "half") {
            texture.halfImage().resize(2, 1, 1, 1);
            texture.halfImage().data()[0] = half(0.25f);
            texture.halfImage().data()[1] = half(1.0f);
        } else {
            texture.floatImage().resize(2, 1, 1, 1);
            texture.floatImage().data()[0] = 0.5f;
            texture.floatImage().data()[1] = 1.0f;
        }
        LUMERIX::utils::Texture<half> out;
        // Takes its texels from whichever image is filled; half and float values pass through
        // unscaled, bytes are divided by 255.
        texture.toHalfTexture(out);
        ASSERT_EQ(out.width(), 2u);
        ASSERT_EQ(out.channels(), 1u);
        EXPECT_EQ(float(out.data()[0]), c.expected[0]);
        EXPECT_EQ(float(out.data()[1]), c.expected[1]);
    }
    // 128 / 255 rounds to the nearest half.
    Texture grey;
    grey.byteImage().resize(1, 1, 1, 1);
    grey.byteImage().data()[0] = 128;
    LUMERIX::utils::Texture<half> out;
    grey.toHalfTexture(out);
    // Neighbouring halves between 0.5 and 1 are 2^-11 apart, about 4.9e-4, so the tolerance is one
    // such step.
    EXPECT_NEAR(float(out.data()[0]), 128.0 / 255.0, 5e-4);
    Texture empty;
    // out still holds the grey texel from the call before, so this also shows that an empty source
    // clears the target instead of leaving it alone.
    empty.toHalfTexture(out);
    EXPECT_EQ(out.elementCount(), 0u);
}

// The images sit behind pointers: a copy must own its own texels, and a moved
// from texture must still hold (empty) images that can be filled again.
TEST(EngineTexture, CopiesAreDeepAndMovedFromTexturesStayUsable)
{
    using LUMERIX::mview::Texture;
    // The three images differ in size, channels and value, so an image copied into the wrong slot
    // or left out would be noticed.
    const auto filled = [] {
        Texture t;
        t.byteImage().resize(2, 1, 1, 1);
        t.byteImage().data()[0] = 7;
        t.halfImage().resize(1, 1, 1, 3);
        t.halfImage().data()[0] = half(0.5f);
        t.floatImage().resize(3, 2, 1, 1);
        t.floatImage().data()[0] = 2.5f;
        t.metaData.channelNames = {"Y"};
        return t;
    };
    struct Case {
        const char* name;
        bool copies;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        Texture (*from)(Texture& source);
    };
    // The assigned-to textures start with an image of their own, which must be
    // replaced, not merged.
    const Case cases[] = {
        {"copy construction", true, [](Texture& s) { Texture t(s); return t; }},
        {"copy assignment", true,
         [](Texture& s) {
             Texture t;
             // One texel to begin with; the check for 6 elements below fails if this image
             // survives the assignment.
             t.floatImage().resize(1, 1, 1, 1);
             t = s;
             return t;
         }},
        {"move construction", false, [](Texture& s) { Texture t(std::move(s)); return t; }},
        {"move assignment", false,
         [](Texture& s) {
             Texture t;
             t.floatImage().resize(1, 1, 1, 1);
             t = std::move(s);
             return t;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture source = filled();
        Texture target = c.from(source);
        ASSERT_EQ(target.byteImage().width(), 2u);
        EXPECT_EQ(target.byteImage().data()[0], 7);
        ASSERT_EQ(target.halfImage().channels(), 3u);
        EXPECT_EQ(float(target.halfImage().data()[0]), 0.5f);
        ASSERT_EQ(target.floatImage().elementCount(), 6u);
        EXPECT_EQ(target.floatImage().data()[0], 2.5f);
        EXPECT_EQ(target.metaData.channelNames, std::vector<std::string>{"Y"});
        if (c.copies) {
            // Writes go to the target and the source is read back, so texels shared by the two
            // would show at once.
            target.byteImage().data()[0] = 9;
            target.halfImage().data()[0] = half(1.0f);
            target.floatImage().data()[0] = -1.0f;
            EXPECT_EQ(source.byteImage().data()[0], 7);
            EXPECT_EQ(float(source.halfImage().data()[0]), 0.5f);
            EXPECT_EQ(source.floatImage().data()[0], 2.5f);
        } else {
            // Reading the counts already goes through the moved-from texture's image accessors, so
            // they must still lead to real, empty images and not to null pointers.
            EXPECT_EQ(source.byteImage().elementCount(), 0u);
            EXPECT_EQ(source.halfImage().elementCount(), 0u);
            EXPECT_EQ(source.floatImage().elementCount(), 0u);
            // An empty image is not enough; it must also accept a new size and hold texels again.
            source.floatImage().resize(1, 1, 1, 1);
            EXPECT_EQ(source.floatImage().elementCount(), 1u);
        }
    }
}
