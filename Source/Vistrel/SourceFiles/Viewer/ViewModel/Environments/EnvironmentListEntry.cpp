/*
 * Keeps one descriptor together with a pixmap built on demand from its thumbnail. The pixmap is a
 * cache of the current descriptor: setDescriptor drops it, and the next thumbnailPixmap call
 * builds it again.
 */
#include <Viewer/ViewModel/Environments/EnvironmentListEntry.h>

#include <Viewer/ViewModel/ViewerViewModelMetaTypes.h>

#include <Libraries/Basics/Images/Bitmap.h>

#include <QPixmap>

namespace Vistrel::Viewer::ViewModel::Environments {

using Control::Environments::EnvironmentDescriptor;
using Control::Environments::EnvironmentDescriptorPtr;

namespace {

// Null stays null, so an entry without a descriptor can be copied too.
EnvironmentDescriptorPtr copyOf(const EnvironmentDescriptorPtr& descriptor)
{
    return descriptor ? std::make_shared<EnvironmentDescriptor>(*descriptor) : nullptr;
}

} // namespace

EnvironmentListEntry::EnvironmentListEntry(EnvironmentDescriptorPtr descriptor) : m_descriptor(std::move(descriptor))
{
    // Item data carries entries under the name "EnvironmentListEntry*".
    registerViewerViewModelMetaTypes();
}

EnvironmentListEntry::EnvironmentListEntry(const EnvironmentListEntry& other)
    : m_descriptor(copyOf(other.m_descriptor)), m_pixmap(other.m_pixmap)
{
}

EnvironmentListEntry& EnvironmentListEntry::operator=(const EnvironmentListEntry& other)
{
    // Without this test, self-assignment would swap the descriptor for a fresh copy, parting it
    // from other holders of the same pointer.
    if (this != &other) {
        m_descriptor = copyOf(other.m_descriptor);
        m_pixmap = other.m_pixmap;
    }
    return *this;
}

EnvironmentListEntry::~EnvironmentListEntry() = default;

void EnvironmentListEntry::setDescriptor(EnvironmentDescriptorPtr descriptor)
{
    m_descriptor = std::move(descriptor);
    // Drops only this entry's reference; copies that share the old pixmap keep it.
    m_pixmap.reset();
}

std::shared_ptr<QPixmap> EnvironmentListEntry::thumbnailPixmap()
{
    // A null result is not remembered, so each call tries again until there is a pixmap.
    if (!m_pixmap && m_descriptor && m_descriptor->thumbnail)
        m_pixmap = Libraries::Basics::Images::Bitmap::toPixmap(m_descriptor->thumbnail);
    return m_pixmap;
}

} // namespace Vistrel::Viewer::ViewModel::Environments
