#pragma once
// Window and screen look-ups for dialogs and message boxes, alerting the user,
// and sizing a window to a fraction of its screen.

class QMainWindow;
class QScreen;
class QWidget;
class QWindow;

namespace Libraries::View::Helpers {

// The first top-level widget that is a QMainWindow; null when there is none.
QMainWindow* mainWindow();
// The widget itself when it is a QMainWindow, else its nearest ancestor that
// is one, else its outermost ancestor; null for null.
QWidget* enclosingMainWindow(QWidget* widget);
// The outermost ancestor (the widget itself when it has no parent); null for null.
QWidget* topLevelWidget(QWidget* widget);
// The native window of the widget's window; null for null or without one.
QWindow* windowHandle(QWidget* widget);
// The screen of windowHandle(widget); null without a native window.
QScreen* screenOf(QWidget* widget);
// Flashes the main window's task-bar entry until it is activated; beeps too
// when asked.
void alertUser(bool beep);
// Sizes the window's frame to the fractions of its screen's work area (each
// at most the whole and not below 0) and centres it there.
void resizeToScreenFraction(QWidget* window, double widthFraction, double heightFraction);

} // namespace Libraries::View::Helpers
