/*
 * Checks reading and writing of OpenEXR textures against the command-line tools of the openexr
 * package, so that reader and writer are not only compared with each other. Tests typically save a
 * texture of known values into the fixture's temporary directory, let a tool describe or convert
 * the file, then load it and compare texels and the ImageHeaderInfo record. That record carries
 * names, layers, windows, flags and attributes both ways, so some tests pass a loaded record to
 * the next save. Others patch header bytes or cut files short and look at the resulting errors.
 */
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "SdkErrorText.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace LUMERIX::utils;

namespace {

const char* const kStudioLights = "/usr/share/blender/datafiles/studiolights/world";

// Element i of channel c of texel t holds 1000 * c + t (+ a fraction), so any
// channel or texel mix-up shows.
template <typename T>
Texture<T> pattern(std::size_t w, std::size_t h, std::size_t c)
{
    Texture<float> f;
    f.resize(w, h, 1, c);
    // The value is 100 * k + t % 97 + 0.25, so channel 2 of texel 7 holds 207.25. The remainder
    // stays below 100, which keeps the channels' ranges apart; texels 97 apart repeat. Half floats
    // represent multiples of 0.25 exactly only up to 512, which matters to tests that compare a
    // half file with the float pattern.
    for (std::size_t t = 0; t < w * h; ++t)
        for (std::size_t k = 0; k < c; ++k)
            f.data()[t * c + k] = static_cast<float>(100 * k + t % 97) + 0.25f;
    if constexpr (std::is_same_v<T, float>) {
        return f;
    } else {
        Texture<T> out;
        out.assignFromFloat(f, false);
        return out;
    }
}

// Returns the tool's printed description of a file. A failing tool is recorded as a test failure,
// but its output is still returned, since a function with a result cannot use the ASSERT macros.
std::string exrheader(const std::string& path)
{
    const auto r = lxtest::runCommand("exrheader '" + path + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Fixture for the tests below. The requirement sits in SetUp because exrheader is the independent
// witness for what was really written.
class OpenExr : public ::testing::Test {
protected:
    void SetUp() override
    {
        LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("exrheader"), "exrheader (package openexr)");
    }
    // GoogleTest builds a new fixture object for each test, so files do not carry over between
    // tests. Within a test, loops often reuse a file name and overwrite it.
    lxtest::TempDir dir;
};

// Writes a pattern texture whose file channels get the given names, in the
// given order of texture channels.
std::string writeNamed(const lxtest::TempDir& dir, const std::string& file, const std::vector<std::string>& names,
                       std::size_t w = 3, std::size_t h = 2)
{
    // At the default 3 x 2 size, six channels reach at most 505.25, which a half still holds
    // exactly, so callers can compare with pattern<float>.
    const auto t = pattern<half>(w, h, names.size());
    ImageHeaderInfo info;
    info.channelNames = names;
    const std::string path = dir.file(file);
    EXPECT_TRUE(SaveOpenEXR(lxtest::widePath(path), t, info, 0));
    return path;
}

// Pins the grouping rules. Plain R, G, B or Y form the group "color", which comes first, and other
// plain channels follow in name order as groups of their own, A included. The part before the dot
// names a layer, whose alpha does belong to it: "beauty.Y" and "beauty.A" share {0, 2}. Inside a
// group the order is R G B or Y A, while the file itself lists channels by name.
TEST_F(OpenExr, ChannelGroupingAndOrdering)
{
    using Layers = std::map<std::string, std::pair<std::size_t, std::size_t>>;
    struct Case {
        const char* name;
        std::vector<std::string> written;
        std::vector<std::string> order;   // expected texture channel order
        // Maps a group to its first and one-past-last texture channel: {3, 6} covers channels 3, 4
        // and 5.
        Layers layers;
        // Expected state of bit 0 of channelFlags, set when no group counts as colour. A plain R
        // beside a dotted channel is one such case, because plain names lose their colour role in
        // a layered file.
        bool noColour;
    } cases[] = {
        {"BGR", {"B", "G", "R"}, {"R", "G", "B"}, {{"color", {0, 3}}}, false},
        {"ABGR", {"A", "B", "G", "R"}, {"R", "G", "B", "A"}, {{"color", {0, 3}}, {"A", {3, 4}}}, false},
        {"Y", {"Y"}, {"Y"}, {{"color", {0, 1}}}, false},
        {"AY", {"A", "Y"}, {"Y", "A"}, {{"color", {0, 1}}, {"A", {1, 2}}}, false},
        {"Z", {"Z"}, {"Z"}, {{"Z", {0, 1}}}, true},
        {"two layers",
         {"a.B", "a.G", "a.R", "color.B", "color.G", "color.R"},
         {"color.R", "color.G", "color.B", "a.R", "a.G", "a.B"},
         {{"a", {3, 6}}, {"color", {0, 3}}},
         false},
        {"plain R beside depth.Z", {"R", "depth.Z"}, {"R", "depth.Z"}, {{"R", {0, 1}}, {"depth", {1, 2}}}, true},
        {"leading dot is no layer", {".Z", "B", "G", "R"}, {"R", "G", "B", ".Z"},
         {{"color", {0, 3}}, {".Z", {3, 4}}}, false},
        {"layer with luminance", {"beauty.A", "beauty.Y", "n.X"}, {"beauty.Y", "beauty.A", "n.X"},
         {{"beauty", {0, 2}}, {"n", {2, 3}}}, false},
        {"RGB with extras", {"B", "G", "R", "Z", "A", "N"}, {"R", "G", "B", "A", "N", "Z"},
         {{"color", {0, 3}}, {"A", {3, 4}}, {"N", {4, 5}}, {"Z", {5, 6}}}, false},
        {"lower case is no colour", {"b", "g", "r"}, {"b", "g", "r"}, {{"b", {0, 1}}, {"g", {1, 2}}, {"r", {2, 3}}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeNamed(dir, "grouping.exr", c.written);
        const std::string header = exrheader(path);
        // The leading spaces are part of the match: without them "R" would also be found at the
        // end of "a.R".
        for (const auto& n : c.written)
            EXPECT_TRUE(contains(header, "    " + n + ", 16-bit floating-point")) << n << "\n" << header;

        Texture<float> t;
        ImageHeaderInfo info;
        ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(path), t, &info));
        EXPECT_EQ(info.channelNames, c.order);
        EXPECT_EQ(info.layers, c.layers);
        EXPECT_EQ((info.channelFlags & 1) != 0, c.noColour);
        // Bit 0 of pixelFlags tells that the file's channels are half, even though the texture
        // being filled is float.
        EXPECT_EQ(info.pixelFlags & 1, 1);
        ASSERT_EQ(t.channels(), c.written.size());
        // Texture channel p holds what was written under the name it now has.
        const Texture<float> written = pattern<float>(3, 2, c.written.size());
        for (std::size_t p = 0; p < c.order.size(); ++p) {
            // For the BGR case, texture channel 0 is now "R", which was written as channel 2, so
            // its texels must start at 200.25.
            const std::size_t source =
                std::find(c.written.begin(), c.written.end(), c.order[p]) - c.written.begin();
            for (std::size_t texel = 0; texel < 6; ++texel)
                EXPECT_EQ(t.data()[texel * t.channels() + p], written.data()[texel * c.written.size() + source])
                    << c.order[p];
        }
    }
}

// A layer whose channels the library's sorted order interleaves with a
// nested layer ("a.G.B" sorts between "a.G" and "a.R") still gives every file
// channel its own texture channel: none is overwritten, none left unfilled.
TEST_F(OpenExr, InterleavedLayersKeepEveryChannel)
{
    const std::vector<std::string> written = {"a.B", "a.G", "a.G.B", "a.G.G", "a.G.R", "a.R"};
    const std::string path = writeNamed(dir, "interleaved.exr", written);
    const std::string header = exrheader(path);
    std::size_t last = 0;
    for (const auto& n : written) {
        // Looks up the position of each name in the printed header; growing positions prove that
        // the file really interleaves the two layers, which is the situation under test.
        const std::size_t at = header.find("    " + n + ", 16-bit floating-point");
        ASSERT_NE(at, std::string::npos) << n << "\n" << header;
        EXPECT_GT(at, last) << "the file lists its channels in another order: " << n;
        last = at;
    }

    Texture<float> t;
    ImageHeaderInfo info;
    ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(path), t, &info));
    ASSERT_EQ(t.channels(), written.size());
    // Sorting a copy checks only that the names are a permutation of those written. The order
    // chosen for the texture is left open, and the loop below follows whatever names were given.
    std::vector<std::string> sortedNames = info.channelNames;
    std::sort(sortedNames.begin(), sortedNames.end());
    EXPECT_EQ(sortedNames, written);
    // Texture channel p holds what was written under the name it now has.
    const Texture<float> source = pattern<float>(3, 2, written.size());
    for (std::size_t p = 0; p < info.channelNames.size(); ++p) {
        const auto found = std::find(written.begin(), written.end(), info.channelNames[p]);
        ASSERT_NE(found, written.end()) << p;
        const std::size_t k = static_cast<std::size_t>(found - written.begin());
        for (std::size_t texel = 0; texel < 6; ++texel)
            EXPECT_EQ(t.data()[texel * t.channels() + p], source.data()[texel * written.size() + k]) << p;
    }
}

