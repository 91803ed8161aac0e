/*
 * Checks conversion between wide strings, UTF-16 and UTF-8, both for valid text and for units that
 * encode no character.
 */
#include <LUMERIX/utils/XercesSupport.h>

#include <gtest/gtest.h>

using namespace LUMERIX::utils;

namespace {

TEST(XercesSupport, WideTextRoundTripsThroughUtf16)
{
    std::wstring text = L"a\u00E4\u20AC";
    // U+1F600 needs two UTF-16 units: 0x1F600 - 0x10000 = 0xF600, whose upper and lower ten bits,
    // 0x3D and 0x200, give 0xD83D and 0xDE00.
    text.push_back(static_cast<wchar_t>(0x1F600));
    std::u16string utf16;
    ASSERT_TRUE(toXmlText(text, utf16));
    EXPECT_EQ(utf16, (std::u16string{u'a', 0xE4, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(fromXmlText(utf16.c_str()), text);
    EXPECT_EQ(xmlTextToUtf8(utf16.c_str()), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(XercesSupport, InvalidUnitsAreRefusedOrReplaced)
{
    const std::wstring lone(1, static_cast<wchar_t>(0xD800));
    std::u16string out;
    EXPECT_FALSE(toXmlText(lone, out));
    EXPECT_FALSE(toXmlText(std::wstring(1, static_cast<wchar_t>(0x110000)), out));
    // The two-argument form reports the failure, while this one substitutes U+FFFD.
    EXPECT_EQ(toXmlText(lone), std::u16string(1, 0xFFFD));
    const char16_t loneHigh[] = {0xD800, u'x', 0};
    EXPECT_EQ(fromXmlText(loneHigh), L"\uFFFDx");
    EXPECT_EQ(fromXmlText(nullptr), L"");
}

} // namespace
