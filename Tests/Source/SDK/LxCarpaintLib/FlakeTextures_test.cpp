// The GPU textures of the flake BTF: the atlas size search against a brute
// force over the candidate sizes, the tile layout, the single atlas with its
// mip levels and uniforms, the synthesis texture's layout, a round trip from
// every synthesis texel through the atlas back to the patch its map names,
// and the refusal of atlases that cannot hold or address their tiles.

#include <LUMERIX/carpaint/FlakeTextures.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace LUMERIX::carpaint;
using LUMERIX::decode::ShaderParameterMap;
using LUMERIX::utils::Texture;
using V3 = base::Vector3f;

// Patch p holds the value 1 + p + (x + 2y + 3c) / 1024 at texel (x, y),
// channel c: every texel of every patch is told apart.
float patchValue(std::size_t p, std::size_t x, std::size_t y, std::size_t c)
{
    return 1.0f + static_cast<float>(p) + static_cast<float>(x + 2 * y + 3 * c) / 1024.0f;
}

std::vector<V3> directions(std::size_t n)
{
    std::vector<V3> out;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = 0.1f * static_cast<float>(i);
        out.emplace_back(std::sin(t), 0.0f, std::cos(t));
    }
    return out;
}

// Lights on a spiral: no three in a line, no four on a circle.
std::vector<V3> spiral(std::size_t n)
{
    std::vector<V3> out;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = 0.2f + 0.05f * static_cast<float>(i), p = 2.4f * static_cast<float>(i);
        out.emplace_back(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
    }
    return out;
}

