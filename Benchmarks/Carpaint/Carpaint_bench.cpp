// Preparing the flake BTF of a car paint: 10,000 patches of 64 x 64 texels
// with 3 half channels (about 245 MB).
//
// Resynthesize/...: the deviation pass (resynthesize without MIP levels, all
// of whose time goes to the per-patch standard deviations) at 1, 2 and all
// threads, beside a plain single-threaded loop that only sums the same half
// values (target: at most 2x the baseline on one thread).
//
// MipChain/...: the patch MIP chains that resynthesize builds (the time of
// resynthesize with MIP levels less that of the same call without, measured
// in one iteration), beside a plain single-threaded 2 x 2 box pyramid over the
// same patches (target: at most 1.5x on one thread).

#include <LUMERIX/carpaint/CarPaintBTF.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

using LUMERIX::carpaint::CarPaintBTF;
using LUMERIX::utils::Texture;

namespace {

constexpr std::size_t kPatches = 10000;
constexpr std::size_t kSize = 64;
constexpr std::size_t kChannels = 3;

CarPaintBTF& flakes()
{
    static CarPaintBTF btf = [] {
        CarPaintBTF b;
        b.setup(kChannels, kSize, kSize, kSize * 4, kSize * 4, 11.811024f, false);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 2.0f);
        b.patches.resize(kPatches);
        for (Texture<half>& p : b.patches) {
            p.resize(kSize, kSize, 1, kChannels);
            for (std::size_t i = 0; i < p.elementCount(); ++i)
                p.data()[i] = half(u(rng));
        }
        return b;
    }();
    return btf;
}

int threadsOf(int requested)
{
    return requested > 0 ? requested : static_cast<int>(std::thread::hardware_concurrency());
}

void baselineSum(benchmark::State& state)
{
    const CarPaintBTF& btf = flakes();
    for (auto _ : state) {
        double total = 0.0;
        for (const Texture<half>& p : btf.patches) {
            const half* v = p.data();
            double sum = 0.0;
            for (std::size_t i = 0, n = p.elementCount(); i < n; ++i)
                sum += static_cast<float>(v[i]);
            total += sum;
        }
        benchmark::DoNotOptimize(total);
    }
}

void deviations(benchmark::State& state, int threads)
{
    CarPaintBTF& btf = flakes();
    LUMERIX::utils::ThreadBudget budget(threadsOf(threads));
    for (auto _ : state) {
        btf.resynthesize(false, nullptr);
        benchmark::DoNotOptimize(btf.patchOrder.data());
    }
    state.counters["threads"] = threadsOf(threads);
}

// Timed by hand like the measured side (whose name then ends alike, so that
// the ratio script pairs them).
void baselineBoxPyramid(benchmark::State& state)
{
    const CarPaintBTF& btf = flakes();
    std::vector<std::vector<Texture<half>>> levels;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        levels.assign(6, std::vector<Texture<half>>(kPatches));
        for (std::size_t j = 0; j < kPatches; ++j) {
            const Texture<half>* finer = &btf.patches[j];
            for (std::size_t l = 0; l < 6; ++l) {
                Texture<half>& t = levels[l][j];
                const std::size_t w = finer->width() / 2, h = finer->height() / 2;
                t.resize(w, h, 1, kChannels);
                for (std::size_t y = 0; y < h; ++y)
                    for (std::size_t x = 0; x < w; ++x)
                        for (std::size_t c = 0; c < kChannels; ++c) {
                            const float s = static_cast<float>(finer->texel(2 * x, 2 * y)[c]) +
                                            static_cast<float>(finer->texel(2 * x + 1, 2 * y)[c]) +
                                            static_cast<float>(finer->texel(2 * x, 2 * y + 1)[c]) +
                                            static_cast<float>(finer->texel(2 * x + 1, 2 * y + 1)[c]);
                            t.texel(x, y)[c] = half(0.25f * s);
                        }
                finer = &t;
            }
        }
        benchmark::DoNotOptimize(levels.data());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
}

void mipChain(benchmark::State& state, int threads)
{
    CarPaintBTF& btf = flakes();
    LUMERIX::utils::ThreadBudget budget(threadsOf(threads));
    for (auto _ : state) {
        btf.patchMipLevels.clear();
        const auto t0 = std::chrono::steady_clock::now();
        btf.resynthesize(false, nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        btf.patchMipLevels.clear();
        const auto t2 = std::chrono::steady_clock::now();
        btf.resynthesize(true, nullptr);
        const auto t3 = std::chrono::steady_clock::now();
        const std::chrono::duration<double> mips = (t3 - t2) - (t1 - t0);
        state.SetIterationTime(std::max(mips.count(), 0.0));
        benchmark::DoNotOptimize(btf.patchMipLevels.data());
    }
    state.counters["threads"] = threadsOf(threads);
}

} // namespace

BENCHMARK(baselineSum)->Name("Resynthesize/baseline_sum/10000x64x64x3")->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deviations, one, 1)->Name("Resynthesize/deviation_1thread/10000x64x64x3")->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deviations, two, 2)->Name("Resynthesize/deviation_2threads/10000x64x64x3")->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deviations, all, 0)->Name("Resynthesize/deviation_allthreads/10000x64x64x3")->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineBoxPyramid)->Name("MipChain/baseline_box2x2/10000x64x64x3")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mipChain, one, 1)->Name("MipChain/resynthesize_1thread/10000x64x64x3")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mipChain, all, 0)->Name("MipChain/resynthesize_allthreads/10000x64x64x3")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
