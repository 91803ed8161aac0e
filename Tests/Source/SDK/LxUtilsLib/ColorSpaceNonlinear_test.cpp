/*
 * Checks conversions between linear or XYZ pixels and display values, through the sRGB encoding
 * and through ICC profiles, in both directions for sRGB. The helper encode() runs one conversion
 * over packed triples and returns the result, which the tests compare with the double-precision
 * srgbEncode(), with known code values, or with the same data sent another way. Filler values
 * placed in destinations show which elements a call wrote and that a refused call wrote none. The
 * ICC tests read profile files from a system directory, so their results depend on those files
 * being installed.
 */
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_IccProfile.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_sRGB.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using base::Matrix33f;
using base::Vector2f;
using LUMERIX::utils::AdaptationMethod;
using LUMERIX::utils::AdaptationOptions;
using LUMERIX::utils::ColorSpaceLinear;
using LUMERIX::utils::ColorSpaceNonlinear_IccProfile;
using LUMERIX::utils::ColorSpaceNonlinear_sRGB;
using LUMERIX::utils::StridedOutput;
using LUMERIX::utils::StridedRange;

// White points as chromaticities x, y. With Y = 1, D65 gives X = 0.3127 / 0.329 = 0.950456 and Z =
// (1 - 0.3127 - 0.329) / 0.329 = 1.089058, the white triple used in the first test.
const Vector2f kD65(0.3127f, 0.329f);
const Vector2f kD50(0.3457f, 0.3585f);
// File names are appended directly, so the trailing slash has to stay.
const std::string kColordProfiles = "/usr/share/color/icc/colord/";

// IEC 61966-2-1 in double precision, the independent reference.
double srgbEncode(double x)
{
    // Negative input takes the linear branch, where pow would give NaN; the tests of unclamped
    // float output rely on that. Example: 0.5 gives 1.055 * 0.7492 - 0.055 = 0.7354, which is
    // 187.5 of 255 and rounds to 188.
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

// Out selects the 8-bit, 16-bit or float output. With X null the pixels are taken as XYZ; with X
// the sRGB matrix they are linear sRGB. The result has as many values as the input, index for
// index.
template <class Out>
std::vector<Out> encode(const ColorSpaceNonlinear_sRGB& space, const std::vector<float>& pixels,
                        const Matrix33f* X = nullptr, const AdaptationOptions& options = AdaptationOptions())
{
    // Pixels are whole triples; pad the values so the last one is converted too.
    std::vector<float> padded = pixels;
    // The last value is repeated until the count divides by three. The 8-bit formula test passes
    // 1004081 values, so one copy is added there.
    while (padded.size() % 3 != 0)
        padded.push_back(padded.empty() ? 0.0f : padded.back());
    std::vector<Out> out(padded.size());
    space.convert(StridedRange<float>(padded.data(), padded.data() + padded.size()),
                  StridedOutput<Out>(out.data()), X, options);
    // Drops the outputs of the padding, so that callers can compare sizes and indices with their
    // own input.
    out.resize(pixels.size());
    return out;
}

TEST(DisplaySrgb, EncodesLinearValues)
{
    const ColorSpaceNonlinear_sRGB plain(false, AdaptationMethod::Bradford, kD65);
    const ColorSpaceNonlinear_sRGB offset(true, AdaptationMethod::Bradford, kD65);
    EXPECT_EQ(plain.getInputScale(), 1.0f);
    EXPECT_EQ(plain.blackOffset(), 0.0f);
    // The offset is the linear level that encodes to 0, as the bytes checked below show.
    EXPECT_EQ(offset.blackOffset(), 0.0125f);
    EXPECT_EQ(plain.linearSpace(), ColorSpaceLinear::sRGB_D65());

    // With X the sRGB matrix, v * X * M^-1 = v: the encoding of the values themselves.
    const Matrix33f& X = ColorSpaceLinear::sRGB_D65().matrix;
    const auto bytes = encode<std::uint8_t>(plain, {0.0f, 0.5f, 1.0f}, &X);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 188, 255}));
    // The input equal to the offset becomes 0 and 1 still becomes 255, so the offset moves the
    // black end alone; 0 lies below it and is clamped to 0.
    const auto withOffset = encode<std::uint8_t>(offset, {0.0125f, 1.0f, 0.0f}, &X);
    EXPECT_EQ(withOffset, (std::vector<std::uint8_t>{0, 255, 0}));

    // 0.001 lies under the 0.0031308 joint and the other values above it, so both branches of the
    // curve are compared. The tolerance of one 16-bit code covers the rounding to an integer plus
    // the float error.
    const std::vector<float> linear = {0.001f, 0.02f, 0.2f, 0.45f, 0.7f, 0.95f};
    const auto floats = encode<float>(plain, linear, &X);
    const auto words = encode<std::uint16_t>(plain, linear, &X);
    for (std::size_t i = 0; i < linear.size(); ++i) {
        SCOPED_TRACE(linear[i]);
        EXPECT_NEAR(floats[i], srgbEncode(linear[i]), 2e-6);
        EXPECT_NEAR(words[i], srgbEncode(linear[i]) * 65535.0, 1.0);
    }
    // XYZ input without X: the D65 white encodes to white.
    const auto white = encode<std::uint8_t>(plain, {0.950456f, 1.0f, 1.089058f});
    EXPECT_EQ(white, (std::vector<std::uint8_t>{255, 255, 255}));
}

