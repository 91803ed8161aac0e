// The interfaces' base behaviour and the shared decoder state: initial values,
// the checked setter, the target colour spec and colour matrices.

#include "FakeDecoders.h"
#include "LoggedErrors.h"

#include <LUMERIX/decode/CPUSampler.h>
#include <LUMERIX/decode/TextureDecoding.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <Wvf/resource/ColorSpec.h>
#include <base/Logging.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace LUMERIX::decode;
using decodetest::countErrors;
using decodetest::FakeCPU;
using decodetest::FakeTexture;

// Pins the state a decoder has before any initialisation. The CPU decoder is asked through its
// interface pointer, the texture decoder directly, and both must give the same starting answers.
TEST(DecoderState, FreshDecodersReportTheInitialValues)
{
    FakeCPU cpu;
    FakeTexture texture;
    {
        wvf::decoding::v1_5::detail::CPUDecoderInterface* d = &cpu;
        EXPECT_EQ(d->getWidthPixels(), 0);
        EXPECT_EQ(d->getHeightPixels(), 0);
        EXPECT_EQ(d->getWidthMM(), 0.0f);
        EXPECT_EQ(d->getHeightMM(), 0.0f);
        // -1 is the "not initialised" origin that checkTextureOrigin refuses to store, so a fresh
        // decoder can be told apart from one whose origin is top left, which is 0.
        EXPECT_EQ(d->getTextureOrigin(), -1);
        EXPECT_TRUE(d->getTargetColorSpaceString().empty());
        EXPECT_FALSE(d->hasTransparency());
    }
    EXPECT_EQ(cpu.colorChannels, 3u);
    EXPECT_EQ(texture.getWidthPixels(), 0);
    EXPECT_EQ(texture.getHeightPixels(), 0);
    EXPECT_EQ(texture.getWidthMM(), 0.0f);
    EXPECT_EQ(texture.getHeightMM(), 0.0f);
    EXPECT_EQ(texture.getTextureOrigin(), -1);
    EXPECT_EQ(texture.getTargetSystem(), 0);
    EXPECT_TRUE(texture.getTargetColorSpaceString().empty());
    EXPECT_TRUE(texture.getExtraShaderSource().empty());
    ASSERT_NE(cpu.logger, nullptr);
    EXPECT_EQ(cpu.logger->channel().name(), L"decode");
    // The interface is the first base: its pointer is the object's address.
    EXPECT_EQ(static_cast<void*>(static_cast<wvf::decoding::v1_5::detail::CPUDecoderInterface*>(&cpu)),
              static_cast<void*>(&cpu));
    // A static_cast to a base at a non-zero offset would move the pointer, and the two void
    // addresses would then differ.
    EXPECT_EQ(static_cast<void*>(static_cast<wvf::decoding::v1_5::detail::TextureDecoderInterface*>(&texture)),
              static_cast<void*>(&texture));
}

TEST(DecoderState, BaseSlotsAnswerTheirDefaults)
{
    FakeCPU cpu;
    // The layout starts at zero, so a value that getBrdfTableLayout fails to write shows up as 0
    // against the expected five numbers.
    int layout[5] = {};
    cpu.getBrdfTableLayout(layout[0], layout[1], layout[2], layout[3], layout[4]);
    EXPECT_EQ(std::vector<int>(layout, layout + 5), (std::vector<int>{16, 16, 32, 16, 64}));
    float rgb[3];
    // rgb stays uninitialised because just the returned flag is looked at.
    EXPECT_FALSE(cpu.computeImage(rgb, nullptr, {{"LampID", 1.0}, {"CameraID", 2.0}}));   // no tables

    FakeTexture texture;
    EXPECT_FALSE(texture.initFromCPUDecoder(nullptr, &cpu, 1));
    EXPECT_FALSE(texture.initFromRepresentationItem(nullptr, "sRGB,E", 1, 1));
}

