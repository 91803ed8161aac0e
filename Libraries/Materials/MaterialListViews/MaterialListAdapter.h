#pragma once
// The item model between a material list and its view: forwards each of the
// list's change announcements as the matching row notification, answers the
// display role with the raw entry and the tool-tip role with an HTML table
// describing the material, and packs dragged entries into mime data.
//
// GUI thread only. The adapter does not own the list.

#include <Libraries/Materials/MaterialListViews/MaterialListMimeData.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>

#include <QAbstractListModel>

#include <vector>

namespace Libraries::Materials::MaterialListViews {

class MaterialListAdapter : public QAbstractListModel {
    Q_OBJECT

public:
    explicit MaterialListAdapter(MaterialLists::MaterialList* materialList, QObject* parent = nullptr);
    ~MaterialListAdapter() override;

    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setSupportedDragActions(Qt::DropActions actions) { m_supportedDragActions = actions; }
    void setSupportedDropActions(Qt::DropActions actions) { m_supportedDropActions = actions; }
    void setAcceptFiles(bool accept) { m_acceptFiles = accept; }
    bool acceptFiles() const noexcept { return m_acceptFiles; }
    void setRearrangeEnabled(bool enabled) { m_rearrangeEnabled = enabled; }
    bool rearrangeEnabled() const noexcept { return m_rearrangeEnabled; }

    // The HTML tool tip of a descriptor; every inserted value is escaped. A
    // file the checker could not check this time says so in place of its type,
    // on a line above the table, whose values stay beside their labels.
    static QString toolTip(const Descriptor::MaterialDescriptor& descriptor);

signals:
    void materialsDropped(const Libraries::Materials::MaterialListViews::MaterialListMimeData* mimeData, int position,
                          const Libraries::Materials::MaterialLists::MaterialListEntry* entry);
    void materialsRearranged(std::vector<int> indexes);
    void filesDropped(const QMimeData* mimeData, int position);

public slots:
    void onMaterialListAboutToBeChanged();
    void onMaterialListChanged();
    void onMaterialUpdated(Libraries::Materials::MaterialLists::MaterialListEntryPtr material, int index);
    void onMaterialsAboutToBeAdded(int firstIndex, int lastIndex);
    void onMaterialsAdded();
    void onMaterialsAboutToBeMoved(int firstSourceIndex, int lastSourceIndex, int destinationIndex);
    void onMaterialsMoved();
    void onMaterialsAboutToBeRemoved(int firstIndex, int lastIndex);
    void onMaterialsRemoved();

private:
    void rearrange(const MaterialListMimeData& data, int position, const QModelIndex& parent);

    MaterialLists::MaterialList* m_materialList;
    Qt::DropActions m_supportedDragActions = Qt::CopyAction | Qt::MoveAction;
    Qt::DropActions m_supportedDropActions = Qt::CopyAction | Qt::MoveAction;
    bool m_acceptFiles = false;
    bool m_rearrangeEnabled = false;
    // Whether the matching begin notification was given, so that an end is
    // never sent without its begin.
    bool m_inserting = false;
    bool m_moving = false;
    bool m_removing = false;
};

} // namespace Libraries::Materials::MaterialListViews

Q_DECLARE_METATYPE(const Libraries::Materials::MaterialLists::MaterialListEntry*)
Q_DECLARE_METATYPE(const Libraries::Materials::MaterialListViews::MaterialListMimeData*)
Q_DECLARE_METATYPE(const QMimeData*)
