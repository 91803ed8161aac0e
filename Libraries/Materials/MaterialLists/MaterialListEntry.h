#pragma once
// One element of a material list: the descriptor and the pixmap last made of
// its thumbnail, for the size and display colour space asked then.
//
// The pixmaps are bounded as an image viewer bounds them: the entries that
// made one form a queue by last use (GUI thread only), and when their bytes
// pass the budget, the entries used longest ago let theirs go; such an entry
// makes its pixmap again when it is painted next.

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
    ~MaterialListEntry();

    const Descriptor::MaterialDescriptorPtr& descriptor() const noexcept { return m_descriptor; }

    // The cached pixmap, remade when the size asked for or the colour space
    // object changed; null without descriptor. The pointer stays owned by
    // the entry.
    QPixmap* pixmap(int width, int height, const ColorSpacePtr& colorSpace);
    bool holdsPixmap() const noexcept { return m_pixmap != nullptr; }

    // The bytes of pixmaps the entries may hold together (the last one made
    // is kept even when it alone passes them), and what they hold now.
    static void setPixmapBudget(long long bytes);
    static long long pixmapBudget();
    static long long heldPixmapBytes();
    static int heldPixmapCount();

private:
    void touch();
    void unlink() noexcept;
    void releasePixmap() noexcept;

    Descriptor::MaterialDescriptorPtr m_descriptor;
    std::shared_ptr<QPixmap> m_pixmap;
    int m_pixmapWidth = -1;
    int m_pixmapHeight = -1;
    ColorSpacePtr m_pixmapColorSpace;
    // The place in the queue of pixmap holders, by last use.
    MaterialListEntry* m_older = nullptr;
    MaterialListEntry* m_newer = nullptr;
    bool m_queued = false;
    long long m_pixmapBytes = 0;
};

using MaterialListEntryPtr = std::shared_ptr<MaterialListEntry>;

} // namespace Libraries::Materials::MaterialLists
