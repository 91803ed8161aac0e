// Environment preparation: the diffuse prefilter of a 256 x 128 map against a
// brute-force irradiance sum over every texel (with the largest relative
// difference as a counter) at 1, 2 and all threads and from its cache file,
// and the light assignment of a 4096 x 2048 map with the k-d tree against a
// brute-force nearest of 16 directions.
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/LightExtraction.h>
#include <LUMERIX/mview/utils/SphericalFilter.h>

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

using namespace LUMERIX::mview;
using FloatImage = LUMERIX::utils::Texture<float>;

namespace {

// Builds synthetic latitude-longitude maps and times two jobs on them: smoothing a map into
// diffuse lighting and dividing a map among light directions. Each job has a slow direct method
// beside the fast one, and the fast result is also checked against it once the timed loop has
// ended. The counters carry that check, so a speed-up that changes the result shows up in the same
// report.
constexpr double kPi = 3.14159265358979323846;

// Noise over a base of 0.5 plus one bright spot at polar angle 0.8 and azimuth 2.0, weighted 1, 2
// and 3 in the channels. In the 256 x 128 map the spot peaks at column 81, row 32. The fixed seed
// makes each call with the same size return the same map, and no value falls below 0.5.
FloatImage environment(std::size_t w, std::size_t h)
{
    FloatImage t;
    t.resize(w, h, 1, 3);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(0.0f, 0.2f);
    for (std::size_t j = 0; j < h; ++j) {
        for (std::size_t i = 0; i < w; ++i) {
            const double theta = (j + 0.5) * kPi / h, phi = (i + 0.5) * 2 * kPi / w;
            const float sun = static_cast<float>(20.0 * std::exp(-40.0 * (std::pow(theta - 0.8, 2) + std::pow(phi - 2.0, 2))));
            for (int c = 0; c < 3; ++c)
                t.texel(i, j)[c] = 0.5f + noise(random) + sun * (c + 1);
        }
    }
    return t;
}

// Sums radiance times cosine times solid angle for each output direction. There is no division by
// pi, so a constant map of 1 comes out near pi. A 64 x 32 output from a 256 x 128 map visits about
// 67 million texel pairs.
void bruteForceDiffuse(const FloatImage& env, FloatImage& out)
{
    const std::size_t w = env.width(), h = env.height();
    for (std::size_t oj = 0; oj < out.height(); ++oj) {
        for (std::size_t oi = 0; oi < out.width(); ++oi) {
            const double ot = (oj + 0.5) * kPi / out.height(), op = (oi + 0.5) * 2 * kPi / out.width();
            const double n[3] = {std::sin(ot) * std::cos(op), std::sin(ot) * std::sin(op), std::cos(ot)};
            double sum[3] = {0, 0, 0};
            for (std::size_t j = 0; j < h; ++j) {
                const double t = (j + 0.5) * kPi / h;
                // Exact solid angle of a texel in row j. It shrinks towards the poles, and over
                // the whole map the texels add up to 4 pi.
                const double dOmega = (2 * kPi / w) * (std::cos(j * kPi / h) - std::cos((j + 1) * kPi / h));
                for (std::size_t i = 0; i < w; ++i) {
                    const double p = (i + 0.5) * 2 * kPi / w;
                    const double c = n[0] * std::sin(t) * std::cos(p) + n[1] * std::sin(t) * std::sin(p) + n[2] * std::cos(t);
                    // Texels behind the output direction contribute nothing.
                    if (c > 0.0) {
                        for (int k = 0; k < 3; ++k)
                            sum[k] += env.texel(i, j)[k] * c * dOmega;
                    }
                }
            }
            for (int k = 0; k < 3; ++k)
                out.texel(oi, oj)[k] = static_cast<float>(sum[k]);
        }
    }
}

const FloatImage& smallEnvironment()
{
    static const FloatImage env = environment(256, 128);
    return env;
}

void bruteForce(benchmark::State& state)
{
    FloatImage out;
    out.resize(64, 32, 1, 3);
    for (auto _ : state) {
        bruteForceDiffuse(smallEnvironment(), out);
        benchmark::DoNotOptimize(out.data());
    }
}

// Building and completing the pyramid are timed together with the filter, as all three steps stand
// inside the loop. A thread count of 0 means all hardware threads.
void filtered(benchmark::State& state, int threads)
{
    LUMERIX::utils::ThreadBudget budget(threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency()));
    FloatImage out, reference;
    out.resize(64, 32, 1, 3);
    reference.resize(64, 32, 1, 3);
    for (auto _ : state) {
        LatLongPyramid pyramid = makeLatLongPyramid(smallEnvironment());
        completeLatLongPyramid(pyramid);
        SphericalFilter::diffuse(pyramid, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Computed after the loop, so the reference does not count towards the time.
    bruteForceDiffuse(smallEnvironment(), reference);
    double worst = 0.0;
    for (std::size_t i = 0; i < out.elementCount(); ++i)
        worst = std::max(worst, std::fabs(out.data()[i] / reference.data()[i] - 1.0));
    state.counters["ratio_max_rel_diff_to_bruteforce"] = worst;
}

// Runs the prefilter once to fill the cache folder, then times the same call with the same base
// path and arguments. Making the pyramid remains part of each timed pass.
void cacheHit(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lx_env_bench_cache";
    std::filesystem::create_directories(folder);
    const std::wstring base = (folder / "env.0000000000000000").wstring();
    {
        // The inner scope destroys this pyramid and cube, so the timed passes start from new
        // objects and share only the folder.
        LatLongPyramid pyramid = makeLatLongPyramid(smallEnvironment());
        CubeMapTexture cube(0.125f);
        cube.prefilter(pyramid, 1, base, false);
    }
    for (auto _ : state) {
        LatLongPyramid pyramid = makeLatLongPyramid(smallEnvironment());
        CubeMapTexture cube(0.125f);
        cube.prefilter(pyramid, 1, base, false);
        benchmark::DoNotOptimize(cube.latLongImage().data());
    }
    std::filesystem::remove_all(folder);
}

const FloatImage& largeEnvironment()
{
    static const FloatImage env = environment(4096, 2048);
    return env;
}

// The light directions are extracted once, before the timing, and both methods work from them.
void assign(benchmark::State& state, bool brute)
{
    std::vector<std::array<float, 3>> directions;
    std::vector<std::vector<float>> colors, otherColors;
    std::vector<float> angles, otherAngles;
    extractEnvironmentLights(largeEnvironment(), 16, directions, colors, angles);
    for (auto _ : state) {
        assignVoronoiLights(largeEnvironment(), directions, colors, angles, brute);
        benchmark::DoNotOptimize(angles.data());
    }
    // Runs the opposite method on the same directions, into separate outputs that leave the timed
    // results intact for the comparison.
    assignVoronoiLights(largeEnvironment(), directions, otherColors, otherAngles, !brute);
    // Compares the floats exactly, without a tolerance: one differing value turns the counter from
    // 1 to 0.
    state.counters["ratio_same_result_as_other"] = (colors == otherColors && angles == otherAngles) ? 1.0 : 0.0;
}

} // namespace

BENCHMARK(bruteForce)->Name("DiffusePrefilter/baseline_bruteforce/256x128")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filtered, one, 1)->Name("DiffusePrefilter/filter_1thread/256x128")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filtered, two, 2)->Name("DiffusePrefilter/filter_2threads/256x128")->UseRealTime()->Unit(benchmark::kMillisecond);
// The 0 is turned into the hardware thread count inside filtered.
BENCHMARK_CAPTURE(filtered, all, 0)->Name("DiffusePrefilter/filter_allthreads/256x128")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cacheHit)->Name("DiffusePrefilter/cache_hit/256x128")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assign, brute, true)->Name("LightAssign/baseline_bruteforce/4096x2048")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assign, tree, false)->Name("LightAssign/kdtree/4096x2048")->UseRealTime()->Unit(benchmark::kMillisecond);
