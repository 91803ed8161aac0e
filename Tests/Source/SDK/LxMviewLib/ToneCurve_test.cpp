/*
 * Checks the table that lutCurvesToTexture builds to invert tone curves: one row of 2048 inputs
 * with one channel per curve. Input i stands for d = i * range / 2047, and the entry is the index
 * of the last sample not above d, divided by the last index.
 */
#include <LUMERIX/mview/core/ToneCurve.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

#include <vector>

using namespace LUMERIX::mview;

namespace {

// Channels are interleaved: all curves of input i lie next to each other.
float at(const LUMERIX::utils::Texture<half>& t, std::size_t i, std::size_t j)
{
    return static_cast<float>(t.data()[i * t.channels() + j]);
}

} // namespace

TEST(ToneCurve, InvertsEachCurveAtTheLastSampleNotAboveTheInput)
{
    const float range = 2047.0f;   // input i is d = i
    const std::vector<std::vector<float>> curves = {
        {0.0f, 1.0f, 2.0f, 4.0f, 8.0f},   // 0: starts at 0
        {1.5f, 3.0f, 5000.0f},            // 1: first sample above range / 2047
        {},                               // 2: empty
        {3.0f},                           // 3: one sample
        {0.0f, 0.0f, 10.0f},              // 4: repeated samples
    };
    LUMERIX::utils::Texture<half> t;
    lutCurvesToTexture(t, curves, range);
    ASSERT_EQ(t.width(), 2048u);
    EXPECT_EQ(t.height(), 1u);
    EXPECT_EQ(t.depth(), 1u);
    ASSERT_EQ(t.channels(), 5u);

    struct Case {
        std::size_t input, curve;
        float expected;
    };
    // Input 3 on curve 0 passes the samples 0, 1 and 2 but not 4, so it gives 2 / 4 = 0.5. On
    // curve 4 input 0 takes the later of the two equal samples, 1 / 2. Empty and single-sample
    // curves give 0.
    const Case cases[] = {
        {0, 0, 0.0f},    {1, 0, 0.25f},  {3, 0, 0.5f},   {4, 0, 0.75f},  {7, 0, 0.75f},  {8, 0, 1.0f},
        {2047, 0, 1.0f}, {1, 1, 0.0f},   {2, 1, 0.0f},   {3, 1, 0.5f},   {2047, 1, 0.5f}, {0, 2, 0.0f},
        {2047, 2, 0.0f}, {0, 3, 0.0f},   {5, 3, 0.0f},   {0, 4, 0.5f},   {9, 4, 0.5f},   {10, 4, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << " curve " << c.curve);
        EXPECT_EQ(at(t, c.input, c.curve), c.expected);
    }
}

TEST(ToneCurve, ValuesAreRoundedToHalfAndScaledByTheRange)
{
    // 3000 samples 0, 1, 2, ...: position lo / 2999 rounded to half; with a
    // range of 1, input i has d = i / 2047 and finds lo = 0 until i = 2047.
    std::vector<float> ramp(3000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    LUMERIX::utils::Texture<half> t;
    lutCurvesToTexture(t, {ramp}, 2047.0f);
    // With one channel the index is the input itself; comparing bits pins the rounding exactly.
    EXPECT_EQ(t.data()[1000].bits(), half(1000.0f / 2999.0f).bits());
    EXPECT_EQ(at(t, 2047, 0), static_cast<float>(half(2047.0f / 2999.0f)));
    lutCurvesToTexture(t, {ramp}, 1.0f);
    EXPECT_EQ(at(t, 2046, 0), 0.0f);
    EXPECT_EQ(at(t, 2047, 0), static_cast<float>(half(1.0f / 2999.0f)));
}
