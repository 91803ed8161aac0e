#include <LUMERIX/mview/Scene.h>

#include <LUMERIX/utils/SphericalHarmonics.h>
#include <LUMERIX/utils/TextureSampling.h>

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/core/SelectionRendering.h>
#include <LUMERIX/mview/core/ShadowMapping.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/mview/materials/Material.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/SpectralData.h>
#include <LUMERIX/utils/SpectralSampling.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/SystemMemory.h>

#include <Libraries/Basics/Paths/PathOperations.h>

#include <GL/glew.h>

#include <glsl/BackgroundFragment.glsl.h>
#include <glsl/BackgroundVertex.glsl.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace LUMERIX::mview {
namespace {

using base::Matrix33f;
using base::Vector3f;
using Guard = std::lock_guard<std::recursive_mutex>;

constexpr float kDeterminantTolerance = 1.1920929e-7f;   // 2^-23

Vector3f times(const Matrix33f& m, const Vector3f& v)
{
    return Vector3f(m(0, 0) * v[0] + m(0, 1) * v[1] + m(0, 2) * v[2],
                    m(1, 0) * v[0] + m(1, 1) * v[1] + m(1, 2) * v[2],
                    m(2, 0) * v[0] + m(2, 1) * v[1] + m(2, 2) * v[2]);
}

std::wstring upperCase(const std::wstring& text)
{
    std::wstring out(text);
    const std::locale locale;
    for (wchar_t& c : out)
        c = std::toupper(c, locale);
    return out;
}

bool allFinite(const Matrix33f& m)
{
    return std::all_of(std::begin(m.m), std::end(m.m), [](float v) { return std::isfinite(v); });
}

void checkLightType(int type)
{
    if (type < 0 || type > 4)
        throw std::out_of_range("invalid vector<T> subscript");
}

} // namespace

// ---------------------------------------------------------------- collections

void MaterialCollection::add(const std::shared_ptr<Material>& material)
{
    if (!material || std::find(m_list.begin(), m_list.end(), material) != m_list.end())
        return;
    material->setName(uniqueName(*material));
    m_list.push_back(material);
}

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

Scene::Scene()
    : m_objects(std::make_shared<SceneObjectCollection>()),
      m_materials(std::make_shared<MaterialCollection>()),
      m_backgroundVertexShader(std::make_unique<GLSLShader>(GL_VERTEX_SHADER)),
      m_backgroundFragmentShader(std::make_unique<GLSLShader>(GL_FRAGMENT_SHADER)),
      m_backgroundProgram(std::make_unique<GLSLShaderProgram>())
{
    m_backgroundVertexShader->source = kBackgroundVertex;
    m_backgroundFragmentShader->source = kBackgroundFragment;
    m_backgroundProgram->setVertexShader(m_backgroundVertexShader.get());
    m_backgroundProgram->setFragmentShader(m_backgroundFragmentShader.get());

    boost::system::error_code ec;
    const boost::filesystem::path current = boost::filesystem::current_path(ec);
    m_cacheFolder = Libraries::Basics::joinPath(ec ? std::wstring() : Libraries::Basics::fromFileSystemPath(current),
                                                L"envl_cache");
    for (int nm = 380; nm <= 730; nm += 2)
        m_wavelengths.push_back(float(nm));
    wvf::resource::ReflectanceSpectra observer;
    utils::cieObserverTable[wvf::resource::CIE1931_2Degree](observer);
    m_colorMatchingFunctions = utils::resampleSpectra(observer, m_wavelengths);

    utils::ColorMetaData sRGB;
    sRGB.description = "sRGB,D65";
    sRGB.colorSpace = utils::ColorSpaceLinear("sRGB,D65");
    sRGB.hasColorSpace = true;
    setEnvironmentLightColorSpec(sRGB);
    setPointLightColorSpec(sRGB);
}

Scene::~Scene() = default;

bool Scene::isBusy() const
{
    Guard guard(m_mutex);
    return m_busy;
}

