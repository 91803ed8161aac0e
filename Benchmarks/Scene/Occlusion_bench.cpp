// The ambient-occlusion pass of a plane under a box at grid 16 (order 3), per
// grid point, split into its parts:
//
//   OcclusionPoint/baselineWholePass      the pass with its debug images
//   OcclusionPoint/passWithoutDebugImages the pass, "ao_debug" blocked by a file
//   OcclusionPoint/debugImages            the two debug images of one point
//   OcclusionPoint/fit                    the fit of one point, decomposed once
//   OcclusionPoint/fitSamplesBefore       the same fit by fitSamples, which
//                                         decomposes the directions every time
//
// Render and read-back together are passWithoutDebugImages minus fit. The
// fit's counter ratio_fit_vs_fitSamples should stay at most 0.1, and
// ratio_dc_difference_per_1e-4 (the largest difference of the DC term
// between the two fits, in units of 1e-4) at most 1.
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>

#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/SphericalHarmonics.h>
#include <LUMERIX/utils/Texture.h>

#include <benchmark/benchmark.h>

#include "BenchScratch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace LUMERIX::mview;

namespace {

constexpr int kGrid = 16;
constexpr int kOrder = 3;
constexpr int kHemisphere = 128;

lxbench::Scratch& scratch()
{
    static lxbench::Scratch s("occlusion-bench-");
    return s;
}

// A 40 x 40 plane facing +z with texture coordinates, and a 10-unit box
// standing on it off centre.
void writeMeshes(const std::string& plane, const std::string& box)
{
    std::ofstream p(plane);
    p << "v -20 -20 0\nv 20 -20 0\nv 20 20 0\nv -20 20 0\n"
         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
         "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";
    std::ofstream b(box);
    for (int i = 0; i < 8; ++i)
        b << "v " << ((i & 1) ? 5 : -5) << ' ' << ((i & 2) ? 8 : -2) << ' ' << ((i & 4) ? 10 : 0) << '\n';
    b << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
}

// The directions of the hemisphere image's disk texels, row by row, as the
// pass lays them out (inverse stereographic projection).
std::vector<float> hemisphereDirections()
{
    std::vector<float> directions;
    for (int i = 0; i < kHemisphere; ++i) {
        const float y = 2.0f * ((float(i) + 0.5f) / float(kHemisphere) - 0.5f);
        for (int j = 0; j < kHemisphere; ++j) {
            const float x = 2.0f * ((float(j) + 0.5f) / float(kHemisphere) - 0.5f);
            const float inside = 1.0f - x * x - y * y, w = x * x + y * y + 1.0f;
            if (inside / w > 0.0f) {
                directions.push_back(2.0f * x / w);
                directions.push_back(2.0f * y / w);
                directions.push_back(inside / w);
            }
        }
    }
    return directions;
}

// Visibilities as a grid point sees them: 1, with a block of the disk
// occluded that changes from point to point.
std::vector<std::vector<float>> visibilitySets(std::size_t count, int sets)
{
    std::mt19937 gen(5);
    std::uniform_int_distribution<std::size_t> start(0, count / 2);
    std::vector<std::vector<float>> all;
    for (int s = 0; s < sets; ++s) {
        std::vector<float> v(count, 1.0f);
        const std::size_t from = start(gen);
        std::fill(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(from + count / 4), 0.0f);
        all.push_back(std::move(v));
    }
    return all;
}

void wholePass(benchmark::State& state, bool debugImages)
{
    if (!ensureContext()) {
        state.SkipWithError("needs an OpenGL context");
        return;
    }
    const std::filesystem::path folder = scratch().file(debugImages ? "with" : "without");
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    if (!debugImages)
        std::ofstream("ao_debug") << "blocks the debug images";
    writeMeshes("plane.obj", "box.obj");
    {
        Scene scene;
        auto material = std::make_shared<DiffuseMaterial>();
        scene.addMaterial(material);
        std::shared_ptr<TriangleMeshObject> plane = createTriangleMeshObject();
        plane->loadOBJ(L"plane.obj", true);
        std::shared_ptr<TriangleMeshObject> box = createTriangleMeshObject();
        box->loadOBJ(L"box.obj", true);
        for (const auto& object : {plane, box}) {
            object->material = material;
            scene.addObject(object);
        }
        RenderSettings settings;
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            plane->renderAmbientOcclusion(scene, kOrder, kGrid, nullptr);
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(seconds.count() / double(kGrid * kGrid));
        }
        plane->clearAmbientOcclusion();
        scene.releaseGL();
    }
    std::filesystem::current_path(before);
}

