// k-means on a 512 x 512 texture with 3 channels and 32 clusters, on one, two
// and all cores; the single-core run is the baseline, so the printed ratios
// are the inverse speed-ups.

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureKMeans.h>

#include <benchmark/benchmark.h>
#include <omp.h>

#include <random>
#include <vector>

using LUMERIX::utils::Texture;

namespace {

Texture<float> makeTexture(std::size_t size)
{
    Texture<float> t;
    t.resize(size, size, 1, 3);
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = u(gen);
    return t;
}

void kmeans(benchmark::State& state, int threads)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const Texture<float> texture = makeTexture(size);
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
    Texture<int> labels;
    std::vector<float> centres;
    for (auto _ : state) {
        // No subsampling (the budget exceeds the texel count), 10 iterations.
        const float score = LUMERIX::utils::textureKMeans(texture, labels, centres, 32, 10, 1, 1 << 30, nullptr);
        benchmark::DoNotOptimize(score);
    }
    omp_set_num_threads(previous);
    state.counters["threads"] = threads > 0 ? threads : omp_get_num_procs();
}

} // namespace

BENCHMARK_CAPTURE(kmeans, one, 1)->Name("KMeans/baseline_1_thread")->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(kmeans, two, 2)->Name("KMeans/2_threads")->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(kmeans, all, 0)->Name("KMeans/all_threads")->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
