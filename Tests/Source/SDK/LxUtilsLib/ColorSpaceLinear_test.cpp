/*
 * Checks the 3x3 matrix helpers, the chromatic adaptation between white points, and
 * ColorSpaceLinear, which turns a text such as "sRGB,D65" into chromaticities and an RGB-to-XYZ
 * matrix. The later tests build on the earlier parts: the ICC comparison chains a space's matrix
 * with an adaptation matrix through multiply3x3. Colours are row vectors, so the rows of a space's
 * matrix are the XYZ of red, green and blue, and a chain of steps is multiplied from left to
 * right. Chromaticities and matrix are separate state, and updateMatrix or updateChromaticities
 * carries a change from one to the other.
 */
#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>

#include <base/Logging.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::Matrix33f;
using base::Vector2f;
using base::Vector3f;
using LUMERIX::utils::AdaptationMethod;
using LUMERIX::utils::ColorSpaceLinear;

// The ICC comparison reads its profiles from here, so they have to be installed on the machine
// that runs the tests.
const std::string kProfileFolder = "/usr/share/color/icc/colord/";

// A tolerance of 0 is allowed and demands equal elements.
void expectLinearMatrixNear(const Matrix33f& actual, const Matrix33f& expected, float tolerance)
{
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
    }
}

// The XYZ tags of an ICC profile, read straight from its tag table (ICC.1:2010
// section 7.3; an XYZType holds three s15Fixed16 numbers after 8 bytes).
std::map<std::string, Vector3f> readXyzTags(const std::string& path)
{
    const std::string bytes = lxtest::readFileBytes(path);
    // ICC numbers are big-endian. The cast to unsigned char keeps bytes from 0x80 upwards from
    // being sign-extended into the higher bits, and at() throws on a truncated profile instead of
    // reading past its end.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at))) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 1))) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 2))) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 3)));
    };
    std::map<std::string, Vector3f> tags;
    // The tag count follows the 128-byte header, and the entries start at 132. Each takes 12
    // bytes: signature, offset and size, of which the size is not needed here.
    const std::uint32_t count = u32(128);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 132 + 12 * i;
        const std::string signature = bytes.substr(entry, 4);
        const std::size_t offset = u32(entry + 4);
        // The type signature is four characters long, so the trailing blank belongs to it. Tags of
        // other types are skipped.
        if (bytes.substr(offset, 4) != "XYZ ") {
            continue;
        }
        Vector3f xyz;
        for (int c = 0; c < 3; ++c) {
            // The cast to a signed integer has to precede the division, since the format allows
            // negative numbers: 0x00010000 gives 1.0 and 0xFFFF8000 gives -0.5.
            xyz[c] = static_cast<float>(static_cast<std::int32_t>(u32(offset + 8 + 4 * c))) / 65536.0f;
        }
        tags[signature] = xyz;
    }
    return tags;
}

