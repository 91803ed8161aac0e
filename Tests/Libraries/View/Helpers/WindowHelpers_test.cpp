/*
 * Checks the helpers that walk from a widget to its window, native handle and screen, and the one
 * that sizes a window as a share of the screen. The lookups are tried on small widget trees, with
 * null and parentless widgets among them. The sizing expectations are computed from the primary
 * screen's work area, so they hold for any screen size.
 */
#include <Libraries/View/Helpers/WindowHelpers.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

namespace Helpers = Libraries::View::Helpers;

class WindowHelpersTest : public ::testing::Test {
protected:
    viewtest::Application application;
};

TEST_F(WindowHelpersTest, FindsMainWindowsAndOutermostAncestors)
{
    EXPECT_EQ(Helpers::mainWindow(), nullptr);
    QWidget plain;
    QMainWindow window;
    // The plain widget is a top-level widget too and was created first, so the search has to go by
    // type and not take the first window it meets.
    EXPECT_EQ(Helpers::mainWindow(), &window);

    auto* central = new QWidget;
    window.setCentralWidget(central);
    auto* label = new QLabel("x", central);
    EXPECT_EQ(Helpers::enclosingMainWindow(label), &window);
    EXPECT_EQ(Helpers::enclosingMainWindow(&window), &window);
    EXPECT_EQ(Helpers::topLevelWidget(label), &window);

    auto* inner = new QLabel("y", &plain);
    // With no QMainWindow above the label, the search falls back to the outermost ancestor.
    EXPECT_EQ(Helpers::enclosingMainWindow(inner), &plain);
    EXPECT_EQ(Helpers::topLevelWidget(inner), &plain);
    EXPECT_EQ(Helpers::topLevelWidget(&plain), &plain);
    EXPECT_EQ(Helpers::enclosingMainWindow(nullptr), nullptr);
    EXPECT_EQ(Helpers::topLevelWidget(nullptr), nullptr);
}

TEST_F(WindowHelpersTest, WindowHandleAndScreen)
{
    QWidget window;
    auto* child = new QLabel("x", &window);
    EXPECT_EQ(Helpers::windowHandle(nullptr), nullptr);
    // A widget gets its native window only when it is shown, so before show() there is neither a
    // handle nor a screen to report.
    EXPECT_EQ(Helpers::windowHandle(child), nullptr);
    EXPECT_EQ(Helpers::screenOf(child), nullptr);
    window.show();
    ASSERT_NE(Helpers::windowHandle(child), nullptr);
    EXPECT_EQ(Helpers::windowHandle(child), window.windowHandle());
    EXPECT_EQ(Helpers::screenOf(child), window.windowHandle()->screen());
}

TEST_F(WindowHelpersTest, ResizeToScreenFractionCentresTheWindowInTheWorkArea)
{
    QWidget window;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        double fw, fh;
        QRect expected;
    };
    // Fractions of a pixel are cut off. A work area of 1920 x 1080 gives 1440 x 918, placed 240
    // from its left edge and 81 from its top.
    const int w = int(area.width() * 0.75), h = int(area.height() * 0.85);
    // Fractions are held between 0 and 1: anything above fills the work area, and a negative one
    // counts as 0, which leaves an empty extent at the middle.
    const Case cases[] = {
        {"three quarters", 0.75, 0.85,
         QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h)},
        {"above one", 1.5, 2.0, area},
        {"zero", 0.0, 0.0, QRect(area.x() + area.width() / 2, area.y() + area.height() / 2, 0, 0)},
        {"negative", -1.0, 0.5,
         QRect(area.x() + area.width() / 2, area.y() + (area.height() - area.height() / 2) / 2, 0,
               area.height() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Helpers::resizeToScreenFraction(&window, c.fw, c.fh);
        EXPECT_EQ(window.geometry().topLeft(), c.expected.topLeft());
        EXPECT_EQ(window.geometry().size(), c.expected.size());
    }
}

} // namespace