void Scene::setNeedsPreparation(bool needsPreparation)
{
    Guard guard(m_mutex);
    m_needsPreparation = needsPreparation;
}

bool Scene::needsPreparation() const
{
    Guard guard(m_mutex);
    return m_needsPreparation;
}

Vector3f Scene::environmentPosition() const
{
    return Vector3f();
}

// ---------------------------------------------------------------- materials and objects

void Scene::addMaterial(const std::shared_ptr<Material>& material)
{
    Guard guard(m_mutex);
    m_materials->add(material);
}

void Scene::removeMaterial(const std::shared_ptr<Material>& material)
{
    Guard guard(m_mutex);
    m_materials->remove(material);
    if (material)
        m_removedMaterials.insert(material);
}

void Scene::addObject(const std::shared_ptr<SceneObject>& object)
{
    if (!object)
        throw std::invalid_argument("No scene object given");
    Guard guard(m_mutex);
    m_ambientOcclusionStale = true;
    m_objects->add(object);
    updateBoundingBox();
}

void Scene::removeObject(const std::shared_ptr<SceneObject>& object)
{
    Guard guard(m_mutex);
    if (object)
        m_removedObjects.insert(object);
    m_selection.erase(object);
    m_objects->remove(object);
}

void Scene::selectObject(const std::shared_ptr<SceneObject>& object)
{
    Guard guard(m_mutex);
    if (object)
        m_selection.insert(object);
}

void Scene::deselectObject(const std::shared_ptr<SceneObject>& object)
{
    Guard guard(m_mutex);
    m_selection.erase(object);
}

void Scene::clearSelection()
{
    Guard guard(m_mutex);
    m_selection.clear();
}

void Scene::clearMaterials()
{
    Guard guard(m_mutex);
    for (const std::shared_ptr<Material>& m : m_materials->list())
        m->unprepareGL();
    m_materials->clear();
}

void Scene::removeAllObjects()
{
    Guard guard(m_mutex);
    for (const std::shared_ptr<SceneObject>& o : m_objects->list())
        o->releaseGL();
    m_selection.clear();
    m_objects->clear();
}

bool Scene::usesTessellation() const
{
    // Under the lock like every other operation: the object list may change
    // on a control thread while the view asks.
    Guard guard(m_mutex);
    for (const std::shared_ptr<SceneObject>& o : m_objects->list()) {
        if (o->material && o->material->usesTessellation())
            return true;
    }
    return false;
}

std::vector<std::shared_ptr<Material>> Scene::materials() const
{
    Guard guard(m_mutex);
    return m_materials->list();
}

std::vector<std::shared_ptr<SceneObject>> Scene::objects() const
{
    Guard guard(m_mutex);
    return m_objects->list();
}

std::set<std::shared_ptr<SceneObject>> Scene::selection() const
{
    Guard guard(m_mutex);
    return m_selection;
}

std::set<std::shared_ptr<SceneObject>> Scene::removedObjects() const
{
    Guard guard(m_mutex);
    return m_removedObjects;
}

std::set<std::shared_ptr<Material>> Scene::removedMaterials() const
{
    Guard guard(m_mutex);
    return m_removedMaterials;
}

std::shared_ptr<Material> Scene::findMaterialByName(const std::wstring& name, bool prefix) const
{
    Guard guard(m_mutex);
    return m_materials->findByName(name, prefix);
}

std::shared_ptr<Material> Scene::defaultMaterial() const
{
    Guard guard(m_mutex);
    return m_materials->defaultMaterial();
}

bool Scene::ambientOcclusionStale() const
{
    Guard guard(m_mutex);
    return m_ambientOcclusionStale;
}

// ---------------------------------------------------------------- lights

std::size_t Scene::addLight(const std::shared_ptr<Light>& light, bool fileNow)
{
    if (!light)
        throw std::invalid_argument("No light given");
    Guard guard(m_mutex);
    LightEntry entry{kUnfiled, 0, light};
    if (fileNow)
        fileLight(entry, light, true);
    m_lightEntries.push_back(entry);
    setNeedsPreparation(true);
    return m_lightEntries.size() - 1;
}

