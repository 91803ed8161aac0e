/*
 * Checks a colour library through its C interface: objects built from ICC profile bytes must turn
 * XYZ colours into encoded display RGB. Profile bytes come from installed files or are made in
 * memory with LittleCMS, go through one helper that builds the object, and the result is held by
 * an owner that releases it. Expected values come from outside the tested call where possible: the
 * sRGB formula, a texture lookup redone by hand from the object's own tables, or a second object
 * without tone mapping. Other cases pin down which arguments are refused and how null handles
 * answer.
 */
#include <Chromadex/Chromadex.h>

#include <TestSupport.h>

#include <lcms2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kProfileFolder = "/usr/share/color/icc/colord/";

// Linear sRGB (row vector) to XYZ with the D65 white x 0.3127, y 0.3290
// (IEC 61966-2-1 primaries).
constexpr double kSrgbToXyz[9] = {0.412391, 0.212639, 0.019331, 0.357584, 0.715169,
                                  0.119195, 0.180481, 0.072192, 0.950532};

// The two branches meet at the threshold: 12.92 * 0.0031308 is about 0.0405, and the power branch
// gives the same there. 1 maps to 1 and 0.5 to about 0.735. Nothing is clamped, so callers keep x
// within 0 to 1.
double srgbEncode(double x)
{
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

// Each group of three matrix entries is one primary's XYZ, so channel k contributes entry 3 * k +
// j to component j. White (1, 1, 1) sums to about (0.9505, 1.0, 1.0891), a luminance of exactly
// one unit.
std::array<double, 3> xyzOfLinearSrgb(double r, double g, double b)
{
    std::array<double, 3> xyz{};
    for (int j = 0; j < 3; ++j) {
        xyz[j] = r * kSrgbToXyz[j] + g * kSrgbToXyz[3 + j] + b * kSrgbToXyz[6 + j];
    }
    return xyz;
}

// Takes over the handle: the profile is closed here and the caller must not use it again.
std::string saveProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // With a null buffer LittleCMS only reports the size needed; the second call then fills a
    // string of that length.
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    std::string bytes(size, '\0');
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    cmsCloseProfile(profile);
    return bytes;
}

// A display profile made of look-up tables only (A2B0/B2A0 over Lab), sampled
// from LittleCMS's built-in sRGB, so the library must take its table path.
std::string makeLutOnlySrgbProfile()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM fromLab = cmsCreateTransform(lab, TYPE_Lab_16, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    // Called once for each grid node, with the node's coordinates as a 16-bit colour. It captures
    // nothing, so that it converts to the plain function pointer LittleCMS takes; the transform
    // travels through cargo instead. Returning TRUE lets the sampling go on.
    auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
        return TRUE;
    };
    auto table = [&](cmsHTRANSFORM transform) {
        cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
        // 33 nodes on each of three axes make 35,937 nodes, each with three output channels.
        cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
        cmsStageSampleCLut16bit(clut, sampler, transform, 0);
        // The lutAtoB/lutBtoA layout: identity curves, the table, identity curves.
        cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
        // The pipeline owns its stages once they are inserted, so the table is not freed
        // separately: cmsPipelineFree takes it along.
        cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
        cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
        return pipeline;
    };
    cmsPipeline* a2b = table(toLab);
    cmsPipeline* b2a = table(fromLab);

    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // Set before the tags are written, because LittleCMS picks the tag's type by the profile
    // version: from version 4 on, these pipelines are stored as lutAtoB and lutBtoA.
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigAToB0Tag, a2b);
    cmsWriteTag(profile, cmsSigBToA0Tag, b2a);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // cmsWriteTag keeps its own copy, so the pipelines can go before the profile is saved.
    cmsPipelineFree(a2b);
    cmsPipelineFree(b2a);
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(fromLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return saveProfile(profile);
}

// Owns what the library hands out.
struct Lut {
    CXLUTObject* object = nullptr;
    explicit Lut(CXLUTObject* o) : object(o) {}
    ~Lut() { releaseLUTObject(object); }
    // A copy would release the same object a second time in its destructor.
    Lut(const Lut&) = delete;
    Lut& operator=(const Lut&) = delete;
};

