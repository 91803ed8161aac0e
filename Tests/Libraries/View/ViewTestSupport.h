#pragma once
// What the toolkit's suites share: one QApplication for the process (on Qt's
// offscreen platform unless the environment names another) and a window that
// is shown and active, so that focus and key events reach its widgets.

#include <QWidget>

namespace viewtest {

// Creates the process's QApplication on first use.
void ensureApplication();

// As the first member of a fixture: the application exists before the
// fixture's widget members are made.
struct Application {
    Application() { ensureApplication(); }
};

// Shows the window and waits until it is the active window; false when it
// never became active.
bool showActive(QWidget& window);

} // namespace viewtest
