// Merging the entries of a resource (filtered sampling of every entry at each
// texel) beside a plain resampling of the same texels to a physical size.

#include <Wvf/resource/Resource.h>

#include <LUMERIX/utils/TextureSampling.h>
#include <LUMERIX/utils/Texture.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using LUMERIX::utils::Texture;
using wvf::resource::Resource;

constexpr std::size_t kSize = 2048;

Texture<float> filled(std::size_t channels, float base)
{
    Texture<float> t;
    t.resize(kSize, kSize, 1, channels);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = base + static_cast<float>(i % 97) * 0.01f;
    return t;
}

// Two entries of 2048 x 2048 texels, three and one channels.
const Resource& twoEntries()
{
    static const Resource r = [] {
        Resource res(0, Resource::Other, 10.0, 10.0);
        res.addEntry(std::make_shared<Resource::TextureLevels>(1, filled(3, 0.5f)), {}, {});
        res.addEntry(std::make_shared<Resource::TextureLevels>(1, filled(1, 0.25f)), {}, {});
        return res;
    }();
    return r;
}

void baselineResampleToPhysicalSize(benchmark::State& state)
{
    const Texture<float> source = filled(4, 0.5f);
    Texture<float> target;
    for (auto _ : state) {
        LUMERIX::utils::resampleToPhysicalSize(source, 10.0, 10.0, 20.0, 20.0, target, kSize, kSize);
        benchmark::DoNotOptimize(target.data());
    }
}

void mergeEntries(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Resource r(twoEntries());
        state.ResumeTiming();
        benchmark::DoNotOptimize(r.mergeEntries());
    }
}

} // namespace

BENCHMARK(baselineResampleToPhysicalSize)
    ->Name("ResourceMerge/baseline_resampleToPhysicalSize")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(mergeEntries)->Name("ResourceMerge/mergeEntries")->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
