/*
 * Checks Texture::copyBlock for half and byte textures against a texel by texel model. Source
 * elements carry values derived from their index, so after a copy each target texel inside the
 * block can be matched to the source element it should come from, and each one outside to its old
 * value. The blocks in kBlocks serve both element types and must fit a 6 x 5 x 3 target and a 4 x
 * 4 x 2 source. Further tests cover self copies, refusals and empty blocks.
 */
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "SdkErrorText.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using LUMERIX::utils::Texture;

namespace {

using lxtest::sdkErrorOf;

// Element (x, y, z, c) of a w x h x d x ch texture holds a value that names its
// position, exactly representable in half for the small sizes used here.
template <typename T>
Texture<T> labelled(std::size_t w, std::size_t h, std::size_t d, std::size_t ch, float base)
{
    Texture<T> t;
    t.resize(w, h, d, ch);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = static_cast<T>(base + static_cast<float>(i));
    return t;
}

// x, y, z is the corner in the target, sx, sy, sz the corner in the source, and w, h, d the extent
// shared by both.
struct BlockCase {
    std::size_t x, y, z, sx, sy, sz, w, h, d;
};

template <typename T>
void checkCopy(const BlockCase& c)
{
    const std::size_t ch = 3;
    Texture<T> dst = labelled<T>(6, 5, 3, ch, 0.0f);
    const Texture<T> before = dst;
    const Texture<T> src = labelled<T>(4, 4, 2, ch, 200.0f);
    dst.copyBlock(c.x, c.y, c.z, src, c.sx, c.sy, c.sz, c.w, c.h, c.d);
    for (std::size_t z = 0; z < 3; ++z)
        for (std::size_t y = 0; y < 5; ++y)
            for (std::size_t x = 0; x < 6; ++x) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h && z >= c.z &&
                                    z < c.z + c.d;
                // For the block at (2, 1, 1) taken from (1, 2, 1), the first texel expects 200 +
                // ((1 * 4 + 2) * 4 + 1) * 3 = 275 in channel 0. The unsigned subtractions are
                // evaluated only inside the block, so they cannot wrap.
                for (std::size_t k = 0; k < ch; ++k) {
                    // Element index of the source texel by its own layout: ((z * 4 + y) * 4 + x) * 3 + k.
                    const float expected =
                        inside ? 200.0f + static_cast<float>(
                                              (((z - c.z + c.sz) * 4 + (y - c.y + c.sy)) * 4 + (x - c.x + c.sx)) * ch + k)
                               : static_cast<float>(before.texel(x, y, z)[k]);
                    // A fatal assertion returns from checkCopy only, so the calling loop still
                    // goes on to the next block.
                    ASSERT_EQ(static_cast<float>(dst.texel(x, y, z)[k]), expected)
                        << "texel " << x << "," << y << "," << z << " channel " << k;
                }
            }
}

const std::vector<BlockCase> kBlocks = {
    {0, 0, 0, 0, 0, 0, 4, 4, 2},   // the whole source
    {2, 1, 1, 1, 2, 1, 3, 2, 1},   // inner block into an inner position
    {5, 4, 2, 3, 3, 1, 1, 1, 1},   // last texel into the last texel
    {1, 3, 0, 0, 0, 0, 2, 2, 2},   // reaches the bottom edge of the target
};

TEST(TextureCopyBlock, HalfBlocksLandWhereAsked)
{
    for (const BlockCase& c : kBlocks)
        checkCopy<half>(c);
}

