/*
 * Checks the 4 x 4 matrix product and vector normalisation against values worked out by hand.
 */
#include <LUMERIX/utils/Matrix4.h>

#include <gtest/gtest.h>

using base::Matrix44f;
using base::Vector3f;

TEST(MatrixHelpers, ProductAndNormalisation)
{
    Matrix44f a, b;
    for (int i = 0; i < 16; ++i) {
        a[i] = float(i + 1);
        b[i] = float(16 - i);
    }
    Matrix44f r;
    LUMERIX::utils::multiplyMatrix4(r, a, b);
    // Row 0 of a is (1 2 3 4), column 0 of b is (16 12 8 4).
    EXPECT_EQ(r(0, 0), 16.0f + 24.0f + 24.0f + 16.0f);
    // Row 3 of a is (13 14 15 16) and column 3 of b is (13 9 5 1), giving 386.
    EXPECT_EQ(r(3, 3), 13.0f * 13 + 14.0f * 9 + 15.0f * 5 + 16.0f * 1);
    const Vector3f v = LUMERIX::utils::normalized(Vector3f(3, 0, 4));
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
    EXPECT_EQ(LUMERIX::utils::normalized(Vector3f(0, 0, 0)), Vector3f(0, 0, 0));
}
