#pragma once
// The environment list's popup menu: View, Refresh and Abort.

#include <Viewer/View/Elements/ThumbnailListPopupMenu.h>

namespace Vistrel::Viewer::View::Environments {

class EnvironmentsListPopupMenu : public ThumbnailListPopupMenu {
    Q_OBJECT

public:
    EnvironmentsListPopupMenu();
};

} // namespace Vistrel::Viewer::View::Environments
