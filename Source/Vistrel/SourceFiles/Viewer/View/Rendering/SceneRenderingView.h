#pragma once
// The viewer's 3-D view: the scene library's editing view (drawing,
// navigation, material drops onto objects) with the viewer's navigation bar
// over it, and drops of one object of the objects pane, one environment of
// the environments pane or one OBJ, EXR or HDR file of the file manager,
// each turned into one queued request to the rendering view model, so that
// the drag machinery has finished before the scene starts loading. Drags are
// refused while there is no scene or the scene is locked. A material
// catalog dragged over the view is refused as the material drop refuses it,
// and a notice over the view says why and what to drop instead. Home puts
// the objects back at the origin. GUI thread only.

#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingEditView.h>

#include <Viewer/Control/Environments/EnvironmentDescriptor.h>

#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>

#include <boost/filesystem/path.hpp>

#include <QTimer>

#include <memory>

class QLabel;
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
    // The notice over the view that tells why a drag was refused; shown from
    // its entering until a while after its last move over the view.
    QLabel* dropNotice() const noexcept { return m_dropNotice; }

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
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void draw() override;

private:
    bool canTakeDrops() const;
    // One object, one environment, or one OBJ, EXR or HDR file.
    bool acceptsPayload(const QMimeData* data) const;
    void loadObject(const std::wstring& path);
    // The notice for a material drag the view refused; empty when the drag
    // is no refused catalog.
    QString refusalNotice(const QMimeData* data) const;
    void showDropNotice(const QString& text);
    void placeDropNotice();
    // The drag left or was dropped.
    void endDragNotice();

    ViewModel::Rendering::RenderingViewModel* m_viewModel;
    std::shared_ptr<NavigationBar> m_navigationBar;
    QLabel* m_dropNotice = nullptr;
    QTimer m_dropNoticeTimer;
    // The drag over the view now carries a catalog, which no button makes
    // droppable: its moves are refused too, so that no copy cursor over an
    // object promises a drop.
    bool m_catalogDragRefused = false;
    // The first frame that shows the first loaded scene, traced once it is on
    // the screen (for scripts that wait for the viewer to be up).
    enum class FirstFrame { AwaitingScene, AwaitingDraw, AwaitingSwap, Traced };
    FirstFrame m_firstFrame = FirstFrame::AwaitingScene;
};

} // namespace Vistrel::Viewer::View::Rendering