// Builds an object from a single profile with the same number of nodes on each axis. Gives null
// when the library refuses the profile; otherwise the caller owns the result and usually wraps it
// in Lut. A null toneMap asks for no tone mapping.
CXLUTObject* makeLut(const std::string& bytes, int grid, const CXToneMapSettings* toneMap = nullptr, int intent = 1)
{
    const int sizes[3] = {grid, grid, grid};
    CXLUTObjectSettings* settings = createLUTObjectSettings(2, 0, sizes);
    EXPECT_NE(settings, nullptr);
    const void* data = bytes.data();
    const std::uint64_t size = bytes.size();
    const int flags = 0;
    const bool bpc = false;
    CXLUTObject* lut = createLUTObject(1, &data, &size, settings, toneMap, &intent, &flags, &bpc);
    // Released before the object is used, so each test that uses the object also requires it not
    // to depend on its settings any more.
    releaseLUTObjectSettings(settings);
    return lut;
}

std::array<double, 3> applyOne(const CXLUTObject* lut, const std::array<double, 3>& xyz)
{
    // The start value lies outside the 0 to 1 output range, so a call that reported success
    // without writing would fail the comparisons that follow.
    std::array<double, 3> out{-1, -1, -1};
    EXPECT_EQ(applyLUTObject(lut, xyz.data(), out.data(), 1), 0);
    return out;
}

// Each refused row departs from the accepted {2, 0, {64, 64, 64}} in one respect: kind, options or
// one axis. Sizes 2 and 256 pass while 1 and 257 fail, which fixes both ends of the range, and {2,
// 3, 256} shows that the axes may differ.
TEST(Chromadex, SettingsAcceptOnlyTheGridKind)
{
    struct Case {
        int kind;
        int options;
        std::array<int, 3> grid;
        bool valid;
    };
    const Case cases[] = {
        {2, 0, {64, 64, 64}, true}, {2, 0, {2, 3, 256}, true},  {1, 0, {64, 64, 64}, false},
        {2, 1, {64, 64, 64}, false}, {2, 0, {1, 64, 64}, false}, {2, 0, {64, 64, 257}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.options << " " << c.grid[0] << " " << c.grid[2]);
        CXLUTObjectSettings* settings = createLUTObjectSettings(c.kind, c.options, c.grid.data());
        EXPECT_EQ(settings != nullptr, c.valid);
        releaseLUTObjectSettings(settings);
    }
    EXPECT_EQ(createLUTObjectSettings(2, 0, nullptr), nullptr);
}

// The rows sit on both sides of each limit: the knee may be 0 but must stay below 1, white must be
// at least 1 and finite, and desaturation runs from 0 to 1 with both ends included. The NAN row
// needs its own care, since a plain range test such as knee < 0 is false for it.
TEST(Chromadex, ToneMapSettingsAreValidated)
{
    struct Case {
        double knee;
        double white;
        double desaturation;
        bool valid;
    };
    const Case cases[] = {
        {0.3, 1.8, 0.4, true},  {0.0, 1.0, 0.0, true},   {0.99, 4.0, 1.0, true}, {-0.1, 1.8, 0.4, false},
        {1.0, 1.8, 0.4, false}, {0.3, 0.9, 0.4, false},  {0.3, 1.8, 1.5, false}, {0.3, 1.8, -0.1, false},
        {NAN, 1.8, 0.4, false}, {0.3, INFINITY, 0.4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.knee << " " << c.white << " " << c.desaturation);
        CXToneMapSettings* toneMap = CXCreateSimpleHSVToneMapSettings(c.knee, c.white, c.desaturation);
        EXPECT_EQ(toneMap != nullptr, c.valid);
        CXReleaseToneMapSettings(toneMap);
    }
}

