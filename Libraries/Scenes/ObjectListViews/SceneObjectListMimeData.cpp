/*
 * Keeps the entries and their source rows in two vectors that addObject extends together, so equal
 * positions belong together.
 */
#include <Libraries/Scenes/ObjectListViews/SceneObjectListMimeData.h>

namespace Libraries::Scenes::ObjectListViews {

QString SceneObjectListMimeData::mimeFormat()
{
    return QStringLiteral("application/x-qt-windows-mime;value=\"SceneObjectListEntryPtr\"");
}

SceneObjectListMimeData::SceneObjectListMimeData(const SceneObjectListAdapter* sourceAdapter)
    : m_sourceAdapter(sourceAdapter)
{
}

SceneObjectListMimeData::~SceneObjectListMimeData() = default;

void SceneObjectListMimeData::addObject(const ObjectLists::SceneObjectListEntryPtr& entry, int row)
{
    m_entries.push_back(entry);
    m_rows.push_back(row);
}

bool SceneObjectListMimeData::hasObjects() const
{
    // Entries alone are not enough: whoever fills the data must also set the format, as the
    // adapter's mimeData does.
    return hasFormat(mimeFormat()) && !m_entries.empty();
}

} // namespace Libraries::Scenes::ObjectListViews
