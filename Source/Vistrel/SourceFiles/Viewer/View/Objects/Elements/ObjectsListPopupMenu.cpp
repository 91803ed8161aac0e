/*
 * Gives the shared thumbnail list menu its translated View, Refresh and Abort labels.
 */
#include <Viewer/View/Objects/Elements/ObjectsListPopupMenu.h>

namespace Vistrel::Viewer::View::Objects {

ObjectsListPopupMenu::ObjectsListPopupMenu() : ThumbnailListPopupMenu(tr("View"), tr("Refresh"), tr("Abort"))
{
}

} // namespace Vistrel::Viewer::View::Objects
