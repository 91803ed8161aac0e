// The scene's lights: entries filed by type code, and the two light colour
// systems that turn light colours into the rendering space.
#include <LUMERIX/mview/Scene.h>

#include "SceneParts.h"

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/core/ShadowMapping.h>

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/SpectralSampling.h>
#include <LUMERIX/utils/core/Error.h>

#include <Wvf/resource/ColorSpec.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace LUMERIX::mview {
namespace {

using base::Matrix33f;
using base::Vector3f;
using Guard = std::lock_guard<std::recursive_mutex>;

// A single NaN or infinity among the nine elements is enough to return false.
bool allFinite(const Matrix33f& m)
{
    return std::all_of(std::begin(m.m), std::end(m.m), [](float v) { return std::isfinite(v); });
}

// Type codes are subscripts into the five lists of byType, so only 0 to 4 may pass. fileLight
// calls this before it touches a list.
void checkLightType(int type)
{
    if (type < 0 || type > 4)
        throw std::out_of_range("invalid vector<T> subscript");
}

} // namespace

// ---------------------------------------------------------------- lights

std::size_t Scene::addLight(const std::shared_ptr<Light>& light, bool fileNow)
{
    if (!light)
        throw std::invalid_argument("No light given");
    // The mutex is recursive because fileLight locks it again while this guard is held.
    Guard guard(m_mutex);
    LightEntry entry{kUnfiled, 0, light};
    // Filing works on the local entry before it joins the list, so a type code that fileLight
    // rejects leaves no entry behind. With fileNow false the light is stored but stays out of
    // byType until fileLightAt files it.
    if (fileNow)
        fileLight(entry, light, true);
    m_lights->entries.push_back(entry);
    setNeedsPreparation(true);
    // This is the position in entries, not the slot within a type. In an empty scene, after two
    // filed lights of type 0, a first light of type 3 returns 2 here while its entry.index is 0.
    return m_lights->entries.size() - 1;
}

// Moves a light into or out of the list of its type and keeps entry.type and entry.index in step
// with it. Repeating a call in the same direction changes nothing. The entry may live outside
// m_lights->entries, as it does in addLight and removeAllLights.
void Scene::fileLight(LightEntry& entry, const std::shared_ptr<Light>& light, bool file)
{
    Guard guard(m_mutex);
    if (file) {
        if (entry.type != kUnfiled)
            return;
        const int code = light->getType();
        checkLightType(code);
        m_lights->byType[code].push_back(light);
        entry.type = code;
        entry.index = m_lights->byType[code].size() - 1;
        return;
    }
    if (entry.type == kUnfiled)
        return;
    const int c = entry.type;
    const std::uint64_t i = entry.index;
    std::vector<std::shared_ptr<Light>>& list = m_lights->byType.at(c);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    // The erase closed the gap, so stored slots above i must follow. Taking slot 1 out of four
    // turns the indices 2 and 3 into 1 and 2.
    for (LightEntry& e : m_lights->entries) {
        if (e.type == c && e.index > i)
            --e.index;
    }
    // Environment lights sit in the same directional list but are recorded in environmentEntries,
    // so their slots have to shift too, or they would name a neighbouring light.
    if (c == DirectionalLightType) {
        for (LightEntry& e : m_lights->environmentEntries) {
            if (e.type == c && e.index > i)
                --e.index;
        }
    }
    // Shadow maps are keyed by type and slot. The map of the removed light has to go first, before
    // the next key moves down to its place.
    retireShadowMap(LightId(c, i));
    // Keys above i move down in ascending order; the slot of i is free now.
    for (auto it = m_shadows->maps.upper_bound(LightId(c, i)); it != m_shadows->maps.end() && it->first.first == c;) {
        // The iterator steps on before the node is taken out, because extract invalidates
        // iterators to that element. The changed key lands behind the iterator, so no map is
        // visited twice: with i = 1, slot 2 becomes 1, then slot 3 becomes 2.
        auto node = m_shadows->maps.extract(it++);
        --node.key().second;
        m_shadows->maps.insert(std::move(node));
    }
    // The entry keeps its light pointer, so fileLightAt can file the same light again.
    entry.type = kUnfiled;
    entry.index = 0;
}

