#pragma once
// Spherical filters of latitude-longitude environments: each output texel is
// the kernel-weighted integral of the environment over a cone around the
// texel's direction, a deterministic ring quadrature in double precision whose
// samples come from the pyramid level that matches the sample spacing.
//
//   diffuse   max(cos theta, 0), result scaled by pi (irradiance / 1 for a
//             constant environment of 1: pi)
//   ggx       the GGX lobe of alpha squared (constant 1 stays 1)
//   gaussian  an angular Gaussian (constant 1 stays 1)
//
// The output keeps its size (the caller sizes it); its channel count must be
// the environment's. Rows are shared out over the parallel helper.
//
// The progress listener (may be null) is told the fraction of rows done and
// asked after every row of the calling thread whether to stop, only on the
// calling thread. A cancel clears the output and raises the SDK error
// "Spherical filter canceled"; a canceled completeLatLongPyramid empties the
// levels it filled and raises "Environment pyramid canceled", so that the
// next call builds them again.

#include <LUMERIX/utils/TextureFwd.h>

#include <vector>

namespace LUMERIX::utils {
class ProgressListener;
}

namespace LUMERIX::mview {

// Level 0 the full latitude-longitude image, each further level half the
// width and height of the one before (at least 1 x 1).
using LatLongPyramid = std::vector<utils::Texture<float>>;

// A pyramid for `image`: the number of levels is the integer part of
// log2(min(W, H)), at least 1; level 0 is a copy of the image and the others
// stay empty until completeLatLongPyramid.
LatLongPyramid makeLatLongPyramid(const utils::Texture<float>& image);
// Fills the empty levels 1 .. n-1, each the area-weighted reduction of the one
// before to max(w/2, 1) x max(h/2, 1). Does nothing when level 1 is filled.
void completeLatLongPyramid(LatLongPyramid& pyramid, utils::ProgressListener* progress = nullptr);

// An angular Gaussian of width sigma (radians).
struct GaussianKernel {
    explicit GaussianKernel(double sigmaRadians);

    double sigma;
    double invSigma;
    double norm;
    double invNorm;
};

namespace SphericalFilter {

void diffuse(const LatLongPyramid& pyramid, utils::Texture<float>& out, utils::ProgressListener* progress = nullptr);
void ggx(const LatLongPyramid& pyramid, utils::Texture<float>& out, double alphaSquared,
         utils::ProgressListener* progress = nullptr);
void gaussian(const LatLongPyramid& pyramid, utils::Texture<float>& out, const GaussianKernel& kernel,
              utils::ProgressListener* progress = nullptr);

// The GGX weight of a sample at polar angle theta from the lobe's axis. The
// half angle is taken as theta / 2 + pi / 4 (the lobe the shaders were fitted
// with), not theta / 2.
double ggxWeight(double alphaSquared, double theta);

} // namespace SphericalFilter
} // namespace LUMERIX::mview