// A record without names gets them from the channel count: 4, 3 and 1 channels become RGBA, RGB
// and Y. Other counts, or a set no-colour bit, give numbered names.
TEST_F(OpenExr, FreshRecordNamesChannelsAndWindows)
{
    struct Case {
        std::size_t channels;
        bool noColour;
        std::vector<std::string> names;
    } cases[] = {
        {4, false, {"R", "G", "B", "A"}}, {3, false, {"R", "G", "B"}}, {1, false, {"Y"}},
        {2, false, {"Chan00", "Chan01"}}, {1, true, {"Chan00"}},      {3, true, {"Chan00", "Chan01", "Chan02"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + (c.noColour ? " no colour" : ""));
        const auto t = pattern<float>(5, 4, c.channels);
        ImageHeaderInfo info;
        info.channelFlags = c.noColour ? 1 : 0;
        const std::string path = dir.file("fresh.exr");
        ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(path), t, info, 3));
        const std::string header = exrheader(path);
        for (const auto& n : c.names)
            EXPECT_TRUE(contains(header, "    " + n + ", 32-bit floating-point, sampling 1 1")) << header;
        // The file stores inclusive corners, so a 5 x 4 texture ends at (4 3).
        EXPECT_TRUE(contains(header, "dataWindow (type box2i): (0 0) - (4 3)")) << header;
        EXPECT_TRUE(contains(header, "displayWindow (type box2i): (0 0) - (4 3)")) << header;
        EXPECT_TRUE(contains(header, "lineOrder (type lineOrder): increasing y")) << header;
        EXPECT_TRUE(contains(header, "pixelAspectRatio (type float): 1")) << header;
    }
    // Numbers are zero-based and padded to two digits but may grow: the last of 101 names is
    // Chan100, not a cut-off Chan00.
    EXPECT_EQ(defaultExrChannelNames(101, true).back(), "Chan100");
    EXPECT_EQ(defaultExrChannelNames(11, true)[10], "Chan10");
    EXPECT_TRUE(defaultExrChannelNames(0, true).empty());
}

TEST_F(OpenExr, CompressionCodesReachTheFile)
{
    struct Case {
        int code;
        const char* shown;   // exrheader's wording
    } cases[] = {{0, "none"}, {1, "run-length encoding"}, {2, "zip, individual scanlines"},
                 {3, "zip, multi-scanline blocks"}, {4, "piz"}, {5, "pxr24"}, {6, "b44"}, {7, "b44a"}};
    const auto t = pattern<float>(16, 16, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string path = dir.file("compression.exr");
        ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(path), t, ImageHeaderInfo(), c.code));
        const std::string header = exrheader(path);
        // The parentheses are escaped because they are literal text, and the closing newline makes
        // the match complete: without it "b44" would also accept "b44a".
        EXPECT_TRUE(std::regex_search(header, std::regex(std::string("compression \\(type compression\\): ") +
                                                         c.shown + "\n")))
            << header;
        Texture<float> back;
        ImageHeaderInfo info;
        LoadOpenEXR(lxtest::widePath(path), back, &info);
        const char* const names[] = {"NO_COMPRESSION",  "RLE_COMPRESSION", "ZIPS_COMPRESSION",
                                     "ZIP_COMPRESSION", "PIZ_COMPRESSION", "PXR24_COMPRESSION",
                                     "B44_COMPRESSION", "B44A_COMPRESSION"};
        ASSERT_EQ(info.attributes.count("compression"), 1u);
        EXPECT_EQ(std::get<std::string>(info.attributes.at("compression").value), names[c.code]);
        EXPECT_EQ(info.attributes.at("compression").textOnly, 1);
        if (c.code <= 4) {   // lossless methods
            // PXR24 rounds 32-bit floats to 24 bits, and the B44 methods are lossy for half data,
            // so exact bytes are asked only of codes 0 to 4. The default names RGB load in the
            // same order, which allows a plain memory comparison.
            EXPECT_EQ(std::memcmp(back.data(), t.data(), t.elementCount() * sizeof(float)), 0);
        }
    }
}

