/*
 * Checks a tool bar that combines a menu button, a scene name, a progress display and an exposure
 * control. Progress runs as a start, text and stop sequence per numeric source id, and a lower id
 * takes the display from a higher one. A start with a delay holds the display back until a timer
 * fires and then refreshes it on ticks, while a start without one writes texts through at once.
 * Exposure can be changed through a slider or its linked spin box, and only such changes are
 * signalled, not those made by the setter.
 */
#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingToolBar.h>

#include <Libraries/View/Helpers/GridHelpers.h>
#include <Libraries/View/Widgets/DoubleSlider.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>
#include <Libraries/View/Widgets/RoundedDoubleSpinBox.h>

#include "../../../View/ViewTestSupport.h"

#include <TestPatience.h>
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

using Libraries::ViewerLibrary::View::Scene::SceneRenderingToolBar;
namespace Helpers = Libraries::View::Helpers;

class SceneRenderingToolBarTest : public ::testing::Test {
protected:
    // Members are built in this order: the application before the widget, and the spy last because
    // it connects to the tool bar's timer.
    viewtest::Application application;
    SceneRenderingToolBar toolBar;
    QSignalSpy delayTicks{&toolBar.delayTimer(), &QTimer::timeout};
};

TEST_F(SceneRenderingToolBarTest, LayoutHoldsItsControlsInOneRow)
{
    auto* grid = qobject_cast<QGridLayout*>(toolBar.layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->contentsMargins(), QMargins(0, 6, 0, 4));
    EXPECT_EQ(grid->horizontalSpacing(), 2);
    EXPECT_EQ(Helpers::gridColumn(grid, toolBar.menuButton()), 0);
    EXPECT_EQ(Helpers::gridColumn(grid, toolBar.sceneNameLabel()), 2);
    EXPECT_EQ(Helpers::gridColumn(grid, toolBar.progressIndicator()), 4);
    EXPECT_EQ(Helpers::gridColumn(grid, toolBar.progressLabel()), 6);
    EXPECT_EQ(Helpers::gridColumn(grid, toolBar.exposureSlider()), 10);
    EXPECT_EQ(Helpers::gridColumn(grid, toolBar.exposureSlider()->spinBox()), 12);
    auto* exposureLabel = qobject_cast<QLabel*>(grid->itemAtPosition(0, 8)->widget());
    ASSERT_NE(exposureLabel, nullptr);
    EXPECT_EQ(exposureLabel->text(), "Exposure:");
    EXPECT_EQ(exposureLabel->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    // Controls sit in even columns and odd ones are gaps, so the 14 columns include a closing gap
    // of 2 after the spin box. Only the progress label in column 6 and the slider in column 10
    // take up spare width; the slider column also keeps at least 50 pixels.
    const int minimumWidths[] = {0, 6, 0, 1, 0, 2, 0, 10, 0, 7, 50, 6, 0, 2};
    const int stretches[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(grid->columnCount(), 14);
    for (int c = 0; c < 14; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(grid->columnMinimumWidth(c), minimumWidths[c]);
        EXPECT_EQ(grid->columnStretch(c), stretches[c]);
    }

    EXPECT_TRUE(toolBar.menuButton()->text().isEmpty());
    EXPECT_EQ(toolBar.menuButton()->property("style").toString(), "menuButtonDefault");
    EXPECT_EQ(toolBar.menuButton()->toolTip(), "Show menu");
    EXPECT_EQ(toolBar.sceneNameLabel()->styleSheet(), "font: bold;");
    EXPECT_EQ(toolBar.sceneNameLabel()->elideMode(), Qt::ElideRight);
    EXPECT_TRUE(toolBar.progressLabel()->styleSheet().isEmpty());
    EXPECT_EQ(toolBar.progressIndicator()->color(), QColor(255, 255, 255, 255));
    EXPECT_EQ(toolBar.exposureSlider()->maximumWidth(), 150);
    EXPECT_EQ(toolBar.exposureSlider()->maximum(), 2000);
    EXPECT_EQ(toolBar.exposureSlider()->spinBox()->decimals(), 2);
    EXPECT_DOUBLE_EQ(toolBar.exposure(), 1.0);
}

TEST_F(SceneRenderingToolBarTest, DelayedProgressStoppedEarlyShowsNothing)
{
    toolBar.startProgress(1, 1000);
    EXPECT_TRUE(toolBar.delayTimer().isActive());
    EXPECT_EQ(toolBar.delayTimer().interval(), 1000);
    toolBar.setProgressText(1, "Loading scene");
    EXPECT_TRUE(toolBar.progressLabel()->text().isEmpty());
    EXPECT_FALSE(toolBar.progressIndicator()->isAnimated());
    // Stopping within the delay has to cancel the timer too; otherwise a later tick could show
    // progress that has already ended.
    toolBar.stopProgress(1);
    EXPECT_FALSE(toolBar.delayTimer().isActive());
    EXPECT_TRUE(toolBar.progressLabel()->text().isEmpty());
    EXPECT_FALSE(toolBar.progressIndicator()->isAnimated());
    EXPECT_EQ(delayTicks.count(), 0);
}

TEST_F(SceneRenderingToolBarTest, UndelayedProgressShowsEachTextAtOnce)
{
    toolBar.startProgress(2, 0);
    EXPECT_TRUE(toolBar.progressIndicator()->isAnimated());
    EXPECT_FALSE(toolBar.delayTimer().isActive());
    for (const char* text : {"Loading objects", "Loading object 2 of 5"}) {
        toolBar.setProgressText(2, text);
        EXPECT_EQ(toolBar.progressLabel()->text(), text);
    }
    // A source with a lower id takes the display over.
    toolBar.startProgress(1, 0);
    toolBar.setProgressText(1, "Loading scene");
    EXPECT_EQ(toolBar.progressLabel()->text(), "Loading scene");
    toolBar.stopProgress(1);
    // Source 2 is still running, and its last text returns without being set again, so texts are
    // kept per source.
    EXPECT_EQ(toolBar.progressLabel()->text(), "Loading object 2 of 5");
    toolBar.stopProgress(2);
    EXPECT_TRUE(toolBar.progressLabel()->text().isEmpty());
    EXPECT_FALSE(toolBar.progressIndicator()->isAnimated());
}

TEST_F(SceneRenderingToolBarTest, AfterTheFirstTickTheTimerRefreshesEveryTenthSecond)
{
    toolBar.startProgress(1, 150);
    toolBar.setProgressText(1, "Loading scene");
    EXPECT_TRUE(toolBar.progressLabel()->text().isEmpty());
    // wait() runs an event loop, without which the timer could not fire, and returns false if no
    // tick comes within the time limit.
    ASSERT_TRUE(delayTicks.wait(lxtest::kPatienceMs));
    EXPECT_EQ(toolBar.progressLabel()->text(), "Loading scene");
    EXPECT_TRUE(toolBar.progressIndicator()->isAnimated());
    EXPECT_TRUE(toolBar.delayTimer().isActive());
    // The 150 ms were only the first interval; the same timer then goes on at 100 ms.
    EXPECT_EQ(toolBar.delayTimer().interval(), 100);

    // Newer texts wait for the next tick.
    toolBar.setProgressText(1, "Loading object 1 of 3");
    // No events are processed since the text was set, so no tick can slip in and the old text must
    // still stand.
    EXPECT_EQ(toolBar.progressLabel()->text(), "Loading scene");
    ASSERT_TRUE(delayTicks.wait(lxtest::kPatienceMs));
    EXPECT_EQ(toolBar.progressLabel()->text(), "Loading object 1 of 3");
    EXPECT_EQ(toolBar.delayTimer().interval(), 100);

    toolBar.stopProgress(1);
    EXPECT_FALSE(toolBar.delayTimer().isActive());
    EXPECT_TRUE(toolBar.progressLabel()->text().isEmpty());
    EXPECT_FALSE(toolBar.progressIndicator()->isAnimated());
}

TEST_F(SceneRenderingToolBarTest, TextsWithoutProgressAreDropped)
{
    // This call takes no id and depends on a running source: before a start, and again after the
    // last stop, the text is discarded.
    toolBar.onProgressTextChanged("stray");
    EXPECT_TRUE(toolBar.progressLabel()->text().isEmpty());
    toolBar.setProgressText(3, "not started");
    EXPECT_TRUE(toolBar.progressLabel()->text().isEmpty());
    toolBar.startProgress(3, 0);
    toolBar.stopProgress(3);
    toolBar.onProgressTextChanged("late");
    EXPECT_TRUE(toolBar.progressLabel()->text().isEmpty());
}

TEST_F(SceneRenderingToolBarTest, ExposureSignalsOnlyUserChanges)
{
    QSignalSpy changes(&toolBar, &SceneRenderingToolBar::exposureChanged);
    // Setting the value from code updates the spin box too but emits nothing.
    toolBar.setExposure(1.5);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_DOUBLE_EQ(toolBar.exposure(), 1.5);
    EXPECT_DOUBLE_EQ(toolBar.exposureSlider()->spinBox()->value(), 1.5);

    // The slider counts in thousandths: 500 stands for 0.5, and its maximum of 2000 for 2.0.
    // Although slider and spin box are linked, one change must give just one signal.
    toolBar.exposureSlider()->setValue(500);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(toolBar.exposure(), 0.5);
    toolBar.exposureSlider()->spinBox()->setValue(1.25);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_DOUBLE_EQ(toolBar.exposure(), 1.25);
}

TEST_F(SceneRenderingToolBarTest, MenuButtonReportsItsGeometryAndSceneNameIsShown)
{
    // The bar is sized and shown first so that the layout has placed the button before its
    // geometry is compared.
    toolBar.resize(600, 40);
    toolBar.show();
    QSignalSpy menus(&toolBar, &SceneRenderingToolBar::menuButtonClicked);
    QTest::mouseClick(toolBar.menuButton(), Qt::LeftButton);
    ASSERT_EQ(menus.count(), 1);
    // This is the first argument of the first emission, a rectangle in the tool bar's own
    // coordinates.
    EXPECT_EQ(menus[0][0].toRect(), toolBar.menuButton()->geometry());
    toolBar.setSceneName("Studio scene");
    EXPECT_EQ(toolBar.sceneNameLabel()->text(), "Studio scene");
}

TEST_F(SceneRenderingToolBarTest, ScreenshotHasContent)
{
    toolBar.setSceneName("Studio scene with a long name");
    // Zero delay puts the progress into the picture without waiting for a timer.
    toolBar.startProgress(1, 0);
    toolBar.setProgressText(1, "Loading object 2 of 5");
    toolBar.resize(700, toolBar.sizeHint().height());
    toolBar.show();
    const QImage shot = toolBar.grab().toImage();
    EXPECT_TRUE(viewtest::saveScreenshot(shot, "SceneRenderingToolBar.png"));
    EXPECT_GT(viewtest::colourCount(shot), 3);
}

} // namespace
