/*
 * Pins the arithmetic of the small vector and matrix types: lengths, products, perpendiculars,
 * row-vector multiplication and rotation about an axis. Each test builds its own values and shares
 * no state, so they run in any order. Results that binary floats hold exactly are compared with
 * EXPECT_EQ; those that pass through a division, a root or a cosine mostly get a tolerance. The
 * expected numbers also fix conventions that callers depend on, such as row-by-row storage and the
 * sign of a perpendicular.
 */
#include <base/Matrix.h>
#include <base/Vector.h>

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace {

using base::Matrix33f;
using base::Vector2f;
using base::Vector3d;
using base::Vector3f;

static_assert(sizeof(Vector3f) == 3 * sizeof(float), "elements are stored contiguously");
static_assert(sizeof(Matrix33f) == 9 * sizeof(float), "nine floats, row by row");
static_assert(sizeof(base::Matrix44f) == 16 * sizeof(float), "sixteen floats, row by row");
// Trivially copyable types may be copied as raw bytes; a user-written copy constructor or
// destructor would stop the build here.
static_assert(std::is_trivially_copyable_v<Matrix33f> && std::is_trivially_copyable_v<Vector3f>);

TEST(Vector, LengthAndNormalize)
{
    EXPECT_FLOAT_EQ(Vector3f(3, 0, 4).length(), 5.0f);
    EXPECT_FLOAT_EQ(Vector2f(-6, 8).length2D(), 10.0f);

    Vector3f v(3, 0, 4);
    v.normalize();
    EXPECT_FLOAT_EQ(v.x(), 0.6f);
    EXPECT_FLOAT_EQ(v.y(), 0.0f);
    EXPECT_FLOAT_EQ(v.z(), 0.8f);

    // Dividing by a zero length would give NaN, which equals nothing, so this passes only if
    // normalize() leaves the zero vector as it was.
    Vector3f zero;
    zero.normalize();
    EXPECT_EQ(zero, Vector3f(0, 0, 0));

    // The guard for zero must not catch NaN: a test such as "length > 0" would skip the division
    // and leave y at 1.
    Vector3f nan(std::nanf(""), 1, 1);
    nan.normalize();
    EXPECT_TRUE(std::isnan(nan.y())) << "a NaN length still divides";

    Vector3d d(0, 2, 0);
    d.normalize();
    EXPECT_EQ(d, Vector3d(0, 1, 0));
}

TEST(Vector, ScaleAndDifference)
{
    Vector3f v(1, -2, 0.5f);
    v *= 2.0f;
    EXPECT_EQ(v, Vector3f(2, -4, 1));
    EXPECT_EQ(Vector3f(1, 2, 3).minus(Vector3f(3, 2, 1)), Vector3f(-2, 0, 2));
    EXPECT_EQ(Vector2f(1, 2).minus2D(Vector2f(0.5f, 4)), Vector2f(0.5f, -2));
}

TEST(Vector, OrthogonalIsAPerpendicularUnitVector)
{
    struct Case {
        Vector3f v;
        Vector3f expected;
    };
    // The expected values fit (-z, 0, x) when |x| > |y| and (0, z, -y) otherwise, each divided by
    // its length. For (-3, 1, 4) that is (-4, 0, -3) / 5 = (-0.8, 0, -0.6).
    const Case cases[] = {
        {{1, 1, 0}, {0, 0, -1}},  // |x| equals |y|: second branch
        {{2, 1, 0}, {0, 0, 1}},   // first branch
        {{0, 0, 3}, {0, 1, 0}},   // along +z
        {{0, 0, -2}, {0, -1, 0}}, // along -z
        {{-3, 1, 4}, {-0.8f, 0, -0.6f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v.x() << " " << c.v.y() << " " << c.v.z());
        Vector3f out;
        c.v.orthogonal(out);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(out[i], c.expected[i], 1e-6f);
        }
        EXPECT_NEAR(out.length(), 1.0f, 1e-6f);
        EXPECT_NEAR(out[0] * c.v[0] + out[1] * c.v[1] + out[2] * c.v[2], 0.0f, 1e-6f);
    }
    // Unlike normalize(), orthogonal() has no special answer for the zero vector: the result is
    // NaN, so callers must pass a vector with a length.
    Vector3f out;
    Vector3f().orthogonal(out);
    EXPECT_TRUE(std::isnan(out.y()));
}

TEST(Vector, DotAndCrossProducts)
{
    struct Case {
        Vector3f a;
        Vector3f b;
        float dot;
        Vector3f cross;
    };
    // Right-handed basis: x cross y = z, cyclically; the general case worked by hand.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 0, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, 0, {1, 0, 0}},
        {{0, 0, 1}, {1, 0, 0}, 0, {0, 1, 0}},
        {{1, 2, 3}, {4, 5, 6}, 32, {-3, 6, -3}},
        {{2, -1, 0.5f}, {2, -1, 0.5f}, 5.25f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.x() << " " << c.a.y() << " " << c.a.z());
        EXPECT_EQ(base::dot(c.a, c.b), c.dot);
        EXPECT_EQ(base::cross(c.a, c.b), c.cross);
        // For the parallel pair the negated cross product holds -0, which compares equal to 0 as a
        // float.
        EXPECT_EQ(base::cross(c.b, c.a), -c.cross) << "anticommutative";
        EXPECT_EQ(base::dot(c.cross, c.a), 0.0f) << "perpendicular to both";
        EXPECT_EQ(base::dot(c.cross, c.b), 0.0f);
    }
    EXPECT_EQ(base::dot(Vector2f(3, 4), Vector2f(3, 4)), 25.0f);
    EXPECT_EQ(base::cross(base::Vector3i(1, 0, 0), base::Vector3i(0, 1, 0)), base::Vector3i(0, 0, 1));
    EXPECT_EQ(base::dot(Vector3d(1, 2, 3), Vector3d(1, 2, 3)), Vector3d(1, 2, 3).length() * Vector3d(1, 2, 3).length());
}

