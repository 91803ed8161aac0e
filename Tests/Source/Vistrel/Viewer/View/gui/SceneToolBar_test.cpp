// The rendering pane's tool bar and menu as widgets: the controls' order with
// the texture scale before the exposure and the progress below them, the
// logarithmic slider's range and its silent setter, and the menu's actions,
// states and popup.
#include "MenuAnswer.h"

#include <Viewer/View/Rendering/SceneMenu.h>
#include <Viewer/View/Rendering/SceneToolBar.h>

#include <Libraries/View/Widgets/DoubleSlider.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>
#include <Libraries/View/Widgets/LogarithmicSlider.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <TestPatience.h>

#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using Vistrel::Viewer::View::Rendering::SceneMenu;
using Vistrel::Viewer::View::Rendering::SceneToolBar;

// The visible widgets of the tool bar's grid from left to right, by what
// they are (the progress row is a layout of its own).
std::vector<QString> rowOrder(SceneToolBar& bar)
{
    // The cast is unchecked, so the bar's own layout must stay a QGridLayout.
    auto* grid = static_cast<QGridLayout*>(bar.layout());
    // Keyed by column because a grid hands out its items by index, not by position; walking the
    // map later sorts them from left to right.
    std::map<int, QString> byColumn;
    for (int i = 0; i < grid->count(); ++i) {
        QWidget* w = grid->itemAt(i)->widget();
        // A nested layout or a spacer has no widget and gives null here, which keeps the progress
        // row out of the order.
        if (!w || w->isHidden())
            continue;
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        QString what;
        if (w == bar.menuButton())
            what = "menu";
        else if (w == bar.progressIndicator())
            what = "busy";
        else if (w == bar.progressLabel())
            what = "status";
        else if (w == bar.exposureSlider())
            what = "exposure slider";
        else if (w == bar.textureScaleSlider())
            what = "texture slider";
        else if (auto* label = qobject_cast<QLabel*>(w))
            what = label->text();
        else
            what = w->metaObject()->className();
        // The row is no part of the key, so two visible widgets in one column fail here. The test
        // still goes on: the later widget replaces the earlier one and the order comes out one
        // entry short.
        EXPECT_FALSE(byColumn.count(column)) << "two widgets in column " << column;
        byColumn[column] = what;
    }
    std::vector<QString> order;
    for (const auto& [column, what] : byColumn)
        order.push_back(what);
    return order;
}

TEST(SceneToolBar, TheTextureScaleStandsBeforeTheExposureAndTheProgressBelowBoth)
{
    SceneToolBar bar;
    bar.resize(900, 60);
    bar.show();
    // The geometry checks below need a laid-out window, so a bar that is never exposed ends the
    // test here.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar, lxtest::kPatienceMs));
    const std::vector<QString> order = rowOrder(bar);
    // Fatal, because the indexing below would run past a shorter vector. The sixth visible widget
    // is only counted; its name is not compared.
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order[0], "menu");
    EXPECT_EQ(order[1], "Texture Scale:");
    EXPECT_EQ(order[2], "texture slider");
    EXPECT_EQ(order[3], "Exposure:");
    EXPECT_EQ(order[4], "exposure slider");
    EXPECT_TRUE(bar.sceneNameLabel()->isHidden());
    EXPECT_EQ(bar.textureScaleSlider()->maximumWidth(), bar.exposureSlider()->maximumWidth());
    // The exposure slider's column took its width and stretch along.
    auto* grid = static_cast<QGridLayout*>(bar.layout());
    int row = 0, column = 0, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(bar.exposureSlider()), &row, &column, &rs, &cs);
    EXPECT_EQ(grid->columnMinimumWidth(column), 50);
    EXPECT_EQ(grid->columnStretch(column), 1);
    grid->getItemPosition(grid->indexOf(bar.textureScaleSlider()), &row, &column, &rs, &cs);
    EXPECT_EQ(grid->columnMinimumWidth(column), 50);
    EXPECT_EQ(grid->columnStretch(column), 1);
    // QRect::right() is left + width - 1, so the strict comparison means no overlap: a button at 0
    // with width 30 ends at 29, and a slider starting at 30 passes.
    EXPECT_GT(bar.textureScaleSlider()->geometry().left(), bar.menuButton()->geometry().right());
    EXPECT_LT(bar.textureScaleSlider()->geometry().right(), bar.exposureSlider()->geometry().left());
    // The busy indicator and the status below the controls, the status
    // across the rest of the tool bar's width.
    const QRect busy = bar.progressIndicator()->geometry();
    const QRect status = bar.progressLabel()->geometry();
    for (const QWidget* control : {static_cast<QWidget*>(bar.menuButton()),
                                   static_cast<QWidget*>(bar.textureScaleSlider()),
                                   static_cast<QWidget*>(bar.exposureSlider())}) {
        EXPECT_GT(busy.top(), control->geometry().top());
        // Two pixels of overlap are allowed: below a control whose bottom is 29 the status may
        // start at 27. The busy indicator only has to start lower than the control's top.
        EXPECT_GE(status.top(), control->geometry().bottom() - 2);
    }
    EXPECT_LE(busy.left(), bar.menuButton()->geometry().right());
    EXPECT_GT(status.left(), busy.right());
    EXPECT_GE(status.right(), bar.exposureSlider()->geometry().right());
}

