#include <Libraries/View/Widgets/ProgressIndicator.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTimer>

namespace {

using Libraries::View::Widgets::ProgressIndicator;

// The indicator's own painting, without background, on transparent.
QImage paint(ProgressIndicator& indicator)
{
    QImage image(indicator.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    indicator.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool blank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

class ProgressIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        indicator.setColor(Qt::white);
        indicator.resize(indicator.sizeHint());
    }
    viewtest::Application application;
    ProgressIndicator indicator;
};

TEST_F(ProgressIndicatorTest, IsTwentyPixelsSquareAndFixed)
{
    EXPECT_EQ(indicator.sizeHint(), QSize(20, 20));
    EXPECT_EQ(indicator.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(indicator.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(indicator.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(indicator.color(), QColor(Qt::white));
}

TEST_F(ProgressIndicatorTest, PaintsNothingWhenStopped)
{
    EXPECT_FALSE(indicator.isAnimated());
    EXPECT_TRUE(blank(paint(indicator)));
    indicator.startAnimation();
    EXPECT_FALSE(blank(paint(indicator)));
    indicator.stopAnimation();
    EXPECT_FALSE(indicator.isAnimated());
    EXPECT_TRUE(blank(paint(indicator)));
}

TEST_F(ProgressIndicatorTest, TurnsOneStepPerTickAndStartsAtAngleZero)
{
    indicator.startAnimation();
    EXPECT_TRUE(indicator.isAnimated());
    const QImage start = paint(indicator);
    indicator.onTimerTimeout();
    const QImage next = paint(indicator);
    EXPECT_NE(start, next);
    // A full turn of twelve steps comes back to the start.
    for (int i = 1; i < 12; ++i)
        indicator.onTimerTimeout();
    EXPECT_EQ(paint(indicator), start);

    indicator.onTimerTimeout();
    indicator.stopAnimation();
    indicator.startAnimation();
    EXPECT_EQ(paint(indicator), start);

    // The timer drives it every 40 ms.
    auto* timer = indicator.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 40);
    QSignalSpy ticks(timer, &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_NE(paint(indicator), start);
}

} // namespace
