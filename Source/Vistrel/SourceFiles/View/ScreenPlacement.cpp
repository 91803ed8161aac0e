/*
 * Picks a screen for a rectangle and keeps a frame within a screen's work area. ofDesktop copies
 * the live screens into a layout, and the other functions compute from their arguments alone. The
 * number from screenNumberFor indexes the layout's lists; availableArea turns such a number into
 * the area that fittedFrame takes.
 */
#include <View/ScreenPlacement.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace Vistrel::View {

ScreenLayout ScreenLayout::ofDesktop()
{
    ScreenLayout layout;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        layout.geometries.append(screen->geometry());
        layout.available.append(screen->availableGeometry());
    }
    // indexOf gives -1 when the primary screen is not in the list; the number then becomes 0, even
    // if the list is empty.
    layout.primary = std::max(0, int(screens.indexOf(QGuiApplication::primaryScreen())));
    return layout;
}

int screenNumberFor(const QRect& rect, const ScreenLayout& layout)
{
    const QPoint centre = rect.center();
    for (int i = 0; i < layout.geometries.size(); ++i)
        if (layout.geometries[i].contains(centre))
            return i;
    int best = layout.primary;
    qint64 bestArea = 0;
    for (int i = 0; i < layout.geometries.size(); ++i) {
        const QRect overlap = layout.geometries[i].intersected(rect);
        const qint64 area = qint64(overlap.width()) * overlap.height();
        // Strictly greater, so of two equal overlaps the earlier screen wins.
        if (!overlap.isEmpty() && area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

QRect availableArea(int screen, const ScreenLayout& layout)
{
    if (screen >= 0 && screen < layout.available.size())
        return layout.available[screen];
    if (layout.primary >= 0 && layout.primary < layout.available.size())
        return layout.available[layout.primary];
    return {};
}

QRect fittedFrame(const QRect& frame, const QRect& area)
{
    QRect fitted = frame;
    fitted.setWidth(std::min(area.width(), frame.width()));
    fitted.setHeight(std::min(area.height(), frame.height()));
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    // QRect's right edge is left + width - 1: a frame 400 wide at 1800, in an area from 0 to 1919,
    // ends at 2199 and moves left to 1520.
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    return fitted;
}

} // namespace Vistrel::View
