#include <Libraries/View/Widgets/TreeViewEditorWidget.h>

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QStyleOption>

namespace Libraries::View::Widgets {

TreeViewEditorWidget::TreeViewEditorWidget() : QWidget(nullptr)
{
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(application, &QApplication::focusChanged, this, &TreeViewEditorWidget::onFocusChanged);
}

bool TreeViewEditorWidget::event(QEvent* event)
{
    // Only focus given to the container itself is passed on: when the focus
    // entered the subtree at a child (a click into the second field), that
    // child keeps it.
    const QWidget* focused = QApplication::focusWidget();
    if (event->type() == QEvent::FocusIn && !(focused && focused != this && isAncestorOf(focused))) {
        for (QObject* child : children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && widget->focusPolicy() != Qt::NoFocus) {
                widget->setFocus();
                break;
            }
        }
    }
    return QWidget::event(event);
}

void TreeViewEditorWidget::onFocusChanged(QWidget* oldFocusWidget, QWidget* newFocusWidget)
{
    // The widget itself counts as inside (QWidget::isAncestorOf).
    const bool wasInside = oldFocusWidget && isAncestorOf(oldFocusWidget);
    const bool isInside = newFocusWidget && isAncestorOf(newFocusWidget);
    if (wasInside && !isInside) {
        QFocusEvent focusOut(QEvent::FocusOut, Qt::NoFocusReason);
        QCoreApplication::sendEvent(this, &focusOut);
    } else if (isInside && !wasInside) {
        QFocusEvent focusIn(QEvent::FocusIn, Qt::NoFocusReason);
        QCoreApplication::sendEvent(this, &focusIn);
    }
}

void TreeViewEditorWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace Libraries::View::Widgets
