// The SVBRDF shadow models: the paraboloid grid look-up worked out by hand
// from the projection k = 1 / (1 + z), the tile layout of the packed tables
// (values that half precision holds exactly), the models without a table
// worked out by hand.

#include <LUMERIX/brdf/SVBRDFShadowModel.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace LUMERIX::brdf;

namespace {

TEST(SVBRDFShadowModel, GridLookupCellsAndWeights)
{
    struct Case {
        const char* name;
        float d[3];
        int cells[4];
        float weights[4];
    } cases[] = {
        // Straight up: the centre cell (2, 2) of the 5 x 5 grid.
        {"up", {0.0f, 0.0f, 1.0f}, {12, 13, 17, 18}, {1.0f, 0.0f, 0.0f, 0.0f}},
        // Horizon: fx = 4.5 clamps to 4, so both columns are 4.
        {"horizon", {1.0f, 0.0f, 0.0f}, {14, 14, 19, 19}, {1.0f, 0.0f, 0.0f, 0.0f}},
        // (0.6, 0, 0.8): px = 1/3, fx = 5 * (1/6 + 1/2) - 1/2 = 17/6, tx = 5/6.
        {"tilted", {0.6f, 0.0f, 0.8f}, {12, 13, 17, 18}, {1.0f / 6.0f, 5.0f / 6.0f, 0.0f, 0.0f}},
        // (0, -0.6, 0.8): fy = 5 * (-1/6 + 1/2) - 1/2 = 7/6, iy = 1, ty = 1/6.
        {"tilted y", {0.0f, -0.6f, 0.8f}, {7, 8, 12, 13}, {5.0f / 6.0f, 0.0f, 1.0f / 6.0f, 0.0f}},
    };
    const ExplicitShadowModelDiffuse model(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int cells[4];
        float weights[4];
        model.lookupWeights(c.d, cells, weights);
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(cells[i], c.cells[i]) << i;
            EXPECT_NEAR(weights[i], c.weights[i], 1e-6f) << i;
            sum += weights[i];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
}

TEST(SVBRDFShadowModel, ShadowIsNeverBelowTheMinimumFraction)
{
    const ExplicitShadowModelDiffuse diffuse(5);
    std::vector<float> table(25, 0.0f);
    table[12] = 0.5f;
    const float values[4] = {9.0f, 9.0f, 9.0f, 0.0f};
    const float up[3] = {0.0f, 0.0f, 1.0f};
    float out[1] = {1.0f};
    diffuse.applyShadow(out, 1, up, table.data(), values);
    EXPECT_FLOAT_EQ(out[0], 1.0f + 0.5f * 0.002f);

    EXPECT_EQ(createShadowModel(1)->parameterCount(), 6);
    EXPECT_EQ(createShadowModel(2)->parameterCount(), 8);
    EXPECT_EQ(createShadowModel(3)->parameterCount(), 25);
    EXPECT_EQ(createShadowModel(4)->parameterCount(), 75);
    EXPECT_EQ(createShadowModel(0), nullptr);
    EXPECT_EQ(createShadowModel(5), nullptr);
}

// The PTM and cosine-lobe terms worked out by hand at d = (0.6, 0, 0.8), for
// values 0.5, 0 and 1 (the middle one at the lower bound 0.002).
TEST(SVBRDFShadowModel, PtmDarkensByItsNegativePolynomialAndCosineLobesAddTheirLobes)
{
    const float d[3] = {0.6f, 0.0f, 0.8f};
    const float values[6] = {9.0f, 9.0f, 9.0f, 0.5f, 0.0f, 1.0f};
    const PTMShadowModel ptm;
    struct Case {
        float table[6];
        float s;   // the polynomial limited to at most 0
    } const cases[] = {
        // c3 x + c5 = 0.5 * 0.6 - 0.5 = -0.2.
        {{0, 0, 0, 0.5f, 0, -0.5f}, -0.2f},
        // c0 x^2 + c5 = 0.36 + 0.1 > 0: nothing.
        {{1.0f, 0, 0, 0, 0, 0.1f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        float out[3] = {1.0f, 1.0f, 1.0f};
        ptm.applyShadow(out, 3, d, c.table, values);
        // Factor max((1 - 0.8) value, 0.002).
        EXPECT_NEAR(out[0], 1.0f + c.s * 0.1f, 1e-6f);
        EXPECT_NEAR(out[1], 1.0f + c.s * 0.002f, 1e-6f);
        EXPECT_NEAR(out[2], 1.0f + c.s * 0.2f, 1e-6f);
    }

    // Lobe 1 around (0, 0, 1) with exponent 2 and weight 0.5: 0.5 * 0.8^2;
    // lobe 2 around d itself, weight 0.25: 0.25. Sum 0.57, times
    // max(0.8 value, 0.002).
    const CosLobesShadowModel lobes(2);
    EXPECT_EQ(lobes.parameterCount(), 8);
    const float table[8] = {0.0f, 0.0f, 2.0f, 0.5f, 0.6f, 0.0f, 1.0f, 0.25f};
    float out[3] = {1.0f, 2.0f, 3.0f};
    lobes.applyShadow(out, 3, d, table, values);
    EXPECT_NEAR(out[0], 1.0f + 0.57f * 0.4f, 1e-6f);
    EXPECT_NEAR(out[1], 2.0f + 0.57f * 0.002f, 1e-6f);
    EXPECT_NEAR(out[2], 3.0f + 0.57f * 0.8f, 1e-6f);
    // A lobe facing away from d adds nothing.
    const float away[8] = {-0.6f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    float none[1] = {1.0f};
    const float below[3] = {0.8f, 0.0f, 0.0f};
    lobes.applyShadow(none, 1, below, away, values);
    EXPECT_EQ(none[0], 1.0f);
}

TEST(SVBRDFShadowModel, ColourModelAskedForMoreOutputsThanChannelsWritesOnlyItsChannels)
{
    // (1, 1, 0) projects beyond both grid edges: fx = fy = 4.5 clamp to 4,
    // so the whole weight is on the last cell (4, 4), the end of the table.
    const ExplicitShadowModelColor model(5, 3);
    std::vector<float> table(75);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = 0.01f * static_cast<float>(i);
    const float corner[3] = {1.0f, 1.0f, 0.0f};
    // With z = 0 output j is weighted by max(values[3 + j], 0.002).
    const float values[8] = {0.0f, 0.0f, 0.0f, 2.0f, 0.5f, 0.001f, 7.0f, 7.0f};
    struct Case {
        unsigned count;
    } cases[] = {{3}, {5}, {8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<float> out(8, 1.0f);
        model.applyShadow(out.data(), c.count, corner, table.data(), values);
        // Cell 24 holds table[72 .. 74]; the third value is below the minimum
        // fraction 0.002.
        EXPECT_FLOAT_EQ(out[0], 1.0f + 0.72f * 2.0f);
        EXPECT_FLOAT_EQ(out[1], 1.0f + 0.73f * 0.5f);
        EXPECT_FLOAT_EQ(out[2], 1.0f + 0.74f * 0.002f);
        for (std::size_t j = 3; j < out.size(); ++j)
            EXPECT_EQ(out[j], 1.0f) << j;
    }
}

TEST(SVBRDFShadowModel, PackedTilesFollowTheTexelLayout)
{
    // Two texels side by side; each table's cell (k, j) holds 100 t + 10 j + k.
    const ExplicitShadowModelDiffuse model(5);
    const std::size_t stride = 30; // 25 table floats and 5 others per texel
    std::vector<float> data(2 * stride, -1.0f);
    for (int t = 0; t < 2; ++t)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k)
                data[t * stride + k + 5 * j] = 100.0f * t + 10.0f * j + k;
    LUMERIX::utils::Texture<half> out;
    model.packTexture(0, out, 2, 1, data.data(), stride);
    ASSERT_EQ(out.width(), 10u);
    ASSERT_EQ(out.height(), 5u);
    ASSERT_EQ(out.depth(), 1u);
    ASSERT_EQ(out.channels(), 1u);
    for (std::size_t y = 0; y < 5; ++y)
        for (std::size_t x = 0; x < 10; ++x)
            EXPECT_EQ(float(*out.texel(x, y)), 100.0f * float(x / 5) + 10.0f * float(y) + float(x % 5)) << x << "," << y;

    PTMShadowModel ptm;
    ptm.packTexture(0, out, 2, 1, data.data(), stride);
    EXPECT_EQ(out.elementCount(), 0u);
}

} // namespace
