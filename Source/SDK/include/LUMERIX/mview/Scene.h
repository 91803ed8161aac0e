#pragma once
// The root of everything the engine renders: scene objects with their
// materials, lights filed by type code, an environment image with the data
// derived from it, a scene transform, the scene boxes and the selection.
//
// Every public operation takes the scene's one recursive mutex for its whole
// run, so editing, picking and querying from several threads never
// interleave; operations that call each other re-enter it. Callers that read
// several values as one state hold lock() around them.
//
// The preparation passes, drawing, shadow maps and the scene file join this
// class with the GL and file parts of the engine.
//
// The state lives in five private parts, each with its own source file:
// collections and geometry (Scene.cpp), lights and light colour systems
// (SceneLights.cpp, SceneEnvironmentLights.cpp), environment
// (SceneEnvironment.cpp), shadow maps (SceneShadowMaps.cpp) and preparation
// state (ScenePreparation.cpp, drawn by SceneDrawing.cpp); the scene file and
// emptying the scene are SceneFile.cpp.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: releaseGL, clearMaterials and removeAllObjects delete names; the
// destructor deletes the background program and the shadow maps and
// techniques still held (the environment cube map is released by releaseGL).

#include <LUMERIX/mview/GeoDefs.h>
#include <LUMERIX/mview/RenderSettings.h>

#include <LUMERIX/utils/DenseMatrixFwd.h>

#include <base/Matrix.h>
#include <base/Vector.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace LUMERIX::utils {
class ColorMetaData;
class ProgressListener;
template <typename T>
class Texture;
} // namespace LUMERIX::utils

namespace wvf::resource {
class ColorSpec;
struct ReflectanceSpectra;
} // namespace wvf::resource

namespace LUMERIX::mview {

class Camera;
class CubeMapTexture;
class GLSLShader;
class GLSLShaderProgram;
class Light;
class Material;
class SceneObject;
struct SceneFileOptions;
class SelectionRendering;
class ShadowMap;
class ShadowMappingTechnique;
class Texture;

// Thrown by Scene::prepareGL when some, but not all, objects failed to
// prepare: the scene is usable and draws the others.
class PreparedWithErrors : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The scene's materials in insertion order, each object at most once, names
// unique (case-sensitive).
class MaterialCollection {
public:
    virtual ~MaterialCollection() = default;

    // Ignores a material already in the list; otherwise renames it to
    // uniqueName and appends it.
    void add(const std::shared_ptr<Material>& material);
    // The material's name when no material of the list has it, else the first
    // free "name (k)", k = 1, 2, ...
    std::wstring uniqueName(const Material& material) const;
    // Removes every occurrence.
    void remove(const std::shared_ptr<Material>& material);
    void clear() { m_list.clear(); }
    // The list becomes `order` as it is: no check, no renaming (the caller
    // keeps the names unique).
    void assign(std::vector<std::shared_ptr<Material>> order) { m_list = std::move(order); }
    // The first material whose name equals `name` (or, with `prefix`, begins
    // with it), ignoring case; empty when none.
    std::shared_ptr<Material> findByName(const std::wstring& name, bool prefix) const;
    // The first material marked as default; empty when none.
    std::shared_ptr<Material> defaultMaterial() const;

    const std::vector<std::shared_ptr<Material>>& list() const noexcept { return m_list; }

private:
    std::vector<std::shared_ptr<Material>> m_list;
};

// The scene's objects in insertion order; an object may be listed twice.
class SceneObjectCollection {
public:
    virtual ~SceneObjectCollection() = default;

    void add(const std::shared_ptr<SceneObject>& object) { m_list.push_back(object); }
    // Removes every occurrence.
    void remove(const std::shared_ptr<SceneObject>& object);
    void clear() { m_list.clear(); }

    const std::vector<std::shared_ptr<SceneObject>>& list() const noexcept { return m_list; }

private:
    std::vector<std::shared_ptr<SceneObject>> m_list;
};

// A light of the scene: its type code (5 while it is not filed), its index in
// the list of its type, and the light.
struct LightEntry {
    int type = 5;
    std::uint64_t index = 0;
    std::shared_ptr<Light> light;
};

// A filed light: (type code, index), ordered by code, then index.
using LightId = std::pair<int, std::uint64_t>;

class Scene : public GeoDefs {
public:
    // Unfiled light entries carry this code.
    static constexpr int kUnfiled = 5;
    // The scene file version this engine writes.
    static constexpr std::uint32_t kCurrentFileVersion = 5;

