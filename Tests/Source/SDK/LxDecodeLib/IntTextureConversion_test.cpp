// The scaled conversions of integer textures that the factorised BTF decoders
// use: the full signed 32-bit range maps onto 0..255 and onto -1..1.

#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <cstdint>

using LUMERIX::utils::Texture;

TEST(IntTextureConversion, ScaledToBytesAndFloats)
{
    constexpr int M = 2147483647;
    Texture<int> t;
    t.resize(5, 1, 1, 1);
    const int values[5] = {-7, 0, M, M / 2, -M};
    for (int i = 0; i < 5; ++i)
        t.data()[i] = values[i];

    Texture<unsigned char> bytes;
    t.convertToUChar(bytes);
    ASSERT_EQ(bytes.width(), 5u);
    // Negative values give 0; otherwise value * 255 / M + 0.5, truncated.
    const unsigned char expectedBytes[5] = {0, 0, 255, 127, 0};   // M / 2: 127.49999994 + 0.5
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bytes.data()[i], expectedBytes[i]) << values[i];

    Texture<float> floats;
    t.convertToFloat(floats);
    ASSERT_EQ(floats.width(), 5u);
    const float expectedFloats[5] = {static_cast<float>(-7.0 / M), 0.0f, 1.0f, static_cast<float>(0.5 - 0.5 / M),
                                     -1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(floats.data()[i], expectedFloats[i]) << values[i];

    // Back from floats with scaling: clamped to [-1, 1], floor(v * M + 0.5).
    Texture<float> source;
    source.resize(4, 1, 1, 1);
    const float in[4] = {-2.0f, -1.0f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i)
        source.data()[i] = in[i];
    Texture<int> back;
    back.assignFromFloat(source, true);
    const int expectedInts[4] = {-M, -M, 1073741824, M};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back.data()[i], expectedInts[i]) << in[i];
}
