/*
 * Turns raw bytes into scene reads, and builds the seed files that such reads can start from. The
 * fuzz entry point passes its input to the run function, which reads it as a scene file, counts
 * what arrived and empties the scene again. The seed function goes the other way: it builds scenes
 * in memory, saves each one to a temporary folder and returns the saved bytes. Both directions
 * need the material classes registered first, because scenes name materials by class.
 */
#include "EngineFuzz.h"

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/Texture.h>

#include <WvfSample/SampleMaterial.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace lxfuzz {

using namespace LUMERIX::mview;

namespace {

// The static is initialised by its lambda on the first call, so the registry is probed once per
// process. Full initialisation runs only if one of the two probe materials cannot be created,
// which leaves an existing registration alone.
void registerClasses()
{
    static const bool registered = [] {
        if (!MaterialRegistry::create("WVF") || !MaterialRegistry::create("Diffuse"))
            LUMERIX::mview::initialize(nullptr);
        return true;
    }();
    (void)registered;
}

} // namespace

// Returns 0 when the reader refuses the input with a runtime_error, and at least 1 when it accepts
// it. Exceptions of another type are not caught and leave the function.
std::size_t runSceneFile(const std::uint8_t* data, std::size_t size)
{
    registerClasses();
    // The length is passed explicitly, so zero bytes in the input stay part of the stream instead
    // of ending it.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    // One scene for every run, as a viewer reads file after file into its
    // scene: reading empties it first, so no run's answer depends on the one
    // before, and the scene's colour set-up is not paid per run.
    static Scene& scene = *new Scene();
    SceneFileOptions options;
    std::size_t answer = 0;
    try {
        scene.read(in, options, false, nullptr);
        // The final 1 separates an accepted but empty scene from a refusal. One material, one
        // object and a camera give 1 + 1 + 1 + 1 = 4.
        answer = scene.materials().size() + scene.objects().size() + (options.hasCamera ? 1 : 0) + 1;
    } catch (const std::runtime_error&) {
    }
    // Restored material files go with their materials, not at exit.
    scene.clear(true);
    return answer;
}

int fuzzSceneFile(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runSceneFile(data, size);
    return 0;
}

std::vector<std::string> sceneFileSeeds()
{
    registerClasses();
    namespace fs = boost::filesystem;
    // The random part of the name keeps processes that build seeds at the same time out of each
    // other's folder.
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("scenefile-seed-%%%%%%%%");
    fs::create_directories(folder);
    std::vector<std::string> seeds;
    // Every scene goes through the same file name. The input stream closes when the lambda
    // returns, before the next save writes to that path, and binary mode keeps the bytes exactly
    // as saved.
    const auto saved = [&](const Scene& scene, const SceneFileOptions& options) {
        const fs::path path = folder / "seed.mvs";
        scene.save(path.wstring(), options);
        std::ifstream in(path.string(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    // Empty, then named with a camera.
    Scene empty;
    saved(empty, SceneFileOptions());
    Scene named;
    named.setDisplayName(L"Seed \u00e9");
    SceneFileOptions withCamera;
    withCamera.saveCamera = true;
    withCamera.camera.setView(base::Vector3f(0, 0, 0), base::Vector3f(1, 0, 0), base::Vector3f(0, 1, 0), 4.0f, 50.0f,
                              64, 48);
    saved(named, withCamera);

    // A small environment, a diffuse material and a triangle bound to it.
    Scene small;
    Texture sky;
    sky.floatImage().resize(8, 4, 1, 3);
    // The values cycle through 0, 0.1 and so on up to 1.0, so the image is not constant.
    for (std::size_t i = 0; i < sky.floatImage().elementCount(); ++i)
        sky.floatImage().data()[i] = 0.1f * float(i % 11);
    small.setEnvironmentMap(sky, L"sky.exr");
    std::shared_ptr<DiffuseMaterial> diffuse(static_cast<DiffuseMaterial*>(DiffuseMaterial::create()));
    diffuse->setName(L"Paint");
    diffuse->setAlbedo(0.2f, 0.5f, 0.7f);
    small.addMaterial(diffuse);
    auto triangle = std::make_shared<TriangleMeshObject>();
    triangle->setName(L"Triangle");
    triangle->mesh().setArrays({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, {}, {{0, 0}, {1, 0}, {0, 1}},
                               {{0, 1, 2}});
    triangle->updateDerivedData();
    // The triangle points at the same material object that was added to the scene, so the saved
    // file has to express a link between the two.
    triangle->material = diffuse;
    small.addObject(triangle);
    saved(small, withCamera);

    // A material of a Wvf file, which carries its file.
    wvf::sample::SampleOptions sample;
    sample.texels = 4;
    sample.millimetres = 20.0;
    sample.materialName = "Carried";
    const fs::path wvfPath = folder / "carried.wvf";
    std::string error;
    // If the sample cannot be written, this seed is left out and the remaining ones are still
    // made.
    if (wvf::sample::writeSampleMaterial(wvfPath.string(), sample, error)) {
        Scene carrying;
        auto material = std::make_shared<WvfMaterial>();
        material->load(wvfPath.wstring(), "", -1, nullptr, true);
        carrying.addMaterial(material);
        carrying.addObject(triangle);
        saved(carrying, SceneFileOptions());
    }
    // Legacy materials, each carrying its file, on the triangle.
    for (const LegacySeed& legacy : legacyMaterialSeeds()) {
        // The seed's kind is used directly as an index, so it must be 0, 1 or 2 and this order
        // must match the numbering of the kinds.
        static const char* const keys[] = {"BTF", "Carpaint", "TranspBTF"};
        const std::shared_ptr<Material> material = MaterialRegistry::create(keys[legacy.kind]);
        std::istringstream in(legacy.block);
        material->readBlock(in, nullptr);
        Scene carrying;
        carrying.addMaterial(material);
        // The one triangle is rebound on each pass. Scenes built earlier share it, but they are
        // already saved, so their seeds do not change.
        triangle->material = material;
        carrying.addObject(triangle);
        saved(carrying, SceneFileOptions());
    }
    // With an error code the removal does not throw on a file system error, so a folder that
    // cannot be deleted does not cost the seeds.
    boost::system::error_code ignored;
    fs::remove_all(folder, ignored);
    return seeds;
}

} // namespace lxfuzz
