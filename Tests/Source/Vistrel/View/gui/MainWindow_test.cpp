// The main window on the real X display with the viewer's main view inside:
// the first-start size, a geometry from a screen that is gone, un-maximising,
// the menu button's popup, what closing writes (close button and "Exit"
// alike), a close that leaves the screen before it waits for a busy control
// thread (a dialog open within the window too), a close that waits for no
// display but the program's own, a hide that returns once the X server has
// unmapped the windows, a failing viewer start,
// every busy indicator turning on the background its tool bar shows behind
// it, and the tool bar labels of the panes and of the 3-D view shown whole at
// the default layout in English and German.

#include "ProgramGuiSupport.h"

#include <View/MainWindow.h>
#include <View/Menus/MainMenu.h>
#include <View/WindowHiding.h>

#include <Viewer/Control/Data/LoadStatus.h>
#include <Viewer/Control/ViewerControl.h>
#include <Viewer/View/Environments/EnvironmentsView.h>
#include <Viewer/View/Materials/MaterialsView.h>
#include <Viewer/View/Objects/ObjectsView.h>
#include <Viewer/View/Rendering/RenderingView.h>
#include <Viewer/View/Rendering/SceneToolBar.h>
#include <Viewer/View/ViewerMainView.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>
#include <Viewer/ViewModel/ViewerViewModel.h>

#include <Libraries/Control/Base/ControlThread.h>
#include <Libraries/Control/Base/Controller.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneStatus.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>
#include <Libraries/ViewerLibrary/View/Rendering/PreparationStatus.h>

#include <Libraries/View/Layout/LayoutView.h>
#include <Libraries/View/Widgets/DragPushButton.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <TestPatience.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using Vistrel::View::MainWindow;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings settings;
        settings.remove("MainWindowSize");
        settings.remove("MainWindowState");
    }

    static QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    static void expectOnWorkArea(const QWidget& window)
    {
        const QRect area = workArea();
        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                          << "x" << frame.height();
    }
};

TEST_F(MainWindowTest, FirstStartCoversThreeQuartersByEightyFivePercentCentred)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    const QRect area = workArea();
    const QRect frame = window.frameGeometry();
    EXPECT_NEAR(frame.width(), area.width() * 0.75, 1.0);
    EXPECT_NEAR(frame.height(), area.height() * 0.85, 1.0);
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
    EXPECT_EQ(window.windowTitle(), "LUMERIX Vistrel");
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_NE(window.centralWidget(), nullptr);
    EXPECT_EQ(window.centralWidget(), window.mainView());
    // The common sheet first, the program's own after it.
    EXPECT_TRUE(window.styleSheet().contains("aboutLogoBar"));
    EXPECT_LT(window.styleSheet().indexOf("localToolBar"), window.styleSheet().indexOf("aboutLogoBar"));
}

TEST_F(MainWindowTest, WindowFromAScreenThatIsGoneIsMovedAndShrunkOntoTheScreen)
{
    const QRect area = workArea();
    struct Case {
        const char* what;
        QRect geometry;
    };
    const Case cases[] = {
        {"right of the screen, larger", QRect(area.right() + 500, 200, area.width() + 300, area.height() + 200)},
        {"below and left of it", QRect(-3000, area.bottom() + 400, 900, 700)},
        {"half off the right edge", QRect(area.right() - 300, 100, 900, 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Saved by an earlier run whose window lay there.
            QWidget earlier;
            earlier.setGeometry(c.geometry);
            QSettings().setValue("MainWindowSize", earlier.saveGeometry());
        }
        MainWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
        window.fitToScreen();
        expectOnWorkArea(window);
        EXPECT_LE(window.frameGeometry().width(), std::min(c.geometry.width(), area.width()));
        EXPECT_LE(window.frameGeometry().height(), std::min(c.geometry.height(), area.height()));
    }
}

TEST_F(MainWindowTest, UnmaximisingRefitsAWindowReachingPastTheEdge)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    const QRect area = workArea();
    // Above the main view's minimum size, below the screen's.
    const QSize normal(std::min(area.width() - 100, 1000), std::min(area.height() - 100, 700));
    window.setGeometry(area.right() - 200, area.bottom() - 150, normal.width(), normal.height());
    window.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(window.isMaximized());
    window.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(window.isMaximized());
    expectOnWorkArea(window);
    // Moved, not resized: the whole normal geometry fits.
    EXPECT_EQ(window.geometry().size(), normal);
}

