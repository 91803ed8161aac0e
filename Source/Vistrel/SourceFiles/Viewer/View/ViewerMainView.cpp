/*
 * Builds the viewer's page and drives its life. The constructor hands four child views raw
 * pointers to view models that all come from one ViewerViewModel, then arranges the views in a
 * layout view. After that start() runs the loads step by step, and shutdown() saves the layout and
 * stops the threads. A start step that throws is passed by runStep to the view model's showError;
 * errors announced with errorOccurred reach onErrorOccurred, which hands them to a replaceable
 * display function. Because of the raw pointers, the views must be destroyed before the view
 * model.
 */
#include <Viewer/View/ViewerMainView.h>

#include <Viewer/Control/ViewerControl.h>
#include <Viewer/View/Environments/EnvironmentsView.h>
#include <Viewer/View/Materials/MaterialsView.h>
#include <Viewer/View/Objects/ObjectsView.h>
#include <Viewer/View/Rendering/RenderingView.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>
#include <Viewer/ViewModel/ViewerViewModel.h>

#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>
#include <Libraries/View/Exceptions/DefaultErrorHandler.h>
#include <Libraries/View/Helpers/StyleSheets.h>
#include <Libraries/View/Helpers/WindowHelpers.h>
#include <Libraries/View/Styles/StyleResources.h>

#include <boost/filesystem/path.hpp>

#include <QGridLayout>
#include <QStringList>

// Q_INIT_RESOURCE declares its function in the global namespace.
static void initListImageResources()
{
    // Resources linked in from a static library are not registered reliably by themselves, since
    // the linker may drop their initializer; this macro forces the registration.
    Q_INIT_RESOURCE(MaterialListViewImages);
    Q_INIT_RESOURCE(EnvironmentsImages);
}

namespace Vistrel::Viewer::View {

using Libraries::Control::Messages::ErrorMessage;
using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::View::Layout::LayoutView;
using Libraries::View::Layout::SideViewPosition;

namespace {

void registerResources()
{
    Libraries::View::initCursorResources();
    Libraries::View::initThumbnailListStyleResources();
    Libraries::View::initNavigationButtonStyleResources();
    initListImageResources();
}

// Runs one start step; a failure is shown and the next step runs all the
// same.
template <typename Step>
void runStep(ViewModel::ViewerViewModel& viewModel, Step step)
{
    try {
        // Only what the step throws while it runs on this thread is caught here; work it hands to
        // another thread has to report its own errors.
        step();
    } catch (const std::exception& e) {
        viewModel.showError(std::make_shared<ErrorMessage>(e, false, false));
    } catch (...) {
        // An exception not derived from std::exception carries no text to show, so it is wrapped
        // to take the same path as the others.
        viewModel.showError(std::make_shared<ErrorMessage>(
            Libraries::Basics::Exceptions::InternalException(L"Unknown error occurred"), false, false));
    }
}

} // namespace

ViewerMainView::ViewerMainView()
    : m_viewModel(std::make_shared<ViewModel::ViewerViewModel>()),
      m_errorDisplay(&Libraries::View::Exceptions::DefaultErrorHandler::handle)
{
    QGridLayout* grid = layout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);

    // Fetched first because all four views take it: the three side panes act on the same rendering
    // view model that the 3-D view shows.
    ViewModel::Rendering::RenderingViewModel* renderingViewModel = m_viewModel->renderingViewModel().get();
    m_materialsView = new Materials::MaterialsView(m_viewModel->materialsViewModel().get(), renderingViewModel);
    m_objectsView = new Objects::ObjectsView(m_viewModel->objectsViewModel().get(), renderingViewModel);
    m_environmentsView =
        new Environments::EnvironmentsView(m_viewModel->environmentsViewModel().get(), renderingViewModel);
    m_renderingView = new Rendering::RenderingView(renderingViewModel, m_viewModel->materialsViewModel().get());

    m_layoutView = new LayoutView(this, m_renderingView, QStringLiteral("Rendering"), QStringLiteral("Materials"), true);
    m_layoutView->addMenuButton(Libraries::View::Layout::Left, 4, tr("Show Vistrel menu"));
    m_layoutView->addSideView(m_materialsView, tr("Materials"), QStringLiteral("Materials"),
                              Libraries::View::Layout::Left);
    m_layoutView->addSideView(m_objectsView, tr("Objects"), QStringLiteral("Objects"), Libraries::View::Layout::Left);
    m_layoutView->addSideView(m_environmentsView, tr("Environments"), QStringLiteral("Environments"),
                              Libraries::View::Layout::Left);
    grid->addWidget(m_layoutView, 0, 0);
    m_layoutView->setSideViewMinimumWidth(Libraries::View::Layout::Left, 400);
    m_renderingView->setMinimumWidth(400);
    // Comes after the panes are added and the minimum widths set, so that the stored state is
    // applied to a complete layout.
    m_layoutView->restoreState();

