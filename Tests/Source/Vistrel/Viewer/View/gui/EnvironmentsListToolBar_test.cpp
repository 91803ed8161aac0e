// The environments list tool bar: the thumbnail size clamped and announced,
// slider moves and releases, the delayed busy state, the coalesced status
// text and the count texts.

#include <Viewer/View/Environments/Elements/EnvironmentsListToolBar.h>

#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <TestPatience.h>
#include <gtest/gtest.h>

namespace {

using Vistrel::Viewer::View::Environments::EnvironmentsListToolBar;

// Counts the Show events a widget receives.
class ShowCounter : public QObject {
public:
    // Counting events catches a label that was shown and hidden again between two checks, which
    // isVisible() at the end would miss.
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        // Returning false passes the event on, so the watched widget behaves as it would without
        // the filter.
        return false;
    }
};

class ToolBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        bar.resize(600, 40);
        bar.show();
        // The bar has to be on screen, because isVisible() is false for a child of a hidden
        // parent. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar, lxtest::kPatienceMs));
    }
    EnvironmentsListToolBar bar;
};

TEST_F(ToolBar, SetThumbnailSizeClampsAndAlwaysAnnouncesAsFinal)
{
    EXPECT_EQ(bar.thumbnailSize(), 280);
    QSignalSpy changed(&bar, &EnvironmentsListToolBar::thumbnailSizeChanged);
    struct Case {
        int size;
        int expected;
    };
    // A size outside 160 to 400 becomes 160 on either side: 401 falls to the smallest size, not to
    // the nearest one, 400.
    const Case cases[] = {{0, 160}, {159, 160}, {401, 160}, {160, 160}, {400, 400}, {400, 400}, {280, 280}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        changed.clear();
        bar.setThumbnailSize(c.size);
        EXPECT_EQ(bar.thumbnailSize(), c.expected);
        // Once, final, even when the value did not change (400 twice).
        ASSERT_EQ(changed.count(), 1);
        // The signal carries the size after clamping, then the flag that marks it as final.
        EXPECT_EQ(changed[0][0].toInt(), c.expected);
        EXPECT_TRUE(changed[0][1].toBool());
    }
}

TEST_F(ToolBar, MovingTheSliderIsNotFinalReleasingItIs)
{
    QSignalSpy changed(&bar, &EnvironmentsListToolBar::thumbnailSizeChanged);
    auto* slider = bar.thumbnailSlider();
    // Marks the handle as held, so the position changes that follow count as a drag and each one
    // is announced with the flag false.
    slider->setSliderDown(true);
    slider->setSliderPosition(300);
    slider->setSliderPosition(320);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].toInt(), 300);
    EXPECT_FALSE(changed[0][1].toBool());
    EXPECT_EQ(changed[1][0].toInt(), 320);
    EXPECT_FALSE(changed[1][1].toBool());
    // Tracking is off: the value is taken when the slider is released.
    slider->setSliderDown(false);
    // The release adds exactly one signal. It repeats the last position, 320, now as the final
    // size.
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed[2][0].toInt(), 320);
    EXPECT_TRUE(changed[2][1].toBool());
}

