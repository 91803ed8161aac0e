// The legacy car paint file and decoder: the chunk rules and their messages
// (hostile sizes among them), the edits, the evaluation at the horizon, the
// hue rotation, the BRDF with a given colour, the textures, uniforms and
// program text, and the factory.

#include <LUMERIX/legacy/CarPaintFile.h>
#include <LUMERIX/legacy/Cpa.h>

#include "../LegacyFileWriter.h"
#include "TestSupport.h"

#include <LUMERIX/decode/CarPaintCPU.h>
#include <LUMERIX/utils/Texture.h>

#include <boost/numeric/ublas/matrix.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bd = LUMERIX::legacy::btfdecode;
namespace lc = LUMERIX::legacy::common;
using LUMERIX::carpaint::CarPaintData;
using legacytest::CpacChunk;

namespace {

std::string cpaReadError(const std::string& bytes, unsigned flags = 0)
{
    CarPaintData data;
    std::istringstream in(bytes);
    try {
        lc::CarPaintFile::read(in, data, flags, nullptr);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

CarPaintData readData(const std::string& bytes, unsigned flags = 0)
{
    CarPaintData data;
    std::istringstream in(bytes);
    lc::CarPaintFile::read(in, data, flags, nullptr);
    return data;
}

void readPaint(bd::cpa& paint, const std::string& bytes, unsigned flags = 0)
{
    std::istringstream in(bytes);
    paint.read(in, L"/tmp/x.cpa", flags, nullptr, 1.0f);
}

std::vector<CpacChunk> withEdit(std::vector<CpacChunk> chunks, const std::string& payload)
{
    chunks.push_back({"EDIT", payload});
    return chunks;
}

TEST(LegacyCarPaintFile, ChunkRulesAndMessages)
{
    const std::vector<CpacChunk> full = legacytest::carPaintChunks();
    std::string cut = legacytest::cpacBytes(full);
    cut.resize(cut.size() - 10);
    const std::string overlong = legacytest::cpacBytes(full);
    std::string shortTail = legacytest::cpacBytes(full);
    // Five bytes more counted and present: too few for a chunk header.
    shortTail = "CPAC" + legacytest::u64(shortTail.size() - 12 + 5) + shortTail.substr(12) + "12345";
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } const cases[] = {
        {"BTF file", legacytest::dfmfBytes(legacytest::constantDfmf(2, 2, 0.5, 0, 0)), "No carpaint file"},
        {"empty", "", "No carpaint file"},
        {"META before HEAD", legacytest::cpacBytes({full[1], full[0]}), "META chunk before HEAD chunk"},
        {"HEAD of 35 bytes", legacytest::cpacBytes({{"HEAD", std::string(35, '\0')}}),
         "Header chunk has wrong size: 35 (36 expected)"},
        {"PTCH before HEAD", legacytest::cpacBytes({full[4]}), "PTCH chunk before HEAD chunk"},
        {"EDIT version 2", legacytest::cpacBytes(withEdit(full, legacytest::editPayload({{"a", 1}}, 2))),
         "Unsupported version of EDIT chunk"},
        {"EDIT name past the payload",
         legacytest::cpacBytes(withEdit(full, legacytest::u32(1) + legacytest::u32(9) + "abc" + legacytest::f32(1))),
         "EDIT chunk broken"},
        {"EDIT name length 0xFFFFFFFF",
         legacytest::cpacBytes(withEdit(full, legacytest::u32(1) + legacytest::u32(0xFFFFFFFFu) + "abcd")),
         "EDIT chunk broken"},
        {"EDIT of 7 bytes after the version", legacytest::cpacBytes(withEdit(full, legacytest::u32(1) + "1234567")),
         "EDIT chunk broken"},
        {"chunk beyond the chunks", legacytest::cpacBytes({{"ABCD", "xy", true, 100}}),
         "Chunk size 100 exceeds leftover size 2"},
        {"total beyond the stream", legacytest::cpacBytes(full, true, overlong.size()),
         "Chunk size " },
        {"chunk size 2^64 - 1", legacytest::cpacBytes({{"ABCD", "", true, ~std::uint64_t(0)}}),
         "Chunk size 18446744073709551615 exceeds leftover size 0"},
        {"cut file", cut, "Chunk size "},
        {"header of 5 bytes", shortTail, "Chunk size 12 exceeds leftover size 5"},
    };
    for (const Case& c : cases)
        EXPECT_NE(cpaReadError(c.bytes).find(c.message), std::string::npos) << c.name << ": " << cpaReadError(c.bytes);
    EXPECT_NE(cpaReadError(legacytest::cpacBytes(full, true, overlong.size())).find(
                  "exceeds leftover size " + std::to_string(overlong.size() - 12)),
              std::string::npos);
}

TEST(LegacyCarPaintFile, ChunksThatRead)
{
    const std::vector<CpacChunk> full = legacytest::carPaintChunks(3, "<h><renderquality default='1'/></h>");
    // The whole paint.
    const CarPaintData paint = readData(legacytest::cpacBytes(full));
    EXPECT_EQ(paint.text, "<h><renderquality default='1'/></h>");
    EXPECT_EQ(paint.brdf.numLobes, 3);
    EXPECT_FLOAT_EQ(paint.brdf.binderIor, 1.5f);
    EXPECT_EQ(paint.colorTable.channels, 3);
    EXPECT_EQ(paint.btf.patches.size(), 3u);
    EXPECT_EQ(paint.patchCount, 3);
    EXPECT_EQ(paint.btf.channels, 3u);
    EXPECT_EQ(paint.btf.patchWidth, 2u);
    EXPECT_EQ(paint.btf.synthWidth, 4u);
    EXPECT_EQ(paint.btf.synthHeight, 2u);
    EXPECT_FALSE(paint.btf.areaForeshortening);   // area mode 4
    EXPECT_FLOAT_EQ(paint.btf.resolution, 9.752381f);
    // HEAD, BRDF and SMPL only: no error, no XML text.
    const CarPaintData partial = readData(legacytest::cpacBytes({full[0], full[2], full[3]}));
    EXPECT_EQ(partial.text, "");
    EXPECT_EQ(partial.brdf.numLobes, 3);
    EXPECT_EQ(partial.patchCount, 0);
    // total 0: no chunk read, even with chunks following.
    EXPECT_EQ(readData(legacytest::cpacBytes({full[0]}, true, 0)).brdf.numLobes, 0);
    // An unknown tag is skipped by its size; EDIT of size 4 adds nothing; a
    // later edit of a name replaces the earlier.
    std::vector<CpacChunk> chunks = full;
    chunks.insert(chunks.begin() + 2, {"ABCD", std::string(17, 'z')});
    chunks.push_back({"EDIT", legacytest::editPayload({})});
    chunks.push_back({"EDIT", legacytest::editPayload({{"Hue_Rot", 30.0f}, {"x", 1.0f}, {"Hue_Rot", 45.0f}})});
    const CarPaintData edited = readData(legacytest::cpacBytes(chunks));
    EXPECT_EQ(edited.brdf.numLobes, 3);
    ASSERT_EQ(edited.editValues.size(), 2u);
    EXPECT_EQ(std::get<float>(edited.editValues.at("Hue_Rot")), 45.0f);
    // Flags bit 0: no flakes, the BTF finished without patches of its own.
    const CarPaintData plain = readData(legacytest::cpacBytes(full), lc::CarPaintFile::kNoFlakes);
    EXPECT_TRUE(LUMERIX::carpaint::hasNoFlakes(plain.btf.patches));
    EXPECT_EQ(plain.btf.patches.size(), 1u);
    // The patch count is the file's: none read.
    EXPECT_EQ(plain.patchCount, 0);
}

TEST(LegacyCarPaintDecoder, EvaluationEditsAndHue)
{
    const auto red = [](std::vector<CpacChunk> chunks, const std::string& edits) {
        chunks[2].payload = carpainttest::brdfText(3, 1.5f, 0.3f, {0.8f, 0.0f, 0.0f});
        if (!edits.empty())
            chunks.push_back({"EDIT", edits});
        return legacytest::cpacBytes(chunks);
    };
    const bd::Vec3 view{0.2f, 0.1f, 0.974679434f}, light{-0.3f, 0.2f, 0.932737905f};
    const float uv[2] = {0.3f, 0.6f};
    bd::cpa plain;
    readPaint(plain, red(legacytest::carPaintChunks(), ""), lc::CarPaintFile::kNoFlakes);
    bd::Vec3 base{};
    float alpha = 0.0f;
    plain.evalDirections(base, &alpha, view, light, uv, false);
    EXPECT_EQ(alpha, 1.0f);
    EXPECT_GT(base[0], 0.01f);
    EXPECT_EQ(base[1], 0.0f);
    EXPECT_EQ(base[2], 0.0f);
    EXPECT_EQ(plain.lightSpacing, 0.0f);
    // 0.05 degree elevation is black.
    const float s = std::sin(0.05f * 3.14159265f / 180.0f);
    bd::Vec3 black{1, 1, 1};
    plain.evalDirections(black, nullptr, {std::sqrt(1 - s * s), 0, s}, light, uv, false);
    EXPECT_EQ(black, (bd::Vec3{0, 0, 0}));
    plain.evalDirections(black, nullptr, view, {0, std::sqrt(1 - s * s), s}, uv, false);
    EXPECT_EQ(black, (bd::Vec3{0, 0, 0}));

    // Hue 120 (and -240, which wraps to it) turns red into green; edit names
    // in any letter case; BRDF_Scale does not enter the evaluation.
    for (const char* name : {"Hue_Rot", "HUE_ROT", "hue_rot"})
        for (float degrees : {120.0f, -240.0f}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(degrees));
            bd::cpa turned;
            readPaint(turned,
                      red(legacytest::carPaintChunks(), legacytest::editPayload({{name, degrees}, {"brdf_SCALE", 2.0f}})),
                      lc::CarPaintFile::kNoFlakes);
            EXPECT_EQ(turned.hueRotation, degrees);
            EXPECT_EQ(turned.brdfScale, 2.0f);
            bd::Vec3 rgb{};
            turned.evalDirections(rgb, nullptr, view, light, uv, false);
            EXPECT_NEAR(rgb[0], 0.0f, 1e-6f);
            EXPECT_NEAR(rgb[1], base[0], 1e-6f * base[0]);
            EXPECT_NEAR(rgb[2], 0.0f, 1e-6f);
        }
    // An unknown edit changes nothing.
    bd::cpa other;
    readPaint(other, red(legacytest::carPaintChunks(), legacytest::editPayload({{"Shine", 5.0f}})),
              lc::CarPaintFile::kNoFlakes);
    bd::Vec3 same{};
    other.evalDirections(same, nullptr, view, light, uv, false);
    EXPECT_EQ(same, base);

    // evalBrdf with a colour: c x (1, 0, 0) for a white table.
    bd::cpa white;
    readPaint(white, legacytest::cpacBytes(legacytest::carPaintChunks()), lc::CarPaintFile::kNoFlakes);
    float rgb[3];
    white.evalBrdf(rgb, view, light, std::array<float, 3>{1.0f, 0.0f, 0.0f});
    const float c = white.data.brdf.eval(base::Vector3f(view[0], view[1], view[2]),
                                         base::Vector3f(light[0], light[1], light[2]));
    EXPECT_GT(c, 0.0f);
    EXPECT_NEAR(rgb[0], c, 1e-6f * c);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(rgb[2], 0.0f);
    white.evalBrdf(rgb, view, light);
    for (float v : rgb)
        EXPECT_NEAR(v, c, 1e-6f * c);
}

TEST(LegacyCarPaintDecoder, NegativeHueRotationsWrap)
{
    // Shared with the CPU decoder of material files: -90 equals 270.
    float a[3] = {0.9f, 0.3f, 0.1f}, b[3] = {0.9f, 0.3f, 0.1f};
    LUMERIX::decode::rotateHue(a, -90.0f);
    LUMERIX::decode::rotateHue(b, 270.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-6f);
    EXPECT_NE(a[0], 0.9f);
    // A rotation that lands a hair below 0 does not leave the colour as it was.
    float c[3] = {1.0f, 0.0f, 0.0f};
    LUMERIX::decode::rotateHue(c, -1e-6f);
    EXPECT_NEAR(c[0], 1.0f, 1e-5f);
}

TEST(LegacyCarPaintDecoder, TexturesUniformsAndProgramText)
{
    bd::cpa paint;
    readPaint(paint, legacytest::cpacBytes(legacytest::carPaintChunks()));
    EXPECT_EQ(paint.getNumTextures(bd::RENDER_GLSL), 4u);
    EXPECT_EQ(paint.getNumTextures(bd::RENDER_GLES), 4u);
    EXPECT_GT(paint.lightSpacing, 0.0f);
    bd::ShaderParameterMap parameters;
    paint.getShaderParameters(parameters, bd::RENDER_GLSL);
    EXPECT_EQ(std::get<float>(parameters.at("IOR")), 1.5f);
    EXPECT_NEAR(std::get<float>(parameters.at("CT_diffuse")), 0.3f, 1e-6f);
    EXPECT_EQ(std::get<std::vector<float>>(parameters.at("CT_coeffs")).size(), 3u);
    EXPECT_EQ(std::get<int>(parameters.at("btf_num_light_dirs")), 4);
    EXPECT_EQ(std::get<int>(parameters.at("btf_num_view_dirs")), 2);
    EXPECT_EQ(std::get<std::vector<int>>(parameters.at("btf_patch_size")), (std::vector<int>{2, 2}));
    EXPECT_EQ(std::get<std::vector<int>>(parameters.at("btf_synth_size")), (std::vector<int>{2, 1}));
    EXPECT_NEAR(std::get<float>(parameters.at("btf_view_parab_dist")), 0.12f, 1e-6f);
    EXPECT_NEAR(std::get<float>(parameters.at("btf_lightsigma_sqr")), paint.lightSpacing * paint.lightSpacing, 1e-7f);
    EXPECT_EQ(parameters.count("btf_view_polar_dist"), 0u);   // no area foreshortening
    for (const char* name : {"btf_rough_scale", "btf_spatial_scale", "hue_rot", "clearcoat_scale", "brdf_scale",
                             "flake_scale", "btf_flake_boost"})
        EXPECT_EQ(parameters.count(name), 1u) << name;
    bd::ShaderParameterMap only;
    paint.getShaderParameters(only, 5);
    EXPECT_EQ(only.size(), 2u);
    EXPECT_THROW(paint.getShaderParameters(only, 6), std::runtime_error);

    const char* const names[] = {"BRDFcolors", "BTFpatches", "BTFsynth", "BTFLightIndicesAndWeights"};
    for (unsigned i = 0; i < 4; ++i) {
        LUMERIX::decode::DecodedTexture t;
        paint.getTexture(i, bd::RENDER_GLSL, t, parameters);
        EXPECT_EQ(t.name, names[i]);
        LUMERIX::decode::DecodedTexture c;
        paint.getTexture(i, bd::RENDER_CGFX, c, parameters);
        EXPECT_EQ(c.name, std::string(names[i]) + "Sampler");
    }
    EXPECT_EQ(paint.getShaderSource(bd::RENDER_GLSL).rfind("#line", 0), 0u);
    EXPECT_THROW(paint.getShaderSource(bd::RENDER_CGFX), std::runtime_error);
    EXPECT_THROW(paint.getShaderSource(bd::RENDER_WEBGL), std::runtime_error);

    // No flakes: one GLES texture, and a synthesis texture below 2 texels
    // wide starts the program with NO_FLAKES.
    std::vector<CpacChunk> narrow = legacytest::carPaintChunks();
    narrow[1].payload = legacytest::metaPayload({}, 1, 1, 4);
    narrow.resize(4);
    bd::cpa flat;
    readPaint(flat, legacytest::cpacBytes(narrow));
    EXPECT_EQ(flat.getNumTextures(bd::RENDER_GLES), 1u);
    EXPECT_EQ(flat.getShaderSource(bd::RENDER_GLSL).rfind("#define NO_FLAKES\n#line", 0), 0u);
}

TEST(LegacyCarPaintDecoder, FactoryTakesCarPaintFiles)
{
    lxtest::TempDir dir;
    const std::string path = dir.path() + "/paint.cpa";
    legacytest::writeFile(path, legacytest::cpacBytes(legacytest::carPaintChunks()));
    auto decoder = bd::createDecoder(std::wstring(path.begin(), path.end()), 0, nullptr);
    ASSERT_NE(decoder, nullptr);
    auto* paint = dynamic_cast<bd::DecoderT<bd::cpa>*>(decoder.get());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->format().data.brdf.numLobes, 3);
    EXPECT_EQ(decoder->getWidth(), 4u);
    EXPECT_EQ(decoder->getLightDirections().size(), 4u);
    // The importance sampler's table comes from the paint's BRDF alone
    // (factorising it takes seconds: not here).
    boost::numeric::ublas::matrix<float> table;
    paint->format().tabulateBrdf(table, 16, 16, 128, 16, true);
    ASSERT_EQ(table.size1(), 2048u);
    ASSERT_EQ(table.size2(), 256u);
    // Row: half-vector azimuth 0, polar index 127 (nearly the normal);
    // column: view polar 0, azimuth 0, so the light is nearly the mirror of
    // the view and the lobes are at their brightest.
    EXPECT_GT(table(127, 0), table(0, 0));
    // A cut file is refused, not read as a paint without its last chunks.
    std::string cut = legacytest::cpacBytes(legacytest::carPaintChunks());
    cut.resize(cut.size() - 3);
    legacytest::writeFile(path, cut);
    EXPECT_EQ(bd::createDecoder(std::wstring(path.begin(), path.end()), 0, nullptr), nullptr);
}

} // namespace
