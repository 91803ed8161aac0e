/*
 * Fills a square single-channel texture with Gaussian weights that sum to 1, resizing it only when
 * its shape differs.
 */
#include <LUMERIX/utils/GaussianKernel.h>

#include <LUMERIX/utils/Texture.h>

#include <base/MathConstants.h>

#include <cmath>
#include <vector>

namespace LUMERIX::utils {

void makeGaussianKernel(unsigned size, Texture<float>& kernel, double sigma)
{
    // An odd side gives the kernel a centre texel: size 4 becomes 5, and 0 becomes 1.
    const std::size_t n = (size % 2 == 0) ? std::size_t{size} + 1 : std::size_t{size};
    if (kernel.width() != n || kernel.height() != n || kernel.depth() != 1 || kernel.channels() != 1) {
        kernel.resize(n, n, 1, 1);
    }
    const long half = static_cast<long>(n / 2);
    // Also catches NaN. A side of 5 has half = 2, so the default is 0.3 + 0.8 = 1.1.
    if (!(sigma > 0.0)) {
        sigma = static_cast<float>(half - 1) * 0.3f + 0.8f;
    }
    // A one-texel kernel has no offsets to scale (0/0); its single weight is 1.
    const double halfWidth = half > 0 ? static_cast<double>(half) : 1.0;
    const double norm = 1.0 / (sigma * std::sqrt(2.0 * base::kPi));
    const double twoSigma2 = 2.0 * sigma * sigma;

    float* texels = kernel.data();
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double v = static_cast<double>(static_cast<long>(j) - half) / halfWidth;
        for (std::size_t i = 0; i < n; ++i) {
            // Offsets run from -1 to 1 across the kernel, so sigma is measured in half widths, not
            // texels.
            const double u = static_cast<double>(static_cast<long>(i) - half) / halfWidth;
            const double weight = std::exp(-(u * u + v * v) / twoSigma2) * norm;
            texels[j * n + i] = static_cast<float>(weight);
            sum += weight;
        }
    }
    for (std::size_t k = 0; k < n * n; ++k) {
        // Dividing by the sum also cancels norm.
        texels[k] = static_cast<float>(texels[k] / sum);
    }
}

} // namespace LUMERIX::utils
