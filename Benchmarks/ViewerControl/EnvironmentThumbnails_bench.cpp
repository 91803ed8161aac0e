// EnvironmentThumbnails: a folder of five 2048 x 1024 float EXR maps listed
// by the environments load controller. The baseline lists it cold, with no
// cache file: each map is loaded and its 800 x 450 thumbnail rendered on the
// engine's hidden context and written to the cache. The warm listing finds
// every cache file and reads it back. Target: warm at most 0.1x the baseline,
// with no render call (its counter "renders" must stay 0).
//
// EnvironmentThumbnailsFirstStart: the program's first start, whose listing
// goes out at once and renders the thumbnails only once its first frame is
// shown (the gate opens when the listing arrives, as the first frame would
// open it), against the baseline of one thumbnail's render per map (each map
// loaded and rendered, nothing listed or cached). Target: at most 1.2x.

#include <Viewer/Control/Base/StartGate.h>
#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/Control/Environments/LoadEnvironmentsController.h>

#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include <benchmark/benchmark.h>

#include "BenchScratch.h"
#include "ThumbnailListings.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr;
using Vistrel::Viewer::Control::Environments::EnvironmentsControl;
using Vistrel::Viewer::Control::Environments::LoadEnvironmentsController;

constexpr int kMaps = 5;

lxbench::Scratch& scratch()
{
    static lxbench::Scratch s("environment-thumbnails-bench-");
    return s;
}

// Five maps of distinct skies, and the cache in the scratch folder.
const std::string& mapFolder()
{
    static const std::string folder = [] {
        setenv("XDG_DATA_HOME", scratch().file("data").c_str(), 1);
        const std::string f = scratch().file("maps");
        std::filesystem::create_directories(f);
        LUMERIX::utils::ImageHeaderInfo header;
        header.channelNames = {"R", "G", "B"};
        for (int i = 0; i < kMaps; ++i) {
            LUMERIX::utils::Texture<float> t;
            t.resize(2048, 1024, 1, 3);
            for (std::size_t y = 0; y < 1024; ++y)
                for (std::size_t x = 0; x < 2048; ++x) {
                    float* texel = t.texel(x, y);
                    const float v = 2.0f * std::pow(0.01f, float(y) / 1023.0f);
                    texel[0] = v * (0.5f + 0.1f * float(i));
                    texel[1] = v * (0.6f + 0.05f * float(x % 7));
                    texel[2] = v;
                }
            if (!LUMERIX::utils::SaveOpenEXR(lxbench::wide(f + "/map" + std::to_string(i) + ".exr"), t, header, 3))
                throw std::runtime_error("cannot write the benchmark maps");
        }
        return f;
    }();
    return folder;
}

void removeCacheFiles()
{
    for (int i = 0; i < kMaps; ++i) {
        const std::wstring map = lxbench::wide(mapFolder() + "/map" + std::to_string(i) + ".exr");
        std::filesystem::remove(std::filesystem::path(LoadEnvironmentsController::cacheFilePath(map)));
    }
}

// One listing to its end; the number of thumbnails rendered and delivered.
std::pair<int, int> list()
{
    return lxbench::listFolder<LoadEnvironmentsController, EnvironmentsControl::Signals>(
        mapFolder(), [](const std::shared_ptr<LUMERIX::mview::Texture>& map, int width, int height) {
            return Libraries::Scenes::renderEnvironmentThumbnail(map, width, height);
        });
}

void BM_Cold(benchmark::State& state)
{
    mapFolder();
    lxbench::coldListings(state, kMaps, list, removeCacheFiles);
}

void BM_Warm(benchmark::State& state)
{
    mapFolder();
    lxbench::warmListings(state, kMaps, list);
}

// Each map loaded and its thumbnail rendered once, as one render per map
// costs.
void BM_RenderEach(benchmark::State& state)
{
    mapFolder();
    list(); // the hidden context is made once, before any timing
    for (auto _ : state) {
        for (int i = 0; i < kMaps; ++i) {
            const std::wstring map = lxbench::wide(mapFolder() + "/map" + std::to_string(i) + ".exr");
            const auto bitmap = Libraries::Scenes::renderEnvironmentThumbnail(
                LoadEnvironmentsController::loadEnvironmentTexture(map), LoadEnvironmentsController::kThumbnailWidth,
                LoadEnvironmentsController::kThumbnailHeight);
            if (!bitmap)
                state.SkipWithError("a thumbnail is missing");
        }
    }
}

// A first start's listing with the thumbnails held until the first frame:
// the gate opens at the listing's delivery; timed to the end of the run.
void BM_FirstStartAfterFirstFrame(benchmark::State& state)
{
    mapFolder();
    list();
    int thumbnails = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeCacheFiles();
        thumbnails = 0;
        auto gate = std::make_shared<Vistrel::Viewer::Control::Base::StartGate>();
        auto signals = std::make_shared<EnvironmentsControl::Signals>();
        signals->loaded.connect([&](const EnvironmentDescriptorListPtr& batch, bool continued) {
            if (!continued)
                gate->open();
            for (const auto& d : *batch)
                thumbnails += d->thumbnail ? 1 : 0;
        });
        LoadEnvironmentsController controller(lxbench::wide(mapFolder()), signals, &std::chrono::steady_clock::now,
                                              {}, gate);
        state.ResumeTiming();
        controller.run();
        if (thumbnails != kMaps)
            state.SkipWithError("a thumbnail is missing");
    }
}

} // namespace

BENCHMARK(BM_RenderEach)->Name("EnvironmentThumbnailsFirstStart/baseline_one_render_per_map")
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstStartAfterFirstFrame)->Name("EnvironmentThumbnailsFirstStart/listed_then_rendered")
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Cold)->Name("EnvironmentThumbnails/baseline_cold_render")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Warm)->Name("EnvironmentThumbnails/warm_cache_read")->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
