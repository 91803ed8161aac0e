#pragma once
// Drags with the real pointer on the test's X display, for the tests of drag
// and drop between widgets. The pointer is moved and its buttons pressed
// through the XTest extension on an X connection of the driver's own, so the
// test process neither forks nor waits for another program while the drag's
// own event loop (QDrag::exec) runs on the same thread. Each step goes on
// once the widgets have seen the previous one (the press, the move, the drag
// at the target).

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QWidget;

namespace lxtest {

// Runs xdotool with the arguments; true when it ended well. (For single
// clicks and moves outside a drag; the drags themselves do not fork.)
bool xdotool(const QStringList& arguments);

struct PointerDrag {
    QPoint from;           // global position of the press
    QPoint to;             // global position of the release
    QString button = "1";  // the X button: "1" left, "3" right
    // Run before each press (the first and those of a new start), for a
    // state the press needs: a release without a drag is a click, which
    // changes the source's selection.
    std::function<void()> beforePress;
    // Whether the source has started its drag (its QDrag exists).
    std::function<bool()> dragStarted;
    // Asked while the pointer is over `to`, each time the target has heard of
    // the drag there (and, should it hear nothing, every second): true
    // releases the button there; until then the pointer moves about `to`, so
    // the target keeps hearing of the drag.
    std::function<bool()> releaseNow;
    // Asked after the release until it answers true (a menu the drop opened
    // can be answered here); none when empty.
    std::function<bool()> afterRelease;
};

// Press at `from`, moves beyond the drag distance, over `to` once the drag
// has started, release there when `releaseNow` says so, then `afterRelease`.
// A press whose moves reach the source without a drag starting went astray:
// the button is released and the drag starts over. Returns once `finished`
// is true, or false after `timeoutMs` (the button is then let go, which ends
// a drag still running).
bool runPointerDrag(const PointerDrag& drag, const std::function<bool()>& finished, int timeoutMs);

// The drag of two items of a thumbnail list onto another window, as the list
// views' tests make it: `target` is shown at (1000, 100), 200 x 200 pixels;
// the items at `first` and `second` (positions in the list's viewport) are
// selected by a click and a Control-click, again before each press; the
// pointer goes down on `second`, moves beyond the drag distance, over the
// target's centre once the list's QDrag exists, and is released there once
// `entered` is true. False when the two were not selected, or when `dropped`
// is still false after a minute.
bool dragTwoItemsOnto(QAbstractItemView* list, const QPoint& first, const QPoint& second, QWidget* target,
                      const std::function<bool()>& entered, const std::function<bool()>& dropped);

} // namespace lxtest
