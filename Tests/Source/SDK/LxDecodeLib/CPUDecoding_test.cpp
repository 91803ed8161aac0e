// The CPU decoder base: preview geometry (texture coordinates, light and view
// per pixel, strides, origins) and the BRDF table's positions, on decoders
// that record what they are asked.

#include <LUMERIX/decode/CPUDecoding.h>

#include <LUMERIX/decode/TextureDecoding.h>
#include <base/Logging.h>

#include <boost/numeric/ublas/matrix.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace LUMERIX::decode;

namespace {

struct Call {
    float light[3];
    float view[3];
    float uv[2];
};

// Records evaluations (all of them up to `kKept`, afterwards the light of
// every 64th and whether the texture coordinate lies in [0, 1) and repeats
// the coordinate of 64 calls before); colour (u, v, 0.5) and alpha 0.25.
class RecordingCPU : public CPUDecoder {
public:
    RecordingCPU(float wMM, float hMM, int origin, const std::string& space = "sRGB,E")
    {
        const int pixels[2] = {16, 16};
        const float mm[2] = {wMM, hMM};
        EXPECT_TRUE(checkTextureOrigin(*this, pixels, mm, nullptr, space, origin));
    }
    void eval(float* rgb, float* alpha, const float* light, const float* view, const float* uv) override
    {
        const Call call{{light[0], light[1], light[2]}, {view[0], view[1], view[2]}, {uv[0], uv[1]}};
        if (calls.size() < kKept)
            calls.push_back(call);
        if (count % 64 == 0)
            everySixtyFourth.push_back(call);
        if (!(uv[0] >= 0.0f && uv[0] < 1.0f && uv[1] >= 0.0f && uv[1] < 1.0f))
            ++outsideUnitSquare;
        if (count >= 64 && (uv[0] != calls[count % 64].uv[0] || uv[1] != calls[count % 64].uv[1]))
            ++notRepeating;
        ++count;
        rgb[0] = uv[0];
        rgb[1] = uv[1];
        rgb[2] = 0.5f;
        if (alpha)
            *alpha = 0.25f;
    }
    static constexpr std::size_t kKept = 4096;
    std::vector<Call> calls;
    std::vector<Call> everySixtyFourth;
    std::size_t count = 0;
    std::size_t outsideUnitSquare = 0;
    std::size_t notRepeating = 0;
};

TEST(CPUDecoderPreview, PixelsSeeThePointLightAndRepeatTheMaterial)
{
    // 2 x 2 pixels: centres at u, v in {0.25, 0.75}, patch points x, y in
    // {-0.5, 0.5}; the light direction from (x, y, 0) to (0, 0, 1) is
    // (-x, -y, 1) / sqrt(1.5).
    const float s = 1.0f / std::sqrt(1.5f);
    struct Case {
        const char* name;
        int textureOrigin;
        int previewOrigin;
        float decoderMM;
        float patchMM;
        // Pixel order (0,0), (1,0), (0,1), (1,1); expected light x, y signs and uv.
        float lightXY[4][2];
        float uv[4][2];
    } cases[] = {
        {"bottom-left texture, bottom-left image", 1, 1, 20.0f, 20.0f,
         {{s / 2, s / 2}, {-s / 2, s / 2}, {s / 2, -s / 2}, {-s / 2, -s / 2}},
         {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}}},
        {"top-left texture, top-left image", 0, 0, 20.0f, 20.0f,
         {{s / 2, -s / 2}, {-s / 2, -s / 2}, {s / 2, s / 2}, {-s / 2, s / 2}},
         {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}}},
        {"bottom-left texture, top-left image: v shifted down one repeat", 1, 0, 20.0f, 20.0f,
         {{s / 2, s / 2}, {-s / 2, s / 2}, {s / 2, -s / 2}, {-s / 2, -s / 2}},
         {{0.25f, -0.75f}, {0.75f, -0.75f}, {0.25f, -0.25f}, {0.75f, -0.25f}}},
        {"top-left texture, bottom-left image", 0, 1, 20.0f, 20.0f,
         {{s / 2, -s / 2}, {-s / 2, -s / 2}, {s / 2, s / 2}, {-s / 2, s / 2}},
         {{0.25f, -0.75f}, {0.75f, -0.75f}, {0.25f, -0.25f}, {0.75f, -0.25f}}},
        {"patch twice the material: two repeats", 1, 1, 10.0f, 20.0f,
         {{s / 2, s / 2}, {-s / 2, s / 2}, {s / 2, -s / 2}, {-s / 2, -s / 2}},
         {{0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 1.5f}, {1.5f, 1.5f}}},
        {"decoder without size: one repeat", 1, 1, 0.0f, 35.0f,
         {{s / 2, s / 2}, {-s / 2, s / 2}, {s / 2, -s / 2}, {-s / 2, -s / 2}},
         {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCPU d(c.decoderMM, c.decoderMM, c.textureOrigin);
        float rgb[12];
        const int size[2] = {2, 2};
        const float mm[2] = {c.patchMM, c.patchMM};
        d.computePreviewImage(PixelOutput(rgb, std::nullopt), PixelOutput(), size, mm, c.previewOrigin);
        ASSERT_EQ(d.calls.size(), 4u);
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(p);
            const Call& call = d.calls[p];
            EXPECT_NEAR(call.light[0], c.lightXY[p][0], 1e-6);
            EXPECT_NEAR(call.light[1], c.lightXY[p][1], 1e-6);
            EXPECT_NEAR(call.light[2], s, 1e-6);
            EXPECT_EQ(call.view[0], 0.0f);
            EXPECT_EQ(call.view[1], 0.0f);
            EXPECT_EQ(call.view[2], 1.0f);
            EXPECT_NEAR(call.uv[0], c.uv[p][0], 1e-6);
            EXPECT_NEAR(call.uv[1], c.uv[p][1], 1e-6);
            // Written where the pixel belongs: rows without gaps, 3 floats.
            EXPECT_EQ(rgb[3 * p], call.uv[0]);
            EXPECT_EQ(rgb[3 * p + 1], call.uv[1]);
        }
    }
}