void Scene::fileLight(LightEntry& entry, const std::shared_ptr<Light>& light, bool file)
{
    Guard guard(m_mutex);
    if (file) {
        if (entry.type != kUnfiled)
            return;
        const int code = light->getType();
        checkLightType(code);
        m_lightsByType[code].push_back(light);
        entry.type = code;
        entry.index = m_lightsByType[code].size() - 1;
        return;
    }
    if (entry.type == kUnfiled)
        return;
    const int c = entry.type;
    const std::uint64_t i = entry.index;
    std::vector<std::shared_ptr<Light>>& list = m_lightsByType.at(c);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    for (LightEntry& e : m_lightEntries) {
        if (e.type == c && e.index > i)
            --e.index;
    }
    if (c == DirectionalLightType) {
        for (LightEntry& e : m_environmentLightEntries) {
            if (e.type == c && e.index > i)
                --e.index;
        }
    }
    retireShadowMap(LightId(c, i));
    // Keys above i move down in ascending order; the slot of i is free now.
    for (auto it = m_shadowMaps.upper_bound(LightId(c, i)); it != m_shadowMaps.end() && it->first.first == c;) {
        auto node = m_shadowMaps.extract(it++);
        --node.key().second;
        m_shadowMaps.insert(std::move(node));
    }
    entry.type = kUnfiled;
    entry.index = 0;
}

void Scene::setLight(std::size_t entryIndex, const std::shared_ptr<Light>& light)
{
    if (!light)
        throw std::invalid_argument("No light given");
    Guard guard(m_mutex);
    if (entryIndex >= m_lightEntries.size())
        throw std::out_of_range("invalid vector<T> subscript");
    LightEntry& entry = m_lightEntries[entryIndex];
    if (entry.type != kUnfiled && light->getType() != entry.type)
        throw std::runtime_error("Overwriting light with object of wrong type");
    entry.light = light;
    if (entry.type == kUnfiled)
        return;
    m_lightsByType[entry.type][entry.index] = light;
    const LightId id(entry.type, entry.index);
    if (!light->castsShadow) {
        retireShadowMap(id);
    } else if (m_renderSettings.shadowsEnabled) {
        if (m_shadowMaps.count(id) == 0)
            setNeedsPreparation(true);
        else
            setNeedsPreparation(m_needsPreparation);
    }
}

void Scene::fileLightAt(std::size_t entryIndex, bool file)
{
    Guard guard(m_mutex);
    if (entryIndex >= m_lightEntries.size())
        throw std::out_of_range("invalid vector<T> subscript");
    LightEntry& entry = m_lightEntries[entryIndex];
    const std::shared_ptr<Light> light = entry.light;
    fileLight(entry, light, file);
}

std::shared_ptr<Light> Scene::getLight(std::size_t entryIndex) const
{
    Guard guard(m_mutex);
    return m_lightEntries[entryIndex].light;
}

std::shared_ptr<Light> Scene::getLightById(const LightId& id) const
{
    Guard guard(m_mutex);
    return m_lightsByType[id.first][id.second];
}

LightEntry Scene::lightEntry(std::size_t entryIndex) const
{
    Guard guard(m_mutex);
    return m_lightEntries.at(entryIndex);
}

std::size_t Scene::lightCount() const
{
    Guard guard(m_mutex);
    return m_lightEntries.size();
}

std::size_t Scene::lightCountOfType(int type) const
{
    Guard guard(m_mutex);
    return m_lightsByType.at(type).size();
}

std::array<std::size_t, 5> Scene::lightCountsByType() const
{
    Guard guard(m_mutex);
    std::array<std::size_t, 5> counts{};
    for (int c = 0; c < 5; ++c)
        counts[c] = m_lightsByType[c].size();
    return counts;
}

