#pragma once
// The tool bar above the environment list, with thumbnail sizes in [160, 400].

#include <Viewer/View/Elements/ThumbnailListToolBar.h>

namespace Vistrel::Viewer::View::Environments {

class EnvironmentsListToolBar : public ThumbnailListToolBar {
    Q_OBJECT

public:
    // Made without a parent; the slider starts at 280.
    EnvironmentsListToolBar();
    ~EnvironmentsListToolBar() override;

    // The pane's count text for `count` entries, the point-light entry
    // included: "1 environment", "%1 environments", or "No environments" for
    // none (translated in the pane's context).
    static QString countText(int count);
};

} // namespace Vistrel::Viewer::View::Environments