TEST(CPUDecoderPreview, StridesAndMissingOutputs)
{
    RecordingCPU d(10.0f, 10.0f, 1);
    const int size[2] = {3, 2};
    const float mm[2] = {10.0f, 10.0f};
    // Colour and alpha interleaved in one RGBA image: strides 4.
    std::vector<float> rgba(4 * 6 + 1, -1.0f);
    d.computePreviewImage(PixelOutput(rgba.data(), 4), PixelOutput(rgba.data() + 3, 4), size, mm, 1);
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(rgba[4 * p + 2], 0.5f);
        EXPECT_EQ(rgba[4 * p + 3], 0.25f);
    }
    EXPECT_EQ(rgba[24], -1.0f) << "nothing past the last pixel";

    // Without an alpha output the colour is still written.
    std::vector<float> rgb(3 * 6, -1.0f);
    d.calls.clear();
    d.computePreviewImage(PixelOutput(rgb.data(), std::nullopt), PixelOutput(nullptr, 1), size, mm, 1);
    EXPECT_EQ(d.calls.size(), 6u);
    EXPECT_EQ(rgb[17], 0.5f);

    // Without a colour output nothing is evaluated or logged.
    base::logging::CaptureSink sink;
    d.calls.clear();
    d.computePreviewImage(PixelOutput(), PixelOutput(rgb.data(), 1), size, mm, 1);
    EXPECT_TRUE(d.calls.empty());
    EXPECT_EQ(sink.count(), 0u);

    // The log names both sizes.
    d.computePreviewImage(PixelOutput(rgb.data(), 3), PixelOutput(), size, mm, 1);
    const auto records = sink.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "Compute preview image (size=(3, 2), sizeMM=(10, 10))");
}

