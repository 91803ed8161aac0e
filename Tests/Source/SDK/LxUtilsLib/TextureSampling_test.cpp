/*
 * Checks texture sampling, filtering and resizing on small textures whose right answer is known by
 * hand, by a slow reference in this code, or from SciPy. The helpers at the top build textures and
 * flatten them to vectors, and most tests feed one into a library call and compare the output
 * texel by texel. The tests build on one another: bilinear sampling is pinned first and then
 * serves as the reference for bilinear resizing, while box resampling is checked against an exact
 * area mean and then serves, with bilinear resizing, as the reference for the functions that
 * combine the two. Failures are tested through sdkErrorOf, whose text is matched in full or by one
 * word. Exact equality is used where the arithmetic is exact or both sides run the same steps, and
 * a tolerance elsewhere.
 */
#include <LUMERIX/utils/TextureSampling.h>

#include <LUMERIX/utils/TextureHalf.h>

#include "SdkErrorText.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace LUMERIX::utils;

namespace {

using lxtest::sdkErrorOf;

// The list runs channel first, then x, y and z, and must hold exactly w * h * d * c floats: memcpy
// copies the whole list whatever the extents are. The count check is an EXPECT because ASSERT
// needs a void function, so a mismatch is reported but does not stop the copy.
Texture<float> make(std::size_t w, std::size_t h, std::size_t d, std::size_t c, std::vector<float> values)
{
    Texture<float> t;
    t.resize(w, h, d, c);
    EXPECT_EQ(values.size(), t.elementCount());
    std::memcpy(t.data(), values.data(), values.size() * sizeof(float));
    return t;
}

// Values lie between -1 and 2, so negative texels and texels above one take part. A fixed seed
// gives the same texture on every run, which keeps a failure repeatable.
Texture<float> randomTexture(std::size_t w, std::size_t h, std::size_t d, std::size_t c, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 2.0f);
    Texture<float> t;
    t.resize(w, h, d, c);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = dist(rng);
    return t;
}

// Copies the texels so that two textures can be compared with one EXPECT_EQ on vectors. Extents
// are lost in the copy: a 4 x 2 and a 2 x 4 texture with the same array compare equal, so tests
// that care check the extents separately.
std::vector<float> values(const Texture<float>& t)
{
    return std::vector<float>(t.data(), t.data() + t.elementCount());
}

// Compared as a whole string by the filterPixel and convolvePixel tests, so a change of wording in
// the library breaks both.
const std::string kFilterError =
    "cannot evaluate filter pixel: current filter mode leads to out-of-image pixel access.";

TEST(TextureSampling, BilinearClampsOrWraps)
{
    const Texture<float> row = make(4, 1, 1, 1, {10, 20, 30, 40});
    // Texel i sits at coordinate i, not at i + 0.5. With wrap, 3.5 lies halfway between texel 3
    // (40) and texel 0 (10) and gives 25; -0.5 falls in the same gap from the other side. 7.0
    // wraps to 7 - 4 = 3 and gives 40. Without wrap, 3.7 is already past the last texel centre and
    // gives 40 unblended.
    struct Case {
        float x;
        bool wrap;
        float expected;
    } cases[] = {
        {-3.2f, false, 10}, {3.7f, false, 40}, {3.5f, true, 25}, {1.0f, false, 20},
        {1.25f, false, 22.5f}, {-0.5f, true, 25}, {7.0f, true, 40}, {100.0f, false, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + (c.wrap ? " wrap" : ""));
        // No case expects -1, so a call that writes nothing fails the comparison.
        float out = -1;
        sampleBilinear(row, c.x, 0.0f, &out, c.wrap, false, 1);
        EXPECT_FLOAT_EQ(out, c.expected);
    }
}

