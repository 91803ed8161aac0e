// The viewer's main view on the real X display with its real panes, 3-D view
// and controls: the side views and the one remembered across runs, the
// menu button, the start that loads every pane (also after a broken
// definition file, which is shown once, and with a file checker that cannot
// start, whose default scene comes once the checker works again and leaves
// the materials pane's pick and current item as they are), a close
// during a long scan with an error dialog open, a close that reports a
// preparation of the 3-D view that outlives its stop, and the order in which
// the views and the view model go.
// Error dialogs are answered by a recorder in the error handler's place.
// GLEW before Qt's OpenGL headers.
#include <GL/glew.h>

#include <Viewer/Control/ViewerControl.h>
#include <Viewer/View/Environments/EnvironmentsView.h>
#include <Viewer/View/Materials/MaterialsListView.h>
#include <Viewer/View/Materials/MaterialsView.h>
#include <Viewer/View/Objects/ObjectsView.h>
#include <Viewer/View/Rendering/RenderingView.h>
#include <Viewer/View/Rendering/SceneRenderingView.h>
#include <Viewer/View/ViewerMainView.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>
#include <Viewer/ViewModel/ViewerViewModel.h>

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>
#include <Libraries/View/Exceptions/DefaultErrorHandler.h>
#include <Libraries/View/Widgets/DragPushButton.h>
#include <Libraries/ViewerLibrary/View/Rendering/PreparationThread.h>
#include <base/Paths/PathOperations.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <BuildPaths.h>
#include <CheckerStandIn.h>
#include <MeshBuilders.h>
#include <PointerDrag.h>
#include <TestPatience.h>
#include "TestSupport.h"
#include "../../../../../Libraries/ViewerLibrary/gl/PreparationGate.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::Materials::MetaData::WvfMetaDataDefinitionSets;
using Libraries::View::Layout::LayoutView;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::View::ViewerMainView;
namespace fs = std::filesystem;
namespace Layout = Libraries::View::Layout;

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }


// Material files that the listing reads without harm but whose load faults
// inside the HDF5 library (found by tools/FindLoadFaults.cpp).
std::vector<fs::path> loadFaults()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(lxtest::sourceDir()) / "Tests/fuzz/regressions/wvfmaterial"))
        if (entry.path().extension() == ".wvf" && entry.path().filename().string().rfind("load-fault", 0) == 0)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class MainView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine's classes, as the program entry registers them.
        static const bool registered = LUMERIX::mview::initialize(nullptr) || true;
        static_cast<void>(registered);
        QSettings().clear();
        // Material files are read in this process.
        Libraries::Materials::Files::MaterialFileGate::Settings gate;
        gate.enabled = false;
        Libraries::Materials::Files::MaterialFileGate::configure(gate);
        WvfMetaDataDefinitionSets::resetForTesting(wide(lxtest::binaryDir() + "/Data/Wvf/Definitions"));
        // The stored materials folder: one file that is no material file.
        m_materials = m_dir.file("materials");
        fs::create_directories(m_materials);
        ASSERT_TRUE(lxtest::writeFileBytes(m_materials + "/x.wvf", "not a material file"));
        QSettings().setValue("Materials/Path", QString::fromStdString(m_materials));
    }

    void TearDown() override
    {
        if (view && !m_shutDown)
            view->shutdown();
        view.reset();
        Libraries::Materials::Files::MaterialFileGate::configure({});
        WvfMetaDataDefinitionSets::resetForTesting(std::wstring());
    }

    // The main view in a window of its own, errors going to the recorder,
    // and every pane's finished loads counted.
    void makeView()
    {
        view = std::make_unique<ViewerMainView>();
        view->setErrorDisplay([this](QWidget* parent, const ErrorMessagePtr& message) {
            parents.push_back(parent);
            errors.push_back(Libraries::View::Exceptions::DefaultErrorHandler::message(message->exception().get()));
            if (onError)
                onError(message);
        });
        const auto& viewModel = *view->viewModel();
        finished = {0, 0, 0};
        QObject::connect(viewModel.materialsViewModel().get(),
                         &Vistrel::Viewer::ViewModel::Materials::MaterialsViewModel::loadStatusChanged,
                         [this](const LoadStatusPtr& s) { finished[0] += s->state == 2 ? 1 : 0; });
        QObject::connect(viewModel.objectsViewModel().get(),
                         &Vistrel::Viewer::ViewModel::Objects::ObjectsViewModel::loadStatusChanged,
                         [this](const LoadStatusPtr& s) { finished[1] += s->state == 2 ? 1 : 0; });
        QObject::connect(viewModel.environmentsViewModel().get(),
                         &Vistrel::Viewer::ViewModel::Environments::EnvironmentsViewModel::loadStatusChanged,
                         [this](const LoadStatusPtr& s) { finished[2] += s->state == 2 ? 1 : 0; });
        using Vistrel::Viewer::ViewModel::Rendering::RenderingViewModel;
        QObject::connect(viewModel.renderingViewModel().get(), &RenderingViewModel::sceneAboutToBeLoaded,
                         [this] { ++sceneLoads; });
        QObject::connect(viewModel.renderingViewModel().get(), &RenderingViewModel::sceneLoaded,
                         [this] { ++scenesLoaded; });
        view->setGeometry(30, 30, 1200, 800);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
    }

    // Small objects and environments folders instead of the program's, so
    // that nothing is rendered: one entry each, its thumbnail a side file.
    void useSmallFolders(std::string objects = std::string())
    {
        const std::string environments = m_dir.file("environments");
        fs::create_directories(environments);
        withSideFile(environments + "/Sky.hdr");
        if (objects.empty()) {
            objects = m_dir.file("objects");
            fs::create_directories(objects);
            withSideFile(objects + "/Box.obj");
        }
        view->viewModel()->objectsViewModel()->setFolder(wide(objects));
        view->viewModel()->environmentsViewModel()->setFolder(wide(environments));
    }

    static void withSideFile(const std::string& path)
    {
        ASSERT_TRUE(lxtest::writeFileBytes(path, "never read: the side file is the thumbnail"));
        QImage image(8, 8, QImage::Format_RGBA8888);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(QString::fromStdString(path + ".png"), "PNG"));
    }

    // The shown scene's objects have their thumbnails: none asked for is
    // still to come. Each is drawn on the scenes control's thread after the
    // scene came (after its first frame at the start), in one software draw
    // that takes seconds on a busy machine and that a stop cannot interrupt.
    // A test that wants shutdown() to end every thread within the stop's
    // limit waits for them first, so that it does not require that draw to
    // fit in the limit too. A failed draw would leave its object waiting:
    // the default scene's draw does not fail.
    void waitForSceneThumbnails()
    {
        const auto& rendering = *view->viewModel()->renderingViewModel();
        const auto missing = [&] {
            const auto& objects = rendering.sceneObjects();
            return std::any_of(objects.begin(), objects.end(), [](const auto& object) {
                return object && object->thumbnailSource && !object->thumbnail;
            });
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return !missing(); }, lxtest::kPatienceMs))
            << "the scene's object thumbnails did not come";
    }

    bool shutdown()
    {
        m_shutDown = true;
        return view->shutdown();
    }

    QString currentSideView() const
    {
        const auto& current = view->layoutView()->currentEntry(Layout::Left);
        return current ? current->name : QString();
    }

    // The file checker as the program has it: its helper reads every file
    // before this process does.
    static void useFileChecker()
    {
        ASSERT_TRUE(fs::exists(lxbuild::materialProbeExe()));
        Libraries::Materials::Files::MaterialFileGate::Settings gate;
        gate.helperPath = wide(lxbuild::materialProbeExe());
        // Good files, their loads and a helper's start take moments, but
        // seconds on a busy machine: a time-out would refuse them.
        gate.timeLimitMs = lxtest::kPatienceMs;
        gate.loadTimeLimitMs = lxtest::kPatienceMs;
        gate.startLimitMs = lxtest::kPatienceMs;
        Libraries::Materials::Files::MaterialFileGate::configure(gate);
        Libraries::Materials::Files::MaterialFileGateTesting::forgetVerdicts();
    }

    // Every pane loaded, the default scene shown and drawn.
    void startAndWait()
    {
        bool sceneLoaded = false;
        QObject::connect(view->viewModel()->renderingViewModel().get(),
                         &Vistrel::Viewer::ViewModel::Rendering::RenderingViewModel::sceneLoaded,
                         [&] { sceneLoaded = true; });
        view->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return everyPaneFinished() && sceneLoaded; }, 240000))
            << (errors.empty() ? std::string() : errors.front().toStdString());
        ASSERT_TRUE(prepared());
    }

    bool prepared()
    {
        auto* scene = view->renderingView()->sceneRenderingView();
        return QTest::qWaitFor([&] { return !scene->isPreparing() && !scene->preparationPending(); }, 240000);
    }

    bool everyPaneFinished() const { return finished[0] >= 1 && finished[1] >= 1 && finished[2] >= 1; }

    // The file checker through a stand-in that fails while the flag file
    // m_checkerFails exists (lxtest::writeCheckerFailingWhile); it exists
    // from the start.
    void useCheckerThatFails()
    {
        const std::string checker = m_dir.file("checker");
        m_checkerFails = m_dir.file("checker-fails");
        ASSERT_TRUE(lxtest::writeCheckerFailingWhile(checker, m_checkerFails));
        ASSERT_TRUE(lxtest::writeFileBytes(m_checkerFails, ""));
        Libraries::Materials::Files::MaterialFileGate::Settings gate;
        gate.helperPath = wide(checker);
        // Files take milliseconds to check, but seconds on a busy machine: a
        // time-out would refuse them once the checker works.
        gate.timeLimitMs = lxtest::kPatienceMs;
        gate.startLimitMs = lxtest::kPatienceMs;
        Libraries::Materials::Files::MaterialFileGate::configure(gate);
        Libraries::Materials::Files::MaterialFileGateTesting::forgetVerdicts();
    }

    static QString notCheckedText(const std::wstring& path)
    {
        return QString("The file \"%1\" could not be checked this time and was not opened.")
            .arg(QString::fromStdWString(path));
    }

    // The start while the checker fails: every pane loads, the stored
    // materials folder's file is listed with no message at all, and the
    // default scene, whose material the scene file carries and which is
    // checked as it loads, is named as not checked this time (not as a file
    // of an invalid format) in the one message. The rendering view model's
    // scene loads are counted from before the start (makeView).
    void startWhileTheCheckerFails()
    {
        ASSERT_NO_FATAL_FAILURE(useCheckerThatFails());
        ASSERT_NO_FATAL_FAILURE(makeView());
        useSmallFolders();
        auto* rendering = view->viewModel()->renderingViewModel().get();
        view->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return everyPaneFinished() && !errors.empty(); }, lxtest::kPatienceMs))
            << "no error shown";
        const QString expected =
            notCheckedText(Libraries::Basics::pathInExecutableDirectory(L"Data/Scenes/Default Scene.mvs"));
        for (const QString& error : errors)
            EXPECT_EQ(error.toStdString(), expected.toStdString());
        EXPECT_EQ(view->viewModel()->materialsViewModel()->materialList()->count(), 1)
            << "the stored folder's one file";
        EXPECT_EQ(rendering->scene(), nullptr);
        EXPECT_EQ(sceneLoads, 1);
        EXPECT_EQ(scenesLoaded, 0);
    }

    lxtest::TempDir m_dir;
    std::string m_materials;
    std::unique_ptr<ViewerMainView> view;
    std::vector<QString> errors;
    std::vector<QWidget*> parents;
    std::function<void(const ErrorMessagePtr&)> onError;
    std::vector<int> finished{0, 0, 0};
    // The rendering view model's sceneAboutToBeLoaded and sceneLoaded.
    int sceneLoads = 0;
    int scenesLoaded = 0;
    std::string m_checkerFails;
    bool m_shutDown = false;
};