TEST(ColorMatrix, InvertAndMultiply)
{
    const Matrix33f a{{2, 0, 1, 1, 3, 0, 0, 1, 4}};
    Matrix33f inverse;
    float determinant = 0;
    ASSERT_TRUE(LUMERIX::utils::invert3x3(a, inverse, determinant, LUMERIX::utils::kInvertEpsilon));
    // Along the first row: 2 * (3 * 4 - 0 * 1) + 1 * (1 * 1 - 3 * 0) = 25.
    EXPECT_FLOAT_EQ(determinant, 25.0f);
    Matrix33f product;
    LUMERIX::utils::multiply3x3(product, a, inverse);
    expectLinearMatrixNear(product, Matrix33f::identity(), 1e-6f);

    // Row i of A * B is row i of A times B.
    const Matrix33f b{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    LUMERIX::utils::multiply3x3(product, a, b);
    // The factors are small integers that a float holds exactly, so equality is fair: 9 here and
    // 37 below.
    EXPECT_EQ(product(0, 0), 2 * 1 + 0 * 4 + 1 * 7);
    EXPECT_EQ(product(2, 1), 0 * 2 + 1 * 5 + 4 * 8);
    Matrix33f aliased = a;
    // The result may be the same object as a factor, so multiply3x3 must not overwrite elements
    // that it still has to read.
    LUMERIX::utils::multiply3x3(aliased, aliased, b);
    EXPECT_EQ(aliased, product);
}

TEST(ColorMatrix, SingularMatrixGivesAdjugateAndZeroInverse)
{
    // Row 1 is twice row 0, so the determinant is 0, but the rank is 2 and the adjugate is not
    // zero.
    const Matrix33f singular{{1, 2, 3, 2, 4, 6, 0, 1, 1}};
    Matrix33f result;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    float determinant = 1;
    EXPECT_FALSE(LUMERIX::utils::invert3x3(singular, result, determinant, LUMERIX::utils::kInvertEpsilon));
    EXPECT_EQ(determinant, 0.0f);
    // The adjugate: its product with the matrix is det * I = 0.
    Matrix33f product;
    LUMERIX::utils::multiply3x3(product, singular, result);
    expectLinearMatrixNear(product, Matrix33f(), 1e-6f);
    EXPECT_NE(result, Matrix33f());
    // The short form has no return flag, so a zero matrix is its sign that there was no inverse.
    // The long form returns false and leaves the adjugate in the result.
    EXPECT_EQ(LUMERIX::utils::invert3x3(singular), Matrix33f());
}

TEST(ColorMatrix, ElementAccessAndScaling)
{
    Matrix33f m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    // Storage is row by row, so (1, 2) is element 5 and (2, 0) is element 6. The returned pointer
    // leads into the matrix itself and can be written through.
    EXPECT_EQ(*LUMERIX::utils::matrixElement3x3(m, 1, 2), 6.0f);
    *LUMERIX::utils::matrixElement3x3(m, 2, 0) = -1.0f;
    EXPECT_EQ(m[6], -1.0f);
    LUMERIX::utils::scale3x3(m, 0.5f);
    EXPECT_EQ(m[1], 1.0f);
    EXPECT_EQ(m[6], -0.5f);
}

TEST(ChromaticAdaptation, IdentityForEqualWhitesOrNone)
{
    const Vector2f d65(0.3127f, 0.329f);
    const Vector2f d50(0.3457f, 0.3585f);
    for (int method = 0; method <= 4; ++method) {
        SCOPED_TRACE(method);
        // Exact equality is asked for: equal whites must not pick up rounding errors from a
        // product of a matrix and its inverse.
        EXPECT_EQ(LUMERIX::utils::chromaticAdaptationMatrix(d65, d65, static_cast<AdaptationMethod>(method)),
                  Matrix33f::identity());
    }
    EXPECT_EQ(LUMERIX::utils::chromaticAdaptationMatrix(d65, d50, AdaptationMethod::None), Matrix33f::identity());
}

TEST(ChromaticAdaptation, MapsSourceWhiteOntoTargetWhite)
{
    const Vector2f whites[] = {{0.3127f, 0.329f}, {0.3457f, 0.3585f}, {0.4476f, 0.4074f}, {1 / 3.0f, 1 / 3.0f}};
    // None cannot be among these four methods, since it gives the identity even for different
    // whites and would miss the target.
    for (int method = 0; method < 4; ++method) {
        for (const Vector2f& from : whites) {
            for (const Vector2f& to : whites) {
                SCOPED_TRACE(testing::Message() << "method " << method << " from " << from[0] << " to " << to[0]);
                const Matrix33f c =
                    LUMERIX::utils::chromaticAdaptationMatrix(from, to, static_cast<AdaptationMethod>(method));
                Vector3f mapped;
                // A white xy at Y = 1 has X = x / y and Z = (1 - x - y) / y. For D65 that is
                // 0.3127 / 0.329 = 0.9505 and 0.3583 / 0.329 = 1.0891.
                base::vectorTimesMatrix(Vector3f(from[0] / from[1], 1, (1 - from[0] - from[1]) / from[1]), c, mapped);
                EXPECT_NEAR(mapped[0], to[0] / to[1], 2e-5f);
                EXPECT_NEAR(mapped[1], 1.0f, 2e-5f);
                EXPECT_NEAR(mapped[2], (1 - to[0] - to[1]) / to[1], 2e-5f);
            }
        }
    }
}

TEST(ChromaticAdaptation, BradfordD65ToD50MatchesThePublishedMatrix)
{
    // Lindbloom's Bradford D65 -> D50 matrix (column-vector form), transposed
    // for row vectors. His whites are the tabulated XYZ (D50 Z = 0.82521), ours
    // come from the xy table (Z = 0.82510), so agreement is to a few 1e-4.
    const Matrix33f published{{1.0478112f, 0.0228866f, -0.0501270f, 0.0295424f, 0.9904844f, -0.0170491f,
                               -0.0092345f, 0.0150436f, 0.7521316f}};
    Matrix33f expected;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            expected(r, c) = published(c, r);
        }
    }
    const Matrix33f c = LUMERIX::utils::chromaticAdaptationMatrix(Vector2f(0.3127f, 0.329f),
                                                                   Vector2f(0.3457f, 0.3585f), AdaptationMethod::Bradford);
    expectLinearMatrixNear(c, expected, 4e-4f);
}

