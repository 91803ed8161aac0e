// The GPU textures of a car paint's flakes: 10,000 patches of 64 x 64 texels
// with 3 half channels and their mip levels, 13 views x 13 lights with maps
// of 8 x 8 entries.
//
// FlakeTextures/...: building the atlas images (one per mip level) and the
// synthesis texture, beside a plain memcpy of the same number of bytes into
// buffers allocated the same way (target: at most 2x the baseline).
//
// HalfRgb/...: the colour-matrix transform of the level-0 atlas in place,
// beside a plain Imath pass that converts every half to float and back
// (target: at least 0.5x the baseline's speed, so at most 2x its time).

#include <LUMERIX/carpaint/FlakeTextures.h>
#include <LUMERIX/carpaint/HalfRgb.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <Imath/half.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using LUMERIX::carpaint::CarPaintBTF;
using LUMERIX::utils::Texture;

namespace {

constexpr std::size_t kPatches = 10000;
constexpr std::size_t kSize = 64;
constexpr std::size_t kChannels = 3;
constexpr std::size_t kDirections = 13;
constexpr std::size_t kEntries = 8;

const CarPaintBTF& flakes()
{
    static const CarPaintBTF btf = [] {
        CarPaintBTF b;
        b.setup(kChannels, kSize, kSize, kSize * kEntries, kSize * kEntries, 11.811024f, false);
        std::vector<base::Vector3f> views, lights;
        for (std::size_t i = 0; i < kDirections; ++i) {
            const float t = 0.05f * static_cast<float>(i);
            views.emplace_back(std::sin(t), 0.0f, std::cos(t));
            const float lt = 0.1f + 0.06f * static_cast<float>(i), lp = 2.4f * static_cast<float>(i);
            lights.emplace_back(std::sin(lt) * std::cos(lp), std::sin(lt) * std::sin(lp), std::cos(lt));
        }
        b.setDirections(views, lights);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 2.0f);
        std::vector<Texture<half>> patches(kPatches);
        for (Texture<half>& p : patches) {
            p.resize(kSize, kSize, 1, kChannels);
            for (std::size_t i = 0; i < p.elementCount(); ++i)
                p.data()[i] = half(u(rng));
        }
        std::vector<std::uint32_t> table(kDirections * kDirections * kEntries * kEntries);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<std::uint32_t>((i * 7919) % kPatches);
        b.setPatchesAndSynthTable(patches, table);
        b.resynthesize(true, nullptr);
        return b;
    }();
    return btf;
}

struct Built {
    std::vector<Texture<half>> atlas;
    Texture<unsigned char> synth;
};

const Built& built()
{
    static const Built b = [] {
        Built out;
        LUMERIX::decode::ShaderParameterMap uniforms;
        buildPatchTextures(flakes(), out.atlas, 0.0f, true, false, false, false, -1, uniforms);
        buildSynthTexture(flakes(), out.synth, 0.0f, false, false, uniforms);
        return out;
    }();
    return b;
}

void baselineMemcpy(benchmark::State& state)
{
    // The same images, allocated afresh each time, filled by memcpy.
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (const Texture<half>& t : built().atlas)
        sizes.push_back(t.elementCount() * sizeof(half));
    sizes.push_back(built().synth.elementCount());
    for (std::size_t s : sizes)
        total += s;
    const std::unique_ptr<unsigned char[]> source(new unsigned char[total]);
    std::memset(source.get(), 1, total);
    for (auto _ : state) {
        std::vector<std::unique_ptr<unsigned char[]>> images;
        std::size_t offset = 0;
        for (std::size_t s : sizes) {
            images.emplace_back(new unsigned char[s]);
            std::memcpy(images.back().get(), source.get() + offset, s);
            offset += s;
        }
        benchmark::DoNotOptimize(images.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

void buildTextures(benchmark::State& state)
{
    const CarPaintBTF& btf = flakes();
    std::size_t total = 0;
    for (auto _ : state) {
        std::vector<Texture<half>> atlas;
        Texture<unsigned char> synth;
        LUMERIX::decode::ShaderParameterMap uniforms;
        buildPatchTextures(btf, atlas, 0.0f, true, false, false, false, -1, uniforms);
        buildSynthTexture(btf, synth, 0.0f, false, false, uniforms);
        total = synth.elementCount();
        for (const Texture<half>& t : atlas)
            total += t.elementCount() * sizeof(half);
        benchmark::DoNotOptimize(atlas.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

void baselineImath(benchmark::State& state)
{
    Texture<half> image = built().atlas.at(0);
    for (auto _ : state) {
        half* v = image.data();
        for (std::size_t i = 0, n = image.elementCount(); i < n; ++i)
            v[i] = half(static_cast<float>(v[i]));
        benchmark::DoNotOptimize(image.data());
    }
}

void transform(benchmark::State& state)
{
    Texture<half> image = built().atlas.at(0);
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (auto _ : state) {
        LUMERIX::decode::transformHalfRgb(m, image.data(), image.data() + image.elementCount(), image.data(), 3);
        benchmark::DoNotOptimize(image.data());
    }
}

} // namespace

BENCHMARK(baselineMemcpy)->Name("FlakeTextures/baseline_memcpy/10000x64x64x3")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(buildTextures)->Name("FlakeTextures/atlas_and_synth/10000x64x64x3")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineImath)->Name("HalfRgb/baseline_imath/10000x64x64x3")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(transform)->Name("HalfRgb/transformHalfRgb/10000x64x64x3")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