TEST_F(MainView, ThreeSideViewsTheMaterialsFirstAndTheOneShownLastTimeAfterwards)
{
    makeView();
    const auto& entries = view->layoutView()->sideViewEntries(Layout::Left);
    ASSERT_EQ(entries.size(), 3u);
    const QWidget* pages[] = {view->materialsView(), view->objectsView(), view->environmentsView()};
    const char* names[] = {"Materials", "Objects", "Environments"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i]->name, names[i]);
        EXPECT_EQ(entries[i]->title, names[i]);
        EXPECT_EQ(entries[i]->widget, pages[i]);
    }
    EXPECT_TRUE(view->layoutView()->sideViewEntries(Layout::Right).empty());
    EXPECT_EQ(view->layoutView()->centralWidget(), view->renderingView());
    EXPECT_EQ(currentSideView(), "Materials") << "first start";

    QTest::mouseClick(entries[1]->button, Qt::LeftButton);
    EXPECT_EQ(currentSideView(), "Objects");
    EXPECT_TRUE(shutdown());
    EXPECT_EQ(QSettings().value("Rendering/SideViews/Left/Current").toString(), "Objects");

    view.reset();
    m_shutDown = false;
    makeView();
    EXPECT_EQ(currentSideView(), "Objects") << "the next start shows the pane shown last";
}

TEST_F(MainView, TheLeftMenuButtonAsksForTheMainMenuAtItsGlobalRectangle)
{
    makeView();
    QPushButton* button = view->layoutView()->menuButton(Layout::Left);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), "Show Vistrel menu");
    EXPECT_FALSE(view->layoutView()->menuButton(Layout::Right));

    QSignalSpy spy(view.get(), &ViewerMainView::mainMenuButtonClicked);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    const QRect rect = spy.at(0).at(0).toRect();
    EXPECT_EQ(rect, QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
    EXPECT_NE(rect.topLeft(), button->pos()) << "global, not the button's own place in its parent";

    // A right side bar's button asks for nothing.
    view->onLayoutMenuButtonClicked(Layout::Right, QRect(1, 2, 3, 4));
    EXPECT_EQ(spy.count(), 1);
}