TEST(Chromadex, UnusableProfilesAndArgumentsGiveNoObject)
{
    const std::string srgb = lxtest::readFileBytes(kProfileFolder + "sRGB.icc");
    ASSERT_FALSE(srgb.empty());
    const std::string named = lxtest::readFileBytes(kProfileFolder + "Crayons.icc");
    ASSERT_FALSE(named.empty());
    const std::string lab = saveProfile(cmsCreateLab4Profile(nullptr));
    // The profile copies the tone curve, so the curve stays ours to free.
    const std::unique_ptr<cmsToneCurve, void (*)(cmsToneCurve*)> grayCurve(cmsBuildGamma(nullptr, 2.2),
                                                                            cmsFreeToneCurve);
    ASSERT_NE(grayCurve, nullptr);
    const std::string gray = saveProfile(cmsCreateGrayProfile(cmsD50_xyY(), grayCurve.get()));
    std::string corrupt = srgb;
    // An ICC header is 128 bytes long and stays intact here, so the refusal has to come from the
    // tag table behind it, whose count now reads 0xFFFFFFFF.
    std::fill(corrupt.begin() + 128, corrupt.end(), '\xff');

    struct Case {
        const char* name;
        std::string bytes;
    };
    // The rows fail at different depths. 200 bytes still hold the header, the tag count and five
    // whole 12-byte tag entries, but not the data they point to; the last three rows are
    // well-formed profiles of a kind the library must refuse.
    const Case cases[] = {
        {"empty", std::string()},
        {"garbage", std::string(4096, 'x')},
        {"truncated", srgb.substr(0, 200)},
        {"corrupt tag table", corrupt},
        {"named colours", named},
        {"Lab space", lab},
        {"grey display", gray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeLut(c.bytes, 5), nullptr);
    }

    const int sizes[3] = {5, 5, 5};
    CXLUTObjectSettings* settings = createLUTObjectSettings(2, 0, sizes);
    const void* data = srgb.data();
    const std::uint64_t size = srgb.size();
    const int zero = 0;
    const int badIntent = 4;
    const int intent = 1;
    // From here each call changes one argument of the accepted call further down. A count of 2
    // must be refused before any second element is read, because the pointers lead to single
    // values.
    EXPECT_EQ(createLUTObject(2, &data, &size, settings, nullptr, &intent, &zero, nullptr), nullptr);
    EXPECT_EQ(createLUTObject(1, nullptr, &size, settings, nullptr, &intent, &zero, nullptr), nullptr);
    EXPECT_EQ(createLUTObject(1, &data, &size, nullptr, nullptr, &intent, &zero, nullptr), nullptr);
    EXPECT_EQ(createLUTObject(1, &data, &size, settings, nullptr, &badIntent, &zero, nullptr), nullptr);
    // The variable intent, holding 1, is reused here as a nonzero flags value.
    EXPECT_EQ(createLUTObject(1, &data, &size, settings, nullptr, &intent, &intent, nullptr), nullptr);
    // 8 GiB, whose low 32 bits are all zero, so a size narrowed to 32 bits would become 0. It must
    // be refused before the bytes are read, since the buffer holds only the real profile.
    const std::uint64_t huge = 1ull << 33;
    EXPECT_EQ(createLUTObject(1, &data, &huge, settings, nullptr, &intent, &zero, nullptr), nullptr);
    // The control case: with the same profile and settings accepted, the refusals above can be put
    // down to the changed argument. It also shows that the last pointer may be null.
    Lut ok(createLUTObject(1, &data, &size, settings, nullptr, &intent, &zero, nullptr));
    EXPECT_NE(ok.object, nullptr);
    releaseLUTObjectSettings(settings);
}