TEST_F(MainWindowTest, MenuButtonOpensFourEntriesBelowItAndEscapeDoesNothing)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    const QRect button(window.mapToGlobal(QPoint(4, 4)), QSize(28, 24));
    QStringList shown;
    QPoint at;
    const QList<programtest::DialogSeen> dialogs = programtest::rejectingDialogs([&] {
        const bool opened = programtest::withPopup(
            [&] { emit window.mainView()->mainMenuButtonClicked(button); },
            [&](QMenu* popup) {
                shown = programtest::entries(popup);
                at = popup->pos();
                QTest::keyClick(popup, Qt::Key_Escape);
            });
        EXPECT_TRUE(opened);
    });
    EXPECT_EQ(shown, (QStringList{"Language...", "Patents and Acknowledgements...", "About...", "|", "Exit"}));
    EXPECT_EQ(at, button.bottomLeft() + QPoint(0, 3));
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(QSettings().contains("MainWindowSize"));
}

TEST_F(MainWindowTest, ExitWritesGeometryAndStateLikeTheCloseButton)
{
    struct Case {
        const char* what;
        bool exitEntry;
    };
    for (const Case& c : {Case{"close button", false}, Case{"Exit", true}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        MainWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
        window.setGeometry(workArea().x() + 60, workArea().y() + 40, 900, 640);
        QTest::qWait(0);
        const QByteArray geometry = window.saveGeometry();
        const QByteArray state = window.saveState(0);
        if (c.exitEntry) {
            Vistrel::View::Menus::MainMenu menu;
            menu.handleAction(menu.exitAction());
        } else {
            window.close();
        }
        EXPECT_FALSE(window.isVisible());
        QSettings settings;
        EXPECT_EQ(settings.value("MainWindowSize").toByteArray(), geometry);
        EXPECT_EQ(settings.value("MainWindowState").toByteArray(), state);
        // The next window opens where this one was.
        MainWindow next;
        EXPECT_EQ(next.geometry(), window.geometry());
    }
}

// What the X server shows of a window, asked on a connection of the test's
// own (any thread): XCB_MAP_STATE_UNMAPPED, _UNVIEWABLE or _VIEWABLE; -1
// when it cannot tell.
int mapStateOnTheServer(xcb_window_t window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    int state = -1;
    if (!xcb_connection_has_error(connection)) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
        if (reply)
            state = reply->map_state;
        std::free(reply);
        std::free(error);
    }
    xcb_disconnect(connection);
    return state;
}

// Work on a control thread that no stop interrupts, as the scenes control's
// draw of an object thumbnail (seconds on two busy cores). It runs until its
// thread's stop reaches it, the moment the close begins to wait for the
// thread, notes there what the X server shows of the watched windows, and
// only then ends (so that the close does not have to give up on it).
class HeldDraw final : public Libraries::Control::Base::Controller {
public:
    explicit HeldDraw(std::vector<xcb_window_t> watched) : m_watched(std::move(watched)) {}

    void run() override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_running = true;
            m_changed.wait(lock, [this] { return m_stopAsked; });
        }
        std::vector<int> states;
        for (const xcb_window_t window : m_watched)
            states.push_back(mapStateOnTheServer(window));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statesAtStop = std::move(states);
        m_ended = true;
    }

    void stop() override
    {
        Controller::stop();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopAsked = true;
        }
        m_changed.notify_all();
    }

    bool running() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_running;
    }
    bool ended() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ended;
    }
    // Each watched window's map state when the stop came; empty before.
    std::vector<int> statesAtStop() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statesAtStop;
    }

private:
    const std::vector<xcb_window_t> m_watched;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_stopAsked = false;
    bool m_ended = false;
    std::vector<int> m_statesAtStop;
};

