// The scene's two preparation passes, the release of its GL resources, the
// prefiltered environments that materials request and the shadow-map table.
#include <LUMERIX/mview/Scene.h>

#include "SceneParts.h"

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/core/LightingCode.h>
#include <LUMERIX/mview/core/SelectionRendering.h>
#include <LUMERIX/mview/core/ShadowMapping.h>
#include <LUMERIX/mview/materials/Material.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <base/Paths/PathOperations.h>
#include <base/Logging.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace LUMERIX::mview {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using base::logging::SeverityLevel;

// The level check spares disabled levels the push, but the callers have already built their text
// by then, so messages in a loop cost their string work even when nothing is logged.
void log(SeverityLevel severity, const std::string& text)
{
    auto& logger = base::logging::defaultLogger();
    if (logger.enabled(severity))
        logger.push(static_cast<int>(severity), text);
}

std::string narrow(const std::wstring& text) { return utils::toNarrowString(text, utils::StringEncoding::Utf8); }

std::string address(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// Sets an absolute fraction on the pass's own listener. The step ranges must therefore end where
// the next report stands, or the progress would jump back.
void report(utils::ProgressListener* progress, double fraction)
{
    if (progress)
        progress->setProgress(fraction);
}

// Clears the scene's busy flag on every exit of a pass.
class BusyScope {
public:
    // Sets the flag and later clears it, without remembering an earlier value. A scope nested
    // inside another on the same flag would clear it too early, so the passes must not run inside
    // one another.
    explicit BusyScope(bool& busy) : m_flag(busy) { m_flag = true; }
    ~BusyScope() { m_flag = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_flag;
};

// Counted steps within [start, end] of a listener (no listener: none).
class StepRange {
public:
    // Steps is raised to at least 1, so an empty scene does not give a range of zero steps. For 3
    // objects with occlusion due, prePrepareGL asks for 6 steps between 0.2 and 0.5, which makes
    // 0.05 each.
    StepRange(utils::ProgressListener* progress, double start, double end, int steps)
        : m_range(progress, start, end), m_counter{progress ? &m_range : nullptr, std::max(steps, 1), 0}
    {
    }
    // The listener of the next step, or null without a parent.
    utils::ProgressListener* next()
    {
        if (!m_counter.parent)
            return nullptr;
        // The same m_step is aimed at the next slice on each call, so a listener handed out
        // earlier must not be used after the following next(). Calls beyond the announced count
        // stay at the last position through the min.
        utils::makeStepProgress(m_counter, m_step, 1);
        m_counter.done = std::min(m_counter.done + 1, m_counter.steps);
        return &m_step;
    }

private:
    utils::SubProgress m_range;
    utils::StepProgress m_counter;
    utils::SubProgress m_step;
};

} // namespace

std::shared_ptr<SelectionRendering> Scene::makeSelectionRendering(const RenderSettings& settings)
{
    if (settings.silhouetteSelection)
        return std::make_shared<SilhouetteSelectionRendering>();
    return std::make_shared<WireframeSelectionRendering>();
}

// First of the two passes: it brings the environment data up to date, then lets objects and
// materials pre-prepare, and chooses the selection strategy. prepareGL builds on its results,
// namely the requested filters and the selection rendering, so this pass has to come first.
void Scene::prePrepareGL(const RenderSettings& settings, utils::ProgressListener* progress, bool usedMaterialsOnly)
{
    // The guard is declared before the busy scope, so the flag is cleared while the mutex is still
    // held.
    Guard guard(m_mutex);
    BusyScope busy(m_preparation->busy);
    log(SeverityLevel::debug, "prePrepareGL:");

    // The projection is repeated only when the order changes. releaseGL sets the stored order to
    // -1, which no positive order equals, so the next pass computes it again.
    if (settings.shOrder > 0 && settings.shOrder != m_environment->shOrderComputed) {
        log(SeverityLevel::debug, "Computing SH projection of environment...");
        computeEnvironmentSH(settings.shOrder);
        m_environment->shOrderComputed = settings.shOrder;
    }
    report(progress, 0.1);

    if (settings.environmentLighting) {
        if (settings.environmentLightCount != 0)
            log(SeverityLevel::debug, "Computing light sources from environment...");
        utils::SubProgress sub(progress, 0.1, 0.2);
        // Negative counts become 0 before the conversion; -1 cast directly to an unsigned 64-bit
        // value would ask for an enormous number of lights.
        updateEnvironmentLights(std::uint64_t(std::max(settings.environmentLightCount, 0)),
                                std::uint64_t(std::max(settings.environmentShadowLightCount, 0)),
                                progress ? &sub : nullptr);
    } else {
        clearEnvironmentLights();
    }
    report(progress, 0.2);

    unprepareRemoved(nullptr);

    // Occlusion is due when it is switched on and its data is stale. The flag is only read here;
    // prepareGL clears it once the occlusion has really been computed.
    const bool occlusionDue = settings.ambientOcclusion > 0 && m_preparation->ambientOcclusionStale;
    const auto& objects = m_collections->objects->list();
    std::vector<Material*> used;
    // Collects each material once, in order of first use, and passes over null. Two objects that
    // share a material therefore cost it a single pre-preparation.
    const auto addUsed = [&used](Material* material) {
        if (material && std::find(used.begin(), used.end(), material) == used.end())
            used.push_back(material);
    };
    {
        StepRange steps(progress, 0.2, 0.5, int(objects.size()) * (occlusionDue ? 2 : 1));
        for (const auto& object : objects) {
            log(SeverityLevel::debug,
                "Pre-preparing object " + narrow(object->getName()) + " (" + address(object.get()) + ")");
            object->prePrepare(settings, *this, steps.next());
            if (object->material) {
                log(SeverityLevel::debug, "  Using material " + narrow(object->material->getName()) + " (" +
                                              address(object->material.get()) + ")");
                addUsed(object->material.get());
            }
        }
        // A second loop, so that every object has been through prePrepare before the first one
        // pre-prepares its occlusion.
        if (occlusionDue)
            for (const auto& object : objects) {
                log(SeverityLevel::debug, "Pre-preparing ambient occlusion for object " + narrow(object->getName()));
                object->prePrepareAmbientOcclusion(settings, *this, steps.next());
            }
    }
    report(progress, 0.5);

    // Without the restriction the scene's material collection replaces the list gathered from the
    // objects. A material that sits on an object but is not in the collection is then not
    // pre-prepared.
    if (!usedMaterialsOnly) {
        used.clear();
        for (const auto& material : m_collections->materials->list())
            addUsed(material.get());
    }

    // Emptied just before the materials run, so that the set holds requests of this pass only.
    // prepareGL later releases the GL side of each prefiltered environment that is not in it.
    m_environment->requestedFilters.clear();
    {
        StepRange steps(progress, 0.5, 1.0, int(used.size()));
        for (Material* material : used) {
            log(SeverityLevel::debug,
                "Pre-preparing material " + narrow(material->getName()) + " (" + address(material) + ")");
            material->prePrepareGL(settings, *this, steps.next());
        }
    }

    // Made anew in every pass because the settings may have switched the style. Its material
    // belongs to no scene collection, so both passes have to prepare it separately.
    m_preparation->selectionRendering = makeSelectionRendering(settings);
    if (m_preparation->selectionRendering)
        if (const auto material = m_preparation->selectionRendering->getMaterial())
            material->prePrepareGL(settings, *this, nullptr);
    report(progress, 1.0);
}

// The set is keyed by shared pointers while the caller has only a reference, so the search
// compares addresses one by one.
bool Scene::failedToPrepare(const SceneObject& object) const
{
    Guard guard(m_mutex);
    for (const auto& failed : m_preparation->failedObjects)
        if (failed.get() == &object)
            return true;
    return false;
}

// Second pass, which creates the GL resources: shadow maps, lighting code, environment, objects,
// occlusion, then materials. If no object of a non-empty scene can be prepared it throws at once;
// if only some fail it finishes the others and throws PreparedWithErrors at the end, leaving
// needsPreparation untouched.
void Scene::prepareGL(const RenderSettings& settings, utils::ProgressListener* progress, bool releaseUnusedMaterials,
                      bool usedMaterialsOnly)
{
    Guard guard(m_mutex);
    BusyScope busy(m_preparation->busy);
    log(SeverityLevel::debug, "prepareGL:");

    // Has to precede the shader text below, because each technique writes its uniform arrays for
    // the number of maps that now stand in byType.
    prepareShadowMaps(settings);

    std::string techniqueBlocks;
    if (settings.shadowsEnabled) {
        for (int code = 0; code < 5; ++code) {
            const auto technique = shadowTechnique(code);
            if (!technique)
                continue;
            // A technique is asked even when its type has no maps; the basic ones then return a
            // stub of the same name, so that lighting code can still call the function.
            auto [name, block] = technique->shaderCode(m_shadows->byType[std::size_t(code)]);
            techniqueBlocks += block;
            m_shadows->functionNames[std::size_t(code)] = name;
        }
    }
    m_preparation->lightingSource = joinLightingSource(techniqueBlocks);

    if (settings.environmentLighting) {
        m_environment->map.createGL();
        // Linked once and kept until releaseGL unlinks it, which brings the program id back to 0
        // for the next pass.
        if (m_environment->backgroundProgram->programId() == 0) {
            std::string linkReport;
            m_environment->backgroundProgram->link(linkReport);
            log(SeverityLevel::debug, "Compile and link info for cube background shader: " + linkReport);
        }
    }
    report(progress, 0.4);
    unprepareRemoved(nullptr);

    const bool occlusionDue = settings.ambientOcclusion > 0 && m_preparation->ambientOcclusionStale;
    // A copy of the list, which holds shared ownership of the objects for the whole pass even if
    // the collection changes meanwhile.
    const auto objects = m_collections->objects->list();
    std::vector<Material*> used;
    std::size_t prepared = 0;
    m_preparation->failedObjects.clear();
    // Declared outside the loop's block because the occlusion loop further down takes the second
    // half of the same steps. With 4 objects and occlusion due there are 8 steps between 0.4 and
    // 0.7.
    StepRange objectSteps(progress, 0.4, 0.7, int(objects.size()) * (occlusionDue ? 2 : 1));
    {
        StepRange& steps = objectSteps;
        for (const auto& object : objects) {
            log(SeverityLevel::debug, "Preparing object " + narrow(object->getName()));
            try {
                object->prepare(settings, *this, steps.next());
            } catch (const std::exception& e) {
                // One object's failure is recorded and the loop goes on. The continue also keeps
                // the object's material out of the used list, so a material that only failed
                // objects carry counts as unused.
                log(SeverityLevel::error, "Failed to prepare object " + narrow(object->getName()) + ": " + e.what());
                m_preparation->failedObjects.insert(object);
                continue;
            }
            ++prepared;
            Material* material = object->material.get();
            if (material && std::find(used.begin(), used.end(), material) == used.end())
                used.push_back(material);
        }
    }
    // An empty scene is no error and passes through. The throw comes before the settings are
    // stored, so renderSettings still returns those of an earlier pass.
    if (prepared == 0 && !objects.empty())
        throw std::runtime_error("Error: The given scene objects cannot be rendered");

    if (occlusionDue) {
        // Every object's occlusion depends on all the others, so all are
        // recomputed. An object that failed to prepare has no buffers to draw
        // from: it loses its old data and gets none. An exception leaves the
        // flag set, so the next pass tries again.
        for (const auto& object : objects) {
            object->clearAmbientOcclusion();
            // The step is taken for failed objects as well, so that the count matches the number
            // announced to objectSteps.
            utils::ProgressListener* step = objectSteps.next();
            if (m_preparation->failedObjects.count(object) == 0)
                object->computeAmbientOcclusion(settings, *this, step);
        }
        m_preparation->ambientOcclusionStale = false;
    } else if (settings.ambientOcclusion == 0) {
        // Marks the data stale while occlusion is off, so that switching it on again recomputes it
        // for objects that may have changed in between.
        m_preparation->ambientOcclusionStale = true;
    }
    // Reported after the occlusion steps, which lie inside the objects' range.
    report(progress, 0.7);

    const auto& collection = m_collections->materials->list();
    std::vector<Material*> toPrepare;
    for (const auto& material : collection)
        if (!usedMaterialsOnly || std::find(used.begin(), used.end(), material.get()) != used.end())
            toPrepare.push_back(material.get());
    // Chosen independently of toPrepare, so a material can be in both lists. With 5 materials in
    // the scene, 3 of them used and usedMaterialsOnly false, 5 are prepared and 2 released, which
    // makes 7 steps; the releases come first.
    std::vector<Material*> unused;
    if (releaseUnusedMaterials)
        for (const auto& material : collection)
            if (std::find(used.begin(), used.end(), material.get()) == used.end())
                unused.push_back(material.get());
    {
        StepRange steps(progress, 0.7, 1.0, int(toPrepare.size() + unused.size()));
        const bool memoryLow = isMemoryLow();
        for (Material* material : unused) {
            // With low memory the CPU copies go too, otherwise only the GL objects.
            material->releaseGLTextures(memoryLow);
            steps.next();
        }
        // Starts with all used materials and loses each one that gets prepared. What remains was
        // applied to an object without being in the collection.
        std::vector<Material*> notPrepared = used;
        for (Material* material : toPrepare) {
            log(SeverityLevel::debug,
                "Preparing material " + narrow(material->getName()) + " (" + address(material) + ")");
            material->prepareGL(settings, *this, steps.next());
            notPrepared.erase(std::remove(notPrepared.begin(), notPrepared.end(), material), notPrepared.end());
        }
        for (Material* material : notPrepared)
            log(SeverityLevel::warning,
                "Material " + narrow(material->getName()) +
                    " was applied to an object, but is not contained in the scene. It will not be prepared properly, "
                    "strange errors might occur!");
    }
    report(progress, 1.0);

    if (m_preparation->selectionRendering)
        if (const auto material = m_preparation->selectionRendering->getMaterial())
            material->prepareGL(settings, *this, nullptr);

    // An environment that nobody requested in the last prePrepareGL gives up its GL texture but
    // keeps its entry in the map, so getFilteredEnvironment still finds it.
    for (auto& [kind, environment] : m_environment->filtered) {
        if (m_environment->requestedFilters.count(kind) != 0) {
            if (settings.environmentLighting)
                environment->createGL();
        } else {
            environment->releaseGL();
        }
    }

    // Stored before the check for failures, since a scene prepared with errors is still drawn and
    // needs the settings it was prepared with.
    m_preparation->renderSettings = settings;
    if (prepared < objects.size())
        throw PreparedWithErrors("Some scene objects cannot be rendered");
    m_preparation->needsPreparation = false;
}

// Gives back everything that depends on the GL context, which must be current here. Scene content
// stays, while derived data is dropped or marked as not computed, so both preparation passes have
// to run again before drawing.
void Scene::releaseGL()
{
    Guard guard(m_mutex);
    unprepareRemoved(nullptr);
    for (const auto& material : m_collections->materials->list())
        material->unprepareGL();
    if (m_preparation->selectionRendering)
        if (const auto material = m_preparation->selectionRendering->getMaterial())
            material->unprepareGL();
    for (const auto& object : m_collections->objects->list()) {
        object->releaseGL();
        // The occlusion texture's name belongs to this context: freed here,
        // never later in whatever context is current then.
        object->clearAmbientOcclusion();
    }
    m_preparation->ambientOcclusionStale = true;
    m_environment->map.releaseGL();
    for (auto& entry : m_environment->filtered)
        entry.second->releaseGL();
    for (auto& channel : m_environment->shCoefficients)
        channel.clear();
    // Cleared together with the stored order below; if the order were kept, prePrepareGL would
    // take the empty coefficients for valid ones.
    m_environment->shCoefficients.clear();
    m_preparation->renderSettings = RenderSettings();
    m_environment->shOrderComputed = -1;
    // The program is unlinked before its two stages are released.
    m_environment->backgroundProgram->unlink();
    m_environment->backgroundVertexShader->release();
    m_environment->backgroundFragmentShader->release();
    m_shadows->retired.clear();
    // Dropping the last reference to a map deletes its texture. The raw pointers in byType are
    // cleared along with it, since they would otherwise dangle.
    m_shadows->maps.clear();
    for (auto& list : m_shadows->byType)
        list.clear();
    // With the techniques gone, createShadowTechniques builds new ones, and only then can another
    // shadow map size take effect.
    m_shadows->techniques.clear();
    m_shadows->functionNames.clear();
    m_preparation->failedObjects.clear();
}

// Removed objects and materials stay owned by these two sets until a pass with a GL context gets
// here, because their GL names cannot be freed at the moment of removal. The sets are emptied only
// after the releases.
void Scene::unprepareRemoved(utils::ProgressListener* logListener)
{
    Guard guard(m_mutex);
    for (const auto& object : m_collections->removedObjects) {
        if (logListener) {
            wchar_t text[512];
            std::swprintf(text, 512, L"Unpreparing removed object %ls\n", object->getName().c_str());
            logListener->addLogText(text);
        }
        object->releaseGL();
    }
    m_collections->removedObjects.clear();
    for (const auto& material : m_collections->removedMaterials) {
        if (logListener) {
            wchar_t text[512];
            std::swprintf(text, 512, L"Unpreparing removed material %ls\n", material->getName().c_str());
            logListener->addLogText(text);
        }
        material->unprepareGL();
    }
    m_collections->removedMaterials.clear();
}

// Returns a reference into the map that remains in use after the lock is gone, so the entry must
// not be removed while the caller works with it. An unknown kind throws.
CubeMapTexture& Scene::getFilteredEnvironment(int kind)
{
    Guard guard(m_mutex);
    const auto found = m_environment->filtered.find(kind);
    if (found == m_environment->filtered.end())
        throw std::runtime_error("Prefiltered environment map " + std::to_string(kind) +
                                 " requested, but it was not prepared");
    return *found->second;
}

std::set<int> Scene::requestedFilters() const
{
    Guard guard(m_mutex);
    return m_environment->requestedFilters;
}

// Builds the techniques once; while all five slots exist, the size of a later call is ignored. The
// two light types without a technique keep a null slot.
void Scene::createShadowTechniques(int size)
{
    Guard guard(m_mutex);
    if (m_shadows->techniques.size() == 5)
        return;
    const unsigned int resolution = unsigned(std::max(size, 1));
    std::vector<std::shared_ptr<ShadowMappingTechnique>> techniques(5);
    techniques[PointLightType] = std::make_shared<BasicPointLightShadowMapping>(resolution);
    techniques[SpotLightType] = std::make_shared<BasicSpotLightShadowMapping>(resolution);
    techniques[DirectionalLightType] = std::make_shared<BasicDirLightShadowMapping>(resolution);
    // Moved in only when complete: if a constructor throws, the member still has its old size and
    // the next call tries again.
    m_shadows->techniques = std::move(techniques);
    m_shadows->functionNames.assign(5, std::string());
}

// Rebuilds the whole table from the lights that cast shadows. The maps own the textures, while
// byType holds plain pointers to them in the order in which the shaders index them.
void Scene::prepareShadowMaps(const RenderSettings& settings)
{
    Guard guard(m_mutex);
    m_shadows->retired.clear();
    m_shadows->maps.clear();
    for (auto& list : m_shadows->byType)
        list.clear();
    if (!settings.shadowsEnabled)
        return;
    createShadowTechniques(settings.shadowMapSize < 2 ? 1 : settings.shadowMapSize);
    for (int code = 0; code < 5; ++code) {
        const auto technique = shadowTechnique(code);
        const std::size_t count = m_lights->byType[std::size_t(code)].size();
        for (std::size_t j = 0; j < count; ++j) {
            const auto light = getLightById({code, j});
            if (!light || !light->castsShadow)
                continue;
            std::shared_ptr<ShadowMap> map = technique ? technique->createShadowMap() : nullptr;
            // Casting lights of a type without a technique get a null entry here and none in
            // byType. If spot lights 0 and 2 cast and 1 does not, the keys carry 0 and 2 but their
            // maps stand at positions 0 and 1 of byType, so a light's index is not its shader
            // index.
            m_shadows->maps[{code, j}] = map;
            if (map)
                m_shadows->byType[std::size_t(code)].push_back(map.get());
        }
    }
}

// Null has two meanings: the type has no technique, or the techniques have not been created yet.
std::shared_ptr<ShadowMappingTechnique> Scene::shadowTechnique(int type) const
{
    Guard guard(m_mutex);
    if (type < 0 || std::size_t(type) >= m_shadows->techniques.size())
        return nullptr;
    return m_shadows->techniques[std::size_t(type)];
}

std::vector<ShadowMap*> Scene::shadowMapsOfType(int type) const
{
    Guard guard(m_mutex);
    if (type < 0 || type > 4)
        return {};
    return m_shadows->byType[std::size_t(type)];
}

// Empty until prepareGL has run with shadows enabled, and for types without a technique.
std::string Scene::shadowFunctionName(int type) const
{
    Guard guard(m_mutex);
    if (type < 0 || std::size_t(type) >= m_shadows->functionNames.size())
        return std::string();
    return m_shadows->functionNames[std::size_t(type)];
}

RenderSettings Scene::renderSettings() const
{
    Guard guard(m_mutex);
    return m_preparation->renderSettings;
}

std::shared_ptr<SelectionRendering> Scene::selectionRendering() const
{
    Guard guard(m_mutex);
    return m_preparation->selectionRendering;
}

std::wstring Scene::environmentMapPath(bool fullPath) const
{
    if (!fullPath)
        return m_environment->fileName;
    return Libraries::Basics::joinPath(m_environment->folder, m_environment->fileName);
}

} // namespace LUMERIX::mview
