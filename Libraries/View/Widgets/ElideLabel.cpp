#include <Libraries/View/Widgets/ElideLabel.h>

#include <QPainter>
#include <QStyleOption>

namespace Libraries::View::Widgets {

ElideLabel::ElideLabel(Qt::TextElideMode elideMode, QWidget* parent) : QLabel(parent), m_elideMode(elideMode)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QSize ElideLabel::minimumSizeHint() const
{
    return QSize(10, QLabel::minimumSizeHint().height());
}

void ElideLabel::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    // Styles without a style sheet know the frame contents only of a frame's
    // own option and answer an empty rectangle here; the label's contents
    // rectangle stands in, so that the text is painted under any style.
    QRect rect = style()->subElementRect(QStyle::SE_FrameContents, &option, this);
    if (!rect.isValid())
        rect = contentsRect();
    rect.adjust(2, 0, -3, 0);
    const QString shown = option.fontMetrics.elidedText(text(), m_elideMode, rect.width());
    QPainter painter(this);
    // No colour role: the painter's pen, the label's foreground, colours the text.
    style()->drawItemText(&painter, rect, int(alignment()), option.palette, true, shown);
}

} // namespace Libraries::View::Widgets
