#pragma once
// A push button that layouts never compress below its text: each size hint it
// gives is also made its minimum size, so the minimum follows the text.

#include <QPushButton>

namespace Libraries::View::Widgets {

class IncompressiblePushButton : public QPushButton {
public:
    explicit IncompressiblePushButton(const QString& text);

    QSize sizeHint() const override;
};

} // namespace Libraries::View::Widgets