TEST_F(OpenExr, HalfAndFloatChannels)
{
    // Float file read into a half texture converts; half file sets the flag.
    const auto f = pattern<float>(4, 3, 3);
    const std::string floats = dir.file("float.exr");
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(floats), f, ImageHeaderInfo(), 4));
    Texture<half> h;
    ImageHeaderInfo info;
    ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(floats), h, &info));
    EXPECT_EQ(info.pixelFlags & 1, 0);
    for (std::size_t i = 0; i < f.elementCount(); ++i)
        EXPECT_EQ(static_cast<float>(h.data()[i]), static_cast<float>(half(f.data()[i])));

    const std::string halves = dir.file("half.exr");
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(halves), h, ImageHeaderInfo(), 3));
    EXPECT_TRUE(contains(exrheader(halves), "R, 16-bit floating-point"));
    Texture<float> back;
    ImageHeaderInfo halfInfo;
    ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(halves), back, &halfInfo));
    EXPECT_EQ(halfInfo.pixelFlags & 1, 1);

    // writeOpenEXR follows the flag.
    const std::string again = dir.file("again.exr");
    // SaveOpenEXR stores the texture's own element type, while writeOpenEXR goes by bit 0 of
    // pixelFlags. The same float texture is therefore written as 16-bit with halfInfo and as
    // 32-bit with a fresh record.
    ASSERT_TRUE(writeOpenEXR(lxtest::widePath(again), back, halfInfo, 3));
    EXPECT_TRUE(contains(exrheader(again), "G, 16-bit floating-point"));
    ASSERT_TRUE(writeOpenEXR(lxtest::widePath(again), back, ImageHeaderInfo(), 3));
    EXPECT_TRUE(contains(exrheader(again), "G, 32-bit floating-point"));

    // One float channel among half ones leaves the flag clear: combine a half
    // file's layer with a float file's through exrmultiview.
    if (lxtest::haveOracleProgram("exrmultiview")) {
        const std::string mixed = dir.file("mixed.exr");
        const auto r = lxtest::runCommand("exrmultiview -z zip left '" + halves + "' right '" + floats + "' '" +
                                          mixed + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ImageHeaderInfo mixedInfo;
        // The loader prints a line for attribute types it cannot convert, such as the view list of
        // a multi-view file. Capturing keeps that out of the test log.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(mixed), back, &mixedInfo));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(mixedInfo.pixelFlags & 1, 0);
    }
}

TEST_F(OpenExr, DataWindowOffsetsRoundTrip)
{
    const auto t = pattern<float>(6, 5, 2);
    ImageHeaderInfo info;
    info.channelNames = {"Y", "A"};
    // The record holds x, y, width and height, the file inclusive corners: 10 + 6 - 1 = 15 and 20
    // + 5 - 1 = 24. The size must equal the texture's 6 x 5 for the window to be used.
    info.dataWindow = {10, 20, 6, 5};
    info.displayWindow = {0, 0, 1920, 1080};
    const std::string path = dir.file("window.exr");
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(path), t, info, 3));
    const std::string header = exrheader(path);
    EXPECT_TRUE(contains(header, "dataWindow (type box2i): (10 20) - (15 24)")) << header;
    EXPECT_TRUE(contains(header, "displayWindow (type box2i): (0 0) - (1919 1079)")) << header;

    Texture<float> back;
    ImageHeaderInfo read;
    ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(path), back, &read));
    EXPECT_EQ(read.dataWindow, (std::array<std::int32_t, 4>{10, 20, 6, 5}));
    EXPECT_EQ(read.displayWindow, (std::array<std::int32_t, 4>{0, 0, 1920, 1080}));
    ASSERT_EQ(back.width(), 6u);
    ASSERT_EQ(back.height(), 5u);
    EXPECT_EQ(std::memcmp(back.data(), t.data(), t.elementCount() * sizeof(float)), 0);
    // The attribute's text keeps the corners as stored in the file, unlike the displayWindow
    // field, which holds sizes.
    EXPECT_EQ(std::get<std::string>(read.attributes.at("displayWindow").value), "0 0 1919 1079");
    EXPECT_EQ(read.attributes.at("displayWindow").textOnly, 1);
    EXPECT_EQ(std::get<std::string>(read.attributes.at("channels").value), "\"A\" \"Y\" ");
    EXPECT_EQ(std::get<std::string>(read.attributes.at("lineOrder").value), "INCREASING_Y");

    // Writing that texture with the record gives the same windows again.
    const std::string again = dir.file("window2.exr");
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(again), back, read, 3));
    EXPECT_TRUE(contains(exrheader(again), "dataWindow (type box2i): (10 20) - (15 24)"));

    // A record whose data window does not have the texture's size is ignored.
    const auto other = pattern<float>(3, 3, 2);
    // The texture has two channels because the record still carries two names, and a differing
    // count would be refused before the window matters.
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(again), other, read, 3));
    EXPECT_TRUE(contains(exrheader(again), "dataWindow (type box2i): (0 0) - (2 2)"));
}

