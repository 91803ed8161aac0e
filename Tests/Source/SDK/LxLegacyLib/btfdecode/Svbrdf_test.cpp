// The legacy SVBRDF decoder: the model word, the texel look-up, the layouts
// of one- and three-channel texels, the textures of each shadow type, the
// sampling against its density, hostile files and the factory.

#include <LUMERIX/legacy/Svbrdf.h>

#include "../LegacyFileWriter.h"

#include <LUMERIX/legacy/LegacyBrdfModels.h>
#include <LUMERIX/legacy/core/Sampling.h>
#include <LUMERIX/utils/Texture.h>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <base/MathConstants.h>

namespace bd = LUMERIX::legacy::btfdecode;
namespace lc = LUMERIX::legacy::common;
using bd::Vec3;

namespace {

using base::kPiF;

// Decodes a texel description from memory through the byte writer, so the path is only an argument
// here. Exceptions are left to the caller.
void load(bd::svbrdf& s, const legacytest::Svbrdf& f)
{
    std::istringstream in(legacytest::svbrdfBytes(f));
    s.load(in, L"/tmp/x.svbrdf", 0, nullptr, 1.0f);
}

// Takes raw bytes instead of a description, so that cut or damaged files can be tried too. Only
// std::runtime_error becomes text; other exceptions fail the calling test, and a file that loads
// returns a text that matches no expected message.
std::string loadError(const std::string& bytes)
{
    bd::svbrdf s;
    std::istringstream in(bytes);
    try {
        s.load(in, L"/tmp/x.svbrdf", 0, nullptr, 1.0f);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

// Scales the vector to length 1. The input must not be the zero vector, since the length is used
// as a divisor.
Vec3 unitVec3(float x, float y, float z)
{
    const float n = std::sqrt(x * x + y * y + z * z);
    return {x / n, y / n, z / n};
}

// Blinn-Phong (code 3), three channels, normal (0, 0, 1).
std::vector<float> blinnTexel(float kd, float ks, float p)
{
    // Ten floats: the normal in 0 to 2, diffuse in 3 to 5, specular in 6 to 8 and the exponent in
    // 9. The same value goes into all three colour channels, so the result is grey.
    return {0.0f, 0.0f, 1.0f, kd, kd, kd, ks, ks, ks, p};
}

TEST(LegacySvbrdf, ModelWordSelectsModelShadowAndChannels)
{
    // The fields code, shadow and channels go into the model word. The want fields and floats are
    // what the decoder must make of them, which differs from the raw bits in the second row.
    struct Case {
        std::uint32_t code, shadow, channels;
        int wantShadow, wantChannels;
        unsigned floats;
    } const cases[] = {
        {3, 0, 3, 0, 3, 10},
        {3, 8, 0, 1, 3, 16},    // shadow bits 8 read as PTM, channel bits 0 as three
        {6, 1, 1, 1, 1, 12},    // one channel: 3 + 2 + 1, then 6 PTM values
        {10, 3, 3, 3, 3, 37},   // 3 + 6 + 3, then a 5 x 5 grid
        {16, 4, 3, 4, 3, 86},   // 3 + 6 + 2, then 5 x 5 x 3
        {20, 2, 1, 2, 1, 17},   // 3 + 2 + 4, then two lobes of 4
        {21, 1, 3, 1, 3, 6},    // no model: the shadow values alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        legacytest::Svbrdf f;
        f.header.width = 2;
        f.header.height = 1;
        f.word = legacytest::svbrdfWord(c.code, c.shadow, c.channels);
        // The image is 2 x 1, so the file holds exactly two texels of the expected size. A decoder
        // that counted more floats per texel would find the data too short and refuse it.
        f.texels.assign(2 * c.floats, 0.25f);
        bd::svbrdf s;
        load(s, f);
        EXPECT_EQ(s.modelCode, int(c.code));
        EXPECT_EQ(s.shadowType, c.wantShadow);
        EXPECT_EQ(s.channels, c.wantChannels);
        EXPECT_EQ(s.floatsPerTexel, c.floats);
        // Only code 21 leaves the model pointer null, so code that uses the model has to allow for
        // that.
        EXPECT_EQ(s.model == nullptr, c.code == 21);
        // Any shadow type switches the normal exaggeration to 0.2; without one it stays 0.
        EXPECT_FLOAT_EQ(s.normalExaggeration, c.wantShadow != 0 ? 0.2f : 0.0f);
        ASSERT_EQ(s.levels.size(), 1u);
        EXPECT_EQ(s.levels[0]->channels(), c.floats);
    }
    // One level after loading; no other may be made.
    {
        bd::svbrdf s;
        load(s, legacytest::constantSvbrdf(2, 2, legacytest::svbrdfWord(3, 0, 3), blinnTexel(0.2f, 0.3f, 4.0f)));
        EXPECT_THROW(s.createLevel(1), std::runtime_error);
        try {
            s.createLevel(-1);
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("invalid map level"), std::string::npos);
        }
        s.setTextureCaching(false);
        EXPECT_FALSE(s.textureCaching);
    }
    // Code 21 evaluates to black.
    legacytest::Svbrdf f = legacytest::constantSvbrdf(1, 1, legacytest::svbrdfWord(21, 0, 3), {});
    bd::svbrdf s;
    load(s, f);
    // Starts at white, so black can only come from the decoder writing it. The texel list above is
    // empty because code 21 without shadows stores no floats at all.
    Vec3 rgb{1, 1, 1};
    const float uv[2] = {0.0f, 0.0f};
    s.evalDirections(rgb, nullptr, {0, 0, 1}, {0, 0, 1}, uv, false);
    EXPECT_EQ(rgb, (Vec3{0, 0, 0}));
}

TEST(LegacySvbrdf, HostileFilesAreRefusedWithTheirMessages)
{
    // The argument floats is the total for the whole file, not per texel. At the default 2 x 2
    // size a Blinn-Phong file with three channels needs 4 x 10 = 40.
    const auto file = [](std::uint32_t word, std::size_t floats, std::uint32_t w = 2, std::uint32_t h = 2) {
        legacytest::Svbrdf f;
        f.header.width = w;
        f.header.height = h;
        f.word = word;
        f.texels.assign(floats, 0.5f);
        return legacytest::svbrdfBytes(f);
    };
    // The size cases aim at arithmetic that wraps. 2^31 x 4 is 2^33, which is 0 in 32 bits and
    // would match the empty texel data, and the largest width and height times 10 floats exceed 64
    // bits. The 39-float case is one short, and the signature case is padded so that its length is
    // not what fails.
    struct Case {
        std::string bytes;
        const char* message;
    } const cases[] = {
        {file(legacytest::svbrdfWord(22, 0, 3), 40), "unsupported BRDF model!"},
        {file(legacytest::svbrdfWord(4095, 0, 3), 40), "unsupported BRDF model!"},
        {file(legacytest::svbrdfWord(3, 0, 2), 40), "given number of color channels not supported yet"},
        {file(legacytest::svbrdfWord(3, 0, 65535), 40), "given number of color channels not supported yet"},
        {file(legacytest::svbrdfWord(3, 0, 3), 39), "Legacy file corrupt: texels"},
        {file(legacytest::svbrdfWord(3, 0, 3), 40, 0xFFFFFFFFu, 0xFFFFFFFFu), "Legacy file corrupt: texels"},
        {file(legacytest::svbrdfWord(3, 0, 3), 0, 1u << 31, 4), "Legacy file corrupt: texels"},
        {legacytest::svbrdfBytes({}).substr(0, 40), "Legacy file corrupt: headerSize"},
        {"!DFMF08FCR" + std::string(400, '\0'), "Signature check failed"},
    };
    for (const Case& c : cases)
        EXPECT_NE(loadError(c.bytes).find(c.message), std::string::npos) << c.message << ": " << loadError(c.bytes);
    // The model word itself cut off.
    EXPECT_NE(loadError(file(legacytest::svbrdfWord(3, 0, 3), 0).substr(0, legacytest::svbrdfBytes({}).size() - 2))
                  .find("Legacy file truncated"),
              std::string::npos);
}

TEST(LegacySvbrdf, TexelLookUpWrapsAndMirrorsV)
{
    // 4 x 4 texels whose red albedo is its index / 100, no specular light.
    legacytest::Svbrdf f;
    f.header.width = f.header.height = 4;
    f.word = legacytest::svbrdfWord(3, 0, 3);
    // Each texel gets a different albedo, so the colour returned tells which texel was read. The
    // specular colour is zero, so nothing else adds to it.
    for (int i = 0; i < 16; ++i) {
        const std::vector<float> t = {0, 0, 1, float(i) / 100.0f, 0, 0, 0, 0, 0, 4};
        f.texels.insert(f.texels.end(), t.begin(), t.end());
    }
    bd::svbrdf s;
    load(s, f);
    // Recovers the texel index from the shaded colour. With light and view along the normal the
    // diffuse result is albedo / pi, so multiplying by pi and 100 gives the index back, and
    // rounding removes the float error.
    const auto index = [&](float u, float v) {
        Vec3 rgb{};
        const float uv[2] = {u, v};
        s.evalDirections(rgb, nullptr, {0, 0, 1}, {0, 0, 1}, uv, false);
        return int(std::lround(rgb[0] * kPiF * 100.0f));
    };
    // At v = 0 the mirrored coordinate is 1, and 1 x 4 + 0.5 = 4.5 gives row 4, which wraps to row
    // 0. The same happens to the column at u = 1.
    EXPECT_EQ(index(0.0f, 0.0f), 0);
    EXPECT_EQ(index(1.0f, 0.0f), 0);
    // Negative coordinates must wrap into the image before the conversion to an integer. For u =
    // -0.25 plain truncation of -1 + 0.5 would give column 0 instead of 3.
    EXPECT_EQ(index(-0.25f, 0.0f), index(0.75f, 0.0f));
    EXPECT_EQ(index(0.75f, 0.0f), 3);
    EXPECT_EQ(index(0.3f, 0.0f), 1);   // 0.3 x 4 + 0.5 = 1.7
    // v = 0.25: row (integer part of 0.75 x 4 + 0.5) mod 4 = 3.
    EXPECT_EQ(index(0.0f, 0.25f), 12);
    // Here v = -0.25 mirrors to 1.25, and 1.25 x 4 + 0.5 = 5.5 gives row 5, which wraps to row 1
    // and so to index 4.
    EXPECT_EQ(index(0.0f, -0.25f), 4);
    // Converting NaN to an integer is undefined in C++, so the look-up has to deal with it first;
    // texel 0 is the agreed result.
    EXPECT_EQ(index(std::nanf(""), 0.0f), 0);
}

TEST(LegacySvbrdf, OneChannelTexelsScaleTheFixedColours)
{
    // Normal, kd, ks, one Blinn-Phong exponent: 6 floats.
    const std::vector<float> texel = {0.0f, 0.0f, 1.0f, 0.6f, 0.8f, 3.0f};
    bd::svbrdf one;
    load(one, legacytest::constantSvbrdf(2, 2, legacytest::svbrdfWord(3, 0, 1), texel));
    EXPECT_EQ(one.floatsPerTexel, 6u);
    const Vec3 l = unitVec3(0.3f, 0.1f, 0.9f), v = unitVec3(-0.2f, 0.1f, 0.95f);
    const float uv[2] = {0.4f, 0.6f};
    Vec3 rgb{};
    one.evalDirections(rgb, nullptr, v, l, uv, false);
    // The model is created separately and evaluated directly, so the expected value checks the
    // decoder's texel layout and colour scaling, not the model's own formula.
    const auto model = lc::createBrdfModel(3);
    const float p = 3.0f;
    // The normal is (0, 0, 1), so l[2] is the cosine of the light angle. It is handed to the
    // model, and the specular term below is not multiplied by it again.
    const float specular = model->evaluateSpecular({0, 0, 1}, &p, l, v, l[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rgb[std::size_t(i)], 0.5f * 0.6f * l[2] / kPiF + 1.0f * 0.8f * specular, 1e-6f);
    bd::ShaderParameterMap parameters;
    one.getShaderParameters(parameters, bd::RENDER_GLSL);
    // A one-channel file stores only scalars, so the shader needs the fixed colours, 0.5 grey for
    // diffuse and white for specular, to match what evalDirections computes.
    EXPECT_EQ(std::get<std::vector<float>>(parameters.at("diffuseColor")), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(std::get<std::vector<float>>(parameters.at("specularColor")), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    // GLSL gets this parameter even when it is 0, whereas GLES does not get it at all.
    EXPECT_EQ(std::get<float>(parameters.at("normalExaggeration")), 0.0f);
    bd::ShaderParameterMap gles;
    one.getShaderParameters(gles, bd::RENDER_GLES);
    EXPECT_EQ(gles.count("normalExaggeration"), 0u);

    // A one-channel PTM file shades all three channels from the scaled albedo
    // (a negative polynomial darkens by it times max((1 - z) kd, 0.002)).
    std::vector<float> shadowed = texel;
    // Appends the six PTM coefficients. Only the constant term is set, so the polynomial is -0.5
    // whatever the light direction.
    shadowed.insert(shadowed.end(), {0, 0, 0, 0, 0, -0.5f});
    bd::svbrdf ptm;
    // The albedo in the shadow term is the scaled one, 0.5 x 0.6 = 0.3. With l[2] about 0.943 the
    // factor is 0.057 x 0.3 = 0.017, above the floor of 0.002, so each channel darkens by about
    // 0.0085.
    load(ptm, legacytest::constantSvbrdf(1, 1, legacytest::svbrdfWord(3, 1, 1), shadowed));
    Vec3 withShadow{};
    ptm.evalDirections(withShadow, nullptr, v, l, uv, false);
    // Exaggerated normal (0.2 with a shadow type) stays (0, 0, 1).
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(withShadow[std::size_t(i)], rgb[std::size_t(i)] - 0.5f * std::max((1.0f - l[2]) * 0.3f, 0.002f),
                    1e-6f);
}

TEST(LegacySvbrdf, TexturesOfEachShadowType)
{
    // Shadow types 1 and 2 travel inside the texel and widen it from 10 to 16 or 18 values, which
    // then need 4 or 5 layers of four channels. Types 3 and 4 leave the texel at 10 and add a
    // separate shadow texture.
    struct Case {
        std::uint32_t shadow;
        unsigned textures, layers, glesTextures;
        unsigned texelChannels;
    } const cases[] = {
        {0, 1, 3, 3, 10}, {1, 1, 4, 4, 16}, {2, 1, 5, 5, 18}, {3, 2, 3, 4, 10}, {4, 2, 3, 4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shadow);
        std::vector<float> texel = blinnTexel(0.25f, 0.5f, 4.0f);
        // Floats that the shadow type adds to each stored texel: 6, 8, a 5 x 5 grid, or the same
        // grid with three channels.
        const unsigned extra = c.shadow == 1 ? 6 : c.shadow == 2 ? 8 : c.shadow == 3 ? 25 : c.shadow == 4 ? 75 : 0;
        // The values increase, so a value that lands in the wrong place is noticed.
        for (unsigned k = 0; k < extra; ++k)
            texel.push_back(float(k) / 100.0f);
        bd::svbrdf s;
        load(s, legacytest::constantSvbrdf(3, 2, legacytest::svbrdfWord(3, c.shadow, 3), texel));
        // Counts what goes into the main texture, which for types 3 and 4 is less than the floats
        // stored per texel, since the grid is left out.
        EXPECT_EQ(s.textureChannels, c.texelChannels);
        ASSERT_EQ(s.getNumTextures(bd::RENDER_GLSL), c.textures);
        EXPECT_EQ(s.getNumTextures(bd::RENDER_GLES), c.glesTextures);
        EXPECT_EQ(s.getNumTextures(bd::RENDER_CGFX), 0u);
        EXPECT_EQ(s.getNumTextures(bd::RENDER_WEBGL), 0u);
        bd::ShaderParameterMap parameters;
        LUMERIX::decode::DecodedTexture t;
        s.getTexture(0, bd::RENDER_GLSL, t, parameters);
        EXPECT_EQ(t.name, "svbrdfTex");
        EXPECT_TRUE(t.isTextureArray);
        ASSERT_EQ(t.halfLevels.size(), 1u);
        EXPECT_EQ(t.halfLevels[0].depth(), c.layers);
        EXPECT_EQ(t.halfLevels[0].channels(), 4u);
        // The last stored value of the texel, then zero padding.
        const unsigned last = c.texelChannels - 1;
        // Value n sits in layer n / 4, channel n % 4. For 10 values the last one, number 9, is in
        // layer 2, channel 1.
        EXPECT_EQ(float(t.halfLevels[0].texel(2, 1, last / 4)[last % 4]), float(half(texel[last])));
        // With 16 values the last layer is full, so there is no padding to look at.
        if (c.texelChannels % 4 != 0) {
            EXPECT_EQ(float(t.halfLevels[0].texel(2, 1, c.layers - 1)[3]), 0.0f);
        }
        if (c.textures == 2) {
            LUMERIX::decode::DecodedTexture shadow;
            s.getTexture(1, bd::RENDER_GLSL, shadow, parameters);
            EXPECT_EQ(shadow.name, "shadowTex");
            ASSERT_EQ(shadow.halfLevels.size(), 1u);
            // Each texel's 5 x 5 grid is laid out side by side in one image, so a 3 x 2 file gives
            // 15 x 10.
            EXPECT_EQ(shadow.halfLevels[0].width(), 15u);
            EXPECT_EQ(shadow.halfLevels[0].height(), 10u);
            EXPECT_EQ(shadow.halfLevels[0].channels(), c.shadow == 3 ? 1u : 3u);
            // No call to getShaderParameters is made in this test, so the size reaches the map
            // through getTexture itself.
            EXPECT_EQ(std::get<std::vector<float>>(parameters.at("textureSize")), (std::vector<float>{3.0f, 2.0f}));
        }
        // GLES: four floats per texture, the last one the rest.
        LUMERIX::decode::DecodedTexture g;
        // Rounds up to whole groups of four and takes the last index. For 10 values this is 13 / 4
        // - 1 = 2, and that texture keeps 10 - 8 = 2 channels instead of being padded to four.
        const unsigned lastGles = (c.texelChannels + 3) / 4 - 1;
        s.getTexture(lastGles, bd::RENDER_GLES, g, parameters);
        EXPECT_EQ(g.name, "svbrdfTex" + std::to_string(lastGles));
        EXPECT_EQ(g.halfLevels.at(0).channels(), c.texelChannels - 4 * lastGles);
        // Other targets: nothing changes, no shader text.
        LUMERIX::decode::DecodedTexture untouched;
        untouched.name = "kept";
        s.getTexture(0, bd::RENDER_CGFX, untouched, parameters);
        EXPECT_EQ(untouched.name, "kept");
        EXPECT_TRUE(s.getShaderSource(bd::RENDER_CGFX).empty());
        EXPECT_TRUE(s.getShaderSource(4).empty());
    }
}

TEST(LegacySvbrdf, TextureValuesAreNumpysHalfFloats)
{
    // numpy: np.array(v, np.float32).astype(np.float16).view(np.uint16).
    const std::pair<float, unsigned short> values[] = {{0.1f, 0x2e66}, {1.0f / 3.0f, 0x3555}, {70000.0f, 0x7c00},
                                                       {1e-5f, 0x00a8}, {-0.0f, 0x8000}, {2049.0f, 0x6800},
                                                       {65519.0f, 0x7bff}, {-3.75f, 0xc380}};
    std::vector<float> texel = {0, 0, 1};
    for (const auto& v : values)
        texel.push_back(v.first);
    // Anisotropic Cook-Torrance, three channels: 3 + 6 + 4 = 13 floats.
    texel.resize(13, 0.0f);
    bd::svbrdf s;
    load(s, legacytest::constantSvbrdf(1, 1, legacytest::svbrdfWord(18, 0, 3), texel));
    ASSERT_EQ(s.textureChannels, 13u);
    LUMERIX::decode::DecodedTexture t;
    bd::ShaderParameterMap parameters;
    s.getTexture(0, bd::RENDER_GLSL, t, parameters);
    // The test values follow the normal, so value 0 is in layer 0, channel 3, and value 7 in layer
    // 2, channel 2.
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t f = 3 + i;
        // Comparing bits tells -0 from 0. The values cover the edges of the rounding: 70000
        // becomes infinity, 65519 still rounds down to the largest finite half, 2049 is a tie that
        // goes to the even 2048, and 1e-5 is subnormal.
        EXPECT_EQ(t.halfLevels[0].texel(0, 0, f / 4)[f % 4].bits(), values[i].second) << values[i].first;
    }
}

TEST(LegacySvbrdf, WardSamplesFollowTheirDensity)
{
    // Isotropic Ward92, alpha 0.25, kd 0.2 and ks 0.6: a quarter of the
    // draws cosine-distributed, the rest from the Ward lobe.
    bd::svbrdf s;
    load(s, legacytest::constantSvbrdf(1, 1, legacytest::svbrdfWord(6, 0, 3),
                                       {0, 0, 1, 0.2f, 0.2f, 0.2f, 0.6f, 0.6f, 0.6f, 0.25f}));
    const Vec3 given = unitVec3(0.4f, 0.1f, 0.9f);
    const float uv[2] = {0.5f, 0.5f};
    // The hemisphere is cut into 6 x 8 = 48 bins of equal solid angle.
    constexpr int kZ = 6, kPhi = 8, kDraws = 40000;
    std::vector<double> counts(kZ * kPhi, 0.0);
    // The fixed seed keeps the draws the same from run to run, so the statistical check does not
    // fail at random.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int i = 0; i < kDraws; ++i) {
        Vec3 d{};
        // The braces matter: they fix the order in which the three numbers are drawn, which
        // function arguments would not.
        const Vec3 r{uniform(random), uniform(random), uniform(random)};
        const float density = s.sample(r, given, uv, d);
        // Draws without a usable direction above the surface are left out of the bins but still
        // count in kDraws. This matches the expected counts, because the density integrated over
        // the upper hemisphere may be less than 1.
        if (density <= 0.0f || d[2] <= 0.0f)
            continue;
        // The density returned with a sample and the one pdf computes for the same direction have
        // to agree; otherwise the histogram below would test a different function.
        EXPECT_NEAR(density, s.pdf(given, d, uv), 1e-3f * density);
        // A direction straight up has z = 1 and would fall into bin 6, so it is put into the last
        // one, 5.
        const int zi = std::min(int(d[2] * kZ), kZ - 1);
        float phi = std::atan2(d[1], d[0]);
        // The arctangent runs from -pi to pi, while the bins run from 0 to 2 pi.
        if (phi < 0)
            phi += 2 * kPiF;
        const int pi = std::min(int(phi / (2 * kPiF) * kPhi), kPhi - 1);
        counts[std::size_t(zi * kPhi + pi)] += 1.0;
    }
    // Expected counts: the density integrated over each bin (uniform in z and
    // phi, so the solid angle of a cell is dz dphi).
    double chi2 = 0.0;
    int bins = 0;
    constexpr int kSub = 24;
    for (int zi = 0; zi < kZ; ++zi)
        for (int pi = 0; pi < kPhi; ++pi) {
            double integral = 0.0;
            for (int a = 0; a < kSub; ++a)
                for (int b = 0; b < kSub; ++b) {
                    // The density is taken at the midpoints of 24 x 24 cells, so neither z = 0 nor
                    // z = 1 is ever evaluated.
                    const double z = (zi + (a + 0.5) / kSub) / kZ;
                    const double phi = (pi + (b + 0.5) / kSub) / kPhi * 2 * kPiF;
                    const double r = std::sqrt(1 - z * z);
                    const Vec3 d{float(r * std::cos(phi)), float(r * std::sin(phi)), float(z)};
                    integral += s.pdf(given, d, uv);
                }
            // Turns the sum into the mean density times the bin's solid angle, (1 / 6) x (2 pi /
            // 8), about 0.131.
            integral *= (1.0 / kZ) * (2 * kPiF / kPhi) / (kSub * kSub);
            const double expected = integral * kDraws;
            // Bins with few expected draws are skipped, because the chi-square statistic is
            // unreliable for them and a few stray draws would dominate it.
            if (expected < 20.0)
                continue;
            const double o = counts[std::size_t(zi * kPhi + pi)];
            chi2 += (o - expected) * (o - expected) / expected;
            ++bins;
        }
    // Guards against a density so narrow or so small that almost every bin is skipped and the sum
    // below passes with nothing tested.
    ASSERT_GT(bins, 20);
    // Well above the 99.9 % point of chi-square for this many bins, far
    // below what a wrong density gives (thousands).
    EXPECT_LT(chi2, 2.5 * bins + 30.0) << bins << " bins";
}

TEST(LegacySvbrdf, OneChannelSamplingReadsItsOwnLayout)
{
    // A 1 x 1 one-channel Ward texel is 6 floats: sampling must take alpha
    // from float 5, not from float 9 beyond the texel.
    bd::svbrdf s;
    load(s, legacytest::constantSvbrdf(1, 1, legacytest::svbrdfWord(6, 0, 1), {0, 0, 1, 0.4f, 0.6f, 0.2f}));
    const Vec3 given = unitVec3(0.2f, 0.0f, 0.95f);
    const float uv[2] = {0.0f, 0.0f};
    Vec3 d{};
    const float density = s.sample({0.9f, 0.3f, 0.6f}, given, uv, d);
    ASSERT_GT(density, 0.0f);
    // kd mean 0.4 x 0.5, ks mean 0.6: weights 0.25 and 0.75; alpha 0.2.
    const float n[3] = {0, 0, 1};
    // The diffuse weight uses the albedo after scaling by the fixed colour: 0.2 / (0.2 + 0.6) =
    // 0.25. The rest goes to the Ward lobe, and the two densities are summed whichever lobe the
    // sample came from.
    const float want = 0.25f * std::abs(d[2]) / kPiF + 0.75f * bd::wardDensity(0.2f, d.data(), given.data(), n);
    EXPECT_NEAR(s.pdf(given, d, uv), want, 1e-4f * want);
    EXPECT_NEAR(density, want, 1e-3f * want);
}

TEST(LegacySvbrdf, GlesShaderFilesComeFromTheProgramFolder)
{
    bd::svbrdf s;
    load(s, legacytest::constantSvbrdf(1, 1, legacytest::svbrdfWord(3, 0, 3), blinnTexel(0.2f, 0.3f, 4.0f)));
    // The call to readlink writes no terminating zero, so the buffer is cleared first and one byte
    // is held back.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string folder(self);
    // Keeps the final slash, so file names can be appended directly. The test writes beside its
    // own executable, so that folder must be writable.
    folder.resize(folder.find_last_of('/') + 1);
    const std::string names[] = {"common_gles.fsh", "svbrdf_gles.fsh", "btf_main_gles.fsh"};
    // Removes leftovers of an earlier run; with them in place the first call would succeed and the
    // error path would go untested.
    for (const std::string& name : names)
        std::remove((folder + name).c_str());
    try {
        s.getShaderSource(bd::RENDER_GLES);
        // Reached only if nothing was thrown.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Error reading common_gles.fsh!"), std::string::npos) << e.what();
    }
    for (const std::string& name : names)
        legacytest::writeFile(folder + name, "// " + name + "\n");
    const std::string text = s.getShaderSource(bd::RENDER_GLES);
    for (const std::string& name : names) {
        // The shader text has already been read into memory, so each file can be deleted before
        // its content is checked.
        std::remove((folder + name).c_str());
        EXPECT_NE(text.find("// " + name), std::string::npos);
    }
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // text begins with the defines. MODEL and SHADOWMODEL repeat the code 3 and shadow type 0 of
    // the loaded file.
    EXPECT_EQ(text.rfind("#define NUM_POINT_LIGHTS 1\n#define NUM_DIR_LIGHTS   0\nprecision highp float;\n"
                         "#define MODEL 3\n#define SHADOWMODEL 0\n#define GLOBAL_CHROMA 0\n",
                         0),
              0u);
}

TEST(LegacySvbrdf, FactoryTakesSvbrdfFiles)
{
    const std::string path = ::testing::TempDir() + "legacy_factory.svbrdf";
    legacytest::writeFile(path, legacytest::svbrdfBytes(legacytest::constantSvbrdf(
                                    2, 2, legacytest::svbrdfWord(6, 0, 3), {0, 0, 1, .2f, .2f, .2f, .5f, .5f, .5f, .3f})));
    auto decoder = bd::createDecoder(std::wstring(path.begin(), path.end()), 0, nullptr);
    ASSERT_NE(decoder, nullptr);
    // The svbrdf class is itself the decoder the factory returns, with no DecoderT wrapper around
    // it.
    EXPECT_NE(dynamic_cast<bd::svbrdf*>(decoder.get()), nullptr);
    // The decoder is moved into the interface, so the checks after this go through simple and not
    // through the local pointer.
    bd::BtfInterfaceSimple simple(std::move(decoder));
    EXPECT_TRUE(simple.isSvbrdf());
    // The interface reports no separate sampler for this format, although svbrdf has its own
    // sample and pdf; callers have to expect null here.
    EXPECT_EQ(simple.decoder().getBrdfSampler(), nullptr);
    std::remove(path.c_str());
}

} // namespace