    // Empty scene; both light colour systems "sRGB,D65"; the cache folder
    // "envl_cache" in the current directory.
    Scene();
    virtual ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock<std::recursive_mutex>(m_mutex); }

    // While a preparation pass or a file load runs; drawing then does nothing.
    bool isBusy() const;

    virtual void setNeedsPreparation(bool needsPreparation);
    bool needsPreparation() const;
    // Where parallax-corrected environment lookups are centred; the origin.
    virtual base::Vector3f environmentPosition() const;

    // Materials and objects.
    void addMaterial(const std::shared_ptr<Material>& material);
    // Its GL resources are freed by the next preparation.
    void removeMaterial(const std::shared_ptr<Material>& material);
    // Makes ambient occlusion stale, appends the object, updates the boxes.
    void addObject(const std::shared_ptr<SceneObject>& object);
    // Queues the object's release and deselects it; the boxes stay.
    void removeObject(const std::shared_ptr<SceneObject>& object);
    void selectObject(const std::shared_ptr<SceneObject>& object);
    void deselectObject(const std::shared_ptr<SceneObject>& object);
    void clearSelection();
    // unprepareGL of every material, then an empty collection (GL context current).
    void clearMaterials();
    // Sets, in one step under the scene's lock, which objects and materials
    // the scene holds and in which order, without touching GL. Entries that
    // were there keep their state and names; objects that leave are queued
    // for release and deselected, materials that leave are queued too; new
    // objects make ambient occlusion stale and the scene need preparation,
    // new materials take a name unique among all (as addMaterial). Null
    // entries are skipped, repeated ones kept once.
    void setContentOrder(const std::vector<std::shared_ptr<SceneObject>>& objects,
                         const std::vector<std::shared_ptr<Material>>& materials);
    // releaseGL of every object, then no objects and no selection (GL context current).
    void removeAllObjects();
    // Whether the material of any object uses tessellation.
    bool usesTessellation() const;
    // Empties the scene (GL context current): releaseGL, clearEnvironment,
    // clearMaterials, removeAllObjects, removeAllLights when asked, and the
    // environment's stand-in lights.
    void clear(bool removeLights);
    // Frees the CPU copies of every GL texture of the scene (environment,
    // objects, materials) and the environment pyramid; the environment's
    // lat-long and level images stay.
    void releaseTextureData();

    std::vector<std::shared_ptr<Material>> materials() const;
    std::vector<std::shared_ptr<SceneObject>> objects() const;
    std::set<std::shared_ptr<SceneObject>> selection() const;
    std::set<std::shared_ptr<SceneObject>> removedObjects() const;
    std::set<std::shared_ptr<Material>> removedMaterials() const;
    std::shared_ptr<Material> findMaterialByName(const std::wstring& name, bool prefix) const;
    std::shared_ptr<Material> defaultMaterial() const;
    bool ambientOcclusionStale() const;
    // The object's prepare threw in the last prepareGL: it has no GL
    // resources and is not drawn.
    bool failedToPrepare(const SceneObject& object) const;

    // Lights.
    // Appends an unfiled entry (filed at once with fileNow) and returns its index.
    std::size_t addLight(const std::shared_ptr<Light>& light, bool fileNow);
    // Files an unfiled entry under the light's type, or unfiles a filed one:
    // later lights of its type move down by one with their shadow maps.
    void fileLight(LightEntry& entry, const std::shared_ptr<Light>& light, bool file);
    // Replaces the light of an entry. std::out_of_range "invalid vector<T>
    // subscript" for a bad index, std::runtime_error "Overwriting light with
    // object of wrong type" for a filed entry and a light of another type;
    // the scene is then unchanged.
    void setLight(std::size_t entryIndex, const std::shared_ptr<Light>& light);
    // fileLight of an entry; std::out_of_range for a bad index.
    void fileLightAt(std::size_t entryIndex, bool file);
    // Caller errors without a check: indices must be below the counts.
    std::shared_ptr<Light> getLight(std::size_t entryIndex) const;
    std::shared_ptr<Light> getLightById(const LightId& id) const;
    LightEntry lightEntry(std::size_t entryIndex) const;
    std::size_t lightCount() const;
    std::size_t lightCountOfType(int type) const;
    std::array<std::size_t, 5> lightCountsByType() const;

