/*
 * Checks the texture container and its element conversions: memory layout, resizing, copying and
 * moving, and the change from one element type to another. The conversion tests write a few known
 * values into one texture, convert them into a second one and compare elements against literals,
 * against Imath's scalar half conversion, or against the rounding rule restated in double.
 * Together they pin one rule for integer targets: clamp, round half up, and send NaN to zero, with
 * a flag choosing whether values are scaled to the range of the type.
 */
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "SdkErrorText.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using LUMERIX::utils::Texture;
using LUMERIX::utils::TextureBase;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

using lxtest::sdkErrorOf;

// Builds a texture of one row. The number of values must be a multiple of the channel count: the
// width comes from an integer division, while memcpy copies the whole list.
Texture<float> floatRow(std::vector<float> values, std::size_t channels = 1)
{
    Texture<float> t;
    t.resize(values.size() / channels, 1, 1, channels);
    std::memcpy(t.data(), values.data(), values.size() * sizeof(float));
    return t;
}

// Takes the base class, so it serves any element type, and uses EXPECT so that one failure shows
// all four extents.
void expectExtents(const TextureBase& t, std::size_t w, std::size_t h, std::size_t d, std::size_t c)
{
    EXPECT_EQ(t.width(), w);
    EXPECT_EQ(t.height(), h);
    EXPECT_EQ(t.depth(), d);
    EXPECT_EQ(t.channels(), c);
}

TEST(Texture, ElementTypeCodesAndSizes)
{
    // The textures are held by base pointer, so the type code and size have to come from the
    // dynamic type. The codes are written as plain numbers, so renumbering them in the library
    // fails here.
    struct Case {
        const char* name;
        std::unique_ptr<TextureBase> texture;
        int code;
        int size;
    };
    Case cases[] = {
        {"bool", std::make_unique<Texture<bool>>(), 0, 1},
        {"unsigned char", std::make_unique<Texture<unsigned char>>(), 1, 1},
        {"unsigned short", std::make_unique<Texture<unsigned short>>(), 2, 2},
        {"float", std::make_unique<Texture<float>>(), 3, 4},
        {"half", std::make_unique<Texture<half>>(), 4, 2},
        {"int", std::make_unique<Texture<int>>(), 5, 4},
        {"double", std::make_unique<Texture<double>>(), 6, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.texture->elementType(), c.code);
        EXPECT_EQ(c.texture->elementSize(), c.size);
    }
}

TEST(Texture, LayoutIsRowMajorWithInterleavedChannels)
{
    // Odd sizes expose stride mistakes.
    Texture<int> t;
    t.resize(7, 3, 2, 5);
    EXPECT_EQ(t.elementCount(), 7u * 3 * 2 * 5);
    // 7 * 5 * 4 = 140 bytes: rows follow each other without padding, and the offsets below rely on
    // that.
    EXPECT_EQ(t.rowBytes(), 7u * 5 * sizeof(int));
    // The offset counts elements, not bytes: texel (1, 2, 1) starts at ((1 * 3 + 2) * 7 + 1) * 5 =
    // 180.
    for (std::size_t z = 0; z < 2; ++z)
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < 7; ++x)
                EXPECT_EQ(t.texel(x, y, z) - t.data(), static_cast<std::ptrdiff_t>(((z * 3 + y) * 7 + x) * 5));
    EXPECT_EQ(t.rawData(), static_cast<void*>(t.data()));
}

TEST(Texture, ResizeLimits)
{
    Texture<unsigned char> t;
    t.resize(2, 2, 1, 1);
    // Marks the last element so that a refused resize can be shown to leave the old array alone as
    // well as the old extents.
    t.data()[3] = 42;
    // Each case goes one past a single limit, 65536 for an extent and 1024 for the channels, and
    // keeps the rest at 1, so no limit can hide behind another.
    struct Case {
        std::size_t w, h, d, c;
    } bad[] = {{65537, 1, 1, 1}, {1, 65537, 1, 1}, {1, 1, 65537, 1}, {1, 1, 1, 1025}};
    for (const auto& c : bad) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d) + "x" +
                     std::to_string(c.c));
        EXPECT_EQ(sdkErrorOf([&] { t.resize(c.w, c.h, c.d, c.c); }), "Invalid size parameters");
        expectExtents(t, 2, 2, 1, 1);
        EXPECT_EQ(t.data()[3], 42);
    }
    Texture<unsigned char> big;
    // Both limits are allowed exactly, and together: one-byte elements make this a 64 MiB array.
    EXPECT_NO_THROW(big.resize(65536, 1, 1, 1024));
    expectExtents(big, 65536, 1, 1, 1024);
}