TEST(DisplaySrgb, ClampsIntegersButNotFloats)
{
    const ColorSpaceNonlinear_sRGB space(false, AdaptationMethod::Bradford, kD65);
    const Matrix33f& X = ColorSpaceLinear::sRGB_D65().matrix;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaNs fill a pixel of their own because the matrix mixes the three channels: one NaN in
    // the first triple would spread to its neighbours and hide the clamping results.
    const std::vector<float> pixels = {2.0f, -0.5f, 0.5f, nan, nan, nan};
    // Integer outputs clamp to the ends of their range and turn NaN into 0. The 0.5 between the
    // two clamped channels must still give its usual code, 188 or 48192.
    EXPECT_EQ(encode<std::uint8_t>(space, pixels, &X), (std::vector<std::uint8_t>{255, 0, 188, 0, 0, 0}));
    EXPECT_EQ(encode<std::uint16_t>(space, pixels, &X), (std::vector<std::uint16_t>{65535, 0, 48192, 0, 0, 0}));
    const auto floats = encode<float>(space, pixels, &X);
    // Float output keeps what lies outside 0 to 1: 2.0 follows the power curve to about 1.353,
    // -0.5 follows the linear slope to -6.46, and NaN stays NaN.
    EXPECT_NEAR(floats[0], srgbEncode(2.0), 1e-5);
    EXPECT_NEAR(floats[1], -0.5 * 12.92, 1e-5);
    EXPECT_TRUE(std::isnan(floats[3]));
}