TEST(TextureCopyBlock, ByteBlocksLandWhereAsked)
{
    for (const BlockCase& c : kBlocks) {
        // Byte labels wrap at 256; keep them small by a zero base in the check.
        Texture<unsigned char> dst;
        dst.resize(6, 5, 3, 3);
        for (std::size_t i = 0; i < dst.elementCount(); ++i)
            dst.data()[i] = 1;
        Texture<unsigned char> src;
        src.resize(4, 4, 2, 3);
        // Source labels start at 2 and the target is filled with 1, so a copied byte never looks
        // like an untouched one.
        for (std::size_t i = 0; i < src.elementCount(); ++i)
            src.data()[i] = static_cast<unsigned char>(2 + i % 250);
        dst.copyBlock(c.x, c.y, c.z, src, c.sx, c.sy, c.sz, c.w, c.h, c.d);
        std::size_t copied = 0;
        for (std::size_t z = 0; z < 3; ++z)
            for (std::size_t y = 0; y < 5; ++y)
                for (std::size_t x = 0; x < 6; ++x) {
                    const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h && z >= c.z &&
                                        z < c.z + c.d;
                    for (std::size_t k = 0; k < 3; ++k) {
                        // Outside the block the unsigned differences may wrap, which does not
                        // matter because si is used only when inside is true.
                        const std::size_t si =
                            (((z - c.z + c.sz) * 4 + (y - c.y + c.sy)) * 4 + (x - c.x + c.sx)) * 3 + k;
                        const unsigned expected = inside ? 2 + si % 250 : 1;
                        ASSERT_EQ(dst.texel(x, y, z)[k], expected);
                        copied += inside ? 1 : 0;
                    }
                }
        // The loops count expected elements, 4 * 4 * 2 * 3 = 96 for the first block. A case
        // reaching past the target would count fewer, so this also guards the table.
        EXPECT_EQ(copied, c.w * c.h * c.d * 3);
    }
}

TEST(TextureCopyBlock, OverlappingBlockOfItselfCopiesTheOldValues)
{
    checkCopy<half>({0, 0, 0, 0, 0, 0, 1, 1, 1});
    Texture<half> t = labelled<half>(4, 4, 1, 1, 0.0f);
    // Texel (2, 2) must receive 5, the old (1, 1), although (1, 1) is itself overwritten with 0 by
    // the same call.
    t.copyBlock(1, 1, 0, t, 0, 0, 0, 3, 3, 1);
    for (std::size_t y = 1; y < 4; ++y)
        for (std::size_t x = 1; x < 4; ++x)
            EXPECT_EQ(static_cast<float>(*t.texel(x, y)), static_cast<float>((y - 1) * 4 + (x - 1)));
}

TEST(TextureCopyBlock, RefusesBlocksOutsideEitherTextureAndLeavesTheTarget)
{
    const Texture<half> src = labelled<half>(4, 4, 2, 3, 0.0f);
    const Texture<half> other = labelled<half>(4, 4, 2, 1, 0.0f);
    struct Bad {
        BlockCase c;
        const Texture<half>* source;
        const char* message;
    };
    // The first two entries end at column 1 + 4 = 5 of 4 and slice 1 + 2 = 3 of 2 in the source.
    // The last starts at the largest size_t, where y + h wraps to 1, so a plain sum compared with
    // the 5 rows would let it through.
    const std::vector<Bad> bad = {
        {{0, 0, 0, 1, 0, 0, 4, 1, 1}, &src, "lies outside the source"},
        {{0, 0, 0, 0, 0, 1, 1, 1, 2}, &src, "lies outside the source"},
        {{0, 0, 0, 0, 0, 0, 1, 1, 1}, &other, "channel counts differ"},
        {{5, 0, 0, 0, 0, 0, 2, 1, 1}, &src, "does not fit the target"},
        {{0, 0, 3, 0, 0, 0, 1, 1, 1}, &src, "does not fit the target"},
        {{0, static_cast<std::size_t>(-1), 0, 0, 0, 0, 1, 2, 1}, &src, "does not fit the target"},
    };
    for (const Bad& b : bad) {
        Texture<half> dst = labelled<half>(6, 5, 3, 3, 0.0f);
        const Texture<half> before = dst;
        const std::string message = sdkErrorOf([&] {
            dst.copyBlock(b.c.x, b.c.y, b.c.z, *b.source, b.c.sx, b.c.sy, b.c.sz, b.c.w, b.c.h, b.c.d);
        });
        EXPECT_NE(message.find(b.message), std::string::npos) << message;
        for (std::size_t i = 0; i < dst.elementCount(); ++i)
            ASSERT_EQ(static_cast<float>(dst.data()[i]), static_cast<float>(before.data()[i]));
    }
    // An empty block copies nothing, even at positions outside.
    Texture<half> dst = labelled<half>(6, 5, 3, 3, 0.0f);
    // Zero width alone makes the block empty, though height and depth are 1, so the range rules
    // above do not apply.
    dst.copyBlock(100, 100, 100, src, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(static_cast<float>(dst.data()[7]), 7.0f);
}

} // namespace
