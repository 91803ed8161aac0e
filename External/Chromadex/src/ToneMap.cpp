#include "Internal.h"

#include <algorithm>
#include <cmath>

namespace chromadex {

// The value curve: identity up to the knee k, then
//   V' = k + (1 - k) * (1 - (1 - s)^p),  s = (V - k) / (w - k),  p = (w - k) / (1 - k),
// which starts with slope 1 at the knee, reaches 1 with slope 0 at the white w
// and stays 1 beyond. Hue is kept by moving every channel by the same share of
// its distance from the maximum: c' = V' * (1 - S' * (V - c) / (V - min)).
void applyToneMap(const CXToneMapSettings& toneMap, double rgb[3])
{
    for (int c = 0; c < 3; ++c) {
        rgb[c] = std::max(rgb[c], 0.0);
    }
    const double value = std::max({rgb[0], rgb[1], rgb[2]});
    const double knee = toneMap.knee;
    if (value <= knee) {
        return;
    }
    const double minimum = std::min({rgb[0], rgb[1], rgb[2]});
    const double white = toneMap.white;
    const double s = std::min((value - knee) / (white - knee), 1.0);
    const double p = (white - knee) / (1.0 - knee);
    const double mappedValue = knee + (1.0 - knee) * (1.0 - std::pow(1.0 - s, p));
    const double saturation = (value - minimum) / value;
    const double mappedSaturation = saturation * (1.0 - toneMap.desaturation * s);
    const double spread = value - minimum;
    for (int c = 0; c < 3; ++c) {
        const double fromMaximum = spread > 0.0 ? (value - rgb[c]) / spread : 0.0;
        rgb[c] = mappedValue * (1.0 - mappedSaturation * fromMaximum);
    }
}

} // namespace chromadex
