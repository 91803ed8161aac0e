#pragma once
// The scene view model of the rendering pane: the scene library's editing
// view model configured for the viewer (settings under "Rendering", scenes as
// ".mvs", the default environment map and scene template beside the
// executable, no booth objects), the default scene, and where newly loaded
// objects go: they replace the objects shown and wear their materials.

#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingEditViewModel.h>

#include <functional>

namespace Vistrel::Viewer::ViewModel::Rendering {

class RenderingViewModel : public Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingEditViewModel {
public:
    // The control is not owned and must outlive the view model.
    explicit RenderingViewModel(Libraries::ViewerLibrary::Control::ScenesControl* scenesControl);
    ~RenderingViewModel() override;

    // Loads "Data/Scenes/Default Scene.mvs" beside the executable.
    void loadDefaultScene();
    // Has that file read ahead of loadDefaultScene(), while the window is
    // still being built.
    void readDefaultSceneAhead();

    // The view calls firstFrameShown() once the default scene's first frame
    // is on screen, or when that scene could not be prepared: the handler
    // then runs, once, for the work that waits for the start. GUI thread.
    void setFirstFrameHandler(std::function<void()> handler);
    void firstFrameShown();

    // The objects of one load request replace the objects shown: the first
    // batch that brings objects empties the scene's object list, every batch
    // goes to its front unselected, and objects without a material take over
    // the materials of the objects shown before, in turn (the scene's default
    // material when none wore one). A request that brings no object leaves
    // the scene as it was. Kept while the scene is locked, applied once it is
    // released.
    void onObjectsLoadedUI(Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr loadedObjects, bool continued,
                           bool completed,
                           Libraries::ViewerLibrary::Control::Data::SceneRequestPtr request) override;

private:
    // The current request has replaced the objects shown.
    bool m_replaced = false;
    std::function<void()> m_firstFrameHandler;
    bool m_firstFrameShown = false;
};

} // namespace Vistrel::Viewer::ViewModel::Rendering
