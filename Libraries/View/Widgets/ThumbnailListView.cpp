#include <Libraries/View/Widgets/ThumbnailListView.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace Libraries::View::Widgets {

ThumbnailListView::ThumbnailListView(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(20);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDropIndicatorShown(false);
    setAutoScrollMargin(100);
}

ThumbnailListView::~ThumbnailListView() = default;

std::vector<int> ThumbnailListView::selectedRows() const
{
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    std::vector<int> rows;
    rows.reserve(std::size_t(indexes.size()));
    for (const QModelIndex& index : indexes)
        rows.push_back(index.row());
    return rows;
}

void ThumbnailListView::selectRows(const std::vector<int>& rows, bool clearPrevious)
{
    if (clearPrevious)
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    for (int row : rows)
        selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::Select);
}

void ThumbnailListView::mousePressEvent(QMouseEvent* event)
{
    m_pressPosition = event->pos() + QPoint(horizontalOffset(), verticalOffset());
    const QModelIndexList before = selectionModel()->selectedIndexes();
    QListView::mousePressEvent(event);
    if (!before.isEmpty() && selectionModel()->selectedIndexes() == before)
        itemsReselected();
}

bool ThumbnailListView::acceptsFiles(const QMimeData*)
{
    return false;
}

bool ThumbnailListView::answerDrop(const QMimeData*, const QModelIndex&, bool&, bool&)
{
    return false;
}

void ThumbnailListView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls() && !acceptsFiles(data)) {
        event->ignore();
        return;
    }
    QListView::dragEnterEvent(event);
}

void ThumbnailListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (rearrangesItems() && event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        QListView::dragMoveEvent(event);
        return;
    }
    QListView::dragMoveEvent(event);
    bool accept = true;
    bool move = false;
    if (!answerDrop(event->mimeData(), indexAt(event->pos()), accept, move)) {
        event->setDropAction(Qt::CopyAction);
        return;
    }
    event->setDropAction(!accept ? Qt::IgnoreAction : move ? Qt::MoveAction : Qt::CopyAction);
    if (m_dropAnswerSettles)
        event->setAccepted(accept);
}

void ThumbnailListView::prepareDragImage(QPainter& painter, QStyleOptionViewItem& option)
{
    painter.setFont(QFont(option.font.family(), option.font.pointSize(), option.font.weight(), option.font.italic()));
    painter.setPen(option.palette.color(QPalette::Text));
}

QDrag* ThumbnailListView::createDrag()
{
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty() || !model())
        return nullptr;
    QMimeData* data = model()->mimeData(indexes);
    if (!data)
        return nullptr;

    QRect area;
    for (const QModelIndex& index : indexes) {
        const QRect rect = visualRect(index);
        if (rect.intersects(viewport()->rect()))
            area |= rect;
    }
    // A drag of items that are all scrolled out of sight shows one
    // transparent pixel rather than no image.
    QPixmap pixmap(area.size().expandedTo(QSize(1, 1)));
    pixmap.fill(Qt::transparent);
    if (!area.isEmpty()) {
        QPainter painter(&pixmap);
        QStyleOptionViewItem option = viewOptions();
        option.state |= QStyle::State_Selected;
        prepareDragImage(painter, option);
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

void ThumbnailListView::startDrag(Qt::DropActions supportedActions)
{
    QDrag* drag = createDrag();
    if (!drag)
        return;
    drag->exec(supportedActions, Qt::CopyAction);
    dragEnded();
}

} // namespace Libraries::View::Widgets