void Scene::removeAllLights()
{
    Guard guard(m_mutex);
    std::vector<LightEntry> moved = std::move(m_lightEntries);
    m_lightEntries.clear();
    for (int code = 0; code < 5; ++code) {
        if (code == DirectionalLightType && m_environmentShadowLights != 0)
            continue;
        retireShadowMapsOfType(code);
    }
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const std::shared_ptr<Light> light = it->light;
        fileLight(*it, light, false);
    }
}

void Scene::setShadowMap(const LightId& id, const std::shared_ptr<ShadowMap>& map)
{
    Guard guard(m_mutex);
    m_shadowMaps[id] = map;
}

std::map<LightId, std::shared_ptr<ShadowMap>> Scene::shadowMaps() const
{
    Guard guard(m_mutex);
    return m_shadowMaps;
}

std::list<std::shared_ptr<ShadowMap>> Scene::retiredShadowMaps() const
{
    Guard guard(m_mutex);
    return m_retiredShadowMaps;
}

void Scene::retireShadowMap(const LightId& id)
{
    Guard guard(m_mutex);
    const auto it = m_shadowMaps.find(id);
    if (it == m_shadowMaps.end())
        return;
    m_retiredShadowMaps.push_back(it->second);
    m_shadowMaps.erase(it);
}

