#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QVector>

#include <algorithm>

namespace Libraries::View::Widgets {

ProgressIndicator::ProgressIndicator(QWidget* parent) : QWidget(parent), m_animationTimer(this)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    // A window of its own (and only its own: its ancestors stay without;
    // the program keeps their siblings without too). In a window that holds
    // an OpenGL widget, every update that reaches the window is shown by
    // composing the whole window anew with OpenGL: 25 times a second while
    // the indicator turns, which on a software renderer took a third of two
    // cores from the very loads it stands for. While it turns it paints what
    // lies behind it itself (opaque), so that its steps stay in its own small
    // window.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    m_animationTimer.setInterval(40);
    m_animationTimer.setSingleShot(false);
    connect(&m_animationTimer, &QTimer::timeout, this, &ProgressIndicator::onTimerTimeout);
}

void ProgressIndicator::startAnimation()
{
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    m_angleStep = 0;
    m_animationTimer.start();
    update();
}

void ProgressIndicator::stopAnimation()
{
    // Stopped it paints nothing: what lies behind shows as the toolkit
    // paints it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_animationTimer.stop();
    update();
}

bool ProgressIndicator::isAnimated() const
{
    return m_animationTimer.isActive();
}

void ProgressIndicator::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize ProgressIndicator::sizeHint() const
{
    return QSize(20, 20);
}

void ProgressIndicator::onTimerTimeout()
{
    m_angleStep = (m_angleStep + 1) % m_spokeCount;
    update();
}

void ProgressIndicator::paintBackground(QPainter& painter) const
{
    // The backgrounds of the ancestors, the window's first, as the toolkit
    // paints them: the window and each widget that fills its background
    // with its palette's brush, each styled one (the style sheet's rules)
    // with the style's widget background. What an ancestor's own paint
    // event would add is left out: the tool bars that hold an indicator and
    // their containers paint nothing of their own, and a sibling that
    // overlaps the indicator is hidden while it turns.
    QVector<const QWidget*> ancestors;
    for (const QWidget* widget = isWindow() ? this : parentWidget(); widget;
         widget = widget->isWindow() ? nullptr : widget->parentWidget())
        ancestors.prepend(widget);
    for (const QWidget* ancestor : ancestors) {
        painter.save();
        painter.translate(-mapTo(ancestor, QPoint(0, 0)));
        if ((ancestor->isWindow() && !ancestor->testAttribute(Qt::WA_NoSystemBackground)) ||
            ancestor->autoFillBackground())
            painter.fillRect(ancestor->rect(), ancestor->palette().brush(ancestor->backgroundRole()));
        if (ancestor->testAttribute(Qt::WA_StyledBackground)) {
            QStyleOption option;
            option.initFrom(ancestor);
            ancestor->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, ancestor);
        }
        painter.restore();
    }
}

void ProgressIndicator::paintEvent(QPaintEvent*)
{
    if (!isAnimated())
        return;
    QPainter painter(this);
    paintBackground(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int radius = std::min(width(), height()) / 2;
    const int spokeWidth = radius / 5;
    const int spokeLength = radius - radius / 3 - 1;
    const int corner = radius / 10;
    for (int i = 0; i < m_spokeCount; ++i) {
        QColor spoke = m_color;
        spoke.setAlphaF(1.0 - (double(i) / m_spokeCount) * 0.8);
        painter.setBrush(spoke);
        painter.save();
        painter.translate(QRectF(rect()).center());
        painter.rotate(double(m_angleStep - i) * 360.0 / m_spokeCount);
        painter.drawRoundedRect(-corner, 1 - radius, spokeWidth, spokeLength, corner, corner, Qt::AbsoluteSize);
        painter.restore();
    }
}

} // namespace Libraries::View::Widgets