// The panes' folders are small ones: the program's own, with their
// thumbnails rendered, are the panes' suites' business.
TEST_F(MainView, StartLoadsEveryPaneAndTheDefaultScene)
{
    makeView();
    useSmallFolders();
    bool sceneLoaded = false;
    QObject::connect(view->viewModel()->renderingViewModel().get(),
                     &Vistrel::Viewer::ViewModel::Rendering::RenderingViewModel::sceneLoaded,
                     [&] { sceneLoaded = true; });
    view->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return everyPaneFinished() && sceneLoaded; }, 180000))
        << (errors.empty() ? std::string() : errors.front().toStdString());
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? std::string() : errors.front().toStdString());
    const auto& viewModel = *view->viewModel();
    EXPECT_EQ(viewModel.materialsViewModel()->materialList()->count(), 1) << "the stored folder's one file";
    EXPECT_EQ(viewModel.objectsViewModel()->objectList()->count(), 1);
    EXPECT_EQ(viewModel.environmentsViewModel()->environmentList()->count(), 2) << "the map and the point light";
    EXPECT_NE(view->viewModel()->renderingViewModel()->scene(), nullptr);

    // Kept for a look: the side bar with the materials pane beside the
    // rendering pane.
    const fs::path renders = fs::path(lxtest::binaryDir()) / "Tests" / "renders";
    fs::create_directories(renders);
    // From the screen: the 3-D view draws on its own thread's context.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(view->winId());
    EXPECT_TRUE(shot.save(QString::fromStdString((renders / "ViewerMainView.png").string()), "PNG"));
    ASSERT_NO_FATAL_FAILURE(waitForSceneThumbnails());
    EXPECT_TRUE(shutdown());
}

TEST_F(MainView, ABrokenDefinitionFileIsShownOnceByNameAndEveryLaterStepRuns)
{
    const std::string definitions = m_dir.file("definitions");
    fs::create_directories(definitions);
    ASSERT_TRUE(lxtest::writeFileBytes(definitions + "/Broken.xml", "<Definitions><unclosed></Definitions>"));
    WvfMetaDataDefinitionSets::resetForTesting(wide(definitions));

    makeView();
    useSmallFolders();
    view->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return everyPaneFinished(); }, 180000));
    EXPECT_EQ(view->viewModel()->objectsViewModel()->objectList()->count(), 1);
    ASSERT_EQ(errors.size(), 1u) << errors[0].toStdString() << " / " << errors.back().toStdString();
    EXPECT_TRUE(errors[0].contains("Broken.xml")) << errors[0].toStdString();
    EXPECT_EQ(parents[0], view.get());
    EXPECT_EQ(WvfMetaDataDefinitionSets::loadsForTesting(), 1u) << "read once, before any scan";
    // The default scene, a later step too, comes with its objects'
    // thumbnails before the close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scenesLoaded == 1; }, lxtest::kPatienceMs)) << "no default scene";
    ASSERT_NO_FATAL_FAILURE(waitForSceneThumbnails());
    EXPECT_TRUE(shutdown());
}

TEST_F(MainView, ClosingDuringALongScanWithAnErrorDialogOpenEndsEveryThread)
{
    const std::string objects = m_dir.file("objects");
    fs::create_directories(objects);
    char name[32];
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(name, sizeof name, "/%04d.robj", i);
        ASSERT_TRUE(lxtest::writeFileBytes(objects + name, "o 1\n"));
    }
    makeView();
    useSmallFolders(objects);
    bool ended = false;
    onError = [&](const ErrorMessagePtr&) {
        // The window closes from the dialog's event loop.
        ended = shutdown();
    };
    view->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, 180000));
    EXPECT_TRUE(ended) << "every control thread ended, no join timed out";
    QTest::qWait(0);
    EXPECT_EQ(errors.size(), 1u) << "the scan's later errors are dropped";
}

TEST_F(MainView, TheViewsGoFirstTheThreeDViewBeforeThePanesAndTheViewModelLast)
{
    makeView();
    std::vector<std::string> order;
    const std::pair<QObject*, const char*> watched[] = {
        {view->viewModel().get(), "view model"},
        {view->environmentsView(), "environments"},
        {view->objectsView(), "objects"},
        {view->materialsView(), "materials"},
        {view->renderingView(), "rendering"},
    };
    for (const auto& w : watched)
        QObject::connect(w.first, &QObject::destroyed, [&order, label = w.second] { order.push_back(label); });
    EXPECT_TRUE(shutdown());
    view.reset();
    EXPECT_EQ(order, (std::vector<std::string>{"rendering", "materials", "objects", "environments", "view model"}));
}

