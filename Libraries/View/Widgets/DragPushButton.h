#pragma once
// Push buttons that open what they stand for while the user drags something
// towards it: a drag resting on the button for 500 ms clicks it, unless the
// button is checkable and already checked (an expanded side view stays as it
// is). No drop is offered on the button itself.

#include <Libraries/View/Widgets/IncompressiblePushButton.h>

#include <QTimer>

namespace Libraries::View::Widgets {

class DragPushButton : public IncompressiblePushButton {
    Q_OBJECT

public:
    explicit DragPushButton(const QString& text);

public slots:
    void onTimerTimeout();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;

private:
    QTimer m_hoverTimer;
};

// A DragPushButton painted turned by 90 degrees (clockwise; the text reads from
// top to bottom), for side bars; its size hint is transposed accordingly.
class VerticalDragPushButton : public DragPushButton {
public:
    explicit VerticalDragPushButton(const QString& text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Libraries::View::Widgets
