// The BRDF integral tables of a 1024² anisotropic GGX level with 16 roughness
// clusters and a Fresnel map spanning a few bins, over the 19 view angles, on
// 1 thread (the baseline), 2 threads and all threads. The angles are the unit
// of work, so the speed-up is bounded by 19 / ceil(19 / threads), printed as
// speedup_bound.

#include <LUMERIX/fitting/BrdfIntegralTables.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace LUMERIX::fitting::gaussian;
using LUMERIX::utils::Texture;

constexpr std::size_t kSize = 1024;
constexpr int kClusters = 16;

// The input refers to the textures and centres by pointer, so they must live as long as it does
// and the object must not be copied or moved. The static in level() ensures both.
struct Level {
    Texture<float> roughness;
    Texture<float> fresnel;
    Texture<int> labels;
    std::vector<float> centres;
    IntegralLevelInput input;

    Level()
    {
        roughness.resize(kSize, kSize, 1, 2);
        fresnel.resize(kSize, kSize, 1, 1);
        labels.resize(kSize, kSize, 1, 1);
        centres.assign(2 * kClusters, 0.0f);
        for (int c = 0; c < kClusters; ++c) {
            // Two roughness values per cluster, stored side by side: cluster 0 has (0.10, 0.15)
            // and cluster 15 has (0.40, 0.60).
            centres[2 * c] = 0.1f + 0.02f * c;
            centres[2 * c + 1] = 0.15f + 0.03f * c;
        }
        for (std::size_t y = 0; y < kSize; ++y)
            for (std::size_t x = 0; x < kSize; ++x) {
                const std::size_t i = y * kSize + x;
                // Labels form 64 × 64 tiles that repeat along diagonals. Texel (130, 70) lies in
                // tile (2, 1) and gets cluster 3.
                const int c = static_cast<int>((x / 64 + y / 64) % kClusters);
                // Moves the two roughness values in opposite directions by at most 0.01, so texels
                // scatter around their centre and the smallest value stays near 0.09, well above
                // zero.
                const float wobble = 0.01f * std::sin(0.05f * static_cast<float>(x + 3 * y));
                labels.data()[i] = c;
                roughness.data()[2 * i] = centres[2 * c] + wobble;
                roughness.data()[2 * i + 1] = centres[2 * c + 1] - wobble;
                // Gives 11 values from 0.04 to 0.05. As 7 and 11 share no factor, any 11
                // neighbouring texels of a row take all of them.
                fresnel.data()[i] = 0.04f + 0.01f * static_cast<float>((x * 7 + y) % 11) / 10.0f;
            }
        input.roughness = &roughness;
        input.labels = &labels;
        input.clusterCount = kClusters;
        input.centres = centres.data();
        input.fresnel = &fresnel;
        input.anisotropic = true;
        // Both ends are included, which gives the 19 angles that run() uses as a literal. A change
        // of step or range has to be made there too.
        for (int d = 0; d <= 90; d += 5)
            input.thetaAngles.push_back(static_cast<float>(static_cast<double>(d / 180.0f) * 3.14159265358979323846));
    }
};

const Level& level()
{
    static const Level l;
    return l;
}

void run(benchmark::State& state, int threads)
{
    // Zero stands for all hardware threads.
    const int count = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    // Stays in scope for the whole loop, so the limit covers each iteration.
    LUMERIX::utils::ThreadBudget budget(count);
    Texture<float> out;
    for (auto _ : state) {
        computeIntegralTexture(level().input, out, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    const int used = std::min(count, 19);
    state.counters["threads"] = used;
    // The busiest thread sets the time: 2 threads leave it 10 angles, a bound of 1.9, while 8
    // threads leave it 3, a bound of 6.33. Beyond 19 threads nothing more is gained.
    state.counters["speedup_bound"] = 19.0 / std::ceil(19.0 / used);
}

void baseline(benchmark::State& state) { run(state, 1); }
void twoThreads(benchmark::State& state) { run(state, 2); }
void allThreads(benchmark::State& state) { run(state, 0); }

} // namespace

// Wall-clock time is needed here, because the CPU time of the calling thread would not show the
// work done by the others.
BENCHMARK(baseline)->Name("IntegralTables/baseline")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(twoThreads)->Name("IntegralTables/threads2")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(allThreads)->Name("IntegralTables/threadsAll")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