// Closing the main window while the scenes control's thread is busy with
// work its stop cannot interrupt: the window (and a dialog open within it,
// whose loop a TERM's close runs from) is off the X server's screen before
// the close waits for that thread, and the threads end after it.
TEST_F(MainWindowTest, ClosingLeavesTheScreenBeforeWaitingForABusyThread)
{
    struct Case {
        const char* what;
        bool fromADialog;
    };
    for (const Case& c : {Case{"the window closed", false}, Case{"closed from an error dialog's loop", true}}) {
        SCOPED_TRACE(c.what);
        MainWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
        const auto id = xcb_window_t(window.winId());
        ASSERT_EQ(mapStateOnTheServer(id), XCB_MAP_STATE_VIEWABLE);
        // The error display's dialog: the main view is its parent.
        QMessageBox dialog(QMessageBox::Critical, "Error", "The material could not be loaded.", QMessageBox::Ok,
                           window.mainView());
        std::vector<xcb_window_t> watched{id};
        if (c.fromADialog)
            watched.push_back(xcb_window_t(dialog.winId()));
        const auto held = std::make_shared<HeldDraw>(watched);
        auto& scenes = window.mainView()->viewModel()->control()->scenesControl()->controlThread();
        scenes.enqueue(held);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held->running(); }, lxtest::kPatienceMs));

        if (c.fromADialog) {
            bool dialogShown = false;
            QTimer::singleShot(0, &dialog, [&] {
                dialogShown = QTest::qWaitForWindowExposed(&dialog, lxtest::kPatienceMs) &&
                              mapStateOnTheServer(watched[1]) == XCB_MAP_STATE_VIEWABLE;
                window.close();
                // As a TERM's close does after the window's.
                if (dialog.isVisible())
                    dialog.reject();
            });
            dialog.exec();
            ASSERT_TRUE(dialogShown);
        } else {
            window.close();
        }
        EXPECT_TRUE(held->ended()) << "the close returned before the thread ended";
        EXPECT_EQ(held->statesAtStop(), std::vector<int>(watched.size(), XCB_MAP_STATE_UNMAPPED))
            << "still on the screen when the close began to wait for the thread";
        EXPECT_TRUE(window.threadsEnded());
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(mapStateOnTheServer(id), XCB_MAP_STATE_UNMAPPED);
    }
}

// An X display that takes connections and never answers, as a server that
// hangs does: an abstract Unix socket under the name of display :n, which
// libxcb tries first, for an n that no server on this machine uses. What it
// took goes when it is destroyed, or once the tests' patience has passed, so
// that a client stuck on it comes free (its test then fails, not hangs).
class SilentDisplay {
public:
    SilentDisplay()
    {
        for (int n = 4000; n < 4100 && m_listener < 0; ++n) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            if (QFile::exists(QString::fromStdString(path)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path[0] stays 0: the abstract name, without its final 0.
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 16) == 0) {
                m_listener = fd;
                m_name = ":" + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
        if (m_listener >= 0 && ::pipe2(m_wake, O_CLOEXEC) == 0)
            m_holder = std::thread([this] { hold(); });
        else
            m_name.clear();
    }
    ~SilentDisplay()
    {
        if (m_holder.joinable()) {
            const char byte = 0;
            static_cast<void>(::write(m_wake[1], &byte, 1));
            m_holder.join();
        }
        for (const int fd : {m_listener, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    // ":n"; empty when none could be made.
    const std::string& name() const { return m_name; }
    // Whether the patience passed while it held its connections.
    bool gaveUp() const { return m_gaveUp.load(); }

private:
    void hold()
    {
        std::vector<int> taken;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lxtest::kPatienceMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                m_gaveUp.store(true);
                break;
            }
            pollfd ready[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(ready, 2, int(left)) < 0 && errno != EINTR)
                break;
            if (ready[1].revents != 0)
                break;
            if ((ready[0].revents & POLLIN) != 0) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    taken.push_back(fd);
            }
        }
        for (const int fd : taken)
            ::close(fd);
    }

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::string m_name;
    std::atomic<bool> m_gaveUp{false};
    std::thread m_holder;
};

// DISPLAY names `display` while this lives, then what it named before.
class DisplayNamed {
public:
    explicit DisplayNamed(const std::string& display)
        : m_wasSet(qEnvironmentVariableIsSet("DISPLAY")), m_before(qgetenv("DISPLAY"))
    {
        qputenv("DISPLAY", QByteArray::fromStdString(display));
    }
    ~DisplayNamed()
    {
        if (m_wasSet)
            qputenv("DISPLAY", m_before);
        else
            qunsetenv("DISPLAY");
    }
    DisplayNamed(const DisplayNamed&) = delete;
    DisplayNamed& operator=(const DisplayNamed&) = delete;

private:
    const bool m_wasSet;
    const QByteArray m_before;
};

// The close while DISPLAY names another display than the program's own (as
// when the program runs with "-display"), whose server takes the connection
// and never answers: the window leaves its own display's screen and the
// close returns without waiting for the other one.
TEST_F(MainWindowTest, ClosingWaitsForNoDisplayButTheProgramsOwn)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    const auto id = xcb_window_t(window.winId());
    const SilentDisplay silent;
    ASSERT_FALSE(silent.name().empty()) << "no display number free for the silent display";
    {
        const DisplayNamed other(silent.name());
        window.close();
    }
    EXPECT_FALSE(silent.gaveUp()) << "the close waited for the display that DISPLAY named";
    EXPECT_TRUE(window.threadsEnded());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(mapStateOnTheServer(id), XCB_MAP_STATE_UNMAPPED);
}

