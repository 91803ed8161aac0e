/*
 * Exercises the identity, 3 x 3 and general matrix colour transforms: applying them to strided
 * float ranges, inverting them, chaining them and building them from matrices. A pixel is a row
 * vector multiplied from the left, so a matrix has one row per input channel and one column per
 * output channel, and a chain is the product of the matrices in the same order. Expected values
 * mostly come from small matrices worked by hand; one test compares with the printed output of a
 * numpy script. Impossible requests show up as false, a null pointer or, in toColorMatrix3, an
 * exception.
 */
#include <Wvf/resource/ColorTransform.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

using namespace wvf::resource;

namespace {

// Counts up row by row, so no two elements are equal and a swapped index changes the result:
// matrixOf(2, 3, 0) is [[0 1 2] [3 4 5]]. Such a matrix has rank two at most, so a 3 x 3 one could
// not serve where an inverse is expected.
Eigen::MatrixXf matrixOf(int rows, int cols, float start)
{
    Eigen::MatrixXf m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m(r, c) = start + static_cast<float>(r * cols + c);
    return m;
}

} // namespace

// The edge cases of the transforms, one row each.
TEST(ColorTransform, GenericApplyChecksPixelCounts)
{
    const GenericColorTransform t(matrixOf(3, 2, 1.0f));
    // Twelve floats at stride 3 are four input pixels.
    std::vector<float> in(12);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i);
    struct Case {
        std::size_t outFloats;
        bool ok;
    };
    // At stride 2, eight output floats hold the four pixels needed; six hold only three, so the
    // call must refuse.
    for (const Case c : {Case{8, true}, Case{6, false}}) {
        SCOPED_TRACE(c.outFloats);
        // Input and matrix have no negative values, so -7 cannot be a computed result and marks
        // untouched floats.
        std::vector<float> out(c.outFloats, -7.0f);
        EXPECT_EQ(t.apply(ColorRange(in.data(), in.data() + 12, 3), ColorRange(out.data(), out.data() + out.size(), 2)),
                  c.ok);
        if (!c.ok) {
            for (float v : out)
                EXPECT_EQ(v, -7.0f) << "nothing written on failure";
            continue;
        }
        // out = in * M by hand: M = [[1 2] [3 4] [5 6]].
        for (int p = 0; p < 4; ++p) {
            const float* x = &in[static_cast<std::size_t>(p) * 3];
            // Pixel 1 is {3, 4, 5}: the first channel is 3 + 12 + 25 = 40, the second 6 + 16 + 30
            // = 52.
            EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(p) * 2], x[0] * 1 + x[1] * 3 + x[2] * 5);
            EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(p) * 2 + 1], x[0] * 2 + x[1] * 4 + x[2] * 6);
        }
    }
}

TEST(ColorTransform, IdentityMembers)
{
    auto id3 = std::make_shared<IdentityColorTransform>(3);
    // Compares pointers: the identity hands out itself, not an equal copy.
    EXPECT_EQ(id3->inverse(), id3);
    float m[9] = {};
    EXPECT_TRUE(id3->getMatrix3x3(m));
    // In nine row-major elements the diagonal sits at 0, 4 and 8, the multiples of 4.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], i % 4 == 0 ? 1.0f : 0.0f);
    // Filled with fives so that a matrix left alone could not pass for an identity.
    float m4[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_FALSE(IdentityColorTransform(4).getMatrix3x3(m4));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m4[i], i % 4 == 0 ? 1.0f : 0.0f) << "the 3 x 3 identity is written all the same";

    const ColorTransformPtr g42 = std::make_shared<GenericColorTransform>(matrixOf(4, 2, 0.0f));
    const ColorTransformPtr g32 = std::make_shared<GenericColorTransform>(matrixOf(3, 2, 0.0f));
    // Three channels do not fit a matrix of four rows. Where they fit, the other transform itself
    // comes back, with no product formed.
    EXPECT_EQ(id3->concatenate(g42), nullptr);
    EXPECT_EQ(id3->concatenate(g32), g32);
    EXPECT_TRUE(isIdentityTransform(id3));
    EXPECT_FALSE(isIdentityTransform(g32));
    EXPECT_EQ(id3->matrix(), Eigen::MatrixXf::Identity(3, 3));
}

