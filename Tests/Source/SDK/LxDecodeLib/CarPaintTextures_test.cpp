// The car paint texture decoder on files written through our node API: the
// textures with their sampling state, the uniforms and their kinds, the
// colour table against the values the file holds, the paint without flakes,
// the 8-bit forms of targets 2 and 3 (saturating), the shader text's
// defines, the half-float colour transform against a double reference, and
// the failures.

#include <LUMERIX/decode/CarPaintTextures.h>

#include <LUMERIX/carpaint/FlakeTextures.h>
#include <LUMERIX/carpaint/HalfRgb.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <base/Logging.h>

#include "CarPaintFixture.h"
#include "SampleFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

using namespace LUMERIX::decode;
namespace paint = decodetest::paint;

namespace {

// Writes car paints with known contents to temporary files, decodes them and compares the
// textures, uniforms and shader text with values worked out from the same inputs. carPaintWritten
// produces a file, decode opens it and runs initFromWvf, and the returned Decoded keeps the file
// beside the decoder. withFlakes and tableValue give the shared paint, which a test may alter
// before writing. The area foreshortening and colour matrix tests instead set the decoder's fields
// by hand and call its build methods directly, so they must supply what an initialisation would,
// such as targetSystem.
std::string carPaintWritten(lxtest::TempDir& dir, const std::string& name, const paint::Options& options)
{
    const std::string path = dir.file(name);
    EXPECT_EQ(paint::writePaint(path, options), "");
    return path;
}

// The order of the members matters: they are destroyed in reverse, so the decoder goes before the
// file it was initialised from. The file also stays open so that a test can fetch the
// representation again for a second initialisation.
struct Decoded {
    std::unique_ptr<wvf::WvfFile> file;
    std::unique_ptr<CarPaintTextures> decoder;
    bool ok = false;
};

// Reports failure through ok and asserts nothing itself, so the failure test can use it with
// targets and files that are meant to be refused.
Decoded decode(const std::string& path, int target, const std::string& colorSpace = std::string())
{
    Decoded d;
    d.file = std::make_unique<wvf::WvfFile>(decodetest::widePath(path), false, true, false);
    d.decoder = std::make_unique<CarPaintTextures>();
    // The 0 is the origin. It has to be valid here: the failure test passes -1 in that place and
    // expects false.
    d.ok = d.decoder->initFromWvf(decodetest::representation(*d.file, "M"), colorSpace, 0, target);
    return d;
}

// The steps are graded so that a mix-up of axes shows. On the 4 x 3 x 8 grid the first three terms
// reach at most 0.15 + 0.02 + 0.014 = 0.184, below the channel step of 0.3, so the channels never
// overlap. For example (1, 2, 3) in channel 1 gives 0.05 + 0.02 + 0.006 + 0.3 = 0.376.
float tableValue(std::size_t a, std::size_t b, std::size_t c, std::size_t ch)
{
    return 0.05f * static_cast<float>(a) + 0.01f * static_cast<float>(b) + 0.002f * static_cast<float>(c) +
           0.3f * static_cast<float>(ch);
}

// Builds the paint anew on each call, so a test can replace fields of its copy, as the 8-bit test
// does with the table, the lobes and the patch values.
paint::Options withFlakes()
{
    paint::Options o;
    o.tableValue = tableValue;
    o.lobes = {{0.5f, 0.2f, 0.04f}, {0.25f, 0.4f, 0.1f}};
    o.withFlakes = true;
    o.flakes.views = paint::viewsAt({0.0, 0.3, 0.6});
    // A ring of 6 counts as 7 directions in btf_num_light_dirs below, one more than the argument.
    o.flakes.lights = paint::ringLights(6, 0.5);
    o.flakes.patchCount = 3;
    // Patch size and synthesis grid together give the pixel size the decoder reports: 2 columns x
    // 8 = 16 wide, 3 rows x 8 = 24 high.
    o.flakes.patchSize = 8;
    o.flakes.synthColumns = 2;
    o.flakes.synthRows = 3;
    // The modulus must not exceed patchCount, so that the entries name patches 0 to 2; k = 2, i =
    // 2 gives 4 % 3 = 1.
    o.flakes.entry = [](std::size_t k, std::size_t i) { return static_cast<std::int32_t>((k + i) % 3); };
    o.preset = {{"Hue_Rot", 12.0f}, {"Flake_Scale", 1.5f}};
    return o;
}

TEST(CarPaintTextures, TexturesUniformsAndShaderOfAPaintWithFlakes)
{
    lxtest::TempDir dir;
    const Decoded d = decode(carPaintWritten(dir, "paint.wvf", withFlakes()), 1);
    ASSERT_TRUE(d.ok);
    CarPaintTextures& t = *d.decoder;
    EXPECT_EQ(t.getWidthPixels(), 16);
    EXPECT_EQ(t.getHeightPixels(), 24);
    // Fatal on purpose: the loop below reads indices 0 to 3, and getTexture throws outside its
    // range.
    ASSERT_EQ(t.getNumTextures(), 4);

    // half tells which of the two level lists must be filled; the other one has to be empty.
    struct TextureCase {
        const char* name;
        int minFilter, magFilter, wrapR;
        bool half;
    };
    // The colour table alone repeats, along its third axis, because that axis is the angle phi_d.
    // The synthesis texture holds patch numbers and so is read with NEAREST: a blend of two
    // numbers would name an unrelated patch.
    const TextureCase textures[] = {
        {"BRDFcolors", gl::LINEAR, gl::LINEAR, gl::REPEAT, true},
        {"BTFpatches", gl::NEAREST_MIPMAP_LINEAR, gl::NEAREST, gl::CLAMP_TO_EDGE, true},
        {"BTFsynth", gl::NEAREST, gl::NEAREST, gl::CLAMP_TO_EDGE, false},
        {"BTFLightIndicesAndWeights", gl::NEAREST, gl::NEAREST, gl::CLAMP_TO_EDGE, true},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const DecodedTexture& tex = t.getTexture(i);
        EXPECT_EQ(tex.name, textures[i].name);
        EXPECT_EQ(tex.minFilter, textures[i].minFilter);
        EXPECT_EQ(tex.magFilter, textures[i].magFilter);
        EXPECT_EQ(tex.wrapS, gl::CLAMP_TO_EDGE);
        EXPECT_EQ(tex.wrapT, gl::CLAMP_TO_EDGE);
        EXPECT_EQ(tex.wrapR, textures[i].wrapR);
        EXPECT_FALSE(tex.isTextureArray);
        EXPECT_EQ(!tex.halfLevels.empty(), textures[i].half);
        EXPECT_EQ(!tex.byteLevels.empty(), !textures[i].half);
    }
    // One atlas image per mip level of the 8 x 8 patches.
    EXPECT_EQ(t.getTexture(1).halfLevels.size(), 4u);
    EXPECT_THROW(t.getTexture(4), std::invalid_argument);
    EXPECT_THROW(t.getTexture(-1), std::invalid_argument);

    // The colour table texel (x, y, z) is the file's value at (theta_h,
    // theta_d, phi_d) = (x, y, z), rounded to half.
    const auto& table = t.getTexture(0).halfLevels.at(0);
    ASSERT_EQ(table.width(), 4u);
    ASSERT_EQ(table.height(), 3u);
    ASSERT_EQ(table.depth(), 8u);
    // Both sides go through the same rounding to half, so exact equality holds and no tolerance is
    // needed. A mismatch ends the test at once instead of reporting up to 288 values.
    for (std::size_t z = 0; z < 8; ++z)
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < 4; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    ASSERT_EQ(static_cast<float>(table.texel(x, y, z)[c]), static_cast<float>(half(tableValue(x, y, z, c))))
                        << x << " " << y << " " << z << " " << c;

    // The uniforms and their kinds (0 int, 1 float, 2 int list, 3 float list).
    ShaderParameterMap u;
    t.getProperties(u);
    struct Kind {
        const char* name;
        std::size_t index;
    };
    const Kind kinds[] = {
        {"IOR", 1}, {"CT_diffuse", 1}, {"CT_coeffs", 3}, {"CT_F0s", 3}, {"CT_spreads", 3},
        {"btf_num_light_dirs", 0}, {"btf_num_view_dirs", 0}, {"btf_patch_size", 2}, {"btf_synth_size", 2},
        {"btf_rough_scale", 1}, {"btf_spatial_scale", 1}, {"hue_rot", 1}, {"clearcoat_scale", 1},
        {"brdf_scale", 1}, {"flake_scale", 1}, {"btf_flake_boost", 0}, {"btf_view_parab_dist", 1},
        {"btf_lightsigma_sqr", 1}, {"btf_patchtex_size", 2}, {"btf_synthtex_size", 2},
    };
    for (const Kind& k : kinds) {
        // The presence check must be fatal, because at() throws for a missing name.
        ASSERT_EQ(u.count(k.name), 1u) << k.name;
        EXPECT_EQ(u.at(k.name).index(), k.index) << k.name;
    }
    // This paint has no area foreshortening, so the polar distance stays out of the map, just as
    // the define stays out of the shader text below.
    EXPECT_EQ(u.count("btf_view_polar_dist"), 0u);
    EXPECT_EQ(u.count("NUM_MIP_LEVELS"), 0u);
    EXPECT_EQ(std::get<float>(u.at("IOR")), 1.5f);
    EXPECT_EQ(std::get<std::vector<float>>(u.at("CT_spreads")), (std::vector<float>{0.2f, 0.4f}));
    EXPECT_EQ(std::get<int>(u.at("btf_num_light_dirs")), 7);
    EXPECT_EQ(std::get<int>(u.at("btf_num_view_dirs")), 3);
    EXPECT_EQ(std::get<std::vector<int>>(u.at("btf_synth_size")), (std::vector<int>{2, 3}));
    EXPECT_EQ(std::get<std::vector<int>>(u.at("btf_patch_size")), (std::vector<int>{8, 8}));
    // Hue_Rot and Flake_Scale of the preset arrive under lower-case names.
    EXPECT_EQ(std::get<float>(u.at("hue_rot")), 12.0f);
    EXPECT_EQ(std::get<float>(u.at("flake_scale")), 1.5f);
    // Views 0 and 0.3 rad apart: stereographic radius tan(theta / 2) / 2.
    EXPECT_NEAR(std::get<float>(u.at("btf_view_parab_dist")), std::tan(0.15) / 2, 1e-6);
    // The spacing is read back from the decoder, so this checks the squaring and not how the
    // spacing was found.
    EXPECT_NEAR(std::get<float>(u.at("btf_lightsigma_sqr")), t.lightSpacing * t.lightSpacing, 1e-7);

    const std::string shader = t.getShaderSource();
    // rfind with position 0 can match at the very start alone, which makes this a prefix test. The
    // lobe count has to stand before the #line directive, which restarts the numbering for the
    // text after it.
    EXPECT_EQ(shader.rfind("#define NUM_LOBES 2\n#line 1 2\n", 0), 0u) << shader.substr(0, 80);
    EXPECT_EQ(shader.find("#define NO_FLAKES"), std::string::npos);
    EXPECT_EQ(shader.find("#define AREA_FORESHORTENING"), std::string::npos);
    EXPECT_EQ(t.getExtraShaderSource(), "");

    // A second initialisation keeps the entries it does not set again.
    t.uniforms["stale"] = 3;
    // The same decoder and the still open file are used again; the entry added by hand can survive
    // only if the map is not cleared.
    ASSERT_TRUE(t.initFromWvf(decodetest::representation(*d.file, "M"), "", 0, 1));
    EXPECT_EQ(t.uniforms.count("stale"), 1u);

    // Registered under the class name; initialisation from a CPU decoder or
    // an item is not offered.
    std::unique_ptr<TextureDecoderInterface> made(TextureDecoderRegistry::instance().creators().at("CarPaint")());
    EXPECT_NE(dynamic_cast<CarPaintTextures*>(made.get()), nullptr);
    EXPECT_FALSE(made->initFromCPUDecoder(decodetest::representation(*d.file, "M"), nullptr, 1));
    EXPECT_FALSE(made->initFromRepresentationItem(nullptr, "", 0, 1));
}

// One file serves three targets, so differences in the result come from the target and not from
// the paint.
TEST(CarPaintTextures, APaintWithoutFlakes)
{
    lxtest::TempDir dir;
    paint::Options o;
    o.tableValue = tableValue;
    const std::string path = carPaintWritten(dir, "plain.wvf", o);
    // Target 3 keeps just the colour table, while 1 and 2 still deliver four textures, with
    // placeholders where the flakes would be.
    struct Case {
        int target;
        int textures;
    };
    for (const Case c : {Case{1, 4}, Case{2, 4}, Case{3, 1}}) {
        SCOPED_TRACE(c.target);
        const Decoded d = decode(path, c.target);
        ASSERT_TRUE(d.ok);
        CarPaintTextures& t = *d.decoder;
        EXPECT_EQ(t.getWidthPixels(), 1);
        EXPECT_EQ(t.getHeightPixels(), 1);
        ASSERT_EQ(t.getNumTextures(), c.textures);
        EXPECT_EQ(t.getTexture(0).name, "BRDFcolors");
        // The uniform says 0 x 0 although the placeholder has one texel, so the grid size cannot
        // be taken from the texture.
        EXPECT_EQ(std::get<std::vector<int>>(t.uniforms.at("btf_synth_size")), (std::vector<int>{0, 0}));
        if (c.target == 1)
            EXPECT_NE(t.getShaderSource().find("#define NO_FLAKES\n"), std::string::npos);
        else
            EXPECT_EQ(t.getShaderSource(), "");
        // Target 3 ends here, since getTexture(1) would throw.
        if (c.textures == 1)
            continue;
        // Textures 1 and 2: one black texel of three channels.
        const DecodedTexture& atlas = t.getTexture(1);
        const DecodedTexture& synth = t.getTexture(2);
        ASSERT_EQ(synth.byteLevels.size(), 1u);
        EXPECT_EQ(synth.byteLevels[0].elementCount(), 3u);
        // Bytes cannot be negative, so their sum is 0 when the three are 0 and not otherwise.
        EXPECT_EQ(synth.byteLevels[0].data()[0] + synth.byteLevels[0].data()[1] + synth.byteLevels[0].data()[2], 0);
        if (c.target == 1) {
            ASSERT_EQ(atlas.halfLevels.size(), 1u);
            EXPECT_EQ(atlas.halfLevels[0].elementCount(), 3u);
            EXPECT_TRUE(LUMERIX::carpaint::isAllZero(atlas.halfLevels[0]));
        } else {
            // On target 2 a black atlas is not byte 0: (0 + 0.03) / 1.53 = 0.0196, its root is
            // 0.140, and times 255 that is 35.7, which rounds to 36.
            ASSERT_EQ(atlas.byteLevels.size(), 1u);
            EXPECT_EQ(atlas.byteLevels[0].elementCount(), 3u);
            // Zero maps to the byte of 0 in [-0.03, 1.5].
            EXPECT_EQ(atlas.byteLevels[0].data()[0], flakeAtlasByte(0.0f));
        }
    }
}

// Tries the two byte conversions by themselves first, then similar values through a written file,
// which also covers the layout of the 8-bit table.
TEST(CarPaintTextures, EightBitTargetsSaturate)
{
    // The published cases, and values beyond the range that used to wrap.
    struct Case {
        float value;
        int table; // colour table byte
        int atlas; // flake atlas byte
    };
    // The table column agrees with value / 3.01 x 255 cut to a whole number: 1.0 gives 84.7 and so
    // 84, 0.2 gives 16.9 and so 16. The atlas column rounds sqrt((value + 0.03) / 1.53) x 255: 0.2
    // gives 98.9 and so 99. NaN has to be caught apart from the range, since std::clamp would hand
    // it on and its conversion to an integer is undefined.
    const Case cases[] = {
        {-0.03f, 0, 0}, {1.5f, 127, 255}, {0.2f, 16, 99}, {1.0f, 84, 209}, {0.0f, 0, 36},
        {4.0f, 255, 255}, {-1.0f, 0, 0}, {3.01f, 255, 255}, {std::nanf(""), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorTableByte(c.value), c.table) << c.value;
        EXPECT_EQ(flakeAtlasByte(c.value), c.atlas) << c.value;
    }
    // Independent of the tables above: the atlas formula in double.
    for (float v = -0.1f; v < 1.6f; v += 0.013f) {
        const double x = std::clamp((static_cast<double>(v) + 0.03) / 1.53, 0.0, 1.0);
        EXPECT_NEAR(flakeAtlasByte(v), std::floor(std::sqrt(x) * 255 + 0.5), 1.0) << v;
    }

    // Through the decoder: patch values -0.03, 1.5 and 0.2 in the three
    // channels, a colour table of 1.0, 4.0 and -1.0.
    paint::Options o = withFlakes();
    // The channels lie inside, above and below the table's range, and so come out as 84, 255 and
    // 0.
    o.tableValue = [](std::size_t, std::size_t, std::size_t, std::size_t ch) {
        return ch == 0 ? 1.0f : ch == 1 ? 4.0f : -1.0f;
    };
    o.lobes = {{0.5f, 0.2f, 0.04f}, {0.25f, 0.4f, 0.1f}, {0.1f, 0.6f, 0.2f}};
    // -0.03 and 1.5 are the ends of the atlas range and give 0 and 255; 0.2 lies between them.
    o.flakes.patchValue = [](std::size_t, std::size_t, std::size_t, std::size_t c) {
        return c == 0 ? -0.03f : c == 1 ? 1.5f : 0.2f;
    };
    lxtest::TempDir dir;
    const Decoded d = decode(carPaintWritten(dir, "paint.wvf", o), 2);
    ASSERT_TRUE(d.ok);
    const CarPaintTextures& t = *d.decoder;
    const auto& table = t.getTexture(0);
    // NEAREST where target 1 has LINEAR: the phi_d slices lie stacked in one image, and blending
    // rows across a slice border would mix unrelated angles.
    EXPECT_EQ(table.minFilter, gl::NEAREST);
    EXPECT_EQ(table.wrapR, gl::CLAMP_TO_EDGE);
    ASSERT_TRUE(table.halfLevels.empty());
    ASSERT_EQ(table.byteLevels.size(), 1u);
    EXPECT_EQ(table.byteLevels[0].width(), 4u);
    // 3 theta_d rows for each of the 8 phi_d slices make 24 rows. BRDFcolors_phid_slices carries
    // the 8, without which a shader could not tell where a slice begins.
    EXPECT_EQ(table.byteLevels[0].height(), 24u);
    for (std::size_t i = 0; i < table.byteLevels[0].elementCount(); i += 3) {
        ASSERT_EQ(table.byteLevels[0].data()[i], 84);
        ASSERT_EQ(table.byteLevels[0].data()[i + 1], 255);
        ASSERT_EQ(table.byteLevels[0].data()[i + 2], 0);
    }
    EXPECT_EQ(std::get<float>(t.uniforms.at("BRDFcolors_phid_slices")), 8.0f);
    // The atlas bytes turn back into values only with this range: (byte / 255)^2 x 1.53 - 0.03, so
    // byte 99 gives about 0.2.
    EXPECT_EQ(std::get<float>(t.uniforms.at("btf_min")), -0.03f);
    EXPECT_EQ(std::get<float>(t.uniforms.at("btf_max")), 1.5f);
    const auto& atlas = t.getTexture(1).byteLevels.at(0);
    // Patch 0 sits in tile (0, 0).
    EXPECT_EQ(atlas.texel(3, 3)[0], 0);
    EXPECT_EQ(atlas.texel(3, 3)[1], 255);
    EXPECT_EQ(atlas.texel(3, 3)[2], 99);
    EXPECT_EQ(t.getTexture(1).minFilter, gl::NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(t.shaderSource, "");
}

TEST(CarPaintTextures, FailuresAreLoggedAndAnswerFalse)
{
    lxtest::TempDir dir;
    const std::string path = carPaintWritten(dir, "paint.wvf", withFlakes());
    struct Case {
        const char* name;
        int target;
        const char* message;
    };
    // The file itself is good, so the target alone can cause the refusal.
    const Case cases[] = {{"target 4", 4, "Not implemented yet"}, {"target -1", -1, "Not implemented yet"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sink for each case keeps an earlier case's message from answering for a later one.
        base::logging::CaptureSink sink;
        const Decoded d = decode(path, c.target);
        EXPECT_FALSE(d.ok);
        bool logged = false;
        for (const auto& r : sink.records())
            logged = logged || r.message.find(c.message) != std::string::npos;
        EXPECT_TRUE(logged);
    }
    // A broken file: six lobes.
    paint::Options six;
    // Two and three lobes load in the tests above; with six the load stops, and the decoder turns
    // that into a log message and false.
    six.lobes.assign(6, paint::Lobe{0.1f, 0.2f, 0.04f});
    base::logging::CaptureSink sink;
    EXPECT_FALSE(decode(carPaintWritten(dir, "six.wvf", six), 1).ok);
    bool logged = false;
    for (const auto& r : sink.records())
        logged = logged || r.message.find("Corrupt SVBRDF Node") != std::string::npos;
    EXPECT_TRUE(logged);
    // Origin -1 fails in the base initialisation.
    wvf::WvfFile file(decodetest::widePath(path), false, true, false);
    CarPaintTextures t;
    // Takes the good file again, so that the origin is the one wrong argument.
    EXPECT_FALSE(t.initFromWvf(decodetest::representation(file, "M"), "", -1, 1));
}

// Needs no file: the flag is set directly on the data, and buildUniforms and buildShaderSource are
// called in place of an initialisation.
TEST(CarPaintTextures, ViewPolarDistanceOnlyWithAreaForeshortening)
{
    // Thirteen views 0.1 rad apart; the paint built by hand.
    LUMERIX::carpaint::CarPaintData data;
    auto& btf = data.btf;
    btf.setup(3, 4, 4, 8, 8, 10.0f, true);
    std::vector<base::Vector3f> views, lights;
    // Unit vectors in the xz plane with polar angles 0, 0.1 and so on up to 1.2, so the nearest
    // views are 0.1 rad apart, the value expected below.
    for (int i = 0; i < 13; ++i)
        views.emplace_back(std::sin(0.1f * i), 0.0f, std::cos(0.1f * i));
    // Polar angles from 0.2 to 0.6, turned by 2.4 rad from one light to the next so that they do
    // not lie in one plane.
    for (int i = 0; i < 5; ++i) {
        const float t = 0.2f + 0.1f * i, p = 2.4f * i;
        lights.emplace_back(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
    }
    btf.setDirections(views, lights);
    for (bool foreshortening : {true, false}) {
        SCOPED_TRACE(foreshortening);
        btf.areaForeshortening = foreshortening;
        // The decoder must be new in each pass. Uniforms that a later build does not set stay in
        // the map, so a reused one would still hold btf_view_polar_dist from the first pass.
        CarPaintTextures t;
        t.targetSystem = 1;
        t.buildUniforms(data);
        EXPECT_EQ(t.uniforms.count("btf_view_polar_dist"), foreshortening ? 1u : 0u);
        if (foreshortening) {
            EXPECT_NEAR(std::get<float>(t.uniforms.at("btf_view_polar_dist")), 0.1f, 1e-5);
        }
        t.buildShaderSource(data);
        EXPECT_EQ(t.shaderSource.find("#define AREA_FORESHORTENING\n") != std::string::npos, foreshortening);
    }
}

TEST(CarPaintTextures, HalfRgbTransformWithinHalfAnUlp)
{
    // The matrix works on row vectors: out[j] is the sum of in[i] * m[3 * i + j], so the first
    // output channel is 0.41 r + 0.36 g + 0.18 b.
    const float m[9] = {0.41f, 0.21f, 0.02f, 0.36f, 0.72f, 0.12f, 0.18f, 0.07f, 0.95f};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-2.0f, 8.0f);
    // 3 is packed colour; 4 leaves one value after each colour that the transform must not write.
    for (std::size_t stride : {3u, 4u}) {
        SCOPED_TRACE(stride);
        const std::size_t texels = 500;
        std::vector<half> in(texels * stride);
        for (half& h : in)
            h = half(value(random));
        in[0] = half(0.0f);
        in[1] = half(-0.0f);
        // The fill value 7 shows afterwards whether the fourth channel was written.
        std::vector<half> out(in.size(), half(7.0f));
        transformHalfRgb(m, in.data(), in.data() + in.size(), out.data(), stride);
        for (std::size_t t = 0; t < texels; ++t) {
            for (std::size_t j = 0; j < 3; ++j) {
                double exact = 0.0;
                for (std::size_t i = 0; i < 3; ++i)
                    exact += static_cast<double>(static_cast<float>(in[t * stride + i])) * m[3 * i + j];
                const float got = out[t * stride + j];
                // Half an ulp of the half result (and float rounding on top).
                const double ulp = std::ldexp(1.0, std::ilogb(std::max(std::fabs(exact), 6.2e-5)) - 10);
                // A half stores 10 fraction bits, so its spacing is 2^(exponent - 10): at 3.0 that
                // is 2^-9, and the error allowed about 2^-10. The lower bound of 6.2e-5 sits just
                // above 2^-14, the smallest normal half, and so holds the spacing at 2^-24 for
                // smaller results, as subnormal halves have it.
                EXPECT_LE(std::fabs(got - exact), 0.5 * ulp * (1 + 1e-3)) << t << " " << j;
            }
            // channels beyond the first three are left alone
            if (stride == 4) {
                EXPECT_EQ(static_cast<float>(out[t * stride + 3]), 7.0f);
            }
        }
        // In place gives the same.
        std::vector<half> same = in;
        // Source and destination are one array, so a texel's three inputs must be read before its
        // first output is written.
        transformHalfRgb(m, same.data(), same.data() + same.size(), same.data(), stride);
        for (std::size_t t = 0; t < texels; ++t)
            for (std::size_t j = 0; j < 3; ++j)
                ASSERT_EQ(same[t * stride + j].bits(), out[t * stride + j].bits());
    }
    // A negative zero result stays negative in half: 0 x -1 summed three times.
    const float negative[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    half zeros[3] = {half(0.0f), half(0.0f), half(0.0f)};
    transformHalfRgb(negative, zeros, zeros + 3, zeros);
    // 0 x -1 is -0, and -0 + -0 stays -0, but a sum started from +0 would end as +0. The bits are
    // compared because -0 equals 0 as a number; 0x8000 is the sign bit alone.
    for (const half& z : zeros)
        EXPECT_EQ(z.bits(), 0x8000);
}

TEST(CarPaintTextures, ColourMatrixTransformsTableAndAtlasOnlyWithATargetSpace)
{
    lxtest::TempDir dir;
    const std::string path = carPaintWritten(dir, "paint.wvf", withFlakes());
    wvf::WvfFile file(decodetest::widePath(path), false, true, false);
    LUMERIX::carpaint::CarPaintData data;
    CarPaintTextures t;
    // Fills data from the file. The matrix, the target and the texture slots are set by hand after
    // the load, so that it cannot replace them.
    t.loadFromWvf(decodetest::representation(file, "M"), true, data, "");
    const float m[9] = {0.5f, 0.25f, 0.0f, 0.0f, 2.0f, 0.125f, 1.0f, 0.0f, -0.5f};
    std::copy(m, m + 9, t.colorMatrix);
    t.targetSystem = 1;
    t.textures.resize(2);
    // The matrix is the same in both passes; the target space alone decides whether it is applied.
    for (const char* space : {"", "sRGB,E"}) {
        SCOPED_TRACE(space);
        t.targetColorSpace = space;
        t.buildTexture(0, data);
        t.buildTexture(1, data);
        const bool transformed = *space != 0;
        const auto& table = t.textures[0].halfLevels.at(0);
        for (std::size_t z = 0; z < 8; z += 3)
            for (std::size_t x = 0; x < 4; ++x)
                for (std::size_t j = 0; j < 3; ++j) {
                    double expected = static_cast<float>(half(tableValue(x, 1, z, j)));
                    if (transformed) {
                        // With this matrix channel 0 becomes 0.5 r + b, channel 1 0.25 r + 2 g and
                        // channel 2 0.125 g - 0.5 b, so a transposed matrix would show.
                        expected = 0.0;
                        for (std::size_t i = 0; i < 3; ++i)
                            expected += static_cast<double>(static_cast<float>(half(tableValue(x, 1, z, i)))) * m[3 * i + j];
                    }
                    EXPECT_NEAR(static_cast<float>(table.texel(x, 1, z)[j]), expected, 1e-3 * std::max(1.0, std::fabs(expected)));
                }
        // Patch p holds 0.1 (p + 1) in every channel; patch 1 sits in tile 1.
        const auto& atlas = t.textures[1].halfLevels.at(0);
        const float v = static_cast<float>(half(0.2f));
        for (std::size_t j = 0; j < 3; ++j) {
            // With equal channels the result is 0.2 times a column sum: 1.5, 2.25 and -0.375 give
            // 0.3, 0.45 and -0.075. The negative value has to survive in the half-float atlas.
            const double expected = transformed ? v * (m[j] + m[3 + j] + m[6 + j]) : v;
            // Tile 1 starts at x = 8, so this is texel (2, 3) of patch 1.
            EXPECT_NEAR(static_cast<float>(atlas.texel(8 + 2, 3)[j]), expected, 1e-3);
        }
    }
}

} // namespace
