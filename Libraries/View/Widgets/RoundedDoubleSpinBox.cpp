/*
 * Tags the spin box with the property its style sheet rule matches and widens its size hint.
 */
#include <Libraries/View/Widgets/RoundedDoubleSpinBox.h>

namespace Libraries::View::Widgets {

RoundedDoubleSpinBox::RoundedDoubleSpinBox() : QDoubleSpinBox(nullptr)
{
    setProperty("style", "roundedSpinBox");
}

QSize RoundedDoubleSpinBox::sizeHint() const
{
    return QDoubleSpinBox::sizeHint() + QSize(12, 0);
}

} // namespace Libraries::View::Widgets
