#pragma once
// One entry of a scene object list: the described object and, made on first
// request on the GUI thread, its thumbnail as a pixmap for painting.

#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>

#include <QMetaType>

#include <memory>

class QPixmap;

namespace Libraries::Scenes::ObjectLists {

class SceneObjectListEntry;
using SceneObjectListEntryPtr = std::shared_ptr<SceneObjectListEntry>;

class SceneObjectListEntry {
public:
    explicit SceneObjectListEntry(Descriptor::SceneObjectDescriptorPtr descriptor);
    ~SceneObjectListEntry();
    SceneObjectListEntry(const SceneObjectListEntry&) = delete;
    SceneObjectListEntry& operator=(const SceneObjectListEntry&) = delete;

    const Descriptor::SceneObjectDescriptorPtr& descriptor() const noexcept { return m_descriptor; }
    // Describes the entry anew (a thumbnail that came later); the pixmap is
    // made again from the new descriptor. GUI thread only.
    void setDescriptor(Descriptor::SceneObjectDescriptorPtr descriptor);

    // A new entry with its own copy of the descriptor and this entry's pixmap
    // cache (drag data).
    SceneObjectListEntryPtr clone() const;

    // The thumbnail as a pixmap, converted on first request; null when the
    // descriptor has no thumbnail. GUI thread only (pixmaps live there).
    std::shared_ptr<QPixmap> pixmap();

private:
    Descriptor::SceneObjectDescriptorPtr m_descriptor;
    std::shared_ptr<QPixmap> m_pixmapCache;
};

} // namespace Libraries::Scenes::ObjectLists

Q_DECLARE_METATYPE(Libraries::Scenes::ObjectLists::SceneObjectListEntryPtr)
