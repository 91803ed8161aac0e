// Window placement among the screens: which screen a saved window lies on,
// where the splash screen goes for it, and how a frame is brought onto a
// screen's work area. The test display has one screen, so two monitors side by
// side (and one that has gone) come in as rectangles.

#include <View/ScreenPlacement.h>

#include <gtest/gtest.h>

using Vistrel::View::availableArea;
using Vistrel::View::fittedFrame;
using Vistrel::View::ScreenLayout;
using Vistrel::View::screenNumberFor;

namespace {

// Two 1280 x 1024 monitors side by side, each with a 40-pixel task bar at the
// bottom; the left one is primary.
ScreenLayout twoScreens()
{
    ScreenLayout layout;
    layout.geometries = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 1024)};
    layout.available = {QRect(0, 0, 1280, 984), QRect(1280, 0, 1280, 984)};
    layout.primary = 0;
    return layout;
}

// Where the splash screen's pixmap goes: centred on the work area of the
// saved window's screen.
QRect splashPlace(const QRect& savedWindow, const ScreenLayout& layout, const QSize& splash)
{
    QRect place(QPoint(), splash);
    place.moveCenter(availableArea(screenNumberFor(savedWindow, layout), layout).center());
    return place;
}

TEST(ScreenPlacementTest, SavedWindowChoosesTheSplashScreensMonitor)
{
    struct Case {
        const char* what;
        QRect saved;
        int primary;
        int screen;
    };
    const Case cases[] = {
        {"on the first monitor", QRect(100, 100, 800, 600), 0, 0},
        {"on the second monitor", QRect(1400, 80, 900, 700), 0, 1},
        {"on the second, primary second", QRect(1400, 80, 900, 700), 1, 1},
        {"mostly on the second", QRect(1000, 100, 1000, 600), 0, 1},
        {"centre off screen, overlapping the second", QRect(2400, -500, 400, 600), 0, 1},
        {"on a third monitor that is gone", QRect(2700, 100, 800, 600), 0, 0},
        {"on a monitor that is gone, primary second", QRect(-1500, 100, 800, 600), 1, 1},
        {"no saved window (empty rectangle)", QRect(), 0, 0},
    };
    const QSize splash(640, 320);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenLayout layout = twoScreens();
        layout.primary = c.primary;
        EXPECT_EQ(screenNumberFor(c.saved, layout), c.screen);
        const QRect place = splashPlace(c.saved, layout, splash);
        EXPECT_TRUE(layout.available[c.screen].contains(place)) << place.x() << "," << place.y();
        EXPECT_EQ(place.center(), layout.available[c.screen].center());
    }
}

TEST(ScreenPlacementTest, InvalidScreenNumberMeansThePrimaryWorkArea)
{
    ScreenLayout layout = twoScreens();
    layout.primary = 1;
    EXPECT_EQ(availableArea(0, layout), QRect(0, 0, 1280, 984));
    EXPECT_EQ(availableArea(-1, layout), QRect(1280, 0, 1280, 984));
    EXPECT_EQ(availableArea(2, layout), QRect(1280, 0, 1280, 984));
    EXPECT_TRUE(availableArea(0, ScreenLayout()).isNull());
    EXPECT_EQ(screenNumberFor(QRect(10, 10, 10, 10), ScreenLayout()), 0);
}

TEST(ScreenPlacementTest, FrameIsShrunkAndMovedOntoTheWorkArea)
{
    struct Case {
        const char* what;
        QRect frame;
        QRect fitted;
    };
    const QRect area(1280, 0, 1280, 984);
    const Case cases[] = {
        {"inside stays", QRect(1300, 10, 800, 600), QRect(1300, 10, 800, 600)},
        {"past the right edge", QRect(2000, 100, 800, 600), QRect(1760, 100, 800, 600)},
        {"past the bottom edge", QRect(1300, 700, 800, 600), QRect(1300, 384, 800, 600)},
        {"left of the area", QRect(500, 100, 800, 600), QRect(1280, 100, 800, 600)},
        {"above the area", QRect(1300, -50, 800, 600), QRect(1300, 0, 800, 600)},
        {"larger than the area", QRect(1000, -200, 2000, 1500), QRect(1280, 0, 1280, 984)},
        {"saved on a monitor that is gone", QRect(4000, 2000, 1600, 1200), QRect(1280, 0, 1280, 984)},
        {"wider only", QRect(1500, 100, 1500, 500), QRect(1280, 100, 1280, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect fitted = fittedFrame(c.frame, area);
        EXPECT_EQ(fitted, c.fitted);
        EXPECT_TRUE(area.contains(fitted));
    }
}

} // namespace
