/*
 * Holds the content of a scene (objects, materials, selection), its bounds and its preparation
 * flags, and answers picking and memory queries. The state sits in part structures created by the
 * constructor, and the operations on it take the scene's mutex. That mutex is recursive because
 * some operations call others that lock again, as addObject does with updateBoundingBox. Removed
 * items are remembered in separate sets besides leaving their lists. Bounds and picking share one
 * placement rule: an object's own placement first, then the scene rotation, then the scene
 * translation.
 */
#include <LUMERIX/mview/Scene.h>

#include "SceneParts.h"

#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/mview/materials/Material.h>

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/SpectralData.h>
#include <LUMERIX/utils/SpectralSampling.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/SystemMemory.h>

#include <base/Paths/PathOperations.h>

#include <GL/glew.h>

#include <glsl/BackgroundFragment.glsl.h>
#include <glsl/BackgroundVertex.glsl.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace LUMERIX::mview {
namespace {

using base::Matrix33f;
using base::Vector3f;
using Guard = std::lock_guard<std::recursive_mutex>;

// Treats v as a column vector. Colour matrices are applied the other way round, as row vector
// times matrix, so the two conventions must not be mixed.
Vector3f times(const Matrix33f& m, const Vector3f& v)
{
    return Vector3f(m(0, 0) * v[0] + m(0, 1) * v[1] + m(0, 2) * v[2],
                    m(1, 0) * v[0] + m(1, 1) * v[1] + m(1, 2) * v[2],
                    m(2, 0) * v[0] + m(2, 1) * v[1] + m(2, 2) * v[2]);
}

// Converts character by character with the global locale, so the length stays the same and
// findByName can compare prefixes by the length of the wanted name.
std::wstring upperCase(const std::wstring& text)
{
    std::wstring out(text);
    const std::locale locale;
    for (wchar_t& c : out)
        c = std::toupper(c, locale);
    return out;
}

} // namespace

// ---------------------------------------------------------------- collections

void MaterialCollection::add(const std::shared_ptr<Material>& material)
{
    // Null and a material already in the list are ignored, so adding twice neither duplicates nor
    // renames it.
    if (!material || std::find(m_list.begin(), m_list.end(), material) != m_list.end())
        return;
    // The name is settled before the material joins the list; afterwards its own name would count
    // as taken. The rename acts on the shared object, so the caller sees it as well.
    material->setName(uniqueName(*material));
    m_list.push_back(material);
}

// Tries the plain name, then numbered ones from 1 upwards. With "Steel" and "Steel (1)" in the
// list, another "Steel" becomes "Steel (2)", and another "Steel (1)" becomes "Steel (1) (1)". The
// comparison is case-sensitive, unlike findByName, so "steel" and "Steel" can coexist.
std::wstring MaterialCollection::uniqueName(const Material& material) const
{
    const std::wstring& base = material.getName();
    const auto taken = [this](const std::wstring& name) {
        return std::any_of(m_list.begin(), m_list.end(),
                           [&name](const std::shared_ptr<Material>& m) { return m->getName() == name; });
    };
    if (!taken(base))
        return base;
    for (unsigned long k = 1;; ++k) {
        const std::wstring candidate = base + L" (" + std::to_wstring(k) + L")";
        if (!taken(candidate))
            return candidate;
    }
}

void MaterialCollection::remove(const std::shared_ptr<Material>& material)
{
    m_list.erase(std::remove(m_list.begin(), m_list.end(), material), m_list.end());
}

// Ignores case and returns the first match in list order, so the order set by setContentOrder
// decides between names that differ only in case or share a prefix. With prefix set, an empty name
// matches the first material. Null means no match.
std::shared_ptr<Material> MaterialCollection::findByName(const std::wstring& name, bool prefix) const
{
    const std::wstring wanted = upperCase(name);
    for (const std::shared_ptr<Material>& m : m_list) {
        const std::wstring candidate = upperCase(m->getName());
        if (prefix ? candidate.compare(0, wanted.size(), wanted) == 0 : candidate == wanted)
            return m;
    }
    return nullptr;
}

// If several materials carry the flag, the first in list order wins; null means that none does.
std::shared_ptr<Material> MaterialCollection::defaultMaterial() const
{
    for (const std::shared_ptr<Material>& m : m_list) {
        if (m->isDefault)
            return m;
    }
    return nullptr;
}

