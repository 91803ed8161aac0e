#pragma once
// The environment list as a Qt item model: one column, the entry as display
// data (a plain EnvironmentListEntry pointer), an HTML tool tip, drags as
// EnvironmentListMimeData. It follows the list's change signals row by row.
// GUI thread only; the adapter does not own the list.

#include <Viewer/View/Environments/EnvironmentListMimeData.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>

#include <QAbstractListModel>

namespace Vistrel::Viewer::View::Environments {

class EnvironmentListAdapter : public QAbstractListModel {
    Q_OBJECT

public:
    explicit EnvironmentListAdapter(ViewModel::Environments::EnvironmentList* environmentList,
                                    QObject* parent = nullptr);
    ~EnvironmentListAdapter() override;

    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The tool tip of an entry: its name in bold, then, for a map, its file
    // name and folder; every value HTML-escaped.
    static QString toolTip(const ViewModel::Environments::EnvironmentListEntry& entry);

signals:
    void environmentsDropped(const Vistrel::Viewer::View::Environments::EnvironmentListMimeData* mimeData, int position,
                             const Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry* entry);
    void filesDropped(const QMimeData* mimeData, int position);

public slots:
    void onEnvironmentListAboutToBeChanged();
    void onEnvironmentListChanged();
    void onEnvironmentUpdated(Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntryPtr environment, int index);
    void onEnvironmentsAboutToBeAdded(int firstIndex, int lastIndex);
    void onEnvironmentsAdded();
    void onEnvironmentsAboutToBeRemoved(int firstIndex, int lastIndex);
    void onEnvironmentsRemoved();

private:
    ViewModel::Environments::EnvironmentList* m_environmentList;
    Qt::DropActions m_dragActions = Qt::CopyAction | Qt::MoveAction;
    Qt::DropActions m_dropActions = Qt::CopyAction | Qt::MoveAction;
};

} // namespace Vistrel::Viewer::View::Environments

Q_DECLARE_METATYPE(const Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry*)
Q_DECLARE_METATYPE(const Vistrel::Viewer::View::Environments::EnvironmentListMimeData*)
