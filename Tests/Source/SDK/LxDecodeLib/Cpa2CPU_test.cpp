// The car paint 2 CPU decoder on materials written by h5py
// (../LxCarpaintLib/cpa2_fixture.py): made by the registry from nodes and
// items, black below the horizon, the flake boost and scale, the texture
// coordinate scale against the flake patch, and the sum it reports against
// its parts.

#include <LUMERIX/decode/Cpa2CPU.h>

#include <LUMERIX/carpaint/Cpa2_BRDF.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/WvfItem.h>
#include <base/Logging.h>

#include "Cpa2FileFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using namespace LUMERIX::decode;

// Checks the car paint 2 CPU decoder on materials that share one file, opened once for the suite.
// The helper decoder asks the registry for a new decoder on every call, so a test may change
// public fields such as brdfScale, flakeScale or useClearCoat without affecting the next test. The
// tests then call eval and compare the colour with the model's parts multiplied by colorMatrix, or
// with an earlier eval of the same decoder. The load test uses the registry and a directly made
// Cpa2CPU instead, because it expects failures.
class Cpa2Decoder : public cpa2test::FileTest<Cpa2Decoder> {
public:
    // The names are passed to the fixture script as separate arguments and come back as the
    // material names that rep() looks up. FileTest reads the constant through the suite class, so
    // it has to be public.
    static constexpr const char* kCases = "good constflakes sized sizednoflakes samewidth nolobes";

protected:
    static std::unique_ptr<Cpa2CPU> decoder(const std::string& material)
    {
        std::unique_ptr<CPUDecoderInterface> made(createCPUDecoder(rep(material), "sRGB,E", 1));
        auto* cpa2 = dynamic_cast<Cpa2CPU*>(made.get());
        EXPECT_NE(cpa2, nullptr) << material;
        // Ownership passes on only when the cast succeeded. Otherwise made still deletes the
        // object, and the caller gets null, which the tests check with a fatal assertion.
        if (cpa2)
            made.release();
        return std::unique_ptr<Cpa2CPU>(cpa2);
    }
};

const float kUpAxis[3] = {0.0f, 0.0f, 1.0f};
const float kUv[2] = {0.3f, 0.6f};

TEST_F(Cpa2Decoder, BlackAtTheHorizonAndAlwaysOpaque)
{
    auto d = decoder("good");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(carPaint2RegistryKey(), "CarPaint2");
    EXPECT_FALSE(d->hasTransparency());
    // A unit vector about 0.1 degree above the horizon, so black is expected slightly before z
    // reaches 0.
    const float grazing[3] = {0.0f, 0.9999985f, 0.0017f};
    const float view[3] = {0.3f, 0.2f, 0.93273791f};
    struct Case {
        const float* light;
        const float* view;
        bool black;
    } cases[] = {{grazing, view, true}, {view, grazing, true}, {view, view, false}, {kUpAxis, view, false}};
    // Colour and alpha start at -1, a value no row expects, so an alpha that eval leaves unwritten
    // shows.
    for (const Case& c : cases) {
        float rgb[3] = {-1, -1, -1}, alpha = -1;
        d->eval(rgb, &alpha, c.light, c.view, kUv);
        EXPECT_EQ(alpha, 1.0f);
        for (float v : rgb) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_EQ(v == 0.0f, c.black);
        }
        // The alpha output is optional: a null pointer has to be accepted.
        d->eval(rgb, nullptr, c.light, c.view, kUv);
    }
}

