#pragma once
// Owns the scene the 3D view shows: the current scene data, the ordered lists
// of its objects and materials, the booth objects merged into every scene,
// the render options and the scene lock. User actions become requests of the
// scenes control; their results come back on the control's thread and are
// posted at once to the slots ending in UI on the GUI thread.
//
// The scene lock is held by a save until its result arrives and by the 3D
// view while the preparation thread has the OpenGL context. While it is
// held, operations that would change the scene return silently; a loaded
// scene that arrives meanwhile is kept and installed, in arrival order, once
// the lock is released. Nothing here ever waits on the lock on the control
// thread, so a save queued behind a load cannot block it.

#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneStatus.h>
#include <Libraries/ViewerLibrary/Control/Environments/EnvironmentObjectDescriptor.h>
#include <Libraries/ViewerLibrary/ViewModel/Basics/ToneMappingSettingsModel.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneMetaTypes.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingSettings.h>

#include <boost/signals2/connection.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QOpenGLContext;

namespace LUMERIX::mview {
class Scene;
class SceneObject;
} // namespace LUMERIX::mview

namespace LUMERIX::utils {
class TextureBase;
}

namespace Libraries::Scenes::Descriptor {
class SceneDataDescriptor;
using SceneDataDescriptorPtr = std::shared_ptr<SceneDataDescriptor>;
} // namespace Libraries::Scenes::Descriptor

namespace Libraries::View::Helpers {
class GuiReceiver;
}

namespace Libraries::ViewerLibrary::Control {
class ScenesControl;
}

namespace Libraries::ViewerLibrary::ViewModel::Rendering {

class SceneRenderingBaseViewModel : public Basics::ToneMappingSettingsModel {
    Q_OBJECT
public:
    // Keeps `control` (not owned; it outlives the view model) and a copy of
    // the settings, stores the environment colour options (normalisation on,
    // adaptation off) and listens to the control's scene results.
    SceneRenderingBaseViewModel(Control::ScenesControl* control, const SceneRenderingSettings& settings);
    ~SceneRenderingBaseViewModel() override;

    // The scene lock. Any thread; setSceneLocked emits sceneLockStateChanged
    // on the calling thread.
    bool isSceneLocked() const;
    void setSceneLocked(bool locked);
    // Until releaseObjectThumbnails(), the thumbnails of loaded scenes'
    // objects are not rendered (the program's start: they would compete with
    // its first frame); afterwards they are rendered as each scene comes.
    void holdObjectThumbnails() noexcept { m_objectThumbnailsHeld = true; }
    void releaseObjectThumbnails();
    // For worker threads that may wait: returns when the scene is not locked.
    void waitWhileSceneLocked() const;

    // Asks the 3D view (contextRequested) to make the scene's context current
    // when another one is.
    void requestContext();
    LUMERIX::mview::Scene* scene() const;
    std::shared_ptr<LUMERIX::mview::Scene> sharedScene();
    Scenes::Descriptor::SceneDataDescriptorPtr currentSceneData();
    // True without a modified scene; otherwise asks the views
    // (sceneAboutToBeOverwritten) and returns whether none aborted.
    bool confirmSceneOverwrite();

    bool clearScene();
    void loadScene(const std::wstring& path);
    // Has the scene file read ahead of a loadScene() of it that comes next
    // (the scenes control's readSceneDataAhead): no status, result or error
    // until that load.
    void readSceneAhead(const std::wstring& path);
    void newScene(const std::wstring& templatePath, const std::wstring& sceneName);
    void saveScene(const std::wstring& path);
    // Writes the image (Texture<float> or Texture<unsigned char>) on the
    // scenes control's thread, in the format of the path's extension; save
    // statuses of kind 7. No lock, no signal.
    void saveScreenshot(const std::shared_ptr<LUMERIX::utils::TextureBase>& image, const std::wstring& path);
    void loadEnvironmentObjectsOnce();
    void markSceneModified();

    void setPointLightMode(bool enabled);
    void setAntiAliasing(bool enabled);
    void setTessellationQuality(int quality);
    bool pointLightMode() const noexcept { return m_pointLightMode; }
    bool antiAliasing() const noexcept { return m_antiAliasing; }
    int tessellationQuality() const noexcept { return m_tessellationQuality; }
    bool protectionMode() const noexcept { return m_protectionMode; }
    bool isSceneModified() const noexcept { return m_sceneModified; }

