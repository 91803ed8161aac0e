// tabulateBtfBrdf of a synthetic DFMF file (128 x 128 texels, 81 views and
// 81 lights, 36 / 4 / 4 components, random factors with a fixed seed), the
// table of 16 x 16 views and 32 x 16 half vectors that a decoder without a
// stored sampler computes when it is opened:
//   - baseline: one thread (ThreadBudget 1);
//   - the same call under a ThreadBudget of 2 and of all cores.
// Each run checks its table against the baseline's (counter
// ratio_max_rel_diff, at most 1e-6) and prints its speed-up over the
// baseline's run ("all cores" are those the process may run on).

#include "LegacyFileWriter.h"

#include <BenchScratch.h>

#include <LUMERIX/legacy/DecodeWrapper.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <benchmark/benchmark.h>
#include <boost/numeric/ublas/matrix.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <sched.h>
#include <thread>

namespace {

namespace bd = LUMERIX::legacy::btfdecode;
using Matrix = boost::numeric::ublas::matrix<float>;

struct Fixture {
    lxbench::Scratch scratch{"lx-legacy-bench-"};
    std::unique_ptr<bd::DecodeWrapper> decoder;
    Matrix baselineTable;
    double baselineSeconds = 0.0;

    Fixture()
    {
        legacytest::Dfmf f;
        // 81 directions: the pole and 8 rings of 10.
        std::vector<legacytest::Direction> dirs{{0.0f, 0.0f}};
        for (int ring = 1; ring <= 8; ++ring)
            for (int k = 0; k < 10; ++k)
                dirs.push_back({float(ring) * 0.18f, float(k) * 0.6283185f + float(ring) * 0.1f});
        f.header.views = dirs;
        f.header.lights = {dirs};
        f.header.width = f.header.height = 128;
        f.decorrelation = 1;
        std::mt19937 rng(29);
        std::uniform_real_distribution<double> d(-0.3, 0.3);
        const std::uint32_t comps[3] = {36, 4, 4};
        for (int b = 0; b < 3; ++b) {
            legacytest::Store& s = f.bands[b];
            s.scalarSize = 2;
            s.components = comps[b];
            s.rows = 81 * 81;
            s.cols = 128 * 128;
            s.left.resize(std::size_t(s.rows) * s.components);
            s.right.resize(std::size_t(s.cols) * s.components);
            for (double& v : s.left)
                v = d(rng);
            for (double& v : s.right)
                v = d(rng);
            if (b == 0)
                for (std::uint32_t r = 0; r < s.rows; ++r)
                    s.left[std::size_t(r) * s.components] = 1.0;
        }
        const std::string path = scratch.file("bench.dfmf");
        legacytest::writeFile(path, legacytest::dfmfBytes(f));
        decoder = bd::createDecoder(std::wstring(path.begin(), path.end()), 0, nullptr);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

double tabulate(int threads, Matrix& table)
{
    LUMERIX::utils::ThreadBudget budget(threads);
    table = Matrix(512, 256);
    std::fill(table.data().begin(), table.data().end(), 0.0f);
    const auto start = std::chrono::steady_clock::now();
    bd::tabulateBtfBrdf(*fixture().decoder, table, 16, 16, 32, 16);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(benchmark::State& state, int threads)
{
    Fixture& f = fixture();
    if (!f.decoder) {
        state.SkipWithError("the synthetic file was not read");
        return;
    }
    if (f.baselineTable.size1() == 0)
        f.baselineSeconds = tabulate(1, f.baselineTable);
    Matrix table;
    double seconds = 0.0;
    for (auto _ : state) {
        seconds = tabulate(threads, table);
        state.SetIterationTime(seconds);
    }
    double worst = 0.0;
    for (std::size_t r = 0; r < table.size1(); ++r)
        for (std::size_t c = 0; c < table.size2(); ++c) {
            const double a = table(r, c), b = f.baselineTable(r, c);
            worst = std::max(worst, std::abs(a - b) / std::max(std::abs(b), 1e-30));
        }
    state.counters["ratio_max_rel_diff"] = worst;
    state.counters["threads"] = threads;
    if (threads == 1)
        f.baselineSeconds = seconds;
    // Against the baseline benchmark's own run.
    state.counters["speedup"] = f.baselineSeconds / seconds;
    if (worst > 1e-6)
        state.SkipWithError("the table differs from the one-thread table");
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
    // The cores this process may run on (a taskset narrows them).
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                  : int(std::thread::hardware_concurrency());
    run(state, std::max(1, cores));
}

} // namespace

BENCHMARK(baselineOneThread)->Name("TabulateBtfBrdf/baseline_one_thread")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(parallelBudget2)->Name("TabulateBtfBrdf/budget_2")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(parallelAllCores)->Name("TabulateBtfBrdf/all_cores")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