// The 3-D view's preparation thread at the close: with the preparation
// ended, shutdown() reports every thread ended; with one held at its object
// past the stop's limit (the engine looks at the stop's cancel only between
// its steps), it reports that a thread did not end.
TEST_F(MainView, ShutdownReportsAPreparationThatOutlivesItsStop)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "a preparation held past the stop's limit" : "the preparation ended");
        ASSERT_NO_FATAL_FAILURE(makeView());
        auto* scene3d = view->renderingView()->sceneRenderingView();
        QSignalSpy completed(&scene3d->preparationThread(),
                             &Libraries::ViewerLibrary::View::Rendering::PreparationThread::preparationCompleted);
        viewergl::Gate gate;
        if (held)
            gate.close();
        auto box = std::make_shared<viewergl::GatedObject>(gate);
        box->mesh() = meshbuilders::boxMesh(base::Vector3f(-1, -1, -1), base::Vector3f(1, 1, 1));
        box->updateDerivedData();
        auto grey = std::make_shared<LUMERIX::mview::DiffuseMaterial>();
        grey->setAlbedo(0.5f, 0.5f, 0.5f);
        box->material = grey;
        box->setName(L"Box");
        auto data = std::make_shared<Libraries::Scenes::Descriptor::SceneDataDescriptor>();
        data->scene = std::make_shared<LUMERIX::mview::Scene>();
        data->scene->addMaterial(grey);
        data->scene->addObject(box);
        view->viewModel()->renderingViewModel()->onSceneDataLoadedUI(
            data, std::make_shared<Libraries::Scenes::Descriptor::SceneObjectDescriptorList>(),
            std::make_shared<Libraries::Materials::Descriptor::MaterialDescriptorList>());
        if (held)
            ASSERT_TRUE(QTest::qWaitFor([&] { return scene3d->isPreparing(); }, lxtest::kPatienceMs));
        else
            ASSERT_TRUE(QTest::qWaitFor([&] { return !completed.isEmpty() && prepared(); }, lxtest::kPatienceMs));
        const bool ended = shutdown();
        gate.open();
        EXPECT_EQ(ended, !held);
        // The view waits for its preparation's end.
        view.reset();
        m_shutDown = false;
    }
}

// Drags with the real pointer from the item at `start` of the list view to
// the centre of the 3-D view, and releases there once the view has seen a
// few moves of the drag (or 20 s after the pointer reached it, so that a
// drag the view never hears of ends).
bool dragOntoTheView(QAbstractItemView* source, const QPoint& start,
                     Vistrel::Viewer::View::Rendering::SceneRenderingView* target)
{
    lxtest::PointerDrag drag;
    drag.from = source->viewport()->mapToGlobal(start);
    drag.to = target->mapToGlobal(target->rect().center());
    drag.dragStarted = [source] { return source->findChild<QDrag*>() != nullptr; };
    int seen = 0;
    QElapsedTimer overTarget;  // since the pointer first came over the view
    drag.releaseNow = [&] {
        if (!overTarget.isValid())
            overTarget.start();
        return (target->isDragging() && ++seen > 5) || overTarget.elapsed() > lxtest::kPatienceMs;
    };
    return lxtest::runPointerDrag(drag, [target] { return !target->isDragging(); }, 240000);
}

// A file checker whose helper cannot start (ended as it starts, as by the
// out-of-memory killer) tells nothing against a file.
TEST_F(MainView, ADefaultSceneThatCouldNotBeCheckedIsNotCalledInvalid)
{
    ASSERT_NO_FATAL_FAILURE(startWhileTheCheckerFails());
    EXPECT_TRUE(shutdown());
}

// The default scene that could not be checked at the start comes once the
// checker works again, without the user's doing, and once only: when the
// checker fails and comes back later, the scene shown stays.
TEST_F(MainView, ADefaultSceneThatCouldNotBeCheckedComesOnceTheCheckerWorksAgain)
{
    ASSERT_NO_FATAL_FAILURE(startWhileTheCheckerFails());
    auto& rendering = *view->viewModel()->renderingViewModel();
    ASSERT_TRUE(fs::remove(m_checkerFails));
    // The materials pane lists its folder again too (its file was not
    // checked either).
    ASSERT_TRUE(QTest::qWaitFor([&] { return scenesLoaded == 1 && finished[0] > 1; }, lxtest::kPatienceMs))
        << "the default scene did not come (" << scenesLoaded << " scenes loaded, " << finished[0]
        << " materials listings)";
    EXPECT_EQ(sceneLoads, 2);
    ASSERT_TRUE(prepared());
    const LUMERIX::mview::Scene* shown = rendering.scene();
    ASSERT_TRUE(shown);
    EXPECT_GE(rendering.objectList().count(), 1);
    EXPECT_EQ(errors.size(), 1u) << errors.back().toStdString();

    // The materials pane shows a new folder while the checker fails, and
    // lists it again once it works. The checker's word reaches every
    // listener at once, the rendering view model's too, before the pane's
    // listing can have read the folder again.
    ASSERT_TRUE(lxtest::writeFileBytes(m_checkerFails, ""));
    const std::string later = m_dir.file("later");
    fs::create_directories(later);
    ASSERT_TRUE(lxtest::writeFileBytes(later + "/y.wvf", "not a material file"));
    const int listed = finished[0];
    view->viewModel()->materialsViewModel()->setCurrentPath(later);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished[0] > listed; }, lxtest::kPatienceMs));
    const int unchecked = finished[0];
    ASSERT_TRUE(fs::remove(m_checkerFails));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished[0] > unchecked; }, lxtest::kPatienceMs))
        << "the folder was not listed again";
    EXPECT_EQ(sceneLoads, 2) << "the default scene came again";
    EXPECT_EQ(rendering.scene(), shown);
    ASSERT_NO_FATAL_FAILURE(waitForSceneThumbnails());
    EXPECT_TRUE(shutdown());
}

