#pragma once
// The viewer's 3-D view: the scene library's editing view (drawing,
// navigation, material drops onto objects) with the viewer's navigation bar
// over it, and drops of one object of the objects pane, one environment of
// the environments pane or one OBJ, EXR or HDR file of the file manager,
// each turned into one queued request to the rendering view model, so that
// the drag machinery has finished before the scene starts loading. Drags are
// refused while there is no scene or the scene is locked. Home puts the
// objects back at the origin. GUI thread only.

#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingEditView.h>

#include <Viewer/Control/Environments/EnvironmentDescriptor.h>

#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>

#include <boost/filesystem/path.hpp>

#include <memory>

class QMimeData;

namespace Vistrel::Viewer::ViewModel::Rendering {
class RenderingViewModel;
}

namespace Vistrel::Viewer::View::Rendering {

class NavigationBar;

class SceneRenderingView : public Libraries::ViewerLibrary::View::Rendering::SceneRenderingEditView {
    Q_OBJECT

public:
    // The view model is not owned and must outlive the view.
    SceneRenderingView(ViewModel::Rendering::RenderingViewModel* viewModel, QWidget* parent);
    ~SceneRenderingView() override;

    // Unless the scene is locked every listed object goes back to the origin
    // without rotation; then the navigation view's reset.
    void resetView() override;

    const std::shared_ptr<NavigationBar>& navigationBar() const noexcept { return m_navigationBar; }

public slots:
    void onObjectDropped(Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr object);
    void onEnvironmentDropped(Vistrel::Viewer::Control::Environments::EnvironmentDescriptorPtr environment);
    void onFileDropped(boost::filesystem::path path);
    void onPointLightModeChanged();
    // New objects are shown from the home position, as a loaded scene is.
    void onPreparationCompleted(Libraries::ViewerLibrary::View::Rendering::PreparationType preparationType,
                                bool success, std::wstring errorMessage, bool warning) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void draw() override;

private:
    bool canTakeDrops() const;
    // One object, one environment, or one OBJ, EXR or HDR file.
    bool acceptsPayload(const QMimeData* data) const;
    void loadObject(const std::wstring& path);

    ViewModel::Rendering::RenderingViewModel* m_viewModel;
    std::shared_ptr<NavigationBar> m_navigationBar;
    // The first frame that shows the first loaded scene, traced once it is on
    // the screen (for scripts that wait for the viewer to be up).
    enum class FirstFrame { AwaitingScene, AwaitingDraw, AwaitingSwap, Traced };
    FirstFrame m_firstFrame = FirstFrame::AwaitingScene;
};

} // namespace Vistrel::Viewer::View::Rendering
