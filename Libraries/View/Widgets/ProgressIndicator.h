#pragma once
// The tool bars' busy indicator: 12 spokes around the centre, the leading one
// opaque and the others fading behind it, turning one step (30 degrees) every
// 40 ms while animated. Nothing is painted while it is stopped. It is a
// native child window that, while animated, paints the backgrounds of its
// ancestors behind its spokes itself, so that its steps are shown without
// recomposing the whole window around it.

#include <QColor>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace Libraries::View::Widgets {

class ProgressIndicator : public QWidget {
    Q_OBJECT

public:
    explicit ProgressIndicator(QWidget* parent = nullptr);

    // Starts with the leading spoke at angle 0.
    void startAnimation();
    void stopAnimation();
    bool isAnimated() const;
    // The spokes' colour; invalid until set.
    void setColor(const QColor& color);
    const QColor& color() const noexcept { return m_color; }

    // 20 × 20 pixels.
    QSize sizeHint() const override;

public slots:
    // One step of the animation.
    void onTimerTimeout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintBackground(QPainter& painter) const;

    QColor m_color;
    QTimer m_animationTimer;
    int m_spokeCount = 12;
    int m_angleStep = 0;
};

} // namespace Libraries::View::Widgets
