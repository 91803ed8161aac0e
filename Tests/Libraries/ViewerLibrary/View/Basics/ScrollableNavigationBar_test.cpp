/*
 * Checks how a column of 40-pixel buttons adapts to the height of its parent view. The fixture
 * fills a 600 by 600 widget with buttons; the tests then change the view's height or click the
 * scroll buttons and read back geometry, visibility and enabled state. If everything fits, the
 * buttons stand in spaced groups without scroll boxes. Otherwise a run of consecutive buttons
 * appears between two boxes, and each click moves it by one.
 */
#include <Libraries/ViewerLibrary/View/Basics/ScrollableNavigationBar.h>

#include "../../../View/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QVariant>

#include <memory>

namespace {

using Libraries::ViewerLibrary::View::Basics::ScrollableNavigationBar;

// Nine buttons in three groups of three, as the navigation view makes them.
class ScrollableNavigationBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(600, 600);
        view.show();
        bar = std::make_unique<ScrollableNavigationBar>(&view);
        for (int i = 0; i < 9; ++i) {
            const std::string name = "button" + std::to_string(i);
            // Odd indices become radio buttons. The cast gives both branches a common type, as
            // neither button pointer converts to the other.
            QWidget* button = i % 2 ? static_cast<QWidget*>(bar->createRadioButton(name.c_str(), "tip"))
                                    : bar->createPushButton(name.c_str(), "tip");
            bar->addWidget(button);
            if (i == 2 || i == 5)
                bar->markLastWidget();
        }
        bar->updateButtonSizes();
        bar->setPosition(20, 20);
    }

    void resizeView(int height)
    {
        // The bar is not called here: it has to follow the view's size by itself, which the tests
        // check straight after this call.
        view.resize(600, height);
    }

    std::vector<int> shown() const
    {
        std::vector<int> result;
        for (std::size_t i = 0; i < bar->widgets().size(); ++i)
            if (!bar->widgets()[i]->isHidden())
                result.push_back(int(i));
        return result;
    }

    // Declaration order matters: Qt needs the application before any widget, and reverse
    // destruction removes the bar while its view still exists.
    viewtest::Application application;
    QWidget view;
    std::unique_ptr<ScrollableNavigationBar> bar;
};

TEST_F(ScrollableNavigationBarTest, ButtonsAreStyledChildrenOfTheView)
{
    QPushButton* button = bar->createPushButton("reset", "Reset the camera");
    EXPECT_EQ(button->parentWidget(), &view);
    EXPECT_EQ(button->property("style").toString(), "navigationButton");
    EXPECT_EQ(button->property("button").toString(), "reset");
    EXPECT_EQ(button->toolTip(), "Reset the camera");
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(button->autoFillBackground());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    QRadioButton* radio = bar->createRadioButton("orbit", "Orbit");
    EXPECT_EQ(radio->property("style").toString(), "navigationButton");

    EXPECT_EQ(bar->scrollUpButton()->property("style").toString(), "navigationButtonHalf");
    EXPECT_EQ(bar->scrollUpButton()->property("button").toString(), "scrollUpButton");
    EXPECT_EQ(bar->scrollUpButton()->toolTip(), "Scroll buttons up");
    EXPECT_EQ(bar->scrollDownButton()->toolTip(), "Scroll buttons down");
    EXPECT_TRUE(bar->scrollDownButton()->autoRepeat());
    EXPECT_EQ(bar->scrollUpButton()->parentWidget(), bar->scrollUpBox());
    EXPECT_EQ(bar->scrollUpBox()->parentWidget(), &view);
    EXPECT_EQ(bar->scrollUpBox()->size(), QSize(40, 20));
    EXPECT_EQ(bar->scrollDownBox()->size(), QSize(40, 20));
}

TEST_F(ScrollableNavigationBarTest, TallEnoughViewShowsAllButtonsInGroups)
{
    // 9 × 40 + (8 + 2 × 2) × 4 = 408 pixels below y = 20 and above 20 from the bottom.
    resizeView(448);
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(bar->scrollUpBox()->isHidden());
    EXPECT_TRUE(bar->scrollDownBox()->isHidden());
    // Steps are 44 within a group and 52 between groups, where the gap is 12 instead of 4.
    const int expectedY[] = {20, 64, 108, 160, 204, 248, 300, 344, 388};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bar->widgets()[std::size_t(i)]->geometry(), QRect(20, expectedY[i], 40, 40));
    }
    EXPECT_EQ(bar->occupiedRect(), QRect(20, 20, 40, 408));

    // One pixel less leaves 447 − 20 − 20 = 407 for the 408 needed, so both boxes appear.
    resizeView(447);
    EXPECT_FALSE(bar->scrollUpBox()->isHidden());
    EXPECT_FALSE(bar->scrollDownBox()->isHidden());
}

TEST_F(ScrollableNavigationBarTest, LowViewScrollsToTheLastButtonAndBack)
{
    // (300 + 4 − 40 − 8 − 20 − 20) / 44 = 4 buttons fit between the boxes.
    resizeView(300);
    ASSERT_FALSE(bar->scrollUpBox()->isHidden());
    EXPECT_EQ(bar->scrollUpBox()->geometry(), QRect(20, 20, 40, 20));
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3}));
    // The upper box ends at 40 and a gap of 4 follows, giving 44. Button 3 lies at 44 + 3 × 44 =
    // 176, so the wider group gap after button 2 is dropped while scrolling.
    EXPECT_EQ(bar->widgets()[0]->pos(), QPoint(20, 44));
    EXPECT_EQ(bar->widgets()[3]->pos(), QPoint(20, 176));
    EXPECT_EQ(bar->scrollDownBox()->geometry(), QRect(20, 220, 40, 20));
    EXPECT_FALSE(bar->scrollUpButton()->isEnabled());
    EXPECT_TRUE(bar->scrollDownButton()->isEnabled());

    int clicks = 0;
    // The limit of 20 ends the loop if the button never becomes disabled. With four of nine
    // buttons showing, the first visible index can rise to 9 − 4 = 5, hence five clicks.
    while (bar->scrollDownButton()->isEnabled() && clicks < 20) {
        bar->scrollDownButton()->click();
        ++clicks;
    }
    EXPECT_EQ(clicks, 5);
    EXPECT_EQ(shown(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_TRUE(bar->scrollUpButton()->isEnabled());
    // Further scrolling down does nothing.
    bar->onScrollDownButtonClicked();
    EXPECT_EQ(bar->firstVisible(), 5);

    clicks = 0;
    while (bar->scrollUpButton()->isEnabled() && clicks < 20) {
        bar->scrollUpButton()->click();
        ++clicks;
    }
    EXPECT_EQ(clicks, 5);
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3}));
    // Calling the slot directly bypasses the disabled button, so the bar itself has to stop at
    // index 0.
    bar->onScrollUpButtonClicked();
    EXPECT_EQ(bar->firstVisible(), 0);

    // Growing the view again shows all and forgets the scrolling.
    resizeView(600);
    EXPECT_EQ(shown().size(), 9u);
    EXPECT_EQ(bar->firstVisible(), 0);
}

TEST_F(ScrollableNavigationBarTest, VeryLowViewStillShowsOneButton)
{
    bar->scrollDownButton()->click();
    resizeView(60);
    // The calculation for low views gives 60 + 4 − 40 − 8 − 20 − 20 = −24 pixels, room for none,
    // yet one button has to stay.
    EXPECT_EQ(shown().size(), 1u);
}

} // namespace
