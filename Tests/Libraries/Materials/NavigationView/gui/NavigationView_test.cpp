// The material navigation's page on the real X display: clicks on Back,
// Forward and Up, the level shown, the delayed progress texts of loads and
// reloads, the count texts, the background switches, the thumbnail size and
// a grab of an open catalog; and a shown monitored list losing deleted
// entries from its selection through its view.

#include <Libraries/Materials/MaterialListViews/MaterialListItemDelegate.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/MaterialLists/MonitoredMaterialList.h>
#include <Libraries/Materials/Navigation/NavigationViewModel.h>
#include <Libraries/Materials/NavigationView/NavigationToolBar.h>
#include <Libraries/Materials/NavigationView/NavigationView.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include "../../MaterialListViews/gui/GuiFixtures.h"

#include <TestSupport.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <TestPatience.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Control::NavigationRequest;
using Libraries::Materials::Control::NavigationStatus;
using Libraries::Materials::Control::ReloadStatus;
using Libraries::Materials::MaterialListViews::MaterialListView;
using Libraries::Materials::MaterialLists::MonitoredMaterialList;
using Libraries::Materials::Navigation::NavigationViewModel;
using Libraries::Materials::NavigationView::NavigationToolBar;
using Libraries::Materials::NavigationView::NavigationView;

// Builds a catalog from its name alone: "Alpha" gets the display name Alpha and the origin
// /library/Alpha.wvf. The path is just text here; no file is created for it.
MaterialDescriptorPtr catalogNamed(const std::wstring& name)
{
    auto catalog = std::make_shared<MaterialCatalogDescriptor>();
    catalog->setDisplayName(name);
    catalog->setOrigin(std::make_shared<WvfCatalogFileOrigin>(L"/library/" + name + L".wvf"));
    catalog->setThumbnail(materialsgui::uniformThumbnail(64, 64, {0.2f, 0.4f, 0.6f}));
    return catalog;
}

// Makes descriptors 0 to count - 1. A count of 0 gives an empty list, not a null pointer, which
// the count label test needs for its "No materials" case.
MaterialDescriptorListPtr generated(int count)
{
    auto list = std::make_shared<MaterialDescriptorList>();
    for (int i = 0; i < count; ++i)
        list->push_back(materialsgui::generatedDescriptor(i));
    return list;
}

// Shows the page over a model built with three null pointers. The tests stand in for the
// navigation control: they hand over loaded materials with deliver() and call the view's status
// handlers themselves.
class NavigationPage : public ::testing::Test {
protected:
    // Fills the top level before the view exists, so the view has to pick up entries that are
    // already there; the count test expects "2 items" without any further change.
    void SetUp() override
    {
        model = std::make_unique<NavigationViewModel>(nullptr, nullptr, nullptr);
        a = catalogNamed(L"Alpha");
        b = catalogNamed(L"Beta");
        model->topLevelList().addMaterials(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{a, b}), true,
                                           false);
        // The view gets a plain pointer to the model, so the model has to outlive it.
        view = std::make_unique<NavigationView>(model.get());
        view->setGeometry(40, 40, 1000, 700);
        view->show();
        // A failure here returns before toolBar is set. GoogleTest then skips the test body, so no
        // test runs with the null pointer, but TearDown() still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
        toolBar = view->toolBar();
    }
    void TearDown() override
    {
        // The view goes first because it was given the model's address; toolBar came from the view
        // and must not be used after this.
        view.reset();
        model.reset();
    }

    // The batch the navigation control would deliver for the level shown.
    void deliver(const MaterialDescriptorListPtr& materials, bool continued = false)
    {
        auto request = std::make_shared<NavigationRequest>();
        // The request carries the level open at the time of the call, so a test has to open a
        // catalog before it delivers materials for it.
        request->descriptor = model->currentLevel();
        model->onNavigationMaterialsLoadedUI(request, materials, continued);
    }

    // The assertion leaves only this helper, not the calling test. It is there because a click on
    // a disabled button does nothing, and the test would then fail later with a less clear
    // message.
    void click(QPushButton* button)
    {
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::wstring shownLevel() const
    {
        // The top level has no descriptor, so a null current level is given a text of its own that
        // can be compared like a name.
        return model->currentLevel() ? model->currentLevel()->displayName() : L"<top>";
    }

    std::unique_ptr<NavigationViewModel> model;
    std::unique_ptr<NavigationView> view;
    // Borrowed from the view and valid only as long as the view is.
    NavigationToolBar* toolBar = nullptr;
    MaterialDescriptorPtr a;
    MaterialDescriptorPtr b;
};

