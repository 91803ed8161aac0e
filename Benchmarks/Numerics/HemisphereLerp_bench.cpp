// Building a hemisphere interpolation table on its 1024 x 1024 grid, beside a
// brute-force baseline that locates the same grid points by testing every
// triangle (the triangle found last first, then all others in order) on one
// thread. Both run once per configuration, so that their names (and thus the
// printed ratio) match.

#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/HemisphereTriangulation.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using LUMERIX::utils::HemisphereLerp;
using LUMERIX::utils::HemisphereTriangulation;

namespace {

// `count` directions spread over the hemisphere up to 80 degrees (a Fibonacci
// spiral on the spherical cap), as a measurement's light set would be.
std::vector<float> discPoints(int count)
{
    std::vector<float> directions;
    const double zMin = std::cos(80.0 * 3.14159265358979 / 180.0);
    for (int i = 0; i < count; ++i) {
        const double z = 1.0 - (1.0 - zMin) * (i + 0.5) / count;
        const double r = std::sqrt(1.0 - z * z);
        const double phi = 2.399963229728653 * i;
        directions.insert(directions.end(), {static_cast<float>(r * std::cos(phi)),
                                             static_cast<float>(r * std::sin(phi)), static_cast<float>(z)});
    }
    std::vector<float> disc;
    HemisphereLerp<float>::convertVectorsToPoints(directions, disc, LUMERIX::utils::kPointDisc);
    return disc;
}

void bruteForceLocate(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> points = discPoints(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        HemisphereTriangulation t(points, false);
        t.triangulate();
        const int triangles = static_cast<int>(t.triangleCount());
        int lastFound = -1;
        long found = 0;
        double w[3];
        for (int i = 0; i < n; ++i) {
            const float v = (i + 0.5f) / n;
            const float y = (v - 0.5f) * 2.0f;
            for (int j = 0; j < n; ++j) {
                const float u = (j + 0.5f) / n;
                const float x = (u - 0.5f) * 2.0f;
                if (!((1.0f - x * x - y * y) / (x * x + y * y + 1.0f) > 0.0f))
                    continue;
                if (lastFound >= 0 && t.barycentric(u, v, static_cast<std::size_t>(lastFound), w)) {
                    ++found;
                    continue;
                }
                for (int k = 1; k <= triangles; ++k) {
                    const int candidate = (lastFound + k) % triangles;
                    if (candidate != lastFound && t.barycentric(u, v, static_cast<std::size_t>(candidate), w)) {
                        lastFound = candidate;
                        ++found;
                        break;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

void buildTable(benchmark::State& state)
{
    const std::vector<float> points = discPoints(static_cast<int>(state.range(1)));
    HemisphereLerp<float> lerp;
    lerp.setGridSize(static_cast<int>(state.range(0)));
    lerp.setFadeToRim(true);
    for (auto _ : state) {
        lerp.build(points);
        benchmark::DoNotOptimize(lerp.records().data());
    }
}

} // namespace

BENCHMARK(bruteForceLocate)->Name("HemisphereLerp/baseline_brute_force")->Args({1024, 151})->Args({1024, 1000})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(buildTable)->Name("HemisphereLerp/build")->Args({1024, 151})->Args({1024, 1000})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
