/*
 * Keeps an integer slider and an optional spin box on the same double. A change made on either
 * side enters that side's slot, which writes the other side with its signals blocked and then
 * emits sliderValueChanged. Conversions go through the virtual valueToDouble and doubleToValue, so
 * a subclass's mapping also governs the inherited bounds, value and spin box code.
 */
#include <Libraries/View/Widgets/DoubleSlider.h>

#include <Libraries/View/Widgets/RoundedDoubleSpinBox.h>

#include <QSignalBlocker>

#include <cmath>
#include <limits>

namespace Libraries::View::Widgets {

namespace {

// Half away from zero (2.5 → 3, −2.5 → −3), clamped to the int range.
int roundToPosition(double y)
{
    const double r = std::round(y);
    // Compared as doubles before the cast, because converting an out-of-range double to int is
    // undefined.
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(r);
}

} // namespace

DoubleSlider::DoubleSlider() : QSlider(nullptr)
{
    connect(this, &QSlider::valueChanged, this, &DoubleSlider::onSliderValueChanged);
}

DoubleSlider::DoubleSlider(double minimum, double maximum, double singleStep, double pageStep, double value,
                           Qt::Orientation orientation)
    : QSlider(nullptr)
{
    setOrientation(orientation);
    // Virtual calls made here reach DoubleSlider's own mapping, so a subclass with another mapping
    // needs the default constructor. The range precedes the value, which QSlider clamps to it.
    setMinimum(doubleToValue(minimum));
    setMaximum(doubleToValue(maximum));
    setSingleStep(doubleToValue(singleStep));
    setPageStep(doubleToValue(pageStep));
    setValue(doubleToValue(value));
    setMinimumHeight(16);
    connect(this, &QSlider::valueChanged, this, &DoubleSlider::onSliderValueChanged);
}

double DoubleSlider::valueToDouble(int position) const
{
    return double(position) / m_scale;
}

int DoubleSlider::doubleToValue(double value) const
{
    const double y = m_scale * value;
    // Tests the product, so a finite value that overflows when scaled gives 0 too.
    if (!std::isfinite(y))
        return 0;
    return roundToPosition(y);
}

double DoubleSlider::doubleValue() const
{
    return valueToDouble(value());
}

void DoubleSlider::setDoubleValue(double value)
{
    {
        // Unblocked, the slider's slot would overwrite the spin box with the quantised value and
        // emit.
        const QSignalBlocker blocker(this);
        setValue(doubleToValue(value));
    }
    if (m_spinBox) {
        const QSignalBlocker blocker(m_spinBox);
        m_spinBox->setValue(value);
    }
}

void DoubleSlider::setDoubleMinimum(double value)
{
    // Signals stay on: if the new bound pushes the value along, sliderValueChanged reports it.
    setMinimum(doubleToValue(value));
    if (m_spinBox)
        m_spinBox->setMinimum(value);
}

void DoubleSlider::setDoubleMaximum(double value)
{
    setMaximum(doubleToValue(value));
    if (m_spinBox)
        m_spinBox->setMaximum(value);
}

RoundedDoubleSpinBox* DoubleSlider::createSpinBox(int decimals, const QString& suffix)
{
    auto* box = new RoundedDoubleSpinBox;
    // The spin box keeps its range unrounded and rounds it anew when the
    // decimals are set.
    box->setMinimum(valueToDouble(minimum()));
    box->setMaximum(valueToDouble(maximum()));
    box->setSingleStep(valueToDouble(singleStep()));
    // Set before the value, which the spin box rounds to its current decimals.
    box->setDecimals(decimals);
    box->setValue(valueToDouble(value()));
    box->setSuffix(suffix);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &DoubleSlider::onSpinBoxValueChanged);
    m_spinBox = box;
    return box;
}

void DoubleSlider::onSliderValueChanged(int value)
{
    if (m_spinBox) {
        // Without the block a spin box with one decimal would turn position 1234 into 1.2 and send
        // the slider back to 1200.
        const QSignalBlocker blocker(m_spinBox);
        m_spinBox->setValue(valueToDouble(value));
    }
    emit sliderValueChanged(doubleValue());
}

void DoubleSlider::onSpinBoxValueChanged(double value)
{
    {
        const QSignalBlocker blocker(this);
        setValue(doubleToValue(value));
    }
    // Reports what the slider holds, not the argument: 1.2346 becomes position 1235 and is emitted
    // as 1.235.
    emit sliderValueChanged(doubleValue());
}

void DoubleSlider::onCheckBoxStateChanged(int state)
{
    const bool enabled = state == Qt::Checked;
    setEnabled(enabled);
    if (m_spinBox)
        m_spinBox->setEnabled(enabled);
}

} // namespace Libraries::View::Widgets
