// The spherical-harmonics table of the legacy car paint material for order 3
// (10 view elevations x 256 x 256 BRDF evaluations, each elevation projected
// onto 9 coefficients), of a small car paint file written by the legacy
// tests' writer:
//   - baseline: one thread (ThreadBudget 1);
//   - the same call with the ten elevations through the SDK's parallel loop
//     under a ThreadBudget of 2 and of all cores.
// Each run checks its table against the baseline's (it must be identical:
// counter ratio_differing_values, 0) and prints its speed-up over the
// baseline's run ("all cores" are those the process may run on).

#include "LegacyFileWriter.h"

#include <BenchScratch.h>

#include <LUMERIX/mview/materials/CarpaintMaterial.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using LUMERIX::mview::CarpaintMaterial;

struct Fixture {
    lxbench::Scratch scratch{"lx-carpaint-table-bench-"};
    std::unique_ptr<CarpaintMaterial> paint;
    std::vector<float> baselineTable;
    double baselineSeconds = 0.0;

    Fixture()
    {
        // A stored importance sampler spares the load its fit.
        const std::string xml = "<h><brdfsampler thetao='2' phio='2' thetah='2' phih='2' K='1'>"
                                "<matrix name='G' M='4' N='1'>1 2 3 4</matrix>"
                                "<matrix name='f' M='1' N='4'>1 1 1 1</matrix></brdfsampler></h>";
        const std::string path = scratch.file("bench.cpa");
        legacytest::writeFile(path, legacytest::cpacBytes(legacytest::carPaintChunks(3, xml)));
        paint = std::make_unique<CarpaintMaterial>();
        try {
            paint->loadFile(std::wstring(path.begin(), path.end()));
        } catch (const std::exception&) {
            paint.reset();
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

double compute(int threads, std::vector<float>& table)
{
    CarpaintMaterial& paint = *fixture().paint;
    LUMERIX::utils::ThreadBudget budget(threads);
    const auto start = std::chrono::steady_clock::now();
    paint.computeSHTable(3, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    table.assign(paint.shTable().data(), paint.shTable().data() + paint.shTable().elementCount());
    return seconds;
}

void run(benchmark::State& state, int threads)
{
    Fixture& f = fixture();
    if (!f.paint) {
        state.SkipWithError("the car paint file was not read");
        return;
    }
    if (f.baselineTable.empty())
        f.baselineSeconds = compute(1, f.baselineTable);
    std::vector<float> table;
    double seconds = 0.0;
    for (auto _ : state) {
        seconds = compute(threads, table);
        state.SetIterationTime(seconds);
    }
    std::size_t differing = table.size() == f.baselineTable.size() ? 0 : table.size() + 1;
    for (std::size_t i = 0; differing == 0 && i < table.size(); ++i)
        differing += table[i] != f.baselineTable[i] ? 1 : 0;
    state.counters["ratio_differing_values"] = double(differing);
    state.counters["threads"] = threads;
    if (threads == 1)
        f.baselineSeconds = seconds;
    state.counters["speedup"] = f.baselineSeconds / seconds;
    if (differing != 0)
        state.SkipWithError("the table differs from the one-thread table");
}

int allCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                  : int(std::thread::hardware_concurrency());
    return std::max(1, cores);
}

void baselineOneThread(benchmark::State& state)
{
    run(state, 1);
}

void parallelBudget2(benchmark::State& state)
{
    run(state, 2);
}

void parallelAllCores(benchmark::State& state)
{
    run(state, allCores());
}

} // namespace

BENCHMARK(baselineOneThread)->Name("CarpaintSHTable/baseline_one_thread/order3")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(parallelBudget2)->Name("CarpaintSHTable/budget_2/order3")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(parallelAllCores)->Name("CarpaintSHTable/all_cores/order3")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
