#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <QPainter>

#include <algorithm>

namespace Libraries::View::Widgets {

ProgressIndicator::ProgressIndicator(QWidget* parent) : QWidget(parent), m_animationTimer(this)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    m_animationTimer.setInterval(40);
    m_animationTimer.setSingleShot(false);
    connect(&m_animationTimer, &QTimer::timeout, this, &ProgressIndicator::onTimerTimeout);
}

void ProgressIndicator::startAnimation()
{
    m_angleStep = 0;
    m_animationTimer.start();
    update();
}

void ProgressIndicator::stopAnimation()
{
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

void ProgressIndicator::paintEvent(QPaintEvent*)
{
    if (!isAnimated())
        return;
    QPainter painter(this);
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
