/*
 * Keeps the objects, materials and environment map of an editable scene in step between the GUI's
 * lists, the scene's descriptors and the rendering engine. An edit changes a list or an engine
 * object directly, and the synchronize steps then derive the descriptor order and the engine's
 * content order from the lists. Loading is handed to the scenes control as a request; the result
 * comes back as a signal, is posted to a handler whose name ends in UI, and waits in a queue while
 * the scene is locked. Material files in use are registered with the data monitor, whose reports
 * update descriptor origins or are passed on as signals.
 */
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingEditViewModel.h>

#include "detail/DescriptorCasts.h"

#include <base/Paths/PathOperations.h>
#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Monitoring/DataMonitor.h>
#include <Libraries/Monitoring/FileSystemMonitoringReport.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/View/Helpers/GuiCall.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <Wvf/WvfString.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace Libraries::ViewerLibrary::ViewModel::Rendering {

using Control::Data::SceneRequest;
using Control::Data::SceneRequestPtr;
using Control::Messages::LoadObjectMessagePtr;
using Materials::Descriptor::MaterialDescriptorList;
using Materials::Descriptor::MaterialDescriptorListPtr;
using Materials::Descriptor::MaterialDescriptorPtr;
using Materials::Descriptor::MaterialSlotDescriptor;
using Materials::Descriptor::SingleMaterialDescriptor;
using Scenes::Descriptor::SceneObjectDescriptorListPtr;
using Scenes::Descriptor::SceneObjectDescriptorPtr;
namespace mview = LUMERIX::mview;

// Marks protection inside the engine object's name. The descriptor keeps the plain name and a
// separate flag, so the prefix is added only when the name is written to the engine, in
// applyObjectName.
const wchar_t* const SceneRenderingEditViewModel::kProtectedPrefix = L"#Protected#";

namespace {

using detail::asSingle;
using detail::asSlot;

// The monitor reports files under the canonical paths of their folders; a
// material read through a symbolic link to a folder is found by resolving
// its folder too (the file itself may be gone).
bool refersTo(const MaterialDescriptorPtr& descriptor, const std::wstring& reported)
{
    if (!descriptor)
        return false;
    // The direct comparison comes first because it needs no disk access; the folder is resolved
    // only when it fails.
    if (descriptor->isFromFile(reported))
        return true;
    const auto* origin = dynamic_cast<const Materials::Descriptor::FileOrigin*>(descriptor->origin().get());
    if (!origin || origin->path().empty())
        return false;
    const boost::filesystem::path path = Libraries::Basics::toFileSystemPath(origin->path());
    boost::system::error_code error;
    // Only the parent folder is resolved, and the file name is appended unchanged. With /lib/link
    // pointing to /data, an origin of /lib/link/a.wvf becomes /data/a.wvf and matches a report for
    // that path. The weak form accepts path parts that no longer exist, so a removed folder is not
    // an error by itself.
    const boost::filesystem::path folder = boost::filesystem::weakly_canonical(path.parent_path(), error);
    if (error)
        return false;
    return Libraries::Basics::fromFileSystemPath(folder / path.filename()) == reported;
}

// Degrees per radian, about 57.3: dividing by it turns degrees into radians, multiplying turns
// radians into degrees.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

} // namespace

