#include "MaterialListView.h"

#include <Libraries/Materials/MaterialListViews/MaterialListItemDelegate.h>

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Basics/System/MonitorProfile.h>
#include <Libraries/View/Helpers/ScreenHelper.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_sRGB.h>

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QHoverEvent>
#include <QMimeData>
#include <QScreen>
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

} // namespace

std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear> screenColorSpace(QScreen* screen)
{
    return displayColorSpace(screen);
}

MaterialListView::MaterialListView(MaterialList* materialList, QWidget* parent)
    : ThumbnailListView(parent), m_materialList(materialList), m_adapter(materialList),
      m_delegate(new MaterialListItemDelegate(this))
{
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

void MaterialListView::itemsReselected()
{
    emit materialsReselected();
}

bool MaterialListView::acceptsFiles(const QMimeData* data)
{
    if (!m_adapter.acceptFiles())
        return false;
    bool accept = true;
    emit filesAboutToBeDropped(data, accept);
    return accept;
}

bool MaterialListView::rearrangesItems() const
{
    return m_adapter.rearrangeEnabled();
}

bool MaterialListView::answerDrop(const QMimeData* data, const QModelIndex& target, bool& accept, bool& move)
{
    const auto* materials = qobject_cast<const MaterialListMimeData*>(data);
    if (!materials)
        return false;
    emit materialsAboutToBeDropped(materials, target.data(Qt::DisplayRole).value<MaterialListEntry*>(), accept, move);
    return true;
}

QDrag* MaterialListView::createDrag()
{
    const int background = m_delegate->backgroundImage();
    m_delegate->setBackgroundImage(NoBackgroundImage);
    QDrag* drag = ThumbnailListView::createDrag();
    m_delegate->setBackgroundImage(background);
    return drag;
}

void MaterialListView::dragEnded()
{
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

void MaterialListView::reportSelection()
{
    m_materialList->setSelection(selectedRows());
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
