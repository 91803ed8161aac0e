#pragma once
// The drag payload of scene object lists: copies of the dragged entries (each
// with its own descriptor) and their source rows. The MIME format carries no
// data, so the objects can only be dropped inside this process.

#include <Libraries/Scenes/ObjectLists/SceneObjectListEntry.h>

#include <QMimeData>

#include <vector>

namespace Libraries::Scenes::ObjectListViews {

class SceneObjectListAdapter;

class SceneObjectListMimeData : public QMimeData {
    Q_OBJECT

public:
    // application/x-qt-windows-mime;value="SceneObjectListEntryPtr"
    static QString mimeFormat();

    explicit SceneObjectListMimeData(const SceneObjectListAdapter* sourceAdapter = nullptr);
    ~SceneObjectListMimeData() override;

    const SceneObjectListAdapter* sourceAdapter() const noexcept { return m_sourceAdapter; }
    const std::vector<ObjectLists::SceneObjectListEntryPtr>& entries() const noexcept { return m_entries; }
    const std::vector<int>& rows() const noexcept { return m_rows; }

    // Appends the entry (the caller passes a clone) and its source row.
    void addObject(const ObjectLists::SceneObjectListEntryPtr& entry, int row);
    // The object format is present and there is at least one entry.
    bool hasObjects() const;

private:
    const SceneObjectListAdapter* m_sourceAdapter;
    std::vector<ObjectLists::SceneObjectListEntryPtr> m_entries;
    std::vector<int> m_rows;
};

} // namespace Libraries::Scenes::ObjectListViews
