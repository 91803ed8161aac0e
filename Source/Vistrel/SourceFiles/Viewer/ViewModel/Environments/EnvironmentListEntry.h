#pragma once
// One entry of the environment list: the descriptor it shows and the
// thumbnail as a pixmap, made on first use. Copies (drag data only) get
// their own copy of the descriptor and share the pixmap. GUI thread only.

#include <Viewer/Control/Environments/EnvironmentDescriptor.h>

#include <QMetaType>

#include <memory>

class QPixmap;

namespace Vistrel::Viewer::ViewModel::Environments {

class EnvironmentListEntry {
public:
    EnvironmentListEntry() = default;
    explicit EnvironmentListEntry(Control::Environments::EnvironmentDescriptorPtr descriptor);
    EnvironmentListEntry(const EnvironmentListEntry& other);
    EnvironmentListEntry& operator=(const EnvironmentListEntry& other);
    ~EnvironmentListEntry();

    const Control::Environments::EnvironmentDescriptorPtr& descriptor() const noexcept { return m_descriptor; }
    // Shows `descriptor` instead; the pixmap is made again from its thumbnail.
    void setDescriptor(Control::Environments::EnvironmentDescriptorPtr descriptor);
    // The descriptor's thumbnail as pixmap, made and kept on the first call;
    // null while the descriptor has no thumbnail. Needs a QGuiApplication.
    std::shared_ptr<QPixmap> thumbnailPixmap();

private:
    Control::Environments::EnvironmentDescriptorPtr m_descriptor;
    std::shared_ptr<QPixmap> m_pixmap;
};

using EnvironmentListEntryPtr = std::shared_ptr<EnvironmentListEntry>;

} // namespace Vistrel::Viewer::ViewModel::Environments

// Item data carries the entry as a plain pointer.
Q_DECLARE_METATYPE(Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry*)
