#pragma once
// The spin box that accompanies a DoubleSlider: a rounded field in the common
// style sheet (style "roundedSpinBox"), a little wider than a plain spin box so
// that its rounded ends do not cover the digits.

#include <QDoubleSpinBox>

namespace Libraries::View::Widgets {

class RoundedDoubleSpinBox : public QDoubleSpinBox {
public:
    RoundedDoubleSpinBox();

    // QAbstractSpinBox's hint widened by 12 pixels; the height is unchanged.
    QSize sizeHint() const override;
};

} // namespace Libraries::View::Widgets
