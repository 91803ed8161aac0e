// Dialog and GridPage.
#include <Libraries/View/Base/Dialog.h>
#include <Libraries/View/Base/GridPage.h>
#include <Libraries/View/Helpers/WidgetFactory.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

using Libraries::View::Base::Dialog;
using Libraries::View::Base::GridPage;
namespace Helpers = Libraries::View::Helpers;

class DialogTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so this member exists before the
    // widgets of the test body and outlives them. Qt needs an application object before the first
    // widget is constructed.
    viewtest::Application application;
};

TEST_F(DialogTest, HasTitleAndSystemMenuOnlyAndTheToolkitMargins)
{
    Dialog dialog(nullptr);
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Qualifying the call reaches the layout installed on the widget itself, past the grid
    // accessor that Dialog declares, so this proves both give the same object.
    EXPECT_EQ(dialog.QDialog::layout(), dialog.layout());
    // QMargins takes left, top, right, bottom.
    EXPECT_EQ(dialog.layout()->contentsMargins(), QMargins(20, 20, 15, 15));
    EXPECT_EQ(dialog.layout()->horizontalSpacing(), 8);
    EXPECT_EQ(dialog.buttonLayout(), nullptr);
}

TEST_F(DialogTest, CreateButtonLayoutTwiceGivesOneRow)
{
    Dialog dialog(nullptr);
    Helpers::addLabel("Name:", dialog.layout(), 0, 0, 1, false);
    Helpers::addLineEdit(dialog.layout(), 0, 1, 2);
    dialog.createButtonLayout();
    QHBoxLayout* buttons = dialog.buttonLayout();
    ASSERT_NE(buttons, nullptr);
    // Rows and items are counted after the first call, so a second call that added another row or
    // stretch would show up as a difference.
    const int rows = dialog.layout()->rowCount();
    const int items = dialog.layout()->count();
    dialog.createButtonLayout();
    EXPECT_EQ(dialog.buttonLayout(), buttons);
    EXPECT_EQ(dialog.layout()->rowCount(), rows);
    EXPECT_EQ(dialog.layout()->count(), items);

    // The row under the content gathers the surplus height; the buttons sit
    // in the next row across every column, after a leading stretch.
    EXPECT_EQ(rows, 3);
    // The content fills row 0 alone, which makes row 1 the gap and row 2 the buttons, hence three
    // rows.
    EXPECT_EQ(dialog.layout()->rowMinimumHeight(1), 10);
    EXPECT_EQ(dialog.layout()->rowStretch(1), 1);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    dialog.layout()->getItemPosition(dialog.layout()->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 0);
    // The label takes column 0 and the line edit starts at column 1 and covers two, so the full
    // width is three.
    EXPECT_EQ(columnSpan, 3);
    EXPECT_EQ(buttons->spacing(), 2);
    ASSERT_EQ(buttons->count(), 1);
    // spacerItem() gives null for a widget or a nested layout, so a non-null result shows that the
    // single item is the stretch.
    EXPECT_NE(buttons->itemAt(0)->spacerItem(), nullptr);
}

TEST_F(DialogTest, OkAcceptsAndCancelRejects)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        Dialog dialog(nullptr);
        dialog.createButtonLayout();
        auto* button = new QPushButton(ok ? "OK" : "Cancel");
        dialog.buttonLayout()->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &dialog,
                         ok ? &Dialog::onOkButtonClicked : &Dialog::onCancelButtonClicked);
        // exec() blocks, so the click is queued beforehand. A zero timer fires once the event loop
        // inside exec() runs, and the slot then ends that loop with its result.
        QTimer::singleShot(0, button, &QPushButton::click);
        EXPECT_EQ(dialog.exec(), ok ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST_F(DialogTest, ScreenshotHasContent)
{
    Dialog dialog(nullptr);
    dialog.setWindowTitle("Dialog");
    Helpers::addTitleLabel("Settings", dialog.layout(), 0, 0, 2, 12, 4);
    Helpers::addLabel("Name:", dialog.layout(), 1, 0, 1, false);
    Helpers::addLineEdit(dialog.layout(), 1, 1, 1)->setText("Scene 1");
    dialog.createButtonLayout();
    dialog.buttonLayout()->addWidget(new QPushButton("OK"));
    dialog.buttonLayout()->addWidget(new QPushButton("Cancel"));
    dialog.resize(320, 160);
    ASSERT_TRUE(viewtest::showActive(dialog));
    const QImage shot = dialog.grab().toImage();
    // grab() renders in device pixels: at a ratio of 2, a 320 by 160 dialog gives a 640 by 320
    // image.
    ASSERT_EQ(shot.size(), dialog.size() * dialog.devicePixelRatioF());
    EXPECT_TRUE(viewtest::saveScreenshot(shot, "Dialog.png"));
    // A blank or evenly filled window would have too few colours to pass.
    EXPECT_GT(viewtest::colourCount(shot), 3);
}

TEST_F(DialogTest, GridPageMarginsAndChildSignalBlocking)
{
    GridPage page;
    EXPECT_EQ(page.parentWidget(), nullptr);
    EXPECT_EQ(page.layout()->contentsMargins(), QMargins(30, 5, 10, 10));
    EXPECT_EQ(page.layout()->horizontalSpacing(), 8);

    QLineEdit* direct = Helpers::addLineEdit(page.layout(), 0, 0, 1);
    // The inner edit sits in a layout nested in the grid and is not itself an item of that grid.
    // The expectations below limit the blocking to widgets placed in the grid directly.
    auto* nested = new QHBoxLayout;
    auto* inner = new QLineEdit;
    nested->addWidget(inner);
    page.layout()->addLayout(nested, 1, 0);
    QSignalSpy directChanges(direct, &QLineEdit::textChanged);
    QSignalSpy innerChanges(inner, &QLineEdit::textChanged);

    page.blockChildSignals(true);
    EXPECT_TRUE(direct->signalsBlocked());
    EXPECT_FALSE(inner->signalsBlocked());
    direct->setText("a");
    inner->setText("b");
    EXPECT_EQ(directChanges.count(), 0);
    EXPECT_EQ(innerChanges.count(), 1);
    page.blockChildSignals(false);
    // The count of 1, not 2, shows that the change to "a" was dropped while blocked and is not
    // delivered late.
    direct->setText("c");
    EXPECT_EQ(directChanges.count(), 1);
}

} // namespace