TEST(ChromaticAdaptation, RejectsUnknownMethodsAndDegenerateWhites)
{
    const Vector2f d65(0.3127f, 0.329f);
    // Both whites are usable here, so the exception can come only from the method number.
    EXPECT_THROW(LUMERIX::utils::chromaticAdaptationMatrix(d65, Vector2f(0.3f, 0.3f), static_cast<AdaptationMethod>(5)),
                 std::invalid_argument);
    // With y = 0 the conversion to XYZ would divide by zero, so such a white is refused.
    EXPECT_THROW(LUMERIX::utils::chromaticAdaptationMatrix(d65, Vector2f(0.3f, 0.0f), AdaptationMethod::Bradford),
                 std::invalid_argument);
}

TEST(ColorSpaceLinear, ParsesNamesWhitesAndDefaults)
{
    struct Case {
        std::string text;
        Vector2f red;
        Vector2f green;
        Vector2f white;
    };
    const Vector2f srgbRed(0.64f, 0.33f);
    const Vector2f srgbGreen(0.30f, 0.60f);
    const Vector2f d65(0.3127f, 0.329f);
    const Vector2f d50(0.3457f, 0.3585f);
    // Case, blanks and empty parts do not matter, and the white may stand before the space.
    // Without a white each space brings its own: D65 for sRGB, D50 for ProPhotoRGB, equal energy
    // for XYZ.
    const Case cases[] = {
        {"srgb", srgbRed, srgbGreen, d65},
        {" sRGB ,  d65 ", srgbRed, srgbGreen, d65},
        {"sRGB,,D65", srgbRed, srgbGreen, d65},
        {",sRGB,", srgbRed, srgbGreen, d65},
        {"sRGB,A", srgbRed, srgbGreen, {0.4476f, 0.4074f}},
        {"ProPhotoRGB", {0.7347f, 0.2653f}, {0.1596f, 0.8404f}, d50},
        {"WIDEGAMUTRGB,d65", {0.7347f, 0.2653f}, {0.1152f, 0.8264f}, d65},
        {"AdobeRGB", srgbRed, {0.21f, 0.71f}, d65},
        {"D55,Rec709", srgbRed, srgbGreen, {0.3324f, 0.3474f}},
        {"XYZ", {1, 0}, {0, 1}, {1 / 3.0f, 1 / 3.0f}},
        {"xyz,EqualEnergy", {1, 0}, {0, 1}, {1 / 3.0f, 1 / 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        base::logging::CaptureSink sink;
        ColorSpaceLinear space;
        // Strict parsing must accept these texts, so none of their parts may count as superfluous,
        // not even the empty ones.
        ASSERT_TRUE(ColorSpaceLinear::parse(c.text, space, true));
        EXPECT_EQ(space.red, c.red);
        EXPECT_EQ(space.green, c.green);
        EXPECT_EQ(space.white, c.white);
        EXPECT_EQ(sink.count(), 0u);
        EXPECT_EQ(ColorSpaceLinear(c.text), space);
    }
}

TEST(ColorSpaceLinear, SuperfluousPartsWarnOrFail)
{
    {
        // Each block has a sink of its own, so the warning of the lenient parse is not counted in
        // the strict one.
        base::logging::CaptureSink sink;
        ColorSpaceLinear space;
        // The lenient parse succeeds and still applies the parts it knows: the white is D50, not
        // the D65 that sRGB would bring by itself. The one warning quotes the whole text.
        ASSERT_TRUE(ColorSpaceLinear::parse("sRGB,D50,foo", space, false));
        EXPECT_EQ(space.white, Vector2f(0.3457f, 0.3585f));
        const auto records = sink.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].severity, static_cast<int>(base::logging::SeverityLevel::warning));
        EXPECT_EQ(records[0].message, "Unknown/invalid sub-strings in color space string 'sRGB,D50,foo' ignored.");
    }
    {
        base::logging::CaptureSink sink;
        ColorSpaceLinear space;
        // The strict parse reports the problem through its return value alone and logs nothing. A
        // space named twice counts as superfluous too.
        EXPECT_FALSE(ColorSpaceLinear::parse("sRGB,D50,foo", space, true));
        EXPECT_EQ(sink.count(), 0u);
        EXPECT_FALSE(ColorSpaceLinear::parse("sRGB,sRGB", space, true));
    }
}