TEST(Texture, ResizeToZeroEmptiesAndSameExtentsKeepContents)
{
    Texture<float> t;
    t.resize(3, 2, 1, 2);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = static_cast<float>(i);
    // Asking for the extents the texture already has must not clear or replace the contents.
    t.resize(3, 2, 1, 2);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        EXPECT_EQ(t.data()[i], static_cast<float>(i));

    // One zero extent sets all four to zero, so an empty texture has a single form and never reads
    // as 0 x 5 x 5.
    t.resize(0, 5, 5, 3);
    expectExtents(t, 0, 0, 0, 0);
    EXPECT_EQ(t.data(), nullptr);
    EXPECT_EQ(t.elementCount(), 0u);
}

TEST(Texture, CopyIsDeepAndMoveTakesTheArray)
{
    Texture<float> a = floatRow({1, 2, 3, 4}, 2);
    Texture<float> b(a);
    // Writing through the copy and reading the original shows that they do not share an array.
    b.data()[0] = 9;
    EXPECT_EQ(a.data()[0], 1);
    expectExtents(b, 2, 1, 1, 2);

    Texture<float> c;
    c = a;
    // The alias makes the next line a self-assignment, which must not release the array before
    // copying from it.
    Texture<float>& same = c;
    c = same;   // self-assignment keeps everything
    EXPECT_EQ(c.data()[3], 4);

    // Taken before the move: finding the same address in the target shows that the array changed
    // owner and was not copied. The source must then be empty, extents included.
    const float* array = a.data();
    Texture<float> d(std::move(a));
    EXPECT_EQ(d.data(), array);
    expectExtents(a, 0, 0, 0, 0);

    Texture<float> e;
    // e was empty, so after the swap d holds no array.
    e.swap(d);
    EXPECT_EQ(e.data(), array);
    EXPECT_EQ(d.data(), nullptr);
}

TEST(Texture, ConvertToUCharFromFloat)
{
    // Saturation, rounding half up and NaN -> 0.
    Texture<float> f = floatRow({-0.2f, 0.5f, 1.7f, kNaN, kInf, -kInf, 0.25f});
    Texture<unsigned char> u;
    f.convertToUChar(u);
    expectExtents(u, 7, 1, 1, 1);
    // Scaled to 255 and rounded half up: 0.5 gives 127.5 and becomes 128, 0.25 gives 63.75 and
    // becomes 64.
    const unsigned char expected[] = {0, 128, 255, 0, 255, 0, 64};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(u.data()[i], expected[i]) << "element " << i;
}