// A connection of the test's own to the X server (the program's) that has
// grabbed it: the server carries out no other client's request until the
// grab ends.
class ServerGrab {
public:
    ServerGrab() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_grab_server(m_connection);
        // In force once a later request of this connection is answered.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        m_held = !xcb_connection_has_error(m_connection);
    }
    // Ends the grab too, released or not.
    ~ServerGrab() { xcb_disconnect(m_connection); }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

    bool held() const { return m_held; }
    // Once; any thread.
    void release()
    {
        xcb_ungrab_server(m_connection);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* const m_connection;
    bool m_held = false;
};

// Calls `seen` on the GUI thread when the watched widget is hidden.
class HideWatch final : public QObject {
public:
    explicit HideWatch(std::function<void()> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            m_seen();
        return QObject::eventFilter(watched, event);
    }

private:
    const std::function<void()> m_seen;
};

// The hide returns only once the X server has unmapped the windows: a grab
// of the server holds back the program's unmapping until the test lets it
// go, from another thread, once the last window's hide was asked for and the
// hide has not returned for a while (one that does not wait returns at
// once). The hide's patience lies far beyond the grab, so that only the
// server's answer ends its wait. The window within is not modal: a modal
// window's hide asks the server where the pointer is, which the grab would
// hold up.
TEST_F(MainWindowTest, HidingReturnsOnceTheServerHasUnmappedTheWindows)
{
    QWidget window;
    window.setGeometry(workArea().x() + 80, workArea().y() + 60, 400, 300);
    QWidget within(&window, Qt::Tool);
    within.setGeometry(workArea().x() + 120, workArea().y() + 100, 200, 120);
    window.show();
    within.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&within, lxtest::kPatienceMs));
    const std::vector<xcb_window_t> ids{xcb_window_t(window.winId()), xcb_window_t(within.winId())};
    for (const xcb_window_t id : ids)
        ASSERT_EQ(mapStateOnTheServer(id), XCB_MAP_STATE_VIEWABLE);

    std::mutex mutex;
    std::condition_variable changed;
    bool hideAsked = false;
    bool hideReturned = false;
    bool hideAskedBeforeRelease = false;
    std::atomic<bool> releasing{false};
    HideWatch watch([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            hideAsked = true;
        }
        changed.notify_all();
    });
    window.installEventFilter(&watch);
    ServerGrab grab;
    ASSERT_TRUE(grab.held());
    std::thread releaser([&] {
        std::unique_lock<std::mutex> lock(mutex);
        hideAskedBeforeRelease =
            changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [&] { return hideAsked; });
        // A hide that does not wait for the server returns meanwhile.
        changed.wait_for(lock, std::chrono::seconds(2), [&] { return hideReturned; });
        releasing.store(true);
        lock.unlock();
        grab.release();
    });
    Vistrel::View::hideFromScreen(window, 10 * lxtest::kPatienceMs);
    const bool releasedFirst = releasing.load();
    {
        std::lock_guard<std::mutex> lock(mutex);
        hideReturned = true;
    }
    changed.notify_all();
    releaser.join();
    window.removeEventFilter(&watch);

    EXPECT_TRUE(hideAskedBeforeRelease) << "the window's hide was not asked for while the server was held";
    EXPECT_TRUE(releasedFirst) << "the hide returned while the server still held the windows";
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(within.isVisible());
    for (const xcb_window_t id : ids)
        EXPECT_EQ(mapStateOnTheServer(id), XCB_MAP_STATE_UNMAPPED);
}

