// Halving and area resampling of a 4096 x 4096 texture, with memcpy of the
// source bytes as the memory-bandwidth yardstick (bytes_per_second is the
// source size over the time).

#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/TextureSampling.h>

#include <benchmark/benchmark.h>

#include <cstring>

using namespace LUMERIX::utils;

namespace {

constexpr std::size_t kSize = 4096;

// Keeps one texture per element type and refills it when another channel count is asked for. A
// reference from an earlier call then shows the new contents, so do not hold one across such a
// call. The registrations below use 3 channels for float and 4 for half.
template <typename T>
const Texture<T>& source(std::size_t channels)
{
    static Texture<T> t;
    if (t.channels() != channels) {
        Texture<float> f;
        f.resize(kSize, kSize, 1, channels);
        // Scatters the values over 0 to 0.999 in a repeatable way. With a 64-bit size_t, i = 1
        // gives 0.761 and i = 2 gives 0.522.
        for (std::size_t i = 0; i < f.elementCount(); ++i)
            f.data()[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
        t.assignFromFloat(f, false);
    }
    return t;
}

template <typename T>
void baselineMemcpy(benchmark::State& state)
{
    const Texture<T>& s = source<T>(static_cast<std::size_t>(state.range(0)));
    // 192 MiB for float with 3 channels and 128 MiB for half with 4, so each kind of resampling
    // has its own baseline of the same size.
    const std::size_t bytes = s.elementCount() * sizeof(T);
    Texture<T> d;
    d.resize(s.width(), s.height(), s.depth(), s.channels());
    std::memset(static_cast<void*>(d.data()), 0, bytes);
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(d.data()), s.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The target size comes from BENCHMARK_CAPTURE and the channel count from Arg. The untimed first
// call sizes d before the loop starts.
void boxResample(benchmark::State& state, std::size_t w, std::size_t h)
{
    const Texture<float>& s = source<float>(static_cast<std::size_t>(state.range(0)));
    Texture<float> d;
    resampleBox(s, w, h, d);
    for (auto _ : state) {
        resampleBox(s, w, h, d);
        benchmark::ClobberMemory();
    }
    // The source size is reported whatever the target size, so the rate can be set against the
    // baseline's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.elementCount() * sizeof(float)));
}

void halveHalf(benchmark::State& state)
{
    const Texture<half>& s = source<half>(static_cast<std::size_t>(state.range(0)));
    Texture<half> d;
    // The target comes first here, while resampleBox takes it last.
    downsample2x(d, s);
    for (auto _ : state) {
        downsample2x(d, s);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.elementCount() * sizeof(half)));
}

} // namespace

// Float textures with 3 channels (suffix "4096x3").
BENCHMARK_TEMPLATE(baselineMemcpy, float)
    ->Name("Resample/baseline_memcpy/4096x3")
    ->Arg(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// 2048 x 2048, so each target texel covers exactly 2 x 2 source texels.
BENCHMARK_CAPTURE(boxResample, halve, kSize / 2, kSize / 2)
    ->Name("Resample/boxHalve/4096x3")
    ->Arg(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The ratios are not whole: 4096 / 1500 is about 2.73 and 4096 / 1100 about 3.72, so target texels
// cover source texels partly, unlike in the halving case.
BENCHMARK_CAPTURE(boxResample, area, 1500, 1100)
    ->Name("Resample/boxArea1500x1100/4096x3")
    ->Arg(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Half textures with 4 channels, halved 2 x 2 as for image pyramids.
BENCHMARK_TEMPLATE(baselineMemcpy, half)
    ->Name("Halve/baseline_memcpy/4096x4")
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(halveHalf)->Name("Halve/downsample2x/4096x4")->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