// The user's pick in the materials pane, made while the checker fails, stays
// the pane's pick and its current item once the checker works: the pane
// lists its folder again (the picked file's entry becomes the material it
// holds and sorts anew) while the default scene comes, with no object
// selected, which is no new selection of objects for the pane to follow.
// The arrow keys then go on from the pick, not from the list's start.
TEST_F(MainView, ThePicksOfTheMaterialsPaneStayWhenTheDefaultSceneComesOnceTheCheckerWorks)
{
    ASSERT_NO_FATAL_FAILURE(startWhileTheCheckerFails());
    // The build's sample materials, in a folder of the test's own.
    const fs::path samples = fs::path(lxtest::binaryDir()) / "Samples" / "Materials";
    const fs::path folder = m_dir.file("samples");
    fs::copy(samples, folder, fs::copy_options::recursive);
    auto& materials = *view->viewModel()->materialsViewModel();
    auto& list = *materials.materialList();
    const int listed = finished[0];
    materials.setCurrentPath(folder.string());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished[0] > listed; }, lxtest::kPatienceMs));
    const auto rowNamed = [&list](const std::wstring& name) {
        for (int i = 0; i < list.count(); ++i)
            if (list.at(i)->descriptor()->displayName() == name)
                return i;
        return -1;
    };
    const auto nameAt = [&list](int row) {
        return row < 0 || row >= list.count()
                   ? std::string("no entry")
                   : QString::fromStdWString(list.at(row)->descriptor()->displayName()).toStdString();
    };

    // The user picks the multi-layered file, listed by its file's name.
    auto* thumbnails = view->materialsView()->listView()->listView();
    const auto rectOf = [thumbnails](int row) { return thumbnails->visualRect(thumbnails->model()->index(row, 0)); };
    const int before = rowNamed(L"Layered");
    ASSERT_GE(before, 0);
    QTest::mouseClick(thumbnails->viewport(), Qt::LeftButton, Qt::NoModifier, rectOf(before).center());
    ASSERT_EQ(thumbnails->currentIndex().row(), before);

    const int unchecked = finished[0];
    ASSERT_TRUE(fs::remove(m_checkerFails));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scenesLoaded == 1 && finished[0] > unchecked; }, lxtest::kPatienceMs))
        << "the default scene did not come (" << scenesLoaded << " scenes loaded) or the folder was not listed again";
    ASSERT_TRUE(prepared());
    EXPECT_TRUE(view->viewModel()->renderingViewModel()->objectList().selection().empty());
    const int picked = rowNamed(L"Lacquered Wood");
    ASSERT_GE(picked, 0) << "the file is not listed as its layered material";
    ASSERT_NE(picked, before) << "the entries did not sort anew";
    EXPECT_EQ(thumbnails->currentIndex().row(), picked)
        << "the current item is " << nameAt(thumbnails->currentIndex().row());
    EXPECT_TRUE(thumbnails->selectionModel()->isRowSelected(picked, QModelIndex()));
    ASSERT_EQ(list.selection().size(), 1u) << "the pick was dropped";
    EXPECT_EQ(list.selection().front(), list.at(picked));

    // Left goes to the entry before the pick (the pick ends its line).
    ASSERT_GT(picked, 0);
    ASSERT_EQ(rectOf(picked - 1).top(), rectOf(picked).top()) << "the pick starts its line: Left would wrap";
    const auto previous = list.at(picked - 1);
    QTest::keyClick(thumbnails, Qt::Key_Left);
    ASSERT_EQ(list.selection().size(), 1u);
    EXPECT_EQ(list.selection().front(), previous)
        << "Left selected " << nameAt(list.indexOf(list.selection().front())) << ", not " << nameAt(picked - 1);
    EXPECT_EQ(thumbnails->currentIndex().row(), picked - 1);
    EXPECT_TRUE(shutdown());
}

