/*
 * Builds labels, inputs, buttons and sliders for grid-based forms, so that a form can be written
 * as a series of one-line calls. Each function constructs its widget, sets whatever style,
 * alignment or margins belong to that kind, and hands it to the shared helper that puts it into
 * the grid. The spin box is the exception: it is obtained from an existing slider, which therefore
 * has to be created first. No state is kept between calls.
 */
#include <Libraries/View/Helpers/WidgetFactory.h>

#include <Libraries/View/Widgets/DoubleSlider.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/View/Widgets/LogarithmicSlider.h>
#include <Libraries/View/Widgets/RoundedDoubleSpinBox.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace Libraries::View::Helpers {

namespace {

// Being a template, it returns the pointer with its concrete type, so callers can go on
// configuring the new widget without a cast. The layout is dereferenced unchecked and must not be
// null.
template <class W>
W* place(W* widget, QGridLayout* layout, int row, int column, int columnSpan)
{
    // The fixed 1 is the row span; only the column span varies between callers.
    layout->addWidget(widget, row, column, 1, columnSpan);
    return widget;
}

} // namespace

QLabel* addLabel(const QString& text, Qt::Alignment alignment, QGridLayout* layout, int row, int column,
                 int columnSpan, bool bold)
{
    auto* label = new QLabel(text);
    // Set before the widget is first shown, since Qt does not re-evaluate property selectors by
    // itself when a dynamic property changes after styling.
    label->setProperty("style", "textLabel");
    label->setAlignment(alignment);
    label->setContentsMargins(0, 0, 6, 0);
    // Without bold the label gets no style sheet of its own.
    if (bold)
        label->setStyleSheet("font: bold;");
    return place(label, layout, row, column, columnSpan);
}

// Delegates to the overload with an alignment, so both kinds of label share one set of style and
// margin settings.
QLabel* addLabel(const QString& text, QGridLayout* layout, int row, int column, int columnSpan, bool bold)
{
    return addLabel(text, Qt::AlignRight | Qt::AlignVCenter, layout, row, column, columnSpan, bold);
}

QLabel* addTitleLabel(const QString& text, QGridLayout* layout, int row, int column, int columnSpan,
                      int marginTop, int marginBottom)
{
    auto* label = new QLabel(text);
    label->setProperty("style", "titleLabel");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The two arg calls fill the markers in order: margins 10 and 4 give "margin-top: 10;
    // margin-bottom: 4;".
    label->setStyleSheet(QString("margin-top: %1; margin-bottom: %2;").arg(marginTop).arg(marginBottom));
    return place(label, layout, row, column, columnSpan);
}

Widgets::ElideLabel* addElideLabel(Qt::TextElideMode elideMode, QGridLayout* layout, int row, int column,
                                   int columnSpan, bool bold)
{
    auto* label = new Widgets::ElideLabel(elideMode);
    label->setProperty("style", "textLabel");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (bold)
        label->setStyleSheet("font: bold;");
    return place(label, layout, row, column, columnSpan);
}

QLineEdit* addLineEdit(QGridLayout* layout, int row, int column, int columnSpan)
{
    return place(new QLineEdit, layout, row, column, columnSpan);
}

QCheckBox* addCheckBox(const QString& text, QGridLayout* layout, int row, int column, int columnSpan)
{
    return place(new QCheckBox(text), layout, row, column, columnSpan);
}

QRadioButton* addRadioButton(const QString& text, QGridLayout* layout, int row, int column, int columnSpan)
{
    return place(new QRadioButton(text), layout, row, column, columnSpan);
}

Widgets::IncompressiblePushButton* addPushButton(const QString& text, QGridLayout* layout, int row, int column,
                                                 int columnSpan)
{
    return place(new Widgets::IncompressiblePushButton(text), layout, row, column, columnSpan);
}

Widgets::DoubleSlider* addDoubleSlider(double minimum, double maximum, double singleStep, double pageStep,
                                       double value, QGridLayout* layout, int row, int column, int columnSpan)
{
    // The range, steps and start value go to the constructor, so the slider is complete before it
    // enters the grid.
    return place(new Widgets::DoubleSlider(minimum, maximum, singleStep, pageStep, value, Qt::Horizontal), layout,
                 row, column, columnSpan);
}

Widgets::LogarithmicSlider* addLogarithmicSlider(double minimum, double maximum, double singleStep,
                                                 double pageStep, double value, QGridLayout* layout, int row,
                                                 int column, int columnSpan)
{
    return place(new Widgets::LogarithmicSlider(minimum, maximum, singleStep, pageStep, value, Qt::Horizontal),
                 layout, row, column, columnSpan);
}

Widgets::IntegerSlider* addIntegerSlider(int minimum, int maximum, int singleStep, int pageStep, int value,
                                         QGridLayout* layout, int row, int column, int columnSpan)
{
    return place(new Widgets::IntegerSlider(minimum, maximum, singleStep, pageStep, value, Qt::Horizontal), layout,
                 row, column, columnSpan);
}

Widgets::RoundedDoubleSpinBox* addSliderSpinBox(Widgets::DoubleSlider* slider, int decimals, QGridLayout* layout,
                                                int row, int column)
{
    // The slider makes its own spin box; the empty string is the suffix.
    auto* spinBox = slider->createSpinBox(decimals, QString());
    // This addWidget overload takes no spans, so the box fills exactly one cell.
    layout->addWidget(spinBox, row, column);
    return spinBox;
}

} // namespace Libraries::View::Helpers
