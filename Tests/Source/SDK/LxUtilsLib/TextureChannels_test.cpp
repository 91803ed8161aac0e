/*
 * Exercises Texture arithmetic, channel statistics, fill, paste, channel copies and row flips,
 * plus the free function addScaled. Many inputs are ramps, so an expected value follows from an
 * element index alone. The tests share no state: a test builds its own textures, runs the
 * operation and compares elements, with a copy taken beforehand where the old values matter.
 * Refusals go through sdkErrorOf, which runs a callable and hands back the error text to match.
 */
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "SdkErrorText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using LUMERIX::utils::Texture;

namespace {

using lxtest::sdkErrorOf;

// A float texture whose element i holds base + i.
Texture<float> rampTexture(std::size_t w, std::size_t h, std::size_t d, std::size_t c, float base = 0.0f)
{
    Texture<float> t;
    t.resize(w, h, d, c);
    // Channels vary fastest, then x, y and slice, so in a 3-channel ramp with base 0 element 7 is
    // channel 1 of texel 2. Whole numbers this small are exact in float, which lets the tests
    // compare with EXPECT_EQ.
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = base + static_cast<float>(i);
    return t;
}

TEST(TextureArithmetic, ElementWiseOperatorsWithTextures)
{
    const Texture<float> a = rampTexture(3, 2, 2, 3, 1.0f);
    const Texture<float> b = rampTexture(3, 2, 2, 3, 2.0f);
    struct Case {
        const char* name;
        Texture<float>& (*op)(Texture<float>&, const Texture<float>&);
        float (*expected)(float, float);
    } cases[] = {
        {"+=", LUMERIX::utils::operator+=, [](float x, float y) { return x + y; }},
        {"-=", LUMERIX::utils::operator-=, [](float x, float y) { return x - y; }},
        {"*=", LUMERIX::utils::operator*=, [](float x, float y) { return x * y; }},
        {"/=", LUMERIX::utils::operator/=, [](float x, float y) { return x / y; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texture<float> t = a;
        EXPECT_EQ(&c.op(t, b), &t);
        for (std::size_t i = 0; i < t.elementCount(); ++i)
            EXPECT_EQ(t.data()[i], c.expected(a.data()[i], b.data()[i]));

        // Width, height and depth agree here and only the channel count differs, 4 against 3.
        // Element 5 is 5 in both ramps, so an operator that wrote before checking would leave 10,
        // 0, 25 or 1 there.
        Texture<float> wrong = rampTexture(2, 2, 1, 4);
        Texture<float> small = rampTexture(2, 2, 1, 3);
        const float before = small.data()[5];
        EXPECT_EQ(sdkErrorOf([&] { c.op(small, wrong); }), "Texture sizes do not match!");
        EXPECT_EQ(small.data()[5], before);

        // Two empty textures have the same (no) size: nothing to do, no error.
        Texture<float> e1, e2;
        EXPECT_EQ(&c.op(e1, e2), &e1);
        EXPECT_EQ(e1.elementCount(), 0u);
        EXPECT_EQ(e2.elementCount(), 0u);
    }
}

TEST(TextureArithmetic, PerChannelOperands)
{
    Texture<float> t = rampTexture(2, 2, 1, 3, 1.0f);
    const Texture<float> original = t;
    // The vector holds one factor per channel. The factors are powers of two, so the products and
    // the later division are exact: element 4 belongs to channel 1 and goes from 5 to 2.5 and
    // back.
    t *= std::vector<float>{1.0f, 0.5f, 2.0f};
    for (std::size_t i = 0; i < t.elementCount(); ++i) {
        const float factor = (i % 3 == 0) ? 1.0f : (i % 3 == 1 ? 0.5f : 2.0f);
        EXPECT_EQ(t.data()[i], original.data()[i] * factor);
    }
    t += std::vector<float>{1, 2, 3};
    t -= std::vector<float>{1, 2, 3};
    t /= std::vector<float>{1, 0.5f, 2};
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        EXPECT_EQ(t.data()[i], original.data()[i]);

    // One value too many, one too few and none at all are refused alike; an empty vector is not a
    // no-op.
    for (const auto& v : {std::vector<float>{1, 2, 3, 4}, std::vector<float>{1, 2}, std::vector<float>{}}) {
        SCOPED_TRACE(v.size());
        EXPECT_EQ(sdkErrorOf([&] { t *= v; }), "Number of channels does not match!");
        EXPECT_EQ(sdkErrorOf([&] { t += v; }), "Number of channels does not match!");
        EXPECT_EQ(sdkErrorOf([&] { t -= v; }), "Number of channels does not match!");
        EXPECT_EQ(sdkErrorOf([&] { t /= v; }), "Number of channels does not match!");
    }
}

TEST(TextureChannels, ChannelMeansUseTheFirstSliceOnly)
{
    Texture<float> t;
    t.resize(2, 1, 2, 1);
    // The first slice holds 1 and 3, with mean 2; averaging both slices would give 51.
    const float values[] = {1, 3, 100, 100};
    std::memcpy(t.data(), values, sizeof values);
    float mean = 0;
    t.channelMeans(&mean);
    EXPECT_EQ(mean, 2.0f);

    Texture<float> rgb = rampTexture(3, 2, 1, 3);   // channel c holds c, c+3, ..., c+15
    float means[3];
    rgb.channelMeans(means);
    EXPECT_FLOAT_EQ(means[0], 7.5f);
    EXPECT_FLOAT_EQ(means[1], 8.5f);
    EXPECT_FLOAT_EQ(means[2], 9.5f);
}

TEST(TextureChannels, ValueRangeCoversEverySliceAndChannel)
{
    // The extremes sit in the last slice and the last channel, and the
    // first element is neither, so a range over the first slice or channel
    // only would miss them.
    struct Case {
        const char* name;
        std::vector<float> values;  // 2 x 1 x 2 x 2
        float minimum;
        float maximum;
    } cases[] = {
        {"extremes in the last slice", {0.5f, 0.7f, 0.6f, 0.4f, 0.55f, -3.0f, 0.45f, 9.0f}, -3.0f, 9.0f},
        {"first element is the maximum", {2.0f, 1.0f, 1.5f, 0.25f, 1.0f, 1.0f, 1.0f, 1.0f}, 0.25f, 2.0f},
        {"all equal", {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f}, 0.3f, 0.3f},
        {"later NaN never widens", {0.3f, NAN, 0.1f, 0.2f, NAN, 0.4f, 0.3f, 0.3f}, 0.1f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture<float> t;
        t.resize(2, 1, 2, 2);
        std::memcpy(t.data(), c.values.data(), c.values.size() * sizeof(float));
        // The presets lie beyond the case values on the wrong side, lo above and hi below, so a
        // bound the call failed to write shows up. Ordered comparisons with NaN are false, which
        // is how a NaN after the first element can leave both bounds alone.
        float lo = 123.0f, hi = -123.0f;
        t.valueRange(lo, hi);
        EXPECT_EQ(lo, c.minimum);
        EXPECT_EQ(hi, c.maximum);
    }
    // Without data both results keep the caller's preset.
    Texture<float> empty;
    float lo = 0.5f, hi = 0.5f;
    empty.valueRange(lo, hi);
    EXPECT_EQ(lo, 0.5f);
    EXPECT_EQ(hi, 0.5f);
    // Integer textures take the same rule.
    Texture<int> labels;
    labels.resize(3, 1, 1, 1);
    const int ints[] = {4, -2, 7};
    std::memcpy(labels.data(), ints, sizeof ints);
    int ilo = 0, ihi = 0;
    labels.valueRange(ilo, ihi);
    EXPECT_EQ(ilo, -2);
    EXPECT_EQ(ihi, 7);
}

TEST(TextureChannels, FillSetsEveryTexelOfEverySlice)
{
    Texture<float> t;
    t.resize(3, 2, 2, 2);
    const float texel[] = {0.25f, -4.0f};
    t.fill(texel);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        EXPECT_EQ(t.data()[i], texel[i % 2]);
}

TEST(TextureChannels, PasteCutsAtTheEdgesAndWrapsThePosition)
{
    // The base of 1000 keeps source values apart from the zero background, so a copied element
    // cannot pass for an untouched one.
    const Texture<float> source = rampTexture(4, 4, 1, 2, 1000.0f);
    struct Case {
        // Both positions name the same place in the 8 x 8 target, since 14 % 8 = 6 and 10 % 8 = 2,
        // so one expectation serves both.
        std::size_t x, y;
    } cases[] = {{6, 2}, {14, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Texture<float> t;
        t.resize(8, 8, 1, 2);
        const float zero[] = {0, 0};
        t.fill(zero);
        t.paste(c.x, c.y, source);
        for (std::size_t y = 0; y < 8; ++y)
            for (std::size_t x = 0; x < 8; ++x) {
                // Source columns 2 and 3 fall past the right edge and are cut; they do not
                // reappear at the left.
                const bool inside = x >= 6 && y >= 2 && y <= 5;
                for (std::size_t ch = 0; ch < 2; ++ch) {
                    // The unsigned subtractions are evaluated only inside the pasted area, so they
                    // cannot wrap. Target (7, 5) reads source (1, 3), whose channel 0 is 1000 + (3
                    // * 4 + 1) * 2 = 1026.
                    const float expected = inside ? source.texel(x - 6, y - 2)[ch] : 0.0f;
                    EXPECT_EQ(t.texel(x, y)[ch], expected) << x << "," << y;
                }
            }
    }
}

TEST(TextureChannels, PasteRefusesMismatchedChannelsAndEmptyTargets)
{
    Texture<float> t = rampTexture(8, 8, 1, 3);
    const Texture<float> before = t;
    const Texture<float> fourChannels = rampTexture(2, 2, 1, 4);
    EXPECT_NE(sdkErrorOf([&] { t.paste(0, 0, fourChannels); }).find("channel counts differ"), std::string::npos);
    EXPECT_EQ(std::memcmp(t.data(), before.data(), t.elementCount() * sizeof(float)), 0);

    Texture<float> empty;
    EXPECT_NE(sdkErrorOf([&] { empty.paste(3, 3, before); }).find("empty"), std::string::npos);
    // Pasting nothing changes nothing.
    t.paste(1, 1, Texture<float>());
    EXPECT_EQ(t.width(), 8u);
    EXPECT_EQ(t.channels(), 3u);
    EXPECT_EQ(std::memcmp(t.data(), before.data(), t.elementCount() * sizeof(float)), 0);
}

TEST(TextureChannels, PasteFromItself)
{
    Texture<float> t = rampTexture(4, 4, 1, 1);
    const Texture<float> original = t;
    // Source and target overlap, so the result must come from the values before the call. Texel
    // (2, 2) has to become 5, the old (1, 1); a plain forward copy would first overwrite (1, 1)
    // with 0 and then carry that 0 on.
    t.paste(1, 1, t);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 4; ++x) {
            const float expected = (x >= 1 && y >= 1) ? original.texel(x - 1, y - 1)[0] : original.texel(x, y)[0];
            EXPECT_EQ(t.texel(x, y)[0], expected) << x << "," << y;
        }
}

TEST(TextureChannels, CopyChannel)
{
    Texture<float> t = rampTexture(2, 2, 1, 3);
    const Texture<float> src = rampTexture(2, 2, 1, 2, 100.0f);
    // The arguments are destination channel, source channel and source. In texel 2, elements 6 and
    // 8 stay while element 7 becomes src element 4, which is 104.
    t.copyChannel(1, 0, src);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t.data()[i * 3 + 1], src.data()[i * 2]);
        EXPECT_EQ(t.data()[i * 3 + 0], static_cast<float>(i * 3));
        EXPECT_EQ(t.data()[i * 3 + 2], static_cast<float>(i * 3 + 2));
    }

    const Texture<float> before = t;
    const Texture<float> fewTexels = rampTexture(1, 2, 1, 2);
    struct Case {
        const char* name;
        std::size_t dst, src;
        const Texture<float>* source;
    } bad[] = {
        {"destination channel 7 of 3", 7, 0, &src},
        {"destination channel 3 of 3", 3, 0, &src},
        {"source channel 2 of 2", 0, 2, &src},
        {"source with fewer texels", 0, 0, &fewTexels},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(sdkErrorOf([&] { t.copyChannel(c.dst, c.src, *c.source); }).find("copyChannel"),
                  std::string::npos);
        EXPECT_EQ(std::memcmp(t.data(), before.data(), t.elementCount() * sizeof(float)), 0);
    }
}

TEST(TextureChannels, SetChannelsFromStridedArrays)
{
    Texture<half> t;
    t.resize(3, 1, 1, 4);
    const half zero[] = {half(0.f), half(0.f), half(0.f), half(0.f)};
    t.fill(zero);
    // Source: 5 values per texel, channels 1..2 come from positions 2 + 5i, 3 + 5i.
    std::vector<half> source;
    for (int i = 0; i < 15; ++i)
        source.push_back(half(static_cast<float>(i) + 0.5f));
    // The arguments are first channel, source offset, channels per texel, data, stride and source
    // length in values. Channel 1 + k of texel i takes source[2 + k + 5 * i]; the last read, texel
    // 2 with k = 1, is index 13, so at least 14 values are needed.
    t.setChannels(1, 2, 2, source.data(), 5, source.size());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<float>(t.texel(i, 0)[0]), 0.0f);
        EXPECT_EQ(static_cast<float>(t.texel(i, 0)[1]), static_cast<float>(2 + 5 * i) + 0.5f);
        EXPECT_EQ(static_cast<float>(t.texel(i, 0)[2]), static_cast<float>(3 + 5 * i) + 0.5f);
        EXPECT_EQ(static_cast<float>(t.texel(i, 0)[3]), 0.0f);
    }

