/*
 * Checks a small turning indicator by rendering it to images and comparing pixels. Stopped, it
 * must paint nothing; turning, it must paint its spokes and also reproduce the background of its
 * ancestors, because it then declares itself opaque. Steps are made by calling the timer's slot
 * directly, which keeps the images predictable, and one last wait shows that the real timer drives
 * them as well. Further checks cover its fixed size and its native window.
 */
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include "../ViewTestSupport.h"

#include <TestPatience.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVector>

namespace {

using Libraries::View::Widgets::ProgressIndicator;

// The indicator's own painting, without background, on transparent.
QImage paint(ProgressIndicator& indicator)
{
    QImage image(indicator.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    indicator.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Looks at alpha alone, so it suits images that were filled with transparent first, as paint()
// does. A single pixel with any opacity ends the search.
bool blank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

class ProgressIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The indicator is never shown or put in a layout here, so it must be given its size by
        // hand before paint() takes the image size from it.
        indicator.setColor(Qt::white);
        indicator.resize(indicator.sizeHint());
    }
    // Must stay declared before the indicator: members are constructed in order and destroyed in
    // reverse, and a QWidget may exist only while there is an application object.
    viewtest::Application application;
    ProgressIndicator indicator;
};

TEST_F(ProgressIndicatorTest, IsTwentyPixelsSquareAndFixed)
{
    EXPECT_EQ(indicator.sizeHint(), QSize(20, 20));
    EXPECT_EQ(indicator.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(indicator.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(indicator.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(indicator.color(), QColor(Qt::white));
}

TEST_F(ProgressIndicatorTest, IsAWindowOfItsOwnWithoutMakingItsAncestorsNative)
{
    // Its steps are then shown in its own window, not by recomposing the
    // whole top-level window (which holds the OpenGL view in the program).
    // The program keeps the siblings of native widgets without windows.
    const bool siblings = QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // The attribute applies to the whole application, so its former value is kept above and put
    // back after the window is gone. Without it Qt would give the indicator's sibling a native
    // window too.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    {
        QWidget window;
        auto* bar = new QWidget(&window);
        auto* sibling = new QWidget(bar);
        auto* inBar = new ProgressIndicator(bar);
        window.resize(200, 100);
        window.show();
        // internalWinId() only reports a window that already exists. winId() would create one and
        // so spoil the checks below.
        ASSERT_TRUE(window.internalWinId());
        EXPECT_TRUE(inBar->testAttribute(Qt::WA_NativeWindow));
        EXPECT_TRUE(inBar->internalWinId());
        EXPECT_FALSE(bar->internalWinId());
        EXPECT_FALSE(sibling->internalWinId());
    }
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, siblings);
}

// The four corners, which the spokes never reach.
QVector<QRgb> corners(const QImage& image)
{
    const int r = image.width() - 1;
    const int b = image.height() - 1;
    return {image.pixel(0, 0), image.pixel(r, 0), image.pixel(0, b), image.pixel(r, b)};
}

TEST_F(ProgressIndicatorTest, WhileTurningItPaintsWhatLiesBehindItAsItsAncestorsDo)
{
    struct Case {
        const char* name;
        const char* styleSheet;        // the window's
        QColor windowColour;           // the window's palette
        // An invalid colour, as QColor() makes, means that the grandparent is left without a
        // background of its own.
        QColor autoFilledColour;       // an auto-filled grandparent's, when valid
    };
    const Case cases[] = {
        {"the window's own palette", "", QColor(200, 100, 50), QColor()},
        {"an auto-filled grandparent", "", QColor(200, 100, 50), QColor(30, 90, 150)},
        {"a style sheet's rule for the parent",
         "QWidget { background-color: rgb(80, 80, 80); } QWidget[style=\"bar\"] { background-color: rgb(70, 60, 50); }",
         QColor(200, 100, 50), QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        QPalette palette = window.palette();
        // The window's colour differs from the grandparent's and from those in the style sheet, so
        // a background taken from the wrong ancestor shows up in the corners.
        palette.setColor(QPalette::Window, c.windowColour);
        window.setPalette(palette);
        window.setStyleSheet(c.styleSheet);
        auto* grandparent = new QWidget(&window);
        grandparent->setGeometry(10, 10, 100, 60);
        if (c.autoFilledColour.isValid()) {
            QPalette own = grandparent->palette();
            own.setColor(QPalette::Window, c.autoFilledColour);
            grandparent->setPalette(own);
            grandparent->setAutoFillBackground(true);
        }
        auto* bar = new QWidget(grandparent);
        // This property is what the selector QWidget[style="bar"] matches. It is set before the
        // window is shown, because Qt does not apply a style sheet again by itself when a dynamic
        // property changes.
        bar->setProperty("style", "bar");
        bar->setGeometry(5, 5, 80, 40);
        auto* turning = new ProgressIndicator(bar);
        turning->setColor(Qt::white);
        turning->setGeometry(7, 9, 20, 20);
        window.resize(160, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
        // The offsets of the three nested widgets add up: 10 + 5 + 7 = 22 across and 10 + 5 + 9 =
        // 24 down, so the area is 20 by 20 pixels at (22, 24).
        const QRect area(turning->mapTo(&window, QPoint(0, 0)), turning->size());
        // Stopped: what the toolkit paints behind it.
        const QImage behind = window.grab(area).toImage();
        turning->startAnimation();
        // With this attribute Qt no longer paints what is behind the widget, so the indicator has
        // to fill its whole area itself. If it did not, the corners compared below would differ.
        EXPECT_TRUE(turning->testAttribute(Qt::WA_OpaquePaintEvent));
        const QImage animated = window.grab(area).toImage();
        EXPECT_NE(animated, behind);
        EXPECT_EQ(corners(animated), corners(behind));
        if (c.autoFilledColour.isValid()) {
            EXPECT_EQ(QColor(behind.pixel(0, 0)), c.autoFilledColour);
        }
        turning->stopAnimation();
        EXPECT_FALSE(turning->testAttribute(Qt::WA_OpaquePaintEvent));
        // The whole image is compared this time: once stopped, no spoke and no background of its
        // own may remain.
        EXPECT_EQ(window.grab(area).toImage(), behind);
    }
}

TEST_F(ProgressIndicatorTest, PaintsNothingWhenStopped)
{
    EXPECT_FALSE(indicator.isAnimated());
    EXPECT_TRUE(blank(paint(indicator)));
    indicator.startAnimation();
    EXPECT_FALSE(blank(paint(indicator)));
    indicator.stopAnimation();
    EXPECT_FALSE(indicator.isAnimated());
    EXPECT_TRUE(blank(paint(indicator)));
}

TEST_F(ProgressIndicatorTest, TurnsOneStepPerTickAndStartsAtAngleZero)
{
    indicator.startAnimation();
    EXPECT_TRUE(indicator.isAnimated());
    const QImage start = paint(indicator);
    // No event loop runs between these calls, so the timer adds no steps of its own. This tick and
    // the eleven of the loop below make the full turn of twelve.
    indicator.onTimerTimeout();
    const QImage next = paint(indicator);
    EXPECT_NE(start, next);
    // A full turn of twelve steps comes back to the start.
    for (int i = 1; i < 12; ++i)
        indicator.onTimerTimeout();
    EXPECT_EQ(paint(indicator), start);

    // Moves one step off the start first; otherwise the restart could not be seen to reset the
    // angle.
    indicator.onTimerTimeout();
    indicator.stopAnimation();
    indicator.startAnimation();
    EXPECT_EQ(paint(indicator), start);

    // The timer drives it every 40 ms.
    auto* timer = indicator.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 40);
    QSignalSpy ticks(timer, &QTimer::timeout);
    // wait() runs the event loop, so here the step comes from the timer itself and not from a
    // direct call.
    ASSERT_TRUE(ticks.wait(lxtest::kPatienceMs));
    EXPECT_NE(paint(indicator), start);
}

} // namespace
