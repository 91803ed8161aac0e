/*
 * Checks makeGaussianKernel against weights computed independently in double precision. The tests
 * fill a float texture and compare it with hand-derived ratios or with referenceKernel, while
 * kernelSum confirms that the weights add up to one. The remaining tests cover the single-texel
 * kernel and what happens to a texture that already has a shape.
 */
#include <LUMERIX/utils/GaussianKernel.h>

#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using LUMERIX::utils::makeGaussianKernel;
using LUMERIX::utils::Texture;

// Adds up width times height values only, so the result is the full sum just for a texture of
// depth 1 with one channel.
double kernelSum(const Texture<float>& kernel)
{
    double sum = 0.0;
    for (std::size_t k = 0; k < kernel.width() * kernel.height(); ++k) {
        sum += kernel.data()[k];
    }
    return sum;
}

// The weights written out from the Gaussian's definition: texel offsets scaled
// to [-1, 1], unnormalised weights exp(-r^2 / (2 sigma^2)), divided by their sum.
std::vector<double> referenceKernel(std::size_t n, double sigma)
{
    // Needs an odd n of at least 3: n = 5 gives half = 2 and offsets -1, -0.5, 0, 0.5, 1, while n
    // = 1 would divide zero by zero. The one-texel kernel therefore has a test of its own.
    const double half = static_cast<double>(n / 2);
    std::vector<double> w(n * n);
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < n; ++i) {
            const double u = (static_cast<double>(i) - half) / half;
            const double v = (static_cast<double>(j) - half) / half;
            w[j * n + i] = std::exp(-(u * u + v * v) / (2.0 * sigma * sigma));
            sum += w[j * n + i];
        }
    }
    for (double& x : w) {
        x /= sum;
    }
    return w;
}

TEST(GaussianKernel, ThreeByThreeWithHalfSigma)
{
    Texture<float> kernel;
    makeGaussianKernel(3, kernel, 0.5);
    ASSERT_EQ(kernel.width(), 3u);
    ASSERT_EQ(kernel.height(), 3u);
    ASSERT_EQ(kernel.depth(), 1u);
    ASSERT_EQ(kernel.channels(), 1u);
    // Offsets -1, 0, 1 with sigma 0.5: an edge texel is e^-2 and a corner e^-4
    // times the centre.
    const double centre = 1.0 / (1.0 + 4.0 * std::exp(-2.0) + 4.0 * std::exp(-4.0));
    EXPECT_NEAR(centre, 0.6193, 1e-4);
    const float* k = kernel.data();
    EXPECT_NEAR(k[4], centre, 1e-6);
    // Texels are stored row by row, so index 4 is the centre of the 3 x 3 kernel, odd indices are
    // edges and the other even ones corners.
    for (int edge : {1, 3, 5, 7}) {
        EXPECT_NEAR(k[edge], centre * std::exp(-2.0), 1e-6) << edge;
    }
    for (int corner : {0, 2, 6, 8}) {
        EXPECT_NEAR(k[corner], centre * std::exp(-4.0), 1e-6) << corner;
    }
    EXPECT_NEAR(kernelSum(kernel), 1.0, 1e-6);
}

TEST(GaussianKernel, SizesAndDefaultSigma)
{
    struct Case {
        unsigned size;
        double sigma;
        std::size_t n;          // odd kernel size actually made
        double effectiveSigma;  // sigma the weights must follow
    };
    // The divisions in the sigma formulas below are integer ones: 5/2 is 2, which gives 1 * 0.3 +
    // 0.8 = 1.1.
    const Case cases[] = {
        {4, 0.7, 5, 0.7},   // even sizes grow by one: offsets -1, -0.5, 0, 0.5, 1
        {5, 0.0, 5, 1.1},   // sigma 0: ((5/2) - 1) * 0.3 + 0.8
        {7, -2.0, 7, 1.4},  // negative sigma: ((7/2) - 1) * 0.3 + 0.8
        {9, 2.5, 9, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " sigma " << c.sigma);
        Texture<float> kernel;
        makeGaussianKernel(c.size, kernel, c.sigma);
        ASSERT_EQ(kernel.width(), c.n);
        ASSERT_EQ(kernel.height(), c.n);
        const std::vector<double> expected = referenceKernel(c.n, c.effectiveSigma);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_NEAR(kernel.data()[k], expected[k], 1e-6) << k;
        }
        EXPECT_NEAR(kernelSum(kernel), 1.0, 1e-5);
    }
}

TEST(GaussianKernel, OneTexelKernelIsOne)
{
    // Size 0 counts as even and grows to 1. A lone weight divided by itself is exactly 1, so the
    // value is compared without a tolerance.
    for (unsigned size : {0u, 1u}) {
        SCOPED_TRACE(size);
        Texture<float> kernel;
        makeGaussianKernel(size, kernel, 0.0);
        ASSERT_EQ(kernel.width(), 1u);
        ASSERT_EQ(kernel.height(), 1u);
        EXPECT_EQ(kernel.data()[0], 1.0f);
    }
}

TEST(GaussianKernel, ReusesATextureOfTheRightShapeAndReshapesOthers)
{
    Texture<float> kernel;
    kernel.resize(3, 3, 1, 1);
    // An unchanged pointer shows that a texture already 3 x 3 x 1 x 1 is filled in place.
    const float* before = kernel.data();
    makeGaussianKernel(3, kernel, 0.5);
    EXPECT_EQ(kernel.data(), before);

    Texture<float> other;
    // All four dimensions differ from the 3 x 3 x 1 x 1 result, so each of them has to be
    // corrected.
    other.resize(8, 2, 3, 4);
    makeGaussianKernel(3, other, 0.5);
    EXPECT_EQ(other.width(), 3u);
    EXPECT_EQ(other.height(), 3u);
    EXPECT_EQ(other.depth(), 1u);
    EXPECT_EQ(other.channels(), 1u);
    EXPECT_NEAR(kernelSum(other), 1.0, 1e-6);
}

} // namespace
