#pragma once
// What the toolkit's suites share: one QApplication for the process (on Qt's
// offscreen platform unless the environment names another) and a window that
// is shown and active, so that focus and key events reach its widgets.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QImage;
class QPushButton;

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

// Tests that need another environment (LANG, a fresh settings folder) run in a
// child process: the suite runs itself with only that test, which is named
// DISABLED_... and skips unless isChildProcess() (so that the normal run
// leaves it out). `environment` holds NAME=value entries set for the child;
// the child's LC_ALL and LC_TIME are removed so that LANG decides.
struct ChildResult {
    int exitCode = -1;
    QString output;
};
ChildResult runChildTest(const QString& fullTestName, const QStringList& environment);
bool isChildProcess();

// Closes every message box that shows up while `action` runs (a modal box
// would otherwise wait for the user) and returns the texts they showed.
QStringList closingMessageBoxes(const std::function<void()>& action);

// The number of distinct colours of an image.
int colourCount(const QImage& image);

// The push button of `window` showing `text`; null when there is none.
QPushButton* buttonWithText(QWidget* window, const QString& text);

// Saves a screenshot under the build's Tests/renders folder (kept as a CI
// artefact); false when it cannot be written.
bool saveScreenshot(const QImage& image, const QString& name);

} // namespace viewtest
