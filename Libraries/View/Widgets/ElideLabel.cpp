#include <Libraries/View/Widgets/ElideLabel.h>

#include <QPainter>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace Libraries::View::Widgets {

ElideLabel::ElideLabel(Qt::TextElideMode elideMode, QWidget* parent) : QLabel(parent), m_elideMode(elideMode)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ElideLabel::setWholeTextCharacters(int characters)
{
    m_wholeTextCharacters = std::max(characters, 0);
    updateGeometry();
}

QSize ElideLabel::minimumSizeHint() const
{
    int minimumWidth = 10;
    if (m_wholeTextCharacters > 0 && !text().isEmpty()) {
        // Eliding measures the text to fractions of a pixel.
        const QFontMetricsF metrics(font());
        const int insets = width() - textRect().width();
        const int whole = int(std::ceil(metrics.horizontalAdvance(text()))) + insets;
        // A lower-case letter stands for an average character: fonts' own
        // average widths run from a third to the whole of it.
        const int limit =
            int(std::ceil(metrics.horizontalAdvance(QString(m_wholeTextCharacters, QLatin1Char('n'))))) + insets;
        minimumWidth = std::max(minimumWidth, std::min(whole, limit));
    }
    return QSize(minimumWidth, QLabel::minimumSizeHint().height());
}

QRect ElideLabel::textRect() const
{
    QStyleOption option;
    option.initFrom(this);
    // Styles without a style sheet know the frame contents only of a frame's
    // own option and answer an empty rectangle here; the label's contents
    // rectangle stands in, so that the text is painted under any style.
    QRect rect = style()->subElementRect(QStyle::SE_FrameContents, &option, this);
    if (!rect.isValid())
        rect = contentsRect();
    return rect.adjusted(2, 0, -3, 0);
}

QString ElideLabel::shownText() const
{
    return fontMetrics().elidedText(text(), m_elideMode, textRect().width());
}

void ElideLabel::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    const QRect rect = textRect();
    const QString shown = option.fontMetrics.elidedText(text(), m_elideMode, rect.width());
    QPainter painter(this);
    // No colour role: the painter's pen, the label's foreground, colours the text.
    style()->drawItemText(&painter, rect, int(alignment()), option.palette, true, shown);
}

} // namespace Libraries::View::Widgets
