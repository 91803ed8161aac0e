/*
 * Checks moving part of one grid row to the right and looking up a widget's column. The fixture
 * supplies an empty grid; tests fill it, call the helper and read positions back from the layout.
 */
#include <Libraries/View/Helpers/GridHelpers.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>

namespace {

namespace Helpers = Libraries::View::Helpers;

class GridHelpersTest : public ::testing::Test {
protected:
    // Declared first because members are built in order and a QWidget needs a running application.
    viewtest::Application application;
    QWidget page;
    // Owned by the page, which also becomes the parent of the widgets added to it.
    QGridLayout* grid = new QGridLayout(&page);
};

TEST_F(GridHelpersTest, ShiftColumnsMovesWidgetsWithTheirColumnProperties)
{
    auto* first = new QLabel("first");
    auto* third = new QLabel("third");
    auto* fifth = new QLabel("fifth");
    auto* other = new QLabel("other row");
    grid->addWidget(first, 0, 0);
    grid->addWidget(third, 0, 3, 1, 1, Qt::AlignRight);
    grid->addWidget(fifth, 0, 5);
    grid->addWidget(other, 1, 4);
    // Indexed by column; the zeros fill the places before the first moved column.
    const int widths[] = {0, 0, 0, 11, 12, 13};
    const int stretches[] = {0, 0, 0, 1, 2, 3};
    for (int c = 3; c <= 5; ++c) {
        grid->setColumnMinimumWidth(c, widths[c]);
        grid->setColumnStretch(c, stretches[c]);
    }

    // In row 0, columns from 3 on move by 4: 3 becomes 7 and 5 becomes 9, while column 0 stays.
    Helpers::shiftColumns(grid, 0, 3, 4);

    EXPECT_EQ(Helpers::gridColumn(grid, first), 0);
    EXPECT_EQ(Helpers::gridColumn(grid, third), 7);
    EXPECT_EQ(Helpers::gridColumn(grid, fifth), 9);
    // Other rows are left alone.
    EXPECT_EQ(Helpers::gridColumn(grid, other), 4);
    EXPECT_EQ(grid->itemAt(grid->indexOf(third))->alignment(), Qt::AlignRight);
    // The vacated columns must lose their width and stretch, or empty gaps would remain.
    for (int c = 3; c <= 6; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(grid->columnMinimumWidth(c), 0);
        EXPECT_EQ(grid->columnStretch(c), 0);
    }
    for (int c = 7; c <= 9; ++c) {
        SCOPED_TRACE(c);
        // Column 7 takes over widths[3], which is 11.
        EXPECT_EQ(grid->columnMinimumWidth(c), widths[c - 4]);
        EXPECT_EQ(grid->columnStretch(c), stretches[c - 4]);
    }
    EXPECT_EQ(grid->itemAtPosition(0, 3), nullptr);
    EXPECT_EQ(grid->itemAtPosition(0, 5), nullptr);
}

TEST_F(GridHelpersTest, ShiftKeepsSpans)
{
    auto* wide = new QLabel("wide");
    // Spans two rows, so the move must carry the row span along: column 2 becomes 4.
    grid->addWidget(wide, 0, 2, 2, 1);
    Helpers::shiftColumns(grid, 0, 1, 2);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(wide), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(rowSpan, 2);
    EXPECT_EQ(columnSpan, 1);
}

TEST_F(GridHelpersTest, GridColumnOfAWidgetOutsideTheLayoutIsZero)
{
    auto* inside = new QLabel("inside");
    grid->addWidget(inside, 2, 6);
    QLabel outside("outside");
    EXPECT_EQ(Helpers::gridColumn(grid, inside), 6);
    // Zero is also a real column, so this result alone does not prove membership.
    EXPECT_EQ(Helpers::gridColumn(grid, &outside), 0);
}

} // namespace
