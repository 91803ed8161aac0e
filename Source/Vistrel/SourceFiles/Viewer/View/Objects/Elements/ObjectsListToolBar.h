#pragma once
// The tool bar above the object list, with thumbnail sizes in [100, 256].

#include <Viewer/View/Elements/ThumbnailListToolBar.h>

namespace Vistrel::Viewer::View::Objects {

class ObjectsListToolBar : public ThumbnailListToolBar {
    Q_OBJECT

public:
    // Made without a parent; the slider starts at 178.
    ObjectsListToolBar();
    ~ObjectsListToolBar() override;

    // The pane's count text for `count` entries: "1 object", "%1 objects",
    // or "No objects" for none (translated in the pane's context).
    static QString countText(int count);
};

} // namespace Vistrel::Viewer::View::Objects
