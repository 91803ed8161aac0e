// IncompressiblePushButton, DragPushButton and VerticalDragPushButton.
#include <Libraries/View/Widgets/DragPushButton.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>

#include "../ViewTestSupport.h"

#include <TestPatience.h>
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>

namespace {

using Libraries::View::Widgets::DragPushButton;
using Libraries::View::Widgets::IncompressiblePushButton;
using Libraries::View::Widgets::VerticalDragPushButton;

class ButtonTest : public ::testing::Test {
protected:
    viewtest::Application application;
};

TEST_F(ButtonTest, IncompressibleButtonMinimumFollowsItsText)
{
    IncompressiblePushButton button("OK");
    // Taken after construction, so the minimum must be set without any setText call. The return to
    // "OK" further down shows that it also shrinks again and does not just grow.
    const QSize shortHint = button.sizeHint();
    EXPECT_EQ(button.minimumSize(), shortHint);
    button.setText("A much longer button text");
    const QSize longHint = button.sizeHint();
    EXPECT_GT(longHint.width(), shortHint.width());
    EXPECT_EQ(button.minimumSize(), longHint);
    button.setText("OK");
    EXPECT_EQ(button.sizeHint(), shortHint);
    EXPECT_EQ(button.minimumSize(), shortHint);

    // A layout never squeezes it below its text.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* inLayout = new IncompressiblePushButton("Incompressible text");
    layout->addWidget(inLayout);
    // Five pixels is far too narrow for the text, so the layout has to choose between squeezing
    // the button and exceeding the requested width.
    window.resize(5, 30);
    window.show();
    // Lays out at once; otherwise the geometry could still be waiting for an event.
    layout->activate();
    EXPECT_GE(inLayout->width(), inLayout->sizeHint().width());
}

// Sends hand-made drag events straight to a widget, so no real drag with a mouse is needed, and
// keeps the widget's answer for the test to inspect.
class DragTest : public ButtonTest {
protected:
    // sendEvent delivers synchronously, so the answer can be read from the event right afterwards.
    // The event holds only a pointer to `mime`, which as a fixture member outlives it.
    void enter(QWidget& target)
    {
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &event);
        accepted = event.isAccepted();
        dropAction = event.dropAction();
    }
    void leave(QWidget& target)
    {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(&target, &event);
    }
    QMimeData mime;
    bool accepted = false;
    Qt::DropAction dropAction = Qt::CopyAction;
};

TEST_F(DragTest, DragHeldOverAnUncheckedButtonClicksItAfterHalfASecond)
{
    mime.setText("material");
    // The plain button ends unchecked and the checkable one checked, since a click toggles the
    // latter; hence the comparison with `checkable` at the end.
    for (const bool checkable : {false, true}) {
        SCOPED_TRACE(checkable);
        DragPushButton button("Materials");
        button.setCheckable(checkable);
        EXPECT_TRUE(button.acceptDrops());
        QSignalSpy clicks(&button, &QPushButton::clicked);
        // Started before the drag enters, so it spans the whole delay. Of 500 ms, 5 % less is 475;
        // the limit of 470 below leaves a little for rounding.
        QElapsedTimer elapsed;
        elapsed.start();
        enter(button);
        EXPECT_TRUE(accepted);
        // Accepting keeps Qt sending the drag's further events to the button, while the ignore
        // action signals that nothing would be dropped here.
        EXPECT_EQ(dropAction, Qt::IgnoreAction);
        EXPECT_EQ(clicks.count(), 0);
        ASSERT_TRUE(clicks.wait(lxtest::kPatienceMs));
        // Qt's coarse timers may fire up to 5 % early, and both clocks count
        // whole milliseconds.
        EXPECT_GE(elapsed.elapsed(), 470);
        EXPECT_EQ(clicks.count(), 1);
        EXPECT_EQ(button.isChecked(), checkable);
    }
}

