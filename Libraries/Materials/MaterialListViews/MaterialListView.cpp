#include "MaterialListView.h"

#include <Libraries/Materials/MaterialListViews/MaterialListItemDelegate.h>

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Basics/System/MonitorProfile.h>
#include <Libraries/View/Helpers/ScreenHelper.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_sRGB.h>

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QHoverEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <map>
#include <memory>

namespace Libraries::Materials::MaterialListViews {

using MaterialLists::MaterialList;
using MaterialLists::MaterialListEntry;

namespace {

using ColorSpacePtr = MaterialListItemDelegate::ColorSpacePtr;

QByteArray readProfile(const std::wstring& path)
{
    if (path.empty())
        return QByteArray();
    QFile file(QString::fromStdWString(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The display colour space of a screen: its monitor's profile when the desktop
// publishes one, else the sRGB profile beside the program, else plain sRGB.
// Made once per screen and then shared, so the entries' pixmap caches, which
// compare colour spaces by identity, stay valid.
ColorSpacePtr displayColorSpace(QScreen* screen)
{
    static std::map<QString, ColorSpacePtr> spaces;
    const QString key = screen ? screen->name() : QString();
    auto found = spaces.find(key);
    if (found != spaces.end())
        return found->second;

    const auto& d65 = LUMERIX::utils::ColorSpaceLinear::sRGB_D65();
    const QPoint centre = screen ? screen->geometry().center() : QPoint();
    QByteArray profile = readProfile(Libraries::Basics::monitorProfilePath(centre.x(), centre.y()));
    if (profile.isEmpty()) {
        profile = readProfile(Libraries::Basics::joinPath(Libraries::Basics::pathInExecutableDirectory(L"Data/Profiles"),
                                                          L"sRGB_v4_ICC_preference_displayclass.icc"));
    }
    // The screens' helpers make the same colour space of the same profile:
    // it is built once and shared. A profile the colour library cannot use
    // gives none, and plain sRGB below.
    ColorSpacePtr space;
    if (!profile.isEmpty()) {
        space = Libraries::View::Helpers::ScreenHelper::displayColorSpaceOf(
            reinterpret_cast<const unsigned char*>(profile.constData()), std::uint32_t(profile.size()));
    }
    if (!space) {
        space = std::make_shared<LUMERIX::utils::ColorSpaceNonlinear_sRGB>(
            false, LUMERIX::utils::AdaptationMethod::Bradford, d65.white);
    }
    spaces.emplace(key, space);
    return space;
}

std::vector<int> rowsOf(const QModelIndexList& indexes)
{
    std::vector<int> rows;
    rows.reserve(std::size_t(indexes.size()));
    for (const QModelIndex& index : indexes)
        rows.push_back(index.row());
    return rows;
}

} // namespace

std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear> screenColorSpace(QScreen* screen)
{
    return displayColorSpace(screen);
}

MaterialListView::MaterialListView(MaterialList* materialList, QWidget* parent)
    : QListView(parent), m_materialList(materialList), m_adapter(materialList),
      m_delegate(new MaterialListItemDelegate(this))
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
    setItemDelegate(m_delegate);
    setModel(&m_adapter);

    connect(this, &QAbstractItemView::doubleClicked, this, &MaterialListView::onDoubleClicked);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &MaterialListView::onSelectionChanged);
    connect(materialList, &MaterialList::selectMaterialsRequested, this, &MaterialListView::onSelectMaterialsRequested);
    connect(materialList, &MaterialList::sortOrderChanged, this, &MaterialListView::onSortOrderChanged);
    connect(&m_adapter, &MaterialListAdapter::materialsRearranged, this, &MaterialListView::onMaterialsRearranged);
    connect(&m_adapter, &MaterialListAdapter::materialsDropped, this, &MaterialListView::materialsDropped);
    connect(&m_adapter, &MaterialListAdapter::filesDropped, this, &MaterialListView::filesDropped);
}

MaterialListView::~MaterialListView()
{
    // The adapter is a member and goes before the base class: detach it first,
    // so the base never asks a destroyed model.
    setModel(nullptr);
}

void MaterialListView::setDragMode(int dragActions)
{
    setDragEnabled(true);
    m_adapter.setSupportedDragActions(Qt::DropActions(dragActions));
}

void MaterialListView::setThumbnailSize(int width, int height, bool final)
{
    // Item sizes change with the cell: views and proxies hear of it as a
    // layout change, announced before the size changes as the model contract
    // asks.
    emit m_adapter.layoutAboutToBeChanged();
    m_delegate->setThumbnailSize(width, height, final);
    emit m_adapter.layoutChanged();
}

void MaterialListView::setBackgroundImage(int backgroundImage)
{
    m_delegate->setBackgroundImage(backgroundImage);
    viewport()->update();
}

void MaterialListView::mousePressEvent(QMouseEvent* event)
{
    m_dragStartPosition = event->pos() + QPoint(horizontalOffset(), verticalOffset());
    const QModelIndexList before = selectionModel()->selectedIndexes();
    QListView::mousePressEvent(event);
    if (!before.isEmpty() && selectionModel()->selectedIndexes() == before)
        emit materialsReselected();
}

void MaterialListView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls()) {
        if (!m_adapter.acceptFiles()) {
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

void MaterialListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_adapter.rearrangeEnabled() && event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        QListView::dragMoveEvent(event);
        return;
    }
    QListView::dragMoveEvent(event);
    if (const auto* materials = qobject_cast<const MaterialListMimeData*>(event->mimeData())) {
        const auto* entry = indexAt(event->pos()).data(Qt::DisplayRole).value<MaterialListEntry*>();
        bool accept = true;
        bool move = false;
        emit materialsAboutToBeDropped(materials, entry, accept, move);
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

void MaterialListView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return;
    QMimeData* data = m_adapter.mimeData(indexes);
    if (!data)
        return;

    // The drag shows the selected items that can be seen, half transparent,
    // without the checkerboard behind them.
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
        painter.setPen(palette().color(QPalette::Text));
        painter.setOpacity(0.5);
        const int background = m_delegate->backgroundImage();
        m_delegate->setBackgroundImage(NoBackgroundImage);
        for (const QModelIndex& index : indexes) {
            const QRect rect = visualRect(index);
            if (!rect.intersects(viewport()->rect()))
                continue;
            option.rect = rect.translated(-area.topLeft());
            itemDelegate(index)->paint(&painter, option, index);
        }
        m_delegate->setBackgroundImage(background);
    }
    const QPoint corner = area.topLeft() + QPoint(horizontalOffset(), verticalOffset());

    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(pixmap);
    drag->setHotSpot(m_dragStartPosition - corner);
    drag->exec(supportedActions, Qt::CopyAction);
    QTimer::singleShot(0, this, &MaterialListView::refreshHover);
}

void MaterialListView::refreshHover()
{
    // After a drag the item under the cursor would keep its hover look (or
    // miss it) until the mouse moves: tell the viewport where the cursor is.
    const QPoint position = mapFromGlobal(QCursor::pos());
    if (rect().contains(position)) {
        QHoverEvent enter(QEvent::HoverEnter, position, position);
        QApplication::sendEvent(viewport(), &enter);
        QHoverEvent move(QEvent::HoverMove, position, position);
        QApplication::sendEvent(viewport(), &move);
    } else {
        QHoverEvent leave(QEvent::HoverLeave, QPoint(), QPoint());
        QApplication::sendEvent(viewport(), &leave);
    }
}

void MaterialListView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    if (m_followingScreen)
        return;
    QWindow* handle = window()->windowHandle();
    if (!handle)
        return;
    m_followingScreen = true;
    connect(handle, &QWindow::screenChanged, this, &MaterialListView::onScreenChanged);
    onScreenChanged(handle->screen());
}

