/*
 * Checks what a fresh ImageHeaderInfo holds, how its attribute names are ordered and matched, and
 * which attribute values read back as text.
 */
#include <LUMERIX/utils/ImageHeaderInfo.h>

#include <gtest/gtest.h>

#include <string>

using LUMERIX::utils::CaseInsensitiveLess;
using LUMERIX::utils::ImageAttributeValue;
using LUMERIX::utils::ImageHeaderInfo;

namespace {

TEST(ImageHeaderInfo, DefaultsAreBt709AndEmpty)
{
    const ImageHeaderInfo info;
    EXPECT_EQ(info.pixelFlags, 0);
    EXPECT_EQ(info.channelFlags, 0);
    EXPECT_FALSE(info.hasPixelSize);
    // False although the array checked below already holds BT.709 values, so the array alone does
    // not show whether chromaticities were set.
    EXPECT_FALSE(info.hasChromaticities);
    EXPECT_FALSE(info.hasAdoptedNeutral);
    // ITU-R BT.709 primaries and the D65 white point.
    const std::array<float, 8> bt709{0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f};
    EXPECT_EQ(info.chromaticities, bt709);
    EXPECT_TRUE(info.attributes.empty());
    EXPECT_TRUE(info.layers.empty());
    EXPECT_EQ(info.dataWindow, (std::array<std::int32_t, 4>{0, 0, 0, 0}));
}

TEST(ImageHeaderInfo, NamesCompareWithoutRegardToCase)
{
    const CaseInsensitiveLess less;
    struct Case {
        const char* a;
        const char* b;
        bool aLess, bLess;
    } cases[] = {
        {"Comments", "COMMENTS", false, false},
        {"abc", "ABD", true, false},
        {"ab", "ABC", true, false},     // the shorter first on a common prefix
        {"a_b", "A[B", false, true},    // '_' (0x5F) after '[' (0x5B)
        {"AB", "a_", true, false},      // 'B' (0x42) before '_': compared as upper case, not lower
        {"", "a", true, false},
        {"\xc3\xa9", "\xc3\x89", false, true},   // non-ASCII bytes are not folded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        // Both directions matter: two names are one map key exactly when neither is less than the
        // other. "Comments" and "COMMENTS" give false twice and so share an entry.
        EXPECT_EQ(less(c.a, c.b), c.aLess);
        EXPECT_EQ(less(c.b, c.a), c.bLess);
    }

    ImageHeaderInfo info;
    info.attributes["Comments"].value = std::string("first");
    // Finds the entry made above, so only the value is replaced; the key keeps its first spelling,
    // "Comments".
    info.attributes["COMMENTS"].value = std::string("second");
    ASSERT_EQ(info.attributes.size(), 1u);
    EXPECT_EQ(info.attributes.begin()->first, "Comments");
    EXPECT_EQ(info.textAttribute("comments"), "second");
}

TEST(ImageHeaderInfo, TextAttributeOnlyForText)
{
    ImageHeaderInfo info;
    info.attributes["owner"].value = std::string("me");
    info.attributes["isoSpeed"].value = 100.0f;
    info.attributes["count"].value = std::int32_t(3);
    ImageAttributeValue window;
    window.value = std::string("0 0 1919 1079");
    // An entry marked this way still returns its string through textAttribute, as the last check
    // shows.
    window.textOnly = 1;
    info.attributes["dataWindow"] = window;
    EXPECT_EQ(info.textAttribute("OWNER"), "me");
    // A number is not formatted as text: 100.0f gives the same empty string as a missing name, so
    // the result alone cannot tell them apart.
    EXPECT_EQ(info.textAttribute("isoSpeed"), "");
    EXPECT_EQ(info.textAttribute("count"), "");
    EXPECT_EQ(info.textAttribute("missing"), "");
    EXPECT_EQ(info.textAttribute("datawindow"), "0 0 1919 1079");
}

} // namespace
