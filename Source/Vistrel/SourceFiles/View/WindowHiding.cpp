#include <View/WindowHiding.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <poll.h>

namespace Vistrel::View {

namespace {

struct Disconnect {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Whether the server shows `window` mapped: false once it is unmapped, and
// for a window it does not know.
bool mappedOnServer(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    const bool mapped = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    std::free(error);
    return mapped;
}

// Returns once the X server has unmapped every window of `windows` (whose
// unmap requests the program's connection has sent), or after the patience.
void awaitUnmapped(const std::vector<xcb_window_t>& windows)
{
    QElapsedTimer clock;
    clock.start();
    const Connection connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t* const c = connection.get();
    if (xcb_connection_has_error(c))
        return;
    // Each window's unmapping is reported to this connection from here on,
    // and only then is its state asked: none is missed between the two.
    // (A window the server does not know answers with an error, ignored.)
    const std::uint32_t structureChanges = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (const xcb_window_t window : windows)
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &structureChanges);
    std::vector<xcb_window_t> shown;
    for (const xcb_window_t window : windows)
        if (mappedOnServer(c, window))
            shown.push_back(window);
    const auto gone = [&shown](xcb_window_t window) {
        shown.erase(std::remove(shown.begin(), shown.end(), window), shown.end());
    };
    while (!shown.empty()) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            switch (event->response_type & 0x7f) {
            case XCB_UNMAP_NOTIFY:
                gone(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
                break;
            case XCB_DESTROY_NOTIFY:
                gone(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
                break;
            default:
                break;
            }
            std::free(event);
        }
        const qint64 remaining = kHidingPatienceMs - clock.elapsed();
        if (shown.empty() || xcb_connection_has_error(c) || remaining <= 0)
            return;
        pollfd readable = {xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&readable, 1, int(remaining)) < 0 && errno != EINTR)
            return;
    }
}

} // namespace

void hideFromScreen(QWidget& window)
{
    // The windows within it first: hiding the window leaves them shown.
    QList<QPointer<QWidget>> windows;
    for (QWidget* child : window.findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible())
            windows.append(child);
    if (window.isVisible())
        windows.append(&window);
    std::vector<xcb_window_t> native;
    for (const QPointer<QWidget>& shown : windows) {
        if (!shown)
            continue;
        if (const WId id = shown->internalWinId())
            native.push_back(xcb_window_t(id));
        // A dialog or a popup menu that runs an event loop of its own leaves
        // it once that loop is back.
        shown->hide();
    }
    if (native.empty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    awaitUnmapped(native);
}

} // namespace Vistrel::View
