// Quantiles of half values: the position rule floor(q * count) with q as a
// float, strides, and NaN values left out of the order.

#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using LUMERIX::utils::quantileOfHalfValues;

namespace {

// 0, 1, ..., n - 1 in a shuffled order: the k-th smallest is k itself.
std::vector<half> shuffledRamp(std::size_t n, std::size_t nanCount = 0)
{
    std::vector<half> values;
    for (std::size_t i = 0; i < n; ++i)
        values.push_back(half(static_cast<float>(i)));
    for (std::size_t i = 0; i < nanCount; ++i)
        values.push_back(half(std::numeric_limits<float>::quiet_NaN()));
    std::mt19937 random(7);
    std::shuffle(values.begin(), values.end(), random);
    return values;
}

TEST(HalfQuantile, PositionIsTheFloorOfQTimesCount)
{
    struct Case {
        const char* what;
        float q;
        std::size_t n;
        std::size_t nans;
        float expected;
    };
    const Case cases[] = {
        {"1000 values: 0.01 as float is below 0.01, k = 9", 0.01f, 1000, 0, 9.0f},
        {"1001 values: k = 10", 0.01f, 1001, 0, 10.0f},
        {"NaN values do not count", 0.01f, 1000, 500, 9.0f},
        {"median", 0.5f, 101, 0, 50.0f},
        {"q 1 is limited to the last value", 1.0f, 50, 3, 49.0f},
        {"q 0 is the smallest", 0.0f, 20, 0, 0.0f},
        {"one value", 0.01f, 1, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<half> values = shuffledRamp(c.n, c.nans);
        EXPECT_EQ(float(quantileOfHalfValues(c.q, values.data(), values.size(), 1)), c.expected);
    }
}

TEST(HalfQuantile, OnlyEveryStrideThValueCounts)
{
    // Channel 0 holds 100 + i, channel 1 holds -i: the quantile of channel 0
    // never sees the negative values. 0.01f * 200 lies just below 2: k = 1.
    std::vector<half> interleaved;
    for (int i = 0; i < 200; ++i) {
        interleaved.push_back(half(100.0f + static_cast<float>(199 - i)));
        interleaved.push_back(half(-static_cast<float>(i)));
    }
    EXPECT_EQ(float(quantileOfHalfValues(0.01f, interleaved.data(), 200, 2)), 101.0f);
    EXPECT_EQ(float(quantileOfHalfValues(0.01f, interleaved.data() + 1, 200, 2)), -198.0f);
}

TEST(HalfQuantile, SmallestValuesGiveTheQuantileAndNoValueGivesZero)
{
    std::vector<half> heights(1000, half(0.75f));
    for (int i = 0; i < 20; ++i)
        heights[static_cast<std::size_t>(i) * 37] = half(0.25f);
    EXPECT_EQ(-float(quantileOfHalfValues(0.01f, heights.data(), heights.size(), 1)), -0.25f);

    const std::vector<half> allNaN(64, half(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(float(quantileOfHalfValues(0.01f, allNaN.data(), allNaN.size(), 1)), 0.0f);
    EXPECT_EQ(float(quantileOfHalfValues(0.01f, allNaN.data(), 0, 1)), 0.0f);
}

} // namespace
