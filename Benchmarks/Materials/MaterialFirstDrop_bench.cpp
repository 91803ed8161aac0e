// MaterialFirstDrop: every material of the build's sample folder dropped on
// an object for the first time, each through the scenes control as a drop
// asks for it (the drop's material request, the engine's load with the file
// check the viewer's control installs, the file checker's reader making the
// load's reads first), from the request to its material delivered; the
// checker's verdicts forgotten before each drop. The baseline: the drops of
// the samples whose load builds no integral tables (Ward); beside it the
// GGX samples' drops, whose load in the viewer builds them (told by the
// fitting library's count of tables built in this process). Target: a GGX
// sample's first drop at most 1.5x the others'. Each sample's first and
// second drop (verdict known) is printed to standard error after the runs.

#include <Viewer/Control/ViewerControl.h>

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneRequest.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneStatus.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <LUMERIX/fitting/BrdfIntegralTables.h>

#include <benchmark/benchmark.h>

#include "BenchScratch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#ifndef LX_MATERIAL_PROBE_EXE
#error "LX_MATERIAL_PROBE_EXE must name the helper program"
#endif
#ifndef LX_SAMPLE_MATERIALS_DIR
#error "LX_SAMPLE_MATERIALS_DIR must name the sample folder"
#endif

namespace {

using Libraries::Materials::Descriptor::MaterialDescriptorList;
using Libraries::Materials::Descriptor::MaterialDescriptorPtr;
using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialFileGateTesting;
using Libraries::Materials::Files::WvfMaterialHandler;
using Libraries::ViewerLibrary::Control::Data::SceneRequest;
using Libraries::ViewerLibrary::Control::Data::SceneStatus;
using Libraries::ViewerLibrary::Control::Data::SceneStatusPtr;

struct Sample {
    std::string name;
    MaterialDescriptorPtr descriptor;
    bool ggx = false;
};

// The viewer's control (the engine's file check installed) and its scenes
// control, the gate asking the checker.
struct Viewer {
    Viewer()
    {
        MaterialFileGate::Settings settings;
        settings.helperPath = lxbench::wide(LX_MATERIAL_PROBE_EXE);
        MaterialFileGate::configure(settings);
        control.scenesControl()->loadStatusChanged().connect([this](const SceneStatusPtr& status) {
            if (status && status->state == SceneStatus::Finished) {
                std::lock_guard<std::mutex> lock(mutex);
                ++finished;
                changed.notify_all();
            }
        });
        control.scenesControl()->materialDataLoaded().connect([this](const auto& batch, int, const auto&) {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& d : *batch)
                delivered += d ? 1 : 0;
        });
    }

    // One drop of the sample's material, to its delivery; answers the seconds.
    double drop(const Sample& sample)
    {
        auto list = std::make_shared<MaterialDescriptorList>();
        list->push_back(sample.descriptor);
        auto request = std::make_shared<SceneRequest>(SceneRequest::CreateMaterialData, list);
        std::unique_lock<std::mutex> lock(mutex);
        const int wanted = finished + 1;
        const int deliveredBefore = delivered;
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        control.scenesControl()->loadMaterialData(request);
        lock.lock();
        changed.wait(lock, [&] { return finished >= wanted; });
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (delivered != deliveredBefore + 1)
            throw std::runtime_error("the material of " + sample.name + " was not made");
        return elapsed.count();
    }

    Vistrel::Viewer::Control::ViewerControl control;
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    int delivered = 0;
};

Viewer& viewer()
{
    static Viewer v;
    return v;
}

// Every material of every file of the sample folder, as the listing makes
// their entries; a GGX one is one whose load builds integral tables here.
const std::vector<Sample>& samples()
{
    static const std::vector<Sample> all = [] {
        namespace fs = std::filesystem;
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(LX_SAMPLE_MATERIALS_DIR))
            if (entry.path().extension() == ".wvf")
                files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        std::vector<Sample> made;
        for (const std::string& file : files) {
            WvfMaterialHandler handler(lxbench::wide(file), true, true);
            for (const std::string& name : handler.materialNames())
                if (handler.selectMaterial(name, false))
                    if (auto descriptor = handler.newMaterialDescriptor())
                        made.push_back({fs::path(file).stem().string() + "/" + name, descriptor, false});
        }
        for (Sample& s : made) {
            MaterialFileGateTesting::forgetVerdicts();
            const std::uint64_t before = LUMERIX::fitting::gaussian::integralTablesBuilt();
            viewer().drop(s);
            s.ggx = LUMERIX::fitting::gaussian::integralTablesBuilt() > before;
        }
        return made;
    }();
    return all;
}

// Each sample's first and second drops, for the table printed at the end.
std::map<std::string, std::vector<double>> g_firstDrops, g_secondDrops;

void BM_FirstDrops(benchmark::State& state, bool ggx)
{
    std::size_t drops = 0;
    for (const Sample& s : samples())
        drops += s.ggx == ggx ? 1 : 0;
    if (drops == 0) {
        state.SkipWithError("no sample of the kind");
        return;
    }
    for (auto _ : state) {
        double seconds = 0.0;
        for (const Sample& s : samples()) {
            if (s.ggx != ggx)
                continue;
            MaterialFileGateTesting::forgetVerdicts();
            const double first = viewer().drop(s);
            g_firstDrops[s.name].push_back(first);
            g_secondDrops[s.name].push_back(viewer().drop(s));
            seconds += first;
        }
        state.SetIterationTime(seconds / static_cast<double>(drops));
    }
    state.counters["drops"] = static_cast<double>(drops);
}

void BM_OtherFirstDrops(benchmark::State& state) { BM_FirstDrops(state, false); }
void BM_GgxFirstDrops(benchmark::State& state) { BM_FirstDrops(state, true); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

BENCHMARK(BM_OtherFirstDrops)->Name("MaterialFirstDrop/baseline_other_samples_per_drop")
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_GgxFirstDrops)->Name("MaterialFirstDrop/ggx_samples_per_drop")
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fprintf(stderr, "%-28s %-5s %12s %12s\n", "sample", "model", "first (ms)", "second (ms)");
    for (const Sample& s : samples())
        if (g_firstDrops.count(s.name))
            std::fprintf(stderr, "%-28s %-5s %12.0f %12.0f\n", s.name.c_str(), s.ggx ? "GGX" : "other",
                         1000.0 * median(g_firstDrops[s.name]), 1000.0 * median(g_secondDrops[s.name]));
    return 0;
}
