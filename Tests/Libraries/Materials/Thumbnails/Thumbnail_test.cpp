// Thumbnail buffers: interleaving, the opaque-alpha drop and copies.

#include <Libraries/Materials/Thumbnails/Thumbnail.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Libraries::Materials::Thumbnails::Thumbnail;

// Opaque means that each alpha value is exactly 1.0. The first half of the test passes such a
// plane, the second one with a single lower value.
TEST(Thumbnail, SetDataDropsOpaqueAlpha)
{
    const int w = 2, h = 2;
    std::shared_ptr<float[]> color(new float[w * h * 3]);
    for (int i = 0; i < w * h * 3; ++i)
        color[i] = static_cast<float>(i);
    std::shared_ptr<float[]> opaque(new float[w * h]{1.0f, 1.0f, 1.0f, 1.0f});
    Thumbnail t;
    t.setData(color, opaque, w, h, 3);
    EXPECT_FALSE(t.hasAlpha());
    EXPECT_EQ(t.channelCount(), 3);
    // The pointers are compared, not the values: without alpha there is nothing to interleave, and
    // the caller's buffer is kept as it is.
    EXPECT_EQ(t.data().get(), color.get());

    std::shared_ptr<float[]> half(new float[w * h]{1.0f, 1.0f, 0.5f, 1.0f});
    Thumbnail u;
    u.setData(color, half, w, h, 3);
    EXPECT_TRUE(u.hasAlpha());
    // This has to be an ASSERT, since the loop reads up to index 15, which a three-channel buffer
    // of 12 values does not have.
    ASSERT_EQ(u.channelCount(), 4);
    for (int p = 0; p < w * h; ++p) {
        // Pixel 2, channel 1 lies at 2 * 4 + 1 = 9 in the result and at 2 * 3 + 1 = 7 in the
        // source.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(u.data()[p * 4 + c], color[p * 3 + c]);
        EXPECT_EQ(u.data()[p * 4 + 3], half[p]);
    }
}

TEST(Thumbnail, DefaultsAndCopies)
{
    Thumbnail t;
    EXPECT_EQ(t.type(), 0);
    EXPECT_EQ(t.rightHanded(), -1);
    EXPECT_FALSE(t.hasAlpha());
    EXPECT_EQ(t.data(), nullptr);
    const float color[] = {0.1f, 0.2f, 0.3f};
    const float alpha[] = {0.0f};
    t.copyData(color, alpha, 1, 1, 3);
    ASSERT_EQ(t.channelCount(), 4);
    EXPECT_EQ(t.data()[2], 0.3f);
    EXPECT_EQ(t.data()[3], 0.0f);
    // The same object is reused, so the alpha channel of the copy before must not survive.
    t.copyPackedData(color, 1, 1, 3);
    EXPECT_EQ(t.channelCount(), 3);
    EXPECT_EQ(t.data()[1], 0.2f);
}

} // namespace