void SceneObjectCollection::remove(const std::shared_ptr<SceneObject>& object)
{
    m_list.erase(std::remove(m_list.begin(), m_list.end(), object), m_list.end());
}

// ---------------------------------------------------------------- construction

namespace {

// The environment behind the scene: a sphere around the origin whose
// positions are the lookup directions from the camera.
const char* const kBackgroundVertex = glsl::BackgroundVertex;

// The colour is a row vector times the light-to-rendering matrix, as the
// engine applies colour matrices.
const char* const kBackgroundFragment = glsl::BackgroundFragment;

} // namespace

// Builds the parts, the background shader program, the cache folder path and the spectral tables,
// and only then sets the light colour systems, with sRGB for both the environment and the point
// lights.
Scene::Scene()
    : m_collections(std::make_unique<Collections>()),
      m_lights(std::make_unique<Lights>()),
      m_environment(std::make_unique<Environment>()),
      m_shadows(std::make_unique<ShadowMaps>()),
      m_preparation(std::make_unique<Preparation>())
{
    m_environment->backgroundVertexShader = std::make_unique<GLSLShader>(GL_VERTEX_SHADER);
    m_environment->backgroundFragmentShader = std::make_unique<GLSLShader>(GL_FRAGMENT_SHADER);
    m_environment->backgroundProgram = std::make_unique<GLSLShaderProgram>();
    m_environment->backgroundVertexShader->source = kBackgroundVertex;
    m_environment->backgroundFragmentShader->source = kBackgroundFragment;
    // The program gets plain pointers, while m_environment keeps ownership of both shaders; they
    // must not be replaced without setting them here again.
    m_environment->backgroundProgram->setVertexShader(m_environment->backgroundVertexShader.get());
    m_environment->backgroundProgram->setFragmentShader(m_environment->backgroundFragmentShader.get());

    boost::system::error_code ec;
    // The error_code overload keeps construction from throwing when the working directory cannot
    // be determined; an empty base path is used then.
    const boost::filesystem::path current = boost::filesystem::current_path(ec);
    m_environment->cacheFolder = Libraries::Basics::joinPath(
        ec ? std::wstring() : Libraries::Basics::fromFileSystemPath(current), L"envl_cache");
    // Samples from 380 to 730 in steps of 2, both ends included, which makes (730 - 380) / 2 + 1 =
    // 176 wavelengths. They must be in place before the observer curves are resampled onto them
    // below.
    for (int nm = 380; nm <= 730; nm += 2)
        m_lights->wavelengths.push_back(float(nm));
    wvf::resource::ReflectanceSpectra observer;
    utils::cieObserverTable[wvf::resource::CIE1931_2Degree](observer);
    m_lights->colorMatchingFunctions = utils::resampleSpectra(observer, m_lights->wavelengths);

    utils::ColorMetaData sRGB;
    sRGB.description = "sRGB,D65";
    sRGB.colorSpace = utils::ColorSpaceLinear("sRGB,D65");
    sRGB.hasColorSpace = true;
    setEnvironmentLightColorSpec(sRGB);
    setPointLightColorSpec(sRGB);
}

Scene::~Scene()
{
    releaseTextureData();
}

bool Scene::isBusy() const
{
    Guard guard(m_mutex);
    return m_preparation->busy;
}

void Scene::setNeedsPreparation(bool needsPreparation)
{
    Guard guard(m_mutex);
    m_preparation->needsPreparation = needsPreparation;
}

bool Scene::needsPreparation() const
{
    Guard guard(m_mutex);
    return m_preparation->needsPreparation;
}

Vector3f Scene::environmentPosition() const
{
    return Vector3f();
}

// ---------------------------------------------------------------- materials and objects

void Scene::addMaterial(const std::shared_ptr<Material>& material)
{
    Guard guard(m_mutex);
    m_collections->materials->add(material);
}

// Any material given here is noted in removedMaterials, even one that was not in the list; null is
// not noted.
void Scene::removeMaterial(const std::shared_ptr<Material>& material)
{
    Guard guard(m_mutex);
    m_collections->materials->remove(material);
    if (material)
        m_collections->removedMaterials.insert(material);
}

// Throws on null before taking the lock, so nothing has changed at that point. A new object makes
// the ambient occlusion stale and may enlarge the bounds.
void Scene::addObject(const std::shared_ptr<SceneObject>& object)
{
    if (!object)
        throw std::invalid_argument("No scene object given");
    Guard guard(m_mutex);
    m_preparation->ambientOcclusionStale = true;
    m_collections->objects->add(object);
    updateBoundingBox();
}

