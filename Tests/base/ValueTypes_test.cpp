/*
 * Checks small value types: a pair of sizes, an array with run-time extents, and strings holding
 * UTF-16 or Latin-1. Static assertions fix the properties that can be settled at compile time; the
 * tests cover content, copying and moving, conversions and stream output. As some characters above
 * U+FFFF are written as one wchar_t, the expected values need a 32-bit wchar_t.
 */
#include <base/Latin1String.h>
#include <base/MultiDimArray.h>
#include <base/SizeT.h>
#include <base/UString.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace {

// Equality rules out padding and a virtual table pointer, so the two integers can be handed over
// as one block.
static_assert(sizeof(base::SizeT<int>) == 2 * sizeof(std::int32_t), "two 32-bit integers, contiguous");
static_assert(sizeof(base::SizeT<unsigned int>) == 2 * sizeof(unsigned int));
// Trivially copyable means that the bytes may be copied with memcpy.
static_assert(std::is_standard_layout_v<base::SizeT<int>> && std::is_trivially_copyable_v<base::SizeT<int>>);
// A growing std::vector moves its elements only if the move cannot throw; otherwise it would copy
// every copyable array.
static_assert(std::is_nothrow_move_constructible_v<base::MultiDimArray<float>>);

TEST(SizeT, FieldsOrderAndText)
{
    const base::SizeT<int> size(640, 480);
    EXPECT_EQ(size.first, 640);
    EXPECT_EQ(size.second, 480);
    EXPECT_EQ(&size.first + 1, &size.second);
    EXPECT_EQ(size, base::SizeT<int>(640, 480));
    EXPECT_NE(size, base::SizeT<int>(480, 640));
    EXPECT_EQ(base::SizeT<unsigned int>(), base::SizeT<unsigned int>(0u, 0u));

    std::ostringstream narrow;
    narrow << size;
    EXPECT_EQ(narrow.str(), "(640, 480)");
    std::wostringstream wide;
    // 4000000000 is above the largest 32-bit signed value, 2147483647, so it would print as
    // negative if it passed through int.
    wide << base::SizeT<int>(-3, 7) << base::SizeT<unsigned int>(4000000000u, 1u);
    EXPECT_EQ(wide.str(), L"(-3, 7)(4000000000, 1)");
}

TEST(MultiDimArray, ElementCountIsTheProductOfTheExtents)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> extents;
        std::size_t count;
    };
    // Without extents the count is 0, not the 1 of an empty product, and a single zero extent
    // makes the whole array empty.
    const Case cases[] = {
        {"no extents", {}, 0},
        {"one extent", {5}, 5},
        {"three extents", {2, 3, 4}, 24},
        {"a zero extent", {3, 0, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const base::MultiDimArray<float> a(c.extents);
        EXPECT_EQ(a.extents(), c.extents);
        EXPECT_EQ(a.rank(), c.extents.size());
        EXPECT_EQ(a.size(), c.count);
        EXPECT_EQ(a.empty(), c.count == 0);
        // The pointer is null exactly when there are no elements.
        EXPECT_EQ(a.data() == nullptr, c.count == 0);
        for (float v : a) {
            EXPECT_EQ(v, 0.0f) << "constructed zero-filled";
        }
    }
    // The product is 2 to the power 80, which would wrap to 0 in a 64-bit size_t and pass for an
    // empty array; the overflow has to be detected and reported instead.
    EXPECT_THROW(base::MultiDimArray<float>({std::size_t(1) << 40, std::size_t(1) << 40}), std::length_error);
}

TEST(MultiDimArray, CopiesAreDeepAndMovesEmptyTheSource)
{
    // The braces list extents, not values: this is 2 by 3, so six elements, which the loop fills
    // through a flat index.
    base::MultiDimArray<float> a{2, 3};
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The half makes every element differ from the zero fill, the first one included.
        a[i] = static_cast<float>(i) + 0.5f;
    }
    base::MultiDimArray<float> copy(a);
    EXPECT_EQ(copy, a);
    EXPECT_NE(copy.data(), a.data());
    copy[0] = -1.0f;
    EXPECT_EQ(a[0], 0.5f) << "the copy has its own elements";
    EXPECT_NE(copy, a);

    base::MultiDimArray<float> assigned{7};
    assigned = a;
    EXPECT_EQ(assigned, a);
    // Both sides are the same object, so an assignment that released its buffer before reading the
    // source would lose the content.
    const base::MultiDimArray<float>& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned, a) << "self-assignment keeps the content";

    // Noted before the move: finding the same address afterwards shows that the buffer changed
    // hands and was not copied.
    const float* buffer = a.data();
    base::MultiDimArray<float> moved(std::move(a));
    EXPECT_EQ(moved.data(), buffer);
    EXPECT_EQ(moved.extents(), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(a.size(), 0u);          // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_TRUE(a.extents().empty()); // NOLINT(bugprone-use-after-move)

    base::MultiDimArray<float> target{1};
    target = std::move(moved);
    EXPECT_EQ(target.data(), buffer);
    EXPECT_EQ(target.size(), 6u);
    EXPECT_EQ(target[5], 5.5f);
}

