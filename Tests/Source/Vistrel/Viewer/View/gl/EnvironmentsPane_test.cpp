// The environments pane over the real environments control: its view model
// loads the program's environment folder beside the executable (thumbnails
// rendered on the engine's hidden context with Mesa's llvmpipe), the reports
// cross to the GUI thread, and the loaded entries light the scene view
// model; Abort ends a running load.

#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/View/Environments/Elements/EnvironmentsListPopupMenu.h>
#include <Viewer/View/Environments/Elements/EnvironmentsListToolBar.h>
#include <Viewer/View/Environments/EnvironmentsListView.h>
#include <Viewer/View/Environments/EnvironmentsView.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>

#include <base/Paths/PathOperations.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>

#include <TestPatience.h>
#include <TestSupport.h>

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Vistrel::Viewer::ViewModel::Rendering::RenderingViewModel;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Environments::EnvironmentsControl;
using Vistrel::Viewer::View::Environments::EnvironmentsListView;
using Vistrel::Viewer::View::Environments::EnvironmentsView;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentsViewModel;

// Builds the real control, the view models and a visible view, and counts the starts and ends of
// loads as the view model reports them, so that tests can wait on counts.
class EnvironmentsPaneLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        control = std::make_unique<EnvironmentsControl>();
        viewModel = std::make_unique<EnvironmentsViewModel>(control.get());
        scene = std::make_unique<RenderingViewModel>(nullptr);
        // Connected before a test asks for a load, so no state is missed: 0 counts as a start, 2
        // as an end.
        QObject::connect(viewModel.get(), &EnvironmentsViewModel::loadStatusChanged, [this](const LoadStatusPtr& s) {
            if (s->state == 0)
                ++started;
            if (s->state == 2)
                ++finished;
        });
        view = std::make_unique<EnvironmentsView>(viewModel.get(), scene.get());
        view->setGeometry(40, 40, 600, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
    }
    void TearDown() override
    {
        // The order matters. The view was given raw pointers to both view models, so it goes
        // first. The control is stopped while the view model built on it still exists, and is
        // destroyed last.
        view.reset();
        control->stop();
        viewModel.reset();
        scene.reset();
        control.reset();
    }

    EnvironmentsListView* pane() const { return view->listView(); }

    std::unique_ptr<EnvironmentsControl> control;
    std::unique_ptr<EnvironmentsViewModel> viewModel;
    std::unique_ptr<RenderingViewModel> scene;
    std::unique_ptr<EnvironmentsView> view;
    int started = 0;
    int finished = 0;
};

TEST_F(EnvironmentsPaneLoad, StartLoadsTheFolderBesideTheExecutableAndEntriesLightTheScene)
{
    const std::filesystem::path folder =
        std::filesystem::path(Libraries::Basics::executableDirectory()) / "Data" / "Environments";
    ASSERT_TRUE(std::filesystem::exists(folder / "Gradient.exr")) << folder;

    viewModel->start();
    // The wait keeps the event loop running, which reports need to cross to the GUI thread. The
    // count goes from 0 to 1 when the run reports state 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 120000));
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(pane()->loading());
    EXPECT_EQ(pane()->toolBar()->countLabel()->text(), "4 environments");
    const auto& list = *viewModel->environmentList();
    std::vector<std::wstring> names;
    for (const auto& e : list.entries())
        names.push_back(e->descriptor()->pointLight ? L"*" : e->descriptor()->name);
    // The point light stands as * so that its place at the end is compared too. A mismatch stops
    // the test here, because entries 1 and 3 are used by index below.
    ASSERT_EQ(names, (std::vector<std::wstring>{L"courtyard", L"Gradient", L"Sky", L"*"}));

    QSignalSpy mapActivated(pane(), &EnvironmentsListView::environmentMapActivated);
    pane()->activate(list.entry(1).get());
    ASSERT_EQ(mapActivated.count(), 1);
    // Compares the files themselves, so a different spelling of the same path still passes.
    EXPECT_TRUE(std::filesystem::equivalent(mapActivated[0][0].toString().toStdString(), folder / "Gradient.exr"));
    pane()->activate(list.entry(3).get());
    EXPECT_TRUE(scene->pointLightMode());

    // Refresh: the same entries again after one more load.
    pane()->refresh();
    // The test runs no event loop between the refresh and this check, so the list has to be
    // emptied by the call itself, not by the first delivery.
    EXPECT_EQ(list.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 120000));
    EXPECT_EQ(list.count(), 4);
}

TEST_F(EnvironmentsPaneLoad, AbortEndsARunningLoad)
{
    auto* abort = pane()->popupMenu()->abortAction();
    EXPECT_FALSE(abort->isEnabled());
    viewModel->load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started == 1; }, lxtest::kPatienceMs));
    // The load may already have ended during the wait that saw it start. There is then nothing to
    // abort, and the checks below still hold.
    if (finished == 0) {
        EXPECT_TRUE(abort->isEnabled());
        abort->trigger();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 120000));
    EXPECT_FALSE(abort->isEnabled());
    EXPECT_FALSE(pane()->loading());
    // Whatever arrived, the point light is there once a delivery came.
    const auto& list = *viewModel->environmentList();
    // An abort can come before the first delivery and leave the list empty, so the last entry is
    // read only if there is one.
    if (list.count() > 0) {
        EXPECT_TRUE(list.entries().back()->descriptor()->pointLight);
    }
}

} // namespace
