// The legacy DPVF decoder: render caps, the view and light interpolation of
// the per-view factorisations, the seven textures, hostile stores and the
// factory.

#include <LUMERIX/legacy/Dpvf.h>

#include "../LegacyFileWriter.h"
#include "TestSupport.h"

#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bd = LUMERIX::legacy::btfdecode;
using bd::Vec3;

namespace {

// Pairs of spherical angles in radians: one view at the pole and four at 0.6 from it, close to
// quarter turns apart. A direction between them therefore draws on several stored views.
const std::vector<legacytest::Direction> kFiveViews = {
    {0.0f, 0.0f}, {0.6f, 0.0f}, {0.6f, 1.6f}, {0.6f, 3.1f}, {0.6f, 4.7f}};

// Decodes from memory, so no file exists at the path given here. Whatever read throws passes
// through to the caller, which dpvfReadError relies on.
void readDpvf(bd::pvf& d, const std::string& bytes)
{
    std::istringstream in(bytes);
    d.read(in, L"/data/legacy/file.dpvf", 0, nullptr, 1.0f);
}

// Turns the outcome of a read into text. Only std::runtime_error is caught, so another exception
// type fails the calling test. The fallback text contains none of the expected messages, so a
// store that is accepted fails the comparison as well.
std::string dpvfReadError(const std::string& bytes)
{
    bd::pvf d;
    try {
        readDpvf(d, bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

TEST(LegacyDpvf, RenderQualityCapsTheComponents)
{
    // The fields y and uv are the counts expected for the first band and for the other two. Values
    // outside 0 to 2 act like the nearest end: 7 gives the 12 and 5 of quality 2, and -3 gives the
    // 4 and 3 of quality 0.
    struct Case {
        const char* xml;
        unsigned y, uv;
    } const cases[] = {{"<h/>", 4, 3}, {"<h><renderquality default='1'/></h>", 8, 4},
                       {"<h><renderquality default='2'/></h>", 12, 5}, {"<h><renderquality default='7'/></h>", 12, 5},
                       {"<h><renderquality default='-3'/></h>", 4, 3}};
    for (const Case& c : cases) {
        // Sixteen components are stored, more than the largest cap of 12, so the result shows the
        // cap and not the stored count.
        legacytest::Dpvf f = legacytest::constantDpvf(2, 2, {{0, 0}}, {0.5}, 0.1, 0.1, 16);
        f.header.xml = c.xml;
        bd::pvf d;
        readDpvf(d, legacytest::dpvfBytes(f));
        EXPECT_EQ(d.renderComponents[0], c.y) << c.xml;
        EXPECT_EQ(d.renderComponents[1], c.uv) << c.xml;
        EXPECT_EQ(d.renderComponents[2], c.uv) << c.xml;
    }
    // Fewer stored than the cap: the stored count.
    bd::pvf small;
    // Two stored components lie under the default cap of 4, so 2 is expected.
    readDpvf(small, legacytest::dpvfBytes(legacytest::constantDpvf(2, 2, {{0, 0}}, {0.5}, 0.1, 0.1, 2)));
    EXPECT_EQ(small.renderComponents[0], 2u);
}

TEST(LegacyDpvf, ViewsAreInterpolatedWithTheirWeights)
{
    const std::vector<double> y = {0.2, 0.4, 0.6, 0.8, 1.0};
    bd::pvf d;
    readDpvf(d, legacytest::dpvfBytes(legacytest::constantDpvf(3, 2, kFiveViews, y, 0.05, -0.02)));
    const float uv[2] = {0.3f, 0.7f};
    const float light[2] = {0.3f, 1.0f};
    for (const auto& view : kFiveViews) {
        // The offset moves the query off the stored view, so the result has to be a blend.
        // Querying exactly at a stored view would hide wrong weights.
        const float pair[2] = {view[0] + 0.05f, view[1] + 0.1f};
        std::int32_t index[3];
        float weight[3];
        // The indices and weights come from the decoder's own table. The test therefore checks how
        // evalCoordinates applies them, not whether the weights themselves are right.
        d.angular.viewLerp.weights(pair, index, weight, LUMERIX::utils::kPointAngles);
        double Y = 0.0;
        // Each stored value is rounded to half precision before it is weighted, because 0.2 and
        // its neighbours have no exact half value and the tolerance is only 1e-5.
        for (int k = 0; k < 3; ++k)
            Y += weight[k] * float(half(float(y[std::size_t(index[k])])));
        const double U = float(half(0.05f)), V = float(half(-0.02f));
        Vec3 rgb{};
        float alpha = 0.0f;
        d.evalCoordinates(rgb, &alpha, pair, light, uv, false, bd::ENCODING_SPHERICAL);
        EXPECT_EQ(alpha, 1.0f);
        // The expected colour is the blended Y converted from YUV. With U = 0.05 and V = -0.02,
        // red is about Y - 0.023, green Y - 0.008 and blue Y + 0.102.
        EXPECT_NEAR(rgb[0], Y + 1.13983 * V, 1e-5);
        EXPECT_NEAR(rgb[1], Y - 0.39465 * U - 0.5806 * V, 1e-5);
        EXPECT_NEAR(rgb[2], Y + 2.03211 * U, 1e-5);
    }
    // One view: weight 1 on it, whatever the direction.
    bd::pvf one;
    readDpvf(one, legacytest::dpvfBytes(legacytest::constantDpvf(3, 2, {{0.4f, 2.0f}}, {0.7}, 0.05, -0.02)));
    const float anywhere[2] = {1.1f, 0.3f};
    Vec3 rgb{};
    // Passing null for alpha is allowed. Red should be about 0.7 - 0.023 = 0.677, although the
    // direction is far from the stored view.
    one.evalCoordinates(rgb, nullptr, anywhere, light, uv, false, bd::ENCODING_SPHERICAL);
    EXPECT_NEAR(rgb[0], float(half(0.7f)) + 1.13983f * float(half(-0.02f)), 1e-5f);
}

TEST(LegacyDpvf, DecorrelationZeroGivesTheBandsClampedAtZero)
{
    bd::pvf d;
    // The last two arguments are the component count and the decorrelation flag. The values 0.5,
    // 0.25 and -0.125 are exact in half precision, which is why the result can be compared for
    // equality. With the flag at 0 the bands come out as red, green and blue directly, and the
    // negative third one becomes 0.
    readDpvf(d, legacytest::dpvfBytes(legacytest::constantDpvf(2, 2, {{0, 0}}, {0.5}, 0.25, -0.125, 4, 0)));
    Vec3 rgb{};
    const float uv[2] = {0, 0};
    d.evalDirections(rgb, nullptr, {0, 0, 1}, {0.3f, 0.0f, 0.953939f}, uv, false);
    EXPECT_EQ(rgb, (Vec3{0.5f, 0.25f, 0.0f}));
}

TEST(LegacyDpvf, SevenTexturesAndTheirLayout)
{
    const std::vector<double> y = {0.2, 0.4, 0.6, 0.8, 1.0};
    legacytest::Dpvf f = legacytest::constantDpvf(3, 2, kFiveViews, y, 0.05, -0.02, 8);
    // Quality 1 raises the caps to 8 and 4, so all eight stored Y components survive. Packed four
    // to a texel they fill two groups per view, while U and V fill one.
    f.header.xml = "<h><renderquality default='1'/></h>";
    bd::pvf d;
    readDpvf(d, legacytest::dpvfBytes(f));
    ASSERT_EQ(d.renderComponents[0], 8u);
    EXPECT_EQ(d.getNumTextures(bd::RENDER_GLSL), 7u);
    EXPECT_EQ(d.getNumTextures(bd::RENDER_GLES), 7u);
    const char* const names[] = {"AngularIplLookupWeights", "AngularComponentsY", "AngularComponentsU",
                                 "AngularComponentsV", "SpatialComponentsY", "SpatialComponentsU",
                                 "SpatialComponentsV"};
    const std::size_t r = std::size_t(d.angular.viewLerp.gridSize());
    bd::ShaderParameterMap parameters;
    for (unsigned i = 0; i < 7; ++i) {
        LUMERIX::decode::DecodedTexture t;
        d.getTexture(i, bd::RENDER_GLSL, t, parameters);
        EXPECT_EQ(t.name, names[i]);
        ASSERT_EQ(t.halfLevels.size(), 1u);
        const auto& level = t.halfLevels[0];
        // The look-up texture is twice as high as it is wide, and its size follows the grid of the
        // interpolation table, not the image.
        if (i == 0) {
            EXPECT_EQ(level.width(), r);
            EXPECT_EQ(level.height(), 2 * r);
            EXPECT_EQ(level.channels(), 3u);
        } else if (i <= 3) {
            // Depth is groups times views: 2 x 5 = 10 layers for Y, 1 x 5 = 5 for U and for V.
            EXPECT_EQ(level.width(), 14u);
            EXPECT_EQ(level.depth(), (i == 1 ? 2u : 1u) * 5u);
            EXPECT_TRUE(t.isTextureArray);
        } else {
            // The spatial textures keep the 3 x 2 size of the image.
            EXPECT_EQ(level.width(), 3u);
            EXPECT_EQ(level.height(), 2u);
            EXPECT_EQ(level.depth(), (i == 4 ? 2u : 1u) * 5u);
            // Layer view * groups: component 0 of view k is y[k] (half).
            if (i == 4) {
                // With two groups per view, view k starts at layer 2k, so view 3 is read from
                // layer 6.
                for (std::size_t k = 0; k < 5; ++k)
                    EXPECT_EQ(float(level.texel(2, 1, 2 * k)[0]), float(half(float(y[k]))));
            }
        }
        // The same index asked for CGFX must give the same texture name with "Sampler" appended.
        LUMERIX::decode::DecodedTexture c;
        d.getTexture(i, bd::RENDER_CGFX, c, parameters);
        EXPECT_EQ(c.name, std::string(names[i]) + "Sampler");
    }
    d.getShaderParameters(parameters, bd::RENDER_GLSL);
    // The shader is told the capped count that the textures were packed with, so the two must
    // change together.
    EXPECT_EQ(std::get<int>(parameters.at("i_num_components")), 8);
    EXPECT_EQ(std::get<int>(parameters.at("i_num_view_factors")), 5);
    EXPECT_EQ(std::get<int>(parameters.at("i_decorrelation")), 1);
    EXPECT_THROW(d.getShaderSource(bd::RENDER_CGFX), std::runtime_error);
    // The length of the GLES text is pinned, so any edit to that shader text needs a new number
    // here.
    EXPECT_EQ(d.getShaderSource(bd::RENDER_GLES).size(), 512u);
}

TEST(LegacyDpvf, AnEmptyInterpolationTableExportsThirds)
{
    // No views are ever set, only the grid size. The export must still fill the table of 4 x 4 x 3
    // entries, with equal weights that all point at entry 0.
    LUMERIX::utils::HemisphereLerp<float> empty;
    empty.setGridSize(4);
    std::vector<std::uint8_t> indices;
    std::vector<float> weights;
    empty.exportLookupTables(indices, weights);
    ASSERT_EQ(weights.size(), 4u * 4u * 3u);
    for (float w : weights)
        EXPECT_EQ(w, 0.33333334f);
    for (std::uint8_t i : indices)
        EXPECT_EQ(i, 0);
}

TEST(LegacyDpvf, StoresThatDoNotFitAreRefused)
{
    // Starts from a store that fits and applies one change, so each message can be traced to a
    // single defect. The parameter is auto because each lambda passed in has its own type.
    const auto file = [](auto change) {
        legacytest::Dpvf f = legacytest::constantDpvf(2, 2, kFiveViews, {0.1, 0.2, 0.3, 0.4, 0.5}, 0, 0);
        change(f);
        return legacytest::dpvfBytes(f);
    };
    // A 2 x 2 image needs 4 rows, so 3 rows are refused, and 2 columns are refused in turn.
    // Dropping the last view of the last band leaves the header announcing five views, and the
    // reader runs off the end.
    struct Case {
        std::string bytes;
        const char* message;
    } const cases[] = {
        {file([](legacytest::Dpvf& f) { f.bands[0][3] = legacytest::perViewRankOne(3, 1, 4, 0.1); }),
         "Legacy file corrupt: band 0 rows"},
        {file([](legacytest::Dpvf& f) { f.bands[2][0] = legacytest::perViewRankOne(4, 2, 4, 0.1); }),
         "Legacy file corrupt: band 2 cols"},
        {file([](legacytest::Dpvf& f) { f.bands[2].pop_back(); }), "the stream ends inside the store"},
        {file([](legacytest::Dpvf& f) { f.header.views.clear(); }), "Legacy file corrupt: view count"},
        {file([](legacytest::Dpvf& f) { f.header.width = 0; }), "Legacy file corrupt: size"},
    };
    // The message is searched for as a substring, so text around it does not matter.
    for (const Case& c : cases)
        EXPECT_NE(dpvfReadError(c.bytes).find(c.message), std::string::npos) << c.message << ": " << dpvfReadError(c.bytes);
}

TEST(LegacyDpvf, FactoryTakesDpvfFiles)
{
    lxtest::TempDir dir;
    const std::string path = dir.path() + "/file.dpvf";
    legacytest::writeFile(path, legacytest::dpvfBytes(legacytest::constantDpvf(2, 2, {{0, 0}}, {0.5}, 0, 0)));
    // The path is widened character by character, which is only right for ASCII paths.
    auto decoder = bd::createDecoder(std::wstring(path.begin(), path.end()), 0, nullptr);
    ASSERT_NE(decoder, nullptr);
    // For this format the factory hands out the DecoderT wrapper around pvf, so the cast has to
    // name the wrapper.
    EXPECT_NE(dynamic_cast<bd::DecoderT<bd::pvf>*>(decoder.get()), nullptr);
}

} // namespace
