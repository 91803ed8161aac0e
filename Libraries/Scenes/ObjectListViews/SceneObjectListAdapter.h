#pragma once
// The item model between a scene object list and its view: follows each of
// the list's change announcements with the matching row notification,
// answers the display role with the raw entry and the tool-tip role with an
// HTML table describing the object, packs dragged entries into drag data and
// reports drops.
//
// GUI thread only. The adapter does not own the list, which must outlive it.

#include <Libraries/Scenes/ObjectListViews/SceneObjectListMimeData.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>

#include <QAbstractListModel>

#include <vector>

namespace Libraries::Scenes::ObjectListViews {

class SceneObjectListAdapter : public QAbstractListModel {
    Q_OBJECT

public:
    explicit SceneObjectListAdapter(ObjectLists::SceneObjectList* list);
    ~SceneObjectListAdapter() override;

    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    void setDragActions(Qt::DropActions actions) { m_dragActions = actions; }
    void setDropActions(Qt::DropActions actions) { m_dropActions = actions; }
    void setAcceptFileDrops(bool accept) { m_acceptFileDrops = accept; }
    bool acceptFileDrops() const noexcept { return m_acceptFileDrops; }
    void setAllowRearrange(bool allow) { m_allowRearrange = allow; }
    bool allowRearrange() const noexcept { return m_allowRearrange; }

    // The HTML tool tip of a descriptor.
    static QString toolTip(const Descriptor::SceneObjectDescriptor& descriptor);

    // Announces a change of every item's layout (the delegate's size changed).
    void announceLayoutChange();

signals:
    void objectsDropped(const Libraries::Scenes::ObjectListViews::SceneObjectListMimeData* mimeData, int position,
                        const Libraries::Scenes::ObjectLists::SceneObjectListEntry* entry);
    void objectsRearranged(std::vector<int> indexes);
    void filesDropped(const QMimeData* mimeData, int position);

public slots:
    void onObjectListAboutToBeChanged();
    void onObjectListChanged();
    void onObjectUpdated(Libraries::Scenes::ObjectLists::SceneObjectListEntryPtr object, int index);
    void onObjectsAboutToBeAdded(int firstIndex, int lastIndex);
    void onObjectsAdded();
    void onObjectsAboutToBeRemoved(int firstIndex, int lastIndex);
    void onObjectsRemoved();

private:
    void rearrange(const SceneObjectListMimeData& data, int position);

    ObjectLists::SceneObjectList* m_list;
    Qt::DropActions m_dragActions = Qt::CopyAction | Qt::MoveAction;
    Qt::DropActions m_dropActions = Qt::CopyAction | Qt::MoveAction;
    bool m_acceptFileDrops = false;
    bool m_allowRearrange = false;
    // Whether the matching begin notification was given, so that an end is
    // never sent without its begin.
    bool m_inserting = false;
    bool m_removing = false;
};

} // namespace Libraries::Scenes::ObjectListViews

Q_DECLARE_METATYPE(Libraries::Scenes::ObjectLists::SceneObjectListEntry*)
Q_DECLARE_METATYPE(const Libraries::Scenes::ObjectLists::SceneObjectListEntry*)
Q_DECLARE_METATYPE(const Libraries::Scenes::ObjectListViews::SceneObjectListMimeData*)