TEST(Texture, AssignFromFloatIntoUCharSaturatesWithoutScale)
{
    // Without scaling the float is taken as the integer value itself: 3.4 becomes 3 and 3.5
    // becomes 4. Values outside 0 to 255 stop at the nearer end instead of wrapping round.
    struct Case {
        float in;
        unsigned char out;
    } cases[] = {{254.6f, 255}, {255.6f, 255}, {1e9f, 255}, {-0.7f, 0}, {-1.6f, 0}, {3.4f, 3}, {3.5f, 4},
                 {kNaN, 0},     {kInf, 255},   {-kInf, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        Texture<float> f = floatRow({c.in});
        Texture<unsigned char> u;
        u.assignFromFloat(f, false);
        EXPECT_EQ(u.data()[0], c.out);
    }
}

TEST(Texture, AssignFromFloatIntoIntWithScale)
{
    // Scaling clamps to -1..1 first and multiplies by 2147483647, so -1 gives -2147483647 and
    // INT_MIN is never reached; without scaling -3e9 does saturate to INT_MIN. 0.25 scales to
    // 536870911.75 and rounds up. Half up means towards plus infinity, so 2.5 becomes 3 but -2.5
    // becomes -2.
    struct Case {
        float in;
        int scaled;
        int unscaled;
    } cases[] = {
        {1.0f, 2147483647, 1},
        {-1.0f, -2147483647, -1},
        {0.25f, 536870912, 0},
        {2.5f, 2147483647, 3},
        {-2.5f, -2147483647, -2},
        {3e9f, 2147483647, 2147483647},
        {-3e9f, -2147483647, std::numeric_limits<int>::min()},
        {kNaN, 0, 0},
        {kInf, 2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        Texture<float> f = floatRow({c.in});
        Texture<int> i;
        i.assignFromFloat(f, true);
        EXPECT_EQ(i.data()[0], c.scaled);
        i.assignFromFloat(f, false);
        EXPECT_EQ(i.data()[0], c.unscaled);
    }
}

TEST(Texture, ConvertToFloatOfIntegerTypes)
{
    Texture<int> i;
    i.resize(3, 1, 1, 1);
    // INT_MIN lies one step below the scaled range, yet must come out as exactly -1.
    i.data()[0] = std::numeric_limits<int>::min();
    i.data()[1] = 2147483647;
    i.data()[2] = 0;
    Texture<float> f;
    i.convertToFloat(f);
    EXPECT_EQ(f.data()[0], -1.0f);
    EXPECT_EQ(f.data()[1], 1.0f);
    EXPECT_EQ(f.data()[2], 0.0f);

    Texture<unsigned short> s;
    s.resize(2, 1, 1, 1);
    s.data()[0] = 65535;
    s.data()[1] = 32768;
    s.convertToFloat(f);
    EXPECT_EQ(f.data()[0], 1.0f);
    EXPECT_FLOAT_EQ(f.data()[1], 32768.0f / 65535.0f);

    Texture<unsigned char> u;
    s.convertToUChar(u);
    EXPECT_EQ(u.data()[0], 255);
    // 32768 / 65535 is just above one half; times 255 that is about 127.502, which rounds to 128.
    EXPECT_EQ(u.data()[1], 128);

    Texture<bool> b;
    b.resize(2, 1, 1, 1);
    // A bool counts as the full range of its target: true becomes 255 here and 1 as a float, not 1
    // in both.
    b.data()[0] = true;
    b.data()[1] = false;
    b.convertToUChar(u);
    EXPECT_EQ(u.data()[0], 255);
    EXPECT_EQ(u.data()[1], 0);
    b.convertToFloat(f);
    EXPECT_EQ(f.data()[0], 1.0f);
    EXPECT_EQ(f.data()[1], 0.0f);
}

TEST(Texture, HalfFromFloatIsNearestTiesToEven)
{
    // 1 + 2^-11 lies exactly between 1 and the next half (1 + 2^-10): ties to
    // even gives 1. 1 + 3 * 2^-11 lies between 1 + 2^-10 and 1 + 2^-9 and goes
    // to the even one, 1 + 2^-9.
    Texture<float> f = floatRow({1.0f + std::ldexp(1.0f, -11), 1.0f + 3 * std::ldexp(1.0f, -11), 65504.0f,
                                 70000.0f, -0.0f, 5.9604645e-8f});
    Texture<half> h;
    h = f;
    expectExtents(h, 6, 1, 1, 1);
    EXPECT_EQ(static_cast<float>(h.data()[0]), 1.0f);
    EXPECT_EQ(static_cast<float>(h.data()[1]), 1.0f + std::ldexp(1.0f, -9));
    EXPECT_EQ(static_cast<float>(h.data()[2]), 65504.0f);
    // 70000 is beyond 65504, the largest finite half, and becomes infinity; halves do not saturate
    // as the integer types do.
    EXPECT_TRUE(h.data()[3].isInfinity());
    // The value compares equal to zero either way, so the sign bit is checked directly.
    EXPECT_TRUE(h.data()[4].isNegative());
    EXPECT_EQ(static_cast<float>(h.data()[5]), 5.9604645e-8f);   // smallest subnormal

    Texture<float> back;
    h.convertToFloat(back);
    EXPECT_EQ(back.data()[0], 1.0f);
}

TEST(Texture, BulkHalfConversionMatchesImathForEveryHalf)
{
    // All 65536 half bit patterns through float and back (the bulk path may use
    // vector instructions; Imath's scalar conversion is the oracle).
    Texture<half> h;
    // 256 * 256 = 65536 elements, one for each bit pattern.
    h.resize(256, 256, 1, 1);
    for (unsigned i = 0; i < 65536; ++i)
        h.data()[i].setBits(static_cast<unsigned short>(i));
    Texture<float> f;
    h.convertToFloat(f);
    Texture<half> again;
    again.assignFromFloat(f, true);
    for (unsigned i = 0; i < 65536; ++i) {
        const float expected = static_cast<float>(h.data()[i]);
        // NaNs only have to stay NaN; their payload bits are not compared. Other patterns must
        // return with the same bits, which keeps -0 distinct from 0.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(f.data()[i]));
            EXPECT_TRUE(again.data()[i].isNan());
        } else {
            ASSERT_EQ(f.data()[i], expected) << i;
            ASSERT_EQ(again.data()[i].bits(), i) << i;
        }
    }
    // Floats between halves: compare with Imath's own rounding.
    Texture<float> g;
    // 4097 is one more than a multiple of any usual vector width, so the last element falls to the
    // remainder handling.
    g.resize(4097, 1, 1, 1);
    for (std::size_t i = 0; i < g.elementCount(); ++i)
        g.data()[i] = -3.0f + static_cast<float>(i) * (6.0f / 4096.0f) + 1e-5f * static_cast<float>(i % 7);
    Texture<half> gh;
    gh = g;
    for (std::size_t i = 0; i < g.elementCount(); ++i)
        ASSERT_EQ(gh.data()[i].bits(), half(g.data()[i]).bits()) << i;
}

TEST(Texture, EnsureTexture)
{
    boost::shared_ptr<TextureBase> holder;
    // An empty holder receives a new texture of the requested type; the second call must find and
    // return that one instead of replacing it.
    auto* f = LUMERIX::utils::ensureTexture<float>(holder);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(holder.get(), f);
    EXPECT_EQ(LUMERIX::utils::ensureTexture<float>(holder), f);

    boost::shared_ptr<TextureBase> uchar = boost::make_shared<Texture<unsigned char>>();
    TextureBase* before = uchar.get();
    // A texture of another type is neither converted nor replaced: the caller gets null and the
    // holder keeps what it had.
    EXPECT_EQ(LUMERIX::utils::ensureTexture<float>(uchar), nullptr);
    EXPECT_EQ(uchar.get(), before);
}

TEST(Texture, ColorRangeCoversTheWholeArray)
{
    Texture<float> t;
    t.resize(4, 3, 1, 3);
    const auto range = t.colorRange();
    EXPECT_EQ(range.begin, t.data());
    // 4 * 3 * 3 = 36 floats, with the end one past the last. The stride counts elements, one texel
    // being 3 floats.
    EXPECT_EQ(range.end, t.data() + 36);
    ASSERT_TRUE(range.stride.has_value());
    EXPECT_EQ(*range.stride, 3u);

    Texture<half> h;
    // Only the fact that an error is raised is pinned, not its wording.
    EXPECT_FALSE(sdkErrorOf([&] { h.colorRange(); }).empty());
}

TEST(Texture, BulkScaledConversionsFollowTheRule)
{
    // Values on and around every rounding boundary (k + 0.5) / N, plus the
    // special values; the reference is the rule itself, in double.
    std::vector<float> v = {kNaN, kInf, -kInf, -0.0f, 0.0f, 1.0f, -1e-30f, 1e-30f, 2.0f, -2.0f};
    // The boundary and its two neighbouring floats must land on the correct side, where single
    // precision arithmetic could tip the result. The last k gives 255.5 / 255, above one, and
    // tests the clamp.
    for (int k = 0; k < 256; ++k) {
        const float b = static_cast<float>((k + 0.5) / 255.0);
        v.push_back(b);
        v.push_back(std::nextafter(b, 0.0f));
        v.push_back(std::nextafter(b, 2.0f));
    }
    // Every seventh boundary keeps the list short: 10 + 768 + 2 * 9363 = 19504 values, which also
    // stays below the 65536 limit for the width.
    for (int k = 0; k < 65535; k += 7) {
        const float b = static_cast<float>((k + 0.5) / 65535.0);
        v.push_back(std::nextafter(b, 0.0f));
        v.push_back(std::nextafter(b, 2.0f));
    }
    Texture<float> f;
    f.resize(v.size(), 1, 1, 1);
    std::copy(v.begin(), v.end(), f.data());
    Texture<unsigned char> u;
    f.convertToUChar(u);
    Texture<unsigned short> s;
    s.assignFromFloat(f, true);
    // The comparisons are written so that NaN fails the first one and becomes 0. In double, c * n
    // + 0.5 has enough spare digits for the truncating cast to decide each boundary.
    auto rule = [](float x, double n) {
        double c = x > 0 ? x : 0.0;   // NaN -> 0
        c = c < 1 ? c : 1.0;
        return static_cast<unsigned>(c * n + 0.5);
    };
    for (std::size_t i = 0; i < v.size(); ++i) {
        ASSERT_EQ(u.data()[i], rule(v[i], 255.0)) << v[i];
        ASSERT_EQ(s.data()[i], rule(v[i], 65535.0)) << v[i];
    }
}

// One element of type S converted to D through convertFrom.
template <typename D, typename S>
D convertOne(S value, bool scale)
{
    Texture<D> t;
    // convertFrom gets a bare pointer, so the texture's own extents must say how many elements to
    // read: exactly one.
    t.resize(1, 1, 1, 1);
    t.convertFrom(&value, scale);
    return t.data()[0];
}

TEST(Texture, ConversionsBetweenOtherPairsSaturate)
{
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    // Unscaled conversions into narrower integer types saturate instead of
    // keeping the low bits.
    EXPECT_EQ((convertOne<unsigned char, unsigned short>(300, false)), 255);
    // Keeping the low bits would give 251 here, and 112 for the 70000 below.
    EXPECT_EQ((convertOne<unsigned char, int>(-5, false)), 0);
    EXPECT_EQ((convertOne<unsigned char, int>(70000, false)), 255);
    EXPECT_EQ((convertOne<unsigned char, double>(1e300, false)), 255);
    EXPECT_EQ((convertOne<unsigned char, double>(dNaN, false)), 0);
    EXPECT_EQ((convertOne<unsigned char, double>(254.5, false)), 255);
    EXPECT_EQ((convertOne<unsigned short, double>(-1e300, false)), 0);
    EXPECT_EQ((convertOne<unsigned short, int>(70000, false)), 65535);
    EXPECT_EQ((convertOne<int, double>(1e300, false)), std::numeric_limits<int>::max());
    EXPECT_EQ((convertOne<int, double>(-1e300, false)), std::numeric_limits<int>::min());
    EXPECT_EQ((convertOne<int, double>(dNaN, true)), 0);
    EXPECT_EQ((convertOne<int, half>(half(kNaN), false)), 0);
    EXPECT_EQ((convertOne<int, half>(half(-kInf), false)), std::numeric_limits<int>::min());
    EXPECT_EQ((convertOne<unsigned char, half>(half(kInf), true)), 255);
    EXPECT_EQ((convertOne<unsigned char, half>(half(kNaN), false)), 0);
    EXPECT_FALSE((convertOne<bool, float>(kNaN, true)));
    // The threshold for bool is one half, the same rounding as for the integer types, so not every
    // nonzero value is true.
    EXPECT_FALSE((convertOne<bool, float>(0.49f, false)));
    EXPECT_TRUE((convertOne<bool, float>(0.5f, false)));
    // Scaled integer-to-integer conversions go through the normalised value.
    EXPECT_EQ((convertOne<unsigned short, unsigned char>(255, true)), 65535);
    // 1 / 255 of the range is 65535 / 255 = 257.
    EXPECT_EQ((convertOne<unsigned short, unsigned char>(1, true)), 257);
    EXPECT_EQ((convertOne<unsigned char, int>(2147483647, true)), 255);
    // Negative values have no counterpart in an unsigned range and stop at 0.
    EXPECT_EQ((convertOne<unsigned char, int>(-7, true)), 0);
    EXPECT_EQ((convertOne<int, unsigned char>(255, true)), 2147483647);
    EXPECT_EQ((convertOne<int, unsigned char>(255, false)), 255);
    // Floating targets follow IEEE 754.
    EXPECT_TRUE(std::isinf((convertOne<float, double>(1e300, false))));
    // 1e10 is finite as a float, but far beyond the largest half.
    EXPECT_TRUE((convertOne<half, double>(1e10, false)).isInfinity());
    EXPECT_TRUE(std::isnan((convertOne<double, half>(half(kNaN), false))));
    EXPECT_EQ((convertOne<double, unsigned short>(65535, true)), 1.0);
    EXPECT_EQ((convertOne<half, unsigned char>(255, true)), half(1.0f));
    // true is the top of a scaled range.
    EXPECT_EQ((convertOne<unsigned short, bool>(true, false)), 65535);
    // Both bool calls pass false for scale and still get the top of the range, so for a bool
    // source the flag makes no difference here.
    EXPECT_EQ((convertOne<double, bool>(true, false)), 1.0);
}

} // namespace
