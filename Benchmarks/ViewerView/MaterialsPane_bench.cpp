// MaterialsPane: a folder of 1,000 generated materials (a 256-pixel preview
// MIP map and metadata each) shown by the materials pane, timed from
// setCurrentPath until the thumbnail list has painted after the last batch,
// beside the materials control's own run from load to its last status (the
// baseline), in the same process and with the same files. Target: at most
// 1.2x. Files are read in this process (no checking helper) in both.

#include <Viewer/Control/Materials/MaterialsControl.h>

#include <Viewer/View/Materials/MaterialsListView.h>
#include <Viewer/View/Materials/MaterialsView.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <WvfSample/SampleFile.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "BenchScratch.h"
#include "PaintAfterLastBatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using benchpane::PaintAfterLastBatch;
using Libraries::Materials::Files::MaterialFileGate;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Materials::MaterialsControl;
using Vistrel::Viewer::View::Materials::MaterialsView;
using Vistrel::Viewer::ViewModel::Materials::MaterialsViewModel;

constexpr int kFiles = 1000;

const std::string& folder()
{
    static lxbench::Scratch scratch("materials-pane-bench-");
    static const std::string f = [] {
        const std::string path = scratch.file("1k");
        std::string error;
        if (!wvf::sample::writeBenchmarkFolder(path, kFiles, error))
            throw std::runtime_error(error);
        return path;
    }();
    return f;
}

void readHere()
{
    MaterialFileGate::Settings settings;
    settings.enabled = false;
    MaterialFileGate::configure(settings);
}

// The control alone: load until status 2, on its own thread.
void BM_ControlRun(benchmark::State& state)
{
    readHere();
    MaterialsControl control;
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    control.loadStatusChanged().connect([&](const LoadStatusPtr& status) {
        if (status->state == 2) {
            std::lock_guard<std::mutex> lock(mutex);
            ++finished;
            done.notify_all();
        }
    });
    const auto run = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        const int before = finished;
        lock.unlock();
        const auto start = Clock::now();
        control.load(lxbench::wide(folder()));
        lock.lock();
        done.wait(lock, [&] { return finished > before; });
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    run(); // the files in the page cache, as for the pane
    for (auto _ : state)
        state.SetIterationTime(run());
    control.stop();
}

double paneRun(MaterialsControl& control)
{
    MaterialsViewModel viewModel(&control);
    MaterialsView view(&viewModel, nullptr);
    view.resize(700, 900);
    view.show();
    QApplication::processEvents();
    QEventLoop loop;
    PaintAfterLastBatch painted(view.listView()->listView()->viewport(), viewModel.materialList().get(), &loop);
    QObject::connect(&viewModel, &MaterialsViewModel::loadStatusChanged, [&](const LoadStatusPtr& status) {
        if (status->state == 2)
            painted.finish();
    });
    const auto start = Clock::now();
    viewModel.setCurrentPath(boost::filesystem::path(folder()));
    loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (viewModel.materialList()->count() != kFiles)
        throw std::runtime_error("not every material listed");
    return seconds;
}

// The pane: setCurrentPath until the paint after the last batch.
void BM_PaneRun(benchmark::State& state)
{
    readHere();
    MaterialsControl control;
    paneRun(control);
    for (auto _ : state)
        state.SetIterationTime(paneRun(control));
    control.stop();
}

} // namespace

// Both run the same number of iterations, so that the ratio script pairs them.
BENCHMARK(BM_ControlRun)->Name("MaterialsPane/baseline_control_run")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PaneRun)->Name("MaterialsPane/set_path_to_paint")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv)
{
    // A shown widget without a display: the offscreen platform paints into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
