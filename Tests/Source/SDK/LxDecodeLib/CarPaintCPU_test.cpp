// The car paint CPU decoder on files written through our node API: black
// below the horizon, the BRDF alone without flakes, flake boost and scale,
// hue rotation checked against Python's colorsys, the pixel sizes, creation
// through the registry and the flat interface, and concurrent evaluation.

#include <LUMERIX/decode/CarPaintCPU.h>

#include <LUMERIX/decode/DecoderRegistry.h>
#include <Wvf/decoding/DecoderHandles.h>
#include <Wvf/decoding/Decoders.h>
#include <base/Logging.h>

#include "CarPaintFixture.h"
#include "SampleFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using namespace LUMERIX::decode;
namespace paint = decodetest::paint;

namespace {

// Checks the colours the CPU car paint decoder returns against values worked out by hand, by
// formula or by another program. Apart from the test of an empty decoder, each test describes a
// paint as fixture options, writes it to a temporary file with written() and loads it again,
// usually through openDecoder(), so writing and loading both run before eval() is called.
// constantFlakes() supplies a paint whose result is known in advance, and later tests vary its
// options. Settings such as flakeBoost are changed on the concrete decoder, which carPaint()
// reaches behind the interface.
struct Opened {
    // Declared before the decoder because members are destroyed in reverse order: the decoder made
    // from one of this file's nodes goes first, while the file still exists.
    std::unique_ptr<wvf::WvfFile> file;
    std::unique_ptr<CPUDecoderInterface> decoder;
    // Null when there is no decoder or it is of another class, so tests assert on the result
    // before they use it.
    CarPaintCPU* carPaint() const { return dynamic_cast<CarPaintCPU*>(decoder.get()); }
};

// Failures are recorded with EXPECT, since gtest's ASSERT macros need a function returning void.
// The caller therefore still gets an Opened back and has to check the decoder itself. Errors
// thrown while loading pass straight through.
Opened openDecoder(const std::string& path, const std::string& colorSpace = std::string())
{
    Opened o;
    o.file = std::make_unique<wvf::WvfFile>(decodetest::widePath(path), false, true, false);
    EXPECT_TRUE(o.file->isOpen());
    wvf::WvfRepresentationNode* node = decodetest::representation(*o.file, "M");
    EXPECT_NE(node, nullptr);
    o.decoder.reset(createCPUDecoder(node, colorSpace, 0));
    return o;
}

// Returns the path even when writing failed; the error text then shows up as a failed expectation
// in the calling test.
std::string written(lxtest::TempDir& dir, const std::string& name, const paint::Options& options)
{
    const std::string path = dir.file(name);
    const std::string error = paint::writePaint(path, options);
    EXPECT_EQ(error, "");
    return path;
}

// Flakes of one constant value: three views, the zenith and a ring of six
// lights, two patches, every synthesis entry patch `patch`.
paint::Options constantFlakes(float value)
{
    paint::Options o;
    // A zero colour table wipes out the BRDF's share of the colour, so only the flakes contribute.
    o.tableValue = [](std::size_t, std::size_t, std::size_t, std::size_t) { return 0.0f; };
    o.withFlakes = true;
    o.flakes.views = paint::viewsAt({0.0, 0.4, 0.8});
    o.flakes.lights = paint::ringLights(6, 0.5);
    o.flakes.patchCount = 2;
    // Patch 0 holds 0.25 as a decoy. The synthesis maps name patch 1 only, so a lookup that
    // ignored them would return 0.25 instead of the requested value.
    o.flakes.patchValue = [value](std::size_t p, std::size_t, std::size_t, std::size_t) {
        return p == 1 ? value : 0.25f;
    };
    o.flakes.entry = [](std::size_t, std::size_t) { return 1; };
    return o;
}

const float kUp[3] = {0.0f, 0.0f, 1.0f};
// A texture position, not the middle of the texture. With constant patches the exact spot does not
// change the result.
const float kCentre[2] = {0.3f, 0.6f};

TEST(CarPaintCPU, DirectionsNearTheHorizonAreBlackAndOpaque)
{
    lxtest::TempDir dir;
    const Opened o = openDecoder(written(dir, "paint.wvf", constantFlakes(0.5f)));
    ASSERT_NE(o.carPaint(), nullptr);
    // The x component is derived from z to keep the vector at unit length, so only its closeness
    // to the horizon is tested.
    const float low[3] = {std::sqrt(1.0f - 0.001f * 0.001f), 0.0f, 0.001f};
    const float below[3] = {0.0f, 0.6f, -0.8f};
    struct Case {
        const char* name;
        const float* light;
        const float* view;
        bool black;
    };
    // The last case is the control: with both directions up the flakes give 0.5, which shows that
    // the zeros above come from the directions and not from a paint that is black anyway.
    const Case cases[] = {
        {"light at z 0.001", low, kUp, true},
        {"view at z 0.001", kUp, low, true},
        {"both low", low, low, true},
        {"light below", below, kUp, true},
        {"both up", kUp, kUp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // NaN compares false with everything, so an output that eval() leaves unwritten fails both
        // the equality and the greater-than check.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        float rgb[3] = {nan, nan, nan};
        float alpha = nan;
        o.decoder->eval(rgb, &alpha, c.light, c.view, kCentre);
        EXPECT_EQ(alpha, 1.0f);
        for (float v : rgb) {
            if (c.black)
                EXPECT_EQ(v, 0.0f);
            else
                EXPECT_GT(v, 0.0f);
        }
        // A null alpha is allowed.
        o.decoder->eval(rgb, nullptr, c.light, c.view, kCentre);
    }
}

TEST(CarPaintCPU, ADecoderWithoutAPaintIsBlack)
{
    // Neither loaded nor loaded from an item (which holds no paint): the
    // colour table has no channels, and nothing of the caller's memory is
    // passed on.
    CarPaintCPU d;
    // As above, NaN makes an unwritten channel or alpha fail; a zero start value would hide it
    // here.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float rgb[3] = {nan, nan, nan};
    float alpha = nan;
    d.eval(rgb, &alpha, kUp, kUp, kCentre);
    EXPECT_EQ(alpha, 1.0f);
    for (float v : rgb)
        EXPECT_EQ(v, 0.0f);
}

TEST(CarPaintCPU, FlakeBoostAndScale)
{
    // The paint's colour table is zero, so the result is the flake value
    // alone; at the zenith view and light it is the patch value.
    for (float value : {0.5f, -0.1f, 0.2f}) {
        SCOPED_TRACE(value);
        lxtest::TempDir dir;
        const Opened o = openDecoder(written(dir, "paint.wvf", constantFlakes(value)));
        CarPaintCPU* d = o.carPaint();
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->flakeBoost);
        // Read before any setting is touched. Patches are stored as 16-bit halves, so 0.2 comes
        // back slightly off; taking this reading as the input of the formula below keeps that
        // rounding out of the tight comparison.
        float plain[3];
        d->eval(plain, nullptr, kUp, kUp, kCentre);
        for (float v : plain)
            EXPECT_NEAR(v, value, 1e-3);

        struct Case {
            bool boost;
            float scale;
        };
        // The settings change on a live decoder, so each case also shows that the next eval()
        // picks them up, including the boost being switched off again.
        for (const Case c : {Case{true, 2.0f}, Case{false, 2.0f}, Case{true, 1.0f}, Case{false, 0.5f}}) {
            d->flakeBoost = c.boost;
            d->flakeScale = c.scale;
            float rgb[3];
            d->eval(rgb, nullptr, kUp, kUp, kCentre);
            for (int k = 0; k < 3; ++k) {
                const double f = plain[k];
                // The boost comes before the scale, and the order matters: 0.5 at scale 2 gives (5
                // * 0.25 + 0.5) * 2 = 3.5, while scaling first would give 5 * 1 + 1 = 6. Negative
                // values skip the boost and are only scaled.
                const double expected = (c.boost && f >= 0 ? 5 * f * f + f : f) * c.scale;
                // The tolerance is relative for results above 1 and a flat 1e-6 below that.
                EXPECT_NEAR(rgb[k], expected, 1e-6 * std::max(1.0, std::fabs(expected)))
                    << "boost " << c.boost << " scale " << c.scale;
            }
        }
        // The published cases: 0.5 becomes 2 (1.25 + 0.5) = 3.5, -0.1 becomes -0.2.
        d->flakeBoost = true;
        d->flakeScale = 2.0f;
        float rgb[3];
        d->eval(rgb, nullptr, kUp, kUp, kCentre);
        // The tolerances carry the 1e-3 allowed on the stored value through the formula. At 0.5
        // the slope of 2 * (5f * f + f) is 12, so an error of up to 0.012 can arrive here; at -0.1
        // only the factor 2 applies, giving 0.002.
        if (value == 0.5f) {
            EXPECT_NEAR(rgb[0], 3.5f, 0.02f);
        }
        if (value == -0.1f) {
            EXPECT_NEAR(rgb[0], -0.2f, 0.002f);
        }
    }
}

// Python's colorsys: the hue in degrees of each rgb triple.
std::vector<double> pythonHues(const std::vector<std::array<float, 3>>& colours)
{
    std::ostringstream script;
    // Nine significant digits are enough to bring a float back exactly, so Python sees the same
    // colours.
    script.precision(9);
    script << "import colorsys\nfor c in [";
    for (const auto& c : colours)
        script << "(" << c[0] << "," << c[1] << "," << c[2] << "),";
    // rgb_to_hsv returns the hue as a fraction of a turn, hence the factor 360. Hue depends only
    // on the ratios between channels, so results above 1 need no normalising first.
    script << "]:\n    print(colorsys.rgb_to_hsv(*c)[0] * 360.0)\n";
    lxtest::TempDir dir;
    const std::string file = dir.file("hue.py");
    EXPECT_TRUE(lxtest::writeFileBytes(file, script.str()));
    // The quotes keep a temporary path with spaces in one argument.
    const auto r = lxtest::runCommand("/usr/bin/python3 '" + file + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    std::vector<double> hues;
    // Reading stops at the first text that is not a number, so unexpected output shortens the list
    // and the caller's size check notices.
    for (double h; in >> h;)
        hues.push_back(h);
    return hues;
}

TEST(CarPaintCPU, WithoutFlakesTheColourOfTheBrdfIsHueRotated)
{
    LXTEST_REQUIRE_PROGRAM("/usr/bin/python3");
    // A constant colour table of hue 20: (1, 1/3, 0).
    struct Case {
        float rotation;
        double hue; // expected hue of the result
    };
    // The table's hue is 60 * (1/3 - 0) / (1 - 0) = 20 degrees. Rotation adds to it and wraps at
    // 360: 20 + 350 = 370 gives 10, and 20 + 340 = 360 gives 0.
    const Case cases[] = {{0.0f, 20.0}, {350.0f, 10.0}, {100.0f, 120.0}, {340.0f, 0.0}};
    std::vector<std::array<float, 3>> results;
    for (const Case& c : cases) {
        paint::Options o;
        o.tableValue = [](std::size_t, std::size_t, std::size_t, std::size_t ch) {
            return ch == 0 ? 1.0f : ch == 1 ? 1.0f / 3.0f : 0.0f;
        };
        o.preset = {{"Hue_Rot", c.rotation}};
        lxtest::TempDir dir;
        const Opened opened = openDecoder(written(dir, "paint.wvf", o));
        CarPaintCPU* d = opened.carPaint();
        ASSERT_NE(d, nullptr);
        // The rotation is set only through the preset in the file, so this shows that loading
        // carried it into the decoder.
        EXPECT_EQ(d->hueRotation, c.rotation);
        // Without flakes there is no synthesis size to report, and the decoder answers a single
        // pixel.
        EXPECT_EQ(d->getWidthPixels(), 1);
        EXPECT_EQ(d->getHeightPixels(), 1);
        const float light[3] = {0.6f, 0.0f, 0.8f};
        float rgb[3];
        d->eval(rgb, nullptr, light, kUp, kCentre);
        // Rotation keeps value and saturation: the largest channel is the
        // BRDF's value times the table's largest channel, 1.
        const base::Vector3f wi(light[0], light[1], light[2]), wo(0, 0, 1);
        // The BRDF takes the outgoing direction first and the light second, the reverse of the
        // decoder's eval().
        const float brdf = d->paint.brdf.eval(wo, wi);
        EXPECT_NEAR(std::max({rgb[0], rgb[1], rgb[2]}), brdf, 1e-6f * brdf);
        // The table colour has a zero channel, so it is fully saturated, and the smallest channel
        // must stay zero after the rotation.
        EXPECT_NEAR(std::min({rgb[0], rgb[1], rgb[2]}), 0.0f, 1e-6f * brdf);
        results.push_back({rgb[0], rgb[1], rgb[2]});
    }
    // Called once after the loop, so a single Python run covers the colours of all cases.
    const std::vector<double> hues = pythonHues(results);
    ASSERT_EQ(hues.size(), std::size(cases));
    for (std::size_t i = 0; i < hues.size(); ++i) {
        // The remainder brings the difference into -180 to 180 degrees, so a hue of 359.9999
        // counts as 0.0001 away from the expected 0 rather than almost a full turn.
        const double d = std::fabs(std::remainder(hues[i] - cases[i].hue, 360.0));
        EXPECT_LT(d, 1e-3) << "rotation " << cases[i].rotation << " gave hue " << hues[i];
    }
}

TEST(CarPaintCPU, PixelSizesAreTheFlakeSynthesisSize)
{
    paint::Options o = constantFlakes(0.5f);
    // Columns and rows differ so that swapped axes would show: 3 columns of 8 texels make a width
    // of 24, 2 rows of 8 a height of 16.
    o.flakes.synthColumns = 3;
    o.flakes.synthRows = 2;
    o.flakes.patchSize = 8;
    lxtest::TempDir dir;
    const Opened opened = openDecoder(written(dir, "paint.wvf", o));
    ASSERT_NE(opened.decoder, nullptr);
    EXPECT_EQ(opened.decoder->getWidthPixels(), 24);
    EXPECT_EQ(opened.decoder->getHeightPixels(), 16);
    EXPECT_FALSE(opened.decoder->hasTransparency());
    int layout[5];
    opened.decoder->getBrdfTableLayout(layout[0], layout[1], layout[2], layout[3], layout[4]);
    // Copied into vectors because comparing arrays directly would compare addresses. The expected
    // layout is not the shape of the table in the file, which the fixture writes as 4 x 3 x 8 x 3.
    EXPECT_EQ(std::vector<int>(layout, layout + 5), (std::vector<int>{16, 16, 128, 16, 1}));
}

TEST(CarPaintCPU, RegisteredUnderItsClassAndReachedThroughTheFlatInterface)
{
    const auto& creators = CPUDecoderRegistry::instance().creators();
    ASSERT_EQ(creators.count("CarPaint"), 1u);
    // The creator hands back a raw pointer that the caller owns.
    std::unique_ptr<CPUDecoderInterface> made(creators.at("CarPaint")());
    EXPECT_NE(dynamic_cast<CarPaintCPU*>(made.get()), nullptr);

    lxtest::TempDir dir;
    const std::string path = written(dir, "paint.wvf", constantFlakes(0.5f));
    namespace flat = wvf::decoding::v1_5;
    flat::FileHandle file = flat::wvfOpenFileW(decodetest::widePath(path).c_str(), true, false);
    ASSERT_NE(file, nullptr);
    // Index 0 is the fixture's material "M", the only one in the file.
    flat::MaterialHandle material = flat::wvfGetMaterial(file, 0);
    ASSERT_NE(material, nullptr);
    flat::RepresentationHandle representation = flat::wvfGetPreferredRepresentation(material);
    ASSERT_NE(representation, nullptr);
    std::unique_ptr<flat::CPUDecoder, flat::CPUDecoder::Deleter> handle(
        flat::CPUDecoder::create(representation, "sRGB,E", 0));
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(dynamic_cast<CarPaintCPU*>(handle->decoder()), nullptr);
    float rgb[3];
    handle->eval(rgb, nullptr, kUp, kUp, kCentre);
    for (float v : rgb)
        EXPECT_NEAR(v, 0.5f, 1e-3);
    // The decoder is released by hand before its file is closed; left to the end of the scope, it
    // would outlive the file handle.
    handle.reset();
    flat::wvfCloseFile(&file);
}

TEST(CarPaintCPU, LoadingErrorsReachTheCaller)
{
    lxtest::TempDir dir;
    paint::Options o;
    // Six lobes in place of the default one make a file that the writer accepts and the loader
    // rejects.
    o.lobes.assign(6, paint::Lobe{0.1f, 0.2f, 0.04f});
    const std::string path = written(dir, "six.wvf", o);
    // Opened here rather than through openDecoder() because the same node is needed twice: once
    // for the error that is thrown and once for the null result.
    wvf::WvfFile file(decodetest::widePath(path), false, true, false);
    wvf::WvfRepresentationNode* node = decodetest::representation(file, "M");
    ASSERT_NE(node, nullptr);
    try {
        // Owned at once, so a decoder that is created against expectation is still freed when
        // FAIL() returns.
        std::unique_ptr<CPUDecoderInterface> d(createCPUDecoder(node, "", 0));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Corrupt SVBRDF Node"), std::string::npos) << e.what();
    }
    // Texture origin -1 fails in the base initialisation, before loading.
    EXPECT_EQ(createCPUDecoder(node, "", -1), nullptr);
}

// The single-threaded run is the reference and the comparison is exact, so any state shared
// between eval() calls that leaks into a result shows up as a difference.
TEST(CarPaintCPU, EightThreadsOnOneDecoderMatchOneThread)
{
    paint::Options o = constantFlakes(0.5f);
    o.flakes.patchCount = 5;
    // Patch, texel and channel each shift the value, so a mixed-up lookup changes the result
    // instead of going unnoticed as it would with constant flakes.
    o.flakes.patchValue = [](std::size_t p, std::size_t x, std::size_t y, std::size_t c) {
        return 0.05f * static_cast<float>(p) + 0.01f * static_cast<float>(x + 2 * y + c);
    };
    // The modulo keeps the index within the five patches.
    o.flakes.entry = [](std::size_t k, std::size_t i) { return static_cast<std::int32_t>((k + i) % 5); };
    o.tableValue = [](std::size_t a, std::size_t b, std::size_t c, std::size_t ch) {
        return 0.1f * static_cast<float>(a + b + c + ch);
    };
    o.preset = {{"Hue_Rot", 45.0f}, {"Flake_Scale", 1.5f}};
    lxtest::TempDir dir;
    const Opened opened = openDecoder(written(dir, "paint.wvf", o), "sRGB,E");
    ASSERT_NE(opened.carPaint(), nullptr);
    // Set before the first thread starts; from then on the test no longer writes to the decoder.
    opened.carPaint()->flakeBoost = true;

    struct Sample {
        float light[3];
        float view[3];
        float uv[2];
    };
    std::vector<Sample> samples;
    for (int i = 0; i < 400; ++i) {
        // Polar angles stay below 0.11 radians, far from the horizon, so no sample is black for
        // that reason. The periods 37 and 53 share no factor, so a pair of light and view angles
        // would first repeat after 1961 samples. The texture positions run well past 1 and so also
        // cover coordinates outside the unit square.
        const float tl = 0.003f * static_cast<float>(i % 37), pl = 0.7f * static_cast<float>(i);
        const float tv = 0.002f * static_cast<float>(i % 53), pv = 1.3f * static_cast<float>(i);
        Sample s{{std::sin(tl) * std::cos(pl), std::sin(tl) * std::sin(pl), std::cos(tl)},
                 {std::sin(tv) * std::cos(pv), std::sin(tv) * std::sin(pv), std::cos(tv)},
                 {0.013f * static_cast<float>(i), 0.029f * static_cast<float>(i)}};
        samples.push_back(s);
    }
    std::vector<float> single(3 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        opened.decoder->eval(&single[3 * i], nullptr, samples[i].light, samples[i].view, samples[i].uv);

    // Each thread writes to its own buffer, so the only object they share for evaluation is the
    // decoder.
    std::vector<std::vector<float>> perThread(8, std::vector<float>(single.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < perThread.size(); ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Each thread walks the samples from its own starting point.
            for (std::size_t n = 0; n < samples.size(); ++n) {
                // Starts are 50 samples apart, so thread 7 begins at 350 and wraps to 0 after 399.
                // Different samples are thus evaluated at the same time, yet each result lands at
                // its original index and can be compared directly.
                const std::size_t i = (n + 50 * t) % samples.size();
                opened.decoder->eval(&perThread[t][3 * i], nullptr, samples[i].light, samples[i].view,
                                     samples[i].uv);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < perThread.size(); ++t)
        EXPECT_EQ(perThread[t], single) << "thread " << t;
}

} // namespace
