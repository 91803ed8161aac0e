// Packing a 1024 x 1024 interpolation table (the light grid of a car paint)
// into its look-up index texture writes six half values per cell: three
// sample indices and three weights. The baseline converts as many floats to
// half with Imath, the conversion the packing cannot avoid.

#include <LUMERIX/decode/TextureDecoding.h>
#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using LUMERIX::utils::HemisphereLerp;

namespace {

constexpr int kGrid = 1024;
constexpr std::size_t kValues = std::size_t(kGrid) * kGrid * 6;
constexpr int kSamples = 1500;

// Records for every cell of the disc, with indices spread over the samples
// and weights that add up to 1.
const HemisphereLerp<float>& table()
{
    static const HemisphereLerp<float> t = [] {
        std::vector<HemisphereLerp<float>::Record> records;
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) {
                const double u = (x + 0.5) / kGrid - 0.5;
                const double v = (y + 0.5) / kGrid - 0.5;
                if (u * u + v * v >= 0.25)
                    continue;
                const int k = static_cast<int>(records.size() % (kSamples - 2));
                const float a = static_cast<float>(x) / kGrid;
                const float b = static_cast<float>(y) / kGrid * (1.0f - a);
                records.push_back({{k, k + 1, k + 2}, {a, b, 1.0f - a - b}});
            }
        HemisphereLerp<float> lerp;
        lerp.setTable(kGrid, records);
        lerp.setPoints(std::vector<float>(2 * kSamples, 0.5f));
        return lerp;
    }();
    return t;
}

class Decoder : public LUMERIX::decode::TextureDecoder {
public:
    void getProperties(LUMERIX::decode::ShaderParameterMap&) override {}
    int getNumTextures() override { return 0; }
    LUMERIX::decode::DecodedTexture& getTexture(int) override { return m_none; }
    const LUMERIX::decode::DecodedTexture& getTexture(int) const override { return m_none; }
    std::string getShaderSource() override { return std::string(); }

private:
    LUMERIX::decode::DecodedTexture m_none;
};

void baselineFloatToHalf(benchmark::State& state)
{
    std::vector<float> source(kValues);
    for (std::size_t i = 0; i < kValues; ++i)
        source[i] = static_cast<float>(i % 2047) * ((i / 3) % 2 ? 1.0f : 1.0f / 2047.0f);
    std::vector<half> target(kValues);
    for (auto _ : state) {
        const float* s = source.data();
        half* d = target.data();
        for (std::size_t i = 0; i < kValues; ++i)
            d[i] = half(s[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kValues));
}

void packStacked(benchmark::State& state)
{
    const HemisphereLerp<float>& t = table();
    Decoder decoder;
    decoder.targetSystem = LUMERIX::decode::kTargetDesktopGL;
    LUMERIX::decode::DecodedTexture out;
    out.halfLevels.resize(1);
    LUMERIX::decode::packLookupIndexTexture(decoder, t, false, out, false, false);   // allocate once
    for (auto _ : state) {
        LUMERIX::decode::packLookupIndexTexture(decoder, t, false, out, false, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kValues));
}

} // namespace

BENCHMARK(baselineFloatToHalf)->Name("LookupIndex/baseline_floatToHalf/1024")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(packStacked)->Name("LookupIndex/packLookupIndexTexture/1024")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
