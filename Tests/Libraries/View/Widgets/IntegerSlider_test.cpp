/*
 * Checks a slider for whole numbers: its constructor arguments reach the matching properties, an
 * outside change is signalled once even when a receiver changes the value again, and
 * setIntegerValue stays silent. Each test builds its own slider on top of the fixture's
 * application object, and the last two count emissions with QSignalSpy.
 */
#include <Libraries/View/Widgets/IntegerSlider.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using Libraries::View::Widgets::IntegerSlider;

class IntegerSliderTest : public ::testing::Test {
protected:
    viewtest::Application application;
};

TEST_F(IntegerSliderTest, TakesItsArgumentsAsGiven)
{
    const IntegerSlider slider(100, 256, 1, 10, 178, Qt::Horizontal);
    EXPECT_EQ(slider.minimum(), 100);
    EXPECT_EQ(slider.maximum(), 256);
    EXPECT_EQ(slider.singleStep(), 1);
    EXPECT_EQ(slider.pageStep(), 10);
    EXPECT_EQ(slider.integerValue(), 178);
    EXPECT_EQ(slider.minimumHeight(), 16);
}

TEST_F(IntegerSliderTest, NestedChangeFromAReceiverIsNotSignalledAgain)
{
    IntegerSlider slider(0, 100, 1, 10, 50, Qt::Horizontal);
    QSignalSpy values(&slider, &IntegerSlider::sliderValueChanged);
    // A receiver that snaps the value to even numbers.
    QObject::connect(&slider, &IntegerSlider::sliderValueChanged, [&slider](int value) {
        if (value % 2)
            slider.setValue(value + 1);
    });
    // 61 is odd, so the receiver sets 62 while the signal for 61 is still being delivered. The
    // slider ends at 62, but the spy holds one entry, 61.
    slider.setValue(61);
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values[0][0].toInt(), 61);
    EXPECT_EQ(slider.integerValue(), 62);

    slider.setValue(70);
    ASSERT_EQ(values.count(), 2);
    EXPECT_EQ(values[1][0].toInt(), 70);

    // Unlike setIntegerValue, this slot does signal. 80 is even, so no snapping follows.
    slider.onSpinBoxValueChanged(80);
    ASSERT_EQ(values.count(), 3);
    EXPECT_EQ(values[2][0].toInt(), 80);
    EXPECT_EQ(slider.integerValue(), 80);
}

TEST_F(IntegerSliderTest, SetIntegerValueEmitsNothing)
{
    IntegerSlider slider(0, 100, 1, 10, 50, Qt::Horizontal);
    QSignalSpy values(&slider, &IntegerSlider::sliderValueChanged);
    QSignalSpy positions(&slider, &QSlider::valueChanged);
    slider.setIntegerValue(20);
    EXPECT_EQ(slider.integerValue(), 20);
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(positions.count(), 0);
}

} // namespace
