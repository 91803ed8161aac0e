#pragma once
// A label for texts that may not fit (scene and folder names in tool bars): it
// paints its text elided to the width it has and can shrink to 10 pixels. Only
// the painting is shortened; text() keeps the whole text.

#include <QLabel>

namespace Libraries::View::Widgets {

class ElideLabel : public QLabel {
public:
    explicit ElideLabel(Qt::TextElideMode elideMode, QWidget* parent = nullptr);

    Qt::TextElideMode elideMode() const noexcept { return m_elideMode; }
    // Width 10, height of QLabel's minimum size hint.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_elideMode;
};

} // namespace Libraries::View::Widgets
