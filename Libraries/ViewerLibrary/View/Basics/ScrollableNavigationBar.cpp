/*
 * Stacks the navigation buttons in a column over the view and falls back to a scrolled window of
 * them when the view is too low. Setup has an order: add the widgets, mark the group ends, set the
 * sizes, then set the position, because adding and sizing do not lay anything out. After that,
 * view resizes and scroll clicks lead to the same layout pass, which picks one of two layouts and
 * shows or hides the widgets to match. The scroll handlers and the scroll buttons' enabled state
 * are then read back from which end widgets are hidden.
 */
#include <Libraries/ViewerLibrary/View/Basics/ScrollableNavigationBar.h>

#include <QEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>

namespace Libraries::ViewerLibrary::View::Basics {

namespace {

QWidget* makeScrollBox(QWidget* view, QPushButton* button)
{
    auto* box = new QWidget(view);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout takes the button over from the view as a child of the box, so hiding or resizing
    // the box does the same to the button.
    layout->addWidget(button);
    box->setCursor(Qt::ArrowCursor);
    box->hide();
    return box;
}

} // namespace

ScrollableNavigationBar::ScrollableNavigationBar(QWidget* view) : QObject(nullptr), m_view(view)
{
    m_scrollUpButton = createPushButton("scrollUpButton", tr("Scroll buttons up"));
    m_scrollDownButton = createPushButton("scrollDownButton", tr("Scroll buttons down"));
    for (QPushButton* button : {m_scrollUpButton, m_scrollDownButton}) {
        button->setProperty("style", "navigationButtonHalf");
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Holding the button down repeats its click, one step of scrolling each time.
        button->setAutoRepeat(true);
    }
    m_scrollUpBox = makeScrollBox(view, m_scrollUpButton);
    m_scrollDownBox = makeScrollBox(view, m_scrollDownButton);
    connect(m_scrollUpButton, &QPushButton::clicked, this, &ScrollableNavigationBar::onScrollUpButtonClicked);
    connect(m_scrollDownButton, &QPushButton::clicked, this, &ScrollableNavigationBar::onScrollDownButtonClicked);
    view->installEventFilter(this);
}

ScrollableNavigationBar::~ScrollableNavigationBar()
{
    m_widgets.clear();
    m_groupEnds.clear();
}

template <class Button>
Button* ScrollableNavigationBar::createButton(const char* name, const QString& toolTip)
{
    auto* button = new Button(m_view);
    button->setProperty("style", "navigationButton");
    button->setProperty("button", QString::fromLocal8Bit(name));
    button->setToolTip(toolTip);
    button->setCursor(Qt::ArrowCursor);
    button->setAutoFillBackground(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton* ScrollableNavigationBar::createPushButton(const char* name, const QString& toolTip)
{
    return createButton<QPushButton>(name, toolTip);
}

QRadioButton* ScrollableNavigationBar::createRadioButton(const char* name, const QString& toolTip)
{
    return createButton<QRadioButton>(name, toolTip);
}

void ScrollableNavigationBar::addWidget(QWidget* widget)
{
    // The two vectors run in parallel, one flag per widget, and must grow together.
    m_widgets.push_back(widget);
    m_groupEnds.push_back(false);
}

void ScrollableNavigationBar::markLastWidget()
{
    if (!m_groupEnds.empty())
        m_groupEnds.back() = true;
}

void ScrollableNavigationBar::updateButtonSizes()
{
    for (QWidget* widget : m_widgets)
        widget->resize(m_buttonSize);
    const QSize half(m_buttonSize.width(), m_buttonSize.height() / 2);
    m_scrollUpBox->resize(half);
    m_scrollDownBox->resize(half);
}

void ScrollableNavigationBar::setPosition(int x, int y)
{
    m_position = QPoint(x, y);
    updateLayout();
}

QRect ScrollableNavigationBar::occupiedRect() const
{
    // Starts as a null rectangle, which a union ignores, so the result stays null when nothing is
    // shown.
    QRect occupied;
    for (QWidget* widget : m_widgets)
        if (widget->isVisibleTo(m_view))
            occupied |= widget->geometry();
    for (QWidget* box : {m_scrollUpBox, m_scrollDownBox})
        if (box->isVisibleTo(m_view))
            occupied |= box->geometry();
    return occupied;
}

void ScrollableNavigationBar::setArrowCursor()
{
    m_view->setCursor(Qt::ArrowCursor);
}

bool ScrollableNavigationBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize)
        updateLayout();
    // The base class returns false, so the view still handles its own resize.
    return QObject::eventFilter(watched, event);
}

void ScrollableNavigationBar::onScrollUpButtonClicked()
{
    if (m_widgets.empty() || !m_widgets.front()->isHidden())
        return;
    if (m_firstVisible > 0) {
        --m_firstVisible;
        updateLayout();
    }
}

void ScrollableNavigationBar::onScrollDownButtonClicked()
{
    if (m_widgets.empty() || !m_widgets.back()->isHidden())
        return;
    // A loose bound, since the number of widgets that fit is unknown here; the scrolling layout
    // clamps the index.
    if (m_firstVisible < int(m_widgets.size()) - 1) {
        ++m_firstVisible;
        updateLayout();
    }
}

void ScrollableNavigationBar::updateLayout()
{
    const int n = int(m_widgets.size());
    const int groups = int(std::count(m_groupEnds.begin(), m_groupEnds.end(), true));
    // A group end adds two more gaps.
    const int needed = n == 0 ? 0 : n * m_buttonSize.height() + (n - 1 + 2 * groups) * m_spacing;
    // Keeps the top margin free at the bottom too. Ten widgets with two group ends need 10 * 40 +
    // (9 + 4) * 4 = 452 pixels; at y = 10 the view must be at least 472 high to avoid scrolling.
    const int available = m_view->height() - 2 * m_position.y();
    if (available < needed) {
        m_scrollUpBox->show();
        m_scrollDownBox->show();
        layoutWithScrolling();
    } else {
        m_scrollUpBox->hide();
        m_scrollDownBox->hide();
        m_firstVisible = 0;
        layoutAll();
    }
    if (n > 0) {
        // isHidden() reads the widget's own flag, so this also works before the view itself is
        // shown.
        m_scrollUpButton->setEnabled(m_widgets.front()->isHidden());
        m_scrollDownButton->setEnabled(m_widgets.back()->isHidden());
    }
}

void ScrollableNavigationBar::layoutAll()
{
    int y = m_position.y();
    for (std::size_t i = 0; i < m_widgets.size(); ++i) {
        QWidget* widget = m_widgets[i];
        widget->move(m_position.x(), y);
        // Overrides a hide() made elsewhere: each layout pass decides visibility anew.
        widget->show();
        y += widget->height() + (m_groupEnds[i] ? 3 * m_spacing : m_spacing);
    }
}

void ScrollableNavigationBar::layoutWithScrolling()
{
    const int n = int(m_widgets.size());
    const int s = m_spacing;
    // Group gaps are dropped while scrolling. For a 300-pixel view at y = 10, with boxes 20 high,
    // 236 / 44 gives 5 widgets; at least one is shown however low the view is.
    const int visibleCount =
        std::max(1, (m_view->height() + s - 2 * m_position.y() - 2 * s - m_scrollUpBox->height() -
                     m_scrollDownBox->height()) /
                        (s + m_buttonSize.height()));
    // Leaves no empty slots at the end: with ten widgets and the index at 5, a view grown to fit 7
    // pulls it back to 3.
    m_firstVisible = std::max(0, std::min(m_firstVisible, n - visibleCount));

    m_scrollUpBox->move(m_position);
    int y = m_position.y() + m_scrollUpBox->height() + s;
    for (int i = 0; i < n; ++i) {
        QWidget* widget = m_widgets[std::size_t(i)];
        if (i < m_firstVisible || i >= m_firstVisible + visibleCount) {
            widget->hide();
            continue;
        }
        widget->move(m_position.x(), y);
        widget->show();
        y += widget->height() + s;
    }
    m_scrollDownBox->move(m_position.x(), y);
}

} // namespace Libraries::ViewerLibrary::View::Basics
