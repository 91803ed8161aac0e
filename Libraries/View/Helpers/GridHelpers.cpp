/*
 * Finds a widget's column in a grid and moves the widgets of one row to the right, to make room
 * for new columns.
 */
#include <Libraries/View/Helpers/GridHelpers.h>

#include <QGridLayout>
#include <QWidget>

namespace Libraries::View::Helpers {

int gridColumn(QGridLayout* layout, QWidget* widget)
{
    const int index = layout->indexOf(widget);
    // A widget that is not in the layout gives 0, which a caller cannot tell from the first
    // column.
    if (index < 0)
        return 0;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    layout->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return column;
}

// With four columns, firstColumn 2 and shift 1, column 3 moves to 4 and then 2 to 3, leaving 2
// free. The shift must be positive, as the order of the loop and the resets at its end depend on
// it.
void shiftColumns(QGridLayout* layout, int row, int firstColumn, int shift)
{
    // From the last column down, so that no item is moved onto one that has
    // not been moved yet.
    for (int c = layout->columnCount() - 1; c >= firstColumn; --c) {
        QLayoutItem* item = layout->itemAtPosition(row, c);
        if (item && item->widget()) {
            int rowSpan = 1, columnSpan = 1;
            const int index = layout->indexOf(item->widget());
            if (index >= 0) {
                int itemRow = 0, itemColumn = 0;
                layout->getItemPosition(index, &itemRow, &itemColumn, &rowSpan, &columnSpan);
            }
            const Qt::Alignment alignment = item->alignment();
            // removeItem does not delete the item but hands it to the caller, and addItem gives it
            // back to the layout; spans and alignment are read beforehand because they must be
            // passed again.
            layout->removeItem(item);
            layout->addItem(item, row, c + shift, rowSpan, columnSpan, alignment);
        }
        // Minimum width and stretch belong to the whole column, so they move even if this row has
        // no widget there, and the other rows feel it too.
        layout->setColumnMinimumWidth(c + shift, layout->columnMinimumWidth(c));
        layout->setColumnStretch(c + shift, layout->columnStretch(c));
        layout->setColumnMinimumWidth(c, 0);
        layout->setColumnStretch(c, 0);
    }
}

} // namespace Libraries::View::Helpers