TEST(DecoderState, GetTextureRefusesIndicesOutsideTheList)
{
    FakeTexture texture;
    // Three entries make 2 the last valid index. The loop below then tries the nearest bad index
    // on either side, -1 and 3.
    texture.textures.resize(3);
    EXPECT_NO_THROW(texture.getTexture(2));
    for (int index : {-1, 3}) {
        SCOPED_TRACE(index);
        try {
            texture.getTexture(index);
            // Reached when getTexture returns normally. ADD_FAILURE records the failure without
            // leaving the test, so the other index is still tried.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "index out of range");
        }
    }
}

TEST(DecoderState, PropertiesAreCopiedWithTheirAlternatives)
{
    FakeTexture texture;
    // The output map starts with an entry of its own. A size of 2 after the call shows that the
    // map is replaced; merging would leave 3 entries.
    ShaderParameterMap out{{"stale", 2.0f}};
    texture.getProperties(out);
    ASSERT_EQ(out.size(), 2u);
    // index() gives the position of the variant's active alternative, so this checks that the type
    // survives the copy as well as the value.
    EXPECT_EQ(out.at("ids").index(), 2u);
    EXPECT_EQ(std::get<std::vector<int>>(out.at("ids")), (std::vector<int>{4, 5}));
    // Source and destination are the same map here. Clearing the destination before copying would
    // lose both entries.
    texture.getProperties(texture.properties);   // its own map: unchanged
    EXPECT_EQ(texture.properties.size(), 2u);
    EXPECT_EQ(texture.properties.at("flag").index(), 0u);
}

// Runs the setter twice per case: the first call puts known values in the decoder, the second
// either replaces them all or must leave them all as they were. The origin decides which, and a
// refusal logs one error.
TEST(CheckTextureOrigin, StoresEverythingForAnyOriginButMinusOne)
{
    struct Case {
        const char* name;
        int origin;
        bool stored;
    };
    const Case cases[] = {{"top left", 0, true}, {"bottom left", 1, true}, {"foreign value", 7, true},
                          {"not initialised", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTexture d;
        const int before[2] = {11, 12};
        const float beforeMM[2] = {1.5f, 2.5f};
        ASSERT_TRUE(checkTextureOrigin(d, before, beforeMM, nullptr, "XYZ", 0));
        // Set by hand because an accepted call writes 3 here. Finding 5 afterwards proves that a
        // refused call did not touch the field.
        d.colorChannels = 5;
        base::logging::CaptureSink sink;
        // The height is negative on purpose: the setter judges the origin alone and stores the
        // sizes as they come.
        const int pixels[2] = {640, -3};
        const float mm[2] = {40.0f, 20.0f};
        const auto spec = wvf::resource::makeXyzColorSpec();
        EXPECT_EQ(checkTextureOrigin(d, pixels, mm, spec, "sRGB,E", c.origin), c.stored);
        EXPECT_EQ(countErrors(sink, "Invalid value for texture origin argument"), c.stored ? 0u : 1u);
        if (c.stored) {
            EXPECT_EQ(d.widthPixels, 640);
            EXPECT_EQ(d.heightPixels, -3);   // sign-extended
            EXPECT_EQ(d.widthMM, 40.0f);
            EXPECT_EQ(d.heightMM, 20.0f);
            EXPECT_EQ(d.colorChannels, 3u);
            EXPECT_EQ(d.targetColorSpec, spec);
            EXPECT_EQ(d.targetColorSpace, "sRGB,E");
            EXPECT_EQ(d.getTextureOrigin(), c.origin);
        } else {
            EXPECT_EQ(d.widthPixels, 11);
            EXPECT_EQ(d.heightPixels, 12);
            EXPECT_EQ(d.widthMM, 1.5f);
            EXPECT_EQ(d.heightMM, 2.5f);
            EXPECT_EQ(d.colorChannels, 5u);
            // The null spec and "XYZ" come from the first call, so a refusal must not store even
            // the colour arguments.
            EXPECT_EQ(d.targetColorSpec, nullptr);
            EXPECT_EQ(d.targetColorSpace, "XYZ");
            EXPECT_EQ(d.getTextureOrigin(), 0);
        }
    }
}

TEST(ParseTargetColorSpace, BuildsANewCustomSpecFromTheText)
{
    FakeCPU d;
    d.targetColorSpace = "sRGB,E";
    base::logging::CaptureSink sink;
    // One spec is requested through the free function and one through the member. No spec is
    // stored in the decoder, so both have to be built from the text.
    const auto a = parseTargetColorSpace(d);
    const auto b = d.getTargetColorSpec();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->name(), "custom");
    EXPECT_NE(a, b);   // not stored: each request builds a new spec
    // Compares the specs by value, where the line before compared the pointers: two separate
    // objects with equal content.
    EXPECT_EQ(*a, *b);
    // The spec describes sRGB primaries under the equal-energy white: its
    // matrix to XYZ is that colour space's.
    float m[9];
    ASSERT_TRUE(a->xyzMatrix(m));
    const auto& expected = LUMERIX::utils::ColorSpaceLinear::sRGB_E().matrix;
    // m is flat and row by row, so element (i, j) of the expected matrix is m[i * 3 + j]; (1, 2),
    // for example, is m[5].
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m[i * 3 + j], expected(i, j), 1e-5f);
    EXPECT_EQ(sink.count(), 0u);
}