TEST(Chromadex, NullHandlesAndBadIndicesAnswerZero)
{
    EXPECT_EQ(getLUTType(nullptr), CX_LUT_NONE);
    EXPECT_EQ(getLUTSize(nullptr, 0), 0);
    EXPECT_EQ(getLUTValue(nullptr, 0, 0, 0, 0), 0.0f);
    EXPECT_EQ(getGamma(nullptr, 0), 0.0f);
    EXPECT_EQ(getMatrixValue(nullptr, 0, 0), 0.0f);
    double in[3] = {0, 0, 0};
    // 7 is a marker: a refused call has to leave the output as it was.
    double out[3] = {7, 7, 7};
    EXPECT_EQ(applyLUTObject(nullptr, in, out, 1), -1);
    EXPECT_EQ(out[0], 7.0);

    // With 4 nodes per axis, index 4 is the first one past the end. Likewise 3 is the first bad
    // axis and channel, and 4 the first bad matrix row, as row 3 holds the offsets.
    Lut lut(makeLut(lxtest::readFileBytes(kProfileFolder + "sRGB.icc"), 4));
    ASSERT_NE(lut.object, nullptr);
    EXPECT_EQ(getLUTSize(lut.object, 3), 0);
    EXPECT_EQ(getLUTValue(lut.object, 4, 0, 0, 0), 0.0f);
    EXPECT_EQ(getLUTValue(lut.object, 0, 0, 0, 3), 0.0f);
    EXPECT_EQ(getLUTValue(lut.object, 0, -1, 0, 0), 0.0f);
    EXPECT_EQ(getGamma(lut.object, 3), 0.0f);
    EXPECT_EQ(getMatrixValue(lut.object, 4, 0), 0.0f);
    EXPECT_EQ(applyLUTObject(lut.object, nullptr, out, 1), -1);
    releaseLUTObject(nullptr);
    releaseLUTObjectSettings(nullptr);
    CXReleaseToneMapSettings(nullptr);
}

// Independent oracle: through the sRGB profile of colord the library must
// give the IEC 61966-2-1 encoding of the linear sRGB colour.
TEST(Chromadex, SrgbProfileReproducesTheSrgbEncoding)
{
    Lut lut(makeLut(lxtest::readFileBytes(kProfileFolder + "sRGB.icc"), 64));
    ASSERT_NE(lut.object, nullptr);
    EXPECT_EQ(getLUTType(lut.object), CX_LUT_MATRIX_SHAPER);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(getLUTSize(lut.object, axis), 64);
        // An exponent of 0.5 spreads the dark end over more of the grid: a matrix result of 0.04
        // lands at 0.2 of the axis instead of 0.04.
        EXPECT_EQ(getGamma(lut.object, axis), 0.5f);
    }
    double worst = 0;
    const int steps = 11;
    for (int r = 0; r < steps; ++r) {
        for (int g = 0; g < steps; ++g) {
            for (int b = 0; b < steps; ++b) {
                // Eleven steps per channel from 0 to 1 make 1,331 colours, with black, white and
                // the pure primaries among them.
                const double rgb[3] = {r / double(steps - 1), g / double(steps - 1), b / double(steps - 1)};
                const auto out = applyOne(lut.object, xyzOfLinearSrgb(rgb[0], rgb[1], rgb[2]));
                for (int c = 0; c < 3; ++c) {
                    worst = std::max(worst, std::abs(out[c] - srgbEncode(rgb[c])));
                }
            }
        }
    }
    EXPECT_LT(worst * 255.0, 0.75) << "largest difference in 8-bit code values";

    // Out of range: brighter than white clips at 1, negative light at 0.
    const auto bright = applyOne(lut.object, xyzOfLinearSrgb(3, 3, 3));
    const auto negative = applyOne(lut.object, {-1, -1, -1});
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(bright[c], 1.0, 1e-3);
        EXPECT_NEAR(negative[c], 0.0, 1e-4);
    }
}

TEST(Chromadex, TableOnlyProfileIsSupported)
{
    Lut lut(makeLut(makeLutOnlySrgbProfile(), 33));
    ASSERT_NE(lut.object, nullptr);
    EXPECT_EQ(getLUTType(lut.object), CX_LUT_PROFILE_LUT);
    // The profile's own 33-node Lab tables are coarse at the gamut's border
    // (its primaries come back with 10 code values of error), so the check
    // keeps to the inside of the gamut.
    double worst = 0;
    for (int r = 0; r <= 4; ++r) {
        for (int g = 0; g <= 4; ++g) {
            for (int b = 0; b <= 4; ++b) {
                // Runs from 0.1 to 0.7 in steps of 0.15, which keeps all 125 colours away from the
                // border.
                const double rgb[3] = {0.1 + 0.15 * r, 0.1 + 0.15 * g, 0.1 + 0.15 * b};
                const auto out = applyOne(lut.object, xyzOfLinearSrgb(rgb[0], rgb[1], rgb[2]));
                for (int c = 0; c < 3; ++c) {
                    worst = std::max(worst, std::abs(out[c] - srgbEncode(rgb[c])));
                }
            }
        }
    }
    // The profile's Lab tables contribute about two code values themselves.
    EXPECT_LT(worst * 255.0, 3.0);
}