// The tolerance for an off-diagonal element lies between 5e-6 and 2e-5. The factory's result
// changes class with it, which the casts below confirm.
TEST(ColorTransform, NearIdentityMatricesBecomeTheIdentity)
{
    struct Case {
        float offDiagonal;
        bool identity;
    };
    for (const Case c : {Case{5e-6f, true}, Case{2e-5f, false}, Case{0.0f, true}}) {
        SCOPED_TRACE(c.offDiagonal);
        float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // Only row 0, column 1 is disturbed; the diagonal stays exactly 1.
        m[1] += c.offDiagonal;
        const ColorTransformPtr t = makeTrichromaticTransform(m);
        EXPECT_EQ(isIdentityTransform(t), c.identity);
        EXPECT_EQ(dynamic_cast<const TrichromaticColorTransform*>(t.get()) != nullptr, !c.identity);
        EXPECT_EQ(t->numInputChannels(), 3u);
    }
}

// The result is scaled so that its nine elements sum to 9 * 0.333333 = 2.999997, whatever the sum
// of the input.
TEST(ColorTransform, ToColorMatrix3)
{
    try {
        toColorMatrix3(Eigen::MatrixXd::Ones(3, 4));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Wrong color matrix size"), std::string::npos) << e.what();
    }
    const std::array<float, 9> ones = toColorMatrix3(Eigen::MatrixXd::Ones(3, 3));
    for (float v : ones)
        EXPECT_FLOAT_EQ(v, 0.333333f);
    Eigen::MatrixXd g(3, 3);
    // These elements sum to 9, so the factor is exactly 0.333333 and the 2 becomes 0.666666. The
    // matrix is not symmetric, so a column-by-column result would fail the comparison.
    g << 2, 1, 0, 0, 3, 1, 1, 0, 1;
    const std::array<float, 9> scaled = toColorMatrix3(g);
    float sum = 0;
    for (int i = 0; i < 9; ++i) {
        sum += scaled[static_cast<std::size_t>(i)];
        EXPECT_NEAR(scaled[static_cast<std::size_t>(i)], g(i / 3, i % 3) * 0.333333 / (9.0 / 9.0), 1e-6);
    }
    EXPECT_NEAR(sum, 2.999997f, 1e-5f);
}

// A matrix whose elements sum to 0 has no scale: dividing by it gave a colour
// matrix of infinities and NaN.
TEST(ColorTransform, ToColorMatrix3RefusesAZeroSum)
{
    Eigen::MatrixXd g(3, 3);
    // The elements cancel in pairs, so the sum is 0 although the matrix is not.
    g << 1, -1, 0, 2, -2, 0, 0, 0, 0;
    EXPECT_THROW(toColorMatrix3(g), std::runtime_error);
    EXPECT_THROW(toColorMatrix3(Eigen::MatrixXd::Zero(3, 3)), std::runtime_error);
}

TEST(ColorTransform, SingularInversesAreAbsent)
{
    const float twoEqualRows[9] = {1, 2, 3, 1, 2, 3, 0, 1, 4};
    EXPECT_EQ(TrichromaticColorTransform(twoEqualRows).inverse(), nullptr);
    // Three rows by two columns: not square, so there is nothing to invert.
    EXPECT_EQ(GenericColorTransform(matrixOf(3, 2, 1.0f)).inverse(), nullptr);
    Eigen::MatrixXf rankTwo(3, 3);
    // The second row is twice the first, which makes the matrix singular without two equal rows.
    rankTwo << 1, 2, 3, 2, 4, 6, 0, 1, 1;
    EXPECT_EQ(GenericColorTransform(rankTwo).inverse(), nullptr);

    // The determinant threshold 2^-23: at it, no inverse; just above, one.
    const float eps = std::ldexp(1.0f, -23);
    // The determinant of a diagonal matrix is the product of its diagonal, here exactly 2^-23 and
    // 2^-22, so no rounding blurs the comparison.
    const float atThreshold[9] = {eps, 0, 0, 0, 1, 0, 0, 0, 1};
    const float above[9] = {2 * eps, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(TrichromaticColorTransform(atThreshold).inverse(), nullptr);
    EXPECT_NE(TrichromaticColorTransform(above).inverse(), nullptr);
}

// Independent oracle: numpy.linalg.inv.
TEST(ColorTransform, InversesAgreeWithNumpy)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const float m[9] = {0.4124f, 0.2126f, 0.0193f, 0.3576f, 0.7152f, 0.1192f, 0.1805f, 0.0722f, 0.9505f};
    Eigen::MatrixXf g(3, 3);
    g << 2.0f, -1.0f, 0.5f, 0.25f, 3.0f, 1.0f, -1.5f, 0.0f, 1.75f;
    std::ostringstream script;
    // Nine significant digits bring any float back unchanged from text; the default six would hand
    // numpy a slightly different matrix.
    script.precision(9);
    script << "import numpy as np\n"
           << "for m in ([";
    for (float v : m)
        script << v << ",";
    script << "], [";
    for (int i = 0; i < 9; ++i)
        script << g(i / 3, i % 3) << ",";
    // Each matrix prints nine numbers row by row on one line. Reading with >> skips line breaks,
    // so the output is one run of 18 values.
    script << "]):\n    print(' '.join(repr(float(x)) for x in np.linalg.inv(np.array(m, dtype=np.float64).reshape(3, 3)).ravel()))\n";
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("inv.py"), script.str()));
    const auto run = lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("inv.py"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::istringstream values(run.output);

    const ColorTransformPtr a = TrichromaticColorTransform(m).inverse();
    const ColorTransformPtr b = GenericColorTransform(g).inverse();
    ASSERT_TRUE(a && b);
    // The order must match the script's: the 3 x 3 array first, then the Eigen matrix.
    for (const ColorTransformPtr& t : {a, b}) {
        const Eigen::MatrixXf inv = t->matrix();
        for (int i = 0; i < 9; ++i) {
            double expected = 0;
            values >> expected;
            // The tolerance is absolute up to 1 and relative above it: an element of 3 may be off
            // by 6e-5.
            EXPECT_NEAR(inv(i / 3, i % 3), expected, 2e-5 * std::max(1.0, std::abs(expected))) << i;
        }
    }
}