    setAcceptDrops(true);
    // Must precede the two style sheet calls: a path beginning with ":/" is found only once its
    // resource is registered.
    registerResources();
    Libraries::View::Helpers::loadStyleSheet(
        this, QStringLiteral(":/Libraries/View/Styles/ThumbnailLists/ThumbnailListStylesheet.qss"));
    Libraries::View::Helpers::appendStyleSheet(
        this, QStringLiteral(":/Libraries/View/Styles/NavigationButtons/NavigationButtonStylesheet.qss"));

    connect(m_viewModel.get(), &ViewModel::ViewerViewModel::errorOccurred, this, &ViewerMainView::onErrorOccurred);
    connect(m_layoutView, &LayoutView::menuButtonClicked, this, &ViewerMainView::onLayoutMenuButtonClicked);
    // An object chosen in the objects pane replaces the scene's objects.
    connect(m_viewModel->objectsViewModel().get(), &ViewModel::Objects::ObjectsViewModel::loadObjectsRequested, this,
            [renderingViewModel](const QStringList& paths, int insertionIndex, int thumbnails) {
                auto files = std::make_shared<Libraries::ViewerLibrary::Control::Data::SceneRequest::PathList>();
                for (const QString& path : paths)
                    files->push_back(std::make_shared<boost::filesystem::path>(path.toStdWString()));
                // The signal carries the thumbnails flag as an int: 0 becomes false, any other
                // value true. The insertion index is passed on unchanged.
                renderingViewModel->loadObjects(files, insertionIndex, thumbnails != 0);
            });
}

ViewerMainView::~ViewerMainView()
{
    // No view may outlive the list, tree or scene it shows: the views go
    // here, the 3-D view first, and the view model with the controls only
    // after them.
    delete m_renderingView;
    m_renderingView = nullptr;
    // Deleting a widget also takes it out of its parent, so the layout view does not delete it a
    // second time. Without these explicit deletes the children would go in the base class
    // destructor, which runs after the members and thus after m_viewModel has been released.
    delete m_materialsView;
    m_materialsView = nullptr;
    delete m_objectsView;
    m_objectsView = nullptr;
    delete m_environmentsView;
    m_environmentsView = nullptr;
    delete m_layoutView;
    m_layoutView = nullptr;
}

void ViewerMainView::start()
{
    ViewModel::ViewerViewModel& viewModel = *m_viewModel;
    // The definitions are read here, on the GUI thread, before any scan can
    // ask for them: a broken definition file is reported once, by name.
    runStep(viewModel, [] { Libraries::Materials::MetaData::WvfMetaDataDefinitionSets::instance(); });
    runStep(viewModel, [this] { m_materialsView->start(); });
    runStep(viewModel, [this] { m_renderingView->initialize(); });
    // Set before the view model's loads begin in the next step, so that the hold is already in
    // place for them.
    viewModel.holdThumbnailsUntilFirstFrame();
    runStep(viewModel, [&viewModel] { viewModel.start(); });
}

void ViewerMainView::readDefaultSceneAhead()
{
    m_viewModel->renderingViewModel()->readDefaultSceneAhead();
}

bool ViewerMainView::shutdown()
{
    m_layoutView->saveState();
    // Both results are stored before they are combined. Written as one expression, a false from
    // stop() would short-circuit the && and stopPreparation() would not run, leaving the
    // preparation thread going.
    const bool ended = m_viewModel->stop();
    // The preparation thread too may read material files (the scene's), and
    // the program withdraws the marks of those read only once every reader
    // has ended.
    const bool prepared = m_renderingView->stopPreparation();
    return ended && prepared;
}

void ViewerMainView::setErrorDisplay(ErrorDisplay display)
{
    m_errorDisplay = std::move(display);
}

void ViewerMainView::onLayoutMenuButtonClicked(SideViewPosition position, QRect menuButtonRect)
{
    if (position == Libraries::View::Layout::Left)
        emit mainMenuButtonClicked(menuButtonRect);
}

void ViewerMainView::onErrorOccurred(ErrorMessagePtr errorMessage)
{
    if (!errorMessage)
        return;
    Libraries::View::Helpers::alertUser(true);
    // A copy: the page may be destroyed while the dialog's event loop runs.
    const ErrorDisplay display = m_errorDisplay;
    // An empty function given to setErrorDisplay means no dialog: the user is still alerted above,
    // and calling it would throw std::bad_function_call.
    if (display)
        display(this, errorMessage);
}

} // namespace Vistrel::Viewer::View
