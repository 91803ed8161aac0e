// MaterialsPaneFolder: a folder of copies of the sample materials (distinct
// names, made at benchmark time; past 1,000 files hard links to the copies) listed through the materials pane as the
// program lists it: the shown pane, the materials control on its worker, the
// file checker's helper process; from setCurrentPath until the list has
// painted after the last batch.
//
// Printed: the listing time per 1,000 files of the 1,000-file folder (the
// baseline) and, with --large, of a 10,000-file folder (target: at most
// 1.1x); and for each folder the program's resident growth while the pane
// shows it, per listed material, over the bytes of one thumbnail at the
// shown size (its width x height 32-bit pixels; target: at most 2), beside
// the growth of the peak resident size. The 10,000 files take minutes
// (their helper runs included), so that size runs only when asked:
//   MaterialsPaneFolder_bench --large

#include <Viewer/Control/Materials/MaterialsControl.h>

#include <Viewer/View/Materials/MaterialsListView.h>
#include <Viewer/View/Materials/MaterialsView.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/MaterialListViews/MaterialListItemDelegate.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <WvfSample/SampleFile.h>
#include <WvfSamplePreview/RenderedPreview.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "BenchScratch.h"
#include "PaintAfterLastBatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef LX_MATERIAL_PROBE_EXE
#error "LX_MATERIAL_PROBE_EXE must name the helper program"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using benchpane::PaintAfterLastBatch;
using Libraries::Materials::Files::MaterialFileGate;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Materials::MaterialsControl;
using Vistrel::Viewer::View::Materials::MaterialsView;
using Vistrel::Viewer::ViewModel::Materials::MaterialsViewModel;

lxbench::Scratch& scratch()
{
    static lxbench::Scratch s("materials-pane-folder-bench-");
    return s;
}

// The sample materials, previews rendered by the decoders, as the build
// writes them beside the program.
const std::vector<fs::path>& sampleFiles()
{
    static const std::vector<fs::path> files = [] {
        const std::string folder = scratch().file("samples");
        std::string error;
        if (!wvf::sample::writeSampleFolder(folder, &wvf::sample::renderPreviews, error))
            throw std::runtime_error(error);
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".wvf")
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        if (found.empty())
            throw std::runtime_error("no sample materials");
        return found;
    }();
    return files;
}

constexpr int kCopies = 1000;

// `count` files of the sample materials in turn, each under a name of its
// own: the first 1,000 are copies, the rest (a sample folder is over a
// megabyte a file) hard links to them, files of their own to the program.
std::string folderOf(int count)
{
    const std::string folder = scratch().file(std::to_string(count));
    if (fs::exists(folder))
        return folder;
    fs::create_directories(folder);
    const auto& samples = sampleFiles();
    const fs::path copies = scratch().file("copies");
    fs::create_directories(copies);
    char prefix[16];
    for (int i = 0; i < count; ++i) {
        const fs::path& sample = samples[static_cast<std::size_t>(i % kCopies) % samples.size()];
        std::snprintf(prefix, sizeof prefix, "%05d-", i % kCopies);
        const fs::path copy = copies / (prefix + sample.filename().string());
        if (!fs::exists(copy))
            fs::copy_file(sample, copy);
        std::snprintf(prefix, sizeof prefix, "%05d-", i);
        fs::create_hard_link(copy, fs::path(folder) / (prefix + sample.filename().string()));
    }
    return folder;
}

long long statusValue(const char* key)
{
    long long value = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(key);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, length) == 0)
                value = std::atoll(line + length) * 1024;
        std::fclose(f);
    }
    return value;
}

// Sets the peak resident size back to the current one; false where the
// kernel does not offer it.
bool resetPeak()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool written = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && written;
}

void listFolder(benchmark::State& state, int files)
{
    const std::string folder = folderOf(files);
    MaterialFileGate::Settings settings;
    settings.helperPath = lxbench::wide(LX_MATERIAL_PROBE_EXE);
    MaterialFileGate::configure(settings);

    for (auto _ : state) {
        MaterialsControl control;
        MaterialsViewModel viewModel(&control);
        MaterialsView view(&viewModel, nullptr);
        view.resize(700, 900);
        view.show();
        QApplication::processEvents();
        QEventLoop loop;
        auto* listView = view.listView()->listView();
        PaintAfterLastBatch painted(listView->viewport(), viewModel.materialList().get(), &loop);
        QObject::connect(&viewModel, &MaterialsViewModel::loadStatusChanged, [&](const LoadStatusPtr& status) {
            if (status->state == 2)
                painted.finish();
        });

        const bool peakReset = resetPeak();
        const long long residentBefore = statusValue("VmRSS:");
        const long long peakBefore = statusValue("VmHWM:");
        const auto start = Clock::now();
        viewModel.setCurrentPath(boost::filesystem::path(folder));
        loop.exec();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const long long residentGrowth = statusValue("VmRSS:") - residentBefore;
        const long long peakGrowth = statusValue("VmHWM:") - peakBefore;

        const int listed = viewModel.materialList()->count();
        if (listed != files) {
            state.SkipWithError("not every file listed");
            break;
        }
        state.SetIterationTime(seconds * 1000.0 / files);

        const auto* delegate = listView->materialItemDelegate();
        const double thumbnailBytes = 4.0 * delegate->thumbnailWidth() * delegate->thumbnailHeight();
        state.counters["shown_size"] = delegate->thumbnailWidth();
        state.counters["ratio_resident_growth_per_material_to_thumbnail"] =
            static_cast<double>(residentGrowth) / listed / thumbnailBytes;
        if (peakReset)
            state.counters["ratio_peak_growth_per_material_to_thumbnail"] =
                static_cast<double>(peakGrowth) / listed / thumbnailBytes;
        control.stop();
    }
}

void BM_Folder1000(benchmark::State& state) { listFolder(state, 1000); }
void BM_Folder10000(benchmark::State& state) { listFolder(state, 10000); }

} // namespace

// One run each: the pane is made anew for it. Times are per 1,000 files.
BENCHMARK(BM_Folder1000)
    ->Name("MaterialsPaneFolder/baseline_1000_files")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

int main(int argc, char** argv)
{
    // A shown widget without a display: the offscreen platform paints into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bool large = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (large) {
        benchmark::RegisterBenchmark("MaterialsPaneFolder/10000_files", BM_Folder10000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime();
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
