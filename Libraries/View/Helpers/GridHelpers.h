#pragma once
// Grid layout helpers: the column of a widget, and opening a gap in a row (a
// tool bar inserts a label and a slider there).

class QGridLayout;
class QWidget;

namespace Libraries::View::Helpers {

// The column of the widget's item; 0 when the widget is not in the layout.
int gridColumn(QGridLayout* layout, QWidget* widget);

// Moves the widgets of one row from firstColumn on shift columns to the right,
// keeping their spans and alignments; every column of that range hands its
// minimum width and stretch on to the column shift places right and is left
// with 0 and 0. Items without a widget stay where they are.
void shiftColumns(QGridLayout* layout, int row, int firstColumn, int shift);

} // namespace Libraries::View::Helpers
