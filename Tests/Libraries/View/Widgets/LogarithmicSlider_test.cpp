/*
 * Checks a slider whose integer positions are 1000 times the natural logarithm of the value it
 * stands for. The tests follow the mapping both ways, from value to position and back, and look
 * hardest at the ends, where rounding or an unmappable value would leave the range. They also
 * drive the slider by keys, by its spin box slot and through a spin box it creates itself.
 */
#include <Libraries/View/Widgets/LogarithmicSlider.h>
#include <Libraries/View/Widgets/RoundedDoubleSpinBox.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using Libraries::View::Widgets::LogarithmicSlider;
using Libraries::View::Widgets::RoundedDoubleSpinBox;

class LogarithmicSliderTest : public ::testing::Test {
protected:
    viewtest::Application application;
};

TEST_F(LogarithmicSliderTest, TextureScaleSlider)
{
    // 1000 × ln(0.1) = −2302.6, 1000 × ln(1000) = 6907.8, 1000 × ln(10) = 2302.6.
    LogarithmicSlider slider(0.1, 1000, 1, 10, 1, Qt::Horizontal);
    EXPECT_EQ(slider.minimum(), -2303);
    EXPECT_EQ(slider.maximum(), 6908);
    EXPECT_EQ(slider.pageStep(), 2303);
    EXPECT_EQ(slider.value(), 0);
    // A factor of 1 would be no step at all; the arrow keys must move it.
    EXPECT_EQ(slider.singleStep(), 1);
    EXPECT_EQ(slider.minimumHeight(), 16);
    EXPECT_DOUBLE_EQ(slider.minimumValue(), 0.1);
    EXPECT_DOUBLE_EQ(slider.maximumValue(), 1000);

    QSignalSpy values(&slider, &LogarithmicSlider::sliderValueChanged);
    QTest::keyClick(&slider, Qt::Key_Right);
    ASSERT_EQ(values.count(), 1);
    // From position 0 the key moves one step to position 1, which stands for exp(1/1000).
    EXPECT_DOUBLE_EQ(values[0][0].toDouble(), std::exp(0.001));
    QTest::keyClick(&slider, Qt::Key_PageUp);
    // The page step adds to the position the arrow key left: 1 + 2303 = 2304.
    EXPECT_EQ(slider.value(), 2304);
}

TEST_F(LogarithmicSliderTest, ValueToDoubleStaysWithinTheValueRange)
{
    LogarithmicSlider slider(0.1, 1000, 1, 10, 1, Qt::Horizontal);
    EXPECT_DOUBLE_EQ(slider.valueToDouble(0), 1.0);
    EXPECT_NEAR(slider.valueToDouble(2303), 10.0, 0.01);
    // exp(6.908) is about 1000.24, because the end position was rounded up. The exact comparison
    // therefore holds only when the result is clamped to the maximum value.
    EXPECT_EQ(slider.valueToDouble(6908), 1000.0);
    EXPECT_EQ(slider.valueToDouble(100000), 1000.0);
    EXPECT_EQ(slider.valueToDouble(-100000), 0.1);
}

TEST_F(LogarithmicSliderTest, UnmappableValuesGoToTheEndsInsteadOfThrowing)
{
    LogarithmicSlider slider(0.1, 1000, 1, 10, 1, Qt::Horizontal);
    struct Case {
        const char* name;
        double value;
        int position;
    };
    // Values without a usable logarithm share the lower end, infinity included. Finite positive
    // ones are not clamped here: 1e300 gives a position far beyond the maximum of 6908.
    const Case cases[] = {
        {"zero", 0.0, -2303},
        {"negative", -5.0, -2303},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), -2303},
        {"infinity", std::numeric_limits<double>::infinity(), -2303},
        // 1000 × 300 × ln(10) = 690775.5
        {"huge", 1e300, 690776},
        {"tiny", 1e-300, -690776},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects 0, so a call that throws before assigning fails the comparison too.
        int position = 0;
        EXPECT_NO_THROW(position = slider.doubleToValue(c.value));
        EXPECT_EQ(position, c.position);
    }
    EXPECT_NO_THROW(slider.setDoubleValue(0.0));
    EXPECT_EQ(slider.value(), slider.minimum());

    // A minimum value the logarithm cannot map puts the lower end at the
    // int range's end.
    std::unique_ptr<LogarithmicSlider> unbounded;
    // Neither 0 nor the start value -1 has a logarithm, so both land on the lower end. The upper
    // end is still computed: 1000 × ln(10) = 2302.6, rounded to 2303.
    EXPECT_NO_THROW(unbounded = std::make_unique<LogarithmicSlider>(0, 10, 1, 10, -1, Qt::Horizontal));
    EXPECT_EQ(unbounded->minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(unbounded->value(), std::numeric_limits<int>::min());
    EXPECT_EQ(unbounded->maximum(), 2303);
}

TEST_F(LogarithmicSliderTest, SpinBoxSlotNeverThrows)
{
    LogarithmicSlider slider(0.1, 1000, 1, 10, 1, Qt::Horizontal);
    std::unique_ptr<RoundedDoubleSpinBox> box(slider.createSpinBox(3, QString()));
    EXPECT_DOUBLE_EQ(box->minimum(), 0.1);
    EXPECT_DOUBLE_EQ(box->maximum(), 1000.0);
    QSignalSpy values(&slider, &LogarithmicSlider::sliderValueChanged);
    // The slot is called directly because the box, whose minimum is 0.1, would not pass on a 0.
    EXPECT_NO_THROW(slider.onSpinBoxValueChanged(0.0));
    EXPECT_EQ(slider.value(), -2303);
    ASSERT_EQ(values.count(), 1);
    // Position -2303 alone would give exp(-2.303), about 0.09996; the signal carries the clamped
    // 0.1.
    EXPECT_DOUBLE_EQ(values[0][0].toDouble(), 0.1);
    box->setValue(100);
    EXPECT_EQ(slider.value(), 4605);   // 1000 × ln(100) = 4605.2
}

} // namespace