TEST(ParseTargetColorSpace, StoredSpecWinsAndUnknownTextsGiveNone)
{
    FakeTexture d;
    d.targetColorSpace = "sRGB,E";
    // The stored spec is XYZ while the text says sRGB, so the returned pointer shows which of the
    // two was used.
    d.targetColorSpec = wvf::resource::makeXyzColorSpec();
    EXPECT_EQ(parseTargetColorSpace(d), d.targetColorSpec);

    // Without a stored spec the decoder falls back to the text, which is now a name it does not
    // know.
    d.targetColorSpec.reset();
    d.targetColorSpace = "Chartreuse";
    base::logging::CaptureSink sink;
    EXPECT_EQ(d.getTargetColorSpec(), nullptr);
    EXPECT_EQ(countErrors(sink, "Invalid/unsupported target color space string 'Chartreuse'"), 1u);
    // The total is checked next to the matching count, so a second message with other wording
    // would fail the test too.
    EXPECT_EQ(sink.count(), 1u);
}

TEST(ColorMatrixFromSpec, IdentityForEveryFailureWithItsMessage)
{
    LUMERIX::utils::ColorSpaceLinear srgb("sRGB,E");
    const auto source = wvf::resource::makeColorSpecFromColorSpace(srgb, false, "custom");
    const ColorMatrix3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::shared_ptr<const wvf::resource::ColorSpec> source;
        const char* target;
        const char* message;   // null: nothing logged
    };
    // The two empty-target cases show that an empty target ends the work quietly before the source
    // is judged: even a null source logs nothing there, while with the target "XYZ" it is an
    // error.
    const Case cases[] = {
        {"empty target", source, "", nullptr},
        {"empty target, no source", nullptr, "", nullptr},
        {"unknown target", source, "Chartreuse,D65", "Invalid/unsupported target color space string 'Chartreuse,D65'"},
        {"no source", nullptr, "XYZ", "Invalid/unsupported source color spec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::logging::CaptureSink sink;
        EXPECT_EQ(colorMatrixFromSpec(c.source, c.target), identity);
        if (c.message) {
            EXPECT_EQ(countErrors(sink, c.message), 1u);
            EXPECT_EQ(sink.count(), 1u);
        } else {
            EXPECT_EQ(sink.count(), 0u);
        }
    }
    // The variant that takes a node must give the same identity for a null node.
    EXPECT_EQ(colorMatrixFromSpecNode(nullptr, "XYZ"), identity);
}

