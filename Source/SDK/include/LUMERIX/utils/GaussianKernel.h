#pragma once
// Normalised two-dimensional Gaussian filter kernels, e.g. the 3 x 3 blur of
// the car paint flake textures.

#include <cstddef>

namespace LUMERIX::utils {

template <typename T>
class Texture;

// Fills `kernel` with an n x n x 1 single-channel Gaussian whose texels sum to
// 1, n = size rounded up to the next odd number. Texel (i, j) sits at
// u = (i - n/2)/(n/2), v = (j - n/2)/(n/2) in [-1, 1] (integer n/2) and has the
// weight exp(-(u^2 + v^2)/(2 sigma^2)) before normalisation. A sigma that is
// not above 0 is replaced by ((n/2) - 1) * 0.3 + 0.8. A size of 0 or 1 gives
// the one-texel kernel (1). The texture is reallocated only when its extents
// differ.
void makeGaussianKernel(unsigned size, Texture<float>& kernel, double sigma);

} // namespace LUMERIX::utils
