// ElideLabel and WrapLabel.
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/WrapLabel.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QStyleOption>

namespace {

using Libraries::View::Widgets::ElideLabel;
using Libraries::View::Widgets::WrapLabel;

const QString kLongText = "A rather long scene name that never fits into a narrow tool bar";

// The columns of a label's rendering that hold text ink, as [first, last];
// (-1, -1) when there is none. Rendered without background, on transparent.
std::pair<int, int> inkColumns(QLabel& label)
{
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 0) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

class LabelTest : public ::testing::Test {
protected:
    viewtest::Application application;
};

TEST_F(LabelTest, ElideLabelShrinksToTenPixelsWithItsTextUnchanged)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new ElideLabel(Qt::ElideRight);
    label->setText(kLongText);
    layout->addWidget(label);
    EXPECT_EQ(label->minimumSizeHint().width(), 10);
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
    window.resize(10, 30);
    window.show();
    layout->activate();
    EXPECT_EQ(label->width(), 10);
    EXPECT_EQ(label->text(), kLongText);
}

TEST_F(LabelTest, ElideLabelPaintsTheElidedTextWithinItsWidth)
{
    ElideLabel label(Qt::ElideRight);
    label.setText(kLongText);
    QLabel plain(kLongText);
    for (QLabel* l : {static_cast<QLabel*>(&label), &plain})
        l->resize(120, 24);
    // A plain label cuts the text at its edge; the elided one ends with the
    // ellipsis before its right inset of 3 pixels.
    const auto [plainFirst, plainLast] = inkColumns(plain);
    EXPECT_GE(plainLast, 117);
    const auto [first, last] = inkColumns(label);
    ASSERT_GE(first, 0);
    EXPECT_LT(last, 120 - 3);
    // The start of the text is shown (an elided left end would begin with the
    // ellipsis at the same place, so compare with the text's own start).
    EXPECT_LE(first, plainFirst + 3);
    EXPECT_EQ(label.text(), kLongText);
}

TEST_F(LabelTest, WrapLabelStaysWithinEightyAverageCharacters)
{
    const QString text = QString("word ").repeated(200).trimmed();
    WrapLabel label(text);
    QStyleOption option;
    option.initFrom(&label);
    const int averageWidth = option.fontMetrics.averageCharWidth();
    EXPECT_TRUE(label.wordWrap());
    EXPECT_EQ(label.maximumWidth(), 80 * averageWidth);

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(&label);
    window.resize(3000, 400);
    window.show();
    layout->activate();
    EXPECT_LE(label.width(), 80 * averageWidth);
    // The hint grows in height: several lines for 1000 characters.
    EXPECT_GT(label.sizeHint().height(), 5 * option.fontMetrics.height());
    EXPECT_LE(label.sizeHint().width(), 80 * averageWidth + 2 * averageWidth + label.contentsMargins().left() +
                                            label.contentsMargins().right());

    const WrapLabel shortLabel("OK");
    EXPECT_LT(shortLabel.sizeHint().width(), 10 * averageWidth);
    EXPECT_LT(shortLabel.sizeHint().height(), 2 * option.fontMetrics.height());
    window.hide();
    label.setParent(nullptr);
}

} // namespace
