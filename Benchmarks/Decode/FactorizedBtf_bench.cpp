// The factorised BTF decoders' hot paths, each beside the plain work it
// cannot avoid:
//   - the Y spatial texture of a 1024 x 1024 full-matrix factorisation with
//     36 factors, beside Imath's float-to-half conversion of the same floats;
//   - DfmfCPU::eval (nine angular samples of three channels), beside a plain
//     loop of the same nine dot products of each channel at precomputed rows.
// The decoders are filled in memory (random factors, fixed seed): the file
// reading is measured by the Wvf benchmarks.

#include <LUMERIX/decode/DfmfCPU.h>
#include <LUMERIX/decode/DfmfTextures.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kSide = 1024;
constexpr std::size_t kYFactors = 36;
constexpr std::size_t kViews = 16;
constexpr std::size_t kLights = 16;

LUMERIX::btf::MFStore<float> randomStore(std::size_t rows, std::size_t cols, std::size_t comps, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    LUMERIX::btf::MFStore<float> m;
    m.rows = rows;
    m.cols = cols;
    m.components = comps;
    m.left.resize(rows * comps);
    m.right.resize(cols * comps);
    for (float& v : m.left)
        v = d(rng);
    for (float& v : m.right)
        v = d(rng);
    return m;
}

const LUMERIX::btf::MFStore<float>& largeY()
{
    static const auto m = randomStore(4, kSide * kSide, kYFactors, 29);
    return m;
}

void baselineFloatToHalf(benchmark::State& state)
{
    const auto& m = largeY();
    std::vector<half> out(m.right.size());
    for (auto _ : state) {
        const float* src = m.right.data();
        for (std::size_t i = 0, n = m.right.size(); i < n; ++i)
            out[i] = half(src[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void spatialTexture(benchmark::State& state)
{
    const auto& m = largeY();
    LUMERIX::decode::DfmfTextures d;
    d.spatialWidth = kSide;
    d.spatialHeight = kSide;
    d.flipV = false;
    LUMERIX::utils::Texture<half> out;
    // Once before the timing, so the output's pages exist as the baseline's do.
    d.spatialTexture(m, kYFactors, true, out);
    for (auto _ : state) {
        d.spatialTexture(m, kYFactors, true, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// A decoder over 16 views and 16 lights of 64 x 64 texels with built
// interpolation tables.
struct EvalFixture {
    EvalFixture()
    {
        d.viewCount = kViews;
        d.lightCount = kLights;
        const std::size_t texels = 64 * 64;
        d.matrices = {randomStore(kViews * kLights, texels, kYFactors, 1), randomStore(kViews * kLights, texels, 4, 2),
                      randomStore(kViews * kLights, texels, 4, 3)};
        d.widthPixels = d.heightPixels = 64;
        d.spatialWidth = d.spatialHeight = 64;
        d.flipV = false;
        d.gamma = 0.5f;
        std::vector<float> dirs;
        for (std::size_t i = 0; i < kViews; ++i) {
            const float theta = 1.2f * std::sqrt(float(i) / float(kViews - 1));
            const float phi = 2.399963f * float(i);
            dirs.insert(dirs.end(), {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
        }
        d.viewLerp.setGridSize(256);
        d.lightLerp.setGridSize(256);
        d.viewLerp.buildFromPoints(dirs);
        d.lightLerp.buildFromPoints(dirs);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < 4096; ++i)
            uvs.push_back({u(rng), u(rng)});
    }
    LUMERIX::decode::DfmfCPU d;
    std::vector<std::array<float, 2>> uvs;
};

EvalFixture& evalFixture()
{
    static EvalFixture f;
    return f;
}

const float kLight[3] = {0.3f, 0.2f, 0.93273791f};
const float kView[3] = {-0.1f, 0.4f, 0.91104336f};

void baselineDotProducts(benchmark::State& state)
{
    EvalFixture& f = evalFixture();
    // The rows the directions select, found before the timing.
    std::int32_t vi[3], li[3];
    float vw[3], lw[3];
    float u = 0, v = 0;
    LUMERIX::decode::directionToSquare(kView, u, v);
    LUMERIX::decode::lerpCell(f.d.viewLerp, u, v, vi, vw);
    LUMERIX::decode::directionToSquare(kLight, u, v);
    LUMERIX::decode::lerpCell(f.d.lightLerp, u, v, li, lw);
    std::size_t rows[9];
    float weights[9];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            rows[a * 3 + b] = std::size_t(vi[a]) * kLights + std::size_t(li[b]);
            weights[a * 3 + b] = vw[a] * lw[b];
        }
    const auto& Y = f.d.matrices[0];
    const auto& U = f.d.matrices[1];
    const auto& V = f.d.matrices[2];
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& uv = f.uvs[i++ & 4095];
        const std::size_t t = std::size_t(uv[1] * 63.0f) * 64 + std::size_t(uv[0] * 63.0f);
        float sum[3] = {0, 0, 0};
        for (int k = 0; k < 9; ++k) {
            float y = Y.dot(rows[k], t, kYFactors);
            const float uu = U.dot(rows[k], t, 4) * y * y;
            const float vv = V.dot(rows[k], t, 4) * y * y;
            y *= y;
            sum[0] += weights[k] * y;
            sum[1] += weights[k] * uu;
            sum[2] += weights[k] * vv;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void eval(benchmark::State& state)
{
    EvalFixture& f = evalFixture();
    std::size_t i = 0;
    float rgb[3];
    for (auto _ : state) {
        f.d.eval(rgb, nullptr, kLight, kView, f.uvs[i++ & 4095].data());
        benchmark::DoNotOptimize(rgb);
    }
}

} // namespace

BENCHMARK(baselineFloatToHalf)->Name("FactorizedBtfSpatial/baseline_floatToHalf/1024")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(spatialTexture)->Name("FactorizedBtfSpatial/spatialTextureY/1024")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineDotProducts)->Name("FactorizedBtfEval/baseline_nineDotProducts")->UseRealTime();
BENCHMARK(eval)->Name("FactorizedBtfEval/DfmfCPU_eval")->UseRealTime();
BENCHMARK_MAIN();
