#pragma once
// Hue, saturation and value of RGB colours, as the car paint decoders use
// them to rotate the hue of a result colour.

namespace LUMERIX::legacy::btfdecode {

// rgb -> (hue in degrees in [0, 360), saturation, value): value = max,
// saturation = (max - min) / max (0 when max is 0), hue 0 when max equals min,
// otherwise taken from the channel that is the maximum (red first, then
// green), plus 360 when negative.
void rgbToHsv(const float rgb[3], float hsv[3]);

// (hue in degrees, saturation, value) -> rgb by the six sectors of the hue
// circle; sector = integer part of hue / 60. A sector outside 0 ... 5 (a hue
// below 0 or from 360 on, or NaN) leaves `rgb` unchanged.
void hsvToRgb(const float hsv[3], float rgb[3]);

} // namespace LUMERIX::legacy::btfdecode