// A null control is accepted: the loading signals are then left unconnected, while file monitoring
// is still set up. The signal handlers capture the raw view model pointer, so their connections
// are kept in m_editConnections and dropped in the destructor.
SceneRenderingEditViewModel::SceneRenderingEditViewModel(Control::ScenesControl* control,
                                                         const SceneRenderingSettings& settings)
    : SceneRenderingBaseViewModel(control, settings)
{
    // Copied into the handlers below, so that a signal raised on another thread only queues a call
    // and the lists are touched from the GUI side.
    const auto post = guiPoster();
    if (control) {
        // Posted at once: a forwarder never waits for the scene lock, so a
        // save queued behind this request cannot hold up the control thread.
        m_editConnections.emplace_back(control->environmentMapLoaded().connect(
            [post, self = this](std::shared_ptr<mview::Texture> map, boost::filesystem::path path) {
                post([self, map, path] { self->onEnvironmentMapLoadedUI(map, path); });
            }));
        m_editConnections.emplace_back(control->objectsLoaded().connect(
            [post, self = this](SceneObjectDescriptorListPtr objects, bool continued, bool completed,
                                SceneRequestPtr request) {
                post([self, objects, continued, completed, request] {
                    self->onObjectsLoadedUI(objects, continued, completed, request);
                });
            }));
        // Asked through the releasable receiver: the view model may be going
        // while the control thread asks, and the question is then answered
        // with abort. The call runs only while the view model lives.
        m_editConnections.emplace_back(control->objectQuestionOccurred().connect(
            [control, receiver = guiReceiver(), self = this](LoadObjectMessagePtr message) {
                control->askOnGuiThread(message, Libraries::View::Helpers::answerThreadOf(receiver),
                                        [self](const LoadObjectMessagePtr& asked) {
                                            self->onObjectQuestionOccurredUI(asked);
                                        });
            }));
        m_editConnections.emplace_back(control->materialDataLoaded().connect(
            [post, self = this](MaterialDescriptorListPtr materials, int index, SceneRequestPtr request) {
                post([self, materials, index, request] { self->onMaterialDataLoadedUI(materials, index, request); });
            }));
    }
    // A direct connection runs the slot inside the emit, so the watched paths already match the
    // new scene when the emitter continues. The same slot serves a cleared scene, where it
    // registers whatever material files are left.
    connect(this, &SceneRenderingBaseViewModel::sceneLoaded, this,
            &SceneRenderingEditViewModel::monitorSceneMaterialFiles, Qt::DirectConnection);
    connect(this, &SceneRenderingBaseViewModel::sceneCleared, this,
            &SceneRenderingEditViewModel::monitorSceneMaterialFiles, Qt::DirectConnection);
    const auto monitor = Monitoring::DataMonitor::instance();
    m_editConnections.emplace_back(monitor->fileOrDirectoryChanged.connect(
        [post, self = this](Monitoring::FileSystemMonitoringReportPtr report) {
            post([self, report] { self->onFileOrDirectoryChangedUI(report); });
        }));
    m_editConnections.emplace_back(monitor->materialRenamed.connect(
        [post, self = this](MaterialDescriptorPtr material, std::wstring name, std::string nodeName) {
            post([self, material, name, nodeName] { self->onMaterialRenamedUI(material, name, nodeName); });
        }));
}

// Connections go first, then an empty path list is registered under this object's address, the
// same key monitorSceneMaterialFiles uses, so that the monitor is not left holding paths for a
// requester that is gone.
SceneRenderingEditViewModel::~SceneRenderingEditViewModel()
{
    m_editConnections.clear();
    if (const auto monitor = Monitoring::DataMonitor::instance())
        monitor->startMonitoring(std::make_shared<Monitoring::MonitoredPathList>(), this);
}

// Gate for edits made by the user. An edit refused here is dropped, whereas content arriving from
// a loader goes through whenUnlocked and is kept for later.
bool SceneRenderingEditViewModel::canEdit() const
{
    return hasSceneData() && !isSceneLocked();
}

// Runs the step now or queues it. A step is also queued when the scene is unlocked but older steps
// are still waiting; otherwise a later batch of a load could overtake an earlier one and land at
// the wrong insert index.
void SceneRenderingEditViewModel::whenUnlocked(std::function<void()> apply)
{
    if (isSceneLocked() || !m_pendingContent.empty()) {
        m_pendingContent.push_back(std::move(apply));
        return;
    }
    apply();
}

void SceneRenderingEditViewModel::applyPendingContent()
{
    // The lock is tested before each step, because a step may cause the scene to be locked again;
    // the remaining steps then stay queued in order.
    while (!m_pendingContent.empty() && !isSceneLocked()) {
        // The step is taken out of the queue before it runs, so it may itself call whenUnlocked
        // and change the queue without touching the function being executed.
        const auto apply = std::move(m_pendingContent.front());
        m_pendingContent.pop_front();
        apply();
    }
}

// ---------------------------------------------------------------- objects

void SceneRenderingEditViewModel::loadObjects(const SceneRequest::PathListPtr& files, int insertIndex,
                                              bool skipThumbnails)
{
    if (!canEdit() || !scenesControl())
        return;
    // Only the request is made here. The objects arrive, possibly in several batches, in
    // onObjectsLoadedUI, which reads the insert index back from this same request.
    auto request = std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles, files);
    request->index = insertIndex;
    request->skipThumbnails = skipThumbnails;
    scenesControl()->loadObjects(request);
}

// Handles one batch of a load. A batch with continued unset starts a new run of insertions, later
// ones carry on behind it, and the one marked completed brings the scene into line with the list.
void SceneRenderingEditViewModel::onObjectsLoadedUI(SceneObjectDescriptorListPtr loadedObjects, bool continued,
                                                    bool completed, SceneRequestPtr loadRequest)
{
    // The arguments are captured by value because the step may run long after this call returns.
    // For the same reason the presence of a scene is checked inside the step and not before it.
    whenUnlocked([this, loadedObjects, continued, completed, loadRequest] {
        if (!hasSceneData())
            return;
        // The first batch takes its start from the request, or the top of the list if none was
        // given. If it starts at 2 and fills rows 2 and 3, m_objectInsertIndex becomes 4 and the
        // next batch goes in there.
        if (!continued)
            m_objectInsertIndex = loadRequest && loadRequest->index ? *loadRequest->index : 0;
        if (loadedObjects) {
            for (const auto& descriptor : *loadedObjects) {
                // Objects that came without a material get the shared default one before they
                // enter the list.
                if (descriptor && descriptor->sceneObject && !descriptor->sceneObject->material) {
                    descriptor->sceneObject->material = defaultMaterial();
                    descriptor->sceneObject->notifyMaterialChanged();
                }
            }
            const std::vector<int> inserted = objectList().insertObjects(loadedObjects, m_objectInsertIndex);
            if (!inserted.empty())
                m_objectInsertIndex = inserted.back() + 1;
            objectList().selectObjects(inserted, !continued, false);
        }
        // Synchronizing waits for the last batch, so the engine's content order is rebuilt once
        // per load and not once per batch.
        if (completed) {
            synchronizeSceneObjects();
            emit objectsAdded();
        }
    });
}

