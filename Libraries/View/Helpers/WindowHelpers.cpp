/*
 * Finds the window, native handle or screen that belongs to a widget by walking up the parent
 * chain, and uses Qt's window geometry to place a window on its screen. The look-ups accept null
 * and pass it on, so they can be chained, whereas the resizing function needs a real window.
 */
#include <Libraries/View/Helpers/WindowHelpers.h>

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace Libraries::View::Helpers {

QMainWindow* mainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(widget))
            return window;
    return nullptr;
}

QWidget* enclosingMainWindow(QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* outermost = widget;
    // The walk starts at the widget itself and remembers the last one visited, which is the
    // outermost ancestor once the parents run out.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QMainWindow*>(w))
            return w;
        outermost = w;
    }
    return outermost;
}

QWidget* topLevelWidget(QWidget* widget)
{
    if (!widget)
        return nullptr;
    while (QWidget* parent = widget->parentWidget())
        widget = parent;
    return widget;
}

QWindow* windowHandle(QWidget* widget)
{
    return widget ? widget->window()->windowHandle() : nullptr;
}

QScreen* screenOf(QWidget* widget)
{
    QWindow* handle = windowHandle(widget);
    return handle ? handle->screen() : nullptr;
}

void alertUser(bool beep)
{
    QApplication::alert(mainWindow(), 0);
    if (beep)
        QApplication::beep();
}

void resizeToScreenFraction(QWidget* window, double widthFraction, double heightFraction)
{
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Truncates to whole pixels and caps at the full extent; results below 1 become 0.
    auto extent = [](int whole, double fraction) {
        const int part = std::min(int(whole * fraction), whole);
        return part < 1 ? 0 : part;
    };
    int w = extent(area.width(), widthFraction);
    int h = extent(area.height(), heightFraction);
    int x = area.x() + (area.width() - w) / 2;
    int y = area.y() + (area.height() - h) / 2;
    const QRect geometry = window->geometry();
    const QRect frame = window->frameGeometry();
    // With an area 1920 wide from x 0 and fraction 0.5, w is 960 and x 480; 8-pixel side borders
    // turn these into 944 and 488.
    if (geometry.isValid() && frame.isValid()) {
        // The frame, not the client area, gets the computed rectangle.
        x += geometry.x() - frame.x();
        y += geometry.y() - frame.y();
        w += geometry.width() - frame.width();
        h += geometry.height() - frame.height();
    }
    window->setGeometry(x, y, w, h);
}

} // namespace Libraries::View::Helpers
