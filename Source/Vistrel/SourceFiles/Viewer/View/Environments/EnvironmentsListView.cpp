/*
 * Connects the tool bar, thumbnail list and popup menu to the two view models. User input arrives
 * as signals and ends in activate(), refresh() or an abort on the environments view model, while
 * load status, selection and count changes travel the other way and update the tool bar and menu.
 * The list's selection and the inherited m_loading flag together decide which menu actions are
 * enabled, so a change of either goes through updateActions(). The thumbnail size is read from the
 * settings at the end of construction and written back on destruction.
 */
#include <Viewer/View/Environments/EnvironmentsListView.h>

#include <Viewer/View/Environments/Elements/EnvironmentsListPopupMenu.h>
#include <Viewer/View/Environments/Elements/EnvironmentsListToolBar.h>
#include <Viewer/View/Environments/EnvironmentListView.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>

#include <Libraries/View/Widgets/ShrinkBox.h>

#include <QSettings>
#include <QVariant>

namespace Vistrel::Viewer::View::Environments {

using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentList;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry;

namespace {

// Read by the constructor and written by the destructor; a changed key would lose the size users
// have stored.
const QString thumbnailSizeKey = QStringLiteral("Environments/ThumbnailSize");

} // namespace

// The environments view model and its list are used at once and must not be null; the rendering
// view model is only stored here and is tested before each use in activate().
EnvironmentsListView::EnvironmentsListView(
    ViewModel::Environments::EnvironmentsViewModel* viewModel,
    ViewModel::Rendering::RenderingViewModel* renderingViewModel)
    : ThumbnailListPane(),
      m_viewModel(viewModel),
      m_renderingViewModel(renderingViewModel),
      m_toolBar(new EnvironmentsListToolBar()),
      m_popupMenu(std::make_shared<EnvironmentsListPopupMenu>()),
      m_listView(nullptr)
{
    auto* toolBarBox = new Libraries::View::Widgets::ShrinkBox<EnvironmentsListToolBar>(
        m_toolBar, QSizePolicy::Expanding, QSizePolicy::Minimum);
    EnvironmentList* list = m_viewModel->environmentList().get();
    m_listView = new EnvironmentListView(list);
    m_listView->setDragEnabled(true);
    placeParts(toolBarBox, m_listView);

    connect(m_popupMenu.get(), &EnvironmentsListPopupMenu::viewActionTriggered, this, [this] { activateSelection(); });
    connect(m_popupMenu.get(), &EnvironmentsListPopupMenu::refreshActionTriggered, this, [this] { refresh(); });
    connect(m_popupMenu.get(), &EnvironmentsListPopupMenu::abortActionTriggered, this,
            [this] { m_viewModel->abort(); });

    // The list leaves context menu events to its parent, so its requests
    // come here too.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { m_popupMenu->popup(this, mapToGlobal(point), true); });

    // The count signal connected below reports later changes only, so the present count is shown
    // here.
    updateCountText();

    connect(m_viewModel, &ViewModel::Environments::EnvironmentsViewModel::loadStatusChanged, this,
            [this](const LoadStatusPtr& status) { onLoadStatusChanged(status); });
    connect(list, &EnvironmentList::selectedEnvironmentsChanged, this, [this] { updateActions(); });
    connect(list, &EnvironmentList::environmentCountChanged, this, [this] { updateCountText(); });
    connect(m_listView, &EnvironmentListView::environmentDoubleClicked, this,
            [this](const EnvironmentListEntry* entry) { activate(entry); });
    connect(m_toolBar, &EnvironmentsListToolBar::menuButtonClicked, this, [this](const QRect& rect) {
        // The rectangle is in the tool bar's coordinates, hence the mapping through the tool bar;
        // the menu opens 3 pixels below its bottom edge.
        m_popupMenu->popup(this, m_toolBar->mapToGlobal(rect.bottomLeft() + QPoint(0, 3)), false);
    });
    connect(m_toolBar, &EnvironmentsListToolBar::thumbnailSizeChanged, this,
            [this](int size, bool final) { m_listView->setThumbnailSize(size, final); });

    // Comes after the connection above, so that a size announced by the tool bar reaches the list
    // view. A missing or non-numeric setting reads as 0.
    m_toolBar->setThumbnailSize(QSettings().value(thumbnailSizeKey, 0).toInt());
}

EnvironmentsListView::~EnvironmentsListView()
{
    // The tool bar can still be asked here, because Qt deletes child widgets in the QWidget
    // destructor, which runs after this body.
    QSettings().setValue(thumbnailSizeKey, m_toolBar->thumbnailSize());
}

void EnvironmentsListView::activate(const EnvironmentListEntry* entry)
{
    // A double click passes a null entry when the index holds no entry pointer.
    if (!entry || !entry->descriptor())
        return;
    const auto& descriptor = *entry->descriptor();
    if (descriptor.pointLight) {
        if (m_renderingViewModel)
            m_renderingViewModel->setPointLightMode(true);
        return;
    }
    if (m_renderingViewModel)
        m_renderingViewModel->loadEnvironmentMap(descriptor.path);
    // Sent even without a rendering view model, but not for the point light, which has returned
    // above.
    emit environmentMapActivated(QString::fromStdWString(descriptor.path));
}

void EnvironmentsListView::activateSelection()
{
    const auto& selection = m_viewModel->environmentList()->selection();
    // With none or several selected nothing happens; this is the same test that enables the menu
    // action in updateActions().
    if (selection.size() == 1)
        activate(selection.front().get());
}

void EnvironmentsListView::refresh()
{
    m_viewModel->environmentList()->clear();
    m_viewModel->load();
}

void EnvironmentsListView::onLoadStatusChanged(const LoadStatusPtr& status)
{
    // A null status, or a state for which the tool bar returns false, leaves the flag and the menu
    // as they were.
    if (!status || !m_toolBar->showLoadState(status->state, tr("Loading...")))
        return;
    // Must be set before updateActions(), which passes the flag on to the menu.
    m_loading = status->state == 0;
    updateActions();
}

void EnvironmentsListView::updateActions()
{
    m_popupMenu->setActionsEnabled(m_viewModel->environmentList()->selection().size() == 1, m_loading);
}

void EnvironmentsListView::updateCountText()
{
    m_toolBar->setCountText(EnvironmentsListToolBar::countText(m_viewModel->environmentList()->count()));
}

} // namespace Vistrel::Viewer::View::Environments
