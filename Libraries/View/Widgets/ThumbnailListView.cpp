#include <Libraries/View/Widgets/ThumbnailListView.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWindow>

namespace Libraries::View::Widgets {

namespace {

// While a drag runs, the pointer is grabbed by the window that shows the
// dragged image, and the grab ends only once the program has handled the
// release. When the program is busy as the button goes up (a loaded
// machine, a frame still being drawn), a click made right after the drop
// reaches the X server while the grab holds, so the server sends it to that
// image window, where no widget ever sees it. The pointer events that reach
// it after the drop are handed on to the window under the pointer, in their
// order, as they would have gone had the grab ended in time.
class DragLeftovers final : public QObject {
    static constexpr const char* kName = "lx-drag-leftovers";

public:
    explicit DragLeftovers(QObject* parent) : QObject(parent) { setObjectName(kName); }

    // Once per application: installed before any drag starts, it hears only
    // what the drag's own filter (installed later, so asked first) lets pass.
    static void install()
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application || application->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly))
            return;
        application->installEventFilter(new DragLeftovers(application));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            break;
        default:
            return false;
        }
        // Only what the window system sent there: the drag's own release,
        // which Qt posts there again after the drop, stays where it is.
        if (!event->spontaneous() || !watched->isWindowType() || !watched->inherits("QShapedPixmapWindow"))
            return false;
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        QWidget* under = QApplication::topLevelAt(mouse->globalPos());
        QWindow* target = under ? under->windowHandle() : nullptr;
        if (!target || target == watched)
            return false;
        const QPointF local = mouse->screenPos() - QPointF(target->mapToGlobal(QPoint(0, 0)));
        QCoreApplication::postEvent(target, new QMouseEvent(event->type(), local, local, mouse->screenPos(),
                                                            mouse->button(), mouse->buttons(), mouse->modifiers(),
                                                            mouse->source()));
        return true;
    }
};

} // namespace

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
    DragLeftovers::install();
    drag->exec(supportedActions, Qt::CopyAction);
    dragEnded();
}

} // namespace Libraries::View::Widgets