TEST(CPUDecoderBrdfTable, PositionsAreInTheUnitSquareAndRepeatable)
{
    RecordingCPU first(10.0f, 10.0f, 1);
    RecordingCPU second(10.0f, 10.0f, 1);
    wvf::decoding::v1_5::detail::BrdfTable a, b;
    first.generateBrdfTable(a);
    second.generateBrdfTable(b);
    // The base layout: 32 x 16 half vectors by 16 x 16 views, 64 positions.
    ASSERT_EQ(a.size1(), 512u);
    ASSERT_EQ(a.size2(), 256u);
    ASSERT_EQ(first.count, 512u * 256u * 64u);
    EXPECT_EQ(first.outsideUnitSquare, 0u);
    EXPECT_EQ(first.notRepeating, 0u) << "every entry averages the same positions";
    std::vector<std::pair<float, float>> positions;
    for (std::size_t k = 0; k < first.calls.size(); ++k) {
        if (k < 64)
            positions.emplace_back(first.calls[k].uv[0], first.calls[k].uv[1]);
        ASSERT_EQ(first.calls[k].uv[0], second.calls[k].uv[0]);
        ASSERT_EQ(first.calls[k].uv[1], second.calls[k].uv[1]);
    }
    // Positions differ from each other (a generator, not a constant).
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(std::unique(positions.begin(), positions.end()), positions.end());
    for (std::size_t r = 0; r < a.size1(); ++r)
        for (std::size_t c = 0; c < a.size2(); ++c)
            ASSERT_EQ(a(r, c), b(r, c));
}

TEST(CPUDecoderBrdfTable, EntriesAreTheLightCosineTimesTheChannelMean)
{
    // Colour (u, v, 0.5): the mean over positions of (u + v + 0.5) / 3 times
    // cos(theta_L), floored at 2^-23; light directions are unit vectors
    // mirrored about the half vector, on the view's side.
    RecordingCPU d(10.0f, 10.0f, 1);
    wvf::decoding::v1_5::detail::BrdfTable table;
    d.generateBrdfTable(table);
    double meanChannel = 0.0;
    for (std::size_t k = 0; k < 64; ++k)
        meanChannel += (d.calls[k].uv[0] + d.calls[k].uv[1] + 0.5) / 3.0;
    meanChannel /= 64.0;
    const float floor = std::ldexp(1.0f, -23);
    std::size_t below = 0;
    for (std::size_t r = 0; r < table.size1(); ++r) {
        for (std::size_t c = 0; c < table.size2(); ++c) {
            const Call& call = d.everySixtyFourth[c * table.size1() + r];
            const double norm = std::sqrt(call.light[0] * call.light[0] + call.light[1] * call.light[1] +
                                          call.light[2] * call.light[2]);
            ASSERT_NEAR(norm, 1.0, 1e-5);
            const double z = call.light[2];
            const double expected = z <= 0.0 ? floor : std::max<double>(floor, z * meanChannel);
            below += z <= 0.0 ? 1 : 0;
            ASSERT_NEAR(table(r, c), expected, 1e-6 * expected) << r << ", " << c;
        }
    }
    EXPECT_GT(below, 0u) << "grazing views mirror some lights below the horizon";
}

TEST(CPUDecoderBrdfTable, TargetSpaceWithoutTransformIsRefused)
{
    RecordingCPU d(10.0f, 10.0f, 1, "Chartreuse");
    wvf::decoding::v1_5::detail::BrdfTable table;
    try {
        d.generateBrdfTable(table);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Generation of BRDF table not supported for given target color space"),
                  std::string::npos);
        EXPECT_EQ(std::string(e.what()).rfind("EXCEPTION(", 0), 0u);
    }
    EXPECT_EQ(d.count, 0u);
}

} // namespace
