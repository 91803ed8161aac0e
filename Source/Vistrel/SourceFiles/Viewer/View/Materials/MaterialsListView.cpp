/*
 * Connects the materials tool bar, thumbnail list and popup menu to the materials view model.
 * Opening an entry sets the view model's current path, moving up and aborting are passed straight
 * to it, and a refresh empties the list before reloading. In return, load status drives the busy
 * display and the inherited m_loading flag, and selection and count changes update the menu and
 * the count text. The thumbnail size is restored at the end of construction and saved on
 * destruction.
 */
#include <Viewer/View/Materials/MaterialsListView.h>

#include <Viewer/View/Materials/Elements/MaterialsListPopupMenu.h>
#include <Viewer/View/Materials/Elements/MaterialsListToolBar.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>

#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/View/Widgets/ShrinkBox.h>

#include <QVariant>
#include <QSettings>

namespace Vistrel::Viewer::View::Materials {

using Libraries::Materials::MaterialListViews::MaterialListView;
using Libraries::Materials::MaterialListViews::NavigationType;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;

namespace {

const QString thumbnailSizeKey = QStringLiteral("Materials/ThumbnailSize");

// Tells which descriptor types can be opened. updateActions() and open() both ask it, so the menu
// and the action itself agree on the types.
bool opens(int descriptorType)
{
    return descriptorType == 2 || descriptorType == 3 || descriptorType == 7;
}

} // namespace

// The view model is dereferenced in the initializer list already, so neither it nor its material
// list may be null.
MaterialsListView::MaterialsListView(ViewModel::Materials::MaterialsViewModel* viewModel)
    : ThumbnailListPane(),
      m_viewModel(viewModel),
      m_toolBar(new MaterialsListToolBar()),
      m_popupMenu(std::make_shared<MaterialsListPopupMenu>()),
      m_listView(new MaterialListView(viewModel->materialList().get()))
{
    auto* toolBarBox = new Libraries::View::Widgets::ShrinkBox<MaterialsListToolBar>(m_toolBar, QSizePolicy::Expanding,
                                                                                     QSizePolicy::Minimum);
    m_listView->setDragMode(1);
    placeParts(toolBarBox, m_listView);

    connect(m_popupMenu.get(), &MaterialsListPopupMenu::openActionTriggered, this, [this] { open(); });
    connect(m_popupMenu.get(), &MaterialsListPopupMenu::upActionTriggered, this, [this] { m_viewModel->navigateUp(); });
    connect(m_popupMenu.get(), &MaterialsListPopupMenu::refreshActionTriggered, this, [this] { refresh(); });
    connect(m_popupMenu.get(), &MaterialsListPopupMenu::abortActionTriggered, this, [this] { m_viewModel->abort(); });

    // Requests of the list itself come here too: the list leaves context
    // menu events to its parent.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { m_popupMenu->popup(this, mapToGlobal(point), true); });

    updateCountText();
    m_toolBar->setUpNavigationEnabled(true);

    connect(m_viewModel, &ViewModel::Materials::MaterialsViewModel::loadStatusChanged, this,
            [this](const LoadStatusPtr& status) { onLoadStatusChanged(status); });
    // One flag feeds both ways of moving up, the tool bar button and the menu action, so they
    // change together.
    connect(m_viewModel, &ViewModel::Materials::MaterialsViewModel::navigationOptionsChanged, this, [this](bool enabled) {
        m_toolBar->setUpNavigationEnabled(enabled);
        m_popupMenu->setUpEnabled(enabled);
    });
    auto* list = m_viewModel->materialList().get();
    connect(list, &Libraries::Materials::MaterialLists::MaterialList::selectedMaterialsChanged, this,
            [this] { updateActions(); });
    connect(list, &Libraries::Materials::MaterialLists::MaterialList::materialCountChanged, this,
            [this] { updateCountText(); });
    // The double click passes no entry on: open() goes by the list's selection and does nothing
    // unless exactly one entry is selected.
    connect(m_listView, &MaterialListView::materialDoubleClicked, this, [this] { open(); });
    connect(m_toolBar, &MaterialsListToolBar::menuButtonClicked, this, [this](const QRect& rect) {
        // The rectangle is in tool bar coordinates, and QRect's bottom is its last row: a button
        // at y 12 and 20 high has its bottom at 31, so the menu opens at 34. Passing false keeps
        // disabled actions visible but greyed.
        m_popupMenu->popup(this, m_toolBar->mapToGlobal(rect.bottomLeft() + QPoint(0, 3)), false);
    });
    connect(m_toolBar, &MaterialsListToolBar::navigationButtonClicked, this, [this](NavigationType type) {
        if (type == NavigationType::Up)
            m_viewModel->navigateUp();
    });
    connect(m_toolBar, &MaterialsListToolBar::thumbnailSizeChanged, this,
            [this](int size, bool final) { m_listView->setThumbnailSize(size, size, final); });

    // Must follow the connection above: the tool bar announces the size even if its slider does
    // not move, and that gives the list its first size. A missing setting reads as 0, which the
    // tool bar turns into 100.
    m_toolBar->setThumbnailSize(QSettings().value(thumbnailSizeKey, 0).toInt());
}

MaterialsListView::~MaterialsListView()
{
    // The tool bar still exists here, as child widgets are deleted by the QWidget destructor after
    // this body.
    QSettings().setValue(thumbnailSizeKey, m_toolBar->thumbnailSize());
}

void MaterialsListView::onLoadStatusChanged(const LoadStatusPtr& status)
{
    // The program's own listing again of what the list shows is no load of
    // the user's: the count stays, and so do the menu's actions.
    if (!status || status->quiet)
        return;
    if (status->state == 0) {
        // Has to precede setProgressText(), which ignores text while no load is marked.
        // "Loading..." is then held back for the 1000 ms delay, and a load that ends sooner leaves
        // the count on display throughout.
        m_toolBar->startProgress(1000);
        m_toolBar->setProgressText(tr("Loading..."));
        m_loading = true;
    } else if (status->state == 2) {
        m_toolBar->stopProgress();
        m_loading = false;
    } else {
        // Any other state leaves the busy display, the flag and the menu untouched.
        return;
    }
    updateActions();
}

void MaterialsListView::updateActions()
{
    const auto& selection = m_viewModel->materialList()->selection();
    // The tests run left to right, so front() is reached only with one entry present, and the
    // descriptor only when entry and descriptor are not null.
    const bool open = selection.size() == 1 && selection.front() && selection.front()->descriptor() &&
                      opens(selection.front()->descriptor()->descriptorType());
    m_popupMenu->setActionsEnabled(open, m_loading);
}

void MaterialsListView::updateCountText()
{
    const int n = m_viewModel->materialList()->count();
    // Zero has a text without a number, and one has its own singular: 1 gives "1 item" and 5 gives
    // "5 items".
    if (n == 0)
        m_toolBar->setCountText(tr("No items"));
    else if (n == 1)
        m_toolBar->setCountText(tr("%1 item").arg(n));
    else
        m_toolBar->setCountText(tr("%1 items").arg(n));
}

void MaterialsListView::open()
{
    const auto& selection = m_viewModel->materialList()->selection();
    // Tested again although the menu action is disabled in these cases, because a double click
    // comes here without passing the menu.
    if (selection.size() != 1 || !selection.front() || !selection.front()->descriptor())
        return;
    const auto& descriptor = selection.front()->descriptor();
    if (!opens(descriptor->descriptorType()))
        return;
    // Only a file origin carries the path needed below. For another kind of origin, or none, the
    // cast gives null and the current path stays as it is.
    const auto* origin = dynamic_cast<const Libraries::Materials::Descriptor::FileOrigin*>(descriptor->origin().get());
    if (!origin)
        return;
    m_viewModel->setCurrentPath(boost::filesystem::path(origin->path()));
}

void MaterialsListView::refresh()
{
    // Emptied first, so the old entries are gone before the reload is requested.
    m_viewModel->materialList()->clear();
    m_viewModel->reload();
}

} // namespace Vistrel::Viewer::View::Materials