TEST(ColorTransform, ConcatenationChainsInOrder)
{
    const float a[9] = {1, 2, 0, 0, 1, 0, 0, 0, 2};
    // Swaps the first two channels, which does not commute with a: the first row of a * b is {2,
    // 1, 0}, that of b * a {0, 1, 0}. A reversed order therefore fails.
    const float b[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    const ColorTransformPtr ta = std::make_shared<TrichromaticColorTransform>(a);
    const ColorTransformPtr tb = std::make_shared<TrichromaticColorTransform>(b);
    const ColorTransformPtr ab = concatenate(ta, tb);
    ASSERT_TRUE(ab);
    EXPECT_NE(dynamic_cast<const TrichromaticColorTransform*>(ab.get()), nullptr);
    EXPECT_TRUE(ab->matrix().isApprox(ta->matrix() * tb->matrix()));

    const ColorTransformPtr g = std::make_shared<GenericColorTransform>(matrixOf(3, 5, 0.5f));
    const ColorTransformPtr ag = concatenate(ta, g);
    ASSERT_TRUE(ag);
    EXPECT_EQ(ag->numOutputChannels(), 5u);
    EXPECT_TRUE(ag->matrix().isApprox(ta->matrix() * g->matrix()));
    EXPECT_EQ(concatenate(g, ta), nullptr) << "5 outputs into 3 inputs";
    EXPECT_EQ(concatenate(ta, std::make_shared<IdentityColorTransform>(3)), ta);
    // An identity is no exception to the size check: five outputs do not enter three channels.
    EXPECT_EQ(concatenate(g, std::make_shared<IdentityColorTransform>(3)), nullptr);
    EXPECT_EQ(concatenate(nullptr, ta), nullptr);

    // pre, A, B, post.
    const Eigen::MatrixXf A = matrixOf(3, 4, 0.1f);
    const Eigen::MatrixXf B = matrixOf(4, 3, -0.2f);
    // The sizes run 3 x 3, 3 x 4, 4 x 3, 3 x 3, so the product is 3 x 3 again and takes the
    // trichromatic class.
    const ColorTransformPtr p = makeProductTransform(ta, A, B, tb);
    ASSERT_TRUE(p);
    EXPECT_NE(dynamic_cast<const TrichromaticColorTransform*>(p.get()), nullptr);
    EXPECT_TRUE(p->matrix().isApprox(ta->matrix() * A * B * tb->matrix(), 1e-5f));
    // A gives four channels and takes three, so it cannot follow itself; below, g gives five where
    // A takes three.
    EXPECT_EQ(makeProductTransform(nullptr, A, A, nullptr), nullptr);
    EXPECT_EQ(makeProductTransform(g, A, B, nullptr), nullptr);

    // The matrix comes first here, so its columns must match the transform's three inputs; in
    // transformThenMatrix its rows must match the three outputs.
    EXPECT_EQ(transformFromMatrixThen(matrixOf(7, 4, 0), ta), nullptr);
    EXPECT_EQ(transformFromMatrixThen(matrixOf(7, 3, 0), ta)->numOutputChannels(), 3u);
    EXPECT_EQ(transformThenMatrix(ta, matrixOf(4, 7, 0)), nullptr);
    EXPECT_EQ(transformThenMatrix(ta, matrixOf(3, 7, 0))->numOutputChannels(), 7u);
}

TEST(ColorTransform, TrichromaticApplyWithStridesAndOverManyPixels)
{
    const float m[9] = {0.5f, 0.1f, 0.0f, 0.2f, 0.9f, 0.1f, 0.3f, 0.0f, 1.1f};
    const TrichromaticColorTransform t(m);
    // Enough pixels for the loop to be split over threads.
    const std::size_t n = 300000;
    // Input pixels are four floats apart but only three are used; the output is packed.
    std::vector<float> in(n * 4);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i % 97) * 0.01f;
    std::vector<float> out(n * 3, -1.0f);
    ASSERT_TRUE(t.apply(ColorRange(in.data(), in.data() + in.size(), 4), ColorRange(out.data(), out.data() + out.size(), 3)));
    for (std::size_t p = 0; p < n; p += 997) {
        const float* x = &in[p * 4];
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(out[p * 3 + static_cast<std::size_t>(j)], x[0] * m[j] + x[1] * m[3 + j] + x[2] * m[6 + j]);
    }
    // The steps of 997 end at pixel 299100, so the very last float is checked on its own.
    EXPECT_FLOAT_EQ(out.back(), in[(n - 1) * 4] * m[2] + in[(n - 1) * 4 + 1] * m[5] + in[(n - 1) * 4 + 2] * m[8]);

    // In place with equal strides.
    std::vector<float> same = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(t.apply(ColorRange(same.data(), same.data() + 6), ColorRange(same.data(), same.data() + 6)));
    // The second pixel {4, 5, 6} gives 2 + 1 + 1.8 = 4.8.
    EXPECT_FLOAT_EQ(same[3], 4 * m[0] + 5 * m[3] + 6 * m[6]);
}

