#pragma once
// Directional lights standing in for an environment: a median cut over the
// summed-area table of sin-weighted luminance splits the latitude-longitude
// image into regions of about equal weight, one light sits at each region's
// luminance centroid, and every texel gives its radiance x solid angle to the
// nearest light (a k-d tree over the light directions).

#include <LUMERIX/utils/TextureFwd.h>

#include <array>
#include <cstddef>
#include <vector>

namespace LUMERIX::utils {
class ProgressListener;
}

namespace LUMERIX::mview {

// Fills n lights: unit directions in image space (z up), colours (one value
// per channel of the image) and solid angles (steradians). Images of one or
// two channels count as grey (channel 0 is the luminance).
void extractEnvironmentLights(const utils::Texture<float>& image, std::size_t n,
                              std::vector<std::array<float, 3>>& directions, std::vector<std::vector<float>>& colors,
                              std::vector<float>& solidAngles, utils::ProgressListener* progress = nullptr);

// The nearest-direction assignment of extractEnvironmentLights; `bruteForce`
// compares against every light instead of asking the k-d tree (for checks).
void assignVoronoiLights(const utils::Texture<float>& image, const std::vector<std::array<float, 3>>& directions,
                         std::vector<std::vector<float>>& colors, std::vector<float>& solidAngles,
                         bool bruteForce = false);

} // namespace LUMERIX::mview