TEST(UString, HoldsUtf16AndRoundTripsWideText)
{
    struct Case {
        const char* name;
        std::wstring wide;
        std::u16string units;
    };
    // The size counts UTF-16 units, so U+1F3A8 has size 2 though the wide text holds one
    // character. A lone surrogate survives the round trip.
    const Case cases[] = {
        {"empty", L"", u""},
        {"ASCII", L"Glossy", u"Glossy"},
        {"Latin-1 and BMP", L"Gr\u00fcn \u20ac", u"Gr\u00fcn \u20ac"},
        // U+1F3A8 ARTIST PALETTE is the surrogate pair D83C DFA8 in UTF-16.
        {"above U+FFFF", std::wstring(1, wchar_t(0x1F3A8)), std::u16string{char16_t(0xD83C), char16_t(0xDFA8)}},
        {"lone surrogate", std::wstring(1, wchar_t(0xDC00)), std::u16string(1, char16_t(0xDC00))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const base::UString text(c.wide);
        EXPECT_EQ(text.utf16(), c.units);
        EXPECT_EQ(text.size(), c.units.size());
        EXPECT_EQ(text.toWString(), c.wide);
        const std::wstring converted = text;
        EXPECT_EQ(converted, c.wide);
        EXPECT_EQ(base::UString(c.units), text);
    }
    // 110000 is one past the last code point and becomes a single U+FFFD.
    EXPECT_EQ(base::UString(std::wstring(1, wchar_t(0x110000))).utf16(), u"\ufffd") << "no such character";
}

TEST(UString, WritesItsCharactersToAWideStream)
{
    std::wostringstream out;
    out << base::UString(L"a\u00e9") << L'|' << base::UString(std::wstring(1, wchar_t(0x1F3A8)));
    EXPECT_EQ(out.str(), L"a\u00e9|" + std::wstring(1, wchar_t(0x1F3A8)));
    EXPECT_TRUE(base::UString(L"a") < base::UString(L"b"));
    EXPECT_TRUE(base::UString().empty());
}

TEST(Latin1String, NarrowsWideTextWithQuestionMarks)
{
    struct Case {
        const char* name;
        std::wstring wide;
        std::string bytes;
    };
    const Case cases[] = {
        {"ASCII", L"abc", "abc"},
        {"Latin-1", L"\u00e4\u00ff\u00a0", "\xe4\xff\xa0"},
        {"C1 controls are Latin-1 too", L"\u0085", "\x85"},
        {"beyond Latin-1", L"\u20ac1", "?1"},
        {"above U+FFFF: two UTF-16 units", std::wstring(1, wchar_t(0x1F3A8)), "??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const base::Latin1String text(c.wide);
        EXPECT_EQ(text.str(), c.bytes);
        const std::string& converted = text;
        EXPECT_EQ(converted, c.bytes);
    }
    // A narrow string is taken as Latin-1 bytes, not UTF-8: FC alone becomes U+00FC. The wide
    // stream receives that character, the narrow one the unchanged byte.
    const base::Latin1String bytes(std::string("Gr\xfcn"));
    EXPECT_EQ(bytes.toWString(), L"Gr\u00fcn");
    std::wostringstream wide;
    wide << bytes;
    EXPECT_EQ(wide.str(), L"Gr\u00fcn");
    std::ostringstream narrow;
    narrow << bytes;
    EXPECT_EQ(narrow.str(), "Gr\xfcn");
}

} // namespace
