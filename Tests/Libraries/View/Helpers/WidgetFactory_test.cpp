/*
 * Checks that the factory functions build the right widget, set it up and put it into the
 * requested grid cell. Each test calls them on a fresh grid and reads the result back from the
 * widget itself, and for placement from the grid through the fixture's position(). The numbers
 * passed after the grid are row, column and column span, except for the spin box, which takes no
 * span; every position checked has a row span of 1.
 */
#include <Libraries/View/Helpers/WidgetFactory.h>

#include <Libraries/View/Widgets/DoubleSlider.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/View/Widgets/LogarithmicSlider.h>
#include <Libraries/View/Widgets/RoundedDoubleSpinBox.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

namespace Helpers = Libraries::View::Helpers;
namespace Widgets = Libraries::View::Widgets;

// Gives each test an empty page with a grid. The widgets the factory adds become children of the
// page, so they go away with it and no test deletes them.
class WidgetFactoryTest : public ::testing::Test {
protected:
    // (row, column, row span, column span) of the widget in the grid.
    std::array<int, 4> position(QWidget* widget) const
    {
        // Stays at -1 throughout for a widget that is not in the grid, so a misplaced widget fails
        // the comparison instead of passing as cell (0, 0).
        std::array<int, 4> p{-1, -1, -1, -1};
        const int index = grid->indexOf(widget);
        if (index >= 0)
            grid->getItemPosition(index, &p[0], &p[1], &p[2], &p[3]);
        return p;
    }
    // Members are built in this order and destroyed in reverse, so the application is there before
    // the page and outlives it. Qt allows no widget without an application object.
    viewtest::Application application;
    QWidget page;
    QGridLayout* grid = new QGridLayout(&page);
};

TEST_F(WidgetFactoryTest, LabelsCarryTheirStyleAlignmentAndMargins)
{
    QLabel* label = Helpers::addLabel("Exposure:", grid, 0, 1, 2, false);
    EXPECT_EQ(label->parentWidget(), &page);
    EXPECT_EQ(label->text(), "Exposure:");
    EXPECT_EQ(label->property("style").toString(), "textLabel");
    EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(label->contentsMargins(), QMargins(0, 0, 6, 0));
    EXPECT_TRUE(label->styleSheet().isEmpty());
    // From the arguments 0, 1, 2: row 0, column 1, one row high, two columns wide.
    EXPECT_EQ(position(label), (std::array<int, 4>{0, 1, 1, 2}));
    // The text alignment belongs to the label only. The grid item has none, so the label fills its
    // cell.
    EXPECT_EQ(grid->itemAt(grid->indexOf(label))->alignment(), Qt::Alignment());

    QLabel* bold = Helpers::addLabel("Name", Qt::AlignLeft | Qt::AlignTop, grid, 1, 0, 1, true);
    EXPECT_EQ(bold->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(bold->styleSheet(), "font: bold;");

    QLabel* title = Helpers::addTitleLabel("Settings", grid, 2, 0, 3, 12, 4);
    EXPECT_EQ(title->property("style").toString(), "titleLabel");
    EXPECT_EQ(title->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // The last two arguments, 12 and 4, come back as the top and bottom margins.
    EXPECT_EQ(title->styleSheet(), "margin-top: 12; margin-bottom: 4;");
    EXPECT_EQ(position(title), (std::array<int, 4>{2, 0, 1, 3}));

    Widgets::ElideLabel* elide = Helpers::addElideLabel(Qt::ElideMiddle, grid, 3, 0, 1, true);
    EXPECT_TRUE(elide->text().isEmpty());
    EXPECT_EQ(elide->elideMode(), Qt::ElideMiddle);
    EXPECT_EQ(elide->property("style").toString(), "textLabel");
    EXPECT_EQ(elide->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(elide->styleSheet(), "font: bold;");
}

TEST_F(WidgetFactoryTest, FieldsAndButtonsArePlaced)
{
    QLineEdit* edit = Helpers::addLineEdit(grid, 0, 0, 2);
    QCheckBox* check = Helpers::addCheckBox("Shadows", grid, 1, 0, 1);
    QRadioButton* radio = Helpers::addRadioButton("Orbit", grid, 1, 1, 1);
    Widgets::IncompressiblePushButton* button = Helpers::addPushButton("Reset", grid, 2, 1, 1);
    EXPECT_EQ(position(edit), (std::array<int, 4>{0, 0, 1, 2}));
    EXPECT_EQ(check->text(), "Shadows");
    EXPECT_EQ(position(check), (std::array<int, 4>{1, 0, 1, 1}));
    EXPECT_EQ(radio->text(), "Orbit");
    EXPECT_EQ(position(radio), (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(button->text(), "Reset");
    EXPECT_EQ(position(button), (std::array<int, 4>{2, 1, 1, 1}));
}

TEST_F(WidgetFactoryTest, SlidersAreHorizontalAndTheSpinBoxGoesBesideThem)
{
    Widgets::DoubleSlider* exposure = Helpers::addDoubleSlider(0, 2, 0.01, 0.1, 1.0, grid, 0, 0, 1);
    EXPECT_EQ(exposure->orientation(), Qt::Horizontal);
    // The slider counts in whole thousandths: the upper bound 2 times 1000 is 2000.
    EXPECT_EQ(exposure->maximum(), 2000);
    Widgets::RoundedDoubleSpinBox* box = Helpers::addSliderSpinBox(exposure, 2, grid, 0, 1);
    // The slider must know its box as well; placing the two side by side would not link them.
    EXPECT_EQ(exposure->spinBox(), box);
    EXPECT_TRUE(box->suffix().isEmpty());
    EXPECT_EQ(box->decimals(), 2);
    EXPECT_EQ(position(box), (std::array<int, 4>{0, 1, 1, 1}));

    Widgets::LogarithmicSlider* scale = Helpers::addLogarithmicSlider(0.1, 1000, 1, 10, 1.0, grid, 1, 0, 2);
    EXPECT_EQ(scale->orientation(), Qt::Horizontal);
    // The position is the natural logarithm times 1000: ln(0.1) is about -2.3026, which rounds to
    // -2303. Cutting off the fraction would give -2302.
    EXPECT_EQ(scale->minimum(), -2303);
    EXPECT_EQ(position(scale), (std::array<int, 4>{1, 0, 1, 2}));

    Widgets::IntegerSlider* size = Helpers::addIntegerSlider(160, 400, 1, 10, 280, grid, 2, 0, 1);
    EXPECT_EQ(size->orientation(), Qt::Horizontal);
    EXPECT_EQ(size->integerValue(), 280);
    EXPECT_EQ(size->minimumHeight(), 16);
}

} // namespace