void SceneRenderingEditViewModel::onObjectQuestionOccurredUI(LoadObjectMessagePtr objectMessage)
{
    emit objectQuestionOccurred(objectMessage);
}

// Merges the list's order into the scene's descriptors without moving those that isListedObject
// rejects. Listed descriptors give up their places, which are refilled in list order, and the
// surplus is appended. With scene objects A, h, B, where h is not listed, and a list of B, C, A,
// the result is B, h, C, A.
void SceneRenderingEditViewModel::updateSceneObjectsFromList()
{
    auto& objects = mutableSceneObjects();
    std::vector<SceneObjectDescriptorPtr> listed;
    for (const auto& entry : objectList().entries())
        listed.push_back(entry->descriptor());
    // Taken before the scene's descriptors are changed, so the removal below tests against the
    // list as it stands now.
    const std::set<SceneObjectDescriptorPtr> inList(listed.begin(), listed.end());
    // Listed entries that left the list go; the others keep their places.
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [&](const SceneObjectDescriptorPtr& d) {
                                     return isListedObject(d) && inList.count(d) == 0;
                                 }),
                  objects.end());
    std::size_t next = 0;
    for (auto& d : objects)
        if (isListedObject(d) && next < listed.size())
            d = listed[next++];
    for (; next < listed.size(); ++next)
        objects.push_back(listed[next]);
}

// Pushes the list's content and order to the engine. Call it after changing the list, never
// before, since the list is the source here. It does nothing while the scene is locked.
void SceneRenderingEditViewModel::synchronizeSceneObjects()
{
    if (!hasScene() || isSceneLocked())
        return;
    updateSceneObjectsFromList();
    mview::Scene& engine = *scene();
    // This has to be a copy: it is compared with the engine's objects after setContentOrder to
    // decide whether the scene counts as modified. A call that changes nothing leaves the modified
    // state alone.
    const auto before = engine.objects();
    std::vector<std::shared_ptr<mview::SceneObject>> order;
    for (const auto& d : sceneObjects())
        if (d && d->sceneObject)
            order.push_back(d->sceneObject);
    // The engine's own materials are passed back unchanged, so this call affects objects only.
    engine.setContentOrder(order, engine.materials());
    if (engine.objects() != before)
        markSceneModified();
}

void SceneRenderingEditViewModel::removeAllObjects()
{
    if (!canEdit())
        return;
    // Emptying the list is what removes the objects; synchronizing then drops their descriptors
    // from the scene. Descriptors that isListedObject rejects are not affected.
    objectList().reset();
    synchronizeSceneObjects();
    emit objectsRemoved();
}

void SceneRenderingEditViewModel::removeSelectedObjects()
{
    if (!canEdit())
        return;
    objectList().removeSelectedObjects();
    synchronizeSceneObjects();
    emit objectsRemoved();
}

void SceneRenderingEditViewModel::onObjectsRearranged()
{
    if (canEdit())
        synchronizeSceneObjects();
}

// Writes the name in its stored form: a descriptor named Bowl gives the engine name
// #Protected#Bowl when protected and Bowl otherwise. Call it after a change to either the name or
// the protection flag.
void SceneRenderingEditViewModel::applyObjectName(const SceneObjectDescriptorPtr& descriptor)
{
    if (!descriptor || !descriptor->sceneObject)
        return;
    descriptor->sceneObject->setName(descriptor->isProtected ? kProtectedPrefix + descriptor->name
                                                             : descriptor->name);
}

void SceneRenderingEditViewModel::setObjectName(const SceneObjectDescriptorPtr& descriptor, const std::wstring& name)
{
    if (!canEdit() || !descriptor || !descriptor->sceneObject)
        return;
    // The descriptor is changed first because applyObjectName builds the engine name from it.
    descriptor->name = name;
    applyObjectName(descriptor);
    objectList().updateObject(descriptor);
    markSceneModified();
    emit objectUpdated(descriptor->sceneObject.get());
}

