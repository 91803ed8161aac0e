/*
 * Sets up the shared thumbnail tool bar for objects and words its count text.
 */
#include <Viewer/View/Objects/Elements/ObjectsListToolBar.h>

#include <Libraries/View/Widgets/IncompressiblePushButton.h>

#include <QCoreApplication>

namespace Vistrel::Viewer::View::Objects {

// The start size is the middle of the range: (100 + 256) / 2 = 178.
ObjectsListToolBar::ObjectsListToolBar() : ThumbnailListToolBar(100, 256, 178)
{
    menuButton()->setToolTip(tr("Show menu"));
}

ObjectsListToolBar::~ObjectsListToolBar() = default;

// A negative count reads like zero: -1 and 0 give "No objects", 1 gives "1 object", 5 gives "5
// objects".
QString ObjectsListToolBar::countText(int count)
{
    // Literal contexts, so that lupdate finds the texts.
    if (count <= 0)
        return QCoreApplication::translate("Vistrel::Viewer::View::Objects::ObjectsListView", "No objects");
    if (count == 1)
        return QCoreApplication::translate("Vistrel::Viewer::View::Objects::ObjectsListView", "%1 object").arg(count);
    return QCoreApplication::translate("Vistrel::Viewer::View::Objects::ObjectsListView", "%1 objects").arg(count);
}

} // namespace Vistrel::Viewer::View::Objects
