#pragma once
// A label for long messages (the error dialog's): it wraps at word boundaries,
// is never wider than 80 average characters of its font, and its size hint
// fits the wrapped text, so that it grows in height instead of width.

#include <QLabel>

namespace Libraries::View::Widgets {

class WrapLabel : public QLabel {
public:
    WrapLabel();
    explicit WrapLabel(const QString& text);

    QSize sizeHint() const override;
};

} // namespace Libraries::View::Widgets