void OcclusionPoint_baselineWholePass(benchmark::State& state) { wholePass(state, true); }
void OcclusionPoint_passWithoutDebugImages(benchmark::State& state) { wholePass(state, false); }

void OcclusionPoint_debugImages(benchmark::State& state)
{
    const LUMERIX::utils::SphericalHarmonics<float> harmonics(kOrder, kHemisphere);
    LUMERIX::utils::Texture<unsigned char> image;
    image.resize(kHemisphere, kHemisphere, 1, 3);
    for (std::size_t i = 0; i < kHemisphere * kHemisphere * 3; ++i)
        image.data()[i] = (i / 3) % 7 == 0 ? 255 : 0;
    const std::vector<float> coefficients = {3.0f, 0.1f, -0.4f, 0.2f, 0.0f, 0.1f, 0.05f, -0.1f, 0.2f};
    const std::wstring png = std::filesystem::path(scratch().file("point.png")).wstring();
    const std::wstring exr = std::filesystem::path(scratch().file("point.sh.exr")).wstring();
    for (auto _ : state) {
        LUMERIX::utils::saveImageFreeImage(png, image);
        LUMERIX::utils::Texture<float> expansion;
        expansion.resize(64, 32, 1, 3);
        harmonics.evaluateGrid(coefficients, expansion, 0);
        LUMERIX::utils::saveImageFreeImage(exr, expansion, false, false, nullptr, false);
    }
}

void fits(benchmark::State& state, bool prepared)
{
    const LUMERIX::utils::SphericalHarmonics<float> harmonics(kOrder, kHemisphere);
    const std::vector<float> directions = hemisphereDirections();
    const auto sets = visibilitySets(directions.size() / 3, 8);
    const LUMERIX::utils::SphericalHarmonicsFit fit(harmonics, directions);
    std::vector<float> coefficients;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& values = sets[i++ % sets.size()];
        if (prepared)
            fit.fit(coefficients, values);
        else
            harmonics.fitSamples(coefficients, directions, values);
        benchmark::DoNotOptimize(coefficients.data());
    }
    if (!prepared)
        return;
    // The same sets both ways, and each way's time per fit outside the
    // timed loop, for the counters.
    double largest = 0.0;
    const auto timed = [&](auto&& run) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& values : sets)
            run(values);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<float> before, after;
    const double slow = timed([&](const std::vector<float>& values) { harmonics.fitSamples(before, directions, values); });
    const double fast = timed([&](const std::vector<float>& values) { fit.fit(after, values); });
    for (const auto& values : sets) {
        harmonics.fitSamples(before, directions, values);
        fit.fit(after, values);
        largest = std::max(largest, double(std::fabs(before[0] - after[0])));
    }
    state.counters["ratio_fit_vs_fitSamples"] = fast / slow;
    state.counters["ratio_dc_difference_per_1e-4"] = largest / 1e-4;
}

void OcclusionPoint_fit(benchmark::State& state) { fits(state, true); }
void OcclusionPoint_fitSamplesBefore(benchmark::State& state) { fits(state, false); }

} // namespace

BENCHMARK(OcclusionPoint_baselineWholePass)->Name("OcclusionPoint/baselineWholePass")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(OcclusionPoint_passWithoutDebugImages)->Name("OcclusionPoint/passWithoutDebugImages")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(OcclusionPoint_debugImages)->Name("OcclusionPoint/debugImages")->Unit(benchmark::kMillisecond);
BENCHMARK(OcclusionPoint_fit)->Name("OcclusionPoint/fit")->Unit(benchmark::kMillisecond);
BENCHMARK(OcclusionPoint_fitSamplesBefore)->Name("OcclusionPoint/fitSamplesBefore")->Unit(benchmark::kMillisecond);