// Opening Alpha and then Beta gives the history top, Alpha, Beta, and the table then walks it with
// real clicks.
TEST_F(NavigationPage, BackForwardAndUpButtonsWalkTheHistory)
{
    EXPECT_FALSE(toolBar->backButton()->isEnabled());
    EXPECT_FALSE(toolBar->forwardButton()->isEnabled());
    EXPECT_FALSE(toolBar->upButton()->isEnabled());
    model->openMaterial(a);
    deliver(generated(3));
    EXPECT_EQ(view->stack()->currentWidget(), view->lowerLevelView());
    EXPECT_TRUE(toolBar->levelLabel()->isVisible());
    EXPECT_EQ(toolBar->levelLabel()->text(), QString("Alpha"));
    model->openMaterial(b);

    struct Step {
        // A pointer to the getter, not to a button, lets the table name the buttons while toolBar
        // supplies them at each step.
        QPushButton* (NavigationToolBar::*button)() const;
        std::wstring level;
        bool back, forward, up;
    };
    // Up counts as a new visit. From Alpha, with Beta ahead, it makes the history top, Alpha, top:
    // Beta is dropped, so Forward is off, and the next Back returns to Alpha with the top level
    // now ahead.
    const Step steps[] = {
        {&NavigationToolBar::backButton, L"Alpha", true, true, true},
        {&NavigationToolBar::forwardButton, L"Beta", true, false, true},
        {&NavigationToolBar::backButton, L"Alpha", true, true, true},
        {&NavigationToolBar::upButton, L"<top>", true, false, false},
        {&NavigationToolBar::backButton, L"Alpha", true, true, true},
    };
    for (const Step& s : steps) {
        click((toolBar->*s.button)());
        EXPECT_EQ(shownLevel(), s.level);
        EXPECT_EQ(toolBar->backButton()->isEnabled(), s.back);
        EXPECT_EQ(toolBar->forwardButton()->isEnabled(), s.forward);
        EXPECT_EQ(toolBar->upButton()->isEnabled(), s.up);
    }
    // Up showed the top level and hid the level's name.
    click(toolBar->upButton());
    // The stack page and the level's name have to change together; a name left behind would label
    // the top level as Alpha.
    EXPECT_EQ(view->stack()->currentWidget(), view->topLevelView());
    EXPECT_FALSE(toolBar->levelLabel()->isVisible());
    EXPECT_FALSE(toolBar->levelSeparator()->isVisible());
    EXPECT_TRUE(toolBar->levelLabel()->text().isEmpty());
}

TEST_F(NavigationPage, ProgressTextsShowAfterTheDelayAndFollowTheFrontSource)
{
    // Watching the tool bar's own timer lets the test wait for real ticks instead of sleeping for
    // a guessed time. When wait() returns, the emission is over, so slots connected directly to
    // the timer have run.
    QSignalSpy ticks(&toolBar->delayTimer(), &QTimer::timeout);
    view->onNavigationStatusChanged(std::make_shared<NavigationStatus>(0, L"", 0, 0));
    // Count 3 and index 5: the text never runs past the count.
    view->onNavigationStatusChanged(std::make_shared<NavigationStatus>(1, L"/library/Alpha.wvf", 5, 3));
    // Nothing has run the event loop since the load began, so the delay is still pending: the
    // timer is active, but there is no text and no animation yet.
    EXPECT_TRUE(toolBar->delayTimer().isActive());
    // The one timer serves two phases, told apart by its interval: the long delay before the first
    // text, then the short refresh.
    EXPECT_EQ(toolBar->delayTimer().interval(), NavigationToolBar::kProgressDelayMs);
    EXPECT_TRUE(toolBar->progressLabel()->text().isEmpty());
    EXPECT_FALSE(toolBar->progressIndicator()->isAnimated());

    ASSERT_TRUE(ticks.wait(lxtest::kPatienceMs));
    // The index counts from zero and the text from one, so index 5 would read 6 and is cut to the
    // count, 3.
    EXPECT_EQ(toolBar->progressLabel()->text(), QString("Loading materials (3 of 3)"));
    EXPECT_TRUE(toolBar->progressIndicator()->isAnimated());
    // From now on the text is refreshed every 100 ms.
    EXPECT_EQ(toolBar->delayTimer().interval(), 100);

    // A reload beside the load: its text shows once the load has ended.
    view->onReloadStatusChanged(std::make_shared<ReloadStatus>(0, L"", 0, 4));
    view->onReloadStatusChanged(std::make_shared<ReloadStatus>(1, L"/library/x.wvf", 1, 4));
    // A full tick passes with both sources active, which shows that the load keeps its place in
    // front and the reload does not replace its text.
    ASSERT_TRUE(ticks.wait(lxtest::kPatienceMs));
    EXPECT_EQ(toolBar->progressLabel()->text(), QString("Loading materials (3 of 3)"));
    // Ending the load leaves the reload as the only source; the text changes at the next tick, not
    // at once, hence the wait.
    view->onNavigationStatusChanged(std::make_shared<NavigationStatus>(2, L"", 0, 0));
    ASSERT_TRUE(ticks.wait(lxtest::kPatienceMs));
    // Index 1 of 4 is shown as 2 of 4.
    EXPECT_EQ(toolBar->progressLabel()->text(), QString("Reloading materials (2 of 4)"));

    // With the last source ended, the bar is cleared within this call. No tick is awaited, as the
    // timer has to be stopped already.
    view->onReloadStatusChanged(std::make_shared<ReloadStatus>(2, L"", 4, 4));
    EXPECT_FALSE(toolBar->delayTimer().isActive());
    EXPECT_FALSE(toolBar->progressIndicator()->isAnimated());
    EXPECT_TRUE(toolBar->progressLabel()->text().isEmpty());
}