void Scene::retireShadowMapsOfType(int type)
{
    Guard guard(m_mutex);
    for (auto it = m_shadowMaps.begin(); it != m_shadowMaps.end();) {
        if (it->first.first == type) {
            m_retiredShadowMaps.push_back(it->second);
            it = m_shadowMaps.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------- light colour systems

Scene::LightColorSystem Scene::makeLightColorSystem(const utils::ColorMetaData& metaData, const char* failure) const
{
    // Lights and environments are radiance data.
    const auto mode = utils::ColorMetaData::Radiance;
    LightColorSystem system;
    bool usable = true;
    try {
        if (!metaData.spectra.empty())
            system.spectralSamples = utils::resampleSpectra(metaData.spectra, m_wavelengths).values.cast<double>();
        system.cameraToXYZ = metaData.getMatrixCameraToXYZ(mode);
        system.conversion = metaData.computeMatrix(m_wavelengths, mode);
        system.systemResponse = metaData.getSystemResponse(m_wavelengths, mode);
        // A system that cannot be turned into XYZ and back is no colour system.
        Matrix33f inverse;
        float determinant = 0.0f;
        usable = allFinite(system.cameraToXYZ)
            && utils::invert3x3(system.cameraToXYZ, inverse, determinant, kDeterminantTolerance)
            && system.conversion.size() != 0 && system.conversion.allFinite() && system.systemResponse.size() != 0
            && system.systemResponse.allFinite();
    } catch (const std::exception&) {
        usable = false;
    }
    if (!usable)
        LX_THROW_RUNTIME_ERROR(failure);
    return system;
}

void Scene::setEnvironmentLightColorSpec(const utils::ColorMetaData& metaData)
{
    Guard guard(m_mutex);
    LightColorSystem system = makeLightColorSystem(metaData, "invalid env. light color spec");
    m_environmentColorMetaData = metaData;
    m_environmentLight = std::move(system);
}

void Scene::setPointLightColorSpec(const utils::ColorMetaData& metaData)
{
    Guard guard(m_mutex);
    m_pointLight = makeLightColorSystem(metaData, "invalid point light color spec");
}

utils::ColorMetaData Scene::environmentColorMetaData() const
{
    Guard guard(m_mutex);
    return m_environmentColorMetaData;
}

Matrix33f Scene::environmentCameraToXYZ() const
{
    Guard guard(m_mutex);
    return m_environmentLight.cameraToXYZ;
}

Matrix33f Scene::pointLightCameraToXYZ() const
{
    Guard guard(m_mutex);
    return m_pointLight.cameraToXYZ;
}

utils::DenseMatrix Scene::environmentConversion() const
{
    Guard guard(m_mutex);
    return m_environmentLight.conversion;
}

utils::DenseMatrix Scene::environmentSystemResponse() const
{
    Guard guard(m_mutex);
    return m_environmentLight.systemResponse;
}

utils::DenseMatrix Scene::environmentSpectralSamples() const
{
    Guard guard(m_mutex);
    return m_environmentLight.spectralSamples;
}

utils::DenseMatrix Scene::pointLightConversion() const
{
    Guard guard(m_mutex);
    return m_pointLight.conversion;
}

utils::DenseMatrix Scene::pointLightSystemResponse() const
{
    Guard guard(m_mutex);
    return m_pointLight.systemResponse;
}

utils::DenseMatrix Scene::pointLightSpectralSamples() const
{
    Guard guard(m_mutex);
    return m_pointLight.spectralSamples;
}

// ---------------------------------------------------------------- environment

std::uint64_t Scene::imageHash(const utils::Texture<float>& image) noexcept
{
    std::uint64_t hash = 0;
    const float* data = image.data();
    const std::size_t n = image.elementCount();
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t v = 0;
        std::memcpy(&v, data + k, sizeof v);
        hash ^= std::uint64_t(v) + 0x9e3779b9u + (hash << 6) + (hash >> 2);
    }
    return hash;
}

void Scene::setEnvironmentMap(const Texture& texture, const std::wstring& path)
{
    Guard guard(m_mutex);
    utils::Texture<float> image;
    if (texture.halfImage.elementCount() != 0)
        texture.halfImage.convertToFloat(image);
    else
        image = texture.floatImage;

    clearEnvironment();
    clearEnvironmentLights();
    m_environmentMap.setLatLongImage(image);

    const utils::Texture<float>& stored = m_environmentMap.latLongImage();
    const std::size_t w = stored.width();
    const std::size_t h = stored.height();
    const std::size_t channels = stored.channels();
    if (w * h * channels != 0) {
        // First slice only; an image without texels keeps the neutral mean.
        double sums[3] = {0.0, 0.0, 0.0};
        const std::size_t used = std::min<std::size_t>(channels, 3);
        const float* data = stored.data();
        for (std::size_t t = 0; t < w * h; ++t) {
            for (std::size_t c = 0; c < used; ++c)
                sums[c] += data[t * channels + c];
        }
        const double count = double(w * h);
        if (channels < 3)
            m_averageEnvironmentColor = Vector3f(float(sums[0] / count), float(sums[0] / count), float(sums[0] / count));
        else
            m_averageEnvironmentColor = Vector3f(float(sums[0] / count), float(sums[1] / count), float(sums[2] / count));
    } else {
        m_averageEnvironmentColor = Vector3f(1.0f, 1.0f, 1.0f);
    }

    char digits[17];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, imageHash(stored));
    const boost::filesystem::path p = Libraries::Basics::toFileSystemPath(path);
    m_environmentFileName = Libraries::Basics::fromFileSystemPath(p.filename());
    m_environmentFolder = Libraries::Basics::fromFileSystemPath(p.parent_path());
    m_environmentKey = m_environmentFileName + L"." + std::wstring(digits, digits + 16);

    setEnvironmentLightColorSpec(texture.metaData);
}

void Scene::clearEnvironment()
{
    Guard guard(m_mutex);
    m_environmentMap.releaseFaceData();
    // Prefiltered maps belong to the old image. Their GL names can only be
    // freed with a context current.
    if (hasCurrentContext())
        for (auto& entry : m_filteredEnvironments)
            entry.second->releaseGL();
    m_filteredEnvironments.clear();
    m_environmentPyramid.reset();
    m_environmentFileName.clear();
    m_environmentKey.clear();
    m_environmentFolder.clear();
    m_shCoefficients.clear();
    m_shOrderComputed = -1;
}

void Scene::clearEnvironmentLights()
{
    Guard guard(m_mutex);
    if (m_environmentShadowLights != 0) {
        retireShadowMapsOfType(DirectionalLightType);
        m_environmentShadowLights = 0;
    }
    std::vector<LightEntry> moved = std::move(m_environmentLightEntries);
    m_environmentLightEntries.clear();
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const std::shared_ptr<Light> light = it->light;
        fileLight(*it, light, false);
    }
}

