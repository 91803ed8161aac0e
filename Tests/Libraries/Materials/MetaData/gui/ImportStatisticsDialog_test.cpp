// The import statistics dialog: each tool button shows its page, and only
// the button of the page on view is checked, also after a click on the
// button already checked.

#include <Libraries/Materials/MetaData/ImportStatisticsDialog.h>

#include <TestPatience.h>

#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Libraries::Materials::MetaData::ImportStatisticsDialog;

TEST(ImportStatisticsDialog, EachToolButtonShowsItsPageAndIsTheOnlyOneChecked)
{
    ImportStatisticsDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, lxtest::kPatienceMs));
    EXPECT_EQ(dialog.pages()->count(), 2);
    EXPECT_EQ(dialog.pages()->currentIndex(), 0);
    EXPECT_TRUE(dialog.summaryButton()->isChecked());
    EXPECT_FALSE(dialog.detailsButton()->isChecked());

    struct Step {
        QToolButton* button;
        int page;
    };
    const Step steps[] = {{dialog.detailsButton(), 1},
                          {dialog.detailsButton(), 1},
                          {dialog.summaryButton(), 0},
                          {dialog.summaryButton(), 0},
                          {dialog.detailsButton(), 1}};
    for (const Step& s : steps) {
        QTest::mouseClick(s.button, Qt::LeftButton);
        EXPECT_EQ(dialog.pages()->currentIndex(), s.page);
        EXPECT_EQ(dialog.pages()->currentWidget(), s.page == 0 ? dialog.summaryPage() : dialog.detailsPage());
        EXPECT_EQ(dialog.summaryButton()->isChecked(), s.page == 0);
        EXPECT_EQ(dialog.detailsButton()->isChecked(), s.page == 1);
    }
}

} // namespace
