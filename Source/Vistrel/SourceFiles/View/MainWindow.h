#pragma once
// The program's only top-level window: title, icon and style sheets, the
// viewer's main view as its central widget, its geometry remembered between
// runs and its frame kept on the screen. It has no menu bar; the main view's
// menu button opens the program's menu. Its close saves the geometry and
// state, takes the window off the screen (with any dialog or menu open in
// it) and only then stops the viewer's threads, which may take seconds.

#include <QMainWindow>
#include <QRect>

#include <functional>

namespace Vistrel::Viewer::View {
class ViewerMainView;
}

namespace Vistrel::View {

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds the main view (with it every control thread) and restores the
    // saved geometry and state.
    MainWindow();
    ~MainWindow() override;

    // The screen on which the saved main-window geometry lies; the primary
    // screen when none is saved or it cannot be restored.
    static int savedScreenNumber();

    // Called once right after the window is shown: fits it to its screen and
    // starts the viewer's loads. A std::exception on the way is shown in an
    // error dialog; the window stays usable.
    void startViewer();
    // Keeps the frame on its screen's work area (nothing while maximised).
    void fitToScreen();

    Vistrel::Viewer::View::ViewerMainView* mainView() const noexcept { return m_centralView; }
    // False when closing gave up on a worker thread that did not end within
    // its limit (it still runs).
    bool threadsEnded() const noexcept { return m_threadsEnded; }

    // For tests: runs inside startViewer just before the main view starts,
    // where a throw stands for a failing start.
    void setBeforeStartHook(std::function<void()> hook) { m_beforeStart = std::move(hook); }

public slots:
    // Opens the program's menu 3 pixels below the button (global rectangle);
    // returns once the chosen entry has been handled.
    void onMainMenuButtonClicked(QRect menuButtonRect);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void restoreWindow();

    Vistrel::Viewer::View::ViewerMainView* m_centralView = nullptr;
    std::function<void()> m_beforeStart;
    bool m_threadsEnded = true;
};

} // namespace Vistrel::View