TEST_F(MainWindowTest, ExceptionInTheViewersStartIsShownAndTheWindowStaysUsable)
{
    MainWindow window;
    window.setBeforeStartHook([] { throw std::runtime_error("The viewer could not start its loads."); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    const QList<programtest::DialogSeen> dialogs = programtest::rejectingDialogs([&] { window.startViewer(); });
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].parent, &window);
    EXPECT_TRUE(dialogs[0].texts.join('\n').contains("The viewer could not start its loads.")) << dialogs[0].texts.join('\n').toStdString();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isEnabled());
    // Still usable: the menu opens and closes.
    const bool opened = programtest::withPopup(
        [&] { emit window.mainView()->mainMenuButtonClicked(QRect(window.mapToGlobal(QPoint(4, 4)), QSize(28, 24))); },
        [](QMenu* popup) { QTest::keyClick(popup, Qt::Key_Escape); });
    EXPECT_TRUE(opened);
}

TEST_F(MainWindowTest, EveryBusyIndicatorTurnsOnTheBackgroundItsToolBarShows)
{
    // The indicators paint what lies behind them themselves while they turn
    // (native windows of their own): with the program's style sheets, their
    // corners, which the spokes never reach, show what the toolkit paints
    // there while they are stopped.
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    const auto indicators = window.findChildren<Libraries::View::Widgets::ProgressIndicator*>();
    // The scene's tool bar and the three panes' at least.
    EXPECT_GE(indicators.size(), 4);
    for (auto* indicator : indicators) {
        SCOPED_TRACE(indicator->parentWidget()->metaObject()->className());
        // The panes that start folded are opened for this.
        for (QWidget* widget = indicator; widget != &window; widget = widget->parentWidget())
            widget->show();
        // A tool bar's busy state hides what overlaps its indicator (the
        // panes' item counts).
        for (QWidget* sibling : indicator->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (sibling != indicator && sibling->geometry().intersects(indicator->geometry()))
                sibling->hide();
        QApplication::processEvents();
        ASSERT_TRUE(indicator->isVisible());
        const QRect area(indicator->mapTo(&window, QPoint(0, 0)), indicator->size());
        ASSERT_EQ(area.size(), QSize(20, 20));
        const QImage behind = window.grab(area).toImage();
        indicator->startAnimation();
        const QImage animated = window.grab(area).toImage();
        indicator->stopAnimation();
        EXPECT_NE(animated, behind);
        const int r = area.width() - 1;
        const int b = area.height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b)})
            EXPECT_EQ(QColor(animated.pixel(corner)), QColor(behind.pixel(corner)))
                << corner.x() << "," << corner.y();
    }
}

