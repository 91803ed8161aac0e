#pragma once
// A box that scrolls one widget (a side pane's stack of pages): margins of 2
// around a scroll area that resizes its content, and 2 again around the
// content. A hidden content asks for no room at all, so a splitter pane made
// of the box can shrink to nothing.

#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace Libraries::View::Widgets {

template <class T>
class ScrollBox : public QWidget {
public:
    // Takes the widget into the box.
    explicit ScrollBox(T* content, QWidget* parent = nullptr) : QWidget(parent), m_content(content)
    {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(2, 2, 2, 2);
        outer->setSpacing(0);
        auto* area = new QScrollArea(this);
        area->setWidgetResizable(true);
        auto* inner = new QWidget();
        auto* innerLayout = new QVBoxLayout(inner);
        innerLayout->setContentsMargins(2, 2, 2, 2);
        innerLayout->setSpacing(0);
        innerLayout->addWidget(m_content);
        area->setWidget(inner);
        outer->addWidget(area);
    }

    T* content() const noexcept { return m_content; }

    QSize sizeHint() const override
    {
        if (m_content->isHidden())
            return QSize(0, 0);
        return layout()->minimumSize().expandedTo(m_content->sizeHint() + QSize(8, 8));
    }
    QSize minimumSizeHint() const override
    {
        if (m_content->isHidden())
            return QSize(0, 0);
        return layout()->minimumSize();
    }

private:
    T* m_content;
};

} // namespace Libraries::View::Widgets
