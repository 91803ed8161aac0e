#include <Libraries/Scenes/ObjectListViews/SceneObjectListView.h>

#include <Libraries/Scenes/ObjectListViews/SceneObjectListItemDelegate.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace Libraries::Scenes::ObjectListViews {

using ObjectLists::SceneObjectList;
using ObjectLists::SceneObjectListEntry;

SceneObjectListView::SceneObjectListView(SceneObjectList* list) : QListView(nullptr), m_list(list), m_adapter(list)
{
    setViewMode(QListView::ListMode);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(20);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setFlow(QListView::LeftToRight);
    setDropIndicatorShown(false);
    setAutoScrollMargin(100);
    setItemDelegate(new SceneObjectListItemDelegate(this));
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
    if (auto* delegate = qobject_cast<SceneObjectListItemDelegate*>(itemDelegate())) {
        delegate->setThumbnailSize(width, height, final);
        m_adapter.announceLayoutChange();
    }
}

QSize SceneObjectListView::sizeHint() const
{
    return QSize(QListView::sizeHint().width(), 0);
}

std::vector<int> SceneObjectListView::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    return rows;
}

void SceneObjectListView::mousePressEvent(QMouseEvent* event)
{
    m_pressPosition = event->pos() + QPoint(horizontalOffset(), verticalOffset());
    const QModelIndexList before = selectionModel()->selectedIndexes();
    QListView::mousePressEvent(event);
    if (!before.isEmpty() && selectionModel()->selectedIndexes() == before)
        emit objectsReselected();
}

void SceneObjectListView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls()) {
        if (!m_adapter.acceptFileDrops()) {
            event->ignore();
            return;
        }
        bool accept = true;
        emit filesAboutToBeDropped(data, accept);
        if (!accept) {
            event->ignore();
            return;
        }
    }
    QListView::dragEnterEvent(event);
}

void SceneObjectListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_adapter.allowRearrange() && event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        QListView::dragMoveEvent(event);
        return;
    }
    QListView::dragMoveEvent(event);
    if (const auto* objects = qobject_cast<const SceneObjectListMimeData*>(event->mimeData())) {
        const auto* entry = indexAt(event->pos()).data(Qt::DisplayRole).value<SceneObjectListEntry*>();
        bool accept = true;
        bool move = false;
        emit objectsAboutToBeDropped(objects, entry, accept, move);
        if (accept) {
            event->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
            event->accept();
        } else {
            event->setDropAction(Qt::IgnoreAction);
            event->ignore();
        }
    } else {
        event->setDropAction(Qt::CopyAction);
    }
}

QDrag* SceneObjectListView::createDrag()
{
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return nullptr;
    QMimeData* data = m_adapter.mimeData(indexes);
    if (!data)
        return nullptr;

    // The image shows the selected items that can be seen, half transparent.
    QRect area;
    for (const QModelIndex& index : indexes) {
        const QRect rect = visualRect(index);
        if (rect.intersects(viewport()->rect()))
            area |= rect;
    }
    QPixmap pixmap(area.size().expandedTo(QSize(1, 1)));
    pixmap.fill(Qt::transparent);
    if (!area.isEmpty()) {
        QPainter painter(&pixmap);
        QStyleOptionViewItem option = viewOptions();
        option.state |= QStyle::State_Selected;
        option.font = font();
        option.palette.setColor(QPalette::Text, palette().color(QPalette::Text));
        painter.setOpacity(0.5);
        for (const QModelIndex& index : indexes) {
            const QRect rect = visualRect(index);
            if (!rect.intersects(viewport()->rect()))
                continue;
            option.rect = rect.translated(-area.topLeft());
            itemDelegate(index)->paint(&painter, option, index);
        }
    }
    const QPoint corner = area.topLeft() + QPoint(horizontalOffset(), verticalOffset());

    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(pixmap);
    drag->setHotSpot(m_pressPosition - corner);
    return drag;
}

void SceneObjectListView::startDrag(Qt::DropActions supportedActions)
{
    if (QDrag* drag = createDrag())
        drag->exec(supportedActions, Qt::CopyAction);
}

void SceneObjectListView::onDoubleClicked(const QModelIndex& index)
{
    emit objectDoubleClicked(index.data(Qt::DisplayRole).value<SceneObjectListEntry*>());
}

void SceneObjectListView::onSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    m_list->setSelection(selectedRows(), true);
}

void SceneObjectListView::onSelectObjectsRequested(std::vector<int> indexes, bool clearPreviousSelection,
                                                   bool selectObjectsInScene)
{
    {
        const QSignalBlocker blocker(selectionModel());
        if (clearPreviousSelection)
            selectionModel()->clearSelection();
        for (int row : indexes) {
            const QModelIndex index = m_adapter.index(row);
            if (index.isValid())
                selectionModel()->select(index, QItemSelectionModel::Select);
        }
    }
    viewport()->update();
    m_list->setSelection(selectedRows(), selectObjectsInScene);
}

void SceneObjectListView::onObjectsRearranged(std::vector<int> indexes)
{
    selectionModel()->clearSelection();
    for (int row : indexes) {
        const QModelIndex index = m_adapter.index(row);
        if (index.isValid())
            selectionModel()->select(index, QItemSelectionModel::Select);
    }
    emit objectsRearranged();
}

} // namespace Libraries::Scenes::ObjectListViews