TEST_F(OpenExr, StandardAttributesFromExrstdattr)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("exrstdattr"), "exrstdattr (package openexr)");
    const std::string plain = writeNamed(dir, "plain.exr", {"R", "G", "B"});
    const std::string tagged = dir.file("tagged.exr");
    const auto r = lxtest::runCommand(
        "exrstdattr -xDensity 72 -pixelAspectRatio 2 -chromaticities 0.7 0.3 0.2 0.7 0.1 0.05 0.32 0.33 "
        "-adoptedNeutral 0.31 0.32 -comments 'a comment' -owner me -int myInt 5 -float myFloat 0.5 "
        "-string FOO first -string Foo second -keyCode 1 2 3 4 5 6 20 -timeCode 1 2 -framesPerSecond 24 1 '" +
        plain + "' '" + tagged + "'");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    Texture<float> t;
    ImageHeaderInfo info;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(tagged), t, &info));
    const std::string printed = testing::internal::GetCapturedStdout();
    // Attributes of these types are reported and dropped, so they are missing from the record and
    // also from the file rewritten further down.
    EXPECT_TRUE(contains(printed, "Unknown attribute type: keycode\n")) << printed;
    EXPECT_TRUE(contains(printed, "Unknown attribute type: timecode\n")) << printed;
    EXPECT_TRUE(contains(printed, "Unknown attribute type: rational\n")) << printed;
    EXPECT_EQ(info.attributes.count("keyCode"), 0u);

    ASSERT_TRUE(info.hasPixelSize);
    // The density is in pixels per inch and the record in millimetres: 25.4 / 72 is about 0.353.
    // The aspect ratio is width over height, so a ratio of 2 halves the height.
    EXPECT_FLOAT_EQ(info.pixelWidth, 25.4f / 72.0f);
    EXPECT_FLOAT_EQ(info.pixelHeight, 25.4f / 72.0f / 2.0f);
    ASSERT_TRUE(info.hasChromaticities);
    const std::array<float, 8> chroma{0.7f, 0.3f, 0.2f, 0.7f, 0.1f, 0.05f, 0.32f, 0.33f};
    EXPECT_EQ(info.chromaticities, chroma);
    ASSERT_TRUE(info.hasAdoptedNeutral);
    EXPECT_EQ(info.adoptedNeutral, (std::array<float, 2>{0.31f, 0.32f}));
    // The density has moved into the pixel size and is not kept as an attribute as well, so there
    // is one source for it on writing.
    EXPECT_EQ(info.attributes.count("xDensity"), 0u);
    // Attribute names are looked up without regard to case, as "COMMENTS" and "myint" show.
    EXPECT_EQ(info.textAttribute("COMMENTS"), "a comment");
    EXPECT_EQ(info.textAttribute("myInt"), "");   // a number, not text
    EXPECT_EQ(std::get<std::int32_t>(info.attributes.at("myint").value), 5);
    EXPECT_EQ(std::get<float>(info.attributes.at("myFloat").value), 0.5f);
    // FOO and Foo are one entry: the first name in the library's order stays,
    // the later value wins.
    ASSERT_EQ(info.attributes.count("foo"), 1u);
    EXPECT_EQ(info.attributes.find("foo")->first, "FOO");
    EXPECT_EQ(info.textAttribute("foo"), "second");

    // Written back: every retained attribute that is not text-only, plus the
    // pixel size, chromaticities and adopted neutral; PIZ and increasing y.
    const std::string out = dir.file("rewritten.exr");
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(out), t, info, 4));
    const std::string header = exrheader(out);
    // The pixel size is converted back: 25.4 / pixelWidth gives 72, and pixelWidth / pixelHeight
    // gives the aspect ratio of 2.
    EXPECT_TRUE(contains(header, "xDensity (type float): 72")) << header;
    EXPECT_TRUE(contains(header, "pixelAspectRatio (type float): 2")) << header;
    EXPECT_TRUE(contains(header, "comments (type string): \"a comment\"")) << header;
    EXPECT_TRUE(contains(header, "owner (type string): \"me\"")) << header;
    EXPECT_TRUE(contains(header, "myInt (type int): 5")) << header;
    EXPECT_TRUE(contains(header, "myFloat (type float): 0.5")) << header;
    EXPECT_TRUE(contains(header, "FOO (type string): \"second\"")) << header;
    EXPECT_TRUE(contains(header, "red   (0.7 0.3)")) << header;
    EXPECT_TRUE(contains(header, "adoptedNeutral (type v2f): (0.31 0.32)")) << header;
    EXPECT_TRUE(contains(header, "compression (type compression): piz")) << header;
    EXPECT_TRUE(contains(header, "lineOrder (type lineOrder): increasing y")) << header;
    EXPECT_FALSE(contains(header, "keyCode")) << header;

    // A float attribute named XDENSITY is the pixel density too.
    const std::string upper = dir.file("upper.exr");
    // 254 pixels per inch make 25.4 / 254 = 0.1 mm; the plain file has square pixels, so height
    // equals width.
    ASSERT_EQ(lxtest::runCommand("exrstdattr -float XDENSITY 254 '" + plain + "' '" + upper + "'").exitCode, 0);
    ImageHeaderInfo upperInfo;
    ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(upper), t, &upperInfo));
    ASSERT_TRUE(upperInfo.hasPixelSize);
    EXPECT_FLOAT_EQ(upperInfo.pixelWidth, 0.1f);
    EXPECT_FLOAT_EQ(upperInfo.pixelHeight, 0.1f);
}

TEST_F(OpenExr, TiledInputFromExrmaketiled)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("exrmaketiled"), "exrmaketiled (package openexr)");
    // Neither side is a multiple of the 16 x 8 tile: 70 = 4 * 16 + 6 and 33 = 4 * 8 + 1. Partly
    // filled tiles at the right and bottom edges are thus covered as well.
    const auto t = pattern<float>(70, 33, 4);
    const std::string scan = dir.file("scan.exr");
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(scan), t, ImageHeaderInfo(), 0));
    // The option -m stores smaller mipmap levels as well and -o only one level. In both cases the
    // texture must have the full 70 x 33 size.
    for (const char* mode : {"-o -z piz", "-m -z piz", "-o -z none", "-m -z none"}) {
        SCOPED_TRACE(mode);
        const std::string tiled = dir.file("tiled.exr");
        const auto r = lxtest::runCommand(std::string("exrmaketiled ") + mode + " -t 16 8 '" + scan + "' '" +
                                          tiled + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(contains(exrheader(tiled), "tiles (type tiledesc)"));
        Texture<float> back;
        ImageHeaderInfo info;
        testing::internal::CaptureStdout();   // the tile description has no conversion
        ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(tiled), back, &info));
        EXPECT_TRUE(contains(testing::internal::GetCapturedStdout(), "Unknown attribute type: tiledesc"));
        ASSERT_EQ(back.width(), 70u);
        ASSERT_EQ(back.height(), 33u);
        EXPECT_EQ(info.channelNames, (std::vector<std::string>{"R", "G", "B", "A"}));
        EXPECT_EQ(std::memcmp(back.data(), t.data(), t.elementCount() * sizeof(float)), 0);
    }
}

