#pragma once
// The objects list's popup menu: View (puts the selected object into the
// scene), Refresh and Abort.

#include <Viewer/View/Elements/ThumbnailListPopupMenu.h>

namespace Vistrel::Viewer::View::Objects {

class ObjectsListPopupMenu : public ThumbnailListPopupMenu {
    Q_OBJECT

public:
    // View and Abort start disabled, Refresh enabled.
    ObjectsListPopupMenu();
};

} // namespace Vistrel::Viewer::View::Objects