TEST(Vector, SumDifferenceAndScalarProduct)
{
    // Quarters and halves are exact in binary, so the sums can be compared without a tolerance.
    const Vector3f a(1, -2, 0.5f);
    const Vector3f b(0.25f, 4, -1);
    EXPECT_EQ(a + b, Vector3f(1.25f, 2, -0.5f));
    EXPECT_EQ(a - b, Vector3f(0.75f, -6, 1.5f));
    EXPECT_EQ(a - b, a.minus(b));
    EXPECT_EQ(-a, Vector3f(-1, 2, -0.5f));
    EXPECT_EQ(a * 2.0f, Vector3f(2, -4, 1));
    EXPECT_EQ(2.0f * a, a * 2.0f);
    EXPECT_EQ(a * 3, Vector3f(3, -6, 1.5f)) << "an int scalar converts to the element type";
    EXPECT_EQ(Vector2f(1, 2) + Vector2f(3, 4), Vector2f(4, 6));
    EXPECT_EQ(base::Vector3ui(1, 2, 3) * 2u, base::Vector3ui(2, 4, 6));
    EXPECT_EQ(base::Vector3i(1, 2, 3) - base::Vector3i(3, 2, 1), base::Vector3i(-2, 0, 2));
}

TEST(Matrix, RowVectorTimesMatrix)
{
    Matrix33f m;
    for (int i = 0; i < 9; ++i) {
        m[i] = static_cast<float>(i + 1);
    }
    Vector3f out;
    // The unit row vector picks the first row, 1 2 3; a column-vector product would give the first
    // column, 1 4 7.
    base::vectorTimesMatrix(Vector3f(1, 0, 0), m, out);
    EXPECT_EQ(out, Vector3f(1, 2, 3));
    base::vectorTimesMatrix(Vector3f(1, 2, 3), m, out);
    EXPECT_EQ(out, Vector3f(1 + 8 + 21, 2 + 10 + 24, 3 + 12 + 27));
}

TEST(Matrix, RotationAboutAnAxis)
{
    Matrix33f r;
    // The cosine comes before the sine, so 0 and 1 mean a quarter turn. As a column vector, x
    // turns into y; through vectorTimesMatrix the same matrix turns x into -y.
    base::rotationMatrix(Vector3f(0, 0, 1), 0.0f, 1.0f, r);
    const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(r[i], expected[i]) << i;
    }

    // A rotation about an oblique axis keeps the axis and is orthonormal.
    Vector3f axis(1, 2, 2);
    // The axis has length 3 and must be scaled to 1 first, or the matrix would not be a pure
    // rotation.
    axis.normalize();
    const float angle = 0.7f;
    base::rotationMatrix(axis, std::cos(angle), std::sin(angle), r);
    Vector3f image;
    // Column-vector rotation R * axis equals the row vector axis times R's transpose.
    for (int i = 0; i < 3; ++i) {
        image[i] = r(i, 0) * axis[0] + r(i, 1) * axis[1] + r(i, 2) * axis[2];
        EXPECT_NEAR(image[i], axis[i], 1e-6f);
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The dot product of rows i and j is one element of R times its transpose, which is
            // the identity for a rotation.
            const float dot = r(i, 0) * r(j, 0) + r(i, 1) * r(j, 1) + r(i, 2) * r(j, 2);
            EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-6f);
        }
    }
    EXPECT_EQ(Matrix33f::identity()(1, 1), 1.0f);
    EXPECT_EQ(Matrix33f::identity()(0, 1), 0.0f);
}

} // namespace