// Replaces a light in place. The entry and its slot in byType receive the same pointer, so the
// LightId stays valid and no other light moves.
void Scene::setLight(std::size_t entryIndex, const std::shared_ptr<Light>& light)
{
    if (!light)
        throw std::invalid_argument("No light given");
    Guard guard(m_mutex);
    if (entryIndex >= m_lights->entries.size())
        throw std::out_of_range("invalid vector<T> subscript");
    LightEntry& entry = m_lights->entries[entryIndex];
    // A filed light sits in the list of its type, so its replacement must have that type. An
    // unfiled entry takes a light of another type, whose code is looked up on filing.
    if (entry.type != kUnfiled && light->getType() != entry.type)
        throw std::runtime_error("Overwriting light with object of wrong type");
    entry.light = light;
    if (entry.type == kUnfiled)
        return;
    m_lights->byType[entry.type][entry.index] = light;
    const LightId id(entry.type, entry.index);
    // A light that casts no shadow gives up its map at once. With shadows enabled, a caster
    // without a map requests preparation, while one that has a map leaves the flag at its present
    // value.
    if (!light->castsShadow) {
        retireShadowMap(id);
    } else if (m_preparation->renderSettings.shadowsEnabled) {
        if (m_shadows->maps.count(id) == 0)
            setNeedsPreparation(true);
        else
            setNeedsPreparation(m_preparation->needsPreparation);
    }
}

void Scene::fileLightAt(std::size_t entryIndex, bool file)
{
    Guard guard(m_mutex);
    if (entryIndex >= m_lights->entries.size())
        throw std::out_of_range("invalid vector<T> subscript");
    LightEntry& entry = m_lights->entries[entryIndex];
    const std::shared_ptr<Light> light = entry.light;
    fileLight(entry, light, file);
}

std::shared_ptr<Light> Scene::getLight(std::size_t entryIndex) const
{
    Guard guard(m_mutex);
    return m_lights->entries[entryIndex].light;
}

// The id must belong to a light that is filed now. Ids are not permanent: when a lower slot of the
// same type is unfiled, those above it drop by one.
std::shared_ptr<Light> Scene::getLightById(const LightId& id) const
{
    Guard guard(m_mutex);
    return m_lights->byType[id.first][id.second];
}

// Returns a copy, so its type and index show the filing at the time of the call and do not follow
// later shifts.
LightEntry Scene::lightEntry(std::size_t entryIndex) const
{
    Guard guard(m_mutex);
    return m_lights->entries.at(entryIndex);
}

// Includes unfiled lights, which the counts by type leave out.
std::size_t Scene::lightCount() const
{
    Guard guard(m_mutex);
    return m_lights->entries.size();
}

std::size_t Scene::lightCountOfType(int type) const
{
    Guard guard(m_mutex);
    return m_lights->byType.at(type).size();
}

std::array<std::size_t, 5> Scene::lightCountsByType() const
{
    Guard guard(m_mutex);
    std::array<std::size_t, 5> counts{};
    // All five sizes are read under one lock and so describe the same moment, which separate calls
    // to lightCountOfType would not ensure.
    for (int c = 0; c < 5; ++c)
        counts[c] = m_lights->byType[c].size();
    return counts;
}

void Scene::removeAllLights()
{
    Guard guard(m_mutex);
    // With the entries moved out, the shifting loop in fileLight has no user entries to correct,
    // so the slots in moved stay as they were. The descending order below is what keeps them
    // right.
    std::vector<LightEntry> moved = std::move(m_lights->entries);
    m_lights->entries.clear();
    for (int code = 0; code < 5; ++code) {
        // While environment shadow lights exist, directional maps are left out of this bulk step.
        // fileLight then retires them one user light at a time and moves the remaining keys down.
        if (code == DirectionalLightType && m_lights->environmentShadowLights != 0)
            continue;
        retireShadowMapsOfType(code);
    }
    // Unfiled from the highest (type, index) down: an erase only moves the
    // lights above it, so every entry still names its own slot when its turn
    // comes. The order of addition is no guide: a light switched off and on
    // again sits at the end of its list, and environment lights share the
    // directional list with the user's.
    std::sort(moved.begin(), moved.end(), [](const LightEntry& a, const LightEntry& b) {
        // Pairs compare by type first, then by slot: (0, 0), (2, 0) and (2, 1) are handled as (2,
        // 1), (2, 0), (0, 0).
        return LightId(a.type, a.index) > LightId(b.type, b.index);
    });
    for (LightEntry& entry : moved) {
        const std::shared_ptr<Light> light = entry.light;
        fileLight(entry, light, false);
    }
}

// ---------------------------------------------------------------- light colour systems