namespace {

// sRGB primaries (IEC 61966-2-1: red 0.64, 0.33; green 0.30, 0.60; blue 0.15,
// 0.06) under the equal-energy white (1/3, 1/3), solved here for the
// RGB-to-XYZ matrix in row-vector form: row k is primary k's XYZ scaled so that
// the three rows add up to the white (1, 1, 1).
ColorMatrix3 srgbEToXyz()
{
    const double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
        // Scales the primary to Y = 1, which gives X = x / y and Z = (1 - x - y) / y. For red that
        // is 0.64 / 0.33 = 1.939 and 0.03 / 0.33 = 0.091.
        p[k][0] = xy[k][0] / xy[k][1];
        p[k][1] = 1.0;
        p[k][2] = (1.0 - xy[k][0] - xy[k][1]) / xy[k][1];
    }
    // Solve s * P = (1, 1, 1) by Cramer's rule.
    auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    // s P = w  <=>  P^T s^T = w^T
    double t[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = p[j][i];
    // The determinant is not zero because the three primaries do not lie on one line in the xy
    // plane, so the division below is defined.
    const double d = det(t);
    ColorMatrix3 m{};
    for (int k = 0; k < 3; ++k) {
        double tk[3][3];
        // Replaces column k of the transposed matrix by the white (1, 1, 1), as Cramer's rule asks
        // for unknown k.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                tk[i][j] = j == k ? 1.0 : t[i][j];
        // s is the primary's share of the white's luminance. The three come to about 0.256, 0.678
        // and 0.066, which add up to 1 because each primary has Y = 1.
        const double s = det(tk) / d;
        for (int j = 0; j < 3; ++j)
            m[k * 3 + j] = static_cast<float>(s * p[k][j]);
    }
    return m;
}

} // namespace

TEST(ColorMatrixFromSpec, SrgbUnderEqualEnergyToXyzIsThePublishedMatrix)
{
    LUMERIX::utils::ColorSpaceLinear srgb("sRGB,E");
    const auto source = wvf::resource::makeColorSpecFromColorSpace(srgb, false, "custom");
    base::logging::CaptureSink sink;
    const ColorMatrix3 m = colorMatrixFromSpec(source, "XYZ");
    const ColorMatrix3 expected = srgbEToXyz();
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-4f) << i;
    EXPECT_EQ(sink.count(), 0u);
    // And the way back is its inverse: sRGB,E to sRGB,E is the identity.
    const ColorMatrix3 same = colorMatrixFromSpec(source, "srgb, e");
    // i % 4 == 0 picks entries 0, 4 and 8, the diagonal. The target is written "srgb, e", so this
    // also needs the name to match in lower case and with a space.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(same[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
}

TEST(DecoderState, GlEnumerationsAreTheRegistryNumbers)
{
    // The OpenGL registry's values, so the decoders need no GL header.
    EXPECT_EQ(gl::NEAREST, 0x2600);
    EXPECT_EQ(gl::LINEAR, 0x2601);
    EXPECT_EQ(gl::NEAREST_MIPMAP_NEAREST, 0x2700);
    EXPECT_EQ(gl::LINEAR_MIPMAP_NEAREST, 0x2701);
    EXPECT_EQ(gl::NEAREST_MIPMAP_LINEAR, 0x2702);
    EXPECT_EQ(gl::LINEAR_MIPMAP_LINEAR, 0x2703);
    EXPECT_EQ(gl::REPEAT, 0x2901);
    EXPECT_EQ(gl::CLAMP_TO_EDGE, 0x812F);
    EXPECT_EQ(gl::MIRRORED_REPEAT, 0x8370);
}

TEST(CPUSampler, IsAnAbstractSamplerBase)
{
    EXPECT_TRUE(std::is_abstract_v<CPUSampler>);
    EXPECT_TRUE((std::is_base_of_v<wvf::decoding::v1_5::detail::SamplerInterface, CPUSampler>));
    // Deleting a sampler through a pointer to the interface is undefined behaviour unless the
    // interface's destructor is virtual.
    EXPECT_TRUE(std::has_virtual_destructor_v<wvf::decoding::v1_5::detail::SamplerInterface>);
}
