#pragma once
// A DoubleSlider with a logarithmic mapping: position = ln(value) × scale, so
// that every decade of the value takes the same length of the slider (2303
// positions). The steps given to the constructor act as factors: a page step
// of 10 moves by one decade. Values outside what the logarithm can map never
// throw: non-positive and non-finite values are taken as the minimum value,
// and positions beyond the int range as its ends.

#include <Libraries/View/Widgets/DoubleSlider.h>

namespace Libraries::View::Widgets {

class LogarithmicSlider : public DoubleSlider {
public:
    // The single step is at least one position, so that the arrow keys move
    // the slider (a factor of 1 would map to 0); minimum height 16 pixels.
    LogarithmicSlider(double minimum, double maximum, double singleStep, double pageStep, double value,
                      Qt::Orientation orientation);

    // exp(position / scale), within [minimumValue, maximumValue].
    double valueToDouble(int position) const override;
    int doubleToValue(double value) const override;

    void setMinimumValue(double value);
    void setMaximumValue(double value);
    double minimumValue() const noexcept { return m_minimumValue; }
    double maximumValue() const noexcept { return m_maximumValue; }

private:
    double m_minimumValue = 0.0;
    double m_maximumValue = 0.0;
};

} // namespace Libraries::View::Widgets