// A copy of the file whose dataWindow attribute declares (0, 0) - (xMax, yMax).
std::string withDataWindow(std::string bytes, std::int32_t xMax, std::int32_t yMax)
{
    const auto pos = bytes.find("dataWindow");
    EXPECT_NE(pos, std::string::npos);
    if (pos == std::string::npos)
        return bytes;
    // Name, "box2i", size 16, then xMin yMin xMax yMax, little-endian.
    const std::size_t values = pos + std::strlen("dataWindow") + 1 + std::strlen("box2i") + 1 + 4;
    // The values start 10 + 1 + 5 + 1 + 4 = 21 bytes after the start of the name. These 16 bytes
    // are overwritten in place, so the file keeps its length and what follows stays where it was.
    // The copy uses host byte order, which matches the file on little-endian machines.
    const std::int32_t box[4] = {0, 0, xMax, yMax};
    std::memcpy(&bytes[values], box, sizeof box);
    return bytes;
}

// A copy of the file whose attribute `name` holds `value` (size field adjusted;
// what follows the header is left where it was, so only the header is sound).
std::string withAttribute(const std::string& bytes, const std::string& name, const std::string& value)
{
    // After magic and version: name \0 type \0 size value ..., then a \0.
    std::size_t at = 8;
    // An empty name, that is a lone zero byte, ends the attribute list. The walk relies on a
    // well-formed header, such as the writer's own, because the search results are used without a
    // check.
    while (at < bytes.size() && bytes[at] != '\0') {
        const std::size_t nameEnd = bytes.find('\0', at);
        const std::size_t typeEnd = bytes.find('\0', nameEnd + 1);
        std::int32_t size = 0;
        std::memcpy(&size, &bytes[typeEnd + 1], 4);
        // One byte for the terminator of the type name and four for the size field.
        const std::size_t valueAt = typeEnd + 5;
        if (bytes.compare(at, nameEnd - at, name) == 0) {
            const auto newSize = static_cast<std::int32_t>(value.size());
            // Joins the unchanged bytes up to the type's terminator, the new size, the new value
            // and the bytes after the old value. A value of another length therefore shifts the
            // rest of the file.
            return bytes.substr(0, typeEnd + 1) + std::string(reinterpret_cast<const char*>(&newSize), 4) + value
                + bytes.substr(valueAt + static_cast<std::size_t>(size));
        }
        at = valueAt + static_cast<std::size_t>(size);
    }
    ADD_FAILURE() << "no attribute " << name;
    return bytes;
}

// A channel list value: `count` float channels named c0000, c0001, ...
std::string floatChannelList(int count)
{
    std::string list;
    for (int i = 0; i < count; ++i) {
        char name[16];
        // Padding to four digits keeps the names in sorted order, since "c0009" comes before
        // "c0010" while "c9" would not come before "c10".
        std::snprintf(name, sizeof name, "c%04d", i);
        list += name;
        list += '\0';
        const std::int32_t fields[4] = {2 /* FLOAT */, 0 /* pLinear and reserved */, 1, 1};
        list.append(reinterpret_cast<const char*>(fields), sizeof fields);
    }
    // An extra zero byte closes the list. An entry takes 5 + 1 + 16 = 22 bytes, so 1025 channels
    // make 22551 bytes.
    return list + '\0';
}

// Headers of a few hundred bytes that declare windows the texture limits or the
// file cannot hold are refused before the library sizes its tables by them (one
// entry per scan line and chunk) and before the texture is allocated.
TEST_F(OpenExr, DeclaredWindowsAreCheckedBeforeAllocating)
{
    const auto source = pattern<float>(64, 48, 3);
    const std::string zip = dir.file("zip.exr");
    const std::string none = dir.file("none.exr");
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(zip), source, ImageHeaderInfo(), 3));
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(none), source, ImageHeaderInfo(), 0));
    std::string tiled;
    if (lxtest::haveProgram("exrmaketiled")) {
        tiled = dir.file("tiled.exr");
        const auto r = lxtest::runCommand("exrmaketiled -o -t 16 8 -z piz '" + zip + "' '" + tiled + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    // kLimits stands for windows larger than a texture may be, kFile for windows a texture could
    // have but whose pixels the file is too short to hold. The two are told apart by the error
    // text.
    enum Outcome { kLimits, kFile };
    struct Case {
        const char* name;
        std::string from;
        std::int32_t xMax, yMax;
        Outcome outcome;
        const char* window;   // as exrheader prints it; null where exrheader itself fails or sizes tables by it
    };
    // The limit lies at 65536 per side: xMax 65535 is just allowed and 65536 means 65537 columns.
    // The case with xMax 2999 would need 3000 * 48 * 3 * 4 = 1728000 bytes of raw pixels, whereas
    // its source file holds 64 * 48 * 3 * 4 = 36864.
    const std::vector<Case> cases = {
        {"2^31 x 2^31, uncompressed", none, 0x7ffffff0, 0x7ffffff0, kLimits, nullptr},
        {"2^31 rows, ZIP", zip, 63, 0x7ffffff0, kLimits, nullptr},
        {"one column past the limit", zip, 65536, 47, kLimits, "(0 0) - (65536 47)"},
        {"largest texture from a few hundred bytes of ZIP", zip, 65535, 65535, kFile, nullptr},
        {"uncompressed, wider than the file holds", none, 2999, 47, kFile, "(0 0) - (2999 47)"},
        {"tiled, 2^31 x 2^31", tiled, 0x7ffffff0, 0x7ffffff0, kLimits, nullptr},
        {"tiled, largest texture", tiled, 65535, 65535, kFile, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.from.empty())
            continue;   // exrmaketiled missing: the tiled cases cannot be made
        const std::string path = dir.file("declared.exr");
        ASSERT_TRUE(lxtest::writeFileBytes(path, withDataWindow(lxtest::readFileBytes(c.from), c.xMax, c.yMax)));
        if (c.window) {
            EXPECT_TRUE(contains(exrheader(path), std::string("dataWindow (type box2i): ") + c.window));
        }
        // Float and half textures go through separate overloads or instantiations, so the refusal
        // is checked for both.
        for (bool asHalf : {false, true}) {
            SCOPED_TRACE(asHalf ? "half" : "float");
            Texture<float> floats;
            Texture<half> halves;
            ImageHeaderInfo info;
            std::string error = "<nothing thrown>";
            // GoogleTest allows one capture of stdout at a time. The exception is caught before
            // the capture is ended, as otherwise the next round could not start its own.
            testing::internal::CaptureStdout();
            try {
                if (asHalf)
                    LoadOpenEXR(lxtest::widePath(path), halves, &info);
                else
                    LoadOpenEXR(lxtest::widePath(path), floats, &info);
            } catch (const std::exception& e) {
                // The helper returns the bare text for an SDK error and wraps other exceptions in
                // "<not an SDK error: ...>", so the comparisons below also check the kind of
                // exception.
                error = lxtest::sdkMessage(e);
            }
            testing::internal::GetCapturedStdout();
            if (c.outcome == kLimits)
                EXPECT_EQ(error, "Invalid size parameters");
            else
                EXPECT_EQ(error, "<not an SDK error: Invalid data window in file " + path + ">");
            // One of the two textures is unused in this round and empty anyway, so the sum being
            // zero means that the refused load allocated no texels.
            EXPECT_EQ(floats.elementCount() + halves.elementCount(), 0u);
        }
    }

    // More channels than a texture holds: the header alone is rewritten, and
    // exrheader reads the channel list back from it.
    const std::string channels = dir.file("channels.exr");
    ASSERT_TRUE(lxtest::writeFileBytes(channels, withAttribute(lxtest::readFileBytes(zip), "channels",
                                                               floatChannelList(int(kMaxTextureChannels) + 1))));
    const std::string listed = exrheader(channels);
    EXPECT_TRUE(contains(listed, "c0000, 32-bit floating-point"));
    // With one channel more than kMaxTextureChannels, the last zero-based name is c1024. Finding
    // it proves that the patched list is readable, so the refusal below comes from the count.
    EXPECT_TRUE(contains(listed, "c1024, 32-bit floating-point"));
    for (bool asHalf : {false, true}) {
        SCOPED_TRACE(asHalf ? "half" : "float");
        Texture<float> floats;
        Texture<half> halves;
        testing::internal::CaptureStdout();
        EXPECT_EQ(lxtest::sdkErrorOf([&] {
                      if (asHalf)
                          LoadOpenEXR(lxtest::widePath(channels), halves, nullptr);
                      else
                          LoadOpenEXR(lxtest::widePath(channels), floats, nullptr);
                  }),
                  "Invalid size parameters");
        testing::internal::GetCapturedStdout();
    }

    // The checks leave complete files alone, uncompressed ones included.
    for (const std::string& file : {zip, none}) {
        Texture<float> back;
        ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(file), back, nullptr));
        EXPECT_EQ(std::memcmp(back.data(), source.data(), source.elementCount() * sizeof(float)), 0);
    }
}

