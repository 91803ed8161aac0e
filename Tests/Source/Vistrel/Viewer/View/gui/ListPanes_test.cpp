// What the list halves of the materials, objects and environments panes do
// alike, for each of them, fed the way their controls feed their view models:
// Abort follows the load while the busy display waits a second and never
// shows a path; and, for the objects and environments pages, the title above
// the styled list with its tool bar.

#include <Viewer/View/Environments/Elements/EnvironmentsListPopupMenu.h>
#include <Viewer/View/Environments/Elements/EnvironmentsListToolBar.h>
#include <Viewer/View/Environments/EnvironmentListView.h>
#include <Viewer/View/Environments/EnvironmentsListView.h>
#include <Viewer/View/Environments/EnvironmentsView.h>
#include <Viewer/View/Materials/Elements/MaterialsListPopupMenu.h>
#include <Viewer/View/Materials/Elements/MaterialsListToolBar.h>
#include <Viewer/View/Materials/MaterialsListView.h>
#include <Viewer/View/Objects/Elements/ObjectsListPopupMenu.h>
#include <Viewer/View/Objects/Elements/ObjectsListToolBar.h>
#include <Viewer/View/Objects/ObjectsListView.h>
#include <Viewer/View/Objects/ObjectsView.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>

#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListView.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include "MenuAnswer.h"

#include <TestPatience.h>

#include <QGridLayout>
#include <QLabel>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace {

using Libraries::View::Widgets::ProgressIndicator;
using Vistrel::Viewer::Control::Data::LoadStatus;

// Runs the same checks over several kinds of pane through typed tests, each kind described by a
// traits struct that names its view model, its widgets and the strings to expect. The fixtures
// build the view model first, then the widget on its raw pointer, and wait until the widget is
// exposed on the display. The pane tests then call the view model's load status handler themselves
// and read the effect from the pane's popup menu and tool bar. The page tests load nothing and
// inspect the layout and labels as built.
struct MaterialPanes {
    using ViewModel = Vistrel::Viewer::ViewModel::Materials::MaterialsViewModel;
    using Pane = Vistrel::Viewer::View::Materials::MaterialsListView;
    static constexpr const char* kName = "Materials";
    static std::unique_ptr<Pane> makePane(ViewModel* viewModel) { return std::make_unique<Pane>(viewModel); }
    // The materials tool bar calls its accessor progressIndicator where the other two say
    // busyIndicator; this wrapper hides the difference, so one test body serves all kinds.
    static ProgressIndicator* busyIndicator(Pane* pane) { return pane->toolBar()->progressIndicator(); }
};

struct ObjectPanes {
    using ViewModel = Vistrel::Viewer::ViewModel::Objects::ObjectsViewModel;
    using Pane = Vistrel::Viewer::View::Objects::ObjectsListView;
    using Page = Vistrel::Viewer::View::Objects::ObjectsView;
    static constexpr const char* kName = "Objects";
    static constexpr const char* kNoItems = "No objects";
    // This constructor takes a second argument that the materials pane is built without, hence a
    // factory in each struct instead of one make_unique in the fixture.
    static std::unique_ptr<Pane> makePane(ViewModel* viewModel) { return std::make_unique<Pane>(viewModel, nullptr); }
    static ProgressIndicator* busyIndicator(Pane* pane) { return pane->toolBar()->busyIndicator(); }
};

struct EnvironmentPanes {
    using ViewModel = Vistrel::Viewer::ViewModel::Environments::EnvironmentsViewModel;
    using Pane = Vistrel::Viewer::View::Environments::EnvironmentsListView;
    using Page = Vistrel::Viewer::View::Environments::EnvironmentsView;
    static constexpr const char* kName = "Environments";
    static constexpr const char* kNoItems = "No environments";
    static std::unique_ptr<Pane> makePane(ViewModel* viewModel) { return std::make_unique<Pane>(viewModel, nullptr); }
    static ProgressIndicator* busyIndicator(Pane* pane) { return pane->toolBar()->busyIndicator(); }
};

struct PaneNames {
    // googletest puts this name into the suite's name, so one kind can be run with a filter such
    // as ListPanes/Objects.*, where it would otherwise be a bare index.
    template <typename Kind>
    static std::string GetName(int)
    {
        return Kind::kName;
    }
};

// A view model without a control, so that the test alone feeds it.
template <typename Kind>
class ListPanes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the view model and the pane are built, so that a value stored by an
        // earlier test cannot reach them.
        QSettings().clear();
        viewModel = std::make_unique<typename Kind::ViewModel>(nullptr);
        pane = Kind::makePane(viewModel.get());
        pane->setGeometry(40, 40, 600, 500);
        pane->show();
        // Child widgets report isVisible() only while their window is shown, and the tests rely on
        // that. A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get(), lxtest::kPatienceMs));
    }
    void TearDown() override
    {
        // The pane holds a raw pointer to the view model, so it must go first. The settings are
        // cleared last, because a widget may store values as it is destroyed.
        pane.reset();
        viewModel.reset();
        QSettings().clear();
    }

    // The tests pass 0 to begin a load, 1 with a path for progress within it, and 2 to end it.
    void status(int state, const std::wstring& path = std::wstring())
    {
        viewModel->onLoadStatusChangedUI(std::make_shared<LoadStatus>(state, path));
    }
    // The return type is deduced because each kind has a tool bar class of its own.
    auto* toolBar() const { return pane->toolBar(); }
    ProgressIndicator* busyIndicator() const { return Kind::busyIndicator(pane.get()); }

    std::unique_ptr<typename Kind::ViewModel> viewModel;
    std::unique_ptr<typename Kind::Pane> pane;
};