// The 8-bit output goes through a table; it must equal the formula's float
// result rounded as the float output would be, for every value, including the
// values right at each step between two codes.
TEST(DisplaySrgb, EightBitOutputEqualsTheFormula)
{
    const ColorSpaceNonlinear_sRGB space(false, AdaptationMethod::Bradford, kD65);
    // X = M makes the kernel's matrix M * M^-1, the identity up to rounding.
    const Matrix33f& toXyz = ColorSpaceLinear::sRGB_D65().matrix;
    // Two sets of inputs: an even sweep over the whole range, then dense probes around the 255
    // steps between codes, where a table is most likely to differ from the formula.
    std::vector<float> values;
    for (int i = 0; i <= 1000000; ++i) {
        // Runs from -0.01 to 1.02, so that inputs beyond both ends of the range are compared as
        // well.
        values.push_back(-0.01f + 1.03f * static_cast<float>(i) / 1000000.0f);
    }
    for (int code = 0; code < 255; ++code) {
        // Around each step, in the reference: the linear value of code + 0.5.
        const double e = (code + 0.5) / 255.0;
        // Inverse of srgbEncode, with the joint on the encoded side at 0.04045. For code 127, e =
        // 127.5 / 255 = 0.5 and x is about 0.2140, the linear value where the output changes from
        // 127 to 128.
        const double x = e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
        float v = static_cast<float>(x);
        // Going back 8 representable floats and then storing 16 gives probes from 8 floats below
        // the step to 7 above it, wide enough to hold the step despite rounding in x.
        for (int k = 0; k < 8; ++k) {
            v = std::nextafter(v, 0.0f);
        }
        for (int k = 0; k < 16; ++k) {
            values.push_back(v);
            v = std::nextafter(v, 1.0f);
        }
    }
    // Both runs use the same values and matrix, so the matrix rounding is the same on each side
    // and a difference comes from the 8-bit output step.
    const auto floats = encode<float>(space, values, &toXyz);
    const auto bytes = encode<std::uint8_t>(space, values, &toXyz);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float e = std::clamp(floats[i], 0.0f, 1.0f);
        // Adding 0.5 before the truncating cast rounds to nearest; the clamp before it keeps the
        // cast in range for inputs below 0 or above 1.
        const auto expected = static_cast<std::uint8_t>(e * 255.0f + 0.5f);
        // The counter goes up for each mismatch, but just the first nine are printed, so that a
        // broken table does not flood the log. The check after the loop fails on the full count.
        if (bytes[i] != expected && ++mismatches < 10) {
            ADD_FAILURE() << "value " << values[i] << " gives " << int(bytes[i]) << ", formula " << int(expected);
        }
        // And the reference in double precision agrees up to the rounding at the steps.
        EXPECT_LE(std::abs(bytes[i] - std::clamp(srgbEncode(values[i]), 0.0, 1.0) * 255.0), 0.5 + 1e-3) << values[i];
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(DisplaySrgb, GreySourcesAndDestinationStrides)
{
    const ColorSpaceNonlinear_sRGB space(false, AdaptationMethod::Bradford, kD65);
    const Matrix33f& X = ColorSpaceLinear::sRGB_D65().matrix;
    const std::vector<float> grey = {0.0f, 0.2f, 1.0f};
    // Three pixels of four bytes, filled with 7 to reveal writes to the fourth byte.
    std::vector<std::uint8_t> out(12, 7);
    // A source stride of 1 makes each value a grey pixel, used for all three channels. X is needed
    // for the outputs to be equal: taken as XYZ, three equal numbers are not a neutral sRGB
    // colour.
    space.convert(StridedRange<float>(grey.data(), grey.data() + grey.size(), 1),
                  StridedOutput<std::uint8_t>(out.data(), 4), &X, AdaptationOptions());
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(out[4 * p], out[4 * p + 1]);
        EXPECT_EQ(out[4 * p + 1], out[4 * p + 2]);
        EXPECT_EQ(out[4 * p + 3], 7) << "the fourth element of each pixel is left alone";
    }
    // Second pixel: 0.2 encodes to 0.4845, times 255 is 123.6, so the byte is 124.
    EXPECT_EQ(out[4], static_cast<std::uint8_t>(srgbEncode(0.2) * 255.0 + 0.5));

    // An RGBA source with stride 4: the alpha is skipped.
    const std::vector<float> rgba = {1, 0, 0, 0.5f, 0, 1, 0, 0.5f};
    std::vector<float> rgb(6);
    space.convert(StridedRange<float>(rgba.data(), rgba.data() + rgba.size(), 4), StridedOutput<float>(rgb.data()),
                  &X, AdaptationOptions());
    EXPECT_NEAR(rgb[0], 1.0f, 1e-5f);
    EXPECT_NEAR(rgb[1], 0.0f, 1e-5f);
    EXPECT_NEAR(rgb[4], 1.0f, 1e-5f);
}

