/*
 * Checks the plain value types in which decoders pass on their results: the texture record, the
 * map of shader parameters and the pixel output. The objects are built by hand, so no material and
 * no OpenGL context is needed. The tests pin default state, independence of copies, the order of
 * the variant's alternatives and what a move leaves behind.
 */
#include <LUMERIX/decode/core/DecodedTexture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

using LUMERIX::decode::DecodedTexture;
using LUMERIX::decode::PixelOutput;
using LUMERIX::decode::ShaderParameter;
using LUMERIX::decode::ShaderParameterMap;

TEST(DecodedTexture, DefaultsAreNearestFilteringClampedOnEveryAxis)
{
    const DecodedTexture t;
    // GL_NEAREST and GL_CLAMP_TO_EDGE as the OpenGL registry numbers them.
    EXPECT_EQ(t.minFilter, 0x2600);
    EXPECT_EQ(t.magFilter, 0x2600);
    EXPECT_EQ(t.wrapS, 0x812F);
    EXPECT_EQ(t.wrapT, 0x812F);
    EXPECT_EQ(t.wrapR, 0x812F);
    EXPECT_FALSE(t.isTextureArray);
    EXPECT_EQ(t.auxiliaryValues[0], 0.0f);
    EXPECT_EQ(t.auxiliaryValues[1], 0.0f);
    EXPECT_TRUE(t.floatLevels.empty() && t.halfLevels.empty() && t.byteLevels.empty());
}

TEST(DecodedTexture, CopiesKeepImagesAndStateIndependently)
{
    DecodedTexture t;
    t.name = "svbrdfTex";
    t.halfLevels.emplace_back();
    t.halfLevels.back().resize(2, 1, 3, 4);
    t.wrapS = LUMERIX::decode::gl::REPEAT;
    // The copy is made before the source is cleared, so it passes only if it owns its images.
    DecodedTexture copy = t;
    t.halfLevels.clear();
    ASSERT_EQ(copy.halfLevels.size(), 1u);
    EXPECT_EQ(copy.halfLevels[0].depth(), 3);
    EXPECT_EQ(copy.halfLevels[0].channels(), 4);
    EXPECT_EQ(copy.wrapS, 0x2901);
    EXPECT_EQ(copy.name, "svbrdfTex");
}

TEST(ShaderParameter, AlternativeIndexSurvivesCopiesOfTheMap)
{
    ShaderParameterMap map;
    map["flag"] = 1;
    map["scale"] = 0.5f;
    map["ids"] = std::vector<int>{1, 2};
    map["weights"] = std::vector<float>{0.25f};
    const ShaderParameterMap copy = map;
    // The positions are fixed as int, float, int list, float list; reordering the variant would
    // break code that goes by index().
    EXPECT_EQ(copy.at("flag").index(), 0u);
    EXPECT_EQ(copy.at("scale").index(), 1u);
    EXPECT_EQ(copy.at("ids").index(), 2u);
    EXPECT_EQ(copy.at("weights").index(), 3u);
    EXPECT_EQ(std::get<std::vector<int>>(copy.at("ids")), (std::vector<int>{1, 2}));
    // std::get does not convert: an int entry cannot be read as a float.
    EXPECT_THROW((void)std::get<float>(copy.at("flag")), std::bad_variant_access);
    // Plain byte order of the names: upper case before lower case.
    ShaderParameterMap ordered{{"b", 0}, {"B", 0}, {"a", 0}};
    EXPECT_EQ(ordered.begin()->first, "B");
}

TEST(PixelOutput, TakesTheStrideOverAndLeavesTheSourceEmpty)
{
    float pixels[6] = {};
    std::optional<std::uint64_t> stride = 4;
    const PixelOutput out(pixels, std::move(stride));
    EXPECT_EQ(out.data, pixels);
    ASSERT_TRUE(out.stride.has_value());
    EXPECT_EQ(*out.stride, 4u);
    // Moving a std::optional leaves the source engaged, so the constructor has to reset it
    // explicitly.
    EXPECT_FALSE(stride.has_value());

    const PixelOutput none(nullptr, std::optional<std::uint64_t>{});
    EXPECT_FALSE(none.stride.has_value());
}