TEST_F(DragTest, LeavingBeforeTheDelayStopsTheTimer)
{
    DragPushButton button("Materials");
    // Found as a child object, so the button must be the timer's parent. Looking at the timer
    // directly spares the test a real wait.
    auto* timer = button.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_TRUE(timer->isSingleShot());
    enter(button);
    EXPECT_TRUE(timer->isActive());
    leave(button);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(DragTest, CheckedCheckableButtonIsNeverClickedByTheTimer)
{
    DragPushButton button("Materials");
    button.setCheckable(true);
    button.setChecked(true);
    QSignalSpy clicks(&button, &QPushButton::clicked);
    // Called directly in place of a timeout. A click here would uncheck the button, so both the
    // count and the checked state would give it away.
    button.onTimerTimeout();
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(button.isChecked());
    // A checkable button that is not checked is opened.
    button.setChecked(false);
    button.onTimerTimeout();
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(button.isChecked());
}

TEST_F(ButtonTest, VerticalButtonIsTallerThanWideAndPaintsItsTextDownwards)
{
    VerticalDragPushButton vertical("Materials and objects");
    DragPushButton horizontal("Materials and objects");
    const QSize hint = vertical.sizeHint();
    EXPECT_GT(hint.height(), hint.width());
    // The turned text runs along the height, so the height must exceed the text's width as
    // measured unturned.
    EXPECT_GT(hint.height(), horizontal.fontMetrics().horizontalAdvance("Materials and objects"));

    // The text's ink spans more rows than columns.
    vertical.resize(hint);
    QImage image(hint, QImage::Format_ARGB32);
    image.fill(Qt::white);
    vertical.render(&image);
    // The same button without text, at the same size and on the same fill. Whatever differs
    // between the two images is therefore text, not frame or background.
    QImage blank(hint, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    VerticalDragPushButton empty("");
    empty.resize(hint);
    empty.render(&blank);
    // Starts null and grows to the bounding box of all differing pixels: (3, 4) and (5, 9) would
    // give a width of 3 and a height of 6.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != blank.pixel(x, y))
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.height(), 3 * ink.width());
}

// A style sheet's left padding (where the side bar draws its arrow) lies
// before the text in reading order: above it, once turned.
TEST_F(ButtonTest, VerticalButtonKeepsTheStyleSheetPaddingBeforeItsText)
{
    const QString sheet = "QPushButton { border: none; background: white; color: black; padding-left: 30px;"
                          " text-align: left; }";
    VerticalDragPushButton vertical("Materials");
    VerticalDragPushButton empty("");
    DragPushButton horizontal("Materials");
    // All three get the same sheet, so that the size hints can be compared and the blank image
    // differs by the text alone.
    for (QWidget* w : {static_cast<QWidget*>(&vertical), static_cast<QWidget*>(&empty),
                       static_cast<QWidget*>(&horizontal)})
        w->setStyleSheet(sheet);
    const QSize hint = vertical.sizeHint();
    // Width and height swapped: a horizontal hint of 120 by 24 has to become 24 by 120, padding
    // included.
    EXPECT_EQ(hint, horizontal.sizeHint().transposed());
    EXPECT_GE(hint.height(), vertical.fontMetrics().horizontalAdvance("Materials") + 30);

    vertical.resize(hint);
    empty.resize(hint);
    QImage image(hint, QImage::Format_ARGB32);
    QImage blank(hint, QImage::Format_ARGB32);
    image.fill(Qt::white);
    blank.fill(Qt::white);
    vertical.render(&image);
    empty.render(&blank);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != blank.pixel(x, y))
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    // Rows 0 to 29 are the padding and must hold no ink. Text turned the other way would have its
    // padding at the bottom and fail here.
    EXPECT_GE(ink.top(), 30);
    EXPECT_LE(ink.bottom(), hint.height() - 1);
    // A smaller factor than in the previous test, as this text is much shorter.
    EXPECT_GT(ink.height(), 2 * ink.width());
}

} // namespace
