// The Gaussian lobes of one anisotropic GGX level, on 1 thread (the
// baseline), 2 threads and all threads: a level of 512 texels, fitted texel
// by texel (rows are the unit of work), and a 1024² level, clustered by
// k-means into 48 clusters and fitted once per cluster (clusters are the unit
// of work of the fit; the k-means labelling runs in parallel over rows).

#include <LUMERIX/brdf/BrdfModelInfo.h>
#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/fitting/GaussianLobeConversion.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/ThreadBudget.h>
#include <Wvf/RepresentationParameters.h>
#include <Wvf/resource/Resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace LUMERIX::fitting::gaussian;
using LUMERIX::brdf::BrdfModelInfo;
using LUMERIX::brdf::Svbrdf;
using LUMERIX::utils::Texture;
using wvf::resource::Resource;

struct Level {
    Svbrdf svbrdf;
    BrdfModelInfo gaussian;

    Level(std::size_t width, std::size_t height)
    {
        BrdfModelInfo ggx;
        ggx.model = wvf::ESpecularModel::fromIndex(6);
        ggx.anisotropic = true;
        ggx.fresnel = true;
        ggx.fresnelVariant = wvf::EFresnelVariant::fromIndex(0);
        svbrdf.setModelInfo(ggx);
        Texture<float> roughness;
        roughness.resize(width, height, 1, 2);
        for (std::size_t i = 0; i < width * height; ++i) {
            // Brushed-metal-like: a smooth field of anisotropic roughness.
            const float u = std::fmod(static_cast<float>(i) * 0.618034f, 1.0f);
            const float v = std::fmod(static_cast<float>(i) * 0.754878f + 0.3f, 1.0f);
            roughness.data()[2 * i] = 0.05f + 0.2f * u;
            roughness.data()[2 * i + 1] = 0.1f + 0.3f * v;
        }
        auto resource = std::make_shared<Resource>(0, Resource::Other, 10.0, 10.0);
        resource->addEntry(std::make_shared<Resource::TextureLevels>(1, std::move(roughness)), {}, {});
        svbrdf.resourceAt(wvf::resource::SpecularLobes) = resource;
        gaussian.anisotropic = true;
        gaussian.numGaussLobes = 3;
        gaussian.numGaussParams = 4;
        gaussian.gaussThetaAngles = {0.0f};
    }
};

const Level& level(int which)
{
    static const Level small(32, 16);
    static const Level large(1024, 1024);
    return which == 0 ? small : large;
}

void run(benchmark::State& state, int threads, int which)
{
    const int count = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    LUMERIX::utils::ThreadBudget budget(count);
    const Level& l = level(which);
    std::vector<Texture<float>> lobes, integrals;
    int origin = 0;
    double size[2];
    for (auto _ : state) {
        computeGaussianLobes(l.svbrdf, lobes, integrals, origin, size, l.gaussian, true, nullptr);
        benchmark::DoNotOptimize(lobes.front().data());
    }
    state.counters["threads"] = count;
}

void baseline(benchmark::State& state) { run(state, 1, static_cast<int>(state.range(0))); }
void twoThreads(benchmark::State& state) { run(state, 2, static_cast<int>(state.range(0))); }
void allThreads(benchmark::State& state) { run(state, 0, static_cast<int>(state.range(0))); }

} // namespace

// Argument 0: the 512-texel level; 1: the 1024² level.
BENCHMARK(baseline)->Name("LobeLevels/baseline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(twoThreads)->Name("LobeLevels/threads2")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(allThreads)->Name("LobeLevels/threadsAll")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