TEST(TextureSampling, BilinearBlendsFourTexelsAndWritesAtMostTheChannels)
{
    // Texel (x, y) holds (x + 10 y, -x): a bilinear sample of a linear function
    // is that function.
    Texture<float> t;
    t.resize(5, 4, 2, 2);
    for (std::size_t z = 0; z < 2; ++z)
        for (std::size_t y = 0; y < 4; ++y)
            for (std::size_t x = 0; x < 5; ++x) {
                // The extra 100 * z tells the slices apart, so a sample taken from the wrong one
                // is off by 100.
                t.texel(x, y, z)[0] = static_cast<float>(x + 10 * y + 100 * z);
                t.texel(x, y, z)[1] = -static_cast<float>(x);
            }
    // One entry more than the texture has channels; the -7 in it must survive the call below,
    // which asks for three values from slice 1.
    float out[3] = {-7, -7, -7};
    sampleBilinear(t, 1.25f, 2.5f, out, false, false, 3, 1);
    EXPECT_FLOAT_EQ(out[0], 1.25f + 25.0f + 100.0f);
    EXPECT_FLOAT_EQ(out[1], -1.25f);
    EXPECT_EQ(out[2], -7);   // only min(n, channels) values

    // Slice 0 would give 1.25 + 25 = 26.25 here, so finding 126.25 still in place proves that
    // nothing was written.
    sampleBilinear(t, 1.25f, 2.5f, out, false, false, 0, 0);   // n = 0 writes nothing
    EXPECT_FLOAT_EQ(out[0], 126.25f);
}

// Every texel value lies in [1, 2), and so does every bilinear blend of them:
// a sample that read a neighbouring heap value, or blended with a NaN or
// infinite weight, shows up as a value outside that range.
TEST(TextureSampling, BilinearAtNonFinitePositionsStaysInsideTheTexture)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float huge = std::numeric_limits<float>::max();
    const std::size_t w = 5, h = 3, d = 2, c = 3;
    Texture<float> t;
    t.resize(w, h, d, c);
    // The texture has 5 * 3 * 2 * 3 = 90 elements, so the values climb from 1 to 1 + 89 / 90, just
    // below 2.
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = 1.0f + static_cast<float>(i) / static_cast<float>(t.elementCount());
    // The ordinary 2.5 is in the list so that a bad coordinate on one axis is also paired with a
    // good one on the other.
    const float positions[] = {nan, inf, -inf, 1e30f, -1e30f, huge, -huge, 2.5f, -0.0f};
    for (std::size_t z = 0; z < d; ++z)
        for (bool wrap : {false, true})
            for (float x : positions)
                for (float y : positions) {
                    SCOPED_TRACE(::testing::Message() << "x " << x << ", y " << y << (wrap ? ", wrap" : ", clamp")
                                                      << ", slice " << z);
                    // Two entries more than the three channels. The call asks for c + 1 = 4
                    // values, so out[3] shows whether the request is cut down to the channel
                    // count.
                    float out[c + 2] = {-7, -7, -7, -7, -7};
                    sampleBilinear(t, x, y, out, wrap, wrap, c + 1, z);
                    for (std::size_t k = 0; k < c; ++k) {
                        // A NaN result fails here too, because a comparison with NaN is false.
                        EXPECT_GE(out[k], 1.0f) << "channel " << k;
                        EXPECT_LT(out[k], 2.0f) << "channel " << k;
                    }
                    EXPECT_EQ(out[c], -7.0f);   // only the texture's channels are written
                }

    // Without wrap a position beyond an edge, however far, is that edge.
    struct Case {
        const char* name;
        float x, y;
        std::size_t texelX, texelY;
    } cases[] = {
        {"+inf, +inf", inf, inf, w - 1, h - 1},     {"1e30, 1e30", 1e30f, 1e30f, w - 1, h - 1},
        {"-inf, -inf", -inf, -inf, 0, 0},           {"-1e30, +inf", -1e30f, inf, 0, h - 1},
        {"+inf, -max", inf, -huge, w - 1, 0},       {"max, 1", huge, 1.0f, w - 1, 1},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.name);
        float out[c] = {};
        // Slice 1 is sampled and the result must equal the edge texel exactly, so a huge
        // coordinate may not leak into the blend weights.
        sampleBilinear(t, e.x, e.y, out, false, false, c, 1);
        for (std::size_t k = 0; k < c; ++k)
            EXPECT_EQ(out[k], t.texel(e.texelX, e.texelY, 1)[k]) << "channel " << k;
    }
}

