#pragma once
// Where the program's windows go among the desktop's screens, as plain
// rectangle arithmetic: the start-up chooses the splash screen's screen from
// the saved main-window geometry, and the main window keeps its frame on its
// screen. The desktop's screens come in as rectangles, so that layouts which
// the test display cannot offer (a second monitor, one that is gone) can be
// checked.

#include <QRect>
#include <QVector>

namespace Vistrel::View {

struct ScreenLayout {
    QVector<QRect> geometries; // each screen's whole area
    QVector<QRect> available;  // each screen's work area (without task bars)
    int primary = 0;

    // The screens of the running application.
    static ScreenLayout ofDesktop();
};

// The screen that holds the rectangle's centre; else the one it overlaps
// most; else (on no screen at all, or an empty layout) the primary screen.
int screenNumberFor(const QRect& rect, const ScreenLayout& layout);

// The work area of the given screen; the primary screen's when the number
// names no screen. Empty for an empty layout.
QRect availableArea(int screen, const ScreenLayout& layout);

// The frame shrunk to at most the area's size and moved into the area: first
// so that its left and top edges are not outside, then its right and bottom
// edges, so that a frame larger than the area ends at its top-left corner.
QRect fittedFrame(const QRect& frame, const QRect& area);

} // namespace Vistrel::View
