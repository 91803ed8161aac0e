#pragma once
// The 3D view made editable with the mouse. Two manipulated frames of the
// viewer carry what the user drags: the scene frame stands for the selected
// objects (all listed objects when none is selected), so that dragging it
// moves and turns them rigidly; the point-light frame carries the scene's
// point light, which sits on the frame's y axis at 1.5 times the scene box's
// radius. A press picks the object under the mouse for selection and for the
// rotation centre. The application's navigation bar over the view keeps the
// arrow cursor and stays out of the 3D interaction. GUI thread only.

#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingBaseView.h>

#include <base/Matrix.h>
#include <base/Vector.h>

#include <array>
#include <memory>
#include <vector>

class QPoint;

namespace qglviewer {
class ManipulatedFrame;
}

namespace LUMERIX::mview {
class SceneObject;
}

namespace Libraries::ViewerLibrary::View::Basics {
class ScrollableNavigationBar;
}

namespace Libraries::ViewerLibrary::View::Rendering {

class SceneRenderingNavigationView : public SceneRenderingBaseView {
    Q_OBJECT

public:
    // The scene frame is the viewer's manipulated frame; drops are refused.
    SceneRenderingNavigationView(ViewModel::Rendering::SceneRenderingBaseViewModel* viewModel,
                                 QWidget* parent = nullptr);
    ~SceneRenderingNavigationView() override;

    // The application's bar over the view (shared with it), placed at (20, 20).
    void setNavigationBar(const std::shared_ptr<Basics::ScrollableNavigationBar>& navigationBar);
    const std::shared_ptr<Basics::ScrollableNavigationBar>& navigationBar() const noexcept
    {
        return m_navigationBar;
    }

    // Locked: the scene's camera only. Otherwise frames reset, selection
    // cleared, the scene's camera fitted to the scene and the pivot on its
    // centre.
    void resetView() override;
    std::array<float, 16> sceneFrameMatrix() const override;

    qglviewer::ManipulatedFrame* sceneFrame() const noexcept { return m_sceneFrame.get(); }
    qglviewer::ManipulatedFrame* pointLightFrame() const noexcept { return m_pointLightFrame.get(); }
    const base::Matrix33f& sceneFrameRotation() const noexcept { return m_sceneFrameRotation; }
    const base::Vector3f& sceneFrameTranslation() const noexcept { return m_sceneFrameTranslation; }
    float pointLightDistance() const noexcept { return m_pointLightDistance; }

    // The objects the scene frame moves: the selected ones, or all when none
    // is selected, without those whose descriptor is not listed
    // (environment objects, protected objects in protection mode). Empty
    // without a scene or while it is locked.
    std::vector<std::shared_ptr<LUMERIX::mview::SceneObject>> manipulableObjects() const;

signals:
    // Never emitted by the view: the application relays its navigation
    // bar's full-screen request through it.
    void fullScreenModeTriggered(bool fullScreenMode);

public slots:
    void onSceneLoaded();
    void onSceneCleared();
    void onObjectsSelectionChanged();
    void onProtectionModeChanged();
    void onSceneFrameChanged();
    void onPointLightFrameChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    // The listed object under a position in widget coordinates (null when
    // none or the hit object's descriptor is not listed), with the hit point
    // in world space. Needs a scene that is not locked.
    std::shared_ptr<LUMERIX::mview::SceneObject> pickListedObject(const QPoint& position,
                                                                  base::Vector3f* hitPoint = nullptr) const;
    // The frame's origin to the centre of the manipulable objects (its
    // rotation kept), or the scene transform when there are none; the
    // objects do not move.
    void updateSceneFrameFromSelection();
    // The manipulable objects follow the frame's move from (A, a) to (B, b).
    void moveObjectsWithSceneFrame(const base::Matrix33f& oldRotation, const base::Vector3f& oldTranslation,
                                   const base::Matrix33f& newRotation, const base::Vector3f& newTranslation);
    void resetFrames();
    void updatePointLightDistance();
    void updatePointLight();

private:
    bool overNavigationBar(const QPoint& position) const;

    std::shared_ptr<Basics::ScrollableNavigationBar> m_navigationBar;
    std::shared_ptr<qglviewer::ManipulatedFrame> m_sceneFrame;
    std::shared_ptr<qglviewer::ManipulatedFrame> m_pointLightFrame;
    base::Matrix33f m_sceneFrameRotation;
    base::Vector3f m_sceneFrameTranslation;
    float m_pointLightDistance = 0.0f;
    base::Matrix33f m_pointLightRotation;
    base::Vector3f m_pointLightTranslation;
};

} // namespace Libraries::ViewerLibrary::View::Rendering
