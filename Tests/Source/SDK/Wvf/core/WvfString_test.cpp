/*
 * Checks how wide text becomes bytes plus a UTF-8 flag and comes back, and how node names and
 * paths are cleaned, escaped and split. The flag decides how the bytes are read later, so the
 * tests compare both together.
 */
#include <Wvf/WvfString.h>

#include <gtest/gtest.h>

using wvf::WvfString;
using wvf::WvfStringList;

namespace {

TEST(WvfString, FromWideChoosesTheEncoding)
{
    // Unflagged bytes are read back as Windows-1252, where 0x85 is an ellipsis. A C1 control
    // therefore has to go to UTF-8 although it would fit in one byte.
    struct Case {
        const char* name;
        std::wstring text;
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"ascii", L"abc", "abc", false},
        {"latin1 e acute", L"caf\u00e9", "caf\xe9", false},
        {"c1 control goes utf8", std::wstring(L"x") + wchar_t(0x85), "x\xc2\x85", true},
        {"euro sign goes utf8", L"\u20ac", "\xe2\x82\xac", true},
        {"above the basic plane", std::wstring(1, wchar_t(0x1F600)), "\xf0\x9f\x98\x80", true},
        {"lone surrogate becomes replacement", std::wstring(1, wchar_t(0xD800)), "\xef\xbf\xbd", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WvfString s = WvfString::fromWide(c.text);
        EXPECT_EQ(s.text, c.bytes);
        EXPECT_EQ(s.isUtf8, c.utf8);
    }
}

TEST(WvfString, Conversions)
{
    // Unflagged bytes are Windows-1252: 0x80 is the euro sign.
    EXPECT_EQ(WvfString("\x80\xe4", false).toWide(), L"\u20ac\u00e4");
    EXPECT_EQ(WvfString("\x80\xe4", false).toNarrowValue(), "\x80\xe4");
    // Flagged UTF-8: values keep Latin-1 characters, '?' for the others.
    const WvfString utf8("\xc3\xa4\xe2\x82\xac", true);   // a-umlaut, euro
    EXPECT_EQ(utf8.toWide(), L"\u00e4\u20ac");
    EXPECT_EQ(utf8.toNarrowValue(), "\xe4?");
    // Type keys keep only ASCII, with one '?' per character rather than per byte: five bytes, two
    // characters, two marks.
    EXPECT_EQ(utf8.toTypeKey(), "??");
    EXPECT_EQ(WvfString("com.orvex.Material", true).toTypeKey(), "com.orvex.Material");
}

TEST(WvfString, ListsShareOneFlag)
{
    const WvfStringList plain = WvfStringList::fromWide({L"a", L"\u00e9"});
    EXPECT_FALSE(plain.isUtf8);
    EXPECT_EQ(plain.texts[1], "\xe9");
    // U+0100 does not fit Latin-1, so the whole list turns to UTF-8 and the e acute before it
    // takes two bytes.
    const WvfStringList mixed = WvfStringList::fromWide({L"\u00e9", L"\u0100"});
    EXPECT_TRUE(mixed.isUtf8);
    EXPECT_EQ(mixed.texts[0], "\xc3\xa9");
    EXPECT_EQ(mixed.toWide(), (std::vector<std::wstring>{L"\u00e9", L"\u0100"}));
}

TEST(WvfString, NodeNames)
{
    // Sanitizing loses which separator stood there; encoding keeps its code point, so decoding
    // restores the name.
    EXPECT_EQ(wvf::sanitizeNodeName("a/b\\c"), "a_b_c");
    EXPECT_EQ(wvf::encodeNodeName(L"a/b"), "a<U+002F>b");
    EXPECT_EQ(wvf::decodeNodeName("a<U+002F>b"), L"a/b");
    EXPECT_EQ(wvf::intToText(12), "12");
    EXPECT_EQ(wvf::splitNodePath("/a//b\\c/"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(wvf::splitNodePath("//\\").empty());
}

} // namespace