Scene::LightColorSystem Scene::makeLightColorSystem(const utils::ColorMetaData& metaData, const char* failure) const
{
    // Lights and environments are radiance data.
    const auto mode = utils::ColorMetaData::Radiance;
    // Everything is built in a local object, so a stored system is replaced only after all checks
    // have passed.
    LightColorSystem system;
    bool usable = true;
    try {
        system.colorTransform = wvf::resource::createColorTransform(metaData, mode, true, "custom");
        if (!metaData.spectra.empty())
            system.spectralSamples =
                utils::resampleSpectra(metaData.spectra, m_lights->wavelengths).values.cast<double>();
        system.cameraToXYZ = metaData.getMatrixCameraToXYZ(mode);
        system.conversion = metaData.computeMatrix(m_lights->wavelengths, mode);
        system.systemResponse = metaData.getSystemResponse(m_lights->wavelengths, mode);
        // A system that cannot be turned into XYZ and back is no colour system.
        Matrix33f inverse;
        float determinant = 0.0f;
        // The order of the checks matters: the transform is tested for null before its members are
        // called, and the matrix for finite values before it is inverted. The sizes are tested
        // separately because an empty matrix has no element that could fail. The inverse itself is
        // dropped; only its existence counts.
        usable = system.colorTransform && system.colorTransform->projection()
            && system.colorTransform->reconstruction() && allFinite(system.cameraToXYZ)
            && utils::invert3x3(system.cameraToXYZ, inverse, determinant, kSceneDeterminantTolerance)
            && system.conversion.size() != 0 && system.conversion.allFinite() && system.systemResponse.size() != 0
            && system.systemResponse.allFinite();
    } catch (const std::exception&) {
        // A standard exception from the steps above and a failed check end in the same error, with
        // the text the caller supplied.
        usable = false;
    }
    if (!usable)
        LX_THROW_RUNTIME_ERROR(failure);
    return system;
}

void Scene::setEnvironmentLightColorSpec(const utils::ColorMetaData& metaData)
{
    Guard guard(m_mutex);
    // Built before either member is assigned, so a refused spec leaves the old metadata and the
    // old system together as a matching pair.
    LightColorSystem system = makeLightColorSystem(metaData, "invalid env. light color spec");
    m_lights->environmentColorMetaData = metaData;
    m_lights->environmentLight = std::move(system);
}

bool Scene::acceptsEnvironmentColorSpec(const utils::ColorMetaData& metaData) const
{
    // A trial run of the setter: the same system is built and dropped, and a refusal becomes false
    // instead of an exception.
    try {
        makeLightColorSystem(metaData, "invalid env. light color spec");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void Scene::setPointLightColorSpec(const utils::ColorMetaData& metaData)
{
    Guard guard(m_mutex);
    // Only the derived system is stored here; the metadata is kept for the environment alone.
    m_lights->pointLight = makeLightColorSystem(metaData, "invalid point light color spec");
}

utils::ColorMetaData Scene::environmentColorMetaData() const
{
    Guard guard(m_mutex);
    return m_lights->environmentColorMetaData;
}

// The caller shares ownership, so the transform stays alive even after a later spec replaces the
// system.
std::shared_ptr<const wvf::resource::ColorSpec> Scene::environmentColorTransform() const
{
    Guard guard(m_mutex);
    return m_lights->environmentLight.colorTransform;
}

std::shared_ptr<const wvf::resource::ColorSpec> Scene::pointLightColorTransform() const
{
    Guard guard(m_mutex);
    return m_lights->pointLight.colorTransform;
}

Matrix33f Scene::environmentCameraToXYZ() const
{
    Guard guard(m_mutex);
    return m_lights->environmentLight.cameraToXYZ;
}

Matrix33f Scene::pointLightCameraToXYZ() const
{
    Guard guard(m_mutex);
    return m_lights->pointLight.cameraToXYZ;
}

utils::DenseMatrix Scene::environmentConversion() const
{
    Guard guard(m_mutex);
    return m_lights->environmentLight.conversion;
}

utils::DenseMatrix Scene::environmentSystemResponse() const
{
    Guard guard(m_mutex);
    return m_lights->environmentLight.systemResponse;
}

utils::DenseMatrix Scene::environmentSpectralSamples() const
{
    Guard guard(m_mutex);
    return m_lights->environmentLight.spectralSamples;
}

utils::DenseMatrix Scene::pointLightConversion() const
{
    Guard guard(m_mutex);
    return m_lights->pointLight.conversion;
}

utils::DenseMatrix Scene::pointLightSystemResponse() const
{
    Guard guard(m_mutex);
    return m_lights->pointLight.systemResponse;
}

utils::DenseMatrix Scene::pointLightSpectralSamples() const
{
    Guard guard(m_mutex);
    return m_lights->pointLight.spectralSamples;
}

Matrix33f Scene::lightToRenderingMatrix(const RenderSettings& settings) const
{
    // The environmentLighting flag picks one of the two systems, here and in the two functions
    // below. Results from the three belong together only if they were asked for with the same
    // flag.
    const Matrix33f cameraToXYZ = settings.environmentLighting ? environmentCameraToXYZ() : pointLightCameraToXYZ();
    Matrix33f inverse;
    float determinant = 0.0f;
    // Without a usable inverse the result is a default-constructed matrix, not an exception.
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

// Returns a reference, not a copy. makeLightColorSystem computes its matrices at these
// wavelengths, so they are the sampling points to use with them.
const std::vector<float>& Scene::wavelengths() const noexcept
{
    return m_lights->wavelengths;
}

const wvf::resource::ReflectanceSpectra& Scene::colorMatchingFunctions() const noexcept
{
    return m_lights->colorMatchingFunctions;
}

} // namespace LUMERIX::mview