    bool isObjectSelected(const std::shared_ptr<LUMERIX::mview::SceneObject>& object) const;
    void setObjectSelected(const std::shared_ptr<LUMERIX::mview::SceneObject>& object, bool select, bool clearFirst);
    void selectObjects(const std::vector<std::shared_ptr<LUMERIX::mview::SceneObject>>& objects);
    void clearObjectSelection();
    Scenes::Descriptor::SceneObjectDescriptorPtr
    objectDescriptorOf(const std::shared_ptr<LUMERIX::mview::SceneObject>& object) const;
    // Shown to the user: not a booth object and, in protection mode, not
    // protected.
    bool isListedObject(const Scenes::Descriptor::SceneObjectDescriptorPtr& descriptor) const;
    // For each entry's material: the listed single materials, then the slots,
    // that hold it.
    Materials::Descriptor::MaterialDescriptorListPtr
    findMaterialsOfObjects(const std::vector<Scenes::ObjectLists::SceneObjectListEntryPtr>& entries) const;
    std::vector<Scenes::Descriptor::SceneObjectDescriptorPtr>
    findObjectsWithMaterials(const Materials::Descriptor::MaterialDescriptorList& descriptors) const;
    void updateTessellationEnabled();
    // Called by the 3D view when a preparation has completed.
    void onScenePrepared();

    // Every object of the scene in scene order (booth objects included while
    // they are in it), and those shown to the user.
    const std::vector<Scenes::Descriptor::SceneObjectDescriptorPtr>& sceneObjects() const noexcept
    {
        return m_sceneObjects;
    }
    Scenes::ObjectLists::SceneObjectList& objectList() noexcept { return m_objectList; }
    const std::vector<Materials::Descriptor::MaterialDescriptorPtr>& sceneMaterials() const noexcept
    {
        return m_sceneMaterials;
    }
    const std::vector<Materials::Descriptor::MaterialDescriptorPtr>& listedMaterials() const noexcept
    {
        return m_listedMaterials;
    }
    Materials::MaterialLists::MaterialList& materialList() noexcept { return m_materialList; }
    const Control::Environments::EnvironmentObjectDescriptorList& environmentObjects() const noexcept
    {
        return m_environmentObjects;
    }
    const SceneRenderingSettings& settings() const noexcept { return m_settings; }

signals:
    void contextRequested();
    void sceneAboutToBeLoaded();
    void sceneLoaded();
    void sceneModified();
    void sceneAboutToBeSaved();
    void sceneSaved();
    void sceneAboutToBeOverwritten(bool& abort);
    void sceneCleared();
    void objectsSelectionChanged();
    void loadStatusChanged(Libraries::ViewerLibrary::Control::Data::SceneStatusPtr status);
    void saveStatusChanged(Libraries::ViewerLibrary::Control::Data::SceneStatusPtr status);
    void sceneLockStateChanged();
    void pointLightModeChanged();
    void antiAliasingChanged();
    void tessellationQualityChanged();
    void tessellationEnabled(bool enabled);
    void protectionModeChanged();

public slots:
    void onEnvironmentObjectsLoadedUI(
        Libraries::ViewerLibrary::Control::Environments::EnvironmentObjectDescriptorListPtr environmentObjects);
    // Kept while the scene is locked, installed once it is released.
    void onSceneDataLoadedUI(Libraries::Scenes::Descriptor::SceneDataDescriptorPtr scene,
                             Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr objects,
                             Libraries::Materials::Descriptor::MaterialDescriptorListPtr materials);
    void onSceneDataSavedUI(Libraries::Scenes::Descriptor::SceneDataDescriptorPtr scene, bool success);
    // Each rendered thumbnail goes to the scene object it was made for, when
    // that is still in the scene.
    void onObjectThumbnailsRenderedUI(Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr objects);
    void onLoadStatusChangedUI(Libraries::ViewerLibrary::Control::Data::SceneStatusPtr loadStatus);
    void onSaveStatusChangedUI(Libraries::ViewerLibrary::Control::Data::SceneStatusPtr saveStatus);
    void onObjectsListSelectionChanged(bool selectObjectsInScene);

protected:
    // For derived view models: a poster, callable from any thread, that runs
    // a call on this object's thread unless the view model is gone by then.
    // It holds no pointer to the view model itself.
    std::function<void(std::function<void()>)> guiPoster() const;
    // The receiving end behind guiPoster, for the control's questions: it is
    // released when the view model goes.
    std::shared_ptr<Libraries::View::Helpers::GuiReceiver> guiReceiver() const;
    // Called on the GUI thread when the scene lock was released and the
    // scenes kept meanwhile were installed: results of derived view models
    // kept meanwhile are applied here.
    virtual void applyPendingContent() {}

