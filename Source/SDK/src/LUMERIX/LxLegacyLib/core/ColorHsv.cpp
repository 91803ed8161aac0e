/*
 * Converts single colours between RGB and HSV, with hue in degrees and saturation as a fraction of
 * the value. Both functions copy their input to locals before writing, so input and output may be
 * the same array.
 */
#include <LUMERIX/legacy/core/ColorHsv.h>

#include <algorithm>

namespace LUMERIX::legacy::btfdecode {

void rgbToHsv(const float rgb[3], float hsv[3])
{
    const float r = rgb[0];
    const float g = rgb[1];
    const float b = rgb[2];
    const float v = std::max(std::max(r, g), b);
    const float d = v - std::min(std::min(r, g), b);
    float h = 0.0f;
    // Greys have no hue and keep 0, which also avoids dividing by zero.
    if (d != 0.0f) {
        if (v == r)
            h = (g - b) * 60.0f / d;
        else if (v == g)
            h = ((b - r) / d + 2.0f) * 60.0f;
        else
            h = ((r - g) / d + 4.0f) * 60.0f;
        // Hues between magenta and red come out negative: 1, 0, 0.5 gives -30, stored as 330.
        if (h < 0.0f)
            h += 360.0f;
    }
    hsv[0] = h;
    hsv[1] = v == 0.0f ? 0.0f : d / v;
    hsv[2] = v;
}

void hsvToRgb(const float hsv[3], float rgb[3])
{
    const float h = hsv[0];
    const float s = hsv[1];
    const float v = hsv[2];
    const float c = h / 60.0f;
    // Compared before the conversion so that NaN and out-of-range hues never
    // reach an integer.
    if (!(c >= 0.0f && c < 6.0f))
        return;
    // Sector and fraction: hue 330 gives i = 5 and f = 0.5.
    const int i = static_cast<int>(c);
    const float f = c - static_cast<float>(i);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = (1.0f - (1.0f - f) * s) * v;
    float r = rgb[0];
    float g = rgb[1];
    float b = rgb[2];
    switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    case 5: r = v; g = p; b = q; break;
    default: break;
    }
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

} // namespace LUMERIX::legacy::btfdecode