TEST(DisplaySrgb, BytesSurviveTheRoundTrip)
{
    for (bool useOffset : {false, true}) {
        SCOPED_TRACE(useOffset);
        const ColorSpaceNonlinear_sRGB space(useOffset, AdaptationMethod::Bradford, kD65);
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 256; ++i) {
            // Each channel runs through all 256 codes in its own order; the third does so because
            // 7 is odd and has no factor in common with 256. The channels thus differ within most
            // pixels, which also exercises the matrices.
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                       static_cast<std::uint8_t>((i * 7) % 256)});
        }
        std::vector<float> linear(bytes.size());
        space.convertBack(StridedRange<std::uint8_t>(bytes.data(), bytes.data() + bytes.size()),
                          StridedOutput<float>(linear.data()), nullptr, AdaptationOptions());
        // With X null on both sides the intermediate values are XYZ, so the way back passes
        // through both matrices and, in the second round, the black offset. Bytes must return
        // exactly.
        EXPECT_EQ(encode<std::uint8_t>(space, linear), bytes);

        std::vector<std::uint16_t> words;
        for (int i = 0; i < 3000; ++i) {
            // 2731 is odd, so the 3000 words are all different and spread over the 16-bit range;
            // they form 1000 whole pixels.
            words.push_back(static_cast<std::uint16_t>((i * 2731) % 65536));
        }
        std::vector<float> fromWords(words.size());
        space.convertBack(StridedRange<std::uint16_t>(words.data(), words.data() + words.size()),
                          StridedOutput<float>(fromWords.data()), nullptr, AdaptationOptions());
        const auto back = encode<std::uint16_t>(space, fromWords);
        for (std::size_t i = 0; i < words.size(); ++i) {
            // A 16-bit step is small enough for float rounding to show, hence two codes of
            // tolerance where bytes need none.
            EXPECT_NEAR(back[i], words[i], 2) << i;
        }
    }
}

TEST(DisplaySrgb, ReverseDecodesAndAverages)
{
    const ColorSpaceNonlinear_sRGB space(false, AdaptationMethod::Bradford, kD65);
    // The reverse direction takes the inverse of the X that convert takes. Decoding leads to XYZ
    // and this matrix leads back to linear sRGB, so the output is the bare decoding of each value.
    const Matrix33f XInverse = LUMERIX::utils::invert3x3(ColorSpaceLinear::sRGB_D65().matrix);
    const std::vector<float> encoded = {0.2f, 0.5f, 0.9f, 0.0f, 1.0f, 0.04f};
    std::vector<float> linear(6);
    space.convertBack(StridedRange<float>(encoded.data(), encoded.data() + 6), StridedOutput<float>(linear.data()),
                      &XInverse, AdaptationOptions());
    // The inputs 0.0 and 0.04 fall on the linear part, for example 0.04 / 12.92 = 0.0031, and the
    // others on the power part.
    auto decode = [](double f) { return f <= 0.04045 ? f / 12.92 : std::pow((f + 0.055) / 1.055, 2.4); };
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(linear[i], decode(encoded[i]), 2e-6) << i;
    }
    // A destination stride of 1 makes convertBack write one value per pixel, the mean of its three
    // channels. The forward direction refuses that stride.
    std::vector<float> means(2, -1.0f);
    space.convertBack(StridedRange<float>(encoded.data(), encoded.data() + 6), StridedOutput<float>(means.data(), 1),
                      &XInverse, AdaptationOptions());
    EXPECT_FLOAT_EQ(means[0], (linear[0] + linear[1] + linear[2]) / 3.0f);
    EXPECT_FLOAT_EQ(means[1], (linear[3] + linear[4] + linear[5]) / 3.0f);
}

