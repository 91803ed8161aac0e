/*
 * Owns the current scene on the GUI thread and keeps the scene, its descriptors, the object and
 * material lists and the selection in step. Load, create and save requests go to the scenes
 * control; its results come back on the control thread, are posted to the GUI thread and end in
 * the slots whose names end in UI. The scene lock, set during a save, makes loaded scenes wait in
 * m_pendingLoads, and the unlock posts the call that installs them in order. Before a scene is
 * handed out or released, the view is asked to make the scene's OpenGL context current.
 * Environment objects live outside the scenes: they are added to each installed scene and taken
 * out while it is saved.
 */
#include "SceneRenderingBaseViewModel.h"

#include "detail/DescriptorCasts.h"

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/View/Helpers/GuiCall.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>

#include <QMetaObject>
#include <QOpenGLContext>

#include <algorithm>
#include <iostream>
#include <utility>

namespace Libraries::ViewerLibrary::ViewModel::Rendering {

using Control::Data::SceneStatusPtr;
using Control::Environments::EnvironmentObjectDescriptorListPtr;
using Materials::Descriptor::MaterialDescriptorList;
using Materials::Descriptor::MaterialDescriptorListPtr;
using Materials::Descriptor::MaterialDescriptorPtr;
using Materials::Descriptor::MaterialSlotDescriptor;
using Materials::Descriptor::SingleMaterialDescriptor;
using Scenes::Descriptor::SceneDataDescriptorPtr;
using Scenes::Descriptor::SceneObjectDescriptor;
using Scenes::Descriptor::SceneObjectDescriptorList;
using Scenes::Descriptor::SceneObjectDescriptorListPtr;
using Scenes::Descriptor::SceneObjectDescriptorPtr;
using Scenes::ObjectLists::SceneObjectListEntryPtr;

// Posts to the view model unless it is being destroyed. The call only
// queues, so the receiver's mutex is held briefly and never while waiting.
struct SceneRenderingBaseViewModel::ForwardTarget : Libraries::View::Helpers::GuiReceiver {
    using GuiReceiver::GuiReceiver;
};

namespace {

using detail::asSingle;
using detail::asSlot;

// Linear search by ==. For the shared pointers used here that means the same object, not equal
// contents.
template <typename T>
bool contains(const std::vector<T>& list, const T& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

SceneRenderingBaseViewModel::SceneRenderingBaseViewModel(Control::ScenesControl* control,
                                                         const SceneRenderingSettings& settings)
    : Basics::ToneMappingSettingsModel(settings.settingsGroup),
      m_control(control),
      m_settings(settings),
      m_forwardTarget(std::make_shared<ForwardTarget>(this))
{
    // Must come before the first posted result: a queued call copies its arguments by their
    // registered type names.
    registerSceneMetaTypes();

    // These replace what the base constructor has just read and also write it to the settings, so
    // the view model starts with normalisation on and adaptation off whatever was stored.
    setEnvironmentBrightnessNormalization(true);
    setEnvironmentChromaticAdaptation(false);

    if (m_control) {
        // The forwarders run on the control thread and never wait: each
        // result is posted at once, whatever the scene lock says.
        const std::shared_ptr<ForwardTarget> target = m_forwardTarget;
        // The lambdas hold a share of the target and not `this`, so one that still runs while the
        // view model is destroyed has a live object to post to. The slot name is a string:
        // renaming a slot means changing it here too.
        m_connections.emplace_back(
            m_control->environmentObjectsLoaded().connect([target](EnvironmentObjectDescriptorListPtr list) {
                target->post("onEnvironmentObjectsLoadedUI",
                             Q_ARG(Libraries::ViewerLibrary::Control::Environments::EnvironmentObjectDescriptorListPtr,
                                   list));
            }));
        m_connections.emplace_back(m_control->sceneDataLoaded().connect(
            [target](SceneDataDescriptorPtr scene, SceneObjectDescriptorListPtr objects,
                     MaterialDescriptorListPtr materials) {
                target->post("onSceneDataLoadedUI", Q_ARG(Libraries::Scenes::Descriptor::SceneDataDescriptorPtr, scene),
                             Q_ARG(Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr, objects),
                             Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, materials));
            }));
        m_connections.emplace_back(
            m_control->objectThumbnailsRendered().connect([target](SceneObjectDescriptorListPtr objects) {
                target->post("onObjectThumbnailsRenderedUI",
                             Q_ARG(Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr, objects));
            }));
        m_connections.emplace_back(
            m_control->sceneDataSaved().connect([target](SceneDataDescriptorPtr scene, bool success) {
                target->post("onSceneDataSavedUI", Q_ARG(Libraries::Scenes::Descriptor::SceneDataDescriptorPtr, scene),
                             Q_ARG(bool, success));
            }));
        m_connections.emplace_back(m_control->loadStatusChanged().connect([target](SceneStatusPtr status) {
            target->post("onLoadStatusChangedUI", Q_ARG(Libraries::ViewerLibrary::Control::Data::SceneStatusPtr, status));
        }));
        m_connections.emplace_back(m_control->saveStatusChanged().connect([target](SceneStatusPtr status) {
            target->post("onSaveStatusChangedUI", Q_ARG(Libraries::ViewerLibrary::Control::Data::SceneStatusPtr, status));
        }));
    }
    connect(&m_objectList, &Scenes::ObjectLists::SceneObjectList::selectedObjectsChanged, this,
            &SceneRenderingBaseViewModel::onObjectsListSelectionChanged);
}

SceneRenderingBaseViewModel::~SceneRenderingBaseViewModel()
{
    // A forwarder still running on the control thread posts nothing from
    // here on; calls already posted die with this object.
    m_forwardTarget->release();
    m_connections.clear();
    // The pending loads and m_sceneData may hold the last references to a scene, so its context is
    // asked for before they go, as in clearScene().
    requestContext();
    m_pendingLoads.clear();
    m_sceneData.reset();
    m_sceneContext = nullptr;
}

bool SceneRenderingBaseViewModel::isSceneLocked() const
{
    std::lock_guard<std::mutex> lock(m_sceneLockMutex);
    return m_sceneLocked;
}

// The lock is a flag, not a count: one call with false releases it however often it was set.
void SceneRenderingBaseViewModel::setSceneLocked(bool locked)
{
    {
        std::lock_guard<std::mutex> lock(m_sceneLockMutex);
        m_sceneLocked = locked;
        if (!locked)
            m_sceneUnlocked.notify_all();
    }
    // Emitted with the mutex already released, since a connected slot may call isSceneLocked(),
    // which takes the same non-recursive mutex.
    emit sceneLockStateChanged();
    if (!locked) {
        // On the GUI thread, after whatever released the lock has finished
        // (a save's result first reports the save).
        m_forwardTarget->post("applyPendingResults");
    }
}

// Blocks the calling thread until the lock is released. A save's lock is released by a slot on the
// GUI thread, so waiting there would never end. On return the mutex is free again, and the scene
// may be locked anew at once.
void SceneRenderingBaseViewModel::waitWhileSceneLocked() const
{
    std::unique_lock<std::mutex> lock(m_sceneLockMutex);
    if (!m_sceneLocked)
        return;
    std::cout << "*** Wait while scene is locked..." << std::endl;
    // The predicate is tested under the mutex at each wake-up, so a spurious wake-up does not end
    // the wait.
    m_sceneUnlocked.wait(lock, [this] { return !m_sceneLocked; });
    std::cout << "*** Scene unlocked" << std::endl;
}

// Emits only when the scene's context is known and a different one is current; with no current
// context nothing happens. The stored pointer is just compared here, never dereferenced. Callers
// rely on the context being switched when the emit returns, which needs a direct connection.
void SceneRenderingBaseViewModel::requestContext()
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (m_sceneContext && current && current != m_sceneContext)
        emit contextRequested();
}

// A plain look at the scene: no context is requested, and the pointer is good only as long as the
// scene stays installed. Use sharedScene() to keep it alive.
LUMERIX::mview::Scene* SceneRenderingBaseViewModel::scene() const
{
    return m_sceneData ? m_sceneData->scene.get() : nullptr;
}

// Asks for the context first, since the caller is expected to work on the scene, and gives it a
// share in the ownership.
std::shared_ptr<LUMERIX::mview::Scene> SceneRenderingBaseViewModel::sharedScene()
{
    requestContext();
    return m_sceneData ? m_sceneData->scene : nullptr;
}

SceneDataDescriptorPtr SceneRenderingBaseViewModel::currentSceneData()
{
    requestContext();
    return m_sceneData;
}

// The descriptor can be present without a scene in it, so both are tested; the methods that
// dereference the scene check this first.
bool SceneRenderingBaseViewModel::hasScene() const
{
    return m_sceneData && m_sceneData->scene;
}

bool SceneRenderingBaseViewModel::confirmSceneOverwrite()
{
    if (!m_sceneData || !m_sceneModified)
        return true;
    bool abort = false;
    // A connected slot may set abort, which takes a direct connection as well. With nobody
    // connected it stays false and the overwrite goes ahead.
    emit sceneAboutToBeOverwritten(abort);
    return !abort;
}

// Returns false, with nothing changed, when the scene is locked or the user keeps a modified
// scene. Without a scene it still empties the lists, emits sceneCleared and returns true. The
// environment objects are kept for the next scene.
bool SceneRenderingBaseViewModel::clearScene()
{
    if (isSceneLocked() || !confirmSceneOverwrite())
        return false;
    requestContext();
    // The scene goes before the lists are emptied, so a selection change the object list reports
    // meanwhile finds no scene to act on.
    m_sceneData.reset();
    m_sceneContext = nullptr;
    m_sceneObjects.clear();
    m_objectList.clear();
    m_sceneMaterials.clear();
    m_listedMaterials.clear();
    m_materialList.clear();
    m_sceneModified = false;
    emit sceneCleared();
    return true;
}

// The environment objects are requested first because installSceneData() merges those that have
// arrived by then; a list that comes later is not added to a scene already installed. They are
// requested even when the lock or the user then stops the load. Once clearScene() succeeds the old
// scene is gone, before the new one is asked for.
void SceneRenderingBaseViewModel::loadScene(const std::wstring& path)
{
    loadEnvironmentObjectsOnce();
    if (isSceneLocked() || !clearScene())
        return;
    emit sceneAboutToBeLoaded();
    if (m_control)
        m_control->loadSceneData(path, m_settings.environment);
}

// Leaves the current scene, the lock and the modified flag alone and asks the user nothing;
// loadScene() has to follow to show the scene.
void SceneRenderingBaseViewModel::readSceneAhead(const std::wstring& path)
{
    // The environment objects go first, as in loadScene(), so that the
    // load's request comes right after the read.
    loadEnvironmentObjectsOnce();
    if (m_control)
        m_control->readSceneDataAhead(path, m_settings.environment);
}

// Takes the same steps as loadScene(), with a template and a name in place of the scene's path.
void SceneRenderingBaseViewModel::newScene(const std::wstring& templatePath, const std::wstring& sceneName)
{
    loadEnvironmentObjectsOnce();
    if (isSceneLocked() || !clearScene())
        return;
    emit sceneAboutToBeLoaded();
    if (m_control)
        m_control->createSceneData(templatePath, sceneName, m_settings.environment);
}

void SceneRenderingBaseViewModel::saveScene(const std::wstring& path)
{
    if (isSceneLocked())
        return;
    emit sceneAboutToBeSaved();
    // Locked before the scene is changed: until onSceneDataSavedUI() releases it, clearScene()
    // refuses, loaded scenes wait and list selections are not applied.
    setSceneLocked(true);
    // The control gets the shared scene itself, not a copy, so the environment objects have to be
    // out before the request or they would be saved with it.
    removeEnvironmentObjectsFromScene();
    if (m_control)
        m_control->saveSceneData(m_sceneData, path, m_settings.environment);
}

void SceneRenderingBaseViewModel::saveScreenshot(const std::shared_ptr<LUMERIX::utils::TextureBase>& image,
                                                 const std::wstring& path)
{
    if (m_control)
        m_control->saveScreenshot(image, path);
}

void SceneRenderingBaseViewModel::loadEnvironmentObjectsOnce()
{
    if (m_environmentObjectsRequested)
        return;
    if (!m_settings.environmentObjectsFile.empty() && m_control)
        m_control->loadEnvironmentObjects(m_settings.environmentObjectsFile);
    // Set even when nothing could be requested, so there is one attempt in the view model's life.
    m_environmentObjectsRequested = true;
}

// Emits at the first change only; further changes are silent until a clear, a newly installed
// scene or a successful save resets the flag.
void SceneRenderingBaseViewModel::markSceneModified()
{
    if (m_sceneModified)
        return;
    m_sceneModified = true;
    emit sceneModified();
}

// The light of the current scene is not touched here; installSceneData() hands the mode to the
// next scene's light, and listeners of the signal do the rest.
void SceneRenderingBaseViewModel::setPointLightMode(bool enabled)
{
    m_pointLightMode = enabled;
    emit pointLightModeChanged();
}

void SceneRenderingBaseViewModel::setAntiAliasing(bool enabled)
{
    m_antiAliasing = enabled;
    emit antiAliasingChanged();
}

void SceneRenderingBaseViewModel::setTessellationQuality(int quality)
{
    m_tessellationQuality = quality;
    emit tessellationQualityChanged();
}

bool SceneRenderingBaseViewModel::isObjectSelected(const std::shared_ptr<LUMERIX::mview::SceneObject>& object) const
{
    if (!hasScene())
        return false;
    return m_sceneData->scene->selection().count(object) != 0;
}

// With A and B selected, selecting C gives A, B and C, or C alone when clearFirst is set. The
// object list follows before the signal goes out, so listeners find list and scene in agreement.
void SceneRenderingBaseViewModel::setObjectSelected(const std::shared_ptr<LUMERIX::mview::SceneObject>& object,
                                                    bool select, bool clearFirst)
{
    if (!hasScene())
        return;
    LUMERIX::mview::Scene& scene = *m_sceneData->scene;
    if (clearFirst)
        scene.clearSelection();
    if (select)
        scene.selectObject(object);
    else
        scene.deselectObject(object);
    updateListSelectionFromScene();
    emit objectsSelectionChanged();
}

// Replaces the whole selection; an empty vector just clears it.
void SceneRenderingBaseViewModel::selectObjects(const std::vector<std::shared_ptr<LUMERIX::mview::SceneObject>>& objects)
{
    if (!hasScene())
        return;
    LUMERIX::mview::Scene& scene = *m_sceneData->scene;
    scene.clearSelection();
    for (const auto& object : objects)
        scene.selectObject(object);
    updateListSelectionFromScene();
    emit objectsSelectionChanged();
}

void SceneRenderingBaseViewModel::clearObjectSelection()
{
    if (!hasScene())
        return;
    m_sceneData->scene->clearSelection();
    updateListSelectionFromScene();
    emit objectsSelectionChanged();
}

// Searches m_sceneObjects, not the object list, so environment objects and protected objects that
// are not listed are found as well. Null when the object is null or has no descriptor.
SceneObjectDescriptorPtr
SceneRenderingBaseViewModel::objectDescriptorOf(const std::shared_ptr<LUMERIX::mview::SceneObject>& object) const
{
    if (!object)
        return nullptr;
    for (const SceneObjectDescriptorPtr& descriptor : m_sceneObjects)
        if (descriptor->sceneObject == object)
            return descriptor;
    return nullptr;
}

// Looks for each entry's material in two places: the listed materials and the slots in
// m_materialList. Entries without an object or material are passed over. Nothing is filtered for
// repeats: two objects sharing one listed material return its descriptor twice.
MaterialDescriptorListPtr
SceneRenderingBaseViewModel::findMaterialsOfObjects(const std::vector<SceneObjectListEntryPtr>& entries) const
{
    auto found = std::make_shared<MaterialDescriptorList>();
    for (const SceneObjectListEntryPtr& entry : entries) {
        if (!entry || !entry->descriptor() || !entry->descriptor()->sceneObject)
            continue;
        const auto& material = entry->descriptor()->sceneObject->material;
        if (!material)
            continue;
        for (const MaterialDescriptorPtr& listed : m_listedMaterials) {
            const SingleMaterialDescriptor* single = asSingle(listed);
            if (single && single->material() == material)
                found->push_back(listed);
        }
        for (const auto& slotEntry : m_materialList.entries()) {
            const MaterialSlotDescriptor* slot = asSlot(slotEntry->descriptor());
            if (slot && slot->slotMaterial() == material)
                found->push_back(slotEntry->descriptor());
        }
    }
    return found;
}

// The reverse of findMaterialsOfObjects(), in the order of the object list. An object is added
// once per match: one whose material M is wanted both as a single material and through a slot
// appears twice. Objects without a material are skipped first, so an empty slot matches nothing.
std::vector<SceneObjectDescriptorPtr>
SceneRenderingBaseViewModel::findObjectsWithMaterials(const MaterialDescriptorList& descriptors) const
{
    std::vector<SceneObjectDescriptorPtr> found;
    for (const SceneObjectListEntryPtr& entry : m_objectList.entries()) {
        const SceneObjectDescriptorPtr& object = entry->descriptor();
        if (!object || !object->sceneObject || !object->sceneObject->material)
            continue;
        const auto& material = object->sceneObject->material;
        for (const MaterialDescriptorPtr& wanted : descriptors) {
            if (const SingleMaterialDescriptor* single = asSingle(wanted)) {
                if (single->material()) {
                    if (single->material() == material)
                        found.push_back(object);
                } else {
                    // Not loaded: every listed material it calls equal and
                    // that holds this object's material counts.
                    for (const MaterialDescriptorPtr& listed : m_listedMaterials) {
                        const SingleMaterialDescriptor* listedSingle = asSingle(listed);
                        if (single->isEqual(listed.get()) && listedSingle && listedSingle->material() == material)
                            found.push_back(object);
                    }
                }
            } else if (const MaterialSlotDescriptor* slot = asSlot(wanted)) {
                if (slot->slotMaterial() == material)
                    found.push_back(object);
            }
        }
    }
    return found;
}

void SceneRenderingBaseViewModel::updateTessellationEnabled()
{
    if (!hasScene())
        return;
    emit tessellationEnabled(m_sceneData->scene->usesTessellation());
}

// Selection changes made in the list while the scene was locked were not applied; this call
// catches up with them.
void SceneRenderingBaseViewModel::onScenePrepared()
{
    applyListSelectionToScene();
}

// Replaces the whole set, a null list counting as empty. The scene now shown is not changed; the
// set is used from the next installed scene on.
void SceneRenderingBaseViewModel::onEnvironmentObjectsLoadedUI(EnvironmentObjectDescriptorListPtr environmentObjects)
{
    m_environmentObjects = environmentObjects ? *environmentObjects : Control::Environments::EnvironmentObjectDescriptorList();
}

void SceneRenderingBaseViewModel::onSceneDataLoadedUI(SceneDataDescriptorPtr scene,
                                                      SceneObjectDescriptorListPtr objects,
                                                      MaterialDescriptorListPtr materials)
{
    // Results that find the scene locked, or others still waiting, wait their
    // turn: a load is never dropped and never overtakes an earlier one.
    m_pendingLoads.push_back(LoadedScene{std::move(scene), std::move(objects), std::move(materials)});
    applyPendingResults();
}

// Say loads A and B arrive during a save: the unlock posts this call, which installs A, then B,
// and B stays. The lock is tested before each one because a slot run by an installation may lock
// the scene again.
void SceneRenderingBaseViewModel::applyPendingResults()
{
    while (!m_pendingLoads.empty() && !isSceneLocked()) {
        // Moved out and removed from the queue before installing, so a nested call from a slot
        // cannot install the same result again.
        const LoadedScene loaded = std::move(m_pendingLoads.front());
        m_pendingLoads.pop_front();
        installSceneData(loaded);
    }
    // Other waiting content comes after the loads, so it meets the scene that stays.
    if (!isSceneLocked())
        applyPendingContent();
}

std::shared_ptr<Libraries::View::Helpers::GuiReceiver> SceneRenderingBaseViewModel::guiReceiver() const
{
    return m_forwardTarget;
}

// The returned function keeps the receiver alive, not the view model. It may be kept and called
// after the view model is gone; the call is then dropped.
std::function<void(std::function<void()>)> SceneRenderingBaseViewModel::guiPoster() const
{
    const std::shared_ptr<ForwardTarget> target = m_forwardTarget;
    return [target](std::function<void()> call) { target->post(std::move(call)); };
}

void SceneRenderingBaseViewModel::installSceneData(const LoadedScene& loaded)
{
    // Emitted without the test in requestContext(), because the context current after it is
    // recorded below as the new scene's own. It also precedes the assignment that may release the
    // previous scene.
    emit contextRequested();
    m_sceneData = loaded.scene;
    m_sceneContext = QOpenGLContext::currentContext();
    m_sceneModified = false;
    if (hasScene()) {
        LUMERIX::mview::Scene& scene = *m_sceneData->scene;
        scene.setCacheFolder(Libraries::Basics::pathInDataLocation(L"Cache/Environments"));
        // Each scene gets a white point light 100 units up the y axis with radius 0; the point
        // light mode in force now goes with it.
        auto light = LUMERIX::mview::PointLight::create();
        light->color = {1.0f, 1.0f, 1.0f};
        light->position = base::Vector3f(0.0f, 100.0f, 0.0f);
        light->radius = 0.0f;
        scene.addLight(light, m_pointLightMode);
    }
    // The order matters. Materials come after objects, because isOnlyOnProtectedObjects() reads
    // m_sceneObjects to decide which materials are listed. Environment objects come last, because
    // the two setters overwrite the vectors they are appended to.
    setSceneObjects(loaded.objects);
    if (!m_objectThumbnailsHeld)
        requestObjectThumbnails();
    setSceneMaterials(loaded.materials);
    addEnvironmentObjectsToScene();
    emit sceneLoaded();
}

// Ends the hold that keeps installSceneData() from requesting thumbnails and requests those of the
// current scene; later calls do nothing.
void SceneRenderingBaseViewModel::releaseObjectThumbnails()
{
    if (!m_objectThumbnailsHeld)
        return;
    m_objectThumbnailsHeld = false;
    requestObjectThumbnails();
}

// Asks only for objects that have a source and no thumbnail yet. The request is sent even when
// that list is empty.
void SceneRenderingBaseViewModel::requestObjectThumbnails()
{
    auto missing = std::make_shared<SceneObjectDescriptorList>();
    for (const SceneObjectDescriptorPtr& descriptor : m_sceneObjects)
        if (descriptor && descriptor->thumbnailSource && !descriptor->thumbnail)
            missing->push_back(descriptor);
    if (m_control)
        m_control->renderObjectThumbnails(missing);
}

// Thumbnails are matched to the objects held now, so those of a scene replaced in the meantime
// find no partner and are ignored.
void SceneRenderingBaseViewModel::onObjectThumbnailsRenderedUI(SceneObjectDescriptorListPtr objects)
{
    if (!objects)
        return;
    for (const SceneObjectDescriptorPtr& rendered : *objects) {
        for (SceneObjectDescriptorPtr& held : m_sceneObjects) {
            if (!held || !held->isSameSceneObject(*rendered))
                continue;
            // A copy of what the scene holds now (it may have been renamed
            // meanwhile) with the thumbnail: descriptors handed on are not
            // changed.
            auto updated = std::make_shared<SceneObjectDescriptor>(*held);
            updated->thumbnail = rendered->thumbnail;
            // Without a source the object is not requested again, even if the rendering gave no
            // thumbnail.
            updated->thumbnailSource = nullptr;
            // The old pointer is kept because the list entries hold their own reference to it and
            // are found by it. A protected object that is not listed is updated in m_sceneObjects
            // alone.
            const SceneObjectDescriptorPtr previous = std::exchange(held, updated);
            for (int i = 0; i < m_objectList.count(); ++i)
                if (m_objectList.entry(i)->descriptor() == previous)
                    m_objectList.entry(i)->setDescriptor(updated);
            m_objectList.updateObject(updated);
            break;
        }
    }
}

void SceneRenderingBaseViewModel::onSceneDataSavedUI(SceneDataDescriptorPtr /*scene*/, bool success)
{
    // The environment objects go back in while the scene is still locked, so a thread woken by the
    // unlock finds it complete. The unlock only queues the waiting loads, so the flag and
    // sceneSaved below still concern the saved scene. After a failed save the scene stays modified
    // and the user is asked again before it is overwritten.
    restoreEnvironmentObjects();
    setSceneLocked(false);
    if (success) {
        m_sceneModified = false;
        emit sceneSaved();
    }
}

// Passes the control's report on as this object's own signal, now on the GUI thread; the save
// report below takes the same way.
void SceneRenderingBaseViewModel::onLoadStatusChangedUI(SceneStatusPtr loadStatus)
{
    emit loadStatusChanged(loadStatus);
}

void SceneRenderingBaseViewModel::onSaveStatusChangedUI(SceneStatusPtr saveStatus)
{
    emit saveStatusChanged(saveStatus);
}

// When the flag is false the list changes alone. Otherwise only differences are applied, so a
// selection that came from the scene changes nothing there.
void SceneRenderingBaseViewModel::onObjectsListSelectionChanged(bool selectObjectsInScene)
{
    if (selectObjectsInScene)
        applyListSelectionToScene();
}

// Works on the scene and on the descriptor vectors together. An object the scene already holds is
// skipped in both, and a material shared by two environment objects is added once, since the
// second finds it there. The object list is not extended, so these objects can be looked up but
// are not shown.
void SceneRenderingBaseViewModel::addEnvironmentObjectsToScene()
{
    if (!hasScene())
        return;
    LUMERIX::mview::Scene& scene = *m_sceneData->scene;
    for (const auto& environmentObject : m_environmentObjects) {
        if (!contains(scene.objects(), environmentObject->sceneObject)) {
            scene.addObject(environmentObject->sceneObject);
            m_sceneObjects.push_back(environmentObject);
        }
    }
    for (const auto& environmentObject : m_environmentObjects) {
        const SingleMaterialDescriptor* single = asSingle(environmentObject->materialDescriptor);
        if (single && single->material() && !contains(scene.materials(), single->material())) {
            scene.addMaterial(single->material());
            m_sceneMaterials.push_back(environmentObject->materialDescriptor);
        }
    }
}

// Takes objects and materials out of the scene only; m_sceneObjects and m_sceneMaterials keep
// their descriptors for the time of the save.
void SceneRenderingBaseViewModel::removeEnvironmentObjectsFromScene()
{
    if (!hasScene())
        return;
    LUMERIX::mview::Scene& scene = *m_sceneData->scene;
    for (const auto& environmentObject : m_environmentObjects) {
        scene.removeObject(environmentObject->sceneObject);
        if (const SingleMaterialDescriptor* single = asSingle(environmentObject->materialDescriptor))
            if (single->material())
                scene.removeMaterial(single->material());
    }
}

// Undoes the removal in the scene alone. The descriptor vectors were never shortened, so going
// through addEnvironmentObjectsToScene() would enter them there a second time.
void SceneRenderingBaseViewModel::restoreEnvironmentObjects()
{
    if (!hasScene())
        return;
    LUMERIX::mview::Scene& scene = *m_sceneData->scene;
    for (const auto& environmentObject : m_environmentObjects)
        if (!contains(scene.objects(), environmentObject->sceneObject))
            scene.addObject(environmentObject->sceneObject);
    for (const auto& environmentObject : m_environmentObjects) {
        const SingleMaterialDescriptor* single = asSingle(environmentObject->materialDescriptor);
        if (single && single->material() && !contains(scene.materials(), single->material()))
            scene.addMaterial(single->material());
    }
}

// Copies the vector but shares the descriptors; a null list or no scene data leaves it empty.
void SceneRenderingBaseViewModel::setSceneObjects(const SceneObjectDescriptorListPtr& objects)
{
    if (m_sceneData && objects)
        m_sceneObjects = *objects;
    else
        m_sceneObjects.clear();
    updateObjectList();
}

// Builds the entries anew, so the list's selection is lost. Has to run again when m_sceneObjects
// or the protection mode changes, as both decide what is listed.
void SceneRenderingBaseViewModel::updateObjectList()
{
    if (!m_sceneData) {
        m_objectList.clear();
        return;
    }
    m_objectList.clearSelection();
    m_objectList.clear();
    for (const SceneObjectDescriptorPtr& descriptor : m_sceneObjects)
        if (isListedObject(descriptor))
            m_objectList.appendObject(descriptor);
}

void SceneRenderingBaseViewModel::setSceneMaterials(const MaterialDescriptorListPtr& materials)
{
    m_sceneMaterials.clear();
    m_materialList.clear();
    if (m_sceneData && materials) {
        for (const MaterialDescriptorPtr& descriptor : *materials) {
            if (!descriptor)
                continue;
            // Type 6 goes to m_materialList, where slots are searched; the rest goes to
            // m_sceneMaterials. Null descriptors are dropped before either, so the vector filled
            // here holds none.
            if (descriptor->descriptorType() == 6)
                m_materialList.addMaterial(descriptor, false, false);
            else
                m_sceneMaterials.push_back(descriptor);
        }
    }
    updateListedMaterials();
}

// m_listedMaterials is a filtered copy of m_sceneMaterials, so it has to be rebuilt after changes
// to the materials, the objects or the protection mode.
void SceneRenderingBaseViewModel::updateListedMaterials()
{
    m_listedMaterials.clear();
    if (!hasScene())
        return;
    for (const MaterialDescriptorPtr& descriptor : m_sceneMaterials)
        if (isListedMaterial(descriptor))
            m_listedMaterials.push_back(descriptor);
}

// Collects the list indexes of the objects selected in the scene and touches the list only if some
// entry differs. With A, B and C listed, A selected in the list and A and C in the scene, the
// indexes are 0 and 2, and C makes the difference. Selected objects without an entry are not
// considered.
void SceneRenderingBaseViewModel::updateListSelectionFromScene()
{
    if (!hasScene())
        return;
    const auto selected = m_sceneData->scene->selection();
    const auto& listSelection = m_objectList.selection();
    std::vector<int> indexes;
    bool differs = false;
    for (int i = 0; i < m_objectList.count(); ++i) {
        const SceneObjectListEntryPtr& entry = m_objectList.entry(i);
        const bool inScene = selected.count(entry->descriptor()->sceneObject) != 0;
        if (inScene)
            indexes.push_back(i);
        if (inScene != contains(listSelection, entry))
            differs = true;
    }
    if (differs)
        m_objectList.selectObjects(indexes, true, true);
}

// Moves only the differences: with A selected in the list and B in the scene, A is selected, B
// deselected and one signal sent. Objects the list does not show keep their state. While the scene
// is locked nothing happens.
void SceneRenderingBaseViewModel::applyListSelectionToScene()
{
    if (!hasScene() || isSceneLocked())
        return;
    LUMERIX::mview::Scene& scene = *m_sceneData->scene;
    // A copy, so the changes made in the loop do not affect the tests of later entries.
    const auto selected = scene.selection();
    const auto& listSelection = m_objectList.selection();
    bool changed = false;
    for (const SceneObjectListEntryPtr& entry : m_objectList.entries()) {
        const auto& object = entry->descriptor()->sceneObject;
        const bool inList = contains(listSelection, entry);
        const bool inScene = selected.count(object) != 0;
        if (inList && !inScene) {
            scene.selectObject(object);
            changed = true;
        } else if (!inList && inScene) {
            scene.deselectObject(object);
            changed = true;
        }
    }
    if (changed)
        emit objectsSelectionChanged();
}

// Compares descriptor pointers, not the objects behind them.
bool SceneRenderingBaseViewModel::isEnvironmentObject(const SceneObjectDescriptorPtr& descriptor) const
{
    for (const auto& environmentObject : m_environmentObjects)
        if (environmentObject == descriptor)
            return true;
    return false;
}

// Protected objects are hidden only in protection mode; environment objects are never listed.
bool SceneRenderingBaseViewModel::isListedObject(const SceneObjectDescriptorPtr& descriptor) const
{
    if (!descriptor || isEnvironmentObject(descriptor))
        return false;
    return !(m_protectionMode && descriptor->isProtected);
}

// Materials of environment objects are left out, and in protection mode also those that would
// reveal nothing but protected objects.
bool SceneRenderingBaseViewModel::isListedMaterial(const MaterialDescriptorPtr& descriptor) const
{
    for (const auto& environmentObject : m_environmentObjects)
        if (environmentObject->materialDescriptor == descriptor)
            return false;
    return !(m_protectionMode && isOnlyOnProtectedObjects(descriptor));
}

// With material M on two objects, the result is true if both are protected and false as soon as
// one is not. A material no object uses gives false, because anyProtected stays unset, and so
// remains listed.
bool SceneRenderingBaseViewModel::isOnlyOnProtectedObjects(const MaterialDescriptorPtr& descriptor) const
{
    if (!hasScene())
        return false;
    const SingleMaterialDescriptor* single = asSingle(descriptor);
    if (!single || !single->material())
        return false;
    bool anyProtected = false;
    for (const SceneObjectDescriptorPtr& object : m_sceneObjects) {
        if (!object->sceneObject || object->sceneObject->material != single->material())
            continue;
        if (!object->isProtected)
            return false;
        anyProtected = true;
    }
    return anyProtected;
}

} // namespace Libraries::ViewerLibrary::ViewModel::Rendering