// The three statuses follow each other without a turn of the event loop, so the timer cannot fire
// in between. The end has to stop it, or the text would appear after the load is over.
TEST_F(NavigationPage, AShortLoadShowsNoProgressAtAll)
{
    view->onNavigationStatusChanged(std::make_shared<NavigationStatus>(0, L"", 0, 0));
    view->onNavigationStatusChanged(std::make_shared<NavigationStatus>(1, L"/library/Alpha.wvf", 0, 2));
    view->onNavigationStatusChanged(std::make_shared<NavigationStatus>(2, L"", 0, 0));
    EXPECT_FALSE(toolBar->delayTimer().isActive());
    EXPECT_FALSE(toolBar->progressIndicator()->isAnimated());
    EXPECT_TRUE(toolBar->progressLabel()->text().isEmpty());
}

// The top level counts "items" and an open catalog "materials", each with its own wording for one
// and for none. The label is read straight after each change, so it has to follow without the
// event loop.
TEST_F(NavigationPage, TheCountLabelCountsTheLevelOnView)
{
    EXPECT_EQ(toolBar->countLabel()->text(), QString("2 items"));
    model->topLevelList().removeMaterials(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{b}));
    EXPECT_EQ(toolBar->countLabel()->text(), QString("1 item"));
    model->topLevelList().removeMaterials(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{a}));
    EXPECT_EQ(toolBar->countLabel()->text(), QString("No items"));
    // Puts both catalogs back, so that the return to the top level at the end has two items to
    // count.
    model->topLevelList().addMaterials(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{a, b}), true,
                                       false);

    model->openMaterial(a);
    struct Case {
        int materials;
        const char* text;
    };
    for (const Case& c : {Case{3, "3 materials"}, Case{1, "1 material"}, Case{0, "No materials"}}) {
        // Each batch is delivered as not continued and so replaces the one before: after 3, a
        // batch of 1 reads "1 material", not 4.
        deliver(generated(c.materials));
        EXPECT_EQ(toolBar->countLabel()->text(), QString(c.text));
    }
    // The label has to switch back to the other list, although that list itself did not change
    // here.
    model->goUp();
    EXPECT_EQ(toolBar->countLabel()->text(), QString("2 items"));
}

TEST_F(NavigationPage, BackgroundSwitchesRestyleThePageAndBothLists)
{
    // Reads the property anew at each call, so the same expression serves before and after a
    // click.
    auto style = [&] { return view->property("style").toString(); };
    EXPECT_EQ(style(), QString("thumbnailListView"));
    QTest::mouseClick(toolBar->lightBackgroundButton(), Qt::LeftButton);
    EXPECT_EQ(style(), QString("thumbnailListViewLight"));
    EXPECT_TRUE(toolBar->lightBackgroundButton()->isChecked());
    EXPECT_FALSE(toolBar->darkBackgroundButton()->isChecked());
    // The indicator is drawn black on the light background and white on the dark one, so that it
    // stays visible on both.
    EXPECT_EQ(toolBar->progressIndicator()->color(), QColor(0, 0, 0, 255));
    // A second click on the checked button keeps it checked.
    QTest::mouseClick(toolBar->lightBackgroundButton(), Qt::LeftButton);
    EXPECT_TRUE(toolBar->lightBackgroundButton()->isChecked());
    QTest::mouseClick(toolBar->darkBackgroundButton(), Qt::LeftButton);
    EXPECT_EQ(style(), QString("thumbnailListView"));
    EXPECT_TRUE(toolBar->darkBackgroundButton()->isChecked());
    EXPECT_FALSE(toolBar->lightBackgroundButton()->isChecked());
    EXPECT_EQ(toolBar->progressIndicator()->color(), QColor(255, 255, 255, 255));

    // The checkerboard button is a toggle: the first click gives background image 1, the second 0.
    // Both delegates are checked, although the stack shows only one list at a time.
    for (int expected : {1, 0}) {
        QTest::mouseClick(toolBar->checkerboardButton(), Qt::LeftButton);
        EXPECT_EQ(toolBar->checkerboardButton()->isChecked(), expected == 1);
        EXPECT_EQ(view->topLevelView()->materialItemDelegate()->backgroundImage(), expected);
        EXPECT_EQ(view->lowerLevelView()->materialItemDelegate()->backgroundImage(), expected);
    }
}

