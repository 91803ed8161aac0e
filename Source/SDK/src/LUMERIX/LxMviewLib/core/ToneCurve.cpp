/*
 * Builds a lookup texture of inverted curves: for each of 2048 inputs spread evenly from 0 to
 * range, it stores how far along each curve that value is reached, as a fraction of the curve's
 * length.
 */
#include <LUMERIX/mview/core/ToneCurve.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <algorithm>

namespace LUMERIX::mview {

void lutCurvesToTexture(utils::Texture<half>& out, const std::vector<std::vector<float>>& curves, float range)
{
    constexpr std::size_t kInputs = 2048;
    const std::size_t n = curves.size();
    out.resize(kInputs, 1, 1, n);
    if (n == 0)
        return;
    half* values = out.data();
    for (std::size_t i = 0; i < kInputs; ++i) {
        const float d = static_cast<float>(i) / 2047.0f * range;
        for (std::size_t j = 0; j < n; ++j) {
            const std::vector<float>& s = curves[j];
            const std::size_t k = s.size();
            float v = 0.0f;
            // Shorter curves yield 0, which also keeps k - 1 from being a zero divisor.
            if (k >= 2) {
                std::size_t lo = 0;
                if (s[0] <= d) {
                    if (s[k - 1] <= d) {
                        lo = k - 1;
                    } else {
                        std::size_t hi = k - 1;
                        // Holds s[lo] <= d < s[hi], so samples must ascend. For {0, 0.5, 1} and d
                        // = 0.6, lo ends at 1 and v is 0.5.
                        while (hi > lo + 1) {
                            const std::size_t mid = (lo + hi) / 2;
                            if (s[mid] > d)
                                hi = mid;
                            else
                                lo = mid;
                        }
                    }
                }
                v = std::clamp(static_cast<float>(lo) / static_cast<float>(k - 1), 0.0f, 1.0f);
            }
            // The curves' results for one input lie side by side.
            values[i * n + j] = half(v);
        }
    }
}

} // namespace LUMERIX::mview