Vector3f Scene::ambientRadiance() const
{
    Guard guard(m_mutex);
    if (m_ambientRadiance.size() != 3)
        return Vector3f();
    return Vector3f(m_ambientRadiance[0], m_ambientRadiance[1], m_ambientRadiance[2]);
}

Vector3f Scene::averageEnvironmentColor() const
{
    Guard guard(m_mutex);
    return m_averageEnvironmentColor;
}

std::wstring Scene::environmentFileName() const
{
    Guard guard(m_mutex);
    return m_environmentFileName;
}

std::wstring Scene::environmentKey() const
{
    Guard guard(m_mutex);
    return m_environmentKey;
}

std::wstring Scene::environmentFolder() const
{
    Guard guard(m_mutex);
    return m_environmentFolder;
}

utils::Texture<float> Scene::environmentImage() const
{
    Guard guard(m_mutex);
    return m_environmentMap.latLongImage();
}

std::wstring Scene::cacheFolder() const
{
    Guard guard(m_mutex);
    return m_cacheFolder;
}

void Scene::setCacheFolder(const std::wstring& folder)
{
    Guard guard(m_mutex);
    m_cacheFolder = folder;
}

// ---------------------------------------------------------------- geometry

base::Matrix44f Scene::getTransform() const
{
    Guard guard(m_mutex);
    base::Matrix44f m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m(r, c) = m_rotation(r, c);
        m(r, 3) = m_translation[r];
    }
    m(3, 3) = 1.0f;
    return m;
}

BoundingBox Scene::sceneBounds() const
{
    Guard guard(m_mutex);
    return m_sceneBounds;
}

BoundingBox Scene::shadowCasterBounds() const
{
    Guard guard(m_mutex);
    return m_shadowCasterBounds;
}

BoundingBox Scene::secondaryBounds() const
{
    Guard guard(m_mutex);
    return m_secondaryBounds;
}

float Scene::sceneRadius() const
{
    Guard guard(m_mutex);
    return m_sceneRadius;
}

void Scene::updateBoundingBox()
{
    Guard guard(m_mutex);
    if (m_objects->list().empty()) {
        BoundingBox unit;
        unit.min = Vector3f(-1.0f, -1.0f, -1.0f);
        unit.max = Vector3f(1.0f, 1.0f, 1.0f);
        m_sceneBounds = m_shadowCasterBounds = m_secondaryBounds = unit;
        m_sceneRadius = 5000.0f;
        return;
    }
    m_sceneBounds = m_shadowCasterBounds = m_secondaryBounds = BoundingBox::empty();
    for (const std::shared_ptr<SceneObject>& o : m_objects->list()) {
        const BoundingBox& local = o->getLocalBoundingBox();
        BoundingBox box = BoundingBox::empty();
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3f c((corner & 1) ? local.max[0] : local.min[0], (corner & 2) ? local.max[1] : local.min[1],
                             (corner & 4) ? local.max[2] : local.min[2]);
            // Placed as drawing places it: rotation, scale and position.
            box.extend(times(m_rotation, o->toScene(c)) + m_translation);
        }
        if (box.isEmpty())
            continue;
        m_sceneBounds.extend(box.min);
        m_sceneBounds.extend(box.max);
        if (o->castsShadowFlag) {
            m_shadowCasterBounds.extend(box.min);
            m_shadowCasterBounds.extend(box.max);
        }
        if (o->boundsFlag) {
            m_secondaryBounds.extend(box.min);
            m_secondaryBounds.extend(box.max);
        }
    }
    m_sceneRadius = 10.0f * std::max(m_sceneBounds.min.length(), m_sceneBounds.max.length());
}

