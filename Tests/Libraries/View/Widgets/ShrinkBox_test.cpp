/*
 * Checks a box that wraps one widget and may become narrower than that widget's minimum. The
 * fixture nests a tool bar with three buttons in the box and the box in a pane, and the tests
 * resize the pane and compare geometries. Below the minimum the child keeps its width and is cut
 * off by the box; above it the child fills the box.
 */
#include <Libraries/View/Widgets/ShrinkBox.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>

namespace {

using Libraries::View::Widgets::ShrinkBox;

class ShrinkBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tool bar has no parent yet. The box takes it over and the pane's layout then takes
        // the box, so destroying the pane frees them all.
        auto* layout = new QHBoxLayout(toolBar);
        for (const char* text : {"First button", "Second button", "Third button"})
            layout->addWidget(new QPushButton(text));
        box = new ShrinkBox<QWidget>(toolBar, QSizePolicy::Expanding, QSizePolicy::Minimum);
        auto* paneLayout = new QHBoxLayout(&pane);
        paneLayout->setContentsMargins(0, 0, 0, 0);
        paneLayout->addWidget(box);
    }
    viewtest::Application application;
    QWidget pane;
    QWidget* toolBar = new QWidget;
    ShrinkBox<QWidget>* box = nullptr;
};

TEST_F(ShrinkBoxTest, TakesTheWidgetWithItsStyleAndPolicy)
{
    EXPECT_EQ(box->widget(), toolBar);
    EXPECT_EQ(toolBar->parentWidget(), box);
    EXPECT_EQ(box->property("style").toString(), "shrinkBox");
    EXPECT_EQ(box->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(box->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(box->minimumSizeHint(), QSize(0, 0));
    EXPECT_EQ(box->sizeHint(), toolBar->sizeHint());
}

TEST_F(ShrinkBoxTest, NarrowBoxClipsTheChildInsteadOfSqueezingIt)
{
    const QSize minimum = toolBar->minimumSizeHint();
    // Makes sure that half the minimum is a real squeeze and not a matter of a few pixels.
    ASSERT_GT(minimum.width(), 100);
    pane.resize(minimum.width() / 2, minimum.height());
    pane.show();
    pane.layout()->activate();
    EXPECT_EQ(box->width(), minimum.width() / 2);
    // With a minimum width of 300, say, the pane and the box are 150 wide while the tool bar stays
    // 300 wide, starting at the left edge.
    EXPECT_EQ(toolBar->geometry(), QRect(0, 0, minimum.width(), box->height()));
    EXPECT_EQ(pane.width(), minimum.width() / 2);

    // Wider than the child's minimum: the child fills the box.
    pane.resize(minimum.width() * 2, minimum.height() * 3);
    pane.layout()->activate();
    EXPECT_EQ(toolBar->geometry(), QRect(QPoint(0, 0), box->size()));
    EXPECT_EQ(box->width(), minimum.width() * 2);
}

} // namespace