// The contract a renderer relies on: sampling the grid like a 3D texture with
// linear filtering and edge clamping, after the matrix and the exponent, gives
// exactly what applyLUTObject gives.
TEST(Chromadex, TablesReadBackReproduceApply)
{
    // The lookup below never applies the tone map itself, so it can only match if the tone map is
    // already contained in the table values.
    CXToneMapSettings* toneMap = CXCreateSimpleHSVToneMapSettings(0.3, 1.8, 0.4);
    Lut lut(makeLut(lxtest::readFileBytes(kProfileFolder + "AdobeRGB1998.icc"), 9, toneMap));
    CXReleaseToneMapSettings(toneMap);
    ASSERT_NE(lut.object, nullptr);
    int n[3];
    for (int a = 0; a < 3; ++a) {
        n[a] = getLUTSize(lut.object, a);
    }
    auto texel = [&](int i0, int i1, int i2, int c) {
        return static_cast<double>(getLUTValue(lut.object, i0, i1, i2, c));
    };
    // A fixed seed repeats the same samples at every run, so a reported sample number can be found
    // again.
    std::mt19937 random(7);
    // Reaches below 0 and well above 1, so that the clamping at both ends of the grid is exercised
    // too.
    std::uniform_real_distribution<double> component(-0.2, 2.2);
    for (int sample = 0; sample < 500; ++sample) {
        const std::array<double, 3> xyz{component(random), component(random), component(random)};
        double t[3];
        for (int c = 0; c < 3; ++c) {
            // Row 3 is the constant offset; rows 0 to 2 are weighted by X, Y and Z, the colour
            // being a row vector as in kSrgbToXyz.
            double u = getMatrixValue(lut.object, 3, c);
            for (int r = 0; r < 3; ++r) {
                u += xyz[r] * getMatrixValue(lut.object, r, c);
            }
            // Negative results are raised to 0 before the power, because pow of a negative base
            // with a fractional exponent is NaN, which clamp would not repair.
            t[c] = std::clamp(std::pow(std::max(u, 0.0), static_cast<double>(getGamma(lut.object, c))), 0.0, 1.0);
        }
        // GL_LINEAR with GL_CLAMP_TO_EDGE: texel centres at (i + 0.5) / n.
        int lo[3];
        int hi[3];
        double w[3];
        for (int a = 0; a < 3; ++a) {
            // With 9 nodes, t = 0.5 gives g = 4, exactly texel 4. At t = 0, g is -0.5 and floor
            // gives -1, so both neighbours clamp to texel 0 and the weight no longer matters; at t
            // = 1, g is 8.5 and both clamp to 8. A bare cast would turn -0.5 into 0 and pick texel
            // 1 as the upper neighbour.
            const double g = t[a] * n[a] - 0.5;
            const double floorG = std::floor(g);
            lo[a] = std::clamp(static_cast<int>(floorG), 0, n[a] - 1);
            hi[a] = std::clamp(static_cast<int>(floorG) + 1, 0, n[a] - 1);
            w[a] = g - floorG;
        }
        const auto out = applyOne(lut.object, xyz);
        for (int c = 0; c < 3; ++c) {
            double value = 0;
            // Each bit of corner chooses the upper neighbour on one axis: corner 5 takes hi[0],
            // lo[1] and hi[2] with weight w[0] * (1 - w[1]) * w[2]. The eight weights add up to 1.
            for (int corner = 0; corner < 8; ++corner) {
                const int i0 = corner & 1 ? hi[0] : lo[0];
                const int i1 = corner & 2 ? hi[1] : lo[1];
                const int i2 = corner & 4 ? hi[2] : lo[2];
                const double weight =
                    (corner & 1 ? w[0] : 1 - w[0]) * (corner & 2 ? w[1] : 1 - w[1]) * (corner & 4 ? w[2] : 1 - w[2]);
                value += weight * texel(i0, i1, i2, c);
            }
            EXPECT_NEAR(out[c], value, 2e-6) << "sample " << sample << " channel " << c;
        }
    }
}

