/*
 * Wires a navigation view model to a tool bar and two list views. Model signals about level,
 * options, status and counts become tool bar updates and a page switch, while tool bar signals
 * become navigation calls on the model or display settings on the list views. A navigation click
 * does not switch the page itself; that happens when the model reports the new level. Both count
 * texts are kept ready, and whether the model has a current level decides which one is shown.
 */
#include <Libraries/Materials/NavigationView/NavigationView.h>

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/Navigation/NavigationViewModel.h>
#include <Libraries/Materials/NavigationView/NavigationToolBar.h>
#include <Libraries/View/Widgets/IntegerSlider.h>

#include <QStackedWidget>
#include <QVariant>
#include <QVBoxLayout>

#include <algorithm>

namespace Libraries::Materials::NavigationView {

using Libraries::Materials::Control::NavigationStatusPtr;
using Libraries::Materials::Control::ReloadStatusPtr;
using Libraries::Materials::MaterialListViews::BackgroundColorType;
using Libraries::Materials::MaterialListViews::BackgroundImageType;
using Libraries::Materials::MaterialListViews::MaterialListView;
using Libraries::Materials::MaterialListViews::NavigationType;
using Libraries::Materials::Navigation::NavigationViewModel;

// The view model must not be null: the initializer list already takes the addresses of its two
// lists for the list views. The widgets are created without a parent and get one when they are
// added to the layout and the stack, which then handle their deletion.
NavigationView::NavigationView(NavigationViewModel* viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_toolBar(new NavigationToolBar()), m_stack(new QStackedWidget()),
      m_topLevelView(new MaterialListView(&viewModel->topLevelList())),
      m_lowerLevelView(new MaterialListView(&viewModel->lowerLevelList().list()))
{
    // Done before the connections below, since Qt can carry custom argument types through queued
    // connections only once they are registered.
    Descriptor::registerMaterialMetaTypes();
    setProperty("style", "thumbnailListView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    // The stretch factor of 1 gives the extra height to the stack, so the tool bar keeps its own
    // height.
    layout->addWidget(m_stack, 1);
    m_stack->addWidget(m_topLevelView);
    m_stack->addWidget(m_lowerLevelView);
    m_stack->setCurrentWidget(m_topLevelView);

    connect(m_viewModel, &NavigationViewModel::levelChanged, this, &NavigationView::onLevelChanged);
    connect(m_viewModel, &NavigationViewModel::navigationOptionsChanged, this,
            &NavigationView::onNavigationOptionsChanged);
    connect(m_viewModel, &NavigationViewModel::navigationStatusChanged, this,
            &NavigationView::onNavigationStatusChanged);
    connect(m_viewModel, &NavigationViewModel::reloadStatusChanged, this, &NavigationView::onReloadStatusChanged);
    connect(m_viewModel, &NavigationViewModel::selectedMaterialsChanged, this, &NavigationView::selectionChanged);
    connect(&m_viewModel->lowerLevelList().list(), &MaterialLists::MaterialList::materialCountChanged, this,
            &NavigationView::onLowerLevelMaterialCountChanged);
    connect(&m_viewModel->topLevelList(), &MaterialLists::MaterialList::materialCountChanged, this,
            &NavigationView::onTopLevelMaterialCountChanged);
    connect(m_toolBar, &NavigationToolBar::navigationButtonClicked, this, &NavigationView::onNavigationButtonClicked);
    connect(m_toolBar, &NavigationToolBar::thumbnailSizeChanged, this, &NavigationView::onThumbnailSizeChanged);
    connect(m_toolBar, &NavigationToolBar::backgroundColorChanged, this, &NavigationView::onBackgroundColorChanged);
    connect(m_toolBar, &NavigationToolBar::backgroundImageChanged, this, &NavigationView::onBackgroundImageChanged);

    // The connections report later changes only, so the state the model and the slider already
    // have is fetched once by calling the slots directly.
    onTopLevelMaterialCountChanged();
    onLowerLevelMaterialCountChanged();
    onThumbnailSizeChanged(m_toolBar->thumbnailSlider()->value(), true);
    // Back and Forward depend on a non-empty stack, Up on an open level.
    onNavigationOptionsChanged(!m_viewModel->backStack().empty(), !m_viewModel->forwardStack().empty(),
                               m_viewModel->currentLevel() != nullptr);
}

NavigationView::~NavigationView() = default;

// A missing level counts as the top level even when the flag says otherwise, so the name is read
// only from an existing level. The count label is refreshed last because its text depends on the
// current level as well.
void NavigationView::onLevelChanged(bool isTopLevelVisible)
{
    const auto& level = m_viewModel->currentLevel();
    if (isTopLevelVisible || !level) {
        m_stack->setCurrentWidget(m_topLevelView);
        m_toolBar->hideLevel();
    } else {
        m_stack->setCurrentWidget(m_lowerLevelView);
        m_toolBar->showLevel(QString::fromStdWString(level->displayName()));
    }
    refreshCountLabel();
}

void NavigationView::onNavigationOptionsChanged(bool backwardNavigationEnabled, bool forwardNavigationEnabled,
                                                bool upNavigationEnabled)
{
    m_toolBar->setNavigationEnabled(backwardNavigationEnabled, forwardNavigationEnabled, upNavigationEnabled);
}

// Maps a job state to the tool bar's progress calls for one source; any state other than Started
// and InProgress ends the display. The index counts from zero, so with a count of 12, index 0
// shows as 1 of 12, and index 12 is capped by the minimum and shows as 12 of 12 instead of 13.
void NavigationView::showStatus(int id, const Control::MaterialJobStatus& status, const QString& format)
{
    if (status.state == Control::MaterialJobStatus::Started)
        m_toolBar->startProgress(id, NavigationToolBar::kProgressDelayMs);
    else if (status.state == Control::MaterialJobStatus::InProgress)
        m_toolBar->setProgressText(id, format.arg(std::min(status.count, status.index + 1)).arg(status.count));
    else
        m_toolBar->stopProgress(id);
}

// A null status is ignored and leaves the progress display as it is.
void NavigationView::onNavigationStatusChanged(NavigationStatusPtr status)
{
    if (status)
        showStatus(NavigationToolBar::kNavigationProgressId, *status, tr("Loading materials (%1 of %2)"));
}

// Uses its own progress ID, so that the end of a reload is reported separately from the end of a
// catalog load.
void NavigationView::onReloadStatusChanged(ReloadStatusPtr status)
{
    if (status)
        showStatus(NavigationToolBar::kReloadProgressId, *status, tr("Reloading materials (%1 of %2)"));
}

// The text is stored even while the top level is on view, so a later level change needs no
// recount. Zero and negative counts give the same text, and 1 has its own singular form.
void NavigationView::onLowerLevelMaterialCountChanged()
{
    const int n = m_viewModel->lowerLevelList().list().count();
    if (n <= 0)
        m_lowerLevelCountText = tr("No materials");
    else if (n == 1)
        m_lowerLevelCountText = tr("%1 material").arg(n);
    else
        m_lowerLevelCountText = tr("%1 materials").arg(n);
    refreshCountLabel();
}

void NavigationView::onTopLevelMaterialCountChanged()
{
    const int n = m_viewModel->topLevelList().count();
    if (n <= 0)
        m_topLevelCountText = tr("No items");
    else if (n == 1)
        m_topLevelCountText = tr("%1 item").arg(n);
    else
        m_topLevelCountText = tr("%1 items").arg(n);
    refreshCountLabel();
}

// Shared end point of both count slots and the level change; a count change in the list that is
// not on view sets the same text again.
void NavigationView::refreshCountLabel()
{
    m_toolBar->setCountText(m_viewModel->currentLevel() ? m_lowerLevelCountText : m_topLevelCountText);
}

void NavigationView::onNavigationButtonClicked(NavigationType navigationType)
{
    switch (navigationType) {
    case NavigationType::Back:
        m_viewModel->goBack();
        break;
    case NavigationType::Forward:
        m_viewModel->goForward();
        break;
    case NavigationType::Up:
        m_viewModel->goUp();
        break;
    }
}

// Both views get the same square size, including the hidden one, so that the thumbnails keep their
// size when the level changes.
void NavigationView::onThumbnailSizeChanged(int thumbnailSize, bool final)
{
    m_topLevelView->setThumbnailSize(thumbnailSize, thumbnailSize, final);
    m_lowerLevelView->setThumbnailSize(thumbnailSize, thumbnailSize, final);
}

// Only the light color selects the light style; every other value falls back to the style set in
// the constructor. The property has to change before the sheet is set again, or the old value
// would be evaluated.
void NavigationView::onBackgroundColorChanged(BackgroundColorType backgroundColor)
{
    setProperty("style", backgroundColor == MaterialListViews::LightBackgroundColor ? "thumbnailListViewLight"
                                                                                    : "thumbnailListView");
    // Setting the same sheet again makes the style sheet look at the
    // property once more.
    setStyleSheet(styleSheet());
}

void NavigationView::onBackgroundImageChanged(BackgroundImageType backgroundImage)
{
    m_topLevelView->setBackgroundImage(backgroundImage);
    m_lowerLevelView->setBackgroundImage(backgroundImage);
}

// Opens the selected entry of the top-level list, and only if exactly one is selected: with none
// or two nothing happens. The size is tested first because front() on an empty selection is
// undefined.
void NavigationView::onOpenActionTriggered()
{
    const auto& selection = m_viewModel->topLevelList().selection();
    if (selection.size() != 1 || !selection.front() || !selection.front()->descriptor())
        return;
    const int type = selection.front()->descriptor()->descriptorType();
    if (type == 2 || type == 3)
        m_viewModel->openMaterial(selection.front()->descriptor());
}

void NavigationView::onUpActionTriggered()
{
    m_viewModel->goUp();
}

// Picks the view by the same test as the count label, so the selection applies to the level whose
// count is shown.
void NavigationView::onSelectAllActionTriggered()
{
    (m_viewModel->currentLevel() ? m_lowerLevelView : m_topLevelView)->selectAll();
}

} // namespace Libraries::Materials::NavigationView