// Replaces both lists by the given ones, in the given order. Null entries are skipped, and of
// duplicates the first occurrence sets the position. Items that drop out are recorded as removed,
// and such objects also leave the selection.
void Scene::setContentOrder(const std::vector<std::shared_ptr<SceneObject>>& objects,
                            const std::vector<std::shared_ptr<Material>>& materials)
{
    Guard guard(m_mutex);
    // Taken before the list is cleared, since it tells both which objects are new and which have
    // gone.
    const std::set<std::shared_ptr<SceneObject>> objectsBefore(m_collections->objects->list().begin(),
                                                               m_collections->objects->list().end());
    std::set<std::shared_ptr<SceneObject>> wantedObjects;
    std::vector<std::shared_ptr<SceneObject>> objectOrder;
    bool objectAdded = false;
    for (const auto& object : objects) {
        if (!object || !wantedObjects.insert(object).second)
            continue;
        objectOrder.push_back(object);
        objectAdded = objectAdded || objectsBefore.count(object) == 0;
    }
    for (const auto& object : objectsBefore) {
        if (wantedObjects.count(object) == 0) {
            m_collections->removedObjects.insert(object);
            m_collections->selection.erase(object);
        }
    }
    m_collections->objects->clear();
    for (const auto& object : objectOrder)
        m_collections->objects->add(object);

    // A copy, because the list itself is reassigned below while the earlier content is still
    // needed for comparison.
    const std::vector<std::shared_ptr<Material>> materialsBefore = m_collections->materials->list();
    std::set<std::shared_ptr<Material>> wantedMaterials;
    std::vector<std::shared_ptr<Material>> materialOrder;
    std::vector<std::shared_ptr<Material>> kept;
    std::vector<std::shared_ptr<Material>> added;
    for (const auto& material : materials) {
        if (!material || !wantedMaterials.insert(material).second)
            continue;
        materialOrder.push_back(material);
        const bool wasThere =
            std::find(materialsBefore.begin(), materialsBefore.end(), material) != materialsBefore.end();
        (wasThere ? kept : added).push_back(material);
    }
    for (const auto& material : materialsBefore)
        if (wantedMaterials.count(material) == 0)
            m_collections->removedMaterials.insert(material);
    // Names of materials that stay win; new ones are renamed around them.
    m_collections->materials->assign(kept);
    // Adding goes through uniqueName against the kept materials: with a kept "Steel", a new
    // "Steel" becomes "Steel (1)" even if the caller lists the new one first. Only the assignment
    // after this loop restores the requested order, when the names are already settled.
    for (const auto& material : added)
        m_collections->materials->add(material);
    m_collections->materials->assign(materialOrder);

    // Reordering or dropping objects alone asks for no new preparation; only an object that was
    // not there before does.
    if (objectAdded) {
        m_preparation->ambientOcclusionStale = true;
        setNeedsPreparation(true);
    }
    updateBoundingBox();
}

// Makes no GL release call itself, unlike removeAllObjects; the object is kept alive in
// removedObjects instead. Null is not recorded.
void Scene::removeObject(const std::shared_ptr<SceneObject>& object)
{
    Guard guard(m_mutex);
    if (object)
        m_collections->removedObjects.insert(object);
    m_collections->selection.erase(object);
    m_collections->objects->remove(object);
}

void Scene::selectObject(const std::shared_ptr<SceneObject>& object)
{
    Guard guard(m_mutex);
    if (object)
        m_collections->selection.insert(object);
}

void Scene::deselectObject(const std::shared_ptr<SceneObject>& object)
{
    Guard guard(m_mutex);
    m_collections->selection.erase(object);
}

void Scene::clearSelection()
{
    Guard guard(m_mutex);
    m_collections->selection.clear();
}

// Each material drops its GL state before the list lets go of it, as it may be destroyed with its
// last reference. These materials are not entered in removedMaterials.
void Scene::clearMaterials()
{
    Guard guard(m_mutex);
    for (const std::shared_ptr<Material>& m : m_collections->materials->list())
        m->unprepareGL();
    m_collections->materials->clear();
}

// GL resources are released while the list still holds the objects. Unlike removeObject, this
// leaves removedObjects untouched.
void Scene::removeAllObjects()
{
    Guard guard(m_mutex);
    for (const std::shared_ptr<SceneObject>& o : m_collections->objects->list())
        o->releaseGL();
    m_collections->selection.clear();
    m_collections->objects->clear();
}

