/*
 * Swaps DoubleSlider's linear mapping for a logarithmic one, which the inherited value, bound and
 * spin box code picks up through the virtual calls. The two bounds are part of the mapping, as
 * clamp and as fallback, so they are set before steps and value are converted.
 */
#include <Libraries/View/Widgets/LogarithmicSlider.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Libraries::View::Widgets {

LogarithmicSlider::LogarithmicSlider(double minimum, double maximum, double singleStep, double pageStep,
                                     double value, Qt::Orientation orientation)
{
    setOrientation(orientation);
    setMinimumValue(minimum);
    setMaximumValue(maximum);
    setSingleStep(std::max(1, doubleToValue(singleStep)));
    setPageStep(doubleToValue(pageStep));
    setValue(doubleToValue(value));
    setMinimumHeight(16);
}

double LogarithmicSlider::valueToDouble(int position) const
{
    const double e = std::exp(double(position) / scale());
    // Rounded positions can overshoot a bound: a maximum of 10 lies at position 2303, whose
    // exponential is about 10.004.
    const double r = e > m_maximumValue ? m_maximumValue : e;
    return r > m_minimumValue ? r : m_minimumValue;
}

int LogarithmicSlider::doubleToValue(double value) const
{
    // A slot (the spin box's) or a caller may pass what the logarithm cannot
    // map; the slider then goes to its lower end instead of throwing.
    const double x = (value > 0.0 && std::isfinite(value)) ? value : m_minimumValue;
    const double y = std::log(x) * scale();
    // NaN would pass both comparisons below and reach the cast; a zero minimum gives minus
    // infinity, which the first one catches.
    if (std::isnan(y))
        return std::numeric_limits<int>::min();
    const double r = std::round(y);
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(r);
}

void LogarithmicSlider::setMinimumValue(double value)
{
    // Stored first, since the conversion in setDoubleMinimum may fall back on it.
    m_minimumValue = value;
    setDoubleMinimum(value);
}

void LogarithmicSlider::setMaximumValue(double value)
{
    m_maximumValue = value;
    setDoubleMaximum(value);
}

} // namespace Libraries::View::Widgets
