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
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);

    QPainter painter(this);
    painter.rotate(90);
    // In the rotated frame x runs down the button and y runs leftwards, so
    // each rectangle is transposed and moved up by the button's width.
    option.rect = QRect(QPoint(bounds.top(), bounds.left()), bounds.size().transposed())
                      .translated(0, -bounds.width());
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    option.rect = QRect(QPoint(contents.top(), contents.left()), contents.size().transposed())
                      .translated(0, -bounds.width());
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}

QSize VerticalDragPushButton::sizeHint() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize textSize(option.fontMetrics.horizontalAdvance(text()), option.fontMetrics.height());
    const QSize padding =
        style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(1000, 1000), this) - QSize(1000, 1000);
    return QSize(textSize.height() + padding.width(), textSize.width() + padding.height());
}

} // namespace Libraries::View::Widgets
