#pragma once
// Taking a window off the screen before the GUI thread blocks.
//
// hide() hands the request to the window system and returns; the X server
// carries it out once it has read it. A caller that then holds the GUI
// thread (the main window's close, which waits for the worker threads, up to
// seconds each) must know that the window has gone by then: one still shown
// would stand unchanged on the screen, the program seemingly hung.

class QWidget;

namespace Vistrel::View {

inline constexpr int kHidingPatienceMs = 1000;

// Hides `window` and every window shown within it (a dialog or a popup menu
// that one of its widgets opened, a view of it shown full screen), and
// returns once the display no longer shows any of them: on X11, once the X
// server has carried out their unmapping, asked on the program's own
// connection to it (the display its windows are on, whatever DISPLAY names),
// without delivering any of the program's events meanwhile. A server that
// has not answered within `patienceMs` is left to do it on its own (it
// normally answers within a millisecond; the limit only keeps one that does
// not answer from holding the caller; tests raise it). Other platforms:
// hidden only. GUI thread.
void hideFromScreen(QWidget& window, int patienceMs = kHidingPatienceMs);

} // namespace Vistrel::View