// A scene the user asked for while the checker failed (refused as not
// checked too) was the user's choice: the default scene does not come in
// its place once the checker works again, when the materials pane lists
// its folder again.
TEST_F(MainView, ADefaultSceneThatCouldNotBeCheckedDoesNotComeAfterTheUserAskedForAnother)
{
    ASSERT_NO_FATAL_FAILURE(startWhileTheCheckerFails());
    auto& rendering = *view->viewModel()->renderingViewModel();
    const std::string own = m_dir.file("Own Scene.mvs");
    fs::copy_file(Libraries::Basics::pathInExecutableDirectory(L"Data/Scenes/Default Scene.mvs"), own);
    rendering.loadScene(wide(own));
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() > 1; }, lxtest::kPatienceMs)) << "no refusal shown";
    EXPECT_EQ(errors.back().toStdString(), notCheckedText(wide(own)).toStdString());
    const int listed = finished[0];
    ASSERT_TRUE(fs::remove(m_checkerFails));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished[0] > listed; }, lxtest::kPatienceMs))
        << "the materials folder was not listed again";
    EXPECT_EQ(sceneLoads, 2) << "the default scene came";
    EXPECT_EQ(rendering.scene(), nullptr);
    EXPECT_TRUE(shutdown());
}

// Damaged material files that the listing lists, dragged with the real
// pointer onto the object: the file checker's helper makes the load's reads
// first, so each is refused by name and the viewer goes on, the object
// wearing what it wore.
TEST_F(MainView, DamagedMaterialFilesDroppedOnTheObjectAreRefusedByName)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    const std::vector<fs::path> damaged = loadFaults();
    ASSERT_GE(damaged.size(), 3u);
    for (const fs::path& file : damaged)
        fs::copy_file(file, fs::path(m_materials) / file.filename());
    useFileChecker();
    makeView();
    useSmallFolders();
    ASSERT_NO_FATAL_FAILURE(startAndWait());
    ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
    const auto& objects = view->viewModel()->renderingViewModel()->objectList();
    ASSERT_GE(objects.count(), 1);
    const auto object = objects.entry(0)->descriptor()->sceneObject;
    const auto worn = object->material;

    auto* list = view->materialsView()->listView()->listView();
    auto* target = view->renderingView()->sceneRenderingView();
    const auto& entries = view->viewModel()->materialsViewModel()->materialList()->entries();
    for (const fs::path& file : damaged) {
        SCOPED_TRACE(file.filename().string());
        int row = -1;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto* origin = dynamic_cast<const Libraries::Materials::Descriptor::WvfFileMaterialOrigin*>(
                entries[i]->descriptor()->origin().get());
            if (origin && fs::path(origin->path()).filename() == file.filename())
                row = static_cast<int>(i);
        }
        ASSERT_GE(row, 0) << "the listing lists the file as a material";
        list->scrollTo(list->adapter()->index(row));
        const QPoint item = list->visualRect(list->adapter()->index(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item);
        const std::size_t before = errors.size();
        ASSERT_TRUE(dragOntoTheView(list, item, target));
        ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() > before; }, 240000)) << "no refusal shown";
        EXPECT_TRUE(errors.back().contains(QString::fromStdString(file.filename().string())))
            << errors.back().toStdString();
        ASSERT_TRUE(prepared());
        EXPECT_EQ(object->material, worn);
    }
    ASSERT_NO_FATAL_FAILURE(waitForSceneThumbnails());
    EXPECT_TRUE(shutdown());
}

