#pragma once
// The private parts of Scene, one per concern, each filled and read by the
// source file of that concern:
//   Collections  objects, materials, selection, what is queued for release,
//                and the boxes and transform derived from the objects (Scene.cpp)
//   Lights       light entries by type, the environment's stand-in lights and
//                the two light colour systems (SceneLights.cpp,
//                SceneEnvironmentLights.cpp)
//   Environment  the environment image, its key and caches, SH lighting, the
//                prefiltered environments and the background program
//                (SceneEnvironment.cpp)
//   ShadowMaps   the shadow maps of filed lights and the techniques
//                (SceneShadowMaps.cpp)
//   Preparation  what the preparation passes leave for drawing: busy flag,
//                settings, lighting code, selection strategy, failed objects
//                (ScenePreparation.cpp, SceneDrawing.cpp)
// Scene's one mutex guards all of them.

#include <LUMERIX/mview/Scene.h>

#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/GLSLShader.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/Spectra.h>
#include <LUMERIX/utils/SpectralEstimation.h>

#include <array>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace LUMERIX::mview {

// Below this determinant a colour or rotation matrix counts as singular, for
// every part of the scene that inverts one.
inline constexpr float kSceneDeterminantTolerance = 1.1920929e-7f;   // 2^-23

struct Scene::Collections {
    std::shared_ptr<SceneObjectCollection> objects = std::make_shared<SceneObjectCollection>();
    std::set<std::shared_ptr<SceneObject>> selection;
    std::set<std::shared_ptr<SceneObject>> removedObjects;
    std::shared_ptr<MaterialCollection> materials = std::make_shared<MaterialCollection>();
    std::set<std::shared_ptr<Material>> removedMaterials;
    BoundingBox sceneBounds;
    BoundingBox shadowCasterBounds;
    BoundingBox secondaryBounds = BoundingBox::empty();
    float sceneRadius = 5000.0f;
    base::Matrix33f rotation = base::Matrix33f::identity();
    base::Vector3f translation;
};

struct Scene::LightColorSystem {
    // The colour transform of the system, kept for whoever converts light
    // colours through the colour library.
    std::shared_ptr<const wvf::resource::ColorSpec> colorTransform;
    utils::DenseMatrix spectralSamples;
    base::Matrix33f cameraToXYZ = base::Matrix33f::identity();
    utils::DenseMatrix conversion;
    utils::DenseMatrix systemResponse;
};

struct Scene::Lights {
    std::vector<LightEntry> entries;
    std::array<std::vector<std::shared_ptr<Light>>, 5> byType;
    std::vector<LightEntry> environmentEntries;
    std::uint64_t environmentShadowLights = 0;
    utils::ColorMetaData environmentColorMetaData;
    LightColorSystem environmentLight;
    LightColorSystem pointLight;
    std::vector<float> wavelengths;
    wvf::resource::ReflectanceSpectra colorMatchingFunctions;
};

struct Scene::Environment {
    // Defined beside the environment code: the pyramid's textures are
    // complete there, so the scene units that only reach the environment
    // through this struct need not see the texture type.
    Environment();
    ~Environment();

    CubeMapTexture map{0.125f};
    base::Vector3f averageColor{1.0f, 1.0f, 1.0f};
    std::wstring fileName;
    std::wstring key;
    std::wstring folder;
    std::vector<std::vector<float>> shCoefficients;
    int shOrderComputed = -1;
    std::wstring cacheFolder;
    std::vector<float> ambientRadiance;
    std::map<int, std::unique_ptr<CubeMapTexture>> filtered;
    std::unique_ptr<LatLongPyramid> pyramid;
    std::set<int> requestedFilters;
    // The program after its stages, so that it goes first.
    std::unique_ptr<GLSLShader> backgroundVertexShader;
    std::unique_ptr<GLSLShader> backgroundFragmentShader;
    std::unique_ptr<GLSLShaderProgram> backgroundProgram;
};

struct Scene::ShadowMaps {
    std::map<LightId, std::shared_ptr<ShadowMap>> maps;
    std::list<std::shared_ptr<ShadowMap>> retired;
    std::vector<std::shared_ptr<ShadowMappingTechnique>> techniques;
    std::array<std::vector<ShadowMap*>, 5> byType;
    std::vector<std::string> functionNames;
};

struct Scene::Preparation {
    bool busy = false;
    bool needsPreparation = true;
    bool ambientOcclusionStale = true;
    RenderSettings renderSettings;
    std::string lightingSource;
    std::shared_ptr<SelectionRendering> selectionRendering;
    // Objects whose prepare failed in the last prepareGL; drawing passes
    // over them, so that a scene prepared with errors draws the others.
    std::set<std::shared_ptr<SceneObject>> failedObjects;
};

} // namespace LUMERIX::mview
