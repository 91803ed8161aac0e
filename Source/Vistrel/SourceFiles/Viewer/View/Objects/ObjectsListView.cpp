/*
 * Connects the object list of the view model with the thumbnail view, tool bar and popup menu.
 * User actions go to the view model as activate, load or abort, and its load status and the list's
 * signals come back to refresh the count text and the menu's enabled actions. The thumbnail size
 * is read from the settings at the end of construction and written back on destruction.
 */
#include <Viewer/View/Objects/ObjectsListView.h>

#include <Viewer/View/Objects/Elements/ObjectsListPopupMenu.h>
#include <Viewer/View/Objects/Elements/ObjectsListToolBar.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>

#include <Libraries/Scenes/ObjectListViews/SceneObjectListView.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>
#include <Libraries/View/Widgets/ShrinkBox.h>

#include <QSettings>
#include <QVariant>

namespace Vistrel::Viewer::View::Objects {

using Libraries::Scenes::ObjectListViews::SceneObjectListView;
using Libraries::Scenes::ObjectLists::SceneObjectList;
using Libraries::Scenes::ObjectLists::SceneObjectListEntry;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;

namespace {

const QString thumbnailSizeKey = QStringLiteral("Objects/ThumbnailSize");

} // namespace

ObjectsListView::ObjectsListView(ViewModel::Objects::ObjectsViewModel* viewModel,
                                 ViewModel::Rendering::RenderingViewModel* renderingViewModel)
    : ThumbnailListPane(),
      m_viewModel(viewModel),
      m_renderingViewModel(renderingViewModel),
      m_toolBar(new ObjectsListToolBar()),
      m_popupMenu(std::make_shared<ObjectsListPopupMenu>()),
      m_listView(nullptr)
{
    auto* toolBarBox = new Libraries::View::Widgets::ShrinkBox<ObjectsListToolBar>(m_toolBar, QSizePolicy::Expanding,
                                                                                   QSizePolicy::Minimum);
    m_listView = new SceneObjectListView(m_viewModel->objectList().get());
    m_listView->setDragMode(1);
    placeParts(toolBarBox, m_listView);

    connect(m_popupMenu.get(), &ObjectsListPopupMenu::viewActionTriggered, this, [this] { activateSelection(); });
    connect(m_popupMenu.get(), &ObjectsListPopupMenu::refreshActionTriggered, this, [this] { refresh(); });
    connect(m_popupMenu.get(), &ObjectsListPopupMenu::abortActionTriggered, this, [this] { m_viewModel->abort(); });

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { m_popupMenu->popup(this, mapToGlobal(point), true); });

    // Shows the count the list already has; later changes arrive through objectCountChanged.
    updateCountText();

    connect(m_viewModel, &ViewModel::Objects::ObjectsViewModel::loadStatusChanged, this,
            [this](const LoadStatusPtr& status) { onLoadStatusChanged(status); });
    SceneObjectList* list = m_viewModel->objectList().get();
    connect(list, &SceneObjectList::selectedObjectsChanged, this, [this] { updateActions(); });
    connect(list, &SceneObjectList::objectCountChanged, this, [this] { updateCountText(); });
    // The entry under the cursor, whatever the selection holds.
    connect(m_listView, &SceneObjectListView::objectDoubleClicked, this,
            [this](const SceneObjectListEntry* entry) { m_viewModel->activate(entry); });
    connect(m_toolBar, &ObjectsListToolBar::menuButtonClicked, this, [this](const QRect& rect) {
        // The rectangle is in tool bar coordinates, so the tool bar maps it; the menu opens 3
        // pixels below its lower left corner.
        m_popupMenu->popup(this, m_toolBar->mapToGlobal(rect.bottomLeft() + QPoint(0, 3)), false);
    });
    connect(m_toolBar, &ObjectsListToolBar::thumbnailSizeChanged, this,
            [this](int size, bool final) { m_listView->setThumbnailSize(size, size, final); });

    // Comes after the connection above, so that a size change signalled here reaches the list
    // view. Without a stored size the value passed is 0.
    m_toolBar->setThumbnailSize(QSettings().value(thumbnailSizeKey, 0).toInt());
}

ObjectsListView::~ObjectsListView()
{
    // The size is stored only here, not on each slider move.
    QSettings().setValue(thumbnailSizeKey, m_toolBar->thumbnailSize());
}

void ObjectsListView::onLoadStatusChanged(const LoadStatusPtr& status)
{
    // A null status, or a state for which showLoadState returns false, leaves m_loading and the
    // menu as they were.
    if (!status || !m_toolBar->showLoadState(status->state, tr("Loading...")))
        return;
    // State 0 counts as loading. The flag must be set before updateActions, which passes it to the
    // menu.
    m_loading = status->state == 0;
    updateActions();
}

// Runs on selection changes and on load status changes, since both decide what the menu offers.
// With 0 or 2 objects selected the first argument is false, with exactly 1 it is true.
void ObjectsListView::updateActions()
{
    m_popupMenu->setActionsEnabled(m_viewModel->objectList()->selection().size() == 1, m_loading);
}

void ObjectsListView::updateCountText()
{
    m_toolBar->setCountText(ObjectsListToolBar::countText(m_viewModel->objectList()->count()));
}

void ObjectsListView::activateSelection()
{
    const auto& selection = m_viewModel->objectList()->selection();
    // The size is tested again here, because front() on an empty selection is undefined and
    // several selected objects name no single one to view.
    if (selection.size() == 1)
        m_viewModel->activate(selection.front().get());
}

void ObjectsListView::refresh()
{
    // Empties the list before the load is requested, so entries from the earlier load are not left
    // beside the new ones.
    m_viewModel->objectList()->clear();
    m_viewModel->load();
}

} // namespace Vistrel::Viewer::View::Objects