TEST_F(Cpa2Decoder, ReportsTheBrdfPlusTheFlakesThroughTheColourMatrix)
{
    auto d = decoder("good");
    ASSERT_NE(d, nullptr);
    const float light[3] = {0.3f, 0.2f, 0.93273791f};
    const float view[3] = {-0.28f, -0.1f, 0.95477746f};
    for (float brdfScale : {1.0f, 0.5f}) {
        // Set after the decoder was made, so eval has to read the scale at the time of the call.
        d->brdfScale = brdfScale;
        float got[3];
        d->eval(got, nullptr, light, view, kUv);
        // Without useClearCoat: index 1, no refraction.
        float brdf[3], flakes[3];
        LUMERIX::cpa2::evaluateBrdf(brdf, brdfScale, d->data(), d->data().brdfTable, 1.0f, true,
                                    base::Vector3f(view[0], view[1], view[2]),
                                    base::Vector3f(light[0], light[1], light[2]));
        // The lookup expects coordinates already scaled to the flake patch, which eval does
        // internally and the test has to repeat.
        const float scaled[2] = {kUv[0] * d->uvScale[0], kUv[1] * d->uvScale[1]};
        d->data().flakes.lookup(flakes, view, light, scaled, 1.0f, true);
        for (int j = 0; j < 3; ++j) {
            float want = 0.0f;
            for (int i = 0; i < 3; ++i)
                want += (brdf[i] + flakes[i]) * d->colorMatrix[3 * i + j];
            // The tolerance is purely relative, so an expected value of exactly 0 would have to be
            // met exactly.
            EXPECT_NEAR(got[j], want, 1e-6f * std::fabs(want));
        }
    }
}

