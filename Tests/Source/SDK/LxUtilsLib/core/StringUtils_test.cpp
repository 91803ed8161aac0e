#include <LUMERIX/utils/core/StringUtils.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace LUMERIX::utils;

namespace {

TEST(StringUtils, NarrowingPerEncoding)
{
    struct Case {
        const char* name;
        std::wstring text;
        StringEncoding encoding;
        std::string expected;
    } cases[] = {
        {"ascii umlaut", L"Gr\u00FCn", Ascii, "Gr?n"},
        {"ascii astral is one ?", std::wstring(L"a") + wchar_t(0x1F600) + L"b", Ascii, "a?b"},
        {"ascii surrogate pair is one ?", std::wstring(L"a") + wchar_t(0xD83D) + wchar_t(0xDE00) + L"b", Ascii, "a?b"},
        {"empty", L"", Utf8, ""},
        {"unknown encoding", L"abc", static_cast<StringEncoding>(7), ""},
        {"utf8 umlaut", L"Gr\u00FCn", Utf8, "Gr\xC3\xBCn"},
        {"utf8 astral", std::wstring(1, wchar_t(0x1F600)), Utf8, "\xF0\x9F\x98\x80"},
        {"utf8 surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, Utf8, "\xF0\x9F\x98\x80"},
        {"filesystem is utf8", L"\u00E4/b", FileSystem, "\xC3\xA4/b"},
        {"locale latin1", L"\u00E4x", Locale, "\xE4x"},
        {"locale falls back per character", L"a\u20ACb", Locale, "a?b"},
        {"ansi euro", L"\u20AC\u00E4", AnsiCodePage, "\x80\xE4"},
        {"ansi unmappable", L"\u4E2D", AnsiCodePage, "?"},
        {"console output as ansi", L"\u0160", ConsoleOutput, "\x8A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toNarrowString(c.text, c.encoding), c.expected);
        std::string out = "stale";
        toNarrowString(c.text, out, c.encoding);
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(toNarrowString(L"Gr\u00FCn"), "Gr?n");
}

TEST(StringUtils, WideningPerEncoding)
{
    struct Case {
        const char* name;
        std::string text;
        StringEncoding encoding;
        std::wstring expected;
    } cases[] = {
        {"utf8", "Gr\xC3\xBCn", Utf8, L"Gr\u00FCn"},
        {"utf8 astral", "\xF0\x9F\x98\x80", Utf8, std::wstring(1, wchar_t(0x1F600))},
        {"ascii", "abc", Ascii, L"abc"},
        {"ansi", "\x80\xE4", AnsiCodePage, L"\u20AC\u00E4"},
        {"locale", "\xE4", Locale, L"\u00E4"},
        {"unknown", "abc", static_cast<StringEncoding>(9), L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toWideString(c.text, c.encoding), c.expected);
    }
}

TEST(StringUtils, Utf8RejectsInvalidInput)
{
    for (const char* bad : {"\x47\xFC", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(toWideString(bad, Utf8), std::range_error);
    }
    EXPECT_THROW(toNarrowString(std::wstring(1, wchar_t(0xDC00)), Utf8), std::range_error);
    EXPECT_THROW(toNarrowString(std::wstring(1, wchar_t(0xD800)), Utf8), std::range_error);
}

TEST(StringUtils, Utf8RoundTrip)
{
    std::wstring all;
    for (unsigned cp = 1; cp < 0x110000; cp += 97)
        if (cp < 0xD800 || cp > 0xDFFF)
            all.push_back(static_cast<wchar_t>(cp));
    EXPECT_EQ(toWideString(toNarrowString(all, Utf8), Utf8), all);
}

TEST(StringUtils, Windows1252)
{
    struct Case {
        unsigned char byte;
        wchar_t expected;
    } cases[] = {{0x80, 0x20AC}, {0x81, 0xFFFD}, {0x8D, 0xFFFD}, {0x8F, 0xFFFD}, {0x90, 0xFFFD},
                 {0x9D, 0xFFFD}, {0x9F, 0x0178}, {0x8A, 0x0160}, {0xE4, 0x00E4}, {0x41, L'A'}, {0xA0, 0x00A0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.byte));
        EXPECT_EQ(fromWindows1252(std::string(1, static_cast<char>(c.byte))), std::wstring(1, c.expected));
    }
}

TEST(StringUtils, SplitString)
{
    struct Case {
        const char* text;
        const char* delims;
        std::vector<std::string> expected;
    } cases[] = {
        {",,a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"abc", ",", {"abc"}},
        {" a;b c ", " ;", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitString(c.text, c.delims), c.expected);
    }
}

TEST(StringUtils, QuotedName)
{
    EXPECT_EQ(quotedName(L"/data/mat/a.wvf", false), L" \"a.wvf\"");
    EXPECT_EQ(quotedName(L"/data/mat/a.wvf", true), L" \"/data/mat/a.wvf\"");
    EXPECT_EQ(quotedName(L"plain", false), L" \"plain\"");
    EXPECT_EQ(quotedName(L"", false), L" \"\"");
}

} // namespace
