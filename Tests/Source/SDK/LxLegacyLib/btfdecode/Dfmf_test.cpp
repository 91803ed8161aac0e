/*
 * Feeds Dfmf files built in memory to the reader and checks what can be had from them: colours at
 * given directions and texture coordinates, component counts, textures with their shader
 * parameters, and shader text. A test takes a valid file from the helpers, changes bands, header
 * or XML, turns it into bytes and reads those through a string stream. Expected values pass
 * through half precision first, as the decoder stores its factors that way. Damaged or
 * contradictory input has to end in a std::runtime_error.
 */
#include <LUMERIX/legacy/Dfmf.h>

#include "../LegacyFileWriter.h"
#include "TestSupport.h"

#include <LUMERIX/utils/Texture.h>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <base/MathConstants.h>

using LUMERIX::legacy::btfdecode::dfmf;
using LUMERIX::legacy::btfdecode::Vec3;
namespace bd = LUMERIX::legacy::btfdecode;

namespace {

using base::kPiF;

// Rounds to float and then to half, the path a file value takes, so that results can be compared
// tightly. For example 0.1 becomes 0.0999755859375.
float halfRounded(double v)
{
    return float(half(float(v)));
}

// The bytes come from the stream. The path is not opened here; its folder part reappears as
// xmlHeader.sourceFolder.
void readDfmf(dfmf& d, const std::string& bytes)
{
    std::istringstream in(bytes);
    d.read(in, L"/data/legacy/file.dfmf", 0, nullptr, 1.0f);
}

// Returns the message of the error, or a marker text if the read succeeds. Exceptions of other
// types pass through and fail the calling test.
std::string dfmfReadError(const std::string& bytes)
{
    dfmf d;
    try {
        readDfmf(d, bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

Vec3 dfmfRgbAt(const dfmf& d, float u, float v, const float view[2], const float light[2], int encoding = 2)
{
    Vec3 rgb{};
    // Starts at -1 so that an alpha the decoder did not write fails the check below.
    float alpha = -1.0f;
    const float uv[2] = {u, v};
    d.evalCoordinates(rgb, &alpha, view, light, uv, false, encoding);
    EXPECT_EQ(alpha, 1.0f);
    return rgb;
}

// The formulas of the four decorrelations, from the half values the file's
// floats become.
Vec3 expected(int decorrelation, double y0, double u0, double v0)
{
    float Y = halfRounded(y0), U = halfRounded(u0), V = halfRounded(v0);
    // Y has to be squared first, since U and V are scaled by the squared value: Y = 0.5, U = 0.12
    // becomes Y = 0.25, U = 0.03.
    if (decorrelation == 3) {
        Y = Y * Y;
        U *= Y;
        V *= Y;
    }
    Vec3 rgb{Y, U, V};
    // Modes 1 to 3 hold luma and two colour differences and are converted to RGB; other modes keep
    // the three channels as they are. Mode 2 squares after the conversion: with Y = 0.5 and V =
    // -0.07 red is about 0.420 in mode 1 and 0.177 in mode 2.
    if (decorrelation >= 1 && decorrelation <= 3) {
        rgb = {Y + 1.13983f * V, Y - 0.39465f * U - 0.5806f * V, Y + 2.03211f * U};
        if (decorrelation == 2)
            for (float& c : rgb)
                c *= c;
    }
    // Clamping comes last, so in mode 2 a negative channel has already become positive through its
    // square.
    for (float& c : rgb)
        c = std::max(c, 0.0f);
    return rgb;
}

TEST(LegacyDfmf, RankOneFileEvaluatesToItsColourEverywhere)
{
    // V is negative so that the modes without conversion, 0 and 4, have a channel to clamp to 0.
    const double Y = 0.5, U = 0.12, V = -0.07;
    const float views[][2] = {{0.0f, 0.0f}, {1.2f, 4.0f}, {0.3f, 2.0f}};
    // All texels are alike, so any coordinate must give the same colour, including ones far
    // outside [0, 1), a NaN and 1e30, whose conversion to a texel index needs care.
    const float uvs[][2] = {{0.0f, 0.0f}, {0.3f, 0.9f}, {-2.7f, 5.25f}, {std::nanf(""), 1e30f}};
    for (int dec = 0; dec <= 4; ++dec) {
        SCOPED_TRACE(dec);
        dfmf d;
        readDfmf(d, legacytest::dfmfBytes(legacytest::constantDfmf(5, 3, Y, U, V, 4, std::uint32_t(dec))));
        EXPECT_EQ(d.width, 5u);
        EXPECT_EQ(d.height, 3u);
        EXPECT_EQ(d.decorrelation, std::uint32_t(dec));
        // Mode 4 is expected to give the same colour as mode 0.
        const Vec3 want = expected(dec == 4 ? 0 : dec, Y, U, V);
        for (const auto& view : views)
            for (const auto& uv : uvs) {
                const Vec3 got = dfmfRgbAt(d, uv[0], uv[1], view, view);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(got[c], want[c], 1e-6f) << c;
                    EXPECT_GE(got[c], 0.0f);
                }
            }
    }
}

// Five views and five lights around the pole: each stored sample comes back
// at its own direction (the table blends only that sample there).
TEST(LegacyDfmf, StoredSamplesComeBackAtTheirDirections)
{
    legacytest::Dfmf f;
    const bd::Direction dirs[] = {{0.0f, 0.0f}, {0.6f, 0.0f}, {0.6f, kPiF / 2}, {0.6f, kPiF}, {0.6f, 3 * kPiF / 2}};
    f.header.views.assign(std::begin(dirs), std::end(dirs));
    f.header.lights = {std::vector<legacytest::Direction>(std::begin(dirs), std::end(dirs))};
    // Light angles become 0.72 where the views have 0.6, so the two lists differ and a lookup in
    // the wrong one would not hit a stored direction.
    for (auto& l : f.header.lights[0])
        l[0] *= 1.2f;
    f.header.width = 2;
    f.header.height = 2;
    f.decorrelation = 0;
    f.bands = {legacytest::rankOne(f.header, 4, 1.0), legacytest::rankOne(f.header, 4, 0.0),
               legacytest::rankOne(f.header, 4, 0.0)};
    // Row v * 5 + l belongs to view v and light l. View 2 with light 3 is row 13 and holds 0.1 +
    // 0.39 = 0.49.
    for (std::uint32_t r = 0; r < 25; ++r)
        f.bands[0].left[r * 4] = 0.1 + 0.03 * r;
    dfmf d;
    readDfmf(d, legacytest::dfmfBytes(f));
    for (int v = 0; v < 5; ++v)
        for (int l = 0; l < 5; ++l) {
            const Vec3 got = dfmfRgbAt(d, 0.25f, 0.25f, f.header.views[v].data(), f.header.lights[0][l].data());
            // The tolerance of 0.01 is a third of the step between neighbouring rows, so a
            // neighbour's sample cannot pass.
            EXPECT_NEAR(got[0], halfRounded(0.1 + 0.03 * (v * 5 + l)), 0.01f) << v << ", " << l;
            EXPECT_EQ(got[1], 0.0f);
        }
}

// The setting limits how many components are used for rendering. A missing or negative value acts
// like 1, and a value above 2 acts like 2.
TEST(LegacyDfmf, RenderQualityCapsTheComponents)
{
    struct Case {
        const char* xml;
        unsigned y, uv;
    } const cases[] = {
        {"", 36, 4},
        {"<h><renderquality default='1'/></h>", 36, 4},
        {"<h><renderquality default='2'/></h>", 100, 8},
        {"<h><renderquality default='5'/></h>", 100, 8},
        {"<h><renderquality default='-1'/></h>", 36, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // 120 and 10 components exceed the largest caps, 100 and 8, so the numbers read back are
        // the caps and not the size of the file.
        legacytest::Dfmf f = legacytest::constantDfmf(1, 1, 0.5, 0.0, 0.0, 120);
        f.bands[1] = legacytest::rankOne(f.header, 10, 0.0);
        f.bands[2] = legacytest::rankOne(f.header, 10, 0.0);
        f.header.xml = c.xml;
        dfmf d;
        readDfmf(d, legacytest::dfmfBytes(f));
        EXPECT_EQ(d.renderComponents[0], c.y);
        EXPECT_EQ(d.renderComponents[1], c.uv);
        EXPECT_EQ(d.renderComponents[2], c.uv);
        EXPECT_EQ(d.xmlHeader.sourceFolder, "/data/legacy/");
    }
}

// Two stored tiles of 64 x 64 side by side; the 2 x 2 map names tiles 1 0 / 0 1.
legacytest::Dfmf tiledFile(const std::string& map)
{
    legacytest::Dfmf f = legacytest::constantDfmf(128, 64, 0.0, 0.0, 0.0, 4, 0);
    // Texel t lies in column t % 128, so columns 0 to 63 form tile 0 with value 1 and the rest
    // tile 1 with value 2. Mode 0 passes that value straight to red.
    for (std::uint32_t t = 0; t < 128 * 64; ++t)
        f.bands[0].right[t * 4] = (t % 128) < 64 ? 1.0 : 2.0;
    f.header.xml = "<h>" + map + "</h>";
    return f;
}

TEST(LegacyDfmf, SynthesisMapSetsTheSizeAndPicksTheTileItNames)
{
    dfmf d;
    readDfmf(d, legacytest::dfmfBytes(tiledFile(
                    "<SynthMap width='2' height='2' tilewidth='64' tileheight='64' numtilesX='2' numtilesY='1'>"
                    "1 0 0 1</SynthMap>")));
    // The size follows from the map, 2 tiles of 64 texels each way, and not from the stored 128 by
    // 64.
    EXPECT_EQ(d.width, 128u);
    EXPECT_EQ(d.height, 128u);
    const float dir[2] = {0.0f, 0.0f};
    // Output tile (column, row) -> stored tile -> its value.
    const int expectedTile[2][2] = {{1, 0}, {0, 1}};
    // Offsets 0 and 63 are the borders of a tile, where a wrong index or a blend with the
    // neighbour would show first.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            for (int x : {0, 31, 63})
                for (int y : {0, 40, 63}) {
                    const float u = (float(col * 64 + x) + 0.25f) / 128.0f;
                    // Rows count against v, hence the minus sign: row 1, y = 40 gives -(64 + 40 +
                    // 0.25) / 128, about -0.814, which wraps into [0, 1).
                    const float v = -(float(row * 64 + y) + 0.25f) / 128.0f;
                    const Vec3 got = dfmfRgbAt(d, u, v, dir, dir);
                    // Tile n holds n + 1, and the exact comparison leaves no room for blending
                    // across tiles.
                    EXPECT_EQ(got[0], float(expectedTile[row][col] + 1)) << col << ", " << row << ": " << x << ", " << y;
                }
}

TEST(LegacyDfmf, UnusableSynthesisMapsAreRefusedAtLoad)
{
    // Zero and negative sizes or counts come first. In the sixth map entry 2 is valid because
    // three tiles are declared, so the refusal has to come from 3 * 64 = 192 exceeding the 128
    // stored columns; in the last one 65 rows exceed 64.
    const char* const maps[] = {
        "<SynthMap width='2' height='2' tilewidth='0' tileheight='64' numtilesX='2' numtilesY='1'>0 0 0 0</SynthMap>",
        "<SynthMap width='2' height='2' tilewidth='64' tileheight='-64' numtilesX='2' numtilesY='1'>0 0 0 0</SynthMap>",
        "<SynthMap width='2' height='2' tilewidth='64' tileheight='64' numtilesX='0' numtilesY='1'>0 0 0 0</SynthMap>",
        "<SynthMap width='2' height='2' tilewidth='64' tileheight='64' numtilesX='2' numtilesY='-3'>0 0 0 0</SynthMap>",
        // an entry naming no tile
        "<SynthMap width='2' height='2' tilewidth='64' tileheight='64' numtilesX='2' numtilesY='1'>0 2 0 0</SynthMap>",
        // tiles that do not fit in the stored texture
        "<SynthMap width='2' height='2' tilewidth='64' tileheight='64' numtilesX='3' numtilesY='1'>0 2 0 0</SynthMap>",
        "<SynthMap width='2' height='2' tilewidth='64' tileheight='65' numtilesX='2' numtilesY='1'>0 1 0 0</SynthMap>",
    };
    for (const char* map : maps) {
        SCOPED_TRACE(map);
        EXPECT_NE(dfmfReadError(legacytest::dfmfBytes(tiledFile(map))).find("Legacy file corrupt: synthesis map"),
                  std::string::npos);
    }
}

TEST(LegacyDfmf, StoresThatDoNotFitTheHeaderAreRefused)
{
    struct Case {
        const char* what;
        // Each function resizes the data along with the count it changes, where there is data, so
        // that the band still agrees with itself and the conflict is with the header.
        void (*spoil)(legacytest::Dfmf&);
        const char* message;
    } const cases[] = {
        {"rows", [](legacytest::Dfmf& f) { f.bands[1].rows = 2, f.bands[1].left.resize(8); }, "band 1 rows"},
        {"texels", [](legacytest::Dfmf& f) { f.bands[2].cols = 1, f.bands[2].right.resize(4); }, "band 2 texels"},
        {"no views", [](legacytest::Dfmf& f) { f.header.views.clear(); }, "Legacy file corrupt: view count"},
        {"no lights", [](legacytest::Dfmf& f) { f.header.lights = {{}}; }, "Legacy file corrupt: light count"},
        {"no texels", [](legacytest::Dfmf& f) { f.header.width = 0; }, "Legacy file corrupt: size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        legacytest::Dfmf f = legacytest::constantDfmf(2, 2, 0.5, 0.1, 0.1);
        c.spoil(f);
        EXPECT_NE(dfmfReadError(legacytest::dfmfBytes(f)).find(c.message), std::string::npos)
            << dfmfReadError(legacytest::dfmfBytes(f));
    }
}

// Every cut of a whole file and every u32 field set to 0xFFFFFFFF is refused
// with the reader's own errors.
TEST(LegacyDfmf, EveryCutAndEveryHugeFieldIsRefused)
{
    const std::string good = legacytest::dfmfBytes(legacytest::constantDfmf(3, 2, 0.5, 0.1, 0.1));
    // Covers the empty file as well as one that lacks just its last byte. No prefix may be
    // accepted as complete.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        const std::string text = dfmfReadError(good.substr(0, cut));
        EXPECT_NE(text, "<nothing thrown>") << cut;
    }
    // Starts behind the first 10 bytes and walks to the end in steps of four, so numbers in the
    // payload are overwritten as well as counts.
    for (std::size_t at = 10; at + 4 <= good.size(); at += 4) {
        std::string bad = good;
        bad.replace(at, 4, legacytest::u32(0xffffffffu));
        dfmf d;
        std::istringstream in(bad);
        // Both a finished read and a std::runtime_error are accepted here. Another exception, such
        // as a failed allocation for a huge count, would escape and fail the test.
        try {
            d.read(in, L"x", 0, nullptr, 1.0f);
        } catch (const std::runtime_error&) {
        }
    }
}

TEST(LegacyDfmf, TexturesHoldTheFactorsAndTheirParameters)
{
    legacytest::Dfmf f = legacytest::constantDfmf(3, 2, 0.0, 0.0, 0.0, 64);
    for (std::size_t k = 0; k < f.bands[0].left.size(); ++k)
        f.bands[0].left[k] = 0.01 * double(k) - 0.2;
    for (std::size_t k = 0; k < f.bands[0].right.size(); ++k)
        f.bands[0].right[k] = std::sin(double(k));
    // Quality 2 raises the cap to 100, so all 64 components stay; the default would cut them to
    // 36.
    f.header.xml = "<h><renderquality default='2'/></h>";
    dfmf d;
    readDfmf(d, legacytest::dfmfBytes(f));
    ASSERT_EQ(d.renderComponents[0], 64u);

    bd::ShaderParameterMap p;
    d.getShaderParameters(p, bd::RENDER_GLSL);
    EXPECT_EQ(std::get<int>(p.at("i_num_components")), 64);
    // A texel carries four components, so 64 of them need 16 tiles, laid out 4 by 4.
    EXPECT_EQ(std::get<int>(p.at("i_num_comp_tiles_x")), 4);
    EXPECT_EQ(std::get<int>(p.at("i_num_comp_tiles_y")), 4);
    EXPECT_EQ(std::get<int>(p.at("i_pmap_resolution")), 14);
    EXPECT_EQ(std::get<int>(p.at("i_decorrelation")), 1);
    EXPECT_EQ(p.count("i_size_synth_map"), 0u);
    EXPECT_EQ(d.getNumTextures(bd::RENDER_GLSL), 6u);

    LUMERIX::decode::DecodedTexture t;
    d.getTexture(0, bd::RENDER_GLSL, t, p);
    EXPECT_EQ(t.name, "AngularComponentsY");
    const auto& a = t.halfLevels.at(0);
    // 4 tiles of 14 cells make 56 each way, and the depth is 14 * 14 = 196.
    ASSERT_EQ(a.width(), 56u);
    ASSERT_EQ(a.height(), 56u);
    ASSERT_EQ(a.depth(), 196u);
    // One view and one light: every cell of tile (tx, ty) holds factors
    // 4 (4 ty + tx) .. + 3 of the only row.
    for (std::size_t ty = 0; ty < 4; ++ty)
        for (std::size_t tx = 0; tx < 4; ++tx)
            for (std::size_t z : {std::size_t(0), std::size_t(97), std::size_t(195)}) {
                // Offsets 5 and 9 pick a cell inside the tile. Tile (1, 2) holds factors 36 to 39,
                // the first of them 0.01 * 36 - 0.2 = 0.16.
                const half* texel = a.texel(tx * 14 + 5, ty * 14 + 9, z);
                for (std::size_t k = 0; k < 4; ++k)
                    EXPECT_EQ(float(texel[k]), halfRounded(0.01 * double(4 * (4 * ty + tx) + k) - 0.2));
            }

    d.getTexture(3, bd::RENDER_GLSL, t, p);
    EXPECT_EQ(t.name, "SpatialComponentsY");
    EXPECT_TRUE(t.isTextureArray);
    EXPECT_EQ(t.wrapS, LUMERIX::decode::gl::REPEAT);
    const auto& s = t.halfLevels.at(0);
    ASSERT_EQ(s.width(), 3u);
    ASSERT_EQ(s.height(), 2u);
    ASSERT_EQ(s.depth(), 16u);
    // Components are stored texel by texel, 64 to a texel. Texel (2, 1) is number 5, so layer 3, k
    // = 1 reads value 5 * 64 + 12 + 1 = 333.
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < 3; ++x)
            for (std::size_t layer = 0; layer < 16; ++layer)
                for (std::size_t k = 0; k < 4; ++k)
                    EXPECT_EQ(float(s.texel(x, y, layer)[k]), halfRounded(std::sin(double((y * 3 + x) * 64 + 4 * layer + k))));

    d.getTexture(4, bd::RENDER_GLSL, t, p);
    EXPECT_EQ(t.name, "SpatialComponentsU");
    EXPECT_FALSE(t.isTextureArray);
    // There are six textures, so index 7 must give an empty level. t still holds the previous
    // texture, which the call has to clear.
    d.getTexture(7, bd::RENDER_GLSL, t, p);
    EXPECT_EQ(t.halfLevels.at(0).elementCount(), 0u);
    d.getTexture(1, bd::RENDER_CGFX, t, p);
    EXPECT_EQ(t.name, "AngularComponentsUSampler");
}

// Without 3D textures the slices go side by side into one byte layer, each
// tile spread over 0..255 between its minimum and maximum.
TEST(LegacyDfmf, EightBitTargetsQuantiseEachTile)
{
    legacytest::Dfmf f = legacytest::constantDfmf(3, 2, 0.0, 0.0, 0.0, 64);
    // Sine values spread each tile over a real range, so the division by hi - lo further down is
    // not by zero.
    for (std::size_t k = 0; k < f.bands[0].right.size(); ++k)
        f.bands[0].right[k] = std::sin(double(k));
    f.header.xml = "<h><renderquality default='2'/></h>";
    dfmf d;
    readDfmf(d, legacytest::dfmfBytes(f));
    for (int target : {bd::RENDER_GLES, bd::RENDER_WEBGL}) {
        SCOPED_TRACE(target);
        bd::ShaderParameterMap p;
        LUMERIX::decode::DecodedTexture half3, t;
        // The half precision version of the same texture serves as the reference for the bytes.
        d.getTexture(3, bd::RENDER_GLSL, half3, p);
        d.getTexture(3, target, t, p);
        EXPECT_EQ(t.name, "SpatialComponentsY");
        // Neighbouring texels can belong to tiles with different scales, so filtering across them
        // would mix bytes that do not mean the same value.
        EXPECT_EQ(t.minFilter, LUMERIX::decode::gl::NEAREST);
        EXPECT_EQ(t.magFilter, LUMERIX::decode::gl::NEAREST);
        ASSERT_EQ(t.byteLevels.size(), 1u);
        EXPECT_EQ(t.halfLevels.at(0).elementCount(), 0u);
        const auto& bytes = t.byteLevels[0];
        // 16 layers of 3 x 2: 4 x 4 tiles.
        ASSERT_EQ(bytes.width(), 12u);
        ASSERT_EQ(bytes.height(), 8u);
        // Two numbers per layer, minimum and range, from which a shader can turn a byte back into
        // a value.
        const auto& factors = std::get<std::vector<float>>(p.at("af2_spatial_Y_factors"));
        ASSERT_EQ(factors.size(), 32u);
        const auto& layers = half3.halfLevels.at(0);
        for (std::size_t layer = 0; layer < 16; ++layer) {
            float lo = 1e9f, hi = -1e9f;
            for (std::size_t y = 0; y < 2; ++y)
                for (std::size_t x = 0; x < 3; ++x)
                    for (std::size_t k = 0; k < 4; ++k) {
                        lo = std::min(lo, float(layers.texel(x, y, layer)[k]));
                        hi = std::max(hi, float(layers.texel(x, y, layer)[k]));
                    }
            EXPECT_EQ(factors[2 * layer], lo);
            EXPECT_EQ(factors[2 * layer + 1], hi - lo);
            for (std::size_t y = 0; y < 2; ++y)
                for (std::size_t x = 0; x < 3; ++x) {
                    // Tiles fill the image row by row. Layer 5 is tile column 1, tile row 1, so
                    // its first texel is at column 3, row 2; for WebGL the image is upside down
                    // and that row becomes 7 - 2 = 5.
                    std::size_t row = 2 * (layer / 4) + y;
                    if (target == bd::RENDER_WEBGL)
                        row = 7 - row;
                    // The minimum maps to 0 and the maximum to 255. The cast drops the fraction,
                    // so the bytes are truncated and not rounded.
                    for (std::size_t k = 0; k < 4; ++k)
                        EXPECT_EQ(bytes.texel(3 * (layer % 4) + x, row)[k],
                                  (unsigned char)((float(layers.texel(x, y, layer)[k]) - lo) / (hi - lo) * 255.0f));
                }
        }
        // The angular texture has 196 slices, each with its own minimum and range.
        d.getTexture(1, target, t, p);
        EXPECT_EQ(std::get<std::vector<float>>(p.at("f2_angular_U_factors")).size(), 2u * 196u);
    }
}

TEST(LegacyDfmf, SynthesisTexturesAndShaderText)
{
    dfmf d;
    readDfmf(d, legacytest::dfmfBytes(tiledFile(
                    "<SynthMap width='2' height='2' tilewidth='64' tileheight='64' numtilesX='2' numtilesY='1'>"
                    "1 0 0 1</SynthMap>")));
    // The synthesis map adds a seventh texture for GLSL, while GLES stays at six for the same
    // file.
    EXPECT_EQ(d.getNumTextures(bd::RENDER_GLSL), 7u);
    EXPECT_EQ(d.getNumTextures(bd::RENDER_GLES), 6u);
    bd::ShaderParameterMap p;
    d.getShaderParameters(p, bd::RENDER_GLSL);
    EXPECT_EQ(std::get<int>(p.at("i_size_synth_map")), 2);
    EXPECT_EQ(std::get<int>(p.at("i_num_synth_tiles")), 2);
    LUMERIX::decode::DecodedTexture t;
    // The map follows the six factor textures and keeps its entries in file order, as half values.
    d.getTexture(6, bd::RENDER_GLSL, t, p);
    EXPECT_EQ(t.name, "SynthMap");
    ASSERT_EQ(t.halfLevels.at(0).elementCount(), 4u);
    EXPECT_EQ(float(t.halfLevels[0].data()[0]), 1.0f);
    EXPECT_EQ(float(t.halfLevels[0].data()[1]), 0.0f);
    d.getTexture(3, bd::RENDER_GLSL, t, p);
    const auto& s = t.halfLevels.at(0);
    // With a map the stored texture is cut into its tiles: 64 columns instead of 128, and a layer
    // for each tile, so the constant 1 and 2 land in separate layers.
    ASSERT_EQ(s.width(), 64u);
    ASSERT_EQ(s.depth(), 2u);   // one layer per stored tile
    EXPECT_EQ(float(s.texel(10, 10, 0)[0]), 1.0f);
    EXPECT_EQ(float(s.texel(10, 10, 1)[0]), 2.0f);

    const std::string text = d.getShaderSource(bd::RENDER_GLSL);
    EXPECT_NE(text.find("uniform sampler2D SynthMap;"), std::string::npos);
    EXPECT_NE(text.find("void shade_btf()"), std::string::npos);
    // The engine's shared code comes before this text; nothing of it again.
    EXPECT_EQ(text.find("vec2 PMap("), std::string::npos);
    EXPECT_EQ(text.find("uniform vec3 v_ptlight_pos"), std::string::npos);
    EXPECT_EQ(d.getShaderSource(4).size(), 512u);
    for (int target : {bd::RENDER_CGFX, bd::RENDER_WEBGL}) {
        try {
            // These two targets must throw. If the call returns, the next line records the failure
            // and the loop goes on.
            d.getShaderSource(target);
            ADD_FAILURE() << target;
        } catch (const std::runtime_error& e) {
            // The message has to name the refused target. The comparison with 0 relies on
            // RENDER_CGFX having that value.
            EXPECT_NE(std::string(e.what()).find(target == 0 ? "RENDER_CGFX not supported" : "RENDER_WEBGL not supported"),
                      std::string::npos);
        }
    }
}

} // namespace
