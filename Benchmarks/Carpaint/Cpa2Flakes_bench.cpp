// The car paint 2 flake texture array: 32 rows of 8 slices of 256 x 256
// texels with 3 half channels (about 100 MB), built into its 8-level mip
// chain of 3 x 3 Gaussian reductions by the texture decoder's row loop at 1,
// 2 and all threads, beside a plain single-threaded 2 x 2 box pyramid of the
// same data into the same layout (target: at most 3x the baseline on one
// thread; the thread rows give the loop's speed-up).

#include <LUMERIX/decode/Cpa2Textures.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <benchmark/benchmark.h>

#include <random>
#include <thread>
#include <vector>

using LUMERIX::utils::Texture;

namespace {

constexpr std::size_t kRows = 32;
constexpr std::size_t kSlices = 8;
constexpr std::size_t kSize = 256;
constexpr std::size_t kChannels = 3;
// The edge halves from 256 at level 0 to 256 >> 7 = 2 at level 7, so each level that is reduced
// further has an even edge.
constexpr int kLevels = 8;

// Filled on the first call, which both benchmarks make before their timed loops. The fixed seed
// keeps the texels the same from run to run.
const LUMERIX::cpa2::FlakeBtf& flakes()
{
    static const LUMERIX::cpa2::FlakeBtf btf = [] {
        LUMERIX::cpa2::FlakeBtf b;
        // These counts have to agree with the storage filled below: maxThetaI is the number of
        // rows, maxThetaF the number of slices in a row.
        b.numThetaF = b.numThetaI = b.maxThetaF = kSlices;
        b.maxThetaI = kRows;
        b.patchWidthMM = b.patchHeightMM = 1.0f;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 2.0f);
        b.rows.resize(kRows);
        for (Texture<half>& row : b.rows) {
            row.resize(kSize, kSize, kSlices, kChannels);
            for (std::size_t i = 0; i < row.elementCount(); ++i)
                row.data()[i] = half(u(rng));
        }
        return b;
    }();
    return btf;
}

// A request of 0 stands for all hardware threads; a positive one is taken as it is.
int threadsOf(int requested)
{
    return requested > 0 ? requested : static_cast<int>(std::thread::hardware_concurrency());
}

void baselineBoxPyramid(benchmark::State& state)
{
    const LUMERIX::cpa2::FlakeBtf& btf = flakes();
    std::vector<Texture<half>> levels(kLevels);
    for (auto _ : state) {
        for (std::size_t l = 0; l < kLevels; ++l)
            levels[l].resize(kSize >> l, kSize >> l, kRows * kSlices, kChannels);
        // Lays the rows end to end along the depth: row r starts at slice r * 8, so row 3 fills
        // slices 24 to 31. One flat copy per row is enough because row and level 0 share width,
        // height and channel count.
        for (std::size_t r = 0; r < kRows; ++r) {
            const Texture<half>& row = btf.rows[r];
            half* base = levels[0].texel(0, 0, r * kSlices);
            for (std::size_t i = 0; i < row.elementCount(); ++i)
                base[i] = row.data()[i];
        }
        // Each level is read from the one before it, so the order must be ascending. The depth
        // stays at 256 throughout, since the slices are separate images and are not averaged with
        // each other.
        for (std::size_t l = 1; l < kLevels; ++l) {
            const Texture<half>& finer = levels[l - 1];
            Texture<half>& t = levels[l];
            for (std::size_t z = 0; z < t.depth(); ++z)
                for (std::size_t y = 0; y < t.height(); ++y)
                    for (std::size_t x = 0; x < t.width(); ++x)
                        for (std::size_t c = 0; c < kChannels; ++c) {
                            // Texel x covers columns 2x and 2x + 1 of the finer level: x = 127 of
                            // level 1 reads columns 254 and 255, the last ones. The sum is kept in
                            // float, so rounding to half happens once per texel.
                            const float s = static_cast<float>(finer.texel(2 * x, 2 * y, z)[c]) +
                                            static_cast<float>(finer.texel(2 * x + 1, 2 * y, z)[c]) +
                                            static_cast<float>(finer.texel(2 * x, 2 * y + 1, z)[c]) +
                                            static_cast<float>(finer.texel(2 * x + 1, 2 * y + 1, z)[c]);
                            t.texel(x, y, z)[c] = half(0.25f * s);
                        }
        }
        benchmark::DoNotOptimize(levels.data());
    }
}

void gaussianLevels(benchmark::State& state, int threads)
{
    const LUMERIX::cpa2::FlakeBtf& btf = flakes();
    // Declared outside the loop so that the budget holds for every timed build.
    LUMERIX::utils::ThreadBudget budget(threadsOf(threads));
    std::vector<Texture<half>> levels;
    for (auto _ : state) {
        LUMERIX::decode::buildFlakeTextureLevels(btf, kLevels, false, levels);
        benchmark::DoNotOptimize(levels.data());
    }
    // Reports the resolved number, so the row that asks for 0 shows the real thread count.
    state.counters["threads"] = threadsOf(threads);
}

} // namespace

// Wall-clock time for all four rows: the default CPU time covers the main thread alone and would
// leave out work done on other threads.
BENCHMARK(baselineBoxPyramid)->Name("Cpa2FlakeArray/baseline_box2x2/32x8x256x256x3")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gaussianLevels, one, 1)->Name("Cpa2FlakeArray/gauss3x3_1thread/32x8x256x256x3")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gaussianLevels, two, 2)->Name("Cpa2FlakeArray/gauss3x3_2threads/32x8x256x256x3")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gaussianLevels, all, 0)->Name("Cpa2FlakeArray/gauss3x3_allthreads/32x8x256x256x3")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