TEST(ColorTransform, IdentityCopiesOrLeavesInPlace)
{
    const IdentityColorTransform t(3);
    // The nines fill the gap of stride 4 and must not reach the packed output.
    std::vector<float> in = {1, 2, 3, 9, 4, 5, 6, 9};
    std::vector<float> out(6, 0.0f);
    ASSERT_TRUE(t.apply(ColorRange(in.data(), in.data() + 8, 4), ColorRange(out.data(), out.data() + 6, 3)));
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    std::vector<float> packed = {7, 8, 9};
    ASSERT_TRUE(t.apply(ColorRange(packed.data(), packed.data() + 3), ColorRange(out.data(), out.data() + 3)));
    EXPECT_EQ(out[0], 7);
    ASSERT_TRUE(t.apply(ColorRange(in.data(), in.data() + 8, 4), ColorRange(in.data(), in.data() + 8, 4)));
    EXPECT_EQ(in, (std::vector<float>{1, 2, 3, 9, 4, 5, 6, 9}));
}

// Eight floats of stride 3 pass the pixel-count check on both sides, but the
// third pixel has two floats only: transforming it read and wrote one float
// past each range.
TEST(ColorTransform, APixelCutShortIsNotTransformed)
{
    const float m[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    const TrichromaticColorTransform tri(m);
    const IdentityColorTransform id(3);
    const GenericColorTransform gen(Eigen::MatrixXf::Identity(3, 3) * 3.0f);
    struct Case {
        const char* what;
        const ColorTransform* t;
    };
    for (const Case& c : {Case{"trichromatic", &tri}, Case{"identity", &id}, Case{"generic", &gen}}) {
        SCOPED_TRACE(c.what);
        const ColorTransform* t = c.t;
        // The range ends after eight floats but the vector holds nine, so an access past the range
        // stays inside the allocation and can be seen in out[8].
        std::vector<float> in = {1, 1, 1, 1, 1, 1, 1, 1, 99};
        std::vector<float> out(9, -1.0f);
        ASSERT_TRUE(t->apply(ColorRange(in.data(), in.data() + 8, 3), ColorRange(out.data(), out.data() + 8, 3)));
        // Float 5 ends the second whole pixel; it becomes 2, 1 or 3 depending on the transform.
        EXPECT_GT(out[5], 0.0f) << "whole pixels are transformed";
        EXPECT_EQ(out[6], -1.0f);
        EXPECT_EQ(out[7], -1.0f);
        EXPECT_EQ(out[8], -1.0f) << "nothing written past the range";
    }
    // A last pixel that ends before its stride is whole.
    std::vector<float> in = {1, 2, 3, 0, 4, 5, 6};
    std::vector<float> out(7, -1.0f);
    // Seven floats at stride 4 hold pixels at 0 and 4; the second has all three channels and lacks
    // only its gap, so it becomes {8, 10, 12}.
    ASSERT_TRUE(tri.apply(ColorRange(in.data(), in.data() + 7, 4), ColorRange(out.data(), out.data() + 7, 4)));
    EXPECT_EQ(out[4], 8.0f);
    EXPECT_EQ(out[6], 12.0f);
    EXPECT_EQ(out[3], -1.0f) << "the gap between pixels is not touched";
}