bool Scene::usesTessellation() const
{
    // Under the lock like every other operation: the object list may change
    // on a control thread while the view asks.
    Guard guard(m_mutex);
    for (const std::shared_ptr<SceneObject>& o : m_collections->objects->list()) {
        if (o->material && o->material->usesTessellation())
            return true;
    }
    return false;
}

// Returns a copy, so callers can walk the list without the lock while another thread changes the
// scene. The materials themselves are still shared; the same holds for the object, selection and
// removed-item getters below.
std::vector<std::shared_ptr<Material>> Scene::materials() const
{
    Guard guard(m_mutex);
    return m_collections->materials->list();
}

std::vector<std::shared_ptr<SceneObject>> Scene::objects() const
{
    Guard guard(m_mutex);
    return m_collections->objects->list();
}

std::set<std::shared_ptr<SceneObject>> Scene::selection() const
{
    Guard guard(m_mutex);
    return m_collections->selection;
}

std::set<std::shared_ptr<SceneObject>> Scene::removedObjects() const
{
    Guard guard(m_mutex);
    return m_collections->removedObjects;
}

std::set<std::shared_ptr<Material>> Scene::removedMaterials() const
{
    Guard guard(m_mutex);
    return m_collections->removedMaterials;
}

std::shared_ptr<Material> Scene::findMaterialByName(const std::wstring& name, bool prefix) const
{
    Guard guard(m_mutex);
    return m_collections->materials->findByName(name, prefix);
}

std::shared_ptr<Material> Scene::defaultMaterial() const
{
    Guard guard(m_mutex);
    return m_collections->materials->defaultMaterial();
}

bool Scene::ambientOcclusionStale() const
{
    Guard guard(m_mutex);
    return m_preparation->ambientOcclusionStale;
}
// ---------------------------------------------------------------- geometry

base::Matrix44f Scene::getTransform() const
{
    Guard guard(m_mutex);
    base::Matrix44f m;
    // Rotation fills the upper left 3x3 block and translation the last column, which matches the
    // column-vector use in times, updateBoundingBox and pickObject.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m(r, c) = m_collections->rotation(r, c);
        m(r, 3) = m_collections->translation[r];
    }
    m(3, 3) = 1.0f;
    return m;
}

BoundingBox Scene::sceneBounds() const
{
    Guard guard(m_mutex);
    return m_collections->sceneBounds;
}

BoundingBox Scene::shadowCasterBounds() const
{
    Guard guard(m_mutex);
    return m_collections->shadowCasterBounds;
}

BoundingBox Scene::secondaryBounds() const
{
    Guard guard(m_mutex);
    return m_collections->secondaryBounds;
}

float Scene::sceneRadius() const
{
    Guard guard(m_mutex);
    return m_collections->sceneRadius;
}

// Recomputes the three boxes and the radius from scratch. Without objects they fall back to a cube
// from -1 to 1 and a radius of 5000, so that users of the bounds still get a finite extent.
void Scene::updateBoundingBox()
{
    Guard guard(m_mutex);
    if (m_collections->objects->list().empty()) {
        BoundingBox unit;
        unit.min = Vector3f(-1.0f, -1.0f, -1.0f);
        unit.max = Vector3f(1.0f, 1.0f, 1.0f);
        m_collections->sceneBounds = m_collections->shadowCasterBounds = m_collections->secondaryBounds = unit;
        m_collections->sceneRadius = 5000.0f;
        return;
    }
    Collections& parts = *m_collections;
    parts.sceneBounds = parts.shadowCasterBounds = parts.secondaryBounds = BoundingBox::empty();
    for (const std::shared_ptr<SceneObject>& o : m_collections->objects->list()) {
        const BoundingBox& local = o->getLocalBoundingBox();
        BoundingBox box = BoundingBox::empty();
        // The bits of corner choose min or max per axis: corner 5 is binary 101 and takes max x,
        // min y, max z. All eight are needed because after a rotation any of them can become an
        // extreme of the new axis-aligned box.
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3f c((corner & 1) ? local.max[0] : local.min[0], (corner & 2) ? local.max[1] : local.min[1],
                             (corner & 4) ? local.max[2] : local.min[2]);
            // Placed as drawing places it: rotation, scale and position.
            box.extend(times(m_collections->rotation, o->toScene(c)) + m_collections->translation);
        }
        // An empty box has no meaningful corners and must not reach the scene boxes.
        if (box.isEmpty())
            continue;
        m_collections->sceneBounds.extend(box.min);
        m_collections->sceneBounds.extend(box.max);
        // The other two boxes cover only flagged objects. If objects exist but none has the flag,
        // the box stays empty rather than becoming the unit cube.
        if (o->castsShadowFlag) {
            m_collections->shadowCasterBounds.extend(box.min);
            m_collections->shadowCasterBounds.extend(box.max);
        }
        if (o->boundsFlag) {
            m_collections->secondaryBounds.extend(box.min);
            m_collections->secondaryBounds.extend(box.max);
        }
    }
    // Measured from the origin, not from the centre of the box: corners (-1, -2, -2) and (1, 1, 1)
    // have lengths 3 and 1.73, giving a radius of 30.
    parts.sceneRadius = 10.0f * std::max(parts.sceneBounds.min.length(), parts.sceneBounds.max.length());
}

