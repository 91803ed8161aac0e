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

// Hides `window` and every window shown within it (a dialog or a popup menu
// that one of its widgets opened, a view of it shown full screen), and
// returns once the display no longer shows any of them: on X11, once the X
// server reports each of them unmapped, asked on a connection of this
// function's own, so that none of the program's events is delivered
// meanwhile. A server that has not done so within kHidingPatienceMs is left
// to do it on its own (the server normally answers within a millisecond;
// the limit only keeps one that does not answer from holding the caller).
// Other platforms: hidden only. The X server is the one DISPLAY names. GUI
// thread.
void hideFromScreen(QWidget& window);

inline constexpr int kHidingPatienceMs = 1000;

} // namespace Vistrel::View
