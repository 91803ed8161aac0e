#include <Viewer/View/Environments/EnvironmentListView.h>

#include <Viewer/View/Environments/EnvironmentListItemDelegate.h>
#include <Viewer/View/Environments/EnvironmentListMimeData.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace Vistrel::Viewer::View::Environments {

using ViewModel::Environments::EnvironmentList;
using ViewModel::Environments::EnvironmentListEntry;

namespace {

std::vector<int> rowsOf(const QModelIndexList& indexes)
{
    std::vector<int> rows;
    rows.reserve(std::size_t(indexes.size()));
    for (const QModelIndex& index : indexes)
        rows.push_back(index.row());
    return rows;
}

} // namespace

EnvironmentListView::EnvironmentListView(EnvironmentList* environmentList)
    : QListView(nullptr), m_environmentList(environmentList), m_adapter(environmentList)
{
    setViewMode(QListView::ListMode);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(20);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDropIndicatorShown(false);
    setAutoScrollMargin(100);
    setItemDelegate(new EnvironmentListItemDelegate(this));
    setModel(&m_adapter);

    connect(this, &QAbstractItemView::doubleClicked, this, &EnvironmentListView::onDoubleClicked);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &EnvironmentListView::onSelectionChanged);
    connect(environmentList, &EnvironmentList::selectEnvironmentsRequested, this,
            &EnvironmentListView::onSelectEnvironmentsRequested);
    connect(&m_adapter, &EnvironmentListAdapter::environmentsDropped, this, &EnvironmentListView::environmentsDropped);
    connect(&m_adapter, &EnvironmentListAdapter::filesDropped, this, &EnvironmentListView::filesDropped);
}

EnvironmentListView::~EnvironmentListView()
{
    // The adapter is a member and goes before the base class: detach it first,
    // so the base never asks a destroyed model.
    setModel(nullptr);
}

QSize EnvironmentListView::sizeHint() const
{
    return QSize(QAbstractScrollArea::sizeHint().width(), 0);
}

void EnvironmentListView::setThumbnailSize(int size, bool final)
{
    // The delegate has no meta-object of its own, so the C++ cast asks.
    auto* delegate = dynamic_cast<EnvironmentListItemDelegate*>(itemDelegate());
    if (!delegate)
        return;
    // Item sizes change with the thumbnail: views and proxies hear of it as a
    // layout change, announced before the size changes as the model contract
    // asks.
    emit m_adapter.layoutAboutToBeChanged();
    delegate->setThumbnailSize(size, final);
    emit m_adapter.layoutChanged();
}

void EnvironmentListView::mousePressEvent(QMouseEvent* event)
{
    m_pressPosition = event->pos() + QPoint(horizontalOffset(), verticalOffset());
    const QModelIndexList before = selectionModel()->selectedIndexes();
    QListView::mousePressEvent(event);
    if (!before.isEmpty() && selectionModel()->selectedIndexes() == before)
        emit environmentsReselected();
}

void EnvironmentListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QListView::dragEnterEvent(event);
}

void EnvironmentListView::dragMoveEvent(QDragMoveEvent* event)
{
    QListView::dragMoveEvent(event);
    Qt::DropAction action = Qt::CopyAction;
    if (const auto* environments = qobject_cast<const EnvironmentListMimeData*>(event->mimeData())) {
        const auto* entry = indexAt(event->pos()).data(Qt::DisplayRole).value<EnvironmentListEntry*>();
        bool accept = true;
        bool move = false;
        emit environmentsAboutToBeDropped(environments, entry, accept, move);
        action = !accept ? Qt::IgnoreAction : move ? Qt::MoveAction : Qt::CopyAction;
    }
    event->setDropAction(action);
}

void EnvironmentListView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return;
    QMimeData* data = m_adapter.mimeData(indexes);
    if (!data)
        return;

    // The drag shows the dragged items that can be seen, half transparent,
    // framed as selected, placed as they are in the view.
    QRect area;
    for (const QModelIndex& index : indexes) {
        const QRect rect = visualRect(index);
        if (rect.intersects(viewport()->rect()))
            area |= rect;
    }
    QPixmap pixmap(area.size());
    pixmap.fill(Qt::transparent);
    if (!area.isEmpty()) {
        QPainter painter(&pixmap);
        QStyleOptionViewItem option = viewOptions();
        option.state |= QStyle::State_Selected;
        painter.setFont(QFont(option.font.family(), option.font.pointSize(), option.font.weight(), option.font.italic()));
        painter.setPen(option.palette.color(QPalette::Text));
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
    drag->exec(supportedActions, Qt::CopyAction);
}

void EnvironmentListView::reportSelection()
{
    m_environmentList->setSelection(rowsOf(selectionModel()->selectedIndexes()));
}

void EnvironmentListView::onDoubleClicked(const QModelIndex& index)
{
    emit environmentDoubleClicked(index.data(Qt::DisplayRole).value<EnvironmentListEntry*>());
}

void EnvironmentListView::onSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    reportSelection();
}

void EnvironmentListView::onSelectEnvironmentsRequested(std::vector<int> indexes, bool clearPreviousSelection)
{
    QItemSelectionModel* selection = selectionModel();
    const bool blocked = selection->blockSignals(true);
    if (clearPreviousSelection)
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    for (int row : indexes)
        selection->setCurrentIndex(m_adapter.index(row), QItemSelectionModel::Select);
    selection->blockSignals(blocked);
    viewport()->update();
    // The blocked selection model sent no selectionChanged.
    reportSelection();
}

} // namespace Vistrel::Viewer::View::Environments
