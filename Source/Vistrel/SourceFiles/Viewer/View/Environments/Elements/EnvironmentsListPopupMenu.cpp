/*
 * Gives the base its texts through this class's tr(), hence in its own translation context.
 */
#include <Viewer/View/Environments/Elements/EnvironmentsListPopupMenu.h>

namespace Vistrel::Viewer::View::Environments {

EnvironmentsListPopupMenu::EnvironmentsListPopupMenu() : ThumbnailListPopupMenu(tr("View"), tr("Refresh"), tr("Abort"))
{
}

} // namespace Vistrel::Viewer::View::Environments