TEST_F(Cpa2Decoder, FlakeBoostAndScale)
{
    auto d = decoder("constflakes");
    ASSERT_NE(d, nullptr);
    // Straight up both angles are 0: the flakes give slice 0 of row 0, the
    // constant (2, -1, 0), and only the flake part changes between calls.
    float base[3];
    d->eval(base, nullptr, kUpAxis, kUpAxis, kUv);
    // Boost comes before scale: 2 + 0.5 x 4 = 4, then x 3 = 12, where the other order would give 6
    // + 18 = 24. The last row expects a boost of -1 to change nothing, although the formula would
    // turn 2 into -2.
    struct Case {
        float boost;
        float scale;
        float flakes[3]; // the flake values after boost and scale
    } cases[] = {
        // v + 0.5 v^2 for v >= 0: 2 becomes 4; -1 stays.
        {0.5f, 1.0f, {4.0f, -1.0f, 0.0f}},
        {0.5f, 3.0f, {12.0f, -3.0f, 0.0f}},
        {0.0f, 3.0f, {6.0f, -3.0f, 0.0f}},
        {-1.0f, 1.0f, {2.0f, -1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "boost " << c.boost << " scale " << c.scale);
        d->btfFlakeBoost = c.boost;
        d->flakeScale = c.scale;
        float got[3];
        d->eval(got, nullptr, kUpAxis, kUpAxis, kUv);
        // The base colour already contains the flakes (2, -1, 0), so just the change against them
        // goes through the matrix. For boost 0.5 and scale 3 that is (10, -2, 0).
        const float delta[3] = {c.flakes[0] - 2.0f, c.flakes[1] + 1.0f, c.flakes[2]};
        for (int j = 0; j < 3; ++j) {
            float want = base[j];
            for (int i = 0; i < 3; ++i)
                want += delta[i] * d->colorMatrix[3 * i + j];
            EXPECT_NEAR(got[j], want, 1e-5f * (1.0f + std::fabs(want)));
        }
    }
}

TEST_F(Cpa2Decoder, PixelSizesAndTextureScale)
{
    // uvScale is the material size divided by the patch size, 30 / 2 = 15 and 20 / 1 = 20 in the
    // first row.
    struct Case {
        const char* material;
        std::int64_t widthPixels, heightPixels;
        float uvScale[2];
    } cases[] = {
        // 30 x 20 mm over patches of 2 x 1 mm.
        {"sized", 4, 2, {15.0f, 20.0f}},
        // Without flakes the empty patch measures 1 mm.
        {"sizednoflakes", 1, 1, {30.0f, 20.0f}},
        // Equal widths keep the coordinates, whatever the heights.
        {"samewidth", 4, 2, {1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        auto d = decoder(c.material);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getWidthMM(), 30.0f);
        EXPECT_EQ(d->getHeightMM(), 20.0f);
        EXPECT_EQ(d->getWidthPixels(), c.widthPixels);
        EXPECT_EQ(d->getHeightPixels(), c.heightPixels);
        EXPECT_EQ(d->uvScale[0], c.uvScale[0]);
        EXPECT_EQ(d->uvScale[1], c.uvScale[1]);
        int layout[5];
        d->getBrdfTableLayout(layout[0], layout[1], layout[2], layout[3], layout[4]);
        EXPECT_EQ(std::vector<int>(layout, layout + 5), (std::vector<int>{16, 16, 128, 16, 1}));
    }
}

TEST_F(Cpa2Decoder, LoadFailuresAndItems)
{
    // The node path lets the loader's error through to the caller.
    try {
        std::unique_ptr<CPUDecoderInterface> none(createCPUDecoder(rep("nolobes"), "sRGB,E", 1));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Corrupt SVBRDF Node"), std::string::npos) << e.what();
    }

    wvf::resource::ResourceReadCache cache;
    // The item holds a pointer to the cache, which is declared first and so destroyed last.
    wvf::resource::WvfRepresentationItem item(rep("sized"), &cache);
    std::unique_ptr<CPUDecoderInterface> made(createCPUDecoderFromItem(&item, "sRGB,E", 1));
    auto* fromItem = dynamic_cast<Cpa2CPU*>(made.get());
    ASSERT_NE(fromItem, nullptr);
    EXPECT_EQ(fromItem->getWidthPixels(), 4);
    float rgb[3];
    const float light[3] = {0.3f, 0.2f, 0.93273791f};
    fromItem->eval(rgb, nullptr, light, kUpAxis, kUv);
    for (float v : rgb)
        EXPECT_GT(v, 0.0f);

    // An item of another class is refused with a message; a failed load
    // answers false with the loader's message.
    base::logging::CaptureSink sink;
    Cpa2CPU direct;
    item.representationClass = wvf::ERepresentationClass::fromIndex(1);
    EXPECT_FALSE(direct.initFromRepresentationItem(&item, "sRGB,E", 1));
    // Index 2 brings back a class the decoder accepts, so the next refusal has to come from the
    // load and not from the class check.
    item.representationClass = wvf::ERepresentationClass::fromIndex(2);
    item.setBoolProperty("SolidAngleCompression", true);
    EXPECT_FALSE(direct.initFromRepresentationItem(&item, "sRGB,E", 1));
    // A null item answers false without logging an error, which is why three refusals leave two
    // messages.
    EXPECT_FALSE(direct.initFromRepresentationItem(nullptr, "sRGB,E", 1));
    std::vector<std::string> errors;
    for (const auto& record : sink.records())
        if (record.severity == static_cast<int>(base::logging::SeverityLevel::error))
            errors.push_back(record.message);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Unsupported representation class!");
    EXPECT_NE(errors[1].find("Solid angle compression not supported"), std::string::npos) << errors[1];
}

TEST_F(Cpa2Decoder, ThePreviewIgnoresAndKeepsTheCoatSwitch)
{
    auto d = decoder("good");
    ASSERT_NE(d, nullptr);
    // The coat (index 1.5, refracting) changes what eval reports.
    const float light[3] = {0.3f, 0.2f, 0.93273791f};
    float flat[3], coated[3];
    d->eval(flat, nullptr, light, kUpAxis, kUv);
    // The switch is read by eval itself, so it works on a decoder that is already loaded.
    d->useClearCoat = true;
    d->eval(coated, nullptr, light, kUpAxis, kUv);
    EXPECT_NE(flat[0], coated[0]);

    // 5 x 4 pixels with 3 floats each fill the 60 floats of the two buffers.
    const int size[2] = {5, 4};
    const float mm[2] = {d->getWidthMM(), d->getHeightMM()};
    std::vector<float> withSwitch(3 * 20), without(3 * 20);
    d->computePreviewImage(PixelOutput(withSwitch.data(), 3), PixelOutput(), size, mm, 1);
    // The preview has to leave the caller's switch as it found it. The images are compared
    // exactly, because both are to come from the same computation without the coat.
    EXPECT_TRUE(d->useClearCoat);
    d->useClearCoat = false;
    d->computePreviewImage(PixelOutput(without.data(), 3), PixelOutput(), size, mm, 1);
    EXPECT_EQ(withSwitch, without);
}

} // namespace
