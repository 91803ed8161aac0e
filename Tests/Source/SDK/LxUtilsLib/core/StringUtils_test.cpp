/*
 * Pins down the text conversions and name helpers, mostly through tables of inputs and exact
 * results. Narrowing and widening both take an encoding selector, and the tests separate three
 * outcomes: a character the target lacks becomes a question mark, malformed UTF-8 or an unpaired
 * surrogate throws, and an unknown selector gives an empty string. The remaining tests cover the
 * case-insensitive order, the Windows-1252 table, splitting and quoting. Code points above U+FFFF
 * are held in a single wchar_t, so the tables rely on a 32-bit wchar_t.
 */
#include <LUMERIX/utils/core/StringUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace LUMERIX::utils;

namespace {

TEST(StringUtils, NarrowingPerEncoding)
{
    // A surrogate pair counts as one character even where wchar_t could hold the code point
    // directly: it gives one question mark in ASCII and the same four bytes as U+1F600 in UTF-8.
    struct Case {
        const char* name;
        std::wstring text;
        StringEncoding encoding;
        std::string expected;
    } cases[] = {
        {"ascii umlaut", L"Gr\u00FCn", StringEncoding::Ascii, "Gr?n"},
        {"ascii astral is one ?", std::wstring(L"a") + wchar_t(0x1F600) + L"b", StringEncoding::Ascii, "a?b"},
        {"ascii surrogate pair is one ?", std::wstring(L"a") + wchar_t(0xD83D) + wchar_t(0xDE00) + L"b",
         StringEncoding::Ascii, "a?b"},
        {"empty", L"", StringEncoding::Utf8, ""},
        {"unknown encoding", L"abc", static_cast<StringEncoding>(7), ""},
        {"utf8 umlaut", L"Gr\u00FCn", StringEncoding::Utf8, "Gr\xC3\xBCn"},
        {"utf8 astral", std::wstring(1, wchar_t(0x1F600)), StringEncoding::Utf8, "\xF0\x9F\x98\x80"},
        {"utf8 surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, StringEncoding::Utf8,
         "\xF0\x9F\x98\x80"},
        {"filesystem is utf8", L"\u00E4/b", StringEncoding::FileSystem, "\xC3\xA4/b"},
        {"locale latin1", L"\u00E4x", StringEncoding::Locale, "\xE4x"},
        {"locale falls back per character", L"a\u20ACb", StringEncoding::Locale, "a?b"},
        {"ansi euro", L"\u20AC\u00E4", StringEncoding::AnsiCodePage, "\x80\xE4"},
        {"ansi unmappable", L"\u4E2D", StringEncoding::AnsiCodePage, "?"},
        {"console output as ansi", L"\u0160", StringEncoding::ConsoleOutput, "\x8A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toNarrowString(c.text, c.encoding), c.expected);
        // The overload with an output parameter must replace what the string held, also when the
        // result is empty.
        std::string out = "stale";
        toNarrowString(c.text, out, c.encoding);
        EXPECT_EQ(out, c.expected);
    }
    // With no encoding given, the result is the ASCII one; Locale would have kept the umlaut as a
    // single byte.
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
        {"utf8", "Gr\xC3\xBCn", StringEncoding::Utf8, L"Gr\u00FCn"},
        {"utf8 astral", "\xF0\x9F\x98\x80", StringEncoding::Utf8, std::wstring(1, wchar_t(0x1F600))},
        {"ascii", "abc", StringEncoding::Ascii, L"abc"},
        {"ansi", "\x80\xE4", StringEncoding::AnsiCodePage, L"\u20AC\u00E4"},
        {"locale", "\xE4", StringEncoding::Locale, L"\u00E4"},
        {"unknown", "abc", static_cast<StringEncoding>(9), L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toWideString(c.text, c.encoding), c.expected);
    }
}

// Callers that store or pass the selector as an int reach each encoding by its
// fixed value: the euro sign tells them apart.
TEST(StringUtils, EncodingsKeepTheirIntegerValues)
{
    struct Case {
        int value;
        StringEncoding encoding;
        const char* euro;
    } cases[] = {
        {0, StringEncoding::Utf8, "\xE2\x82\xAC"},  {1, StringEncoding::Locale, "?"},
        {2, StringEncoding::AnsiCodePage, "\x80"},   {3, StringEncoding::ConsoleOutput, "\x80"},
        {4, StringEncoding::ConsoleInput, "\x80"},   {5, StringEncoding::FileSystem, "\xE2\x82\xAC"},
        {6, StringEncoding::Ascii, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Several encodings give the same bytes for the euro sign, such as 0 and 5 or 2, 3 and 4,
        // so only this comparison catches a swap among them.
        EXPECT_EQ(static_cast<int>(c.encoding), c.value);
        EXPECT_EQ(toNarrowString(L"\u20AC", static_cast<StringEncoding>(c.value)), c.euro);
    }
    // Values just outside the range on either side, and one far off, give empty text in both
    // directions instead of throwing.
    for (int other : {-1, 7, 1000}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(toNarrowString(L"\u20AC", static_cast<StringEncoding>(other)), "");
        EXPECT_EQ(toWideString("a", static_cast<StringEncoding>(other)), L"");
    }
}

// One order for narrow and wide names: ASCII letters fold to upper case, so
// the characters between 'Z' and 'a' sort after every letter.
TEST(StringUtils, CaseInsensitiveOrderFoldsToUpperCase)
{
    // "AB" against "a_" shows the folding direction: B (0x42) sorts before the underscore (0x5F),
    // while a lower-case b (0x62) would sort after it. The last pair requires bytes to compare as
    // unsigned, since 0x80 as a signed char would be negative and come before 0x7F.
    struct Case {
        const char* a;
        const char* b;
        int order;   // sign of compareIgnoringCase(a, b)
    } cases[] = {
        {"abc", "ABC", 0},     {"", "", 0},           {"", "a", -1},        {"ab", "ABC", -1},
        {"AB", "a_", -1},      {"ab", "A_", -1},      {"z", "[", -1},       {"Z", "\\", -1},
        {"z", "]", -1},        {"z", "^", -1},        {"z", "_", -1},       {"[", "_", -1},
        {"@", "a", -1},        {"_", "`", -1},        {"z", "`", -1},       {"`", "{", -1},
        {"a_b", "A[B", 1},     {"z", "\xC3\xA9", -1}, {"\x7F", "\x80", -1},
    };
    // Only the sign of the comparison is checked, not its magnitude.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    const LUMERIX::utils::CaseInsensitiveLess less;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sign(compareIgnoringCase(c.a, c.b)), c.order);
        // Swapping the arguments must flip the sign, and names that differ only in case must be
        // less in neither direction; std::sort depends on this consistency.
        EXPECT_EQ(sign(compareIgnoringCase(c.b, c.a)), -c.order);
        EXPECT_EQ(less(std::string(c.a), std::string(c.b)), c.order < 0);
        EXPECT_EQ(less(std::string(c.b), std::string(c.a)), c.order > 0);
        // The same order for wide texts of the same (Latin-1) characters.
        std::wstring a, b;
        // The step through unsigned char keeps 0x80 at 0x80; where char is signed, a direct cast
        // would extend the sign and give a different wide character.
        for (const char* p = c.a; *p; ++p)
            a.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
        for (const char* p = c.b; *p; ++p)
            b.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
        EXPECT_EQ(sign(compareIgnoringCase(a, b)), c.order);
        EXPECT_EQ(less(a, b), c.order < 0);
    }

    // No two names are equal after folding, so the sorted result is unique although std::sort is
    // not stable. "abc" precedes "ABD" because C sorts before D, and "Zed" precedes the bracket
    // because Z is 0x5A and the bracket 0x5B.
    std::vector<std::wstring> names = {L"_x", L"[y", L"^", L"Zed", L"\\", L"abc", L"]", L"ABD"};
    std::sort(names.begin(), names.end(), less);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"abc", L"ABD", L"Zed", L"[y", L"\\", L"]", L"^", L"_x"}));
}

