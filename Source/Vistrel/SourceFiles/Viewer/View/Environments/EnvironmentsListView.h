#pragma once
// The list half of the environments pane: the tool bar (count or busy
// display, menu button, thumbnail size), the thumbnail list of the pane's
// environment list, and the popup menu that views (activates), refreshes and
// aborts. Activating an entry lights the scene: the point-light entry
// switches the scene view model to point-light mode, a map is announced for
// loading as the scene's environment. The thumbnail size is kept in the
// settings.

#include <QString>
#include <Viewer/View/Elements/ThumbnailListPane.h>

#include <memory>

namespace Vistrel::Viewer::ViewModel::Rendering {
class RenderingViewModel;
}

namespace Vistrel::Viewer::ViewModel::Environments {
class EnvironmentsViewModel;
class EnvironmentListEntry;
} // namespace Vistrel::Viewer::ViewModel::Environments

namespace Vistrel::Viewer::Control::Data {
struct LoadStatus;
}

namespace Vistrel::Viewer::View::Environments {

class EnvironmentListView;
class EnvironmentsListToolBar;
class EnvironmentsListPopupMenu;

class EnvironmentsListView : public ThumbnailListPane {
    Q_OBJECT

public:
    // Neither view model is owned; the rendering view model may be null (no
    // scene to light).
    EnvironmentsListView(ViewModel::Environments::EnvironmentsViewModel* viewModel,
                         ViewModel::Rendering::RenderingViewModel* renderingViewModel);
    ~EnvironmentsListView() override;

    // The point light: point-light mode on the rendering view model; a map:
    // loaded as the scene's environment, announced as environmentMapActivated
    // with its path.
    void activate(const ViewModel::Environments::EnvironmentListEntry* entry);
    // Activates the selected entry when exactly one is selected.
    void activateSelection();
    // Empties the list and loads the folder again.
    void refresh();

    EnvironmentsListToolBar* toolBar() const noexcept { return m_toolBar; }
    EnvironmentsListPopupMenu* popupMenu() const noexcept { return m_popupMenu.get(); }
    EnvironmentListView* listView() const noexcept { return m_listView; }

signals:
    // A map was activated; the rendering view model loads it as the scene's
    // environment (on its control thread; nothing without a scene or while
    // it is locked).
    void environmentMapActivated(QString path);

private:
    void onLoadStatusChanged(const std::shared_ptr<Control::Data::LoadStatus>& status);
    void updateActions();
    void updateCountText();

    ViewModel::Environments::EnvironmentsViewModel* m_viewModel;
    ViewModel::Rendering::RenderingViewModel* m_renderingViewModel;
    EnvironmentsListToolBar* m_toolBar;
    std::shared_ptr<EnvironmentsListPopupMenu> m_popupMenu;
    EnvironmentListView* m_listView;
};

} // namespace Vistrel::Viewer::View::Environments
