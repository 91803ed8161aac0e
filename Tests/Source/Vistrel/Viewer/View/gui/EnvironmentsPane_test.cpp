// The environments pane on the real display, fed the way the environments
// control feeds its view model: the count text with the point-light entry
// counted, the menus' states, the thumbnail size setting, Refresh, and
// activation, which lights the scene view model with the point light or
// announces a map's path. The page's layout and the busy display are tested
// with the other panes' (ListPanes_test.cpp).

#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>

#include <Viewer/View/Environments/Elements/EnvironmentsListPopupMenu.h>
#include <Viewer/View/Environments/Elements/EnvironmentsListToolBar.h>
#include <Viewer/View/Environments/EnvironmentListAdapter.h>
#include <Viewer/View/Environments/EnvironmentListView.h>
#include <Viewer/View/Environments/EnvironmentsListView.h>
#include <Viewer/View/Environments/EnvironmentsView.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>

#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingBaseViewModel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>

#include <QAction>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "MenuAnswer.h"

#include <TestPatience.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingBaseViewModel;
using Vistrel::Viewer::ViewModel::Rendering::RenderingViewModel;
using Vistrel::Viewer::Control::Data::LoadStatus;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptor;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorList;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr;
using Vistrel::Viewer::View::Environments::EnvironmentListView;
using Vistrel::Viewer::View::Environments::EnvironmentsListToolBar;
using Vistrel::Viewer::View::Environments::EnvironmentsListView;
using Vistrel::Viewer::View::Environments::EnvironmentsView;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentList;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentsViewModel;

// Takes a vector so that a table of cases can hold the names. Their order is kept, and an empty
// vector gives an empty list, not a null pointer.
EnvironmentDescriptorListPtr mapList(const std::vector<std::wstring>& names)
{
    auto list = std::make_shared<EnvironmentDescriptorList>();
    for (const auto& name : names) {
        auto d = std::make_shared<EnvironmentDescriptor>();
        d->name = name;
        d->path = L"/maps/" + name + L".exr";
        list->push_back(d);
    }
    return list;
}

class EnvironmentsPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view reads the thumbnail size from the settings when it is built, so a value left by
        // an earlier test has to go before makeView().
        QSettings().clear();
        viewModel = std::make_unique<EnvironmentsViewModel>(nullptr);
        scene = std::make_unique<RenderingViewModel>(nullptr);
        makeView();
    }
    void TearDown() override
    {
        // The view was given raw pointers to both view models, so it has to be destroyed before
        // them.
        view.reset();
        scene.reset();
        viewModel.reset();
    }

    void makeView()
    {
        // The new view is built before the assignment destroys the old one. A test that needs the
        // old view gone first has to reset it itself.
        view = std::make_unique<EnvironmentsView>(viewModel.get(), scene.get());
        view->setGeometry(40, 40, 600, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
    }

    // One delivery as the control's queued call brings it.
    void deliver(const EnvironmentDescriptorListPtr& list, bool continued)
    {
        // The slot is found by its name and the argument by the spelling of its type, so a renamed
        // slot or an unregistered type shows up when the test runs, not when it is compiled. The
        // assertion catches that.
        ASSERT_TRUE(QMetaObject::invokeMethod(
            viewModel.get(), "onEnvironmentsLoadedUI", Qt::QueuedConnection,
            Q_ARG(Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr, list), Q_ARG(bool, continued)));
        // Runs the queued call, so the list is up to date when deliver() returns.
        QCoreApplication::processEvents();
    }
    // A direct call, unlike deliver(), so the view model has handled the state when this returns.
    void status(int state) { viewModel->onLoadStatusChangedUI(std::make_shared<LoadStatus>(state, L"/maps/x.exr")); }

    EnvironmentsListView* pane() const { return view->listView(); }
    EnvironmentsListToolBar* toolBar() const { return pane()->toolBar(); }
    EnvironmentListView* thumbnails() const { return pane()->listView(); }
    EnvironmentList& list() const { return *viewModel->environmentList(); }
    QString countText() const { return toolBar()->countLabel()->text(); }
    // Sorting moves rows, so tests look them up by name after a delivery. The point-light entry is
    // skipped, and -1 means that no map has the name.
    int rowNamed(const std::wstring& name) const
    {
        for (int i = 0; i < list().count(); ++i)
            if (list().entry(i)->descriptor()->name == name && !list().entry(i)->descriptor()->pointLight)
                return i;
        return -1;
    }
    // Relies on the point light being the last entry. On an empty list this gives -1, so a
    // delivery has to come first.
    int pointLightRow() const { return list().count() - 1; }
    // The rectangle is in viewport coordinates, which is why the clicks are sent to the viewport
    // and not to the list view.
    QRect rectOf(int row) const { return thumbnails()->visualRect(thumbnails()->adapter()->index(row)); }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::mouseClick(thumbnails()->viewport(), Qt::LeftButton, modifiers, rectOf(row).center());
    }

    // Members are destroyed in reverse order, so the view would go before the view models even
    // without TearDown().
    std::unique_ptr<EnvironmentsViewModel> viewModel;
    std::unique_ptr<RenderingViewModel> scene;
    std::unique_ptr<EnvironmentsView> view;
};