TEST_F(ToolBar, TheMenuButtonReportsItsGeometry)
{
    QSignalSpy clicked(&bar, &EnvironmentsListToolBar::menuButtonClicked);
    QTest::mouseClick(bar.menuButton(), Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    // The rectangle is relative to the button's parent, so a receiver has to map it before using
    // it as a screen position.
    EXPECT_EQ(clicked[0][0].toRect(), bar.menuButton()->geometry());
    EXPECT_EQ(bar.menuButton()->property("style").toString(), "menuButton");
}

TEST_F(ToolBar, BeforeAnyLoadTheCountIsShownNotTheStatus)
{
    EXPECT_TRUE(bar.countLabel()->isVisible());
    EXPECT_FALSE(bar.statusLabel()->isVisible());
    EXPECT_FALSE(bar.busyIndicator()->isAnimated());
}

TEST_F(ToolBar, AShortLoadNeverShowsTheBusyState)
{
    // Stopping with no load running has to leave the bar idle and ready for the start below.
    bar.stopProgress();
    ShowCounter counter;
    bar.statusLabel()->installEventFilter(&counter);
    // The delay of 1000 ms is twice the 500 ms after which the load is stopped, so the busy state
    // never becomes due.
    bar.startProgress(1000);
    bar.setProgressText(QStringLiteral("Loading..."));
    bool countVisibleThroughout = true;
    QTimer probe;
    // Samples the count label every 20 ms. The results are combined with "and", so a single hidden
    // sample keeps the flag false.
    QObject::connect(&probe, &QTimer::timeout, [&] { countVisibleThroughout &= bar.countLabel()->isVisible(); });
    probe.start(20);
    bool stopped = false;
    QTimer::singleShot(500, [&] {
        bar.stopProgress();
        stopped = true;
    });
    // The wait runs the event loop, without which neither the probe nor the single shot would
    // fire.
    QTRY_VERIFY_WITH_TIMEOUT(stopped, lxtest::kPatienceMs);
    probe.stop();
    EXPECT_TRUE(countVisibleThroughout);
    EXPECT_EQ(counter.shows, 0);
    EXPECT_FALSE(bar.statusLabel()->isVisible());
    EXPECT_FALSE(bar.busyIndicator()->isAnimated());
}

TEST_F(ToolBar, AfterTheDelayTheLatestTextShowsAtTheNextRefresh)
{
    // A text set before a load starts is dropped, not saved up for the next load.
    bar.setProgressText(QStringLiteral("ignored while idle"));
    EXPECT_TRUE(bar.statusLabel()->text().isEmpty());

    bar.startProgress(1);
    QTRY_VERIFY_WITH_TIMEOUT(bar.busyIndicator()->isAnimated(), lxtest::kPatienceMs);
    EXPECT_TRUE(bar.statusLabel()->isVisible());
    EXPECT_FALSE(bar.countLabel()->isVisible());
    bar.setProgressText(QStringLiteral("one"));
    bar.setProgressText(QStringLiteral("two"));
    bar.setProgressText(QStringLiteral("three"));
    // The refresh is timed, so the label may not show "three" yet. What is certain is that the two
    // texts already replaced do not appear.
    EXPECT_NE(bar.statusLabel()->text(), QStringLiteral("one"));
    EXPECT_NE(bar.statusLabel()->text(), QStringLiteral("two"));
    QTRY_COMPARE_WITH_TIMEOUT(bar.statusLabel()->text(), QStringLiteral("three"), lxtest::kPatienceMs);

    bar.stopProgress();
    EXPECT_TRUE(bar.countLabel()->isVisible());
    EXPECT_FALSE(bar.statusLabel()->isVisible());
    // The status text is emptied on stopping, so the next load does not begin with the old one.
    EXPECT_TRUE(bar.statusLabel()->text().isEmpty());

    // Without a delay the busy state shows at once.
    bar.startProgress(0);
    // No event loop runs between the start and this check, so a delay of 0 has to switch the
    // display within the call itself.
    EXPECT_TRUE(bar.busyIndicator()->isAnimated());
    EXPECT_FALSE(bar.countLabel()->isVisible());
    bar.setProgressText(QStringLiteral("at once"));
    // The first text of this load appears without waiting for a refresh.
    EXPECT_EQ(bar.statusLabel()->text(), QStringLiteral("at once"));
    bar.stopProgress();
}

TEST(EnvironmentsCountText, CountsThePointLightEntry)
{
    EXPECT_EQ(EnvironmentsListToolBar::countText(3), QStringLiteral("3 environments"));
    EXPECT_EQ(EnvironmentsListToolBar::countText(1), QStringLiteral("1 environment"));
    EXPECT_EQ(EnvironmentsListToolBar::countText(0), QStringLiteral("No environments"));
    // A negative count reads like zero, and the singular is kept for exactly 1.
    EXPECT_EQ(EnvironmentsListToolBar::countText(-2), QStringLiteral("No environments"));
}

} // namespace
