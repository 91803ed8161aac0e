#pragma once
// A thumbnail turned into a display-ready pixmap through the display's
// colour space.

#include <Libraries/Materials/Thumbnails/Thumbnail.h>

#include <memory>

class QPixmap;

namespace LUMERIX::utils {
class ColorSpaceNonlinear;
}

namespace Libraries::Materials::Thumbnails {

// The thumbnail's colours, taken as sRGB relative to the equal-energy white,
// shown as sRGB relative to D65 on the display; alpha is composed for a
// pleasant look over any background. An empty pixmap for a null thumbnail,
// a null colour space or a thumbnail without pixels.
std::shared_ptr<QPixmap> createPixmap(const ThumbnailPtr& thumbnail,
                                      const std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear>& colorSpace);

} // namespace Libraries::Materials::Thumbnails