TEST(DisplaySrgb, AdaptationToTheDisplayWhite)
{
    const ColorSpaceNonlinear_sRGB space(false, AdaptationMethod::Bradford, kD65);
    // The second pixel is the D50 white in XYZ, so whether adaptation took place can be read from
    // elements 3 to 5.
    const std::vector<float> xyz = {0.3f, 0.2f, 0.1f, 0.9642f, 1.0f, 0.8249f};
    const auto unadapted = encode<float>(space, xyz);
    AdaptationOptions same;
    same.enabled = true;
    same.whitePoint = kD65;
    // Adapting from the display's own white must change nothing at all: the floats are compared
    // for equality, without a tolerance.
    EXPECT_EQ(encode<float>(space, xyz, nullptr, same), unadapted);

    // Data with a D50 white: its white becomes display white.
    AdaptationOptions fromD50;
    fromD50.enabled = true;
    fromD50.whitePoint = kD50;
    const auto adapted = encode<std::uint8_t>(space, xyz, nullptr, fromD50);
    EXPECT_EQ(adapted[3], 255);
    EXPECT_EQ(adapted[4], 255);
    EXPECT_EQ(adapted[5], 255);
    // These options still ask for adaptation from D50. What turns it off is the method None in the
    // colour space below, and the result must equal the unadapted one.
    AdaptationOptions none = fromD50;
    const ColorSpaceNonlinear_sRGB unadapting(false, AdaptationMethod::None, kD65);
    EXPECT_EQ(encode<float>(unadapting, xyz, nullptr, none), unadapted);

    // Reverse with the same options brings the data back to its white.
    std::vector<float> back(6);
    // Encoded as float, since rounding to bytes would cost far more than the tolerance of 2e-5.
    const auto encoded = encode<float>(space, xyz, nullptr, fromD50);
    space.convertBack(StridedRange<float>(encoded.data(), encoded.data() + 6), StridedOutput<float>(back.data()),
                      nullptr, fromD50);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(back[i], xyz[i], 2e-5f) << i;
    }
}

// Each destination pixel gets three values, so a smaller destination stride
// would write into the next pixel or past the end: refused before any write.
TEST(DisplaySrgb, RefusesStridesThatWouldOverrun)
{
    const ColorSpaceNonlinear_sRGB space(false, AdaptationMethod::Bradford, kD65);
    const std::vector<float> source(6, 0.5f);
    for (std::size_t stride : {0u, 1u, 2u}) {
        SCOPED_TRACE(stride);
        // Holds just two pixels of the tested stride, so three values per pixel would not fit. For
        // stride 0 the size is kept at 2 to have elements to inspect.
        std::vector<std::uint8_t> destination(2 * std::max<std::size_t>(stride, 1), 7);
        EXPECT_THROW(space.convert(StridedRange<float>(source.data(), source.data() + 6),
                                   StridedOutput<std::uint8_t>(destination.data(), stride), nullptr,
                                   AdaptationOptions()),
                     std::invalid_argument);
        std::vector<float> floats(2 * std::max<std::size_t>(stride, 1), 7.0f);
        EXPECT_THROW(space.convert(StridedRange<float>(source.data(), source.data() + 6),
                                   StridedOutput<float>(floats.data(), stride), nullptr, AdaptationOptions()),
                     std::invalid_argument);
        // Unchanged filler shows that the stride is checked before the first pixel is written, not
        // when the end is reached.
        EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](std::uint8_t v) { return v == 7; }));
        EXPECT_TRUE(std::all_of(floats.begin(), floats.end(), [](float v) { return v == 7.0f; }));
    }
    // A zero source stride would never leave the first pixel; a reverse source
    // stride below 3 would read past its pixel.
    std::vector<float> out(6);
    EXPECT_THROW(space.convert(StridedRange<float>(source.data(), source.data() + 6, 0), StridedOutput<float>(out.data()),
                               nullptr, AdaptationOptions()),
                 std::invalid_argument);
    EXPECT_THROW(space.convertBack(StridedRange<float>(source.data(), source.data() + 6, 2),
                                   StridedOutput<float>(out.data()), nullptr, AdaptationOptions()),
                 std::invalid_argument);
    // The loop above already asserts that stride 2 throws; here the start of the message is
    // checked. Calling rfind with position 0 finds a match at the very beginning or none.
    try {
        space.convert(StridedRange<float>(source.data(), source.data() + 6), StridedOutput<float>(out.data(), 2),
                      nullptr, AdaptationOptions());
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind("EXCEPTION(", 0), 0u) << e.what();
    }
    // An empty source writes nothing and needs no destination.
    space.convert(StridedRange<float>(source.data(), source.data()), StridedOutput<float>(nullptr), nullptr,
                  AdaptationOptions());
}

