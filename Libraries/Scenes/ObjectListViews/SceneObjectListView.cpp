/*
 * Connects the list, its adapter and Qt's selection model. A selection made by the user passes
 * through onSelectionChanged to the list, while a request from the list arrives in
 * onSelectObjectsRequested, which changes the selection quietly and reports the result once. Drops
 * found by the adapter are passed on as signals of the view, and the base class's questions during
 * a drag are put to the view's listeners.
 */
#include <Libraries/Scenes/ObjectListViews/SceneObjectListView.h>

#include <Libraries/Scenes/ObjectListViews/SceneObjectListItemDelegate.h>

#include <QMimeData>

namespace Libraries::Scenes::ObjectListViews {

using ObjectLists::SceneObjectList;
using ObjectLists::SceneObjectListEntry;

SceneObjectListView::SceneObjectListView(SceneObjectList* list)
    : ThumbnailListView(nullptr), m_list(list), m_adapter(list)
{
    setItemDelegate(new SceneObjectListItemDelegate(this));
    // Setting a model gives the view a new selection model, so the connection to selectionModel()
    // below must come after this.
    setModel(&m_adapter);
    list->setViewAttached(true);

    connect(this, &QAbstractItemView::doubleClicked, this, &SceneObjectListView::onDoubleClicked);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &SceneObjectListView::onSelectionChanged);
    connect(list, &SceneObjectList::selectObjectsRequested, this, &SceneObjectListView::onSelectObjectsRequested);
    connect(&m_adapter, &SceneObjectListAdapter::objectsRearranged, this, &SceneObjectListView::onObjectsRearranged);
    connect(&m_adapter, &SceneObjectListAdapter::objectsDropped, this, &SceneObjectListView::objectsDropped);
    connect(&m_adapter, &SceneObjectListAdapter::filesDropped, this, &SceneObjectListView::filesDropped);
}

SceneObjectListView::~SceneObjectListView()
{
    // The adapter is a member and goes before the base class: detach it
    // first, so the base never asks a destroyed model.
    setModel(nullptr);
    // Selection requests go to the list itself again, instead of to a view
    // that no longer exists.
    m_list->setViewAttached(false);
}

void SceneObjectListView::setDragMode(int actions)
{
    setDragEnabled(true);
    m_adapter.setDragActions(Qt::DropActions(actions));
}

void SceneObjectListView::setThumbnailSize(int width, int height, bool final)
{
    // With a delegate of another type the call has no effect.
    if (auto* delegate = qobject_cast<SceneObjectListItemDelegate*>(itemDelegate())) {
        delegate->setThumbnailSize(width, height, final);
        m_adapter.announceLayoutChange();
    }
}

QSize SceneObjectListView::sizeHint() const
{
    return QSize(QListView::sizeHint().width(), 0);
}

void SceneObjectListView::itemsReselected()
{
    emit objectsReselected();
}

bool SceneObjectListView::acceptsFiles(const QMimeData* data)
{
    if (!m_adapter.acceptFileDrops())
        return false;
    // Files are accepted unless a listener sets the flag to false; it is passed by reference, so
    // listeners must be connected directly.
    bool accept = true;
    emit filesAboutToBeDropped(data, accept);
    return accept;
}

bool SceneObjectListView::rearrangesItems() const
{
    return m_adapter.allowRearrange();
}

bool SceneObjectListView::answerDrop(const QMimeData* data, const QModelIndex& target, bool& accept, bool& move)
{
    const auto* objects = qobject_cast<const SceneObjectListMimeData*>(data);
    // False tells the caller that this is no object drag, and leaves both flags untouched.
    if (!objects)
        return false;
    // Over the free area the target is invalid and the entry is null. Listeners answer through the
    // two references; without a listener they keep the caller's values.
    emit objectsAboutToBeDropped(objects, target.data(Qt::DisplayRole).value<SceneObjectListEntry*>(), accept, move);
    return true;
}

void SceneObjectListView::prepareDragImage(QPainter&, QStyleOptionViewItem& option)
{
    option.font = font();
    // Without a colour group this sets the colour in all groups, among them the Active one from
    // which the delegate takes the name's colour.
    option.palette.setColor(QPalette::Text, palette().color(QPalette::Text));
}

void SceneObjectListView::onDoubleClicked(const QModelIndex& index)
{
    emit objectDoubleClicked(index.data(Qt::DisplayRole).value<SceneObjectListEntry*>());
}

void SceneObjectListView::onSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    // Hands over the whole current selection instead of applying the two differences.
    m_list->setSelection(selectedRows(), true);
}

void SceneObjectListView::onSelectObjectsRequested(std::vector<int> indexes, bool clearPreviousSelection,
                                                   bool selectObjectsInScene)
{
    {
        // Blocked, because each select call would otherwise reach onSelectionChanged and report a
        // half-finished selection, with true in place of the caller's selectObjectsInScene.
        const QSignalBlocker blocker(selectionModel());
        if (clearPreviousSelection)
            selectionModel()->clearSelection();
        for (int row : indexes) {
            const QModelIndex index = m_adapter.index(row);
            if (index.isValid())
                selectionModel()->select(index, QItemSelectionModel::Select);
        }
    }
    // The view did not hear of the change either, so it has to be told to repaint.
    viewport()->update();
    m_list->setSelection(selectedRows(), selectObjectsInScene);
}

void SceneObjectListView::onObjectsRearranged(std::vector<int> indexes)
{
    // The old selection may refer to rows that were taken out, so it is rebuilt from the new ones.
    // Signals are not blocked here, so the list follows through onSelectionChanged before
    // objectsRearranged is sent.
    selectionModel()->clearSelection();
    for (int row : indexes) {
        const QModelIndex index = m_adapter.index(row);
        if (index.isValid())
            selectionModel()->select(index, QItemSelectionModel::Select);
    }
    emit objectsRearranged();
}

} // namespace Libraries::Scenes::ObjectListViews
