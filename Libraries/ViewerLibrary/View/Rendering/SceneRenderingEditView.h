#pragma once
// The 3D view with material drops: a material dragged from a material list
// onto an object of the scene is assigned to that object through the
// editing view model. During the drag the object under the cursor is shown
// as the selection. The view also asks for a preparation whenever the view
// model reports added or removed objects or materials, and draws the view
// model's direction indicator at a single selected object. GUI thread only.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingNavigationView.h>

#include <QMetaType>

#include <memory>

namespace Libraries::ViewerLibrary::ViewModel::Rendering {
class SceneRenderingEditViewModel;
}

namespace Libraries::ViewerLibrary::View::Rendering {

class SceneRenderingEditView : public SceneRenderingNavigationView {
    Q_OBJECT

public:
    // Accepts drops; registers the meta-types "PSceneObject" and
    // "LUMERIX::mview::PSceneObject" (a shared scene object) and
    // "Libraries::Materials::Descriptor::MaterialDescriptorPtr".
    SceneRenderingEditView(ViewModel::Rendering::SceneRenderingEditViewModel* viewModel, QWidget* parent = nullptr);
    ~SceneRenderingEditView() override;

    // The object under the cursor during a material drag; null otherwise.
    const std::shared_ptr<LUMERIX::mview::SceneObject>& dropTarget() const noexcept { return m_dropTarget; }
    // Between drag enter and drop or leave.
    bool isDragging() const noexcept { return m_dragging; }

signals:
    // A material drag left the view (queued, after the leave was handled).
    void dropAborted();

public slots:
    void onEnvironmentMapUpdated();
    void onObjectsAdded();
    void onObjectsRemoved();
    void onObjectUpdated(const LUMERIX::mview::SceneObject* object);
    void onMaterialsAdded(Libraries::Materials::Descriptor::MaterialDescriptorListPtr materials,
                          bool assignedToObject, bool clearPreviousSelection);
    void onMaterialsRemoved();
    void onMaterialsUpdated();
    // Assigns the material to the object (the view model's dropMaterials).
    void onMaterialDropped(Libraries::Materials::Descriptor::MaterialDescriptorPtr material,
                           std::shared_ptr<LUMERIX::mview::SceneObject> object);
    void onDirectionIndicatorChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The direction indicator.
    void drawOverlay() override;
    LUMERIX::mview::Scene* insetScene() override;

    ViewModel::Rendering::SceneRenderingEditViewModel* editViewModel() const noexcept { return m_editViewModel; }
    // For a drag that can never be dropped here: Qt may end it (released
    // over the view) with neither a drop nor a leave, which would leave the
    // flag set and the selection link mute.
    void forgetDrag() noexcept { m_dragging = false; }

private:
    void drawDirectionIndicator();

    ViewModel::Rendering::SceneRenderingEditViewModel* m_editViewModel;
    std::shared_ptr<LUMERIX::mview::SceneObject> m_dropTarget;
    bool m_dragging = false;
    // Whether the right button was held during the drag: on X11 it is up
    // when the drop arrives, and only the drop may open the layer menu.
    bool m_rightButtonHeld = false;
};

} // namespace Libraries::ViewerLibrary::View::Rendering

Q_DECLARE_METATYPE(Libraries::Materials::Descriptor::MaterialDescriptorPtr)
Q_DECLARE_METATYPE(std::shared_ptr<LUMERIX::mview::SceneObject>)