void SceneRenderingEditViewModel::setObjectOptions(const SceneObjectDescriptorPtr& descriptor, bool textureFlipped,
                                                   bool doubleSided, bool fixedTexCoords, bool isProtected)
{
    if (!canEdit() || !descriptor || !descriptor->sceneObject)
        return;
    descriptor->sceneObject->setTextureFlipped(textureFlipped);
    descriptor->sceneObject->setDoubleSided(doubleSided);
    descriptor->sceneObject->setFixedTexCoords(fixedTexCoords);
    descriptor->isProtected = isProtected;
    // The protection flag is part of the engine name, so the name has to be rewritten although the
    // user did not change it.
    applyObjectName(descriptor);
    markSceneModified();
    emit objectUpdated(descriptor->sceneObject.get());
}

void SceneRenderingEditViewModel::setObjectTextureUnitSize(const std::shared_ptr<mview::SceneObject>& object,
                                                           double size)
{
    if (!canEdit() || !object)
        return;
    object->setTextureScale(float(size));
    markSceneModified();
    emit objectUpdated(object.get());
}

void SceneRenderingEditViewModel::setObjectPosition(const std::shared_ptr<mview::SceneObject>& object,
                                                    const base::Vector3f& position)
{
    if (!canEdit() || !object)
        return;
    object->setPosition(position);
    markSceneModified();
    emit objectUpdated(object.get());
}

// Sets position and rotation exactly as given and reports them as one update. Unlike
// setObjectRotation, it does not move the object to hold its centre in place.
void SceneRenderingEditViewModel::setObjectFrame(const std::shared_ptr<mview::SceneObject>& object,
                                                 const base::Vector3f& position, const base::Matrix33f& rotation)
{
    if (!canEdit() || !object)
        return;
    object->setPosition(position);
    object->setRotation(rotation);
    markSceneModified();
    emit objectUpdated(object.get());
}

