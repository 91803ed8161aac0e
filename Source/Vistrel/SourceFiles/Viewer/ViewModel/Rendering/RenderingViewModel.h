#pragma once
// The scene view model of the rendering pane: the scene library's editing
// view model configured for the viewer (settings under "Rendering", scenes as
// ".mvs", the default environment map and scene template beside the
// executable, no booth objects), the default scene, and where newly loaded
// objects go: they replace the objects shown and wear their materials.

#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingEditViewModel.h>

#include <functional>
#include <memory>

namespace Vistrel::Viewer::ViewModel::Rendering {

class RenderingViewModel : public Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingEditViewModel {
public:
    // The control is not owned and must outlive the view model.
    explicit RenderingViewModel(Libraries::ViewerLibrary::Control::ScenesControl* scenesControl);
    ~RenderingViewModel() override;

    // Loads "Data/Scenes/Default Scene.mvs" beside the executable. A load
    // of it that ends as not checked (the file checker could not check a
    // material the scene carries) is made once more when the checker works
    // again (its word comes on a thread of the file gate and is carried to
    // this object's thread), unless the user loaded or made another scene
    // meanwhile.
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
    // Where the default scene's load stands: none under way (or another
    // scene asked for since), under way, or ended as not checked.
    enum class DefaultScene { Settled, Loading, NotChecked };

    void onDefaultSceneNotChecked();
    void onCheckerBack();

    // The current request has replaced the objects shown.
    bool m_replaced = false;
    std::function<void()> m_firstFrameHandler;
    bool m_firstFrameShown = false;
    DefaultScene m_defaultScene = DefaultScene::Settled;
    // Within loadDefaultScene().
    bool m_loadingDefaultScene = false;
    // The checker's word came while the default scene was loading: it may
    // have been the answer to that very load's refusal.
    bool m_checkerBackMeanwhile = false;
    // The scenes control's errors, looked at on its thread for the default
    // scene's refusal as not checked.
    boost::signals2::scoped_connection m_notChecked;
    // The file checker's call once it works again; dropped first in the
    // destructor, before the receiver it posts through.
    std::shared_ptr<void> m_checkerBack;
};

} // namespace Vistrel::Viewer::ViewModel::Rendering
