/*
 * Shows error dialogs on screen and checks how icon, message, check box and buttons are arranged,
 * then what the dialog reports once a mouse click has answered it. Each dialog is a local of one
 * loop round, so a tick or result cannot carry over into the next case. A dialog has to be shown
 * before it is examined, because visibility, geometry and clicks depend on that.
 */
#include <Libraries/View/Dialogs/ErrorDialog.h>
#include <Libraries/View/Widgets/WrapLabel.h>

#include "../ViewTestSupport.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Libraries::View::Dialogs::ErrorDialog;
using viewtest::buttonWithText;

class ErrorDialogTest : public ::testing::Test {
protected:
    viewtest::Application application;
};

TEST_F(ErrorDialogTest, LayoutOfIconMessageCheckBoxAndButtons)
{
    for (const bool abortable : {false, true}) {
        SCOPED_TRACE(abortable);
        ErrorDialog dialog(nullptr, "Something failed.", abortable);
        ASSERT_TRUE(viewtest::showActive(dialog));
        EXPECT_EQ(dialog.windowTitle(), "Error");
        EXPECT_EQ(dialog.message(), "Something failed.");
        EXPECT_FALSE(dialog.doNotShowAgain());

        QGridLayout* grid = dialog.layout();
        EXPECT_EQ(grid->sizeConstraint(), QLayout::SetFixedSize);
        EXPECT_EQ(grid->horizontalSpacing(), 10);
        EXPECT_EQ(grid->verticalSpacing(), 12);
        EXPECT_EQ(grid->rowMinimumHeight(2), 0);
        // A fixed-size dialog: its size is its size hint.
        EXPECT_EQ(dialog.size(), dialog.sizeHint());

        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        auto* icon = qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget());
        ASSERT_NE(icon, nullptr);
        // itemAtPosition finds an item from whichever cell it covers, so the span has to be read
        // through the item's index. The icon covers rows 0 and 1, beside the message and the check
        // box.
        grid->getItemPosition(grid->indexOf(icon), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(rowSpan, 2);
        EXPECT_EQ(columnSpan, 1);
        EXPECT_EQ(grid->itemAt(grid->indexOf(icon))->alignment(), Qt::AlignLeft | Qt::AlignTop);
        const int iconSize = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
        // The style's critical message-box icon at (at most) the message-box
        // icon size: an icon is never scaled up beyond its largest image.
        const QImage shownIcon = icon->pixmap(Qt::ReturnByValue).toImage();
        // Two null images compare equal, so without this check the comparison with the style's
        // icon could pass with nothing shown.
        ASSERT_FALSE(shownIcon.isNull());
        EXPECT_LE(shownIcon.width(), iconSize);
        EXPECT_EQ(shownIcon, dialog.style()
                                 ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, &dialog)
                                 .pixmap(iconSize, iconSize)
                                 .toImage());
        // If the style drew both icons alike, the match above would not tell critical from
        // warning.
        EXPECT_NE(shownIcon, dialog.style()
                                 ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, &dialog)
                                 .pixmap(iconSize, iconSize)
                                 .toImage());

        auto* label = dynamic_cast<Libraries::View::Widgets::WrapLabel*>(grid->itemAtPosition(0, 2)->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Something failed.");
        auto* check = qobject_cast<QCheckBox*>(grid->itemAtPosition(1, 2)->widget());
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), "Do not show again");
        EXPECT_FALSE(check->isChecked());

        QPushButton* ok = buttonWithText(&dialog, "OK");
        // The Abort button exists in both rounds, and only its visibility follows the abortable
        // argument. That is why the null check applies even when it is not offered.
        QPushButton* abort = buttonWithText(&dialog, "Abort");
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(abort, nullptr);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_TRUE(ok->isVisible());
        EXPECT_EQ(abort->isVisible(), abortable);
        // OK before Abort in the right-aligned row under the content.
        if (abortable) {
            // A hidden button is given no place in the row, so the order is compared only when
            // both are shown.
            EXPECT_LT(ok->geometry().x(), abort->geometry().x());
        }
        EXPECT_GT(ok->geometry().y(), check->geometry().y());
        viewtest::saveScreenshot(dialog.grab().toImage(),
                                 abortable ? "ErrorDialog_abortable.png" : "ErrorDialog.png");
    }
}

TEST_F(ErrorDialogTest, OkKeepsTheTickAbortDropsIt)
{
    struct Case {
        bool tick;
        bool viaOk;
        int result;
        bool doNotShowAgain;
    };
    // All four combinations of tick and button. In the third, the box is ticked and Abort clicked:
    // the result is Rejected and doNotShowAgain() is false despite the tick.
    const Case cases[] = {
        {false, true, QDialog::Accepted, false},
        {true, true, QDialog::Accepted, true},
        {true, false, QDialog::Rejected, false},
        {false, false, QDialog::Rejected, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick << ", ok " << c.viaOk);
        // Built abortable in each case, since a hidden Abort button could not be clicked.
        ErrorDialog dialog(nullptr, "x", true);
        ASSERT_TRUE(viewtest::showActive(dialog));
        if (c.tick)
            QTest::mouseClick(dialog.findChild<QCheckBox*>(), Qt::LeftButton);
        // The dialog is shown without exec(), and the click is handled before this call returns,
        // so the result can be read right after it.
        QTest::mouseClick(buttonWithText(&dialog, c.viaOk ? "OK" : "Abort"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_FALSE(dialog.isVisible());
        // Read after the dialog has closed; the object itself lives until the end of the loop
        // round.
        EXPECT_EQ(dialog.doNotShowAgain(), c.doNotShowAgain);
    }
}

} // namespace