TEST(TextureSampling, EmptyTexturesAndMissingSlicesRaise)
{
    // A default-constructed texture has no texels. The functions below must report that instead of
    // reading, and the tests look for one word of the message, so the rest of the wording may
    // change.
    Texture<float> empty;
    float out[4];
    // Wrap is on for both axes, where a zero extent leaves no period to wrap by.
    EXPECT_NE(sdkErrorOf([&] { sampleBilinear(empty, 0.5f, 0.5f, out, true, true, 1); }).find("empty"),
              std::string::npos);
    Texture<float> target;
    EXPECT_NE(sdkErrorOf([&] { resampleBox(empty, 4, 4, target); }).find("empty"), std::string::npos);
    EXPECT_NE(sdkErrorOf([&] { resampleBox(empty, 4, 4, target, 8, 8); }).find("empty"), std::string::npos);
    EXPECT_NE(sdkErrorOf([&] { resizeBilinear(empty, 4, 4, target); }).find("empty"), std::string::npos);
    EXPECT_NE(sdkErrorOf([&] { resizeTo(empty, 4, 4, target); }).find("empty"), std::string::npos);
    EXPECT_NE(sdkErrorOf([&] { resampleToPhysicalSize(empty, 10, 10, 20, 20, target); }).find("empty"),
              std::string::npos);
    // filterPixel reports the channel instead of the emptiness: with no channels, even channel 0
    // is out of range. The wrap flags must not change that.
    EXPECT_NE(sdkErrorOf([&] { filterPixel(empty, 0, 0, 0, 0, kBorderWrapX | kBorderWrapY); }).find("channel"),
              std::string::npos);
    const Texture<float> one = make(1, 1, 1, 1, {3});
    // The texture has depth 1, so slice 1 is the first index past the end.
    EXPECT_NE(sdkErrorOf([&] { sampleBilinear(one, 0, 0, out, false, false, 1, 1); }).find("slice"),
              std::string::npos);
}

TEST(TextureSampling, FilterPixelBorderModes)
{
    // One row 0..5 and a second row 10..15.
    Texture<float> t;
    t.resize(6, 2, 1, 1);
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < 6; ++x)
            t.texel(x, y)[0] = static_cast<float>(10 * y + x);
    // The cases pin both the mapping and the precedence of the border flags. Mirroring differs at
    // the two ends: -1 maps to 1 and skips the edge texel, while 6 maps to 5 and repeats it. Wrap
    // shifts by one period only, so 7 becomes 1, but -7 becomes -1, still outside, and raises. At
    // -2 clamp gives 0, mirror 2 and wrap 4, which shows which flag won when two are set. INT_MIN
    // has no positive counterpart in int, so a mirror that negates it has no valid result and the
    // error is expected.
    struct Case {
        const char* name;
        int x, y, flags;
        float expected;   // NaN: the filter-pixel error
    } cases[] = {
        {"inside", 3, 1, 0, 13},
        {"mirror -1", -1, 0, kBorderMirrorX | kBorderMirrorY, 1},
        {"mirror width", 6, 0, kBorderMirrorX | kBorderMirrorY, 5},
        {"mirror y -1", 2, -1, kBorderMirrorY, 12},
        {"no flags -1", -1, 0, 0, NAN},
        {"zero -1", -1, 0, kBorderZeroX, 0},
        {"zero y", 0, 2, kBorderZeroY, 0},
        {"wrap -1", -1, 0, kBorderWrapX, 5},
        {"wrap width + 1", 7, 1, kBorderWrapX, 11},
        {"wrap two periods out", -7, 0, kBorderWrapX, NAN},
        {"clamp far left", -100, 0, kBorderClampX, 0},
        {"clamp far right", 100, 1, kBorderClampX, 15},
        {"zero wins over clamp", -1, 0, kBorderZeroX | kBorderClampX, 0},
        {"clamp wins over mirror", -2, 0, kBorderClampX | kBorderMirrorX, 0},
        {"mirror wins over wrap", -2, 0, kBorderMirrorX | kBorderWrapX, 2},
        {"x flags do not cover y", 0, -1, kBorderClampX | kBorderMirrorX | kBorderWrapX, NAN},
        {"INT_MIN mirrored", std::numeric_limits<int>::min(), 0, kBorderMirrorX, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // NaN equals nothing, itself included, so it can stand for "raises" without clashing with
        // a real texel value; it has to be detected with isnan.
        if (std::isnan(c.expected))
            EXPECT_EQ(sdkErrorOf([&] { filterPixel(t, c.x, c.y, 0, 0, c.flags); }), kFilterError);
        else
            EXPECT_EQ(filterPixel(t, c.x, c.y, 0, 0, c.flags), c.expected);
    }
    // The two arguments after x and y are the slice and then the channel. Both are one past the
    // end here, at a pixel inside the image, so only the index checks can raise.
    EXPECT_NE(sdkErrorOf([&] { filterPixel(t, 0, 0, 0, 1, 0); }).find("channel"), std::string::npos);
    EXPECT_NE(sdkErrorOf([&] { filterPixel(t, 0, 0, 1, 0, 0); }).find("slice"), std::string::npos);
}

