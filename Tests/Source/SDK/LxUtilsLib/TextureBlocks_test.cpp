// The 8-bit forms of half textures: slices side by side, blocks quantised to
// bytes with their (minimum, range), and mirrored byte textures.

#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using LUMERIX::utils::Texture;

namespace {

TEST(TextureBlocks, TileSlicesLaysTheSlicesOutRowByRow)
{
    // In these cases the rows are the whole part of the depth's square root, and the columns are
    // the depth divided by the rows, rounded up: 17 slices give 4 rows of 5 tiles, three of them
    // unused.
    struct Case {
        std::size_t depth, tilesX, tilesY;
    } const cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 2, 2}, {5, 3, 2}, {16, 4, 4}, {17, 5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        Texture<half> t;
        t.resize(3, 2, c.depth, 2);
        // At most 204 elements, so the values are distinct, and a half holds such whole numbers
        // exactly.
        for (std::size_t i = 0; i < t.elementCount(); ++i)
            t.data()[i] = half(float(i % 1000));
        Texture<half> atlas;
        std::size_t tx = 0, ty = 0;
        t.tileSlices(atlas, tx, ty);
        EXPECT_EQ(tx, c.tilesX);
        EXPECT_EQ(ty, c.tilesY);
        ASSERT_EQ(atlas.width(), 3 * c.tilesX);
        ASSERT_EQ(atlas.height(), 2 * c.tilesY);
        ASSERT_EQ(atlas.depth(), 1u);
        // Goes over the unused tiles too, which must read 0. With three columns, slice 4 is tile
        // (1, 1) and starts at texel (3, 2).
        for (std::size_t i = 0; i < c.tilesX * c.tilesY; ++i)
            for (std::size_t y = 0; y < 2; ++y)
                for (std::size_t x = 0; x < 3; ++x)
                    for (std::size_t k = 0; k < 2; ++k) {
                        const float got = float(atlas.texel(3 * (i % c.tilesX) + x, 2 * (i / c.tilesX) + y)[k]);
                        EXPECT_EQ(got, i < c.depth ? float(t.texel(x, y, i)[k]) : 0.0f);
                    }
    }
}

TEST(TextureBlocks, QuantizeBlockSpreadsTheBlockOverTheBytes)
{
    Texture<half> t;
    t.resize(4, 3, 1, 2);
    // These values and the added eighths are exact in a half, so the minimum and range can be
    // compared exactly.
    const float values[] = {-1.0f, 0.5f, 2.0f, 1.25f, 0.0f, -0.25f};
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = half(values[i % 6] + float(i / 6) * 0.125f);
    Texture<unsigned char> bytes;
    bytes.resize(5, 5, 1, 2);
    float factors[2] = {0, 0};
    // The block of columns 1..2, rows 1..2, to (3, 2) of the bytes.
    t.quantizeBlock(1, 1, 2, 2, bytes, 3, 2, factors);
    // One minimum and one range cover both channels of the block together.
    float lo = 1e9f, hi = -1e9f;
    for (std::size_t y = 1; y < 3; ++y)
        for (std::size_t x = 1; x < 3; ++x)
            for (std::size_t k = 0; k < 2; ++k) {
                lo = std::min(lo, float(t.texel(x, y)[k]));
                hi = std::max(hi, float(t.texel(x, y)[k]));
            }
    EXPECT_EQ(factors[0], lo);
    EXPECT_EQ(factors[1], hi - lo);
    for (std::size_t y = 1; y < 3; ++y)
        for (std::size_t x = 1; x < 3; ++x)
            for (std::size_t k = 0; k < 2; ++k) {
                const float v = float(t.texel(x, y)[k]);
                // The cast cuts off the fraction: the minimum gives 0, the maximum 255, and
                // halfway, 127.5, gives 127.
                EXPECT_EQ(bytes.texel(x + 2, y + 1)[k], (unsigned char)((v - lo) / (hi - lo) * 255.0f));
            }
    // Negative targets mean the block's own position; a block of one value
    // gives bytes 0 and range 0 instead of a division by zero.
    Texture<half> flat;
    flat.resize(2, 2, 1, 1);
    for (std::size_t i = 0; i < 4; ++i)
        flat.data()[i] = half(0.75f);
    Texture<unsigned char> out;
    out.resize(2, 2, 1, 1);
    // A marker, so the 0 expected below proves that the byte was written.
    out.data()[3] = 99;
    flat.quantizeBlock(1, 1, 1, 1, out, -1, -1, factors);
    EXPECT_EQ(out.data()[3], 0);
    EXPECT_EQ(factors[0], 0.75f);
    EXPECT_EQ(factors[1], 0.0f);
    // Two columns from column 1 would run past the width of 2.
    EXPECT_THROW(flat.quantizeBlock(1, 1, 2, 1, out, -1, -1, factors), std::runtime_error);
    EXPECT_THROW(t.quantizeBlock(0, 0, 1, 1, out, 0, 0, factors), std::runtime_error);   // channels differ
}

TEST(TextureBlocks, FlipMirrorsTheSelectedAxes)
{
    Texture<unsigned char> t;
    t.resize(3, 2, 2, 2);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = (unsigned char)i;
    // Each bit switches one axis, so 0 leaves the texture as it is and 7 mirrors all three.
    for (int axes = 0; axes < 8; ++axes) {
        // Flips a copy, as t is the reference.
        Texture<unsigned char> f(t);
        const bool fx = axes & 1, fy = axes & 2, fz = axes & 4;
        f.flip(fx, fy, fz);
        for (std::size_t z = 0; z < 2; ++z)
            for (std::size_t y = 0; y < 2; ++y)
                for (std::size_t x = 0; x < 3; ++x)
                    for (std::size_t k = 0; k < 2; ++k)
                        EXPECT_EQ(f.texel(x, y, z)[k], t.texel(fx ? 2 - x : x, fy ? 1 - y : y, fz ? 1 - z : z)[k]);
    }
}

} // namespace