    // The 13-value case lacks just that last one. With the huge stride the third texel starts at
    // index 2^63, and as a byte offset of two-byte halves that wraps to 0 in 64 bits, so a bound
    // computed in bytes would let it through.
    struct Case {
        const char* name;
        std::size_t first, offset, count, stride, size;
    } bad[] = {
        {"channels beyond the texture", 3, 0, 2, 5, 15},
        {"first channel beyond the texture", 4, 0, 1, 5, 15},
        {"source one value short", 1, 2, 2, 5, 13},
        {"offset beyond the source", 0, 16, 1, 1, 15},
        {"huge stride", 0, 0, 1, std::size_t(1) << 62, 15},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(sdkErrorOf([&] { t.setChannels(c.first, c.offset, c.count, source.data(), c.stride, c.size); })
                      .find("setChannels"),
                  std::string::npos);
    }
}

TEST(TextureChannels, PasteRowsWithAndWithoutFlip)
{
    Texture<half> block;
    block.resize(2, 2, 1, 1);
    for (int i = 0; i < 4; ++i)
        block.data()[i] = half(static_cast<float>(i + 1));
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        Texture<half> t;
        t.resize(4, 5, 1, 1);
        const half zero(0.0f);
        t.fill(&zero);
        t.pasteRows(1, 2, block, flip);
        // Row r of the block lands on row 2 + r, counted from the bottom with flip.
        for (std::size_t r = 0; r < 2; ++r) {
            // With flip, r = 0 gives row 2 and r = 1 gives row 1, so the block also appears upside
            // down. Without flip the rows are 2 and 3.
            const std::size_t row = flip ? 5 - (2 + r) - 1 : 2 + r;
            EXPECT_EQ(static_cast<float>(t.texel(1, row)[0]), static_cast<float>(2 * r + 1));
            EXPECT_EQ(static_cast<float>(t.texel(2, row)[0]), static_cast<float>(2 * r + 2));
            EXPECT_EQ(static_cast<float>(t.texel(0, row)[0]), 0.0f);
        }
    }

    Texture<half> t;
    t.resize(4, 5, 1, 1);
    Texture<half> rgb;
    rgb.resize(1, 1, 1, 3);
    Texture<half> volume;
    volume.resize(1, 1, 2, 1);
    // Width 2 at x = 3 needs 5 of 4 columns, and height 2 at y = 4 needs 6 of 5 rows, flipped or
    // not. The rgb and volume blocks are one texel wide and high, so only their channel or slice
    // count is at fault.
    EXPECT_NE(sdkErrorOf([&] { t.pasteRows(3, 0, block, false); }).find("does not fit"), std::string::npos);
    EXPECT_NE(sdkErrorOf([&] { t.pasteRows(0, 4, block, true); }).find("does not fit"), std::string::npos);
    EXPECT_NE(sdkErrorOf([&] { t.pasteRows(0, 0, rgb, false); }).find("channel counts"), std::string::npos);
    EXPECT_NE(sdkErrorOf([&] { t.pasteRows(0, 0, volume, false); }).find("slice"), std::string::npos);
}