TEST(ColorSpaceLinear, UnknownSpaceIsRefused)
{
    ColorSpaceLinear space;
    // A white point alone does not make a colour space, and the lenient mode does not change that.
    // The constructor has no return value to report it, so it throws.
    EXPECT_FALSE(ColorSpaceLinear::parse("D65", space, false));
    EXPECT_FALSE(ColorSpaceLinear::parse("", space, false));
    try {
        ColorSpaceLinear bad("D65");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("EXCEPTION(", 0), 0u) << text;
        EXPECT_NE(text.find("): Color space unknown: D65"), std::string::npos) << text;
    }
}

TEST(ColorSpaceLinear, SrgbMatrixMatchesIec61966)
{
    const ColorSpaceLinear& space = ColorSpaceLinear::sRGB_D65();
    // IEC 61966-2-1 (with the primaries' xy and D65 = 0.3127, 0.3290).
    const Matrix33f expected{{0.412391f, 0.212639f, 0.019331f, 0.357584f, 0.715169f, 0.119195f, 0.180481f, 0.072192f,
                              0.950532f}};
    expectLinearMatrixNear(space.matrix, expected, 2e-6f);
    Vector3f white;
    // RGB (1, 1, 1) adds up the three rows, which must give the white: 0.412391 + 0.357584 +
    // 0.180481 = 0.950456 for X.
    base::vectorTimesMatrix(Vector3f(1, 1, 1), space.matrix, white);
    EXPECT_NEAR(white[0], 0.950456f, 2e-6f);
    EXPECT_NEAR(white[1], 1.0f, 2e-6f);
    EXPECT_NEAR(white[2], 1.089058f, 2e-6f);
    EXPECT_EQ(ColorSpaceLinear::XYZ_E().matrix, Matrix33f::identity());
    EXPECT_EQ(ColorSpaceLinear::sRGB_E().whitePointName("?"), "E");
}

TEST(ColorSpaceLinear, NearlyEqualEnergyWhiteIsExact)
{
    ColorSpaceLinear space("sRGB");
    // Taken literally, this white has X = 0.33334 / 0.33332, about 1.00006, far outside the
    // tolerance of 1e-6. The test passes only if updateMatrix treats it as exactly equal energy.
    space.white = Vector2f(0.33334f, 0.33332f);
    // Setting white does not touch the matrix, which stays that of the old white until this call.
    space.updateMatrix();
    Vector3f white;
    base::vectorTimesMatrix(Vector3f(1, 1, 1), space.matrix, white);
    EXPECT_NEAR(white[0], 1.0f, 1e-6f);
    EXPECT_NEAR(white[1], 1.0f, 1e-6f);
    EXPECT_NEAR(white[2], 1.0f, 1e-6f);
    expectLinearMatrixNear(space.matrix, ColorSpaceLinear::sRGB_E().matrix, 0.0f);
}

// Independent oracle: the colorant tags of Debian's colord profiles are the
// primaries' XYZ adapted to the D50 connection space with Bradford.
TEST(ColorSpaceLinear, MatricesAgreeWithIccColorantTags)
{
    struct Case {
        std::string space;
        std::string profile;
    };
    const Case cases[] = {
        {"sRGB", "sRGB.icc"},
        {"AdobeRGB", "AdobeRGB1998.icc"},
        {"ProPhotoRGB", "ProPhotoRGB.icc"},
        {"WideGamutRGB", "WideGamutRGB.icc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const auto tags = readXyzTags(kProfileFolder + c.profile);
        // These checks have to precede tags.at below, which would throw for a missing colorant.
        ASSERT_EQ(tags.count("rXYZ"), 1u);
        ASSERT_EQ(tags.count("gXYZ"), 1u);
        ASSERT_EQ(tags.count("bXYZ"), 1u);
        const ColorSpaceLinear space(c.space);
        const Matrix33f toD50 = LUMERIX::utils::chromaticAdaptationMatrix(space.white, Vector2f(0.3457f, 0.3585f),
                                                                         AdaptationMethod::Bradford);
        Matrix33f adapted;
        // The order matters: with row vectors the space's matrix comes first and takes RGB to XYZ,
        // then the adaptation moves that to D50. Row k of the product is the adapted colorant k,
        // in the order of names.
        LUMERIX::utils::multiply3x3(adapted, space.matrix, toD50);
        const char* names[] = {"rXYZ", "gXYZ", "bXYZ"};
        for (int k = 0; k < 3; ++k) {
            const Vector3f& colorant = tags.at(names[k]);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(adapted(k, j), colorant[j], 1.5e-3f) << names[k] << " " << j;
            }
        }
    }
}