TEST(StringUtils, Utf8RejectsInvalidInput)
{
    // In order: a byte that cannot start a sequence, an overlong form of U+0000, an encoded
    // surrogate (U+D800), a code point past U+10FFFF, and a three-byte sequence cut off after two.
    for (const char* bad : {"\x47\xFC", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(toWideString(bad, StringEncoding::Utf8), std::range_error);
    }
    // Half a surrogate pair has no UTF-8 form, whether it is the low or the high half.
    EXPECT_THROW(toNarrowString(std::wstring(1, wchar_t(0xDC00)), StringEncoding::Utf8), std::range_error);
    EXPECT_THROW(toNarrowString(std::wstring(1, wchar_t(0xD800)), StringEncoding::Utf8), std::range_error);
}

TEST(StringUtils, Utf8RoundTrip)
{
    std::wstring all;
    // A step of 97 samples the whole code space, reaching UTF-8 sequences of one to four bytes
    // without testing every value. Surrogates are left out because unpaired ones throw when
    // narrowed.
    for (unsigned cp = 1; cp < 0x110000; cp += 97)
        if (cp < 0xD800 || cp > 0xDFFF)
            all.push_back(static_cast<wchar_t>(cp));
    EXPECT_EQ(toWideString(toNarrowString(all, StringEncoding::Utf8), StringEncoding::Utf8), all);
}

TEST(StringUtils, Windows1252)
{
    // Bytes 0x80 to 0x9F are where Windows-1252 departs from Latin-1. The five it leaves undefined
    // become U+FFFD, while 0x41, 0xA0 and 0xE4 keep their own value.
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
    // Each character of the delimiter text separates on its own, and empty pieces are dropped: "
    // a;b c " split at space or semicolon gives a, b and c, and text made only of delimiters gives
    // nothing.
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
    // The result starts with a space, so it can be appended straight to a message. Passing false
    // keeps only what follows the last slash, and an empty name still yields its pair of quotes.
    EXPECT_EQ(quotedName(L"/data/mat/a.wvf", false), L" \"a.wvf\"");
    EXPECT_EQ(quotedName(L"/data/mat/a.wvf", true), L" \"/data/mat/a.wvf\"");
    EXPECT_EQ(quotedName(L"plain", false), L" \"plain\"");
    EXPECT_EQ(quotedName(L"", false), L" \"\"");
}

} // namespace