std::shared_ptr<SceneObject> Scene::pickObject(const Ray& ray, SurfacePoint& hit, float tMin, float tMax) const
{
    Guard guard(m_mutex);
    Matrix33f inverse;
    float determinant = 0.0f;
    if (!utils::invert3x3(m_rotation, inverse, determinant, kDeterminantTolerance))
        inverse = Matrix33f();
    Ray sceneRay;
    sceneRay.origin = times(inverse, ray.origin - m_translation);
    sceneRay.direction = times(inverse, ray.direction);
    std::shared_ptr<SceneObject> result;
    for (const std::shared_ptr<SceneObject>& o : m_objects->list()) {
        if (o->intersect(sceneRay, hit, tMin, tMax)) {
            result = o;
            tMax = hit.distance;
        }
    }
    if (result) {
        hit.position = times(m_rotation, hit.position) + m_translation;
        hit.normal = times(m_rotation, hit.normal);
        hit.tangent = times(m_rotation, hit.tangent);
    }
    return result;
}

// ---------------------------------------------------------------- memory and files

std::uint64_t Scene::availablePhysicalMemory()
{
    return utils::memInfoBytes("MemAvailable");
}

bool Scene::isMemoryLow()
{
    // Linux overcommits, so a trial allocation would always succeed; the
    // ratio of available to total memory is the whole test.
    const std::uint64_t total = utils::memInfoBytes("MemTotal");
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

std::vector<std::vector<float>> Scene::shCoefficients() const
{
    const auto guard = lock();
    return m_shCoefficients;
}

void Scene::computeEnvironmentSH(int order)
{
    const auto guard = lock();
    const utils::Texture<float>& image = m_environmentMap.latLongImage();
    // The projection needs no more detail than low bands can hold.
    utils::Texture<float> reduced;
    const utils::Texture<float>* source = &image;
    if (image.width() > 512 || image.height() > 256) {
        utils::resampleBox(image, 512, 256, reduced);
        source = &reduced;
    }
    const utils::SphericalHarmonics<float> harmonics(order);
    std::vector<std::vector<float>> coefficients(source->width() * source->height() != 0 ? source->channels() : 0);
    for (std::size_t c = 0; c < coefficients.size(); ++c)
        harmonics.projectLatLong(coefficients[c], *source, c);
    m_shCoefficients = std::move(coefficients);
}

void Scene::setSHCoefficients(std::vector<std::vector<float>> coefficients)
{
    const auto guard = lock();
    m_shCoefficients = std::move(coefficients);
}

bool Scene::hasEnvironmentCubeMap() const
{
    const auto guard = lock();
    return m_environmentMap.hasData();
}

std::string Scene::lightingSource() const
{
    const auto guard = lock();
    return m_lightingSource;
}

void Scene::setLightingSource(std::string source)
{
    const auto guard = lock();
    m_lightingSource = std::move(source);
}

unsigned int Scene::environmentCubeMapName() const
{
    const auto guard = lock();
    return m_environmentMap.textureId();
}

Matrix33f Scene::lightToRenderingMatrix(const RenderSettings& settings) const
{
    const Matrix33f cameraToXYZ = settings.environmentLighting ? environmentCameraToXYZ() : pointLightCameraToXYZ();
    Matrix33f inverse;
    float determinant = 0.0f;
    if (!utils::invert3x3(settings.renderingToXYZ, inverse, determinant, 1.1920929e-7f))
        return Matrix33f();
    Matrix33f result;
    utils::multiply3x3(result, cameraToXYZ, inverse);
    return result;
}

utils::DenseMatrix Scene::spectralSamplesFor(const RenderSettings& settings) const
{
    return settings.environmentLighting ? environmentSpectralSamples() : pointLightSpectralSamples();
}

utils::DenseMatrix Scene::systemResponseFor(const RenderSettings& settings) const
{
    return settings.environmentLighting ? environmentSystemResponse() : pointLightSystemResponse();
}

} // namespace LUMERIX::mview