void MaterialListView::selectRows(const std::vector<int>& rows, bool clearPrevious)
{
    if (clearPrevious)
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    for (int row : rows)
        selectionModel()->setCurrentIndex(m_adapter.index(row), QItemSelectionModel::Select);
}

void MaterialListView::reportSelection()
{
    m_materialList->setSelection(rowsOf(selectionModel()->selectedIndexes()));
}

void MaterialListView::onDoubleClicked(const QModelIndex& index)
{
    emit materialDoubleClicked(index.data(Qt::DisplayRole).value<MaterialListEntry*>());
}

void MaterialListView::onSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    reportSelection();
}

void MaterialListView::onSelectMaterialsRequested(std::vector<int> indexes, bool clearPreviousSelection)
{
    selectRows(indexes, clearPreviousSelection);
    reportSelection();
}

void MaterialListView::onSortOrderChanged()
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (!selected.isEmpty())
        scrollTo(selected.first(), QAbstractItemView::EnsureVisible);
}

void MaterialListView::onMaterialsRearranged(std::vector<int> indexes)
{
    selectRows(indexes, true);
    emit materialsRearranged();
    QTimer::singleShot(1, this, [this] {
        QHoverEvent leave(QEvent::HoverLeave, QPoint(), QPoint());
        QApplication::sendEvent(viewport(), &leave);
    });
}

void MaterialListView::onScreenChanged(QScreen* screen)
{
    m_delegate->setDisplayColorSpace(displayColorSpace(screen));
    viewport()->update();
}

} // namespace Libraries::Materials::MaterialListViews