TEST(TextureChannels, Texel2DFlipsRows)
{
    Texture<unsigned char> t;
    t.resize(3, 10, 1, 2);
    // These compare the returned pointers, so the contents never need setting. A flipped row y
    // maps to 10 - 1 - y, which swaps rows 0 and 9.
    EXPECT_EQ(t.texel2D(0, 0, true), t.texel(0, 9));
    EXPECT_EQ(t.texel2D(2, 9, true), t.texel(2, 0));
    EXPECT_EQ(t.texel2D(1, 4, false), t.texel(1, 4));
}

TEST(TextureChannels, AddScaledRoundsEachStepToHalf)
{
    half dst[6], src[6];
    for (int i = 0; i < 6; ++i) {
        dst[i] = half(1.0f);
        src[i] = half(static_cast<float>(i));
    }
    // The last two arguments are the number of steps and the stride, not an array length. Element
    // 4 gets 1 + 4 * 0.25 = 2.
    LUMERIX::utils::addScaled(dst, src, half(0.25f), 3, 2);
    // Elements 0, 2, 4 change; 1, 3, 5 stay.
    EXPECT_EQ(static_cast<float>(dst[0]), 1.0f);
    EXPECT_EQ(static_cast<float>(dst[2]), 1.5f);
    EXPECT_EQ(static_cast<float>(dst[4]), 2.0f);
    EXPECT_EQ(static_cast<float>(dst[1]), 1.0f);
    EXPECT_EQ(static_cast<float>(dst[5]), 1.0f);
    // 2048 + 1 * 0.25 is not a half: rounds back to 2048.
    half big(2048.0f), one(1.0f);
    // From 2048 up neighbouring halves are 2 apart, so 2048 is the nearest half to 2048.25.
    LUMERIX::utils::addScaled(&big, &one, half(0.25f), 1, 1);
    EXPECT_EQ(static_cast<float>(big), 2048.0f);
}

} // namespace
