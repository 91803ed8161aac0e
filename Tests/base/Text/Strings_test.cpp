/*
 * Checks the conversions between wide and narrow text, and the escaping that writes awkward
 * characters of a name as <U+...> groups and reads them back. Tables of literal pairs fix the edge
 * cases in each direction, and a seeded random test then requires unescaping to undo escaping.
 */
#include <base/Text/Strings.h>

#include <gtest/gtest.h>

#include <random>

using namespace Libraries::Basics;

namespace {

std::wstring w(std::initializer_list<unsigned> units)
{
    std::wstring s;
    for (unsigned u : units)
        s.push_back(static_cast<wchar_t>(u));
    return s;
}

TEST(Strings, ToUtf16FallsBackToLatin1)
{
    // FC is not valid UTF-8 here, so the bytes are read as Latin-1; the next line's C3 BC is valid
    // and gives the same letter.
    EXPECT_EQ(toUtf16("\x47\xFC"), w({'G', 0xFC}));
    EXPECT_EQ(toUtf16("Gr\xC3\xBCn"), L"Gr\u00FCn");
    EXPECT_EQ(toUtf16(""), L"");
}

TEST(Strings, ToLatin1CountsUtf16Units)
{
    EXPECT_EQ(toLatin1(L"Gr\u00FCn"), "Gr\xFCn");
    EXPECT_EQ(toLatin1(L"\u20AC"), "?");
    // U+1F600 takes two UTF-16 units, hence two question marks even where it is a single wchar_t.
    EXPECT_EQ(toLatin1(w({'a', 0x1F600, 'b'})), "a??b");
}

TEST(Strings, AppendCodePoint)
{
    std::wstring s = L"x";
    appendCodePoint(s, 0xE4);
    appendCodePoint(s, 0x1F600);
    // With 16-bit wchar_t the character is split: 1F600 - 10000 = F600, whose upper ten bits 3D
    // give D83D and lower ten bits 200 give DE00.
    if (sizeof(wchar_t) == 2)
        EXPECT_EQ(s, w({'x', 0xE4, 0xD83D, 0xDE00}));
    else
        EXPECT_EQ(s, w({'x', 0xE4, 0x1F600}));
}

TEST(Strings, EscapeNodeNames)
{
    // A dot is escaped only at the end, and a dollar sign only before a parenthesis. Neighbouring
    // escapes share one group. A high surrogate without its partner takes the next unit with it
    // (D800 b c gives <U?>c), while a lone low one stands for itself alone.
    struct Case {
        std::wstring in;
        std::string out;
    } cases[] = {
        {L"", ""},
        {L"abc", "abc"},
        {L"x.", "x<U+002E>"},
        {L"x.y", "x.y"},
        {L"a/b", "a<U+002F>b"},
        {L"\u00C4 \u00F6", "<U+00C4> <U+00F6>"},
        {L"\u00E4\u00F6", "<U+00E4+00F6>"},
        {L"$(x)", "<U+0024>(x)"},
        {L"$x", "$x"},
        {L"a\"*:<>?\\|b", "a<U+0022+002A+003A+003C+003E+003F+005C+007C>b"},
        {w({0x1F600}), "<U+1F600>"},
        {w({0xD83D, 0xDE00}), "<U+1F600>"},
        {w({'a', 0xDC00, 'b'}), "a<U?>b"},
        {w({'a', 0xD800}), "a<U?>"},
        {w({0xD800, 'b', 'c'}), "<U?>c"},
        {w({0xFFFD}), "<U?>"},
        {w({0x10FFFF}), "<U+10FFFF>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(escapeNodeName(c.in), c.out);
    }
}

TEST(Strings, EscapeKeepsLatin1WhenAsked)
{
    // Even when Latin-1 is kept, the control character U+009F is escaped, while U+00A0 passes.
    EXPECT_EQ(escapeFileName(L"\u00E4\u00A0\u009F", true, nullptr, {}), "\xE4\xA0<U+009F>");
    EXPECT_EQ(escapeFileName(L"\u00E4", false, nullptr, {}), "<U+00E4>");
}

TEST(Strings, Unescape)
{
    // Leading zeros are accepted up to eight digits, an unclosed group becomes U+FFFD, and a NUL
    // ends the text.
    struct Case {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"<U+00E4+00F6>", L"\u00E4\u00F6"},
        {"<U+0041?+0042>", w({'A', 0xFFFD, 'B'})},
        {"<U+110000>", w({0xFFFD})},
        {"<Ux", L"<Ux"},
        {"a<U+0041", w({'a', 0xFFFD})},
        {"<U+D800>", w({0xFFFD})},
        {"<U+0000>", w({0xFFFD})},
        {"<U+00000041>", L"A"},
        {"<U+1234567>", w({0xFFFD})},
        {"<U+0041>x<", L"Ax<"},
        {"<U+0041x", w({0xFFFD, 'x'})},
        {"\x80", w({0x20AC})},
        {std::string("ab\0cd", 5), L"ab"},
        {"<U+1F600>", [] { std::wstring s; appendCodePoint(s, 0x1F600); return s; }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(unescapeFileName(c.in), c.out);
    }
}

TEST(Strings, EscapeThenUnescapeGivesTheInputBack)
{
    std::mt19937 gen(5489u);
    std::uniform_int_distribution<unsigned> pick(0, 6);
    for (int round = 0; round < 2000; ++round) {
        std::wstring in;
        const int len = static_cast<int>(gen() % 12);
        for (int i = 0; i < len; ++i) {
            unsigned cp;
            // The ranges step around surrogates: case 2 ends at D7FF and case 5 starts at E000.
            // Zero is never drawn, since unescaping stops there.
            switch (pick(gen)) {
            case 0: cp = 1 + gen() % 127; break;
            case 1: cp = 0x80 + gen() % 0x80; break;
            case 2: cp = 0x100 + gen() % 0xD700; break;
            case 3: cp = 0x10000 + gen() % 0x100000; break;
            case 4: cp = "\"*/:<>?\\|$(."[gen() % 12]; break;
            case 5: cp = 0xE000 + gen() % 0x1FFD; break;
            default: cp = 'a' + gen() % 26; break;
            }
            if (cp == 0xFFFD)
                cp = 0xFFFC;
            appendCodePoint(in, cp);
        }
        const std::string escaped = escapeNodeName(in);
        // As unsigned char, bytes from 80 up cannot turn negative and slip past the comparison.
        for (unsigned char c : escaped)
            ASSERT_LT(c, 0x80) << "escaped text is not ASCII";
        ASSERT_EQ(unescapeFileName(escaped), in);
    }
}

} // namespace
