#pragma once
// A scene object list shown as a wrapping grid of thumbnails with names:
// several objects can be selected, one double-clicked, and the selection
// dragged out as SceneObjectListMimeData. Selections go both ways between the
// view and the list (the list's selectObjects reaches the view).
//
// GUI thread only. The view does not own the list, which must outlive it.

#include <Libraries/Scenes/ObjectListViews/SceneObjectListAdapter.h>
#include <Libraries/View/Widgets/ThumbnailListView.h>

#include <vector>

namespace Libraries::Scenes::ObjectListViews {

class SceneObjectListView : public Libraries::View::Widgets::ThumbnailListView {
    Q_OBJECT

public:
    explicit SceneObjectListView(ObjectLists::SceneObjectList* list);
    ~SceneObjectListView() override;

    // Enables dragging with these actions (Qt drop actions).
    void setDragMode(int actions);
    // The delegate's thumbnail size; the layout is announced as changed.
    // `final` is not used.
    void setThumbnailSize(int width, int height, bool final);
    // The base width and no height: the layout decides the height.
    QSize sizeHint() const override;

    SceneObjectListAdapter* adapter() noexcept { return &m_adapter; }

    // createDrag (the base's): all selected objects in the drag's data, the
    // visible ones in its image; null without a selection. The caller owns it.

signals:
    void objectDoubleClicked(const Libraries::Scenes::ObjectLists::SceneObjectListEntry* entry);
    void objectsReselected();
    void objectsAboutToBeDropped(const Libraries::Scenes::ObjectListViews::SceneObjectListMimeData* mimeData,
                                 const Libraries::Scenes::ObjectLists::SceneObjectListEntry* entry, bool& accept,
                                 bool& move);
    void filesAboutToBeDropped(const QMimeData* mimeData, bool& accept);
    void objectsDropped(const Libraries::Scenes::ObjectListViews::SceneObjectListMimeData* mimeData, int position,
                        const Libraries::Scenes::ObjectLists::SceneObjectListEntry* entry);
    void objectsRearranged();
    void filesDropped(const QMimeData* mimeData, int position);

public slots:
    void onDoubleClicked(const QModelIndex& index);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onSelectObjectsRequested(std::vector<int> indexes, bool clearPreviousSelection, bool selectObjectsInScene);
    void onObjectsRearranged(std::vector<int> indexes);

protected:
    void itemsReselected() override;
    bool acceptsFiles(const QMimeData* data) override;
    bool rearrangesItems() const override;
    bool answerDrop(const QMimeData* data, const QModelIndex& target, bool& accept, bool& move) override;
    // The items keep their option's font and text colour.
    void prepareDragImage(QPainter& painter, QStyleOptionViewItem& option) override;

private:
    ObjectLists::SceneObjectList* m_list;
    SceneObjectListAdapter m_adapter;
};

} // namespace Libraries::Scenes::ObjectListViews