// A prepared BTF of `count` size x size patches, V views, L lights and maps
// of columns x rows entries, entry j of map k naming patch entry(k, j).
CarPaintBTF makeBtf(std::size_t count, std::size_t size, std::size_t V, std::size_t L, std::size_t columns,
                    std::size_t rows, bool mipLevels, std::uint32_t (*entry)(std::size_t, std::size_t))
{
    CarPaintBTF btf;
    btf.setup(3, size, size, columns * size, rows * size, 10.0f, false);
    btf.setDirections(directions(V), spiral(L));
    std::vector<Texture<half>> patches(count);
    for (std::size_t p = 0; p < count; ++p) {
        patches[p].resize(size, size, 1, 3);
        for (std::size_t y = 0; y < size; ++y)
            for (std::size_t x = 0; x < size; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    patches[p].texel(x, y)[c] = half(patchValue(p, x, y, c));
    }
    std::vector<std::uint32_t> table;
    for (std::size_t k = 0; k < V * L; ++k)
        for (std::size_t j = 0; j < columns * rows; ++j)
            table.push_back(entry(k, j));
    btf.setPatchesAndSynthTable(patches, table);
    btf.resynthesize(mipLevels, nullptr);
    return btf;
}

// The candidate sizes written out by hand, in the search order.
const std::vector<std::uint64_t> kCandidates = {
    128,  192,  160,  224,  256,  384,  320,  448,  512,  768,   640,   896,   1024,  1536,
    1280, 1792, 2048, 3072, 2560, 3584, 4096, 6144, 5120, 7168, 8192, 12288, 10240, 14336};
const std::vector<std::uint64_t> kPowers = {128, 256, 512, 1024, 2048, 4096, 8192};

// Brute force: among all (w, h) pairs the search may form (w at most
// `window` candidates after h in the list), the smallest area that holds
// the tiles, the earliest pair winning ties.
AtlasSize bruteForce(std::uint64_t count, std::uint64_t tw, std::uint64_t th, bool pow2)
{
    const auto& c = pow2 ? kPowers : kCandidates;
    const std::size_t window = pow2 ? 1 : 3;
    AtlasSize best{c.back(), c.back()};
    std::uint64_t bestArea = ~std::uint64_t(0);
    bool found = false;
    for (std::size_t k = 0; k < c.size(); ++k)
        for (std::size_t j = k; j < c.size() && j <= k + window; ++j)
            if ((c[j] / tw) * (c[k] / th) >= count && c[j] * c[k] < bestArea) {
                best = {c[j], c[k]};
                bestArea = c[j] * c[k];
                found = true;
            }
    // Nothing fits: the largest size; a fit never beats the largest area
    // otherwise (the largest square is where the search starts).
    if (!found || bestArea >= c.back() * c.back())
        return {c.back(), c.back()};
    return best;
}

TEST(FlakeTextures, AtlasSizeIsTheSmallestFittingCandidatePair)
{
    struct Case {
        std::uint64_t count, tw, th;
        bool pow2;
        std::uint64_t w, h; // 0: only the brute force
    };
    const Case cases[] = {
        {5, 64, 64, false, 192, 128}, // the published case
        {1, 64, 64, false, 128, 128}, {4, 64, 64, false, 128, 128}, {5, 64, 64, true, 256, 128},
        {169, 1, 64, false, 0, 0},    {10001, 64, 64, false, 0, 0}, {300, 16, 16, true, 0, 0},
        {77, 8, 8, false, 0, 0},      {100000, 64, 64, false, 14336, 14336}, {100000, 64, 64, true, 8192, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " tiles of " + std::to_string(c.tw) + " x " + std::to_string(c.th));
        const AtlasSize s = atlasSize(c.count, c.tw, c.th, c.pow2);
        const AtlasSize b = bruteForce(c.count, c.tw, c.th, c.pow2);
        EXPECT_EQ(s.width, b.width);
        EXPECT_EQ(s.height, b.height);
        if (c.w != 0) {
            EXPECT_EQ(s.width, c.w);
            EXPECT_EQ(s.height, c.h);
        }
    }
    EXPECT_THROW(atlasSize(3, 0, 64, false), std::runtime_error);
}

std::uint32_t firstPatches(std::size_t k, std::size_t j)
{
    return static_cast<std::uint32_t>((k + j) % 4);
}

TEST(FlakeTextures, LayoutPlacesSelectedPatchesRowByRowAndSharesOneFreeTile)
{
    // Six 64 x 64 patches; the first four selected.
    const CarPaintBTF btf = makeBtf(6, 64, 1, 4, 1, 1, false, firstPatches);
    AtlasSize size;
    std::vector<TilePlacement> tiles;
    btf.layoutPatches({0, 1, 2, 3}, false, size, tiles);
    EXPECT_EQ(size.width, 192u);
    EXPECT_EQ(size.height, 128u);
    ASSERT_EQ(tiles.size(), 6u);
    const std::int64_t expected[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {1, 1}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(tiles[i].column, expected[i][0]) << i;
        EXPECT_EQ(tiles[i].row, expected[i][1]) << i;
    }

    // Threshold 0 selects all in index order; a positive one the patches of
    // at least that deviation, by decreasing deviation.
    std::vector<std::uint32_t> selected;
    btf.selectPatches(0.0f, selected);
    EXPECT_EQ(selected, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    btf.selectPatches(1e-9f, selected);
    EXPECT_EQ(selected.size(), 6u);
    btf.selectPatches(1e6f, selected);
    EXPECT_TRUE(selected.empty());
}

TEST(FlakeTextures, SingleAtlasWithMipLevels)
{
    const CarPaintBTF btf = makeBtf(4, 16, 2, 4, 2, 2, true, firstPatches);
    std::vector<Texture<half>> out;
    ShaderParameterMap uniforms;
    buildPatchTextures(btf, out, 0.0f, true, false, false, true, -1, uniforms);
    ASSERT_EQ(out.size(), 1u);
    // Five tiles of 16 fit 128 x 128 (8 x 8 tiles); the atlas is 1.5 times as tall.
    const Texture<half>& atlas = out[0];
    EXPECT_EQ(atlas.width(), 128u);
    EXPECT_EQ(atlas.height(), 192u);
    EXPECT_EQ(std::get<int>(uniforms.at("NUM_MIP_LEVELS")), 5);
    const auto& offsets = std::get<std::vector<float>>(uniforms.at("btf_mip_offsets"));
    EXPECT_EQ(offsets, (std::vector<float>{0, 0, 0, 128, 64, 128, 96, 128, 112, 128}));
    EXPECT_EQ(std::get<std::vector<int>>(uniforms.at("btf_patch_size")), (std::vector<int>{16, 16}));
    EXPECT_EQ(std::get<std::vector<int>>(uniforms.at("btf_patchtex_size")), (std::vector<int>{128, 128}));

    // Level 0: patch p at tile (p, 0), texel for texel.
    for (std::size_t p = 0; p < 4; ++p)
        for (std::size_t y = 0; y < 16; y += 5)
            for (std::size_t x = 0; x < 16; x += 3)
                EXPECT_EQ(static_cast<float>(atlas.texel(16 * p + x, y)[1]), static_cast<float>(half(patchValue(p, x, y, 1))));
    // Level 1 (8 x 8 patches) at (0, 128): the mean of each 2 x 2 block.
    for (std::size_t p = 0; p < 4; ++p) {
        float mean = 0.0f;
        for (std::size_t k = 0; k < 4; ++k)
            mean += static_cast<float>(half(patchValue(p, 2 + k % 2, 4 + k / 2, 0)));
        EXPECT_NEAR(static_cast<float>(atlas.texel(8 * p + 1, 128 + 2)[0]), mean / 4, 2e-3) << p;
    }
    // Level 4 (1 x 1 patches) at (112, 128) stays zero.
    for (std::size_t x = 112; x < 120; ++x)
        EXPECT_EQ(static_cast<float>(atlas.texel(x, 128)[0]), 0.0f);
    // The free tile (4, 0) stays zero.
    EXPECT_EQ(static_cast<float>(atlas.texel(64 + 5, 7)[2]), 0.0f);

    // Separate levels: one image per level, each half the last.
    std::vector<Texture<half>> levels;
    ShaderParameterMap separate;
    buildPatchTextures(btf, levels, 0.0f, true, false, false, false, -1, separate);
    ASSERT_EQ(levels.size(), 5u);
    for (std::size_t l = 0; l < 5; ++l)
        EXPECT_EQ(levels[l].width(), 128u >> l);
    EXPECT_EQ(std::get<std::vector<int>>(separate.at("btf_patchtex_size")), (std::vector<int>{128, 128}));
    EXPECT_EQ(separate.count("NUM_MIP_LEVELS"), 0u);

    // A size limit that leaves out the two finest levels.
    ShaderParameterMap limited;
    buildPatchTextures(btf, out, 0.0f, true, false, false, true, 64, limited);
    EXPECT_EQ(std::get<int>(limited.at("NUM_MIP_LEVELS")), 3);
    EXPECT_EQ(std::get<std::vector<float>>(limited.at("btf_mip_offsets")),
              (std::vector<float>{0, 0, 0, 32, 16, 32, 0, 0, 0, 0}));
    EXPECT_EQ(out[0].width(), 32u);

    // Mip levels asked for but not prepared are refused.
    const CarPaintBTF flat = makeBtf(4, 16, 1, 4, 1, 1, false, firstPatches);
    EXPECT_THROW(buildPatchTextures(flat, out, 0.0f, true, false, false, true, -1, uniforms), std::runtime_error);
}

std::uint32_t spread(std::size_t k, std::size_t j)
{
    return static_cast<std::uint32_t>((7 * k + 3 * j) % 37);
}

TEST(FlakeTextures, SynthesisTextureLayoutAndRoundTrip)
{
    // 13 views x 13 lights, 64 entries per map (8 x 8), 37 patches of 4 x 4.
    const CarPaintBTF btf = makeBtf(37, 4, 13, 13, 8, 8, false, spread);
    Texture<unsigned char> synth;
    ShaderParameterMap uniforms;
    buildSynthTexture(btf, synth, 0.0f, false, false, uniforms);
    EXPECT_EQ(synth.width(), 128u);
    EXPECT_EQ(synth.height(), 128u);
    EXPECT_EQ(synth.channels(), 3u);
    EXPECT_EQ(std::get<std::vector<int>>(uniforms.at("btf_synthtex_size")), (std::vector<int>{128, 128}));

    std::vector<Texture<half>> atlas;
    buildPatchTextures(btf, atlas, 0.0f, false, false, false, true, -1, uniforms);
    const auto patch = std::get<std::vector<int>>(uniforms.at("btf_patch_size"));

    // Every texel of every map, decoded back: map k sits in column k mod 128,
    // rows from 64 (k / 128) on; the atlas tile it names holds the patch
    // the map's entry names.
    for (std::size_t k = 0; k < 169; ++k) {
        const std::size_t column = k % 128, top = 64 * (k / 128);
        for (std::size_t j = 0; j < 64; ++j) {
            const unsigned char* t = synth.texel(column, top + j);
            EXPECT_EQ(t[2], 0);
            const std::size_t x0 = t[0] * static_cast<std::size_t>(patch[0]);
            const std::size_t y0 = t[1] * static_cast<std::size_t>(patch[1]);
            const std::uint32_t p = spread(k, j);
            for (std::size_t y = 0; y < 4; ++y)
                for (std::size_t x = 0; x < 4; ++x)
                    ASSERT_EQ(static_cast<float>(atlas[0].texel(x0 + x, y0 + y)[0]),
                              static_cast<float>(half(patchValue(p, x, y, 0))))
                        << "map " << k << " entry " << j;
        }
    }
    // Map places beyond the 169 maps stay zero.
    for (std::size_t column = 41; column < 128; ++column)
        EXPECT_EQ(synth.texel(column, 64)[0] + synth.texel(column, 127)[1], 0);
}

TEST(FlakeTextures, WithoutFlakesBothAreBlackPixels)
{
    CarPaintBTF btf;
    btf.finishLoading(3);
    std::vector<Texture<half>> atlas;
    Texture<unsigned char> synth;
    ShaderParameterMap uniforms;
    buildPatchTextures(btf, atlas, 0.0f, true, false, false, true, -1, uniforms);
    buildSynthTexture(btf, synth, 0.0f, false, false, uniforms);
    ASSERT_EQ(atlas.size(), 1u);
    EXPECT_EQ(atlas[0].width() * atlas[0].height() * atlas[0].depth(), 1u);
    EXPECT_EQ(atlas[0].channels(), 3u);
    EXPECT_TRUE(isAllZero(atlas[0]));
    EXPECT_EQ(synth.elementCount(), 3u);
    EXPECT_EQ(synth.data()[0] + synth.data()[1] + synth.data()[2], 0);
    EXPECT_TRUE(uniforms.empty());
}

TEST(FlakeTextures, AtlasesThatCannotHoldOrAddressTheirTilesAreRefused)
{
    struct Case {
        const char* name;
        std::size_t patches;
        std::uint64_t size;
    };
    // 6 tiles of 8000: the largest atlas holds one. 70,000 tiles of 16: the
    // atlas holds them, but in more than 256 columns.
    const Case cases[] = {{"too few tiles", 6, 8000}, {"too many columns", 70000, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarPaintBTF btf;
        btf.setup(3, c.size, c.size, c.size, c.size, 10.0f, false);
        btf.patches.resize(c.patches);
        std::vector<Texture<half>> atlas;
        Texture<unsigned char> synth;
        ShaderParameterMap uniforms;
        try {
            if (c.patches == 6)
                buildPatchTextures(btf, atlas, 0.0f, false, false, false, true, -1, uniforms);
            else
                buildSynthTexture(btf, synth, 0.0f, false, false, uniforms);
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Flake atlas too large"), std::string::npos) << e.what();
        }
    }
    // The same 70,000 tiles still make an atlas: it can hold them.
    CarPaintBTF btf;
    btf.setup(3, 16, 16, 16, 16, 10.0f, false);
    btf.patches.resize(70000);
    AtlasSize size;
    std::vector<TilePlacement> tiles;
    btf.layoutPatches(std::vector<std::uint32_t>{0, 1, 2}, false, size, tiles);
    EXPECT_EQ(tiles[69999].column, 3);
}

} // namespace