TEST(SceneToolBar, TheSliderSpansATenthToAThousandLogarithmically)
{
    SceneToolBar bar;
    auto* slider = bar.textureScaleSlider();
    EXPECT_DOUBLE_EQ(bar.textureScale(), 1.0);
    EXPECT_DOUBLE_EQ(slider->minimumValue(), 0.1);
    EXPECT_DOUBLE_EQ(slider->maximumValue(), 1000.0);
    // A decade takes the same length everywhere.
    const int decade = slider->doubleToValue(10.0) - slider->doubleToValue(1.0);
    // From 100 to 1000 is one decade, as from 1 to 10. Slider positions are whole steps, so
    // rounding may make the two lengths differ by one.
    EXPECT_NEAR(slider->doubleToValue(1000.0) - slider->doubleToValue(100.0), decade, 1);

    QSignalSpy changed(&bar, &SceneToolBar::textureScaleChanged);
    bar.setTextureScale(3.0);
    // The value is read back from a slider with discrete steps, so it may be off by a tenth of a
    // percent: 0.003 at 3, and 0.02 at 20 below.
    EXPECT_NEAR(bar.textureScale(), 3.0, 3e-3);
    EXPECT_EQ(changed.count(), 0) << "setting is silent";
    // Moving the slider itself, unlike the setter, must be announced. The count of exactly one
    // also shows that the silent setter left later changes audible.
    slider->setValue(slider->doubleToValue(20.0));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NEAR(bar.textureScale(), 20.0, 0.02);
    bar.setTextureScaleEnabled(false);
    EXPECT_FALSE(slider->isEnabled());
}

// One step of the table below: the two arguments of setSceneState and whether the screenshot
// action must then be enabled.
struct SceneStateCase {
    bool hasScene, locked, screenshot;
};

TEST(SceneMenu, ActionsStartAsSpecifiedAndFollowTheSceneState)
{
    SceneMenu menu;
    EXPECT_TRUE(menu.antiAliasingAction()->isCheckable());
    EXPECT_FALSE(menu.isAntiAliasingChecked());
    EXPECT_FALSE(menu.flipAction()->isEnabled());
    EXPECT_FALSE(menu.screenshotAction()->isEnabled());
    // The cases run in order on one menu. Only a scene that is not locked enables the screenshot;
    // the third case follows the enabled one, so it shows that locking disables the action again.
    for (const SceneStateCase& c : {SceneStateCase{false, false, false}, SceneStateCase{true, false, true},
                                    SceneStateCase{true, true, false}, SceneStateCase{false, true, false}}) {
        menu.setSceneState(c.hasScene, c.locked);
        EXPECT_EQ(menu.screenshotAction()->isEnabled(), c.screenshot) << c.hasScene << c.locked;
    }
    QSignalSpy antiAliasing(&menu, &SceneMenu::antiAliasingOptionChanged);
    menu.setAntiAliasingChecked(true);
    EXPECT_TRUE(menu.isAntiAliasingChecked());
    EXPECT_EQ(antiAliasing.count(), 0);
    // Triggering a checkable action toggles it, so the option set silently above goes back to
    // unchecked, this time with a signal.
    menu.antiAliasingAction()->trigger();
    EXPECT_FALSE(menu.isAntiAliasingChecked());
    EXPECT_EQ(antiAliasing.count(), 1);
}

TEST(SceneMenu, PopupShowsTheActionsWithDisabledOnesAndTriggersTheChosen)
{
    SceneMenu menu;
    QWidget parent;
    parent.show();
    // The flip action starts disabled and has to be enabled before it can be chosen. No scene
    // state is set, so the screenshot row is expected to stay disabled.
    menu.setFlipEnabled(true);
    QSignalSpy flip(&menu, &SceneMenu::flipTextureCoordinatesActionTriggered);
    MenuAnswer answer(QStringLiteral("Flip Texture Coordinates"));
    menu.popup(&parent, parent.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.rows, (MenuRows{{"Anti-Aliasing", true}, {"Flip Texture Coordinates", true}, {"Screenshot...",
              false}}));
    EXPECT_EQ(answer.separators, 1);
    EXPECT_EQ(flip.count(), 1);
}

} // namespace
