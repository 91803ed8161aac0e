/*
 * Caps a word-wrapping label's width when it is built, then answers size hints by laying out the
 * current text within that cap.
 */
#include <Libraries/View/Widgets/WrapLabel.h>

#include <QStyleOption>

namespace Libraries::View::Widgets {

WrapLabel::WrapLabel() : QLabel(nullptr)
{
    setWordWrap(true);
    QStyleOption option;
    option.initFrom(this);
    // With characters averaging 7 pixels the cap is 560 pixels.
    setMaximumWidth(80 * option.fontMetrics.averageCharWidth());
}

WrapLabel::WrapLabel(const QString& text) : WrapLabel()
{
    setText(text);
}

QSize WrapLabel::sizeHint() const
{
    QStyleOption option;
    option.initFrom(this);
    // The height of 2000 is only room for the layout; the result has the height the wrapped text
    // needs.
    const QRect bounds = option.fontMetrics.boundingRect(0, 0, maximumWidth(), 2000, Qt::TextWordWrap, text());
    const QMargins m = contentsMargins();
    const int averageWidth = option.fontMetrics.averageCharWidth();
    return QSize(bounds.width() + 2 * averageWidth + indent() + margin() + m.left() + m.right(),
                 bounds.height() + margin() + m.top() + m.bottom());
}

} // namespace Libraries::View::Widgets