TEST_F(EnvironmentsPane, CountIncludesThePointLightEntry)
{
    struct Case {
        std::vector<std::wstring> names;
        QString text;
    };
    const std::vector<Case> cases = {
        {{L"b", L"a"}, "3 environments"},
        // An aborted load that delivered nothing still has the point light.
        {{}, "1 environment"},
        {{L"one"}, "2 environments"},
    };
    for (const auto& c : cases) {
        // Each case is a first delivery and replaces the one before, so after the loop the list
        // holds "one" and the point light.
        deliver(mapList(c.names), false);
        EXPECT_EQ(countText(), c.text) << c.text.toStdString();
        EXPECT_TRUE(list().entries().back()->descriptor()->pointLight);
    }
    // A continued delivery adds in name order, before the point light.
    deliver(mapList({L"Zeta", L"alpha"}), true);
    // One map from the last case, two new ones and the point light make 4.
    EXPECT_EQ(countText(), "4 environments");
    std::vector<std::wstring> names;
    for (const auto& e : list().entries())
        names.push_back(e->descriptor()->pointLight ? L"*" : e->descriptor()->name);
    // "Zeta" comes last of the maps because case is ignored. By code unit alone "Z" (0x5a) would
    // sort before "a" (0x61).
    EXPECT_EQ(names, (std::vector<std::wstring>{L"alpha", L"one", L"Zeta", L"*"}));
}

TEST_F(EnvironmentsPane, ActivationLightsTheSceneWithThePointLightOrAnnouncesTheMap)
{
    deliver(mapList({L"sky", L"court"}), false);
    QSignalSpy lightChanged(scene.get(), &SceneRenderingBaseViewModel::pointLightModeChanged);
    QSignalSpy mapActivated(pane(), &EnvironmentsListView::environmentMapActivated);
    ASSERT_FALSE(scene->pointLightMode());

    // A double click activates the entry under the cursor, whatever else is
    // selected.
    // (A double click is a click, then a press that Qt reports as double.)
    click(rowNamed(L"court"));
    // The Control key keeps "court" selected, so a pane that activated the selection instead of
    // the entry under the cursor would be found out.
    click(rowNamed(L"sky"), Qt::ControlModifier);
    QTest::mouseDClick(thumbnails()->viewport(), Qt::LeftButton, Qt::ControlModifier, rectOf(rowNamed(L"sky")).center());
    // One announcement in all: the single clicks before the double click select but do not
    // activate.
    ASSERT_EQ(mapActivated.count(), 1);
    EXPECT_EQ(mapActivated.at(0).at(0).toString(), "/maps/sky.exr");
    EXPECT_EQ(lightChanged.count(), 0);

    click(pointLightRow());
    QTest::mouseDClick(thumbnails()->viewport(), Qt::LeftButton, Qt::NoModifier, rectOf(pointLightRow()).center());
    EXPECT_EQ(lightChanged.count(), 1);
    EXPECT_TRUE(scene->pointLightMode());
    // Still 1, as the point light switches the scene's mode and announces no map path.
    EXPECT_EQ(mapActivated.count(), 1);

    // View in the menu activates the one selected entry.
    click(rowNamed(L"court"));
    {
        // The answer has to be in place before the click, because the menu opens and is answered
        // before mouseClick returns.
        MenuAnswer answer("View");
        QTest::mouseClick(toolBar()->menuButton(), Qt::LeftButton);
        ASSERT_TRUE(answer.answered);
    }
    ASSERT_EQ(mapActivated.count(), 2);
    EXPECT_EQ(mapActivated.at(1).at(0).toString(), "/maps/court.exr");
}

TEST_F(EnvironmentsPane, WithoutASceneViewModelThePointLightDoesNothing)
{
    // The first view goes before its replacement is built. The new one has no scene and is not
    // shown, since the test calls activate() directly and needs no mouse.
    view.reset();
    view = std::make_unique<EnvironmentsView>(viewModel.get(), nullptr);
    deliver(mapList({L"sky"}), false);
    QSignalSpy mapActivated(view->listView(), &EnvironmentsListView::environmentMapActivated);
    // "sky" is at 0, so entry 1 is the point light. With no scene to light it does nothing, and
    // neither does a null entry.
    view->listView()->activate(list().entry(1).get());
    view->listView()->activate(nullptr);
    EXPECT_EQ(mapActivated.count(), 0);
    // A map needs no scene view model: its path is announced all the same.
    view->listView()->activate(list().entry(0).get());
    EXPECT_EQ(mapActivated.count(), 1);
}

