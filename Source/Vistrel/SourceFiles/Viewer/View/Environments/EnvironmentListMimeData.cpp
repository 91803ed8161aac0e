/*
 * Carries the dragged entries as objects beside the MIME payload, with a format name that marks
 * such a drag.
 */
#include <Viewer/View/Environments/EnvironmentListMimeData.h>

namespace Vistrel::Viewer::View::Environments {

using ViewModel::Environments::EnvironmentListEntry;

QString EnvironmentListMimeData::mimeFormat()
{
    return QStringLiteral("application/x-qt-windows-mime;value=\"EnvironmentListEntryPtr\"");
}

EnvironmentListMimeData::EnvironmentListMimeData() = default;
EnvironmentListMimeData::~EnvironmentListMimeData() = default;

void EnvironmentListMimeData::append(const EnvironmentListEntry& entry)
{
    // Stores a copy, so later changes to the list's entry object do not replace it.
    m_entries.push_back(std::make_shared<EnvironmentListEntry>(entry));
}

} // namespace Vistrel::Viewer::View::Environments
