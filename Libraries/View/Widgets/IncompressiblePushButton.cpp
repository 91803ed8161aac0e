#include <Libraries/View/Widgets/IncompressiblePushButton.h>

namespace Libraries::View::Widgets {

IncompressiblePushButton::IncompressiblePushButton(const QString& text) : QPushButton(text, nullptr) {}

QSize IncompressiblePushButton::sizeHint() const
{
    const QSize hint = QPushButton::sizeHint();
    // A layout asks for the hint whenever the text or style changes; the
    // minimum is kept in step there.
    const_cast<IncompressiblePushButton*>(this)->setMinimumSize(hint);
    return hint;
}

} // namespace Libraries::View::Widgets
