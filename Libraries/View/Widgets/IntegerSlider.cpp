/*
 * Relays slider and spin box changes as sliderValueChanged, holding m_updating during the emission
 * so that a receiver writing back through either slot triggers no second signal.
 */
#include <Libraries/View/Widgets/IntegerSlider.h>

#include <QSignalBlocker>

namespace Libraries::View::Widgets {

IntegerSlider::IntegerSlider(int minimum, int maximum, int singleStep, int pageStep, int value,
                             Qt::Orientation orientation)
    : QSlider(nullptr)
{
    setOrientation(orientation);
    setRange(minimum, maximum);
    setSingleStep(singleStep);
    setPageStep(pageStep);
    setValue(value);
    setMinimumHeight(16);
    connect(this, &QSlider::valueChanged, this, &IntegerSlider::onSliderValueChanged);
}

int IntegerSlider::integerValue() const
{
    return value();
}

void IntegerSlider::setIntegerValue(int value)
{
    const QSignalBlocker blocker(this);
    setValue(value);
}

void IntegerSlider::onSliderValueChanged(int)
{
    if (m_updating)
        return;
    m_updating = true;
    emit sliderValueChanged(integerValue());
    m_updating = false;
}

void IntegerSlider::onSpinBoxValueChanged(int value)
{
    if (m_updating)
        return;
    m_updating = true;
    // Changing the value calls onSliderValueChanged at once, where the flag stops it; the emission
    // below is then the only one.
    setValue(value);
    emit sliderValueChanged(integerValue());
    m_updating = false;
}

} // namespace Libraries::View::Widgets