TEST_F(OpenExr, LayeredFileFromExrmultiview)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("exrmultiview"), "exrmultiview (package openexr)");
    const std::string left = writeNamed(dir, "left.exr", {"R", "G", "B"});
    const std::string right = writeNamed(dir, "right.exr", {"R", "G", "B"});
    const std::string both = dir.file("both.exr");
    ASSERT_EQ(lxtest::runCommand("exrmultiview left '" + left + "' right '" + right + "' '" + both + "'").exitCode,
              0);
    Texture<float> t;
    ImageHeaderInfo info;
    testing::internal::CaptureStdout();   // the view list is a string vector
    ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(both), t, &info));
    EXPECT_TRUE(contains(testing::internal::GetCapturedStdout(), "Unknown attribute type: stringvector"));
    // The default view's channels have no dot: in a layered file each is a
    // group of its own and no colour channel.
    EXPECT_EQ(info.channelNames, (std::vector<std::string>{"B", "G", "R", "right.R", "right.G", "right.B"}));
    // The plain channels stay in name order because they are three separate groups, while the
    // layer "right" is one group and is put into R, G, B order. That layer also supplies the
    // colour, which keeps the no-colour bit clear.
    EXPECT_EQ(info.layers.at("right"), (std::pair<std::size_t, std::size_t>(3, 6)));
    EXPECT_EQ(info.layers.at("B"), (std::pair<std::size_t, std::size_t>(0, 1)));
    EXPECT_EQ(info.channelFlags & 1, 0);
}

TEST_F(OpenExr, BlenderStudioLights)
{
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code argument a missing directory gives an empty loop and not an exception,
    // so the requirement below can name the package.
    for (const auto& e : std::filesystem::directory_iterator(kStudioLights, ec))
        if (e.path().extension() == ".exr")
            files.push_back(e.path().string());
    LXTEST_REQUIRE_ORACLE(!files.empty(),
                          "studio-light EXRs in " + std::string(kStudioLights) + " (package blender-data)");
    // Directory order is unspecified; sorting makes the single file used for the slow checks the
    // same on repeated runs.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        Texture<float> t;
        ImageHeaderInfo info;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(path), t, &info));
        testing::internal::GetCapturedStdout();
        const std::string header = exrheader(path);
        const bool allFloat = !contains(header, "16-bit floating-point");
        EXPECT_EQ(t.width(), 1024u);
        EXPECT_EQ(t.height(), 512u);
        EXPECT_EQ(t.channels(), 3u);
        EXPECT_EQ(info.channelNames, (std::vector<std::string>{"R", "G", "B"}));
        EXPECT_EQ(info.layers.at("color"), (std::pair<std::size_t, std::size_t>(0, 3)));
        EXPECT_EQ((info.pixelFlags & 1) == 0, allFloat);
        if (contains(header, "compression (type compression): dwa, medium")) {
            EXPECT_EQ(std::get<std::string>(info.attributes.at("compression").value), "9");   // DWAB
        }
        // HDR environments: finite, with light in every channel; the lossy DWA
        // codec may ring slightly below zero, never by much.
        double sums[3] = {0, 0, 0};
        for (std::size_t i = 0; i < t.elementCount(); ++i) {
            ASSERT_TRUE(std::isfinite(t.data()[i]));
            ASSERT_GE(t.data()[i], -1e-2f);
            // Texels are interleaved with three channels, so the index modulo 3 selects the
            // channel.
            sums[i % 3] += t.data()[i];
        }
        for (double s : sums)
            EXPECT_GT(s, 0.0);
        // The same pixels through OpenEXR's own tiling tool, stored losslessly.
        if (lxtest::haveOracleProgram("exrmaketiled")) {
            const std::string tiled = dir.file("studio-tiled.exr");
            ASSERT_EQ(lxtest::runCommand("exrmaketiled -z zip '" + path + "' '" + tiled + "'").exitCode, 0);
            Texture<float> again;
            testing::internal::CaptureStdout();
            LoadOpenEXR(lxtest::widePath(tiled), again, nullptr);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(again.elementCount(), t.elementCount());
            EXPECT_EQ(std::memcmp(again.data(), t.data(), t.elementCount() * sizeof(float)), 0);
        }
        // Read, write (ZIP) and read again: the same floats.
        const std::string copy = dir.file("studio-copy.exr");
        // The record decides between half and float storage. When the source was half its values
        // fit in half again, so the rewritten floats can be compared byte for byte.
        ASSERT_TRUE(writeOpenEXR(lxtest::widePath(copy), t, info, 3));
        Texture<float> copied;
        ImageHeaderInfo copiedInfo;
        ASSERT_TRUE(LoadOpenEXR(lxtest::widePath(copy), copied, &copiedInfo));
        EXPECT_EQ(std::memcmp(copied.data(), t.data(), t.elementCount() * sizeof(float)), 0);
        EXPECT_TRUE(contains(exrheader(copy), "Software (type string)"));
        break;   // one file is enough for the slow checks; the rest only need to read
    }
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        // Reading into half textures covers the conversion for files that store 32-bit floats.
        Texture<half> t;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(LoadOpenEXR(lxtest::widePath(path), t, nullptr));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(t.elementCount(), 1024u * 512 * 3);
    }
}