// Finds the nearest object hit between tMin and tMax by moving the ray into the space before the
// scene transform, which costs one inversion instead of transforming each object. Returns null if
// nothing is hit; hit is brought back to the outer space only on success.
std::shared_ptr<SceneObject> Scene::pickObject(const Ray& ray, SurfacePoint& hit, float tMin, float tMax) const
{
    Guard guard(m_mutex);
    Matrix33f inverse;
    float determinant = 0.0f;
    // If the rotation cannot be inverted, a default-constructed matrix stands in and picking goes
    // on.
    if (!utils::invert3x3(m_collections->rotation, inverse, determinant, kSceneDeterminantTolerance))
        inverse = Matrix33f();
    Ray sceneRay;
    // Undoes the placement in reverse order, translation first and then rotation. The direction
    // takes no translation and is not normalized again, so distances along the ray keep the scale
    // of tMin and tMax.
    sceneRay.origin = times(inverse, ray.origin - m_collections->translation);
    sceneRay.direction = times(inverse, ray.direction);
    std::shared_ptr<SceneObject> result;
    for (const std::shared_ptr<SceneObject>& o : m_collections->objects->list()) {
        if (o->intersect(sceneRay, hit, tMin, tMax)) {
            result = o;
            // Each hit lowers the limit for the objects that follow: after hits at 7 and then 4,
            // an object at 5 is out of range. The last accepted hit is therefore the nearest.
            tMax = hit.distance;
        }
    }
    if (result) {
        // Only the position takes the translation; normal and tangent are directions and are just
        // rotated.
        hit.position = times(m_collections->rotation, hit.position) + m_collections->translation;
        hit.normal = times(m_collections->rotation, hit.normal);
        hit.tangent = times(m_collections->rotation, hit.tangent);
    }
    return result;
}

// ---------------------------------------------------------------- memory and files

std::uint64_t Scene::availablePhysicalMemory()
{
    // MemAvailable is the kernel's estimate of what programs can still obtain, including cache it
    // can reclaim, so it is normally larger than the free memory.
    return utils::memInfoBytes("MemAvailable");
}

bool Scene::isMemoryLow()
{
    // Linux overcommits, so a trial allocation would always succeed; the
    // ratio of available to total memory is the whole test.
    const std::uint64_t total = utils::memInfoBytes("MemTotal");
    // Low means less than a tenth is available: below 1.6 GB on a 16 GB machine. A total of 0
    // gives no basis for a ratio and counts as not low.
    return total != 0 && availablePhysicalMemory() < total / 10;
}

std::uint32_t Scene::fileVersion() const
{
    Guard guard(m_mutex);
    return m_fileVersion;
}

std::wstring Scene::displayName() const
{
    Guard guard(m_mutex);
    return m_displayName;
}

void Scene::setDisplayName(const std::wstring& name)
{
    Guard guard(m_mutex);
    m_displayName = name;
}

// ---------------------------------------------------------------- preparation state

std::string Scene::lightingSource() const
{
    // The text is copied out under the lock, so the caller's string stays valid when
    // setLightingSource replaces the stored one.
    const auto guard = lock();
    return m_preparation->lightingSource;
}

void Scene::setLightingSource(std::string source)
{
    const auto guard = lock();
    m_preparation->lightingSource = std::move(source);
}
} // namespace LUMERIX::mview
