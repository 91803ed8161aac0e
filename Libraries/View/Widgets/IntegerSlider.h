#pragma once
// A slider of plain integers with a value signal of its own that fires once
// per change: a guard drops the signal of a change that a receiver of that
// signal makes in turn.

#include <QSlider>

namespace Libraries::View::Widgets {

class IntegerSlider : public QSlider {
    Q_OBJECT

public:
    // Made without a parent; minimum height 16 pixels.
    IntegerSlider(int minimum, int maximum, int singleStep, int pageStep, int value, Qt::Orientation orientation);

    int integerValue() const;
    // Sets the value with the slider's signals blocked: emits nothing.
    void setIntegerValue(int value);

signals:
    void sliderValueChanged(int value);

public slots:
    void onSliderValueChanged(int value);
    void onSpinBoxValueChanged(int value);

private:
    bool m_updating = false;
};

} // namespace Libraries::View::Widgets