    // The environment's spherical-harmonics coefficients, one vector per
    // colour channel, and the lighting code spliced into every material's
    // fragment stage (both made by the preparation).
    std::vector<std::vector<float>> shCoefficients() const;
    // Projects the environment's lat-long image (box-resampled to 512 x 256
    // when larger) onto `order` bands of real spherical harmonics, one
    // coefficient vector per image channel.
    void computeEnvironmentSH(int order);
    void setSHCoefficients(std::vector<std::vector<float>> coefficients);
    std::string lightingSource() const;
    // The environment cube map has a GL name or texel data.
    bool hasEnvironmentCubeMap() const;
    // The GL name of the environment cube map; 0 before it is created.
    unsigned int environmentCubeMapName() const;
    void setLightingSource(std::string source);
    void removeAllLights();

    // Shadow maps of filed lights (made by the preparation) and the ones
    // taken out of use, dropped at the next preparation.
    void setShadowMap(const LightId& id, const std::shared_ptr<ShadowMap>& map);
    std::map<LightId, std::shared_ptr<ShadowMap>> shadowMaps() const;
    std::list<std::shared_ptr<ShadowMap>> retiredShadowMaps() const;
    void retireShadowMap(const LightId& id);
    void retireShadowMapsOfType(int type);

    // Light colour systems. Each computes everything first and changes the
    // scene only when the colour specification is usable; otherwise it throws
    // "invalid env. light color spec" or "invalid point light color spec" and
    // the scene is as before.
    void setEnvironmentLightColorSpec(const utils::ColorMetaData& metaData);
    // Whether setEnvironmentLightColorSpec (and setEnvironmentMap) would take
    // `metaData`. Changes nothing.
    bool acceptsEnvironmentColorSpec(const utils::ColorMetaData& metaData) const;
    void setPointLightColorSpec(const utils::ColorMetaData& metaData);
    // The colour transforms made from the two light colour systems (mode 1,
    // adapted, fallback name "custom"); null when none could be made.
    std::shared_ptr<const wvf::resource::ColorSpec> environmentColorTransform() const;
    std::shared_ptr<const wvf::resource::ColorSpec> pointLightColorTransform() const;
    utils::ColorMetaData environmentColorMetaData() const;
    base::Matrix33f environmentCameraToXYZ() const;
    base::Matrix33f pointLightCameraToXYZ() const;
    utils::DenseMatrix environmentConversion() const;
    utils::DenseMatrix environmentSystemResponse() const;
    utils::DenseMatrix environmentSpectralSamples() const;
    utils::DenseMatrix pointLightConversion() const;
    utils::DenseMatrix pointLightSystemResponse() const;
    utils::DenseMatrix pointLightSpectralSamples() const;
    // Light colours (row vectors) to the rendering space of `settings`: the
    // environment's or the point lights' camera-to-XYZ matrix (chosen by
    // environmentLighting) times the inverse of renderingToXYZ; the zero
    // matrix when that is singular (|det| <= 2^-23).
    base::Matrix33f lightToRenderingMatrix(const RenderSettings& settings) const;
    // The spectral samples and the system response of the same light colour
    // system, for spectral rendering.
    utils::DenseMatrix spectralSamplesFor(const RenderSettings& settings) const;
    utils::DenseMatrix systemResponseFor(const RenderSettings& settings) const;
    // 380, 382, ..., 730 nm.
    const std::vector<float>& wavelengths() const noexcept;
    // The CIE 1931 2-degree observer on wavelengths().
    const wvf::resource::ReflectanceSpectra& colorMatchingFunctions() const noexcept;