// The labels of the tool bars below `root` that are shown with a text, each
// with the width its whole text needs beyond the width it has (0 when it
// fits).
QStringList cutLabels(const QWidget* root)
{
    QStringList cut;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        bool inToolBar = false;
        for (const QWidget* w = label; w && !inToolBar; w = w->parentWidget())
            inToolBar = QByteArray(w->metaObject()->className()).endsWith("ToolBar");
        if (!inToolBar)
            continue;
        // An eliding label says what it paints; a plain one needs the whole width.
        if (const auto* elide = dynamic_cast<const Libraries::View::Widgets::ElideLabel*>(label)) {
            if (elide->shownText() != label->text())
                cut << QStringLiteral("\"%1\" shows as \"%2\" (%3 pixels wide, asks for at least %4)")
                           .arg(label->text(), elide->shownText())
                           .arg(label->width())
                           .arg(label->minimumSizeHint().width());
            continue;
        }
        const int margin = label->margin();
        const int width = label->contentsRect().adjusted(margin, margin, -margin, -margin).width();
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed > width)
            cut << QStringLiteral("\"%1\" has %2 of %3 pixels").arg(label->text()).arg(width).arg(needed);
    }
    return cut;
}

// The pane's "Loading..." as the installed catalogue has it.
QString loadingText(const char* context)
{
    return QCoreApplication::translate(context, "Loading...");
}

bool showsText(const QWidget* root, const QString& text)
{
    const auto labels = root->findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(),
                       [&text](const QLabel* label) { return label->isVisible() && label->text() == text; });
}

TEST_F(MainWindowTest, EveryPaneToolBarLabelShowsItsWholeTextInBothLanguages)
{
    namespace Data = Vistrel::Viewer::Control::Data;
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "German" : "English");
        QTranslator catalogue;
        if (german) {
            ASSERT_TRUE(catalogue.load("Vistrel_de", QCoreApplication::applicationDirPath() + "/Translations"));
            ASSERT_TRUE(QCoreApplication::installTranslator(&catalogue));
        }
        // The default layout: the first start's window size and pane width.
        MainWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
        auto* view = window.mainView();
        const auto started = std::make_shared<Data::LoadStatus>(Data::LoadStatus::Started, std::wstring());
        const auto finished = std::make_shared<Data::LoadStatus>(Data::LoadStatus::Finished, std::wstring());
        // Each pane hears of its loads from its view model.
        const auto& models = *view->viewModel();
        const std::pair<QWidget*, std::function<void(const Data::LoadStatusPtr&)>> panes[] = {
            {view->materialsView(), [&models](const auto& s) { emit models.materialsViewModel()->loadStatusChanged(s); }},
            {view->objectsView(), [&models](const auto& s) { emit models.objectsViewModel()->loadStatusChanged(s); }},
            {view->environmentsView(),
             [&models](const auto& s) { emit models.environmentsViewModel()->loadStatusChanged(s); }},
        };
        const char* const contexts[] = {"Vistrel::Viewer::View::Materials::MaterialsListView",
                                        "Vistrel::Viewer::View::Objects::ObjectsListView",
                                        "Vistrel::Viewer::View::Environments::EnvironmentsListView"};
        const auto& entries = view->layoutView()->sideViewEntries(Libraries::View::Layout::Left);
        ASSERT_EQ(entries.size(), std::size(panes));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(entries[i]->name.toStdString());
            if (!panes[i].first->isVisible())
                QTest::mouseClick(entries[i]->button, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return panes[i].first->isVisible(); }, lxtest::kPatienceMs));
            // Loading, shown once the tool bar's delay has passed, then the count.
            panes[i].second(started);
            ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(panes[i].first, loadingText(contexts[i])); }, lxtest::kPatienceMs));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            EXPECT_EQ(cutLabels(panes[i].first), QStringList()) << cutLabels(panes[i].first).join('\n').toStdString();
            panes[i].second(finished);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            EXPECT_EQ(cutLabels(panes[i].first), QStringList()) << cutLabels(panes[i].first).join('\n').toStdString();
        }

        // The 3-D view's tool bar beside the panes: its "Loading..." after
        // the load's delay, then what each preparation step says (the
        // engine's step numbers two digits wide).
        auto* rendering = view->renderingView();
        ASSERT_TRUE(rendering->isVisible());
        auto* sceneToolBar = rendering->sceneToolBar();
        const auto shown = [sceneToolBar](const QString& text) {
            return QTest::qWaitFor([&] { return showsText(sceneToolBar, text); }, lxtest::kPatienceMs);
        };
        const auto expectWhole = [sceneToolBar](const QString& text) {
            SCOPED_TRACE(text.toStdString());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QStringList cut = cutLabels(sceneToolBar);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        };
        using SceneStatus = Libraries::ViewerLibrary::Control::Data::SceneStatus;
        rendering->onLoadStatusChanged(std::make_shared<SceneStatus>(SceneStatus::ReadScene, SceneStatus::Started, L""));
        const QString sceneLoading = QCoreApplication::translate("Vistrel::Viewer::View::Rendering::RenderingView", "Loading...");
        ASSERT_TRUE(shown(sceneLoading));
        expectWhole(sceneLoading);
        rendering->onLoadStatusChanged(std::make_shared<SceneStatus>(SceneStatus::ReadScene, SceneStatus::Finished, L""));
        using Libraries::ViewerLibrary::View::Rendering::PreparationStatus;
        const auto preparing = [rendering](const std::wstring& message) {
            auto status = std::make_shared<PreparationStatus>();
            status->message = message;
            rendering->onPreparationStatusChanged(status);
        };
        const char* const scene = "Libraries::ViewerLibrary::View::Scene::SceneRenderingMainView";
        const std::pair<std::wstring, QString> steps[] = {
            {L"", QCoreApplication::translate(scene, "Preparing...")},
            {L"Prefiltering environment (10/10)...",
             QCoreApplication::translate(scene, "Filtering the environment for the lighting (%1 of %2)...")
                 .arg(10)
                 .arg(10)},
            {L"Loading prefiltered environment (10/10)...",
             QCoreApplication::translate(scene, "Reading the filtered environment (%1 of %2)...").arg(10).arg(10)},
            {L"Prefiltering environment with GGX kernel...",
             QCoreApplication::translate(scene, "Filtering the environment for the lighting...")},
        };
        for (const auto& [message, text] : steps) {
            preparing(message);
            ASSERT_TRUE(shown(text)) << text.toStdString();
            expectWhole(text);
        }
        auto prepared = std::make_shared<PreparationStatus>();
        prepared->state = PreparationStatus::Prepared;
        rendering->onPreparationStatusChanged(prepared);
        expectWhole(QString());
        QCoreApplication::removeTranslator(&catalogue);
    }
}

