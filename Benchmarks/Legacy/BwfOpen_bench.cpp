// Opening BWF files made of the smallest valid blocks (one cluster of many
// blocks over a row of many texels, every index to be checked against the
// blocks it may select), of 1 and of 10 megabytes. Each figure is the time of
// one open per megabyte of file, so the ratio of the 10 MB figure to the 1 MB
// baseline is near 1 when opening takes time in proportion to the size, and
// near 10 when it grows with the square of the size.

#include "LegacyFileWriter.h"

#include <LUMERIX/legacy/Bwf.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>

namespace {

namespace bd = LUMERIX::legacy::btfdecode;

void openPerMegabyte(benchmark::State& state, std::size_t megabytes)
{
    const std::string bytes = legacytest::smallBlocksBwfBytes(megabytes << 20, true);
    for (auto _ : state) {
        std::istringstream in(bytes);
        bd::bwf decoder;
        const auto start = std::chrono::steady_clock::now();
        decoder.read(in, L"small-blocks.bwf", 0, nullptr, 1.0f);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(decoder.blocksPerCluster);
        state.SetIterationTime(took.count() / static_cast<double>(megabytes));
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / double(1 << 20);
}

} // namespace

BENCHMARK_CAPTURE(openPerMegabyte, one, std::size_t(1))->Name("BwfOpenPerMegabyte/baseline_1MB")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openPerMegabyte, ten, std::size_t(10))->Name("BwfOpenPerMegabyte/10MB")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