    // Environment.
    // Takes the texture's half image (as float) or its float image, its mean
    // colour and its key "<file name>.<16 hex digits of the image hash>", then
    // the environment colour system from the texture's meta data. Throws
    // "invalid env. light color spec", the scene unchanged, when the meta
    // data forms no colour system.
    void setEnvironmentMap(const Texture& texture, const std::wstring& path);
    void clearEnvironment();
    void clearEnvironmentLights();
    // Stands the environment in by `count` directional lights (none without an
    // environment image), the `shadowCount` of highest channel-1 radiance
    // casting shadows; read from or written to the light cache file
    // "<environment key>.envl.<count>.dat" in the cache folder. Nothing is
    // done when lights of that count and shadow count are present.
    void updateEnvironmentLights(std::uint64_t count, std::uint64_t shadowCount,
                                 utils::ProgressListener* progress = nullptr);
    std::vector<LightEntry> environmentLightEntries() const;
    std::uint64_t environmentShadowLights() const;
    base::Vector3f ambientRadiance() const;
    base::Vector3f averageEnvironmentColor() const;
    std::wstring environmentFileName() const;
    std::wstring environmentKey() const;
    std::wstring environmentFolder() const;
    utils::Texture<float> environmentImage() const;
    std::wstring cacheFolder() const;
    void setCacheFolder(const std::wstring& folder);
    // The hash behind the environment key: from 0, for every element's 32-bit
    // pattern v, h ^= v + 0x9e3779b9 + (h << 6) + (h >> 2).
    static std::uint64_t imageHash(const utils::Texture<float>& image) noexcept;

    // Geometry.
    // Upper 3 x 3 the rotation, last column (translation, 1).
    base::Matrix44f getTransform() const;
    BoundingBox sceneBounds() const;
    BoundingBox shadowCasterBounds() const;
    BoundingBox secondaryBounds() const;
    float sceneRadius() const;
    // The boxes of the objects' local boxes placed by rotation, scale and
    // position and the scene transform; (-1,-1,-1)-(1,1,1) and radius 5000
    // without objects; radius 10 x the longer corner of the scene box.
    void updateBoundingBox();
    // The nearest object along a world-space ray within [tMin, tMax], with
    // `hit` in world space; empty when nothing is hit.
    std::shared_ptr<SceneObject> pickObject(const Ray& ray, SurfacePoint& hit, float tMin, float tMax) const;

    // Preparation. Both passes need the scene's GL context current and take
    // the scene's lock for their whole run; busy is set while they run and
    // cleared on every exit.
    //
    // CPU side: environment SH and lights, objects' and materials' CPU
    // preparation (materials request prefiltered environments here), a new
    // selection strategy.
    void prePrepareGL(const RenderSettings& settings, utils::ProgressListener* progress, bool usedMaterialsOnly);
    // GL side: shadow maps, the lighting code, the environment cube map and
    // background program, objects, materials and prefiltered environments;
    // then the settings become the ones drawing uses. Objects whose prepare
    // throws are logged and skipped: when all fail std::runtime_error "Error:
    // The given scene objects cannot be rendered" (nothing else prepared),
    // when some fail PreparedWithErrors "Some scene objects cannot be
    // rendered" after everything else is done.
    void prepareGL(const RenderSettings& settings, utils::ProgressListener* progress, bool releaseUnusedMaterials,
                   bool usedMaterialsOnly);
    // Frees every GL resource of the scene and returns it to the unprepared
    // state (default settings, no shadow techniques, no SH, the objects'
    // ambient occlusion cleared and due again).
    void releaseGL();
    // Releases the objects and materials removed since the last pass, logging
    // each to `log` when given.
    void unprepareRemoved(utils::ProgressListener* log);
    // A material's request for the prefiltered environment of `kind` (0
    // Gaussian lobes, 1 diffuse, 2 GGX 0.15, 3 GGX 0.6): computed (or read
    // from the cache) once per environment image; nothing without one.
    void prepareFilteredEnvironment(int kind, utils::ProgressListener* progress);
    // std::runtime_error "Prefiltered environment map <kind> requested, but it
    // was not prepared" for a kind without an entry.
    CubeMapTexture& getFilteredEnvironment(int kind);
    std::set<int> requestedFilters() const;
    // The shadow-map table for `settings` (new maps for every shadow-casting
    // light of a kind with a technique).
    void prepareShadowMaps(const RenderSettings& settings);
    // Once: point, spot and directional techniques of `size` texels.
    void createShadowTechniques(int size);
    // The technique of a light type code; empty for codes without one.
    std::shared_ptr<ShadowMappingTechnique> shadowTechnique(int type) const;
    // The shadow maps of a type code in the order of its shadow-casting lights.
    std::vector<ShadowMap*> shadowMapsOfType(int type) const;
    // The lookup function name the lighting code uses for a type code.
    std::string shadowFunctionName(int type) const;
    // The settings of the last prepareGL, which drawing uses.
    RenderSettings renderSettings() const;
    std::shared_ptr<SelectionRendering> selectionRendering() const;

