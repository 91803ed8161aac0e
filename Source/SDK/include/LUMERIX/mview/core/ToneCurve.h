#pragma once
// The inverse of the display's tone curves as a 1D lookup texture.

#include <LUMERIX/utils/TextureFwd.h>

#include <vector>

namespace LUMERIX::mview {

// `out` becomes 2048 x 1 x 1 x N (N curves, channels interleaved). For input
// i and curve j of k non-decreasing samples s, with d = i / 2047 * range, the
// value is lo / (k - 1) for the last sample s[lo] not above d (0 when even
// s[0] is above d, 0 for curves of fewer than two samples), as a half. No
// interpolation between samples.
void lutCurvesToTexture(utils::Texture<half>& out, const std::vector<std::vector<float>>& curves, float range);

} // namespace LUMERIX::mview
