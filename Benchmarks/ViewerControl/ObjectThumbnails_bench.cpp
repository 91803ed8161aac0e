// ObjectThumbnails: a folder of ten OBJ meshes of 50,000 triangles each
// (spheres, written with the mesh builders) listed by the objects load
// controller. The baseline lists it cold, with no cache file: each mesh is
// read and its 256 x 256 thumbnail rendered on the engine's hidden context and
// written to the cache. The warm listing finds every cache file and reads it
// back. Target: warm at most 0.1x the baseline, with no render call (its
// counter "renders" must stay 0).

#include <Viewer/Control/Objects/LoadObjectsController.h>
#include <Viewer/Control/Objects/ObjectsControl.h>

#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <MeshBuilders.h>

#include <benchmark/benchmark.h>

#include "BenchScratch.h"
#include "ThumbnailListings.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Vistrel::Viewer::Control::Objects::LoadObjectsController;
using Vistrel::Viewer::Control::Objects::ObjectsControl;

constexpr int kObjects = 10;

lxbench::Scratch& scratch()
{
    static lxbench::Scratch s("object-thumbnails-bench-");
    return s;
}

std::string objectPath(const std::string& folder, int i)
{
    return folder + "/mesh" + std::to_string(i) + ".obj";
}

// Ten spheres of 250 x 100 quads (50,000 triangles), and the cache in the
// scratch folder.
const std::string& objectFolder()
{
    static const std::string folder = [] {
        setenv("XDG_DATA_HOME", scratch().file("data").c_str(), 1);
        const std::string f = scratch().file("objects");
        std::filesystem::create_directories(f);
        for (int i = 0; i < kObjects; ++i)
            meshbuilders::writeOBJ(meshbuilders::sphereMesh(250, 100), objectPath(f, i), "benchmark sphere");
        return f;
    }();
    return folder;
}

void removeCacheFiles()
{
    for (int i = 0; i < kObjects; ++i) {
        const std::wstring object = lxbench::wide(objectPath(objectFolder(), i));
        std::filesystem::remove(std::filesystem::path(LoadObjectsController::cacheFilePath(object)));
    }
}

// One listing to its end; the number of thumbnails rendered and delivered.
std::pair<int, int> list()
{
    return lxbench::listFolder<LoadObjectsController, ObjectsControl::Signals>(
        objectFolder(), [](const std::shared_ptr<LUMERIX::mview::SceneObject>& object) {
            return Libraries::Scenes::renderObjectThumbnail(object);
        });
}

void BM_Cold(benchmark::State& state)
{
    objectFolder();
    lxbench::coldListings(state, kObjects, list, removeCacheFiles);
}

void BM_Warm(benchmark::State& state)
{
    objectFolder();
    lxbench::warmListings(state, kObjects, list);
}

} // namespace

BENCHMARK(BM_Cold)->Name("ObjectThumbnails/baseline_cold_render")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Warm)->Name("ObjectThumbnails/warm_cache_read")->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
