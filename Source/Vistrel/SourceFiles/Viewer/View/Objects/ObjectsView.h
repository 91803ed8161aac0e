#pragma once
// The objects pane: the title and the thumbnail list of the OBJ files in the
// program's objects folder, with its tool bar.

#include <Libraries/View/Base/GridPage.h>

namespace Vistrel::Viewer::ViewModel::Objects {
class ObjectsViewModel;
}

namespace Vistrel::Viewer::ViewModel::Rendering {
class RenderingViewModel;
}

namespace Vistrel::Viewer::View::Objects {

class ObjectsListView;

class ObjectsView : public Libraries::View::Base::GridPage {
    Q_OBJECT

public:
    ObjectsView(ViewModel::Objects::ObjectsViewModel* viewModel,
                ViewModel::Rendering::RenderingViewModel* renderingViewModel);

    ObjectsListView* listView() const noexcept { return m_listView; }

private:
    ViewModel::Objects::ObjectsViewModel* m_viewModel;
    ViewModel::Rendering::RenderingViewModel* m_renderingViewModel;
    ObjectsListView* m_listView;
};

} // namespace Vistrel::Viewer::View::Objects
