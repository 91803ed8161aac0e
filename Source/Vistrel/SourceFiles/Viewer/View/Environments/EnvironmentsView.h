#pragma once
// The environments pane: its title and the environment list with its tool
// bar, whose entries light the rendering scene.

#include <Libraries/View/Base/GridPage.h>

namespace Vistrel::Viewer::ViewModel::Rendering {
class RenderingViewModel;
}

namespace Vistrel::Viewer::ViewModel::Environments {
class EnvironmentsViewModel;
}

namespace Vistrel::Viewer::View::Environments {

class EnvironmentsListView;

class EnvironmentsView : public Libraries::View::Base::GridPage {
    Q_OBJECT

public:
    // Neither view model is owned.
    EnvironmentsView(ViewModel::Environments::EnvironmentsViewModel* viewModel,
                     ViewModel::Rendering::RenderingViewModel* renderingViewModel);

    EnvironmentsListView* listView() const noexcept { return m_listView; }

private:
    ViewModel::Environments::EnvironmentsViewModel* m_viewModel;
    ViewModel::Rendering::RenderingViewModel* m_renderingViewModel;
    EnvironmentsListView* m_listView;
};

} // namespace Vistrel::Viewer::View::Environments