// Angles are in degrees about x, y and z, applied in that order about fixed axes. For example, {0,
// 0, 90} gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), which turn the x axis onto the y axis.
base::Matrix33f SceneRenderingEditViewModel::rotationFromAngles(const std::array<double, 3>& angles)
{
    const double x = angles[0] / kDegrees, y = angles[1] / kDegrees, z = angles[2] / kDegrees;
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
                 sz = std::sin(z);
    // Rz(z) · Ry(y) · Rx(x).
    const double m[3][3] = {
        {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
        {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
        {-sy, cy * sx, cy * cx},
    };
    base::Matrix33f r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = float(m[i][j]);
    return r;
}

// Inverse of rotationFromAngles, in degrees; a null object gives zeros. The y angle lies between
// -90 and 90, because the square root is not negative, so the angles read back may differ from
// those set while describing the same rotation: {0, 120, 0} returns 60 about y with half turns
// about x and z.
std::array<double, 3> SceneRenderingEditViewModel::objectRotationAngles(const std::shared_ptr<mview::SceneObject>& object)
{
    if (!object)
        return {{0.0, 0.0, 0.0}};
    const base::Matrix33f& m = object->getRotation();
    return {{std::atan2(double(m(2, 1)), double(m(2, 2))) * kDegrees,
             std::atan2(-double(m(2, 0)), std::sqrt(double(m(0, 0)) * m(0, 0) + double(m(1, 0)) * m(1, 0))) *
                 kDegrees,
             std::atan2(double(m(1, 0)), double(m(0, 0))) * kDegrees}};
}

// Replaces the rotation while keeping the centre of the bounding box where it is in the world, so
// the object turns on the spot and not about its local origin. The position is adjusted to make up
// for the difference.
void SceneRenderingEditViewModel::setObjectRotation(const std::shared_ptr<mview::SceneObject>& object,
                                                    const std::array<double, 3>& angles)
{
    if (!canEdit() || !object)
        return;
    const auto& box = object->getLocalBoundingBox();
    // The old rotation and position are copied before anything is set, since the old centre is
    // computed from them.
    const base::Matrix33f r = object->getRotation();
    const base::Vector3f p = object->getPosition();
    const double s = object->getScale();
    double c[3];
    // Box centre in local axes, already scaled. A box from 0 to 2 along x with scale 2 gives 2 *
    // 0.5 * (0 + 2) = 2.
    for (int k = 0; k < 3; ++k)
        c[k] = s * 0.5 * (double(box.min[k]) + double(box.max[k]));
    const base::Matrix33f next = rotationFromAngles(angles);
    base::Vector3f position;
    // The old centre is p + r*c, and the new position is that centre minus next*c. With p at the
    // origin, no rotation before, c = (2, 0, 0) and a new turn of 90 about z, next*c is (0, 2, 0),
    // so the position becomes (2, -2, 0) and the centre stays at (2, 0, 0).
    for (int i = 0; i < 3; ++i) {
        double world = p[std::size_t(i)], moved = 0.0;
        for (int k = 0; k < 3; ++k) {
            world += double(r(i, k)) * c[k];
            moved += double(next(i, k)) * c[k];
        }
        position[std::size_t(i)] = float(world - moved);
    }
    object->setRotation(next);
    object->setPosition(position);
    markSceneModified();
    emit objectUpdated(object.get());
}

// ---------------------------------------------------------------- environment

void SceneRenderingEditViewModel::loadEnvironmentMap(const std::wstring& path)
{
    if (canEdit() && scenesControl())
        scenesControl()->loadEnvironmentMap(path);
}

void SceneRenderingEditViewModel::onEnvironmentMapLoadedUI(std::shared_ptr<mview::Texture> environmentMap,
                                                           boost::filesystem::path path)
{
    // The texture is held by the captured shared pointer while the step waits. The scene is
    // checked when the step runs, as it may have been cleared by then.
    whenUnlocked([this, environmentMap, path] {
        if (!environmentMap || !hasScene())
            return;
        scene()->setEnvironmentMap(*environmentMap, Libraries::Basics::fromFileSystemPath(path));
        emit environmentMapUpdated();
    });
}

// ---------------------------------------------------------------- materials

std::shared_ptr<mview::Material> SceneRenderingEditViewModel::createDefaultMaterial()
{
    auto material = std::make_shared<mview::DiffuseMaterial>();
    material->setName(L"Default");
    // This flag is what synchronizeSceneMaterials looks at to avoid treating the material as
    // removed, even though no descriptor asks for it.
    material->isDefault = true;
    scene()->addMaterial(material);
    markSceneModified();
    return material;
}

// Reuses the scene's default material and creates one only when there is none. The result is null
// without a scene or while it is locked.
std::shared_ptr<mview::Material> SceneRenderingEditViewModel::defaultMaterial()
{
    if (!hasScene() || isSceneLocked())
        return nullptr;
    if (auto existing = scene()->defaultMaterial())
        return existing;
    return createDefaultMaterial();
}

// Finds the instance already in use that equals the given descriptor, so that a drop or a load
// reuses it and does not add a twin. Listed materials are tried first, leaving out those used only
// on protected objects, then the scene's materials, then the slots in the material list. The
// result is null if nothing matches.
MaterialDescriptorPtr SceneRenderingEditViewModel::knownMaterialDescriptor(const MaterialDescriptorPtr& descriptor) const
{
    if (!descriptor)
        return nullptr;
    for (const auto& listed : listedMaterials())
        if (listed && listed->isEqual(descriptor) && !isOnlyOnProtectedObjects(listed))
            return listed;
    for (const auto& known : sceneMaterials())
        if (known && known->isEqual(descriptor))
            return known;
    // The cast is needed only to reach the list accessor from a const method; the entries are just
    // read.
    auto& self = const_cast<SceneRenderingEditViewModel&>(*this);
    for (const auto& entry : self.materialList().entries())
        if (entry->descriptor() && asSlot(entry->descriptor()) && entry->descriptor()->isEqual(descriptor))
            return entry->descriptor();
    return nullptr;
}

// Must agree with the branches of dropMaterials: known materials are reused, origin type 1 is sent
// to the control for loading, and the rest depends on materialFromMemory.
bool SceneRenderingEditViewModel::canDropMaterial(const MaterialDescriptorPtr& descriptor) const
{
    if (!descriptor)
        return false;
    return knownMaterialDescriptor(descriptor) || descriptor->hasOriginType(1) || descriptor->hasOriginType(6);
}

// A material held in memory is built here, on the GUI thread: it needs no
// file, and its representation item is already decoded data.
MaterialDescriptorPtr SceneRenderingEditViewModel::materialFromMemory(const MaterialDescriptorPtr& descriptor)
{
    const auto* single = dynamic_cast<const SingleMaterialDescriptor*>(descriptor.get());
    const auto* origin = dynamic_cast<const Materials::Descriptor::MemoryOrigin*>(descriptor->origin().get());
    if (!single || !origin)
        return nullptr;
    const auto items = origin->representationItems();
    const int index = single->preferredRepresentation();
    // A preferred index outside the list, including a negative one, selects no item.
    const wvf::resource::WvfRepresentationItem* item =
        index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(index)] : nullptr;
    auto material = std::make_shared<mview::WvfMaterial>();
    material->loadFromMaterialItem(item, wvf::encodeNodeName(descriptor->displayName()), false);
    // The engine material is attached to a clone, so the descriptor being dropped, which may
    // belong to another view, stays as it was.
    auto copy = std::dynamic_pointer_cast<SingleMaterialDescriptor>(descriptor->clone());
    copy->setMaterial(material);
    if (!copy->thumbnails() || copy->thumbnails()->empty())
        copy->setThumbnail(Scenes::renderMaterialThumbnail(material));
    return copy;
}

// Adds what is at hand at once and sends the rest for loading in a single request. The position
// moves on with each insertion, so two materials dropped at 3 land at 3 and 4.
void SceneRenderingEditViewModel::dropMaterials(const MaterialDescriptorList& descriptors, std::optional<int> position,
                                                const std::shared_ptr<mview::SceneObject>& target)
{
    auto added = std::make_shared<MaterialDescriptorList>();
    auto toLoad = std::make_shared<MaterialDescriptorList>();
    for (const auto& d : descriptors) {
        if (!d)
            continue;
        if (const auto known = knownMaterialDescriptor(d)) {
            if (const auto at = addMaterialToScene(known, position, target.get()))
                position = *at + 1;
            added->push_back(known);
        } else if (d->hasOriginType(1)) {
            toLoad->push_back(d);
        } else if (const auto made = materialFromMemory(d)) {
            if (const auto at = addMaterialToScene(made, position, target.get()))
                position = *at + 1;
            added->push_back(made);
        }
    }
    if (protectionMode() && !added->empty())
        updateListedMaterials();
    if (!toLoad->empty() && scenesControl()) {
        auto request = std::make_shared<SceneRequest>(SceneRequest::CreateMaterialData, toLoad);
        // The position has already advanced past the materials added above, so the loaded ones
        // follow them and do not push in front.
        request->index = position;
        request->targetObject = target.get();
        scenesControl()->loadMaterialData(request);
    }
    if (!added->empty()) {
        monitorSceneMaterialFiles();
        // The last argument is true for materials added during the drop itself; addLoadedMaterials
        // passes false for those that arrive later.
        emit materialsAdded(added, target != nullptr, true);
    }
}

void SceneRenderingEditViewModel::onMaterialDataLoadedUI(MaterialDescriptorListPtr loadedMaterials,
                                                         int loadedMaterialsIndex, SceneRequestPtr loadRequest)
{
    whenUnlocked([this, loadedMaterials, loadedMaterialsIndex, loadRequest] {
        // The request decides what the result is for: new materials to add, or replacements for
        // ones already in the scene. Results of other request types are ignored.
        if (!loadRequest)
            return;
        if (loadRequest->type == SceneRequest::CreateMaterialData)
            addLoadedMaterials(loadedMaterials, loadedMaterialsIndex, loadRequest);
        else if (loadRequest->type == SceneRequest::CreateMaterialDataWithThumbnails)
            replaceMaterials(loadedMaterials, loadRequest);
    });
}

void SceneRenderingEditViewModel::addLoadedMaterials(const MaterialDescriptorListPtr& loaded, int index,
                                                     const SceneRequestPtr& request)
{
    if (!canEdit() || !loaded)
        return;
    // Index 0 starts a new run at the requested position. Later deliveries continue from
    // m_materialInsertIndex, which has to survive between calls for that reason.
    if (index == 0)
        m_materialInsertIndex = request->index;
    auto added = std::make_shared<MaterialDescriptorList>();
    for (MaterialDescriptorPtr d : *loaded) {
        if (!d)
            continue;
        // Checked again here, because an equal material may have been added while this one was
        // loading. The loop variable is a copy, so swapping it leaves the delivered list alone.
        if (const auto known = knownMaterialDescriptor(d))
            d = known;
        if (const auto at = addMaterialToScene(d, m_materialInsertIndex, request->targetObject))
            m_materialInsertIndex = *at + 1;
        added->push_back(d);
    }
    if (protectionMode() && !added->empty())
        updateListedMaterials();
    if (!added->empty()) {
        monitorSceneMaterialFiles();
        emit materialsAdded(added, request->targetObject != nullptr, false);
    }
}

// Old and new materials are paired by index: loaded[i] takes the place of requested[i]. Null
// results are skipped and leave the old descriptor in place.
void SceneRenderingEditViewModel::replaceMaterials(const MaterialDescriptorListPtr& loaded,
                                                   const SceneRequestPtr& request)
{
    if (!canEdit() || !loaded || !request->materials)
        return;
    const auto& requested = *request->materials;
    // Descriptors are exchanged only if both lists have the same length, since the pairing by
    // index would otherwise be unreliable. Entries are matched by pointer, not by isEqual.
    if (requested.size() == loaded->size() && !loaded->empty()) {
        for (std::size_t i = 0; i < requested.size(); ++i) {
            if (!(*loaded)[i])
                continue;
            for (auto& entry : mutableSceneMaterials())
                if (entry == requested[i])
                    entry = (*loaded)[i];
        }
    }
    markSceneModified();
    for (std::size_t i = 0; i < std::min(requested.size(), loaded->size()); ++i) {
        const auto* before = asSingle(requested[i]);
        const auto* after = asSingle((*loaded)[i]);
        if (!before || !after)
            continue;
        // Objects have to move to the new material before synchronizeSceneMaterials runs below; an
        // object still holding a material that is no longer wanted would be given the default one.
        for (const auto& object : scene()->objects()) {
            if (object && before->material() && object->material == before->material()) {
                object->material = after->material();
                object->notifyMaterialChanged();
            }
        }
    }
    updateListedMaterials();
    synchronizeSceneMaterials();
    emit materialsUpdated();
}

// Returns the index where the material was placed, which callers use to continue behind it, or the
// position as passed in when nothing was inserted. Descriptors of type 6 are not put in the list
// and are only assigned to the target.
std::optional<int> SceneRenderingEditViewModel::addMaterialToScene(const MaterialDescriptorPtr& descriptor,
                                                                   std::optional<int> position,
                                                                   mview::SceneObject* target)
{
    if (canEdit() && descriptor->descriptorType() != 6)
        position = insertListedMaterial(descriptor, position);
    assignMaterialToObject(descriptor, target);
    return position;
}

// Inserts a material or moves one that is already listed. Without a position, a new material goes
// to the end and a known one stays where it is, in which case the result is empty.
std::optional<int> SceneRenderingEditViewModel::insertListedMaterial(const MaterialDescriptorPtr& descriptor,
                                                                     std::optional<int> position)
{
    if (!canEdit() || !descriptor)
        return position;
    auto& listed = mutableListedMaterials();
    if (const auto known = knownMaterialDescriptor(descriptor)) {
        if (!position)
            return std::nullopt;
        const auto it = std::find(listed.begin(), listed.end(), known);
        if (it != listed.end()) {
            const int i = int(it - listed.begin());
            listed.erase(it);
            // Removing an entry in front of the target shifts the target down by one. Moving A to
            // position 3 in A, B, C, D removes index 0, lowers the position to 2 and gives B, C,
            // A, D, so A still ends up just before D.
            if (i < *position)
                --*position;
        }
    }
    const int size = int(listed.size());
    // Clamped because the position may stem from a request made when the list was longer.
    const int at = position ? std::clamp(*position, 0, size) : size;
    listed.insert(listed.begin() + at, descriptor);
    markSceneModified();
    synchronizeSceneMaterials();
    return at;
}

// The target pointer is only compared with the scene's objects and not dereferenced, so an object
// removed while its material was loading is simply not found.
void SceneRenderingEditViewModel::assignMaterialToObject(const MaterialDescriptorPtr& descriptor,
                                                         mview::SceneObject* target)
{
    if (!descriptor || !target || !hasScene() || isSceneLocked())
        return;
    std::shared_ptr<mview::SceneObject> object;
    for (const auto& candidate : scene()->objects())
        if (candidate.get() == target)
            object = candidate;
    if (!object)
        return;
    std::shared_ptr<mview::Material> material;
    if (const auto* single = asSingle(descriptor))
        material = single->material();
    else if (const auto* slot = asSlot(descriptor))
        material = slot->slotMaterial();
    // Assigning the material an object already has is no change and must not mark the scene as
    // modified.
    if (material && material != object->material) {
        object->material = material;
        object->notifyMaterialChanged();
        markSceneModified();
    }
}

// Material counterpart of updateSceneObjectsFromList: listed descriptors are reordered within
// their own places and the others stay put. With A, h, B in the scene, h not listed, and a list of
// B, A, C, the result is B, h, A, C.
void SceneRenderingEditViewModel::updateSceneMaterialsFromList()
{
    auto& materials = mutableSceneMaterials();
    const auto& listed = listedMaterials();
    std::set<std::shared_ptr<mview::Material>> listedEngine;
    for (const auto& d : listed)
        if (const auto* single = asSingle(d))
            listedEngine.insert(single->material());
    const std::set<MaterialDescriptorPtr> inList(listed.begin(), listed.end());
    materials.erase(std::remove_if(materials.begin(), materials.end(),
                                   [&](const MaterialDescriptorPtr& d) {
                                       const auto* single = asSingle(d);
                                       // A descriptor that left the list is still kept if a listed
                                       // one shares its engine material, because that material
                                       // remains in use.
                                       return single && single->material() && isListedMaterial(d) &&
                                              inList.count(d) == 0 && listedEngine.count(single->material()) == 0;
                                   }),
                    materials.end());
    std::size_t next = 0;
    for (auto& d : materials)
        if (isListedMaterial(d) && next < listed.size() && inList.count(d) != 0)
            d = listed[next++];
    std::set<MaterialDescriptorPtr> present(materials.begin(), materials.end());
    // The set filters out descriptors that already have a place, so the appended rest brings in no
    // duplicates.
    for (; next < listed.size(); ++next)
        if (present.insert(listed[next]).second)
            materials.push_back(listed[next]);
}

// Rebuilds the engine's materials from the descriptors and slots, and moves objects off materials
// that are no longer wanted. Change the listed materials first, then call this. It does nothing
// while the scene is locked.
void SceneRenderingEditViewModel::synchronizeSceneMaterials()
{
    if (!hasScene() || isSceneLocked())
        return;
    updateSceneMaterialsFromList();
    mview::Scene& engine = *scene();
    // A copy, because createDefaultMaterial may add to the engine's materials during the loop over
    // it, and because it is compared with the final state to detect a change.
    const auto before = engine.materials();
    std::vector<std::shared_ptr<mview::Material>> wanted;
    for (const auto& d : sceneMaterials())
        if (const auto* single = asSingle(d))
            if (single->material())
                wanted.push_back(single->material());
    // Slot materials come from the material list's entries, not from the scene's descriptors. Left
    // out here, they would count as removed and their objects would lose them.
    for (const auto& entry : materialList().entries())
        if (const auto* slot = asSlot(entry->descriptor()))
            if (slot->slotMaterial())
                wanted.push_back(slot->slotMaterial());
    std::shared_ptr<mview::Material> fallback = engine.defaultMaterial();
    bool removed = false;
    for (const auto& material : before) {
        if (material->isDefault || std::find(wanted.begin(), wanted.end(), material) != wanted.end())
            continue;
        // Created only once a material is really being dropped and the scene has no default yet,
        // so a plain reorder does not add one.
        if (!fallback)
            fallback = createDefaultMaterial();
        for (const auto& object : engine.objects()) {
            if (object && object->material == material) {
                object->material = fallback;
                object->notifyMaterialChanged();
            }
        }
        removed = true;
    }
    // The default material leads, followed by the wanted ones in order. It is skipped in the loop
    // so that it does not appear twice.
    std::vector<std::shared_ptr<mview::Material>> order;
    if (fallback)
        order.push_back(fallback);
    for (const auto& material : wanted)
        if (material != fallback)
            order.push_back(material);
    engine.setContentOrder(engine.objects(), order);
    if (engine.materials() != before)
        markSceneModified();
    if (removed)
        emit materialsRemoved();
}

// ---------------------------------------------------------------- files on disk

void SceneRenderingEditViewModel::monitorSceneMaterialFiles()
{
    auto paths = std::make_shared<Monitoring::MonitoredPathList>();
    for (const auto& d : sceneMaterials())
        if (const auto* origin = d ? dynamic_cast<const Materials::Descriptor::FileOrigin*>(d->origin().get())
                                   : nullptr)
            paths->push_back(std::make_shared<boost::filesystem::path>(Libraries::Basics::toFileSystemPath(origin->path())));
    if (const auto monitor = Monitoring::DataMonitor::instance())
        monitor->startMonitoring(paths, this);
}

void SceneRenderingEditViewModel::onFileOrDirectoryChangedUI(Monitoring::FileSystemMonitoringReportPtr report)
{
    // The monitor reports to its other requesters through the same signal; reports not meant for
    // this view model are recognised by its address and ignored.
    if (!report || report->requesters.count(this) == 0)
        return;
    // Several descriptors can refer to the same file, so the affected ones are collected first and
    // handled together.
    auto affected = std::make_shared<MaterialDescriptorList>();
    for (const auto& d : sceneMaterials())
        if (refersTo(d, report->path))
            affected->push_back(d);
    if (affected->empty())
        return;
    switch (report->kind) {
    case Monitoring::FileSystemMonitoringReport::Modified:
        // Nothing is reloaded here; the listeners decide what to do with the changed file.
        emit materialsExternallyModified(affected);
        break;
    case Monitoring::FileSystemMonitoringReport::Renamed:
        // The material itself is unchanged, so only the stored path follows the file to its new
        // name.
        for (const auto& d : *affected)
            if (auto* origin = dynamic_cast<Materials::Descriptor::FileOrigin*>(d->origin().get()))
                origin->setPath(report->newPath);
        break;
    case Monitoring::FileSystemMonitoringReport::Removed:
        // The material lives on in the scene only.
        for (const auto& d : *affected)
            d->setOrigin(std::make_shared<Materials::Descriptor::SceneFileOrigin>());
        break;
    default:
        break;
    }
}

} // namespace Libraries::ViewerLibrary::ViewModel::Rendering

namespace Libraries::ViewerLibrary::ViewModel::Rendering {

// Updates each scene material equal to the renamed one. The display name applies to any origin,
// the node name only to origins of the WVF file kind, and materialsUpdated is emitted once per
// match.
void SceneRenderingEditViewModel::onMaterialRenamedUI(MaterialDescriptorPtr material,
                                                      std::wstring newMaterialDisplayName,
                                                      std::string newMaterialNodeName)
{
    if (!material)
        return;
    for (const auto& entry : sceneMaterials()) {
        if (!entry || !entry->isEqual(material))
            continue;
        entry->setDisplayName(newMaterialDisplayName);
        if (auto* origin = dynamic_cast<Materials::Descriptor::WvfFileMaterialOrigin*>(entry->origin().get()))
            origin->setNodeName(newMaterialNodeName);
        emit materialsUpdated();
    }
}

} // namespace Libraries::ViewerLibrary::ViewModel::Rendering