    Control::ScenesControl* scenesControl() const noexcept { return m_control; }
    bool hasScene() const;
    bool hasSceneData() const noexcept { return bool(m_sceneData); }
    std::vector<Scenes::Descriptor::SceneObjectDescriptorPtr>& mutableSceneObjects() noexcept
    {
        return m_sceneObjects;
    }
    std::vector<Materials::Descriptor::MaterialDescriptorPtr>& mutableSceneMaterials() noexcept
    {
        return m_sceneMaterials;
    }
    std::vector<Materials::Descriptor::MaterialDescriptorPtr>& mutableListedMaterials() noexcept
    {
        return m_listedMaterials;
    }
    void updateListedMaterials();
    bool isListedMaterial(const Materials::Descriptor::MaterialDescriptorPtr& descriptor) const;
    bool isOnlyOnProtectedObjects(const Materials::Descriptor::MaterialDescriptorPtr& descriptor) const;

private slots:
    // Installs the scenes kept while the scene was locked, oldest first,
    // while it is not locked.
    void applyPendingResults();

private:
    struct LoadedScene {
        Scenes::Descriptor::SceneDataDescriptorPtr scene;
        Scenes::Descriptor::SceneObjectDescriptorListPtr objects;
        Materials::Descriptor::MaterialDescriptorListPtr materials;
    };
    // What the forwarders on the control thread post to; emptied by the
    // destructor, so that a forwarder running then posts nothing.
    struct ForwardTarget;

    void installSceneData(const LoadedScene& loaded);
    void addEnvironmentObjectsToScene();
    void removeEnvironmentObjectsFromScene();
    void restoreEnvironmentObjects();
    void setSceneObjects(const Scenes::Descriptor::SceneObjectDescriptorListPtr& objects);
    // Asks the control for the thumbnails still missing in the scene.
    void requestObjectThumbnails();
    void setSceneMaterials(const Materials::Descriptor::MaterialDescriptorListPtr& materials);
    void updateObjectList();
    void updateListSelectionFromScene();
    void applyListSelectionToScene();
    bool isEnvironmentObject(const Scenes::Descriptor::SceneObjectDescriptorPtr& descriptor) const;

    Control::ScenesControl* m_control;
    Scenes::Descriptor::SceneDataDescriptorPtr m_sceneData;
    QOpenGLContext* m_sceneContext = nullptr;
    Control::Environments::EnvironmentObjectDescriptorList m_environmentObjects;
    bool m_environmentObjectsRequested = false;
    bool m_objectThumbnailsHeld = false;
    std::vector<Scenes::Descriptor::SceneObjectDescriptorPtr> m_sceneObjects;
    Scenes::ObjectLists::SceneObjectList m_objectList;
    std::vector<Materials::Descriptor::MaterialDescriptorPtr> m_sceneMaterials;
    std::vector<Materials::Descriptor::MaterialDescriptorPtr> m_listedMaterials;
    Materials::MaterialLists::MaterialList m_materialList;
    SceneRenderingSettings m_settings;
    bool m_sceneLocked = false;
    mutable std::condition_variable m_sceneUnlocked;
    mutable std::mutex m_sceneLockMutex;
    bool m_sceneModified = false;
    bool m_pointLightMode = false;
    bool m_antiAliasing = true;
    int m_tessellationQuality = 1;
    bool m_protectionMode = true;
    std::deque<LoadedScene> m_pendingLoads;
    std::shared_ptr<ForwardTarget> m_forwardTarget;
    std::vector<boost::signals2::scoped_connection> m_connections;
};

} // namespace Libraries::ViewerLibrary::ViewModel::Rendering
