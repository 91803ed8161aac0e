#pragma once
// Factory functions that make a toolkit widget, style it and place it in a
// grid layout in one call: each widget is made without a parent, added at
// (row, column) with row span 1 and the given column span, and returned; the
// layout reparents it. Labels carry the "style" property the style sheets
// select on.

#include <Qt>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QString;

namespace Libraries::View::Widgets {
class DoubleSlider;
class ElideLabel;
class IncompressiblePushButton;
class IntegerSlider;
class LogarithmicSlider;
class RoundedDoubleSpinBox;
} // namespace Libraries::View::Widgets

namespace Libraries::View::Helpers {

// Style "textLabel", 6 pixels of right contents margin; bold adds the style
// sheet "font: bold;".
QLabel* addLabel(const QString& text, Qt::Alignment alignment, QGridLayout* layout, int row, int column,
                 int columnSpan, bool bold);
// As above, right aligned and vertically centred.
QLabel* addLabel(const QString& text, QGridLayout* layout, int row, int column, int columnSpan, bool bold);
// Style "titleLabel", left aligned and vertically centred, with the given top
// and bottom margins in its style sheet.
QLabel* addTitleLabel(const QString& text, QGridLayout* layout, int row, int column, int columnSpan,
                      int marginTop, int marginBottom);
// An empty ElideLabel, style "textLabel", left aligned and vertically centred.
Widgets::ElideLabel* addElideLabel(Qt::TextElideMode elideMode, QGridLayout* layout, int row, int column,
                                   int columnSpan, bool bold);
QLineEdit* addLineEdit(QGridLayout* layout, int row, int column, int columnSpan);
QCheckBox* addCheckBox(const QString& text, QGridLayout* layout, int row, int column, int columnSpan);
QRadioButton* addRadioButton(const QString& text, QGridLayout* layout, int row, int column, int columnSpan);
Widgets::IncompressiblePushButton* addPushButton(const QString& text, QGridLayout* layout, int row, int column,
                                                 int columnSpan);
// Horizontal sliders.
Widgets::DoubleSlider* addDoubleSlider(double minimum, double maximum, double singleStep, double pageStep,
                                       double value, QGridLayout* layout, int row, int column, int columnSpan);
Widgets::LogarithmicSlider* addLogarithmicSlider(double minimum, double maximum, double singleStep,
                                                 double pageStep, double value, QGridLayout* layout, int row,
                                                 int column, int columnSpan);
Widgets::IntegerSlider* addIntegerSlider(int minimum, int maximum, int singleStep, int pageStep, int value,
                                         QGridLayout* layout, int row, int column, int columnSpan);
// The slider's companion spin box (no suffix), added at (row, column).
Widgets::RoundedDoubleSpinBox* addSliderSpinBox(Widgets::DoubleSlider* slider, int decimals, QGridLayout* layout,
                                                int row, int column);

} // namespace Libraries::View::Helpers
