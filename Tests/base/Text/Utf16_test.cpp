/*
 * Checks the conversion between wide text and UTF-16 under both policies for surrogates without a
 * partner: kept as they are, or replaced by U+FFFD. The first test encodes and, where nothing was
 * replaced by policy, decodes the result again; the second starts from UTF-16 units. Characters
 * above U+FFFF are held in one wchar_t, so the tables rely on it being 32 bits wide.
 */
#include <base/Text/Utf8.h>

#include <gtest/gtest.h>

using namespace Libraries::Basics::text;

namespace {

// Expected units follow the UTF-16 definition: U+1F600 is D83D DE00.
TEST(Utf16, LoneSurrogatesAreKeptOrReplaced)
{
    struct Case {
        const char* name;
        std::wstring wide;
        LoneSurrogates lone;
        std::u16string units;
        bool valid;
    };
    const std::wstring pair(1, wchar_t(0x1F600));
    const std::wstring high = std::wstring(1, wchar_t(0xD800)) + L"x";
    const std::wstring low = L"x" + std::wstring(1, wchar_t(0xDC00));
    const std::wstring beyond(1, wchar_t(0x110000));
    // The flag is false whenever something was replaced. A value above U+10FFFF has no UTF-16
    // form, so it is replaced under either policy, whereas a lone surrogate fails only under
    // replace.
    const Case cases[] = {
        {"pair kept", L"a" + pair, LoneSurrogates::keep, u"a\xD83D\xDE00", true},
        {"pair replaced", L"a" + pair, LoneSurrogates::replace, u"a\xD83D\xDE00", true},
        {"high kept", high, LoneSurrogates::keep, u"\xD800x", true},
        {"high replaced", high, LoneSurrogates::replace, u"\xFFFDx", false},
        {"low kept", low, LoneSurrogates::keep, u"x\xDC00", true},
        {"low replaced", low, LoneSurrogates::replace, u"x\xFFFD", false},
        {"above U+10FFFF kept", beyond, LoneSurrogates::keep, u"\xFFFD", false},
        {"above U+10FFFF replaced", beyond, LoneSurrogates::replace, u"\xFFFD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Old content in the output shows that encoding overwrites it and does not append.
        std::u16string units = u"stale";
        EXPECT_EQ(encodeUtf16(c.wide, units, c.lone), c.valid);
        EXPECT_EQ(units, c.units);
        // The overload without a policy has to behave like keep.
        if (c.lone == LoneSurrogates::keep) {
            EXPECT_EQ(encodeUtf16(c.wide), c.units);
        }
        // Decoding gives the text back wherever encoding kept it.
        if (c.valid || c.lone == LoneSurrogates::keep) {
            // For the value above U+10FFFF the original is lost, so decoding can only return the
            // U+FFFD that encoding wrote.
            EXPECT_EQ(decodeUtf16(c.units, c.lone), c.wide == beyond ? L"\uFFFD" : c.wide);
        }
    }
}

TEST(Utf16, DecodingKeepsOrReplacesLoneSurrogates)
{
    struct Case {
        const char* name;
        std::u16string units;
        std::wstring kept;
        std::wstring replaced;
    };
    // In "two highs" the first one must not swallow the second, which still pairs with DE00. In
    // "low first" the halves are in the wrong order, so both count as alone.
    const Case cases[] = {
        {"pair", u"\xD83D\xDE00", std::wstring(1, wchar_t(0x1F600)), std::wstring(1, wchar_t(0x1F600))},
        {"high at the end", u"x\xD800", L"x" + std::wstring(1, wchar_t(0xD800)), L"x\uFFFD"},
        {"high before a non-surrogate", u"\xD800x", std::wstring(1, wchar_t(0xD800)) + L"x", L"\uFFFDx"},
        {"two highs", u"\xD800\xD83D\xDE00", std::wstring(1, wchar_t(0xD800)) + std::wstring(1, wchar_t(0x1F600)),
         L"\uFFFD" + std::wstring(1, wchar_t(0x1F600))},
        {"low first", u"\xDE00\xD83D", std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, L"\uFFFD\uFFFD"},
        {"empty", u"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaving out the policy must mean keep.
        EXPECT_EQ(decodeUtf16(c.units), c.kept);
        EXPECT_EQ(decodeUtf16(c.units, LoneSurrogates::keep), c.kept);
        EXPECT_EQ(decodeUtf16(c.units, LoneSurrogates::replace), c.replaced);
    }
}

} // namespace
