/*
 * Checks a slider that represents doubles as integer positions of one thousandth each, and the
 * spin box it creates and keeps in step with itself. A change may begin at the slider, at the box
 * or in a setter; the tests follow it to the other side and count signals, so that no change
 * echoes back. Further tests cover the rounding and clamping of the conversion, enabling through a
 * check box, and the size of the rounded spin box.
 */
#include <Libraries/View/Widgets/DoubleSlider.h>
#include <Libraries/View/Widgets/RoundedDoubleSpinBox.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>

namespace {

using Libraries::View::Widgets::DoubleSlider;
using Libraries::View::Widgets::RoundedDoubleSpinBox;

class DoubleSliderTest : public ::testing::Test {
protected:
    viewtest::Application application;
};

TEST_F(DoubleSliderTest, DoubleToValueRoundsHalfAwayFromZeroAndClamps)
{
    // The range of 0 to 1 does not limit the conversion: the cases expect positions such as -3,
    // and 1500 converts back to 1.5.
    const DoubleSlider slider(0, 1, 0.1, 0.1, 0, Qt::Horizontal);
    struct Case {
        const char* name;
        double value;
        int position;
    };
    // Values are multiplied by 1000 and rounded: 0.00025 gives 0.25 and so 0, while 0.0025 gives
    // 2.5 and so 3, mirrored for negatives. 1e10 would give 1e13, beyond an int, and is clamped to
    // its limit. Infinity is not clamped like that but yields 0, as does not-a-number.
    const Case cases[] = {
        {"below half a step", 2.5e-4, 0},
        {"half a step up", 0.0025, 3},
        {"half a step down", -0.0025, -3},
        {"beyond the int range", 1e10, std::numeric_limits<int>::max()},
        {"beyond the int range below", -1e10, std::numeric_limits<int>::min()},
        {"infinity", std::numeric_limits<double>::infinity(), 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
        {"ordinary", 0.1234, 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slider.doubleToValue(c.value), c.position);
    }
    EXPECT_DOUBLE_EQ(slider.valueToDouble(1500), 1.5);
}

TEST_F(DoubleSliderTest, ExposureSliderPositionsAndSpinBox)
{
    // The arguments are minimum, maximum, single step, page step and value; times 1000 they become
    // the positions 0, 2000, 10, 100 and 1000 checked below.
    DoubleSlider slider(0, 2, 0.01, 0.1, 1, Qt::Horizontal);
    EXPECT_EQ(slider.minimum(), 0);
    EXPECT_EQ(slider.maximum(), 2000);
    EXPECT_EQ(slider.singleStep(), 10);
    EXPECT_EQ(slider.pageStep(), 100);
    EXPECT_EQ(slider.value(), 1000);
    EXPECT_EQ(slider.minimumHeight(), 16);
    EXPECT_EQ(slider.orientation(), Qt::Horizontal);

    RoundedDoubleSpinBox* box = slider.createSpinBox(2, " EV");
    // Declared after the slider, the owner is destroyed before it, so the box goes while the
    // slider still exists.
    std::unique_ptr<RoundedDoubleSpinBox> owner(box);
    EXPECT_EQ(slider.spinBox(), box);
    EXPECT_EQ(box->decimals(), 2);
    EXPECT_DOUBLE_EQ(box->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(box->maximum(), 2.0);
    EXPECT_DOUBLE_EQ(box->singleStep(), 0.01);
    EXPECT_DOUBLE_EQ(box->value(), 1.0);
    EXPECT_EQ(box->suffix(), " EV");
    EXPECT_EQ(box->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(box->property("style").toString(), "roundedSpinBox");
}

TEST_F(DoubleSliderTest, SliderMoveUpdatesTheSpinBoxWithoutEchoAndEmitsOnce)
{
    DoubleSlider slider(0, 2, 0.01, 0.1, 1, Qt::Horizontal);
    std::unique_ptr<RoundedDoubleSpinBox> box(slider.createSpinBox(2, QString()));
    QSignalSpy values(&slider, &DoubleSlider::sliderValueChanged);
    // The overload is spelled out for Qt versions in which the spin box has two signals of this
    // name.
    QSignalSpy boxValues(box.get(), qOverload<double>(&QDoubleSpinBox::valueChanged));

    slider.setValue(1500);
    ASSERT_EQ(values.count(), 1);
    EXPECT_DOUBLE_EQ(values[0][0].toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(box->value(), 1.5);
    // The box shows the new value but stays silent; its signal would otherwise lead back to the
    // slider.
    EXPECT_EQ(boxValues.count(), 0);

    // The keyboard moves it by its single step, 0.01.
    QTest::keyClick(&slider, Qt::Key_Right);
    ASSERT_EQ(values.count(), 2);
    EXPECT_DOUBLE_EQ(values[1][0].toDouble(), 1.51);
    EXPECT_DOUBLE_EQ(box->value(), 1.51);
}

TEST_F(DoubleSliderTest, SpinBoxValueIsQuantisedToTheSlider)
{
    // The box gets four decimals and the slider resolves three, so the two can hold different
    // values.
    DoubleSlider slider(0, 1, 0.001, 0.1, 0, Qt::Horizontal);
    std::unique_ptr<RoundedDoubleSpinBox> box(slider.createSpinBox(4, QString()));
    QSignalSpy values(&slider, &DoubleSlider::sliderValueChanged);
    QSignalSpy positions(&slider, &QSlider::valueChanged);

    box->setValue(0.1234);
    EXPECT_EQ(slider.value(), 123);
    ASSERT_EQ(values.count(), 1);
    // Listeners get the value of position 123, not the 0.1234 typed. The box keeps its finer
    // value, as the last check shows.
    EXPECT_DOUBLE_EQ(values[0][0].toDouble(), 0.123);
    // The slider's own signal is blocked, so nothing echoes back.
    EXPECT_EQ(positions.count(), 0);
    EXPECT_DOUBLE_EQ(box->value(), 0.1234);
}

TEST_F(DoubleSliderTest, SetDoubleValueMovesBothAndEmitsNothing)
{
    DoubleSlider slider(0, 2, 0.01, 0.1, 1, Qt::Horizontal);
    std::unique_ptr<RoundedDoubleSpinBox> box(slider.createSpinBox(2, QString()));
    QSignalSpy values(&slider, &DoubleSlider::sliderValueChanged);
    QSignalSpy boxValues(box.get(), qOverload<double>(&QDoubleSpinBox::valueChanged));
    // Unlike a move of the slider, a change made from code is not announced, so callers must not
    // wait for a signal.
    slider.setDoubleValue(0.5);
    EXPECT_EQ(slider.value(), 500);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.5);
    EXPECT_DOUBLE_EQ(box->value(), 0.5);
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(boxValues.count(), 0);

    slider.setDoubleMaximum(3);
    EXPECT_EQ(slider.maximum(), 3000);
    EXPECT_DOUBLE_EQ(box->maximum(), 3.0);
    // Position 500 still lies within 250 to 3000, so tightening the range does not force the value
    // to move.
    slider.setDoubleMinimum(0.25);
    EXPECT_EQ(slider.minimum(), 250);
    EXPECT_DOUBLE_EQ(box->minimum(), 0.25);
}

TEST_F(DoubleSliderTest, CheckBoxSwitchesSliderAndSpinBox)
{
    DoubleSlider slider(0, 2, 0.01, 0.1, 1, Qt::Horizontal);
    std::unique_ptr<RoundedDoubleSpinBox> box(slider.createSpinBox(2, QString()));
    QCheckBox check;
    QObject::connect(&check, &QCheckBox::stateChanged, &slider, &DoubleSlider::onCheckBoxStateChanged);
    // A new check box is already unchecked, and stateChanged fires on changes only. Checking it
    // first makes the unchecking below reach the slider.
    check.setChecked(true);
    check.setChecked(false);
    EXPECT_FALSE(slider.isEnabled());
    EXPECT_FALSE(box->isEnabled());
    check.setTristate(true);
    // The partial state counts as off: only a full check enables the two widgets.
    check.setCheckState(Qt::PartiallyChecked);
    EXPECT_FALSE(slider.isEnabled());
    check.setCheckState(Qt::Checked);
    EXPECT_TRUE(slider.isEnabled());
    EXPECT_TRUE(box->isEnabled());
}

TEST_F(DoubleSliderTest, RoundedSpinBoxIsTwelvePixelsWider)
{
    for (const double maximum : {1.0, 1000.0, 1e6}) {
        SCOPED_TRACE(maximum);
        RoundedDoubleSpinBox rounded;
        QDoubleSpinBox plain;
        // Both boxes get the same decimals, range and value, so any difference in their hints
        // comes from the class alone.
        for (QDoubleSpinBox* box : {static_cast<QDoubleSpinBox*>(&rounded), &plain}) {
            box->setDecimals(3);
            box->setRange(0, maximum);
            box->setValue(maximum / 3);
        }
        // The surplus stays 12 whether the range needs one digit before the point or seven, so it
        // does not scale with the text.
        EXPECT_EQ(rounded.sizeHint().width(), plain.sizeHint().width() + 12);
        EXPECT_EQ(rounded.sizeHint().height(), plain.sizeHint().height());
    }
}

} // namespace