TEST_F(OpenExr, WriterRefusesBadInputBeforeTouchingTheFile)
{
    const std::string path = dir.file("refused.exr");
    // Runs the call and returns its error text, or a marker when nothing was thrown. Only
    // std::runtime_error is caught, so an exception of another kind leaves the test body and fails
    // it.
    auto message = [&](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "<nothing thrown>";
    };
    Texture<float> volume;
    volume.resize(2, 2, 2, 1);
    EXPECT_EQ(message([&] { SaveOpenEXR(lxtest::widePath(path), volume, ImageHeaderInfo(), 3); }),
              "Saving 3D textures using OpenEXR is not supported yet");
    const auto t = pattern<float>(2, 2, 3);
    ImageHeaderInfo twoNames;
    twoNames.channelNames = {"R", "G"};
    EXPECT_EQ(message([&] { SaveOpenEXR(lxtest::widePath(path), t, twoNames, 3); }),
              "SaveOpenEXR: number of channels and names not identical");
    ImageHeaderInfo duplicate;
    duplicate.channelNames = {"R", "G", "R"};
    EXPECT_EQ(message([&] { SaveOpenEXR(lxtest::widePath(path), t, duplicate, 3); }),
              "SaveOpenEXR: channel names are not unique");
    EXPECT_EQ(message([&] { SaveOpenEXR(lxtest::widePath(path), t, ImageHeaderInfo(), 42); }),
              "SaveOpenEXR: unknown compression code 42");
    EXPECT_EQ(message([&] { SaveOpenEXR(lxtest::widePath(path), t, ImageHeaderInfo(), -1); }),
              "SaveOpenEXR: unknown compression code -1");
    ImageHeaderInfo farWindow;
    // The inclusive right edge would be 2147483000 + 1000 - 1 = 2147483999, which does not fit in
    // a signed 32-bit integer.
    farWindow.displayWindow = {2147483000, 0, 1000, 10};
    EXPECT_EQ(message([&] { SaveOpenEXR(lxtest::widePath(path), t, farWindow, 3); }),
              "SaveOpenEXR: display window out of range");
    farWindow.displayWindow = {0, 0, 0, 0};
    // The display window is reset first so that its error cannot hide this one. The 2 x 2 size
    // matches the texture, as a window of another size would be ignored; the bottom edge,
    // 2147483647 + 1, overflows.
    farWindow.dataWindow = {0, 2147483647, 2, 2};
    EXPECT_EQ(message([&] { SaveOpenEXR(lxtest::widePath(path), t, farWindow, 3); }),
              "SaveOpenEXR: data window out of range");
    // None of the refusals so far may have created the output, so the checks must run before a
    // file is opened.
    EXPECT_FALSE(std::filesystem::exists(path));
    // An empty texture is no image: the library refuses it, and nothing is left.
    EXPECT_THROW(SaveOpenEXR(lxtest::widePath(path), Texture<float>(), ImageHeaderInfo(), 3), std::exception);
    EXPECT_FALSE(std::filesystem::exists(path));

    const std::string missingDir = dir.file("no/such/dir/x.exr");
    EXPECT_EQ(message([&] { SaveOpenEXR(lxtest::widePath(missingDir), t, ImageHeaderInfo(), 3); }),
              "Cannot open file " + missingDir);
}

TEST_F(OpenExr, FailedWriteKeepsTheOldFile)
{
    const auto t = pattern<float>(4, 4, 3);
    const std::string path = dir.file("keep.exr");
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(path), t, ImageHeaderInfo(), 3));
    const std::string before = lxtest::readFileBytes(path);
    // A pixel aspect ratio the library rejects: the output file is already
    // open when OpenEXR checks the header.
    ImageHeaderInfo bad;
    // The aspect ratio is width over height, here 1 / 0, so it is the pixel size that makes an
    // otherwise valid save fail late.
    bad.hasPixelSize = true;
    bad.pixelWidth = 1.0f;
    bad.pixelHeight = 0.0f;
    EXPECT_THROW(SaveOpenEXR(lxtest::widePath(path), t, bad, 3), std::exception);
    EXPECT_EQ(lxtest::readFileBytes(path), before);
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);   // no temporary left behind
}