// The damaged material files the project keeps (those that fault inside
// HDF5 and the fuzzing regressions of the readers of material files).
std::vector<fs::path> keptDamagedFiles()
{
    std::vector<fs::path> files;
    const fs::path fuzz = fs::path(lxtest::sourceDir()) / "Tests/fuzz";
    for (const char* group : {"library-faults", "regressions"})
        for (const auto& folder : fs::directory_iterator(fuzz / group))
            if (folder.is_directory())
                for (const auto& entry : fs::directory_iterator(folder.path()))
                    if (entry.path().extension() == ".wvf")
                        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A folder of damaged material files listed by the viewer, then each that
// the list shows as a material dragged with the real pointer onto the
// object: whatever the viewer's process read before, each load is either
// refused by name or dresses the object, and the viewer goes on. A file the
// checker refuses for the listing is named in the list as unsupported (one
// it admits but that holds no material the list can show is not listed).
// The viewer starts with the default scene, checked with the tests'
// patience; the folder is listed after that.
TEST_F(MainView, AFolderOfDamagedMaterialFilesListedThenDroppedLeavesTheViewerRunning)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    const std::string folder = m_dir.file("damaged");
    fs::create_directories(folder);
    std::vector<std::string> names;
    for (const fs::path& file : keptDamagedFiles()) {
        const std::string name = file.parent_path().filename().string() + "-" + file.filename().string();
        fs::copy_file(file, fs::path(folder) / name);
        names.push_back(name);
    }
    ASSERT_GE(names.size(), 15u);
    useFileChecker();
    makeView();
    useSmallFolders();
    ASSERT_NO_FATAL_FAILURE(startAndWait());
    // Some kept files keep the library busy for minutes: for their listing
    // and their loads (and for those alone) a short limit refuses them.
    using Libraries::Materials::Files::MaterialFileGate;
    auto gate = MaterialFileGate::settings();
    gate.timeLimitMs = gate.loadTimeLimitMs = 10000;
    MaterialFileGate::configure(gate);
    const int listed = finished[0];
    view->viewModel()->materialsViewModel()->setCurrentPath(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished[0] > listed; }, 2 * lxtest::kPatienceMs)) << "the folder was not listed";
    const auto& objects = view->viewModel()->renderingViewModel()->objectList();
    ASSERT_GE(objects.count(), 1);
    const auto object = objects.entry(0)->descriptor()->sceneObject;

    auto* list = view->materialsView()->listView()->listView();
    auto* target = view->renderingView()->sceneRenderingView();
    const auto& entries = view->viewModel()->materialsViewModel()->materialList()->entries();
    // Every file's listing is checked; the drops, each a real-pointer drag
    // that costs seconds on two busy cores, are the first kMaxDrops files the
    // list shows, the file of the class that ended the viewer first.
    constexpr int kMaxDrops = 8;
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& name) { return name.rfind("primedload-", 0) == 0; });
    int dropped = 0, refused = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string stem = fs::path(name).stem().string();
        int row = -1;
        bool named = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& descriptor = entries[i]->descriptor();
            const auto* origin = dynamic_cast<const Libraries::Materials::Descriptor::WvfFileMaterialOrigin*>(
                descriptor->origin().get());
            if (origin && fs::path(origin->path()).filename() == name)
                row = static_cast<int>(i);
            if (descriptor->descriptorType() == 1 && descriptor->displayName() == wide(stem))
                named = true;
        }
        if (row < 0) {
            // (Asked of the verdicts the listing left: no reader runs again.)
            if (!MaterialFileGate::admit(wide(folder + "/" + name))) {
                EXPECT_TRUE(named) << "a file the checker refuses is listed as unsupported by its name";
            }
            continue;
        }
        if (dropped == kMaxDrops)
            continue;
        list->scrollTo(list->adapter()->index(row));
        const QPoint item = list->visualRect(list->adapter()->index(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item);
        const std::size_t before = errors.size();
        const auto worn = object->material;
        ASSERT_TRUE(dragOntoTheView(list, item, target));
        ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() > before || object->material != worn; }, 240000))
            << "neither refused nor loaded";
        ASSERT_TRUE(prepared());
        ++dropped;
        if (errors.size() > before) {
            ++refused;
            EXPECT_TRUE(errors.back().contains(QString::fromStdString(name))) << errors.back().toStdString();
            EXPECT_EQ(object->material, worn);
        }
    }
    EXPECT_GE(dropped, 5) << "files listed as materials were dropped";
    EXPECT_GE(refused, 1);
    ASSERT_NO_FATAL_FAILURE(waitForSceneThumbnails());
    EXPECT_TRUE(shutdown());
}

// Scene files whose object wears a damaged material file (carried inside
// them): the carried file passes the helper before it is loaded, and each
// scene is refused by name while the viewer goes on.
TEST_F(MainView, ASceneFileCarryingADamagedMaterialFileIsRefusedByName)
{
    const std::vector<fs::path> damaged = loadFaults();
    ASSERT_FALSE(damaged.empty());
    useFileChecker();
    makeView();
    useSmallFolders();
    ASSERT_NO_FATAL_FAILURE(startAndWait());
    LUMERIX::mview::Scene* shown = view->viewModel()->renderingViewModel()->scene();
    ASSERT_TRUE(shown);
    std::shared_ptr<LUMERIX::mview::WvfMaterial> worn;
    for (const auto& material : shown->materials())
        if (auto wvf = std::dynamic_pointer_cast<LUMERIX::mview::WvfMaterial>(material))
            worn = wvf;
    ASSERT_TRUE(worn) << "the default scene carries a material file";
    // The default scene, its material's carried file replaced by each
    // damaged one.
    std::vector<std::string> scenes;
    const std::wstring kept = worn->sourcePath;
    const bool owned = worn->ownsSourceFile;
    worn->ownsSourceFile = false;
    for (const fs::path& file : damaged) {
        const std::string copy = m_dir.file("carried-" + file.filename().string());
        fs::copy_file(file, copy);
        worn->sourcePath = wide(copy);
        scenes.push_back(m_dir.file(file.stem().string() + ".mvs"));
        shown->save(wide(scenes.back()), LUMERIX::mview::SceneFileOptions());
    }
    worn->sourcePath = kept;
    worn->ownsSourceFile = owned;

    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        const std::size_t before = errors.size();
        view->viewModel()->renderingViewModel()->loadScene(wide(scene));
        ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() > before; }, 240000)) << "no refusal shown";
        EXPECT_TRUE(errors.back().contains(QString::fromStdString(fs::path(scene).filename().string())))
            << errors.back().toStdString();
        ASSERT_TRUE(prepared());
    }
    ASSERT_NO_FATAL_FAILURE(waitForSceneThumbnails());
    EXPECT_TRUE(shutdown());
}

} // namespace
