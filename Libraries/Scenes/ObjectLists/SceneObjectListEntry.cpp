/*
 * Pairs a descriptor with a pixmap made from its thumbnail on demand: setDescriptor drops the
 * pixmap so the next request converts the new thumbnail, and clone copies the descriptor but
 * shares the pixmap already made.
 */
#include <Libraries/Scenes/ObjectLists/SceneObjectListEntry.h>

#include <QPixmap>

namespace Libraries::Scenes::ObjectLists {

SceneObjectListEntry::SceneObjectListEntry(Descriptor::SceneObjectDescriptorPtr descriptor)
    : m_descriptor(std::move(descriptor))
{
}

SceneObjectListEntry::~SceneObjectListEntry() = default;

void SceneObjectListEntry::setDescriptor(Descriptor::SceneObjectDescriptorPtr descriptor)
{
    m_descriptor = std::move(descriptor);
    m_pixmapCache.reset();
}

SceneObjectListEntryPtr SceneObjectListEntry::clone() const
{
    auto copy = std::make_shared<SceneObjectListEntry>(
        m_descriptor ? std::make_shared<Descriptor::SceneObjectDescriptor>(*m_descriptor) : nullptr);
    copy->m_pixmapCache = m_pixmapCache;
    return copy;
}

std::shared_ptr<QPixmap> SceneObjectListEntry::pixmap()
{
    // Without a thumbnail nothing is cached, so a later call looks again.
    if (!m_pixmapCache && m_descriptor && m_descriptor->thumbnail)
        m_pixmapCache = Basics::Images::Bitmap::toPixmap(m_descriptor->thumbnail);
    return m_pixmapCache;
}

} // namespace Libraries::Scenes::ObjectLists
