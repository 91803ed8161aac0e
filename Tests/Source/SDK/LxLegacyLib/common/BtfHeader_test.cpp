/*
 * Checks how BtfHeader reads the start of a legacy BTF file: signature, sized header block with
 * optional XML, then views, lights, image size and records. Apart from the reset test, each test
 * turns one shared sample header into bytes with the legacytest helpers and reads them back
 * through a string stream, some after cutting or damaging them to look at the error text.
 * headerSize counts from its own field to the end of the XML and surplus bytes, so neither the
 * signature nor the view lists are part of it.
 */
#include <LUMERIX/legacy/BtfHeader.h>

#include "../LegacyFileWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

using LUMERIX::legacy::common::BtfHeader;

namespace {

const std::string kSignature = "!DFMF08FCR";

// Only std::runtime_error is turned into text. A read that succeeds gives the marker string, which
// contains none of the searched messages, so a missing error fails the caller's check.
std::string headerReadError(const std::string& bytes, const std::string& signature = kSignature)
{
    std::istringstream in(bytes);
    BtfHeader h;
    try {
        h.read(in, signature);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

legacytest::Header twoViews()
{
    legacytest::Header h;
    h.views = {{0.1f, 0.2f}, {0.3f, 0.4f}};
    // The two views carry light lists of different length (2 and 1), so a test can tell from the
    // count whose list was kept.
    h.lights = {{{0.5f, 0.6f}, {0.7f, 0.8f}}, {{0.9f, 1.0f}}};
    h.width = 3;
    h.height = 2;
    h.records = {{1.0f, 2.0f, 3.0f}};
    return h;
}

TEST(BtfHeader, ReadsEachVersionAndStopsAtTheFormatData)
{
    // The sizes grow by one 4-byte field per version: 264, then 268 with the flags, then 272 with
    // the XML length. The four characters of "<h/>" make 276. Version 1 has no flags field, so
    // flags must read as 0 there.
    struct Case {
        std::uint32_t version;
        std::string xml;
        std::uint32_t headerSize;
        std::uint32_t flags;
    } const cases[] = {
        {1, "", 264, 0},
        {2, "", 268, 7},
        {3, "", 272, 7},
        {3, "<h/>", 276, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        legacytest::Header h = twoViews();
        h.version = c.version;
        h.xml = c.xml;
        const std::string bytes = legacytest::headerBytes(kSignature, h) + "DATA";
        std::istringstream in(bytes);
        BtfHeader header;
        header.read(in, kSignature);
        EXPECT_EQ(header.headerSize, c.headerSize);
        EXPECT_EQ(header.version, c.version);
        EXPECT_EQ(header.flags, c.flags);
        EXPECT_EQ(header.xml, c.xml);
        EXPECT_TRUE(header.extra.empty());
        EXPECT_EQ(header.text2[0], 'B');
        EXPECT_FLOAT_EQ(header.values[2], 3.0f);
        ASSERT_EQ(header.views.size(), 2u);
        EXPECT_FLOAT_EQ(header.views[1][1], 0.4f);
        // The first view's lights are everybody's.
        ASSERT_EQ(header.lights.size(), 2u);
        EXPECT_FLOAT_EQ(header.lights[1][0], 0.7f);
        EXPECT_EQ(header.width, 3u);
        EXPECT_EQ(header.height, 2u);
        ASSERT_EQ(header.records.size(), 1u);
        EXPECT_FLOAT_EQ(header.records[0][2], 3.0f);
        // The stream has to stand on the first byte of "DATA", with just those 4 bytes unread,
        // because the format's own reader continues from there.
        EXPECT_EQ(std::size_t(in.tellg()), bytes.size() - 4);
    }
}

TEST(BtfHeader, HeaderSizeKeepsSurplusAsExtraAndContinuesAfterTheXmlWhenSmaller)
{
    legacytest::Header larger = twoViews();
    larger.xml = "<x/>";
    larger.extra = "\x01\x02\x03";
    std::istringstream in(legacytest::headerBytes(kSignature, larger));
    BtfHeader h;
    h.read(in, kSignature);
    EXPECT_EQ(h.headerSize, 272u + 4u + 3u);
    EXPECT_EQ(std::string(h.extra.begin(), h.extra.end()), "\x01\x02\x03");
    EXPECT_EQ(h.views.size(), 2u);

    legacytest::Header smaller = twoViews();
    smaller.xml = "<x/>";
    // The size field says 100 although the block really takes 272 + 4 = 276 bytes. The reader must
    // carry on behind the XML it has read; jumping to offset 100 would take the views from the
    // middle of the block.
    smaller.overrideSize = true;
    smaller.headerSize = 100;
    std::istringstream in2(legacytest::headerBytes(kSignature, smaller));
    BtfHeader h2;
    h2.read(in2, kSignature);
    EXPECT_EQ(h2.headerSize, 100u);
    EXPECT_TRUE(h2.extra.empty());
    EXPECT_EQ(h2.xml, "<x/>");
    EXPECT_EQ(h2.views.size(), 2u);
    EXPECT_EQ(h2.width, 3u);
}

TEST(BtfHeader, TakesTheFirstNonEmptyLightList)
{
    legacytest::Header h = twoViews();
    // The first view's list is empty, so the second view's single light is taken and the third
    // list is ignored. The extra view below keeps views and light lists at three each.
    h.lights = {{}, {{0.9f, 1.0f}}, {{0.1f, 0.1f}, {0.2f, 0.2f}}};
    h.views.push_back({0.5f, 0.5f});
    std::istringstream in(legacytest::headerBytes(kSignature, h));
    BtfHeader header;
    header.read(in, kSignature);
    EXPECT_EQ(header.views.size(), 3u);
    ASSERT_EQ(header.lights.size(), 1u);
    EXPECT_FLOAT_EQ(header.lights[0][0], 0.9f);
}

TEST(BtfHeader, FailedSignatureCheckLeavesTheStreamInPlace)
{
    const std::string bytes = legacytest::headerBytes("!DPVF10FCR", twoViews());
    std::istringstream in(bytes);
    EXPECT_FALSE(BtfHeader::checkSignature(in, "!BWF08FCR"));
    EXPECT_EQ(in.tellg(), std::streampos(0));
    EXPECT_FALSE(BtfHeader::checkSignature(in, kSignature));
    EXPECT_EQ(in.tellg(), std::streampos(0));
    // A signature much longer than the real one must also put the read position back, so that a
    // caller can try one signature after another on the same stream.
    EXPECT_FALSE(BtfHeader::checkSignature(in, std::string(255, 'x')));
    EXPECT_EQ(in.tellg(), std::streampos(0));
    EXPECT_TRUE(BtfHeader::checkSignature(in, "!DPVF10FCR"));
    EXPECT_EQ(in.tellg(), std::streampos(10));
    EXPECT_NE(headerReadError(bytes).find("Signature check failed: not a BTF file"), std::string::npos);
}

TEST(BtfHeader, ResetGivesTheDefaults)
{
    BtfHeader h;
    h.version = 1;
    h.xml = "abc";
    h.text1[0] = 'x';
    h.reset();
    EXPECT_EQ(h.version, 3u);
    // 272 is the size of a version 3 block without XML, so the two defaults agree with each other.
    EXPECT_EQ(h.headerSize, 272u);
    EXPECT_EQ(h.text1[0], '\0');
    EXPECT_TRUE(h.xml.empty());
    EXPECT_FLOAT_EQ(h.value0, 9.752381f);
    EXPECT_EQ(h.values[1], 1.0f);
}

// Every cut of a header fails with "truncated" or, where a count promises
// more than is left, "corrupt"; never with anything read beyond the end.
TEST(BtfHeader, EveryCutIsRefused)
{
    legacytest::Header h = twoViews();
    h.xml = "<h/>";
    const std::string bytes = legacytest::headerBytes(kSignature, h);
    // Cuts start right behind the signature; a shorter text would fail the signature check with a
    // different message.
    for (std::size_t cut = kSignature.size(); cut < bytes.size(); ++cut) {
        const std::string text = headerReadError(bytes.substr(0, cut));
        EXPECT_TRUE(text.find("Legacy file truncated") != std::string::npos ||
                    text.find("Legacy file corrupt: ") != std::string::npos)
            << cut << ": " << text;
    }
}

// Counts and sizes of 0xFFFFFFFF are compared with the bytes left before
// anything is allocated for them.
TEST(BtfHeader, HugeCountsAreRefusedByName)
{
    legacytest::Header h = twoViews();
    h.xml = "<h/>";
    const std::string good = legacytest::headerBytes(kSignature, h);
    const std::size_t s = kSignature.size();
    // The offset is 272 bytes of fixed block plus the 4 characters of "<h/>". The first light
    // count follows the view count (4 bytes) and one view of two floats (8 bytes); the record
    // count sits before one record of three floats (12 bytes) at the end.
    const std::size_t views = s + 276;   // after headerSize .. the XML text
    struct Case {
        std::size_t offset;
        const char* field;
    } const cases[] = {
        {s, "headerSize"},
        {s + 268, "XML length"},
        {views, "view count"},
        {views + 4 + 8, "light count"},
        {good.size() - 4 - 12, "record count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::string bad = good;
        bad.replace(c.offset, 4, legacytest::u32(0xffffffffu));
        EXPECT_NE(headerReadError(bad).find(std::string("Legacy file corrupt: ") + c.field), std::string::npos)
            << headerReadError(bad);
    }
}

} // namespace