TEST_F(NavigationPage, TheThumbnailSliderSizesBothLists)
{
    QSignalSpy sizes(toolBar, &NavigationToolBar::thumbnailSizeChanged);
    toolBar->thumbnailSlider()->setValue(120);
    // Exactly one signal for one change of value. This has to be an assertion, as front() below is
    // not valid on an empty spy.
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.front().at(0).toInt(), 120);
    EXPECT_TRUE(sizes.front().at(1).toBool());
    // One list is asked for its width and the other for its height, so the one value has to reach
    // both lists and both dimensions.
    EXPECT_EQ(view->topLevelView()->materialItemDelegate()->thumbnailWidth(), 120);
    EXPECT_EQ(view->lowerLevelView()->materialItemDelegate()->thumbnailHeight(), 120);
}

TEST_F(NavigationPage, TheOpenCatalogIsDrawn)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("identify"), "ImageMagick identify");
    model->openMaterial(a);
    deliver(generated(8));
    ASSERT_EQ(view->stack()->currentWidget(), view->lowerLevelView());
    // Gives the event loop one turn, so that events already pending are handled before the grab.
    QTest::qWait(0);
    const QImage image = view->lowerLevelView()->viewport()->grab().toImage();
    // The picture is kept below the binary directory, where it can be looked at after a failure.
    const std::filesystem::path folder = std::filesystem::path(lxtest::binaryDir()) / "Tests" / "renders";
    std::filesystem::create_directories(folder);
    const std::string png = (folder / "NavigationLowerLevel.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
    // The deviation is on a scale from 0 to 1, and an image of a single colour gives 0. The bound
    // therefore tells a drawn list from a blank one without fixing any pixel.
    const double deviation = std::stod(lxtest::identify("%[fx:standard_deviation]", png));
    EXPECT_GT(deviation, 0.05);
}

TEST_F(NavigationPage, OpenAndSelectAllActOnTheLevelOnView)
{
    // Open needs exactly one selected catalog.
    model->topLevelList().selectMaterials({0, 1}, true);
    // Two catalogs are selected, so the action has to leave the page at the top level.
    view->onOpenActionTriggered();
    EXPECT_FALSE(model->currentLevel());
    model->topLevelList().selectMaterials({1}, true);
    view->onOpenActionTriggered();
    ASSERT_TRUE(model->currentLevel());
    // Compared with the list's own entry at index 1, the one selected, so the check does not
    // depend on how the list orders Alpha and Beta.
    EXPECT_EQ(model->currentLevel(), model->topLevelList().at(1)->descriptor());

    deliver(generated(4));
    view->onSelectAllActionTriggered();
    // Select All has to reach the four materials of the open catalog, not the top level's two
    // entries.
    EXPECT_EQ(model->lowerLevelList().list().selection().size(), 4u);
    view->onUpActionTriggered();
    EXPECT_FALSE(model->currentLevel());
    // Going up cleared the top level's selection.
    EXPECT_TRUE(model->topLevelList().selection().empty());
}

// Selects two of four entries, deletes one of them and expects only the other to stay selected.
TEST(MonitoredListView, DeletedEntriesLeaveTheSelectionThroughTheView)
{
    MonitoredMaterialList list(nullptr, nullptr, false);
    // Kept so that the deletion can name an entry by the same descriptor pointer that was loaded.
    const MaterialDescriptorListPtr materials = generated(4);
    list.addLoadedMaterials(materials, true, false);
    // Declared after the list whose address it takes, so it is destroyed before it.
    MaterialListView view(&list.list());
    view.setGeometry(40, 40, 900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, lxtest::kPatienceMs));
    list.list().selectMaterials({1, 2}, true);
    ASSERT_EQ(list.list().selection().size(), 2u);

    list.onMaterialsDeletedUI(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{(*materials)[1]}));
    EXPECT_EQ(list.list().count(), 3);
    ASSERT_EQ(list.list().selection().size(), 1u);
    // The survivor moves from index 2 to index 1, so the selection has to follow the entry and not
    // its position.
    EXPECT_EQ(list.list().selection().front()->descriptor(), (*materials)[2]);
}

} // namespace
