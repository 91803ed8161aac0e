// Applying colour transforms to 16 Mpixels of packed RGB: the 3 x 3 transform
// against Eigen's product of a Map of the same pixels with the matrix, and
// the identity against memcpy of the same bytes (and in place, where it
// should cost nothing).

#include <Wvf/resource/ColorTransform.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace wvf::resource;

// 16 << 20 is 16,777,216 pixels, so a buffer of three floats per pixel takes 192 MiB. The
// benchmarks all draw their input from pixels() and do their allocation before the timed loop, so
// that a loop times only the transform or its baseline.
constexpr int kPixels = 16 << 20;

// The first call fills the vector and later calls return the same one, so the benchmarks read
// identical values. The fixed seed repeats them from run to run. Callers share this storage and
// must not write to it.
const std::vector<float>& pixels()
{
    static std::vector<float> data;
    if (data.empty()) {
        data.resize(3 * static_cast<std::size_t>(kPixels));
        std::mt19937 random(5);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (float& v : data) {
            v = value(random);
        }
    }
    return data;
}

// Each row holds what one input channel adds to the three outputs, since the baseline multiplies a
// pixel as a row vector from the left. A pixel (1, 0, 0) gives (0.4124, 0.2126, 0.0193), and (1,
// 1, 1) gives the column sums, 1.0 in the middle.
const float kMatrix[9] = {0.4124f, 0.2126f, 0.0193f, 0.3576f, 0.7152f, 0.1192f, 0.1805f, 0.0722f, 0.9505f};

void baselineEigenMap(benchmark::State& state)
{
    const std::vector<float>& in = pixels();
    std::vector<float> out(in.size());
    using Rows = Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor>;
    const Eigen::Map<const Eigen::Matrix<float, 3, 3, Eigen::RowMajor>> m(kMatrix);
    for (auto _ : state) {
        Eigen::Map<const Rows> a(in.data(), kPixels, 3);
        Eigen::Map<Rows> b(out.data(), kPixels, 3);
        // noalias() lets Eigen write straight into b without a temporary, which is correct only
        // because in and out are separate buffers.
        b.noalias() = a * m;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The cast comes first so that the whole product is computed in 64 bits.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels * 3 * 4);
}

void applyTrichromatic(benchmark::State& state)
{
    const std::vector<float>& in = pixels();
    std::vector<float> out(in.size());
    const TrichromaticColorTransform t(kMatrix);
    for (auto _ : state) {
        const bool ok = t.apply(ColorRange(in.data(), in.data() + in.size()), ColorRange(out.data(), out.data() + out.size()));
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels * 3 * 4);
}

void baselineMemcpy(benchmark::State& state)
{
    const std::vector<float>& in = pixels();
    std::vector<float> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels * 3 * 4);
}

void applyIdentity(benchmark::State& state)
{
    const std::vector<float>& in = pixels();
    std::vector<float> out(in.size());
    const IdentityColorTransform t(3);
    for (auto _ : state) {
        const bool ok = t.apply(ColorRange(in.data(), in.data() + in.size()), ColorRange(out.data(), out.data() + out.size()));
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels * 3 * 4);
}

void applyIdentityInPlace(benchmark::State& state)
{
    // A copy, because the transform's output range is this same buffer and the shared pixels must
    // stay unchanged.
    std::vector<float> data = pixels();
    const IdentityColorTransform t(3);
    for (auto _ : state) {
        const bool ok =
            t.apply(ColorRange(data.data(), data.data() + data.size()), ColorRange(data.data(), data.data() + data.size()));
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
}

} // namespace

// The iteration count is fixed, so the library does not search for one, and wall-clock time is
// reported, which also covers work done on other threads.
BENCHMARK(baselineEigenMap)->Name("ColorTransform3x3/baseline_EigenMap")->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(applyTrichromatic)->Name("ColorTransform3x3/apply")->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(baselineMemcpy)->Name("ColorIdentity/baseline_memcpy")->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(applyIdentity)->Name("ColorIdentity/apply")->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(applyIdentityInPlace)->Name("ColorIdentity/applyInPlace")->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
