#pragma once
// The drag payload of the environment list: copies of the dragged entries.
// Its one format, `application/x-qt-windows-mime;value="EnvironmentListEntryPtr"`,
// carries an empty byte array, so the payload is only usable inside this
// process.

#include <Viewer/ViewModel/Environments/EnvironmentListEntry.h>

#include <QMimeData>

#include <vector>

namespace Vistrel::Viewer::View::Environments {

class EnvironmentListMimeData : public QMimeData {
    Q_OBJECT

public:
    static QString mimeFormat();

    EnvironmentListMimeData();
    ~EnvironmentListMimeData() override;

    const std::vector<ViewModel::Environments::EnvironmentListEntryPtr>& entries() const noexcept { return m_entries; }
    // Appends a copy of the entry (its descriptor copied, its pixmap shared).
    void append(const ViewModel::Environments::EnvironmentListEntry& entry);

private:
    std::vector<ViewModel::Environments::EnvironmentListEntryPtr> m_entries;
};

} // namespace Vistrel::Viewer::View::Environments
