// Element conversions over 64 MiB of floats against memcpy of the same bytes.

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <benchmark/benchmark.h>

#include <cstring>

using LUMERIX::utils::Texture;

namespace {

constexpr std::size_t kBytes = std::size_t(64) << 20;
// 16,777,216 floats, which source() lays out as 4096 x 1024 texels of 4 channels.
constexpr std::size_t kFloats = kBytes / sizeof(float);

const Texture<float>& source()
{
    // Built on the first call and then shared unchanged, so every benchmark here reads the same
    // values.
    static const Texture<float> t = [] {
        Texture<float> s;
        s.resize(4096, kFloats / 4096 / 4, 1, 4);
        // The ramp runs from -0.1 (i = 0) through 0.5 (i = 510) to 1.1 (i = 1020) and repeats, so
        // the input has values on both sides of the 0..1 range as well as inside it.
        for (std::size_t i = 0; i < s.elementCount(); ++i)
            s.data()[i] = static_cast<float>(i % 1021) / 1020.0f * 1.2f - 0.1f;
        return s;
    }();
    return t;
}

void baselineMemcpy(benchmark::State& state)
{
    const Texture<float>& s = source();
    Texture<float> d;
    d.resize(s.width(), s.height(), s.depth(), s.channels());
    // Writes to the target once before the timing, so the loop does not pay for the first touch of
    // its pages.
    std::memset(d.data(), 0, kBytes);
    for (auto _ : state) {
        std::memcpy(d.data(), s.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

template <typename T>
void convertFromFloat(benchmark::State& state)
{
    const Texture<float>& s = source();
    Texture<T> d;
    d.assignFromFloat(s, true);   // allocate and touch once
    for (auto _ : state) {
        d.assignFromFloat(s, true);
        benchmark::ClobberMemory();
    }
    // Counts source bytes, although the half result is only 32 MiB and the unsigned char result 16
    // MiB. That keeps the rates directly comparable with the memcpy baseline.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

} // namespace

BENCHMARK(baselineMemcpy)->Name("Convert/baseline_memcpy/64MiB")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(convertFromFloat<half>)->Name("Convert/floatToHalf/64MiB")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(convertFromFloat<unsigned char>)
    ->Name("Convert/floatToUChar/64MiB")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