using AllPanes = ::testing::Types<MaterialPanes, ObjectPanes, EnvironmentPanes>;
TYPED_TEST_SUITE(ListPanes, AllPanes, PaneNames);

TYPED_TEST(ListPanes, AbortIsEnabledOnlyWhileLoadingAndTheBusyDisplayWaitsASecond)
{
    // The fixture is a dependent base class here, so its members are found only through this->.
    auto* popup = this->pane->popupMenu();
    EXPECT_FALSE(this->pane->loading());
    EXPECT_FALSE(popup->abortAction()->isEnabled());
    EXPECT_TRUE(popup->refreshAction()->isEnabled());

    // A load that ends before its delay never shows the busy display.
    this->status(0);
    EXPECT_TRUE(this->pane->loading());
    EXPECT_TRUE(popup->abortAction()->isEnabled());
    EXPECT_TRUE(this->toolBar()->countLabel()->isVisible());
    EXPECT_FALSE(this->toolBar()->statusLabel()->isVisible());
    EXPECT_FALSE(this->busyIndicator()->isAnimated());
    // A progress status must leave Abort enabled. The statuses 0, 1 and 2 follow each other
    // without the test returning to the event loop, so a slow machine does not let the delay run
    // out in between.
    this->status(1, L"/somewhere/x");
    EXPECT_TRUE(popup->abortAction()->isEnabled());
    this->status(2);
    EXPECT_FALSE(this->pane->loading());
    EXPECT_FALSE(popup->abortAction()->isEnabled());
    EXPECT_TRUE(popup->refreshAction()->isEnabled());
    EXPECT_FALSE(this->toolBar()->statusLabel()->isVisible());
    EXPECT_FALSE(this->busyIndicator()->isAnimated());
    EXPECT_TRUE(this->toolBar()->countLabel()->isVisible());

    // A longer one shows "Loading..." with the indicator after the delay,
    // never the path of the working status.
    this->status(0);
    this->status(1, L"/somewhere/y");
    // This waits for the label to appear but does not measure the delay; that the display holds
    // back at first is covered by the checks right after status 0 above.
    ASSERT_TRUE(waitFor([&] { return this->toolBar()->statusLabel()->isVisible(); }));
    EXPECT_EQ(this->toolBar()->statusLabel()->text(), "Loading...");
    EXPECT_TRUE(this->busyIndicator()->isAnimated());
    EXPECT_FALSE(this->toolBar()->countLabel()->isVisible());
    EXPECT_TRUE(popup->abortAction()->isEnabled());
    // The end of the load must swap the labels back within this call, as the checks below do not
    // wait.
    this->status(2);
    EXPECT_TRUE(this->toolBar()->countLabel()->isVisible());
    EXPECT_FALSE(this->toolBar()->statusLabel()->isVisible());
    EXPECT_FALSE(this->busyIndicator()->isAnimated());
    EXPECT_FALSE(popup->abortAction()->isEnabled());
}

// The pages of the panes that are nothing but their list.
template <typename Kind>
class ListPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        viewModel = std::make_unique<typename Kind::ViewModel>(nullptr);
        page = std::make_unique<typename Kind::Page>(viewModel.get(), nullptr);
        page->setGeometry(40, 40, 600, 700);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), lxtest::kPatienceMs));
    }
    void TearDown() override
    {
        page.reset();
        viewModel.reset();
        QSettings().clear();
    }

    std::unique_ptr<typename Kind::ViewModel> viewModel;
    std::unique_ptr<typename Kind::Page> page;
};

using ListOnlyPages = ::testing::Types<ObjectPanes, EnvironmentPanes>;
// MaterialPanes cannot join this list, as it defines neither Page nor kNoItems.
TYPED_TEST_SUITE(ListPages, ListOnlyPages, PaneNames);

TYPED_TEST(ListPages, ThePageHoldsItsTitleAboveTheStyledListWithTheToolBar)
{
    auto* grid = qobject_cast<QGridLayout*>(this->page->layout());
    ASSERT_TRUE(grid);
    // QMargins takes left, top, right, bottom: 8 pixels above and below, none at the sides.
    EXPECT_EQ(grid->contentsMargins(), QMargins(0, 8, 0, 8));
    auto* title = qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), TypeParam::kName);
    // A style sheet can select widgets by such a property. A misspelt value would still compile
    // and merely match no rule, so the exact string is checked.
    EXPECT_EQ(title->property("style").toString(), "titleLabel");
    auto* pane = this->page->listView();
    EXPECT_EQ(grid->itemAtPosition(1, 0)->widget(), pane);
    // The stretch gives the list's row the spare height when the page grows.
    EXPECT_EQ(grid->rowStretch(1), 1);
    EXPECT_EQ(pane->property("style").toString(), "thumbnailListView");
    EXPECT_TRUE(pane->listView()->dragEnabled());
    // Under this policy Qt emits customContextMenuRequested instead of calling the widget's
    // contextMenuEvent handler.
    EXPECT_EQ(pane->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(pane->toolBar()->menuButton()->toolTip(), "Show menu");
    // No load has been reported, so the empty text must be there from construction.
    EXPECT_EQ(pane->toolBar()->countLabel()->text(), TypeParam::kNoItems);
}

} // namespace