TEST_F(EnvironmentsPane, ViewNeedsExactlyOneSelectedAndTheContextMenuShowsOnlyEnabledActions)
{
    deliver(mapList({L"a", L"b"}), false);
    auto* popup = pane()->popupMenu();
    // A delivery selects nothing, so there is no entry yet for View to act on.
    EXPECT_FALSE(popup->viewAction()->isEnabled());
    EXPECT_TRUE(popup->refreshAction()->isEnabled());
    EXPECT_FALSE(popup->abortAction()->isEnabled());
    {
        MenuAnswer answer;
        QTest::mouseClick(toolBar()->menuButton(), Qt::LeftButton);
        ASSERT_TRUE(answer.answered);
        // The button's menu lists disabled actions too and shows them as such, whereas the context
        // menu below leaves them out.
        EXPECT_EQ(answer.rows, (MenuRows{{"View", false}, {"Refresh", true}, {"Abort", false}}));
        EXPECT_EQ(answer.separators, 1);
    }
    {
        // A request over the list, which leaves context menus to the pane.
        MenuAnswer answer;
        requestContextMenuOver(thumbnails());
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.rows, (MenuRows{{"Refresh", true}}));
        EXPECT_EQ(answer.separators, 1);
    }
    click(rowNamed(L"a"));
    EXPECT_TRUE(popup->viewAction()->isEnabled());
    click(rowNamed(L"b"), Qt::ControlModifier);
    ASSERT_EQ(list().selection().size(), 2u);
    EXPECT_FALSE(popup->viewAction()->isEnabled());
    QSignalSpy mapActivated(pane(), &EnvironmentsListView::environmentMapActivated);
    // Called directly, past the disabled action: activateSelection() itself also has to refuse a
    // selection of two.
    pane()->activateSelection();
    EXPECT_EQ(mapActivated.count(), 0);
}

TEST_F(EnvironmentsPane, WhileALoadLastsTheMenuOffersAbortAndTheCountComesBackAfter)
{
    // The busy display itself is tested with the other panes' (ListPanes).
    deliver(mapList({L"a"}), false);
    status(0);
    status(1);
    // The busy display may come after a delay, so the test waits for the status label instead of
    // checking it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolBar()->statusLabel()->isVisible(); }, lxtest::kPatienceMs));
    {
        MenuAnswer answer;
        QTest::mouseClick(toolBar()->menuButton(), Qt::LeftButton);
        ASSERT_TRUE(answer.answered);
        // Abort is enabled while the load lasts, and Refresh stays enabled beside it. View is off
        // because nothing is selected.
        EXPECT_EQ(answer.rows, (MenuRows{{"View", false}, {"Refresh", true}, {"Abort", true}}));
    }
    status(2);
    EXPECT_TRUE(toolBar()->countLabel()->isVisible());
    // No delivery came during this load, so the one map and the point light are still there.
    EXPECT_EQ(countText(), "2 environments");
}

TEST_F(EnvironmentsPane, RefreshEmptiesTheListUntilTheNextDelivery)
{
    deliver(mapList({L"a", L"b"}), false);
    thumbnails()->selectAll();
    // Two maps and the point light, which can be selected like any other entry.
    ASSERT_EQ(list().selection().size(), 3u);
    {
        MenuAnswer answer("Refresh");
        QTest::mouseClick(toolBar()->menuButton(), Qt::LeftButton);
        ASSERT_TRUE(answer.answered);
    }
    // Refresh removes the point light as well. An empty delivery differs: it leaves that entry and
    // the text "1 environment".
    EXPECT_EQ(list().count(), 0);
    EXPECT_TRUE(list().selection().empty());
    EXPECT_EQ(countText(), "No environments");
    EXPECT_FALSE(pane()->popupMenu()->viewAction()->isEnabled());
}

TEST_F(EnvironmentsPane, TheThumbnailSizeIsClampedFromTheSettingAndKept)
{
    // At first start the stored 0 becomes the smallest size.
    EXPECT_EQ(toolBar()->thumbnailSize(), 160);
    const std::vector<std::pair<int, int>> cases = {{0, 160}, {300, 300}, {400, 400}, {401, 160}, {-5, 160}};
    for (const auto& [stored, shown] : cases) {
        // The old view goes before the value is written, so nothing it might store on closing can
        // replace the value under test.
        view.reset();
        QSettings().setValue("Environments/ThumbnailSize", stored);
        makeView();
        EXPECT_EQ(toolBar()->thumbnailSize(), shown) << stored;
        // The slider has to agree with the bar, or the next drag would start from a size that is
        // not the one shown.
        EXPECT_EQ(toolBar()->thumbnailSlider()->value(), shown) << stored;
    }
    toolBar()->setThumbnailSize(240);
    view.reset();
    // Read after the view is gone, so the size must have reached the settings by then at the
    // latest.
    EXPECT_EQ(QSettings().value("Environments/ThumbnailSize").toInt(), 240);
}

} // namespace