TEST_F(OpenExr, MissingDamagedAndTruncatedFilesRaise)
{
    Texture<float> t;
    ImageHeaderInfo info;
    // A marker value: finding it unchanged after the failed load shows that the caller's record
    // was not reset.
    info.pixelWidth = 7;
    const std::string missing = dir.file("missing.exr");
    try {
        LoadOpenEXR(lxtest::widePath(missing), t, &info);
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing);
    }
    EXPECT_EQ(info.pixelWidth, 7.0f);
    EXPECT_EQ(t.elementCount(), 0u);

    const auto source = pattern<float>(64, 48, 3);
    for (int compression : {0, 3, 4}) {
        SCOPED_TRACE(compression);
        const std::string good = dir.file("good.exr");
        ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(good), source, ImageHeaderInfo(), compression));
        const std::string bytes = lxtest::readFileBytes(good);
        // Shorter files would turn the cut at 200 into no cut at all, and below 100 bytes the
        // subtraction further down would wrap around.
        ASSERT_GT(bytes.size(), 400u);
        // Truncations at many places must fail; single corrupted bytes and an
        // absurd data window must fail or read, never crash.
        std::vector<std::string> broken;
        // The cuts fall in an empty file, inside the 4-byte magic number, right after the version
        // field, in the header and in the pixel data. The last one drops a single byte.
        for (std::size_t len : {std::size_t(0), std::size_t(3), std::size_t(8), std::size_t(40), std::size_t(200),
                                bytes.size() / 2, bytes.size() - 100, bytes.size() - 1})
            broken.push_back(bytes.substr(0, len));
        const std::size_t truncations = broken.size();
        // Starts behind the magic number and version, and spreads the damage over header and
        // pixels in steps of a thirteenth of the file. The XOR changes four bits, so the byte is
        // sure to differ.
        for (std::size_t at = 8; at < bytes.size(); at += bytes.size() / 13) {
            std::string b = bytes;
            b[at] = static_cast<char>(b[at] ^ 0x5a);
            broken.push_back(b);
        }
        std::string hugeWindow = bytes;
        const auto pos = hugeWindow.find("dataWindow");
        ASSERT_NE(pos, std::string::npos);
        // dataWindow: name, "box2i", size 16, then xMin yMin xMax yMax; a huge xMax.
        const std::size_t values = pos + std::strlen("dataWindow") + 1 + std::strlen("box2i") + 1 + 4;
        const std::int32_t bigMax = 0x7ffffff0;
        // Skipping 8 bytes passes xMin and yMin, so only xMax is replaced.
        std::memcpy(&hugeWindow[values + 8], &bigMax, 4);
        broken.push_back(hugeWindow);
        for (std::size_t i = 0; i < broken.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string path = dir.file("broken.exr");
            ASSERT_TRUE(lxtest::writeFileBytes(path, broken[i]));
            Texture<float> out;
            ImageHeaderInfo outInfo;
            testing::internal::CaptureStdout();
            bool threw = false;
            try {
                LoadOpenEXR(lxtest::widePath(path), out, &outInfo);
            } catch (const std::exception&) {
                threw = true;
            }
            testing::internal::GetCapturedStdout();
            // Only the truncations, which come first in the list, and the huge window, which is
            // last, are required to throw. A changed byte in between may go unnoticed by the
            // format, so those files only have to be survived.
            if (i < truncations || i + 1 == broken.size()) {
                EXPECT_TRUE(threw);
            }
        }
    }
}

} // namespace

// The header alone gives the record the image read gives (its attributes,
// channels in texture order, flags and windows) without a texel: a ZIP file
// of a few kilobytes that declares 4096 x 4096 is described as exrheader
// describes it, and refused where the image read refuses it.
TEST_F(OpenExr, HeaderAloneGivesTheRecordOfTheImageRead)
{
    const std::string named = writeNamed(dir, "named.exr", {"B", "G", "R", "A"});
    const auto source = pattern<float>(64, 48, 3);
    const std::string zip = dir.file("zip.exr");
    const std::string none = dir.file("none.exr");
    ImageHeaderInfo written;
    // Adds a text and a number, so the attribute comparison covers more than the standard entries.
    written.attributes["owner"].value = std::string("cache");
    written.attributes["revision"].value = std::int32_t(7);
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(zip), source, written, 3));
    ASSERT_TRUE(SaveOpenEXR(lxtest::widePath(none), source, ImageHeaderInfo(), 0));
    for (const std::string& file : {named, zip, none}) {
        SCOPED_TRACE(file);
        ImageHeaderInfo alone, read;
        Texture<float> image;
        readOpenEXRHeader(lxtest::widePath(file), alone);
        LoadOpenEXR(lxtest::widePath(file), image, &read);
        EXPECT_EQ(alone.channelNames, read.channelNames);
        EXPECT_EQ(alone.layers, read.layers);
        EXPECT_EQ(alone.pixelFlags, read.pixelFlags);
        EXPECT_EQ(alone.channelFlags, read.channelFlags);
        EXPECT_EQ(alone.dataWindow, read.dataWindow);
        EXPECT_EQ(alone.displayWindow, read.displayWindow);
        // Equal counts together with the lookup of each name below mean that neither record has an
        // attribute the other lacks.
        ASSERT_EQ(alone.attributes.size(), read.attributes.size());
        for (const auto& [name, value] : read.attributes) {
            ASSERT_EQ(alone.attributes.count(name), 1u) << name;
            EXPECT_EQ(alone.attributes.at(name).value, value.value) << name;
        }
    }

    const std::string declared = dir.file("declared.exr");
    // The maximum 4095 is inclusive and gives 4096 columns, which the record reports as a size.
    // Uncompressed, 4096 x 4096 texels of three floats would take about 200 MB, so describing this
    // small file shows that the header read neither needs nor decodes pixels.
    ASSERT_TRUE(lxtest::writeFileBytes(declared, withDataWindow(lxtest::readFileBytes(zip), 4095, 4095)));
    ASSERT_LT(std::filesystem::file_size(declared), 64u * 1024u);
    EXPECT_TRUE(contains(exrheader(declared), "dataWindow (type box2i): (0 0) - (4095 4095)"));
    ImageHeaderInfo info;
    readOpenEXRHeader(lxtest::widePath(declared), info);
    EXPECT_EQ(info.dataWindow, (std::array<std::int32_t, 4>{0, 0, 4096, 4096}));
    EXPECT_EQ(info.textAttribute("owner"), "cache");

    const std::string wide = dir.file("wide.exr");
    // Built on the uncompressed file, where the needed size follows directly from the window: 3000
    // columns cannot fit, and the header read must refuse it with the same text as the image read.
    ASSERT_TRUE(lxtest::writeFileBytes(wide, withDataWindow(lxtest::readFileBytes(none), 2999, 47)));
    const std::string text = dir.file("text.exr");
    ASSERT_TRUE(lxtest::writeFileBytes(text, "not an image at all"));
    const std::pair<std::string, std::string> refused[] = {
        {wide, "Invalid data window in file " + wide}, {text, "Not an EXR file " + text}};
    for (const auto& [file, message] : refused) {
        SCOPED_TRACE(file);
        // Stays in place if the call succeeds, so a missing refusal appears as a readable
        // mismatch.
        std::string error = "<nothing thrown>";
        try {
            readOpenEXRHeader(lxtest::widePath(file), info);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, message);
    }
}