TEST(Chromadex, ToneMapCompressesHighlightsTowardsWhite)
{
    const std::string srgb = lxtest::readFileBytes(kProfileFolder + "sRGB.icc");
    // The numbers below depend on these: a knee at 0.3 and an input white of 1.8.
    CXToneMapSettings* toneMap = CXCreateSimpleHSVToneMapSettings(0.3, 1.8, 0.4);
    Lut mapped(makeLut(srgb, 64, toneMap));
    CXReleaseToneMapSettings(toneMap);
    Lut plain(makeLut(srgb, 64));
    ASSERT_NE(mapped.object, nullptr);

    // The white input reaches display white; grey stays grey and rises monotonically.
    const auto white = applyOne(mapped.object, xyzOfLinearSrgb(1.8, 1.8, 1.8));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(white[c], 1.0, 1e-3);
    }
    double previous = -1;
    for (int i = 0; i <= 40; ++i) {
        // Steps of 0.05 up to 2.0, so the last four greys lie beyond the input white and must not
        // fall back. The small allowance below absorbs rounding where the curve is flat.
        const double v = 2.0 * i / 40;
        const auto out = applyOne(mapped.object, xyzOfLinearSrgb(v, v, v));
        EXPECT_NEAR(out[0], out[1], 2e-3);
        EXPECT_NEAR(out[1], out[2], 2e-3);
        EXPECT_GE(out[1], previous - 1e-9);
        previous = out[1];
    }
    // Below the knee nothing changes (beyond the tables' own error).
    for (const auto& rgb : {std::array<double, 3>{0.25, 0.1, 0.05}, std::array<double, 3>{0.02, 0.2, 0.29}}) {
        // The largest components, 0.25 and 0.29, both stay under the knee of 0.3, so the object
        // without a tone map serves as the reference.
        const auto a = applyOne(mapped.object, xyzOfLinearSrgb(rgb[0], rgb[1], rgb[2]));
        const auto b = applyOne(plain.object, xyzOfLinearSrgb(rgb[0], rgb[1], rgb[2]));
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a[c], b[c], 2.5e-3);
        }
    }
    // A bright saturated red keeps its hue order and loses saturation.
    const auto red = applyOne(mapped.object, xyzOfLinearSrgb(1.5, 0.3, 0.1));
    EXPECT_GT(red[0], red[1]);
    EXPECT_GT(red[1], red[2]);
    // Scaling the colour until red is 1 would leave blue at 0.1 / 1.5, about 0.067, or 0.286 once
    // encoded. A higher blue therefore means that saturation was really lost, not just brightness.
    EXPECT_GT(red[2], srgbEncode(0.1 / 1.5));
}

TEST(Chromadex, ConcurrentApplyGivesTheSameResult)
{
    Lut lut(makeLut(lxtest::readFileBytes(kProfileFolder + "sRGB.icc"), 17));
    ASSERT_NE(lut.object, nullptr);
    std::vector<double> input(3 * 1000);
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Values run from 0 to 1.2, so some components exceed 1. As 97 is not a multiple of 3, the
        // triples go through 97 different colours before they repeat.
        input[i] = static_cast<double>(i % 97) / 80.0;
    }
    std::vector<double> expected(input.size());
    ASSERT_EQ(applyLUTObject(lut.object, input.data(), expected.data(), 1000), 0);
    // All buffers exist before the first thread starts, so no vector moves while it is written,
    // and each thread has one of its own.
    std::vector<std::vector<double>> results(4, std::vector<double>(input.size()));
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&] { applyLUTObject(lut.object, input.data(), result.data(), 1000); });
    }
    for (auto& t : threads) {
        // Joined before the results are read; destroying a thread that is still joinable would
        // also end the program.
        t.join();
    }
    for (const auto& result : results) {
        // Compared without a tolerance: the same object and input must give identical bits in
        // every thread.
        EXPECT_EQ(result, expected);
    }
    // In place.
    std::vector<double> inPlace = input;
    // With one buffer for input and output, all three components of a colour must be read before
    // its first result is written.
    applyLUTObject(lut.object, inPlace.data(), inPlace.data(), 1000);
    EXPECT_EQ(inPlace, expected);
}

} // namespace