    // Drawing, into the current frame buffer with the GL context current.
    // Nothing happens while busy.
    // The environment seen through `camera` (alpha 0), or a clear to (0, 0, 0, 0).
    void drawBackground(Camera& camera);
    // Every shadow map of the prepared table, when shadows are enabled.
    void renderShadowMaps();
    // The objects with their materials: opaque front to back, then
    // transparent back to front, with the selection strategy's hooks. The GL
    // state it changes is given back on every exit, exceptions included.
    // Objects that failed to prepare are not drawn.
    void draw(Camera& camera);

    // Colours in CIE XYZ of the light of `settings`: the environment's mean,
    // or the mean of the light entries' colours.
    base::Vector3f averageLightColor(const RenderSettings& settings) const;
    // The brightest environment light's colour (XYZ), else averageLightColor.
    base::Vector3f environmentAverageColor(const RenderSettings& settings) const;
    // Bradford adaptation from the environment's mean chromaticity to D65
    // and/or division by its X + Y + Z; the identity when neither is asked or
    // the mean is black.
    base::Matrix33f environmentAdaptationMatrix(const RenderSettings& settings, bool chromaticAdaptation,
                                                bool brightnessNormalization) const;
    // The environment's file name, or with fullPath its folder joined with it.
    std::wstring environmentMapPath(bool fullPath) const;

    // Memory (from /proc/meminfo).
    static std::uint64_t availablePhysicalMemory();
    // Less than a tenth of the physical memory available.
    static bool isMemoryLow();

    // Files.
    // Writes the scene as a scene file of version 5 through a temporary beside
    // `path` that replaces the file only when everything was written: a
    // failing save leaves an existing file as it was. Throws
    // std::runtime_error ("Cannot open " + path, "display name may not be
    // longer than 2048 bytes in UTF8!", the class blocks' failures).
    void save(const std::wstring& path, const SceneFileOptions& options,
              utils::ProgressListener* progress = nullptr) const;
    // releaseGL, then the whole file read by read (GL context current);
    // "Cannot open " + path when it cannot be opened. Busy while it runs.
    void load(const std::wstring& path, SceneFileOptions& options, utils::ProgressListener* progress = nullptr);
    // Reads a scene file from `in` (the caller holds the lock): the header
    // replaces the display name, clear(false) empties the scene, then the
    // environment, camera (into `options`), materials and objects follow.
    // With headerOnly it stops after the camera and takes only the
    // environment's name. Every refusal is a std::runtime_error; the scene
    // keeps what was read until then.
    void read(std::istream& in, SceneFileOptions& options, bool headerOnly,
              utils::ProgressListener* progress = nullptr);
    void resetFileVersion() noexcept { m_fileVersion = kCurrentFileVersion; }
    std::uint32_t fileVersion() const;
    std::wstring displayName() const;
    void setDisplayName(const std::wstring& name);

protected:
    // The strategy a pre-preparation installs for `settings`.
    virtual std::shared_ptr<SelectionRendering> makeSelectionRendering(const RenderSettings& settings);

private:
    // The parts, defined in the engine's private SceneParts.h.
    struct Collections;
    struct LightColorSystem;
    struct Lights;
    struct Environment;
    struct ShadowMaps;
    struct Preparation;

    LightColorSystem makeLightColorSystem(const utils::ColorMetaData& metaData, const char* failure) const;

    mutable std::recursive_mutex m_mutex;
    std::wstring m_displayName;
    std::atomic<std::uint32_t> m_fileVersion{kCurrentFileVersion};
    std::unique_ptr<Collections> m_collections;
    std::unique_ptr<Lights> m_lights;
    std::unique_ptr<Environment> m_environment;
    std::unique_ptr<ShadowMaps> m_shadows;
    std::unique_ptr<Preparation> m_preparation;
};

} // namespace LUMERIX::mview