TEST(TextureSampling, ConvolvePixel)
{
    Texture<float> t;
    t.resize(4, 3, 1, 1);
    // Texel (x, y) holds 4 * y + x.
    for (std::size_t i = 0; i < 12; ++i)
        t.data()[i] = static_cast<float>(i);
    // 3 x 3 kernel with weights 1..9: centred on (x, y).
    Texture<float> k;
    k.resize(3, 3, 1, 1);
    for (std::size_t i = 0; i < 9; ++i)
        k.data()[i] = static_cast<float>(i + 1);
    // The kernel is applied unflipped and without normalising: weight 1 meets the top left texel
    // and weight 9 the bottom right. The rows add up to 8 + 77 + 218 = 303. These are small
    // integers, exact in float, so the comparison can be exact.
    float expected = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            expected += static_cast<float>(i * 3 + j + 1) * t.texel(static_cast<std::size_t>(j),
                                                                    static_cast<std::size_t>(i))[0];
    EXPECT_EQ(convolvePixel(t, 1, 1, 0, 0, k, 0), expected);

    // At the corner the kernel reaches outside: zero border drops those texels.
    float corner = 0;
    for (int i = 1; i < 3; ++i)
        for (int j = 1; j < 3; ++j)
            corner += static_cast<float>(i * 3 + j + 1) * t.texel(static_cast<std::size_t>(j - 1),
                                                                  static_cast<std::size_t>(i - 1))[0];
    EXPECT_EQ(convolvePixel(t, 0, 0, 0, 0, k, kBorderZeroX | kBorderZeroY), corner);
    // The border flags and the error are those of filterPixel: with no flag set, the first kernel
    // texel outside the image fails the whole call.
    EXPECT_EQ(sdkErrorOf([&] { convolvePixel(t, 0, 0, 0, 0, k, 0); }), kFilterError);
}

TEST(TextureSampling, ResampleBoxEdgeCases)
{
    const Texture<float> row = make(4, 1, 1, 1, {1, 2, 3, 4});
    Texture<float> out;
    resampleBox(row, 2, 1, out);
    EXPECT_EQ(values(out), (std::vector<float>{1.5f, 3.5f}));
    // Each target covers 4 / 3 source texels, so texels are shared by fraction. The first one is
    // (1 * 1 + 2 / 3) / (4 / 3) = 1.25, and the last one mirrors it with 3.75. The same output
    // texture is reused, so the call must also replace the old extents.
    resampleBox(row, 3, 1, out);
    ASSERT_EQ(out.width(), 3u);
    EXPECT_FLOAT_EQ(out.data()[0], 1.25f);
    EXPECT_FLOAT_EQ(out.data()[1], 2.5f);
    EXPECT_FLOAT_EQ(out.data()[2], 3.75f);

    const Texture<float> square = make(2, 2, 1, 1, {1, 2, 3, 4});
    // When enlarging by two, each target footprint lies within a single source texel, so texels
    // are repeated and not blended.
    resampleBox(square, 4, 4, out);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 4; ++x)
            EXPECT_EQ(out.texel(x, y)[0], square.texel(x / 2, y / 2)[0]);

    // In place.
    Texture<float> self = row;
    // Source and target are the same object, so the source texels have to be read before the
    // result replaces them.
    resampleBox(self, 2, 1, self);
    EXPECT_EQ(values(self), (std::vector<float>{1.5f, 3.5f}));
}

