#pragma once
// A box around one widget (a pane's tool bar) that lets the pane become
// narrower than the widget's minimum width: the box asks for no minimum size,
// and the widget keeps at least its own minimum size and is clipped at the
// box's right and bottom edges instead of being squeezed.

#include <QResizeEvent>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace Libraries::View::Widgets {

template <class T>
class ShrinkBox : public QWidget {
public:
    // Takes the widget as its only child; style "shrinkBox".
    ShrinkBox(T* widget, QSizePolicy::Policy horizontalPolicy, QSizePolicy::Policy verticalPolicy)
        : QWidget(nullptr), m_widget(widget)
    {
        m_widget->setParent(this);
        setProperty("style", "shrinkBox");
        setSizePolicy(horizontalPolicy, verticalPolicy);
    }

    T* widget() const noexcept { return m_widget; }

    QSize minimumSizeHint() const override { return QSize(0, 0); }
    QSize sizeHint() const override { return m_widget->sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const QSize minimum = m_widget->minimumSizeHint();
        m_widget->setGeometry(0, 0, std::max(width(), minimum.width()), std::max(height(), minimum.height()));
    }

private:
    T* m_widget;
};

} // namespace Libraries::View::Widgets
