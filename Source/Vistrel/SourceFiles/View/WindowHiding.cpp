#include <View/WindowHiding.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace Vistrel::View {

namespace {

// The connection on which the program's windows were made and hidden: its
// X server is the one that shows them.
xcb_connection_t* programConnection()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<xcb_connection_t*>(native->nativeResourceForIntegration(QByteArrayLiteral("connection")))
                  : nullptr;
}

// Returns once the X server has carried out every request that the
// program's connection sent before (the unmapping of the windows just
// hidden), or after `patienceMs`.
void awaitRequestsDone(int patienceMs)
{
    xcb_connection_t* const c = programConnection();
    if (!c || xcb_connection_has_error(c))
        return;
    QElapsedTimer clock;
    clock.start();
    // The server carries out one client's requests in the order they came:
    // the reply to one sent after the unmapping comes once that is done.
    const unsigned int request = xcb_get_input_focus(c).sequence;
    xcb_flush(c);
    // Not xcb_wait_for_reply, which has no limit. Qt's own thread reads the
    // connection (and libxcb reads it here when that thread does not), and
    // libxcb keeps the reply for this request until it is taken: asked for
    // each millisecond, as libxcb tells no one of its coming. Nothing of the
    // program's is delivered meanwhile: no event loop runs here.
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, request, &reply, &error)) {
            std::free(reply);
            std::free(error);
            return;
        }
        if (clock.elapsed() >= patienceMs) {
            // libxcb drops the reply when it comes.
            xcb_discard_reply(c, request);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

void hideFromScreen(QWidget& window, int patienceMs)
{
    // The windows within it first: hiding the window leaves them shown.
    QList<QPointer<QWidget>> windows;
    for (QWidget* child : window.findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible())
            windows.append(child);
    if (window.isVisible())
        windows.append(&window);
    bool unmapped = false;
    for (const QPointer<QWidget>& shown : windows) {
        if (!shown)
            continue;
        unmapped = unmapped || shown->internalWinId() != 0;
        // A dialog or a popup menu that runs an event loop of its own leaves
        // it once that loop is back.
        shown->hide();
    }
    if (!unmapped || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    awaitRequestsDone(patienceMs);
}

} // namespace Vistrel::View
