#include <Libraries/View/Widgets/DragPushButton.h>

#include <QDragEnterEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace Libraries::View::Widgets {

DragPushButton::DragPushButton(const QString& text) : IncompressiblePushButton(text), m_hoverTimer(this)
{
    setAcceptDrops(true);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(500);
    connect(&m_hoverTimer, &QTimer::timeout, this, &DragPushButton::onTimerTimeout);
}

void DragPushButton::dragEnterEvent(QDragEnterEvent* event)
{
    QWidget::dragEnterEvent(event);
    m_hoverTimer.start();
    // Accepted, so that the button keeps receiving the drag's events, but
    // with no drop action: nothing can be dropped here.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void DragPushButton::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    m_hoverTimer.stop();
}

void DragPushButton::onTimerTimeout()
{
    if (!(isCheckable() && isChecked()))
        click();
}

VerticalDragPushButton::VerticalDragPushButton(const QString& text) : DragPushButton(text) {}

void VerticalDragPushButton::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect bounds = option.rect;

    QPainter painter(this);
    painter.rotate(90);
    // In the rotated frame x runs down the button and y runs leftwards: the
    // button is laid out there as a horizontal one of transposed size, so
    // paddings and images of a style sheet follow the text's direction.
    option.rect = QRect(QPoint(0, -bounds.width()), bounds.size().transposed());
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    option.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}

QSize VerticalDragPushButton::sizeHint() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize textSize(option.fontMetrics.horizontalAdvance(text()), option.fontMetrics.height());
    const QSize padding =
        style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(1000, 1000), this) - QSize(1000, 1000);
    // The horizontal button's size, turned.
    return (textSize + padding).transposed();
}

} // namespace Libraries::View::Widgets
