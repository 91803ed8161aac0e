// Object thumbnails of the glmark2-data bunny on llvmpipe: each thumbnail
// builds its own scene, renders 1024 x 1024 and shrinks to 256 x 256. The
// baseline is a plain 1024 x 1024 render of an already prepared scene of the
// same object, lights and camera, so the ratio is what the thumbnail adds
// (its scene, preparation, read-back and shrink). "TwentyInARow" reports the
// 2nd and the 20th thumbnail of a series: nothing may pile up between calls.
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/core/OpenGLSceneRenderer.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

using namespace LUMERIX::mview;

namespace {

// Each benchmark checks for this file before using it and skips with an error when it is absent,
// so the rest of the run goes on.
const char* const kBunny = "/usr/share/glmark2/models/bunny.obj";

// Loads a fresh object on each call. The baseline moves the vertices and sets a material on its
// copy, which must not reach the object another benchmark renders.
std::shared_ptr<TriangleMeshObject> bunny()
{
    auto object = createTriangleMeshObject();
    object->loadOBJ(std::filesystem::path(kBunny).wstring(), true);
    return object;
}

void Thumbnail_baselinePlainRender(benchmark::State& state)
{
    if (!std::filesystem::exists(kBunny)) {
        state.SkipWithError("glmark2-data's bunny is missing");
        return;
    }
    // Declared before the scene and the renderer because locals are destroyed in reverse order:
    // the context then outlives both.
    const ScopedContext context;
    auto object = bunny();
    const BoundingBox box = object->getLocalBoundingBox();
    // The box is read once, before the move, and stays in the old coordinates. With x from -1 to 3
    // the centre is 1, the mesh is shifted to -2..2, and lo below becomes -1 - 1 = -2, the corner
    // of the moved box.
    const base::Vector3f centre = (box.min + box.max) * 0.5f;
    object->mesh().translate(base::Vector3f(0.0f, 0.0f, 0.0f) - centre);
    // Has to follow the translation, so that the data derived from the vertices belongs to their
    // new positions.
    object->updateDerivedData();
    const base::Vector3f lo = box.min - centre;
    // Half the box diagonal. The box is now symmetric about the origin, so one corner gives the
    // distance of all eight: lo = (-1, -2, -2) gives r = 3, which puts the camera at z = 30 and
    // the far plane at 3000. Lights and camera scale with r, so the framing does not depend on the
    // size of the mesh.
    const float r = std::sqrt(lo[0] * lo[0] + lo[1] * lo[1] + lo[2] * lo[2]);
    auto material = std::make_shared<DiffuseMaterial>();
    material->setAlbedo(0.63f, 0.5f, 0.48f);
    object->material = material;
    object->setDoubleSided(true);
    Scene scene;
    scene.addMaterial(material);
    scene.addObject(object);
    // The first light sits at the camera's own position, the second above the object at 2r with
    // half the intensity.
    for (const auto& [position, intensity] :
         {std::pair{base::Vector3f(0.0f, 0.0f, 10.0f * r), 4.0f}, std::pair{base::Vector3f(0.0f, 2.0f * r, 0.0f), 2.0f}}) {
        auto light = PointLight::create();
        light->position = position;
        light->color = {intensity, intensity, intensity};
        scene.addLight(light, true);
    }
    Camera camera;
    camera.position = base::Vector3f(0.0f, 0.0f, 10.0f * r);
    camera.viewDirection = base::Vector3f(0.0f, 0.0f, -1.0f);
    camera.upVector = base::Vector3f(0.0f, 1.0f, 0.0f);
    camera.rightVector = base::Vector3f(1.0f, 0.0f, 0.0f);
    camera.zNear = 1.0f;
    camera.zFar = 1000.0f * r;
    // Read as radians this is 12 degrees. A sphere of radius r seen from 10r spans asin(0.1) =
    // 5.74 degrees to each side, just inside the 6 degrees available, so the centred object fills
    // the square image without being cut off.
    camera.horizontalFieldOfView = camera.fieldOfView = 0.20943952f;
    camera.screenWidth = camera.screenHeight = 1024;
    OpenGLSceneRenderer renderer;
    RenderSettings settings;
    settings.environmentLightCount = 0;
    renderer.setRenderSettings(settings);
    std::vector<float> pixels(1024u * 1024u * 4u);
    renderer.render(scene, camera, pixels.data(), {1024u, 1024u}, 4, nullptr);   // prepares
    for (auto _ : state) {
        renderer.render(scene, camera, pixels.data(), {1024u, 1024u}, 4, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    // Done by hand while the context still exists; it is destroyed only when the function returns.
    scene.releaseGL();
}

void Thumbnail_objectThumbnail(benchmark::State& state)
{
    if (!std::filesystem::exists(kBunny)) {
        state.SkipWithError("glmark2-data's bunny is missing");
        return;
    }
    // The mesh is loaded once, outside the timing, so the loop measures thumbnails and no OBJ
    // parsing.
    const auto object = bunny();
    for (auto _ : state)
        benchmark::DoNotOptimize(Libraries::Scenes::renderObjectThumbnail(object));
}

void Thumbnail_twentyInARow(benchmark::State& state)
{
    if (!std::filesystem::exists(kBunny)) {
        state.SkipWithError("glmark2-data's bunny is missing");
        return;
    }
    const auto object = bunny();
    for (auto _ : state) {
        // One time per call, in call order, so index 1 is the second thumbnail and index 19 the
        // twentieth. The first is left out of the ratio because it can carry one-time set-up. For
        // example, 50 ms and 55 ms give 1.1; a ratio near 1 means later calls cost no more.
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(Libraries::Scenes::renderObjectThumbnail(object));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["second_ms"] = ms[1];
        state.counters["twentieth_ms"] = ms[19];
        state.counters["twentieth_over_second"] = ms[19] / ms[1];
    }
}

} // namespace

// Wall time is needed because llvmpipe rasterises on worker threads, whose work the default CPU
// time of the calling thread would miss.
BENCHMARK(Thumbnail_baselinePlainRender)->Name("Thumbnail/baselinePlainRender1024")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Thumbnail_objectThumbnail)->Name("Thumbnail/objectThumbnail")->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration is already a series of twenty. The counters are overwritten on each pass, so
// further iterations would show only the last series.
BENCHMARK(Thumbnail_twentyInARow)->Name("Thumbnail/twentyInARow")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