TEST_F(MainWindowTest, SavedScreenIsThePrimaryWithoutOrWithUnreadableGeometry)
{
    const int primary = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
    EXPECT_EQ(MainWindow::savedScreenNumber(), primary);
    QSettings().setValue("MainWindowSize", QByteArray("not a geometry"));
    EXPECT_EQ(MainWindow::savedScreenNumber(), primary);
}

TEST_F(MainWindowTest, EveryResourceTheProgramNamesOpens)
{
    // Once the main window stands, every bundle it and its panes use is
    // registered.
    MainWindow window;
    for (const char* path : {
             ":/Main/Images/Splash Logo.png", ":/Main/Images/Orvex Logo.png", ":/Main/Images/Colvane Logo.png",
             ":/Main/Images/Orvex Icon.png", ":/Main/Styles/MainStylesheet.qss",
             ":/Libraries/View/Styles/Common/CommonStylesheet.qss",
             ":/Libraries/View/Styles/ThumbnailLists/ThumbnailListStylesheet.qss",
             ":/Libraries/View/Styles/NavigationButtons/NavigationButtonStylesheet.qss",
             ":/Viewer/Environments/Images/PointLight.png",
             ":/Libraries/Materials/MaterialListViews/Images/Catalog.png",
             ":/Libraries/Materials/MaterialListViews/Images/Folder.png",
             ":/Libraries/Materials/MaterialListViews/Images/Unsupported.png",
             ":/Libraries/Materials/MaterialListViews/Images/Device.png",
             ":/Libraries/Materials/MaterialListViews/Images/Checkerboard.png",
             ":/Libraries/Materials/MaterialListViews/Images/Approved.png",
             ":/Libraries/Materials/MaterialListViews/Images/NotApproved.png"}) {
        SCOPED_TRACE(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_GT(file.size(), 0);
    }
}

} // namespace