TEST(DisplaySrgb, TrailingPartialPixelIsNotRead)
{
    // Seven values with stride 3: two whole pixels and one value that is not a
    // pixel. The source is cut from a larger buffer so that a read past its end
    // would see the poison values and show up in the output.
    const ColorSpaceNonlinear_sRGB space(false, AdaptationMethod::Bradford, kD65);
    // The range handed over ends after 0.6. Equal X, Y and Z give positive sRGB channels, about
    // 1.20, 0.95 and 0.91 times the value in linear terms, so a converted element cannot be
    // mistaken for the -1 filler.
    std::vector<float> buffer = {0.2f, 0.2f, 0.2f, 0.4f, 0.4f, 0.4f, 0.6f, 1e9f, 1e9f};
    std::vector<float> out(9, -1.0f);
    // The destination has room for a third pixel, so a wrong conversion of the partial one would
    // show in elements 6 to 8 rather than write out of bounds.
    space.convert(StridedRange<float>(buffer.data(), buffer.data() + 7, 3), StridedOutput<float>(out.data(), 3),
                  nullptr, AdaptationOptions());
    for (int i = 0; i < 6; ++i)
        EXPECT_GE(out[static_cast<size_t>(i)], 0.0f);
    for (int i = 6; i < 9; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], -1.0f) << "the partial pixel was converted";
    std::vector<std::uint8_t> bytes = {10, 10, 10, 20, 20, 20, 30, 99, 99};
    std::vector<float> back(9, -1.0f);
    space.convertBack(StridedRange<std::uint8_t>(bytes.data(), bytes.data() + 7, 3),
                      StridedOutput<float>(back.data(), 3), nullptr, AdaptationOptions());
    // Element 3 starts the second whole pixel, which must be converted; element 6 starts the
    // partial one, which must keep its filler.
    EXPECT_GE(back[3], 0.0f);
    EXPECT_EQ(back[6], -1.0f);
}

TEST(DisplaySrgb, LargeInputsMatchSmallPieces)
{
    const ColorSpaceNonlinear_sRGB space(true, AdaptationMethod::Bradford, kD65);
    // The fixed seed keeps the input the same in each run. The range passes both ends of 0 to 1,
    // so clamped values take part.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-0.1f, 1.2f);
    std::vector<float> pixels(3 * 200000);
    for (float& v : pixels) {
        v = value(random);
    }
    const auto whole = encode<std::uint8_t>(space, pixels);
    std::vector<std::uint8_t> pieces(pixels.size());
    // 200 calls of 1000 pixels against one call of 200000. The bytes must be equal, so the result
    // of a pixel may not depend on its position or on how a large input is divided.
    for (std::size_t first = 0; first < pixels.size(); first += 3 * 1000) {
        space.convert(StridedRange<float>(pixels.data() + first, pixels.data() + first + 3 * 1000),
                      StridedOutput<std::uint8_t>(pieces.data() + first), nullptr, AdaptationOptions());
    }
    EXPECT_EQ(whole, pieces);
}

