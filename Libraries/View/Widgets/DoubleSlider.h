#pragma once
// A slider whose callers think in doubles. QSlider works in integer positions;
// a DoubleSlider maps a double to positions at `scale` positions per unit
// (1000), reports its value as a double through sliderValueChanged, and can be
// coupled to a spin box that shows and edits the same value. Subclasses change
// the mapping (LogarithmicSlider). GUI thread only.

#include <QSlider>

namespace Libraries::View::Widgets {

class RoundedDoubleSpinBox;

class DoubleSlider : public QSlider {
    Q_OBJECT

public:
    // Range, steps and value are doubles, each mapped through doubleToValue;
    // minimum height 16 pixels. Made without a parent.
    DoubleSlider(double minimum, double maximum, double singleStep, double pageStep, double value,
                 Qt::Orientation orientation);

    // Position to double: position / scale.
    virtual double valueToDouble(int position) const;
    // Double to position: scale × value rounded half away from zero, clamped
    // to the int range; a value that is not finite gives 0. Never fails.
    virtual int doubleToValue(double value) const;

    double doubleValue() const;
    // Sets slider and spin box (the spin box to the unquantised value) with
    // their signals blocked: emits nothing.
    void setDoubleValue(double value);
    void setDoubleMinimum(double value);
    void setDoubleMaximum(double value);

    // Makes the companion spin box (range, single step and value from the
    // slider), keeps it and connects it; the caller places it in a layout,
    // which owns it.
    RoundedDoubleSpinBox* createSpinBox(int decimals, const QString& suffix);
    RoundedDoubleSpinBox* spinBox() const noexcept { return m_spinBox; }
    int scale() const noexcept { return m_scale; }

signals:
    void sliderValueChanged(double value);

public slots:
    void onSliderValueChanged(int value);
    void onSpinBoxValueChanged(double value);
    // Enables slider and spin box exactly when state is Qt::Checked.
    void onCheckBoxStateChanged(int state);

protected:
    // For subclasses, which set range, steps and value through their own
    // mapping.
    DoubleSlider();

private:
    int m_scale = 1000;
    RoundedDoubleSpinBox* m_spinBox = nullptr;
};

} // namespace Libraries::View::Widgets
