#pragma once
// The rendering pane, the central page of the viewer: the scene tool bar
// (menu, progress, texture scale, exposure) over the 3-D view. It keeps the
// anti-aliasing option in the settings, scales and flips the textures of the
// selected objects (all objects when none is selected), and links the
// selections of scene objects and of the materials pane: selecting
// materials selects the objects wearing them, selecting objects selects
// their materials. GUI thread only.

#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingMainView.h>

#include <Libraries/Scenes/ObjectLists/SceneObjectListEntry.h>

#include <QRect>

#include <memory>
#include <vector>

namespace LUMERIX::mview {
class SceneObject;
}
namespace Vistrel::Viewer::ViewModel::Rendering {
class RenderingViewModel;
}
namespace Vistrel::Viewer::ViewModel::Materials {
class MaterialsViewModel;
}

namespace Vistrel::Viewer::View::Rendering {

class SceneMenu;
class SceneRenderingView;
class SceneToolBar;

class RenderingView : public Libraries::ViewerLibrary::View::Scene::SceneRenderingMainView {
    Q_OBJECT

public:
    // Neither view model is owned; both must outlive the page.
    RenderingView(ViewModel::Rendering::RenderingViewModel* renderingViewModel,
                  ViewModel::Materials::MaterialsViewModel* materialsViewModel);
    ~RenderingView() override;

    // The selected entries of the scene's object list, or all of them when
    // none is selected.
    std::vector<Libraries::Scenes::ObjectLists::SceneObjectListEntryPtr> selectedOrAllObjects() const;
    // The mean texture scale of the entries' scene objects; 0 for none.
    static double meanTextureScale(const std::vector<Libraries::Scenes::ObjectLists::SceneObjectListEntryPtr>& entries);

    // "Rendering/AntiAliasing" (false when missing) into the menu, and back.
    void restoreAntiAliasing();
    void saveAntiAliasing();

    SceneToolBar* sceneToolBar() const noexcept { return m_toolBar; }
    SceneMenu* sceneMenu() const noexcept { return m_menu.get(); }
    SceneRenderingView* sceneRenderingView() const noexcept { return m_sceneRenderingView; }

public slots:
    void onSceneUpdated();
    void onObjectsUpdated();
    void onObjectsSelectionChanged();
    void onMaterialsSelectionChanged();
    void onLoadStatusChanged(Libraries::ViewerLibrary::Control::Data::SceneStatusPtr loadStatus) override;
    void onMenuButtonClicked(QRect menuButtonRect);
    void onAntiAliasingOptionChanged();
    void onFlipTextureCoordinatesActionTriggered();
    void onTextureScaleChanged();

private:
    ViewModel::Rendering::RenderingViewModel* m_renderingViewModel;
    ViewModel::Materials::MaterialsViewModel* m_materialsViewModel;
    SceneToolBar* m_toolBar;
    std::unique_ptr<SceneMenu> m_menu;
    SceneRenderingView* m_sceneRenderingView = nullptr;
    bool m_syncing = false;
    // The scene objects selected when the two selections were last linked:
    // a report of the scene's selection that leaves it so (a scene that
    // comes, or a click beside the objects, with none selected) is no
    // selection of objects, and the materials pane keeps the user's pick.
    std::vector<std::weak_ptr<LUMERIX::mview::SceneObject>> m_linkedObjects;
    // Whether the scene's selected objects are those last linked.
    bool objectsAsLinked() const;
    void rememberLinkedObjects();
};

} // namespace Vistrel::Viewer::View::Rendering