// EXPECT is used because the fatal ASSERT macros need a function returning void. The test
// therefore goes on after an empty read, and building a profile from empty data then throws.
std::string profileBytes(const std::string& name)
{
    const std::string bytes = lxtest::readFileBytes(kColordProfiles + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// The 0.3 is the parameter that the last test calls knee; a value of 1.5 there, with tone mapping
// on, makes construction fail. The bytes must outlive this call, not more, as far as the helper is
// concerned.
ColorSpaceNonlinear_IccProfile makeIcc(const std::string& bytes, bool toneMap = false)
{
    return ColorSpaceNonlinear_IccProfile(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<std::uint32_t>(bytes.size()), 1, toneMap,
                                          AdaptationMethod::Bradford, 0.3, 1.8, 0.4, kD65);
}

// The ICC path through colord's sRGB profile and the sRGB encoding agree to
// one 8-bit code value over a grid of linear colours.
TEST(DisplayIcc, SrgbProfileAgreesWithTheSrgbEncoding)
{
    const std::string bytes = profileBytes("sRGB.icc");
    const ColorSpaceNonlinear_IccProfile icc = makeIcc(bytes);
    const ColorSpaceNonlinear_sRGB srgb(false, AdaptationMethod::Bradford, kD65);
    EXPECT_EQ(icc.getInputScale(), 1.0f);
    std::vector<float> pixels;
    // 17 steps per channel, 1/16 apart and including 0 and 1, give 4913 colours.
    const int steps = 17;
    for (int r = 0; r < steps; ++r) {
        for (int g = 0; g < steps; ++g) {
            for (int b = 0; b < steps; ++b) {
                pixels.insert(pixels.end(), {r / float(steps - 1), g / float(steps - 1), b / float(steps - 1)});
            }
        }
    }
    const Matrix33f& X = ColorSpaceLinear::sRGB_D65().matrix; // linear sRGB to XYZ
    std::vector<std::uint8_t> viaIcc(pixels.size());
    icc.convert(StridedRange<float>(pixels.data(), pixels.data() + pixels.size()),
                StridedOutput<std::uint8_t>(viaIcc.data()), &X, AdaptationOptions());
    const auto viaSrgb = encode<std::uint8_t>(srgb, pixels, &X);
    int worst = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        worst = std::max(worst, std::abs(int(viaIcc[i]) - int(viaSrgb[i])));
    }
    EXPECT_LE(worst, 1);

    // 16-bit and float outputs of the same path.
    std::vector<std::uint16_t> words(pixels.size());
    std::vector<float> floats(pixels.size());
    icc.convert(StridedRange<float>(pixels.data(), pixels.data() + pixels.size()),
                StridedOutput<std::uint16_t>(words.data()), &X, AdaptationOptions());
    icc.convert(StridedRange<float>(pixels.data(), pixels.data() + pixels.size()), StridedOutput<float>(floats.data()),
                &X, AdaptationOptions());
    // 37 is not a multiple of 3, so the samples move through all three channels. Against the
    // formula one 8-bit code is allowed, while the float and 16-bit outputs of the same path must
    // agree to one 16-bit code.
    for (std::size_t i = 0; i < pixels.size(); i += 37) {
        EXPECT_NEAR(words[i] / 65535.0, srgbEncode(pixels[i]), 1.0 / 255.0) << i;
        EXPECT_NEAR(floats[i], words[i] / 65535.0, 1.0 / 65535.0) << i;
    }
}

TEST(DisplayIcc, BatchesAndScaleDoNotChangeResults)
{
    const std::string bytes = profileBytes("AdobeRGB1998.icc");
    ColorSpaceNonlinear_IccProfile icc = makeIcc(bytes, true);
    // 100 pixels in one call (batches of 42, 42 and 16) equal one call per pixel.
    std::vector<float> pixels(300);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Values from 0 to 100 / 60 = 1.67, so part of the input lies above 1 while tone mapping
        // is on.
        pixels[i] = static_cast<float>((i * 37) % 101) / 60.0f;
    }
    std::vector<float> whole(300);
    icc.convert(StridedRange<float>(pixels.data(), pixels.data() + 300), StridedOutput<float>(whole.data()), nullptr,
                AdaptationOptions());
    std::vector<float> single(300);
    for (std::size_t p = 0; p < 100; ++p) {
        icc.convert(StridedRange<float>(pixels.data() + 3 * p, pixels.data() + 3 * p + 3),
                    StridedOutput<float>(single.data() + 3 * p), nullptr, AdaptationOptions());
    }
    // Equality without tolerance: where a pixel falls in a batch must not affect its result.
    EXPECT_EQ(whole, single);
    // Unlike the float output of the sRGB encoding, this one stays within 0 to 1 although inputs
    // reach 1.67.
    for (float v : whole) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }

    // The input scale acts like a scaled X.
    icc.inputScale = 1.8221188f;
    EXPECT_EQ(icc.getInputScale(), 1.8221188f);
    std::vector<float> scaled(300);
    icc.convert(StridedRange<float>(pixels.data(), pixels.data() + 300), StridedOutput<float>(scaled.data()), nullptr,
                AdaptationOptions());
    // Reset before X carries the same factor, otherwise the scale would be applied twice.
    icc.inputScale = 1.0f;
    Matrix33f X = Matrix33f::identity();
    LUMERIX::utils::scale3x3(X, 1.8221188f);
    std::vector<float> viaX(300);
    icc.convert(StridedRange<float>(pixels.data(), pixels.data() + 300), StridedOutput<float>(viaX.data()), &X,
                AdaptationOptions());
    EXPECT_EQ(scaled, viaX);
    // Guards the comparison above, which would also hold if both the scale and X were ignored.
    EXPECT_NE(scaled, whole);

    // Grey sources and the destination stride.
    const std::vector<float> grey = {0.25f, 0.5f};
    std::vector<std::uint8_t> out(8, 9);
    icc.convert(StridedRange<float>(grey.data(), grey.data() + 2, 1), StridedOutput<std::uint8_t>(out.data(), 4),
                nullptr, AdaptationOptions());
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(out[7], 9);
    // Two pixels with stride 2 have room for four bytes; the refusal must come before any of them
    // changes.
    std::vector<std::uint8_t> tooNarrow(4, 9);
    EXPECT_THROW(icc.convert(StridedRange<float>(grey.data(), grey.data() + 2, 1),
                             StridedOutput<std::uint8_t>(tooNarrow.data(), 2), nullptr, AdaptationOptions()),
                 std::invalid_argument);
    EXPECT_TRUE(std::all_of(tooNarrow.begin(), tooNarrow.end(), [](std::uint8_t v) { return v == 9; }));
}

TEST(DisplayIcc, UnusableProfilesAreRefused)
{
    const std::string named = profileBytes("Crayons.icc");
    const std::string garbage(1000, 'z');
    const std::string srgb = profileBytes("sRGB.icc");
    // The constructor is called directly in this test because makeIcc fixes the knee, which has to
    // vary here.
    struct Case {
        const char* name;
        std::string bytes;
        bool toneMap;
        double knee;
    };
    // The last case uses the sRGB profile that converts correctly in an earlier test, so its
    // refusal comes from the tone mapping parameters and not from the data.
    const Case cases[] = {
        {"named colour profile", named, false, 0.3},
        {"garbage", garbage, false, 0.3},
        {"empty", std::string(), false, 0.3},
        {"tone map refused", srgb, true, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ColorSpaceNonlinear_IccProfile icc(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                               static_cast<std::uint32_t>(c.bytes.size()), 1, c.toneMap,
                                               AdaptationMethod::Bradford, c.knee, 1.8, 0.4, kD65);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("EXCEPTION(", 0), 0u) << text;
            // All four causes must end in this one message, whatever stage rejected the profile.
            EXPECT_NE(text.find("): LUT object creation failed for given ICC profile"), std::string::npos) << text;
        }
    }
}

} // namespace
