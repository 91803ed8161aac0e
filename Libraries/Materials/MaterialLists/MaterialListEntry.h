#pragma once
// One element of a material list: the descriptor and the pixmap last made of
// its thumbnail, for the size and display colour space asked then.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>

#include <memory>

class QPixmap;

namespace LUMERIX::utils {
class ColorSpaceNonlinear;
}

namespace Libraries::Materials::MaterialLists {

class MaterialListEntry {
public:
    using ColorSpacePtr = std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear>;

    explicit MaterialListEntry(const Descriptor::MaterialDescriptorPtr& descriptor) : m_descriptor(descriptor) {}
    // Clones the descriptor (a drag carries its own copy) and shares the
    // cached pixmap.
    MaterialListEntry(const MaterialListEntry& other);
    MaterialListEntry& operator=(const MaterialListEntry&) = delete;

    const Descriptor::MaterialDescriptorPtr& descriptor() const noexcept { return m_descriptor; }

    // The cached pixmap, remade when the size asked for or the colour space
    // object changed; null without descriptor. The pointer stays owned by
    // the entry.
    QPixmap* pixmap(int width, int height, const ColorSpacePtr& colorSpace);

private:
    Descriptor::MaterialDescriptorPtr m_descriptor;
    std::shared_ptr<QPixmap> m_pixmap;
    int m_pixmapWidth = -1;
    int m_pixmapHeight = -1;
    ColorSpacePtr m_pixmapColorSpace;
};

using MaterialListEntryPtr = std::shared_ptr<MaterialListEntry>;

} // namespace Libraries::Materials::MaterialLists
