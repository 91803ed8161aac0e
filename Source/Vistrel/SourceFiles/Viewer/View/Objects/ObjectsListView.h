#pragma once
// The list half of the objects pane: the tool bar (count or busy display,
// menu button, thumbnail size), the thumbnail list of the objects on offer,
// from which an object can be dragged onto the rendering view, and the popup
// menu that views, refreshes and aborts. Viewing an object (double-click, or
// View with one selected) goes through the view model's
// loadObjectsRequested. The thumbnail size is kept in the settings.

#include <Viewer/View/Elements/ThumbnailListPane.h>

#include <memory>

namespace Libraries::Scenes::ObjectListViews {
class SceneObjectListView;
}

namespace Vistrel::Viewer::ViewModel::Objects {
class ObjectsViewModel;
}

namespace Vistrel::Viewer::ViewModel::Rendering {
class RenderingViewModel;
}

namespace Vistrel::Viewer::Control::Data {
struct LoadStatus;
}

namespace Vistrel::Viewer::View::Objects {

class ObjectsListToolBar;
class ObjectsListPopupMenu;

class ObjectsListView : public ThumbnailListPane {
    Q_OBJECT

public:
    // The rendering view model is kept for the panes' common shape; the
    // object reaches it through the view model's request.
    ObjectsListView(ViewModel::Objects::ObjectsViewModel* viewModel,
                    ViewModel::Rendering::RenderingViewModel* renderingViewModel);
    ~ObjectsListView() override;

    ObjectsListToolBar* toolBar() const noexcept { return m_toolBar; }
    ObjectsListPopupMenu* popupMenu() const noexcept { return m_popupMenu.get(); }
    Libraries::Scenes::ObjectListViews::SceneObjectListView* listView() const noexcept { return m_listView; }

private:
    void onLoadStatusChanged(const std::shared_ptr<Control::Data::LoadStatus>& status);
    void updateActions();
    void updateCountText();
    void activateSelection();
    void refresh();

    ViewModel::Objects::ObjectsViewModel* m_viewModel;
    ViewModel::Rendering::RenderingViewModel* m_renderingViewModel;
    ObjectsListToolBar* m_toolBar;
    std::shared_ptr<ObjectsListPopupMenu> m_popupMenu;
    Libraries::Scenes::ObjectListViews::SceneObjectListView* m_listView;
};

} // namespace Vistrel::Viewer::View::Objects