TEST(ColorSpaceLinear, ChromaticitiesRoundTripThroughTheMatrix)
{
    for (const char* text : {"sRGB,D65", "AdobeRGB,D50", "ProPhotoRGB", "WideGamutRGB,A", "sRGB,E"}) {
        SCOPED_TRACE(text);
        const ColorSpaceLinear original(text);
        ColorSpaceLinear recovered;
        recovered.matrix = original.matrix;
        // The matrix holds all that is needed: a primary's x is X / (X + Y + Z) of its row. For
        // sRGB red that is 0.412391 / 0.644361 = 0.64. The white follows from the sum of the rows.
        recovered.updateChromaticities();
        EXPECT_EQ(recovered, original);
        EXPECT_EQ(recovered.toString("custom"), original.toString("custom"));
    }
}

TEST(ColorSpaceLinear, NamesAndText)
{
    EXPECT_EQ(ColorSpaceLinear("Rec709").name("?"), "sRGB");
    EXPECT_EQ(ColorSpaceLinear("sRGB,D65").toString("?"), "sRGB,D65");
    EXPECT_EQ(ColorSpaceLinear("ProPhotoRGB").toString("?"), "ProPhotoRGB,D50");
    EXPECT_EQ(ColorSpaceLinear("XYZ").toString("?"), "XYZ,E");

    ColorSpaceLinear custom("sRGB,D65");
    // The matrix is not updated, yet the name is lost, so the lookup goes by the chromaticities.
    // The white is still known and is written after the caller's substitute name.
    custom.red = Vector2f(0.7f, 0.29f);
    EXPECT_EQ(custom.toString("custom"), "custom,D65");
    custom.white = Vector2f(0.31f, 0.31f);
    // An unnamed white is left out together with its comma, so the text alone cannot restore such
    // a space.
    EXPECT_EQ(custom.toString("custom"), "custom");
    EXPECT_EQ(custom.whitePointName("none"), "none");

    ColorSpaceLinear a("sRGB");
    ColorSpaceLinear b = a;
    // Equality has a tolerance: a shift of 4.9e-5 in x still counts as equal, and the further 2e-5
    // makes it 6.9e-5, which does not.
    b.white[0] += 4.9e-5f;
    EXPECT_EQ(a, b);
    b.white[0] += 2e-5f;
    EXPECT_NE(a, b);
}

TEST(ColorSpaceLinear, ConversionMatrixChainsThroughXyz)
{
    const ColorSpaceLinear srgb("sRGB,D65");
    const ColorSpaceLinear adobe("AdobeRGB,D65");
    const Matrix33f toAdobe = ColorSpaceLinear::conversionMatrix(srgb, adobe);
    // The same white stays white; sRGB red lies inside Adobe RGB.
    Vector3f out;
    base::vectorTimesMatrix(Vector3f(1, 1, 1), toAdobe, out);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[i], 1.0f, 1e-5f);
    }
    base::vectorTimesMatrix(Vector3f(1, 0, 0), toAdobe, out);
    Vector3f xyzDirect;
    Vector3f xyzViaAdobe;
    base::vectorTimesMatrix(Vector3f(1, 0, 0), srgb.matrix, xyzDirect);
    // Red taken to Adobe RGB and on to XYZ must meet the direct way from sRGB to XYZ, which checks
    // the conversion without stored numbers.
    base::vectorTimesMatrix(out, adobe.matrix, xyzViaAdobe);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(xyzViaAdobe[i], xyzDirect[i], 1e-6f);
    }
    expectLinearMatrixNear(ColorSpaceLinear::conversionMatrix(srgb, srgb), Matrix33f::identity(), 1e-6f);
}

TEST(ColorSpaceLinear, SharedInstancesAreBuiltOnceAcrossThreads)
{
    // The vector has its full size before the threads start, so it does not reallocate while they
    // write, and each thread writes its own slot. The index is captured by value because the loop
    // goes on changing it.
    std::vector<const ColorSpaceLinear*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &ColorSpaceLinear::sRGB_D65(); });
    }
    for (auto& t : threads) {
        // Joining comes before reading: it makes the threads' writes visible here, and destroying
        // a joinable std::thread would end the program.
        t.join();
    }
    for (const ColorSpaceLinear* p : seen) {
        EXPECT_EQ(p, &ColorSpaceLinear::sRGB_D65());
    }
}

} // namespace
