// The viewer's main view on the real X display with its real panes, 3-D view
// and controls: the side views and the one remembered across runs, the
// menu button, the start that loads every pane (also after a broken
// definition file, which is shown once), a close during a long scan with an
// error dialog open, and the order in which the views and the view model go.
// Error dialogs are answered by a recorder in the error handler's place.

// The controls' headers name a member signals(), which Qt's keyword macro of
// that name would rewrite. They come before any Qt header of this file, and
// the macro is set aside while they are read: in a batch of units, one read
// earlier may have defined it.
#pragma push_macro("signals")
#undef signals
#include <Viewer/Control/ViewerControl.h>
#pragma pop_macro("signals")

#include <Viewer/View/Environments/EnvironmentsView.h>
#include <Viewer/View/Materials/MaterialsView.h>
#include <Viewer/View/Objects/ObjectsView.h>
#include <Viewer/View/Rendering/RenderingView.h>
#include <Viewer/View/ViewerMainView.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>
#include <Viewer/ViewModel/ViewerViewModel.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>
#include <Libraries/View/Exceptions/DefaultErrorHandler.h>
#include <Libraries/View/Widgets/DragPushButton.h>

#include <LUMERIX/mview/ClassRegistry.h>

#include "TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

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
        view->setGeometry(30, 30, 1200, 800);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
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

    bool everyPaneFinished() const { return finished[0] >= 1 && finished[1] >= 1 && finished[2] >= 1; }

    lxtest::TempDir m_dir;
    std::string m_materials;
    std::unique_ptr<ViewerMainView> view;
    std::vector<QString> errors;
    std::vector<QWidget*> parents;
    std::function<void(const ErrorMessagePtr&)> onError;
    std::vector<int> finished{0, 0, 0};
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

} // namespace