// Independent reference: the exact mean of the piecewise-constant source over
// each target footprint, computed in double with the footprint's rational
// bounds.
Texture<float> areaReference(const Texture<float>& s, std::size_t w, std::size_t h, std::size_t vw, std::size_t vh)
{
    // The source is treated as a vw x vh grid that repeats it. For a plain resample vw and vh are
    // the source extents, and the repetition never sets in.
    Texture<float> r;
    r.resize(w, h, s.depth(), s.channels());
    for (std::size_t z = 0; z < s.depth(); ++z)
        for (std::size_t j = 0; j < h; ++j)
            for (std::size_t i = 0; i < w; ++i)
                for (std::size_t c = 0; c < s.channels(); ++c) {
                    // With vw = 9 and w = 4, target 1 covers 2.25 to 4.5: texels 2, 3 and 4 with
                    // the widths 0.75, 1 and 0.5, which add up to the footprint of 2.25.
                    const double x0 = double(i) * vw / w, x1 = double(i + 1) * vw / w;
                    const double y0 = double(j) * vh / h, y1 = double(j + 1) * vh / h;
                    double sum = 0;
                    // The upper bound is exclusive, so a footprint that ends exactly on a texel
                    // border does not touch the next texel.
                    for (auto Y = static_cast<long>(std::floor(y0)); Y < y1; ++Y)
                        for (auto X = static_cast<long>(std::floor(x0)); X < x1; ++X) {
                            const double wgt = (std::min<double>(X + 1, x1) - std::max<double>(X, x0)) *
                                               (std::min<double>(Y + 1, y1) - std::max<double>(Y, y0));
                            // The modulo brings a position in the repeated grid back into the
                            // source: with a width of 6, column 14 reads column 2.
                            sum += wgt * s.texel(static_cast<std::size_t>(X) % s.width(),
                                                 static_cast<std::size_t>(Y) % s.height(), z)[c];
                        }
                    r.texel(i, j, z)[c] = static_cast<float>(sum / ((x1 - x0) * (y1 - y0)));
                }
    return r;
}

TEST(TextureSampling, ResampleBoxMatchesTheExactAreaMean)
{
    // The cases mix shrinking, enlarging, an axis left unchanged (29 to 29), several slices and
    // one to four channels. The last two resample a repeated grid larger than the source, 15 x 9
    // from 6 x 6 and 10 x 7 from 4 x 3, neither a whole number of copies on both axes.
    struct Case {
        std::size_t W, H, D, C, w, h, vw, vh;
        bool virtualSize;
    } cases[] = {
        {9, 3, 1, 3, 4, 2, 9, 3, false},   {7, 32, 2, 1, 3, 5, 7, 32, false}, {29, 14, 1, 4, 29, 7, 29, 14, false},
        {5, 4, 1, 2, 13, 9, 5, 4, false},  {6, 6, 1, 3, 10, 4, 15, 9, true},  {4, 3, 2, 1, 3, 3, 10, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " -> " + std::to_string(c.w) + "x" +
                     std::to_string(c.h) + (c.virtualSize ? " virtual" : ""));
        // The seed comes from the widths, so each case gets its own texels and still repeats from
        // run to run.
        const Texture<float> s = randomTexture(c.W, c.H, c.D, c.C, static_cast<unsigned>(c.W * 31 + c.w));
        Texture<float> out;
        if (c.virtualSize)
            resampleBox(s, c.w, c.h, out, c.vw, c.vh);
        else
            resampleBox(s, c.w, c.h, out);
        const Texture<float> ref = areaReference(s, c.w, c.h, c.vw, c.vh);
        // These must be ASSERTs: the loop below indexes the output by the element count of the
        // reference.
        ASSERT_EQ(out.width(), c.w);
        ASSERT_EQ(out.height(), c.h);
        ASSERT_EQ(out.depth(), c.D);
        ASSERT_EQ(out.channels(), c.C);
        // The reference is summed in double, so the tolerance leaves room for float rounding in
        // the library.
        for (std::size_t i = 0; i < ref.elementCount(); ++i)
            ASSERT_NEAR(out.data()[i], ref.data()[i], 2e-5) << i;
    }
}

TEST(TextureSampling, ResizeBilinearSamplesFromTexelCorners)
{
    const Texture<float> row = make(4, 2, 1, 1, {0, 10, 20, 30, 100, 110, 120, 130});
    Texture<float> out;
    resizeBilinear(row, 8, 4, out);
    ASSERT_EQ(out.width(), 8u);
    ASSERT_EQ(out.height(), 4u);
    // Target (j, i) samples the source at (j / 8 * 4, 2 * i / 4).
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 8; ++j) {
            float expected;
            // The coordinates carry no half-texel shift. They are divisions by powers of two,
            // exact in float, so both sides see the same position and can be compared exactly.
            sampleBilinear(row, static_cast<float>(j) / 8.0f * 4.0f, 2.0f * (static_cast<float>(i) / 4.0f),
                           &expected, false, false, 1);
            EXPECT_EQ(out.texel(j, i)[0], expected);
        }
    EXPECT_EQ(out.texel(1, 0)[0], 5.0f);    // halfway between 0 and 10
    // Target 7 samples at 3.5, beyond the last texel centre at 3, and the clamp keeps it at 30.
    EXPECT_EQ(out.texel(7, 0)[0], 30.0f);   // clamped at the last texel
    // Row 1 samples halfway between the source rows, between 0 and 100.
    EXPECT_EQ(out.texel(0, 1)[0], 50.0f);
}

