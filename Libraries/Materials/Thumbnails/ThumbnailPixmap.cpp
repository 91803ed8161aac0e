/*
 * Converts a thumbnail's float pixels into an 8-bit ARGB pixmap. displayMatrix() folds the colour
 * steps into one matrix, the display's colour space applies it to the whole buffer, a further pass
 * for thumbnails with alpha works out opacity and rescales the colours, and the last loop clamps,
 * quantises and places the rows. The later passes work in place on the float texture that the
 * conversion filled, so their order matters.
 */
#include "ThumbnailPixmap.h"

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear.h>
#include <LUMERIX/utils/Texture.h>
#include <Wvf/resource/ColorSpec.h>

#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Libraries::Materials::Thumbnails {

namespace {

using LUMERIX::utils::ColorSpaceLinear;

// Row-vector convention: XYZ = rgb * T. The source goes to XYZ, back to sRGB
// under the equal-energy white, and out as sRGB under D65.
base::Matrix33f displayMatrix(const Thumbnail& thumbnail)
{
    // Used as it stands when the thumbnail has no colour metadata or when xyzMatrix() returns
    // false.
    base::Matrix33f source = ColorSpaceLinear::sRGB_E().matrix;
    if (const auto& spec = thumbnail.colorMetaData()) {
        float values[9];
        if (spec->xyzMatrix(values))
            std::copy(values, values + 9, source.data());
    }
    ColorSpaceLinear d65 = ColorSpaceLinear::sRGB_E();
    d65.white = ColorSpaceLinear::sRGB_D65().white;
    d65.updateMatrix();
    ColorSpaceLinear e = ColorSpaceLinear::sRGB_E();
    e.white = ColorSpaceLinear::XYZ_E().white;
    e.updateMatrix();

    const base::Matrix33f inverseE = LUMERIX::utils::invert3x3(e.matrix);
    base::Matrix33f t;
    // With row vectors the leftmost factor acts first, so the source matrix must stay in front and
    // the D65 matrix must come last.
    LUMERIX::utils::multiply3x3(t, source, inverseE);
    LUMERIX::utils::multiply3x3(t, t, d65.matrix);
    return t;
}

double clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

} // namespace

std::shared_ptr<QPixmap> createPixmap(const ThumbnailPtr& thumbnail,
                                      const std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear>& colorSpace)
{
    if (!thumbnail || !colorSpace)
        return std::make_shared<QPixmap>();
    const int w = thumbnail->width();
    const int h = thumbnail->height();
    const int s = thumbnail->channelCount();
    // Nothing to convert (and nothing safe to read) without pixels. Pixels
    // read again from their source are let go after the conversion.
    if (w <= 0 || h <= 0 || s <= 0)
        return std::make_shared<QPixmap>();
    const Thumbnail::Buffer values = thumbnail->pixels();
    if (!values)
        return std::make_shared<QPixmap>();

    const bool hasAlpha = thumbnail->hasAlpha();
    // Texture pixels are packed with 3 floats, or 4 with alpha; the alpha pass below steps by 4
    // and relies on this.
    const std::size_t tc = hasAlpha ? 4 : 3;
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    QImage image(w, h, QImage::Format_ARGB32);
    LUMERIX::utils::Texture<float> texture;
    texture.resize(static_cast<std::size_t>(w), static_cast<std::size_t>(h), 1, tc);

    // Points into the buffer held by `values`, which has to stay alive until the alpha pass has
    // read its last pixel.
    const float* source = values.get();
    float* target = texture.data();
    const base::Matrix33f t = displayMatrix(*thumbnail);
    LUMERIX::utils::AdaptationOptions options;
    options.enabled = true;
    // The same white that displayMatrix() gives its output space.
    options.whitePoint = ColorSpaceLinear::sRGB_D65().white;
    colorSpace->convert(LUMERIX::utils::StridedRange<float>(source, source + pixels * static_cast<std::size_t>(s),
                                                            static_cast<std::size_t>(s)),
                        LUMERIX::utils::StridedOutput<float>(target, tc), &t, options);

    if (hasAlpha) {
        const auto& spec = thumbnail->colorMetaData();
        const int n = spec ? static_cast<int>(spec->channelCount()) : 3;
        // Alpha follows the colour channels but is kept inside the pixel: 4 channels without
        // metadata give min(3, 3) = 3, and 2 channels give min(1, 3) = 1.
        const std::size_t a = static_cast<std::size_t>(std::max(0, std::min(s - 1, n)));
        const float gamma = 1.0f / 2.2f;
        for (std::size_t p = 0; p < pixels; ++p) {
            float* px = target + p * 4;
            const float alpha = std::clamp(source[p * static_cast<std::size_t>(s) + a], 0.0f, 1.0f);
            const float m = std::clamp(std::max({px[0], px[1], px[2]}), 0.0f, 1.0f);
            const float q = std::pow(alpha, gamma);
            // Opaque pixels stay opaque: alpha 1 gives 1 - m + m = 1. Alpha 0 gives 1 - 1 + 0 = 0.
            // In between, brightness raises the result: alpha 0.5 gives about 0.47 for m = 0 and
            // 0.85 for m = 1.
            const float a2 = std::clamp(
                1.0f - std::pow((1.0f - alpha) * (1.0f - alpha) + alpha * std::pow(m, 2.2f), gamma) + q * m, 0.0f, 1.0f);
            // Scaling by q / a2 makes colour times stored alpha equal colour times q. A vanishing
            // a2 leaves the colours alone instead of dividing by zero.
            const float k = a2 > std::numeric_limits<float>::min() ? q / a2 : 1.0f;
            px[0] *= k;
            px[1] *= k;
            px[2] *= k;
            px[3] = a2;
        }
    }

    const bool bottomUp = thumbnail->rightHanded() == 1;
    for (int r = 0; r < h; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(bottomUp ? h - 1 - r : r));
        const float* row = target + static_cast<std::size_t>(r) * static_cast<std::size_t>(w) * tc;
        for (int x = 0; x < w; ++x) {
            const float* px = row + static_cast<std::size_t>(x) * tc;
            // The cast truncates, so 0.5 becomes 127 and only 1.0 or more reaches 255. Clamping
            // first keeps a channel from spilling into its neighbour's bits when packed.
            const auto red = static_cast<std::uint32_t>(clamp01(px[0]) * 255.0);
            const auto green = static_cast<std::uint32_t>(clamp01(px[1]) * 255.0);
            const auto blue = static_cast<std::uint32_t>(clamp01(px[2]) * 255.0);
            const auto alpha = hasAlpha ? static_cast<std::uint32_t>(clamp01(px[3]) * 255.0) : 255u;
            line[x] = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
    }
    return std::make_shared<QPixmap>(QPixmap::fromImage(image));
}

} // namespace Libraries::Materials::Thumbnails
