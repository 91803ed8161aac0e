#pragma once
// What the environments pane knows of one environment map: its name (the
// file stem), its path and its thumbnail; or, with pointLight set, the entry
// that lights the scene with a point light instead (empty name and path, no
// thumbnail). Made on the environments control thread and never changed
// after it was handed over; copies share the thumbnail bitmap.

#include <memory>
#include <string>
#include <vector>

namespace Libraries::Basics::Images {
class Bitmap;
}

namespace Vistrel::Viewer::Control::Environments {

struct EnvironmentDescriptor {
    std::wstring name;
    std::wstring path;
    // Rows bottom-up, as Bitmap::toPixmap expects them; null when none.
    std::shared_ptr<Libraries::Basics::Images::Bitmap> thumbnail;
    bool pointLight = false;
    // Listed before its thumbnail was made: a later delivery of the same
    // path brings it.
    bool thumbnailPending = false;
};

using EnvironmentDescriptorPtr = std::shared_ptr<EnvironmentDescriptor>;
using EnvironmentDescriptorList = std::vector<EnvironmentDescriptorPtr>;
using EnvironmentDescriptorListPtr = std::shared_ptr<EnvironmentDescriptorList>;

} // namespace Vistrel::Viewer::Control::Environments