TEST(TextureSampling, ResizeToChoosesBoxOrBilinear)
{
    const Texture<float> s = randomTexture(8, 6, 1, 3, 7);
    Texture<float> out;
    // With unchanged extents the texels must come back bit for bit, with no filter applied.
    resizeTo(s, 8, 6, out);
    EXPECT_EQ(values(out), values(s));

    // Against the 8 x 6 source these are: both axes grow, width grows while height shrinks, both
    // shrink, only height grows, and width shrinks while height grows.
    struct Case {
        std::size_t w, h;
    } cases[] = {{16, 12}, {16, 3}, {4, 3}, {8, 12}, {4, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        resizeTo(s, c.w, c.h, out);
        Texture<float> expected;
        // The rule is that a shrinking axis is averaged with the box filter and a growing one is
        // interpolated. In the mixed cases the box pass runs first and leaves the growing axis at
        // its source size: 16 x 3 goes through 8 x 3, and 4 x 12 goes through 4 x 6. The reverse
        // order would give other texels and fail the exact comparison below.
        if (c.w > 8 && c.h >= 6) {
            resizeBilinear(s, c.w, c.h, expected);
        } else if (c.w > 8) {
            Texture<float> box;
            resampleBox(s, 8, c.h, box);
            resizeBilinear(box, c.w, c.h, expected);
        } else if (6 >= c.h) {
            resampleBox(s, c.w, c.h, expected);
        } else if (c.w == 8) {
            resizeBilinear(s, c.w, c.h, expected);
        } else {
            Texture<float> box;
            resampleBox(s, c.w, 6, box);
            resizeBilinear(box, c.w, c.h, expected);
        }
        ASSERT_EQ(out.width(), c.w);
        ASSERT_EQ(out.height(), c.h);
        EXPECT_EQ(values(out), values(expected));
    }
    // Shrinking both axes averages: a constant stays constant.
    Texture<float> constant;
    // 9 x 7 to 4 x 3 gives footprints of 2.25 by 2.33 texels, so the fractional weights must add
    // up to one for the constant to survive.
    constant.resize(9, 7, 1, 1);
    const float v = 0.3f;
    constant.fill(&v);
    resizeTo(constant, 4, 3, out);
    for (float x : values(out))
        EXPECT_NEAR(x, 0.3f, 1e-6);
}

TEST(TextureSampling, ResampleToPhysicalSizeTilesTheSource)
{
    const Texture<float> s = randomTexture(10, 10, 1, 2, 3);
    Texture<float> out;
    // The source has 10 texels for 20 units, so a texel is 2 units wide and 50 x 20 units become
    // 25 x 10 texels. Across, that is two whole copies and half of a third, which is cut off and
    // not squeezed in.
    resampleToPhysicalSize(s, 20, 20, 50, 20, out);
    ASSERT_EQ(out.width(), 25u);
    ASSERT_EQ(out.height(), 10u);
    ASSERT_EQ(out.channels(), 2u);
    for (std::size_t y = 0; y < 10; ++y)
        for (std::size_t x = 0; x < 25; ++x)
            for (std::size_t c = 0; c < 2; ++c)
                EXPECT_EQ(out.texel(x, y)[c], s.texel(x % 10, y)[c]);

    // Every slice of a volume is tiled, not only the first.
    const Texture<float> volume = randomTexture(3, 2, 3, 1, 4);
    // One unit per texel here: 7 x 4 holds two and a third copies across and two down, in each of
    // the three slices.
    resampleToPhysicalSize(volume, 3, 2, 7, 4, out);
    ASSERT_EQ(out.width(), 7u);
    ASSERT_EQ(out.height(), 4u);
    ASSERT_EQ(out.depth(), 3u);
    for (std::size_t z = 0; z < 3; ++z)
        for (std::size_t y = 0; y < 4; ++y)
            for (std::size_t x = 0; x < 7; ++x)
                EXPECT_EQ(out.texel(x, y, z)[0], volume.texel(x % 3, y % 2, z)[0]);
}

TEST(TextureSampling, ResampleToPhysicalSizeWithAPixelSize)
{
    const Texture<float> s = randomTexture(10, 10, 1, 1, 5);
    Texture<float> out;
    // Tiled size 25 x 10 exceeds 20 x 10: area-resample the repeated source.
    resampleToPhysicalSize(s, 20, 20, 50, 20, out, 20, 10);
    Texture<float> expected;
    // The expected call passes the tiled size as the virtual size, so each target texel averages
    // 25 / 20 = 1.25 repeated source texels across.
    resampleBox(s, 20, 10, expected, 25, 10);
    EXPECT_EQ(values(out), values(expected));

    // Same physical size, other pixel size: plain resampling.
    resampleToPhysicalSize(s, 20, 20, 20, 20, out, 5, 5);
    // Halving both axes selects the box filter; the 15 x 12 request below grows both and selects
    // bilinear, the same choice resizeTo makes.
    resampleBox(s, 5, 5, expected);
    EXPECT_EQ(values(out), values(expected));
    resampleToPhysicalSize(s, 20, 20, 20, 20, out, 15, 12);
    resizeBilinear(s, 15, 12, expected);
    EXPECT_EQ(values(out), values(expected));

    // A single texel fills the requested size.
    const Texture<float> one = make(1, 1, 1, 3, {0.1f, 0.2f, 0.3f});
    // Resampling one colour must not change it, so the comparison is exact; i % 3 picks the
    // channel.
    resampleToPhysicalSize(one, 5, 5, 50, 50, out, 4, 3);
    ASSERT_EQ(out.width(), 4u);
    ASSERT_EQ(out.height(), 3u);
    for (std::size_t i = 0; i < out.elementCount(); ++i)
        EXPECT_EQ(out.data()[i], one.data()[i % 3]);

    // No physical size and no pixel size: a copy.
    resampleToPhysicalSize(s, 0, 0, 50, 50, out);
    // A source size of zero gives no texel size to derive the tiling from, so the target size of
    // 50 is ignored.
    EXPECT_EQ(values(out), values(s));

    // Absurd physical ratios are refused rather than overflowing.
    EXPECT_EQ(sdkErrorOf([&] { resampleToPhysicalSize(s, 1e-300, 1, 1e300, 1, out); }), "Invalid size parameters");
}

TEST(TextureSampling, Downsample2xAveragesBlocks)
{
    Texture<half> s;
    // Both extents are odd: the fifth column and the third row have no partner and are dropped,
    // leaving 2 x 1.
    s.resize(5, 3, 1, 2);
    for (std::size_t i = 0; i < s.elementCount(); ++i)
        s.data()[i] = half(static_cast<float>(i) * 0.5f);
    Texture<half> out;
    downsample2x(out, s);
    ASSERT_EQ(out.width(), 2u);
    ASSERT_EQ(out.height(), 1u);
    ASSERT_EQ(out.channels(), 2u);
    for (std::size_t x = 0; x < 2; ++x)
        for (std::size_t c = 0; c < 2; ++c) {
            // For the first texel and channel the block holds 0, 1, 5 and 6, whose mean is 3.
            const float mean = (static_cast<float>(s.texel(2 * x, 0)[c]) + static_cast<float>(s.texel(2 * x + 1, 0)[c]) +
                                static_cast<float>(s.texel(2 * x, 1)[c]) +
                                static_cast<float>(s.texel(2 * x + 1, 1)[c])) /
                               4.0f;
            EXPECT_EQ(static_cast<float>(out.texel(x, 0)[c]), mean);   // exact for these small values
        }

    Texture<half> tiny;
    tiny.resize(1, 4, 1, 1);
    // A width of 1 halves to 0, which empties the output, although it still held the previous
    // result.
    downsample2x(out, tiny);
    EXPECT_EQ(out.elementCount(), 0u);
}

TEST(TextureSampling, Downsample2xRoundsEachAdditionToHalf)
{
    // Random halves over the whole range (including subnormals), at sizes
    // whose rows are long enough for vector code and leave odd remainders.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> bits(0, 0x7bff);   // finite magnitudes
    for (std::size_t channels : {1u, 3u, 4u}) {
        SCOPED_TRACE(channels);
        Texture<half> s;
        // 37 x 9 leaves one column and one row over after halving to 18 x 4.
        s.resize(37, 9, 1, channels);
        for (std::size_t i = 0; i < s.elementCount(); ++i) {
            half h;
            // 0x8000 is the sign bit of a half, so every third element is negative and the sums
            // also cancel.
            h.setBits(static_cast<unsigned short>(bits(rng) | (i % 3 == 0 ? 0x8000 : 0)));
            s.data()[i] = h;
        }
        Texture<half> out;
        downsample2x(out, s);
        ASSERT_EQ(out.width(), 18u);
        ASSERT_EQ(out.height(), 4u);
        for (std::size_t y = 0; y < 4; ++y)
            for (std::size_t x = 0; x < 18; ++x)
                for (std::size_t c = 0; c < channels; ++c) {
                    // The reference, step by step with Imath: addScaled four times.
                    half acc(0.0f);
                    const half quarter(0.25f);
                    // The order of the four texels is part of the result, because rounding to half
                    // after each addition is not associative: 2048 + 1 rounds back to 2048, so
                    // adding 1 twice stays there, while 1 + 1 added first gives 2050.
                    for (const half* p : {s.texel(2 * x, 2 * y), s.texel(2 * x + 1, 2 * y), s.texel(2 * x, 2 * y + 1),
                                          s.texel(2 * x + 1, 2 * y + 1)})
                        LUMERIX::utils::addScaled(&acc, p + c, quarter, 1, 1);
                    // Comparing bits also tells -0 from +0, which a comparison of values would
                    // not.
                    ASSERT_EQ(out.texel(x, y)[c].bits(), acc.bits()) << x << "," << y << "," << c;
                }
    }
}

TEST(TextureSampling, BilinearMatchesScipy)
{
    // scipy.ndimage.map_coordinates with linear interpolation places texel i
    // at coordinate i, as sampleBilinear does; mode "nearest" is our clamp and
    // "grid-wrap" our wrap.
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const std::string python = lxtest::pythonWithScience();
    const Texture<float> t = randomTexture(7, 5, 1, 1, 21);
    std::vector<std::pair<float, float>> points;
    std::mt19937 rng(5);
    // The range passes both edges on both axes of the 7 x 5 texture, so clamp and wrap are used
    // and not only the interior.
    std::uniform_real_distribution<float> pos(-3.0f, 10.0f);
    for (int i = 0; i < 60; ++i)
        points.emplace_back(pos(rng), pos(rng));
    // Fixed points the random ones would miss: the last texel exactly, the gap between the last
    // and the first texel under wrap, and the one before the first.
    points.emplace_back(6.0f, 4.0f);
    points.emplace_back(6.5f, 4.5f);
    points.emplace_back(-0.5f, 2.25f);

    std::ostringstream script;
    // Nine significant digits are enough to bring a float back unchanged from text.
    script.precision(9);
    script << "import numpy as np\nfrom scipy import ndimage\n";
    script << "a = np.array([";
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        script << t.data()[i] << ",";
    script << "], dtype=np.float64).reshape(5, 7)\n";
    script << "p = np.array([";
    // y goes first because the array is reshaped to rows by columns; the transpose then yields the
    // one-row-per-axis layout that map_coordinates takes.
    for (const auto& [x, y] : points)
        script << "[" << y << "," << x << "],";
    script << "]).T\n";
    script << "for mode in ('nearest', 'grid-wrap'):\n"
              "    for v in ndimage.map_coordinates(a, p, order=1, mode=mode):\n"
              "        print(repr(float(v)))\n";
    lxtest::TempDir dir;
    const std::string file = dir.file("bilinear.py");
    ASSERT_TRUE(lxtest::writeFileBytes(file, script.str()));
    const auto r = lxtest::runCommand(python + " '" + file + "'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    // Reads the numbers in the order the script prints them: all points for "nearest", then all
    // points for "grid-wrap". The two loops must stay in step with the script.
    for (bool wrap : {false, true})
        for (const auto& [x, y] : points) {
            double expected = 0;
            ASSERT_TRUE(static_cast<bool>(in >> expected));
            float out = 0;
            sampleBilinear(t, x, y, &out, wrap, wrap, 1);
            EXPECT_NEAR(out, expected, 1e-5) << x << "," << y << (wrap ? " wrap" : "");
        }
}

} // namespace
