// WvfSave/<api>: saving an SVBRDF of four 2048 x 2048 maps (diffuse colour,
// normal, specular colour: 3 channels; lobes: 1) with WvfMaterialItem::write
// into a new file, against plain H5Fcreate + H5Dcreate + H5Dwrite of the same
// arrays with the same chunks and filters (shuffle, deflate 1), one group per
// map (target: at most 1.2x).
// MipLevels/<api>: wvf::buildMipLevels of a 4096 x 4096 RGB texture against a
// plain single-threaded 2 x 2 box-average pyramid (target: at most 1.5x).

#include <WvfSample/SampleMaterial.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodeWriting.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/WvfItem.h>

#include <LUMERIX/utils/Texture.h>

#include <benchmark/benchmark.h>
#include <hdf5.h>

#include "BenchScratch.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using LUMERIX::utils::Texture;
using namespace wvf::resource;

// A three-channel float map of 2048 x 2048 texels takes 48 MiB and the one-channel map 16 MiB, so
// a save handles 160 MiB before compression. Both save benchmarks take their data from the one
// material built at this size.
constexpr std::size_t kTexels = 2048;

lxbench::Scratch& scratch()
{
    static lxbench::Scratch s("wvf-saving-bench-");
    return s;
}

// Built on the first call and kept until the program exits, so the pointers maps() takes into it
// stay valid. The fixed seed gives the same texels in every run.
const WvfMaterialItem& material()
{
    static const std::unique_ptr<WvfMaterialItem> item = [] {
        wvf::sample::SampleOptions o;
        o.texels = kTexels;
        o.seed = 3;
        return wvf::sample::makeSampleMaterial(o);
    }();
    return *item;
}

// The four distinct maps of the material.
std::vector<const Texture<float>*> maps()
{
    // The pointers borrow the first level of each resource's first entry. SpecularNormal is passed
    // over so that the baseline writes each distinct map once.
    std::vector<const Texture<float>*> out;
    const WvfRepresentationItem& svbrdf = *material().representations[0];
    for (const WvfRepresentationItem* model : svbrdf.children)
        for (const auto& [parameter, item] : model->resources)
            if (parameter != SpecularNormal)
                out.push_back(&item->sharedResource()->entries()[0]->front());
    return out;
}

// The chunk shape the node layer picks: the extents, the first one halved
// until a chunk holds at most 1 MiB.
std::vector<hsize_t> chunkOf(const std::vector<hsize_t>& dims)
{
    // For 2048 x 2048 x 3 floats the first extent is halved from 2048 to 32, since 64 rows still
    // take 1.5 MiB and 32 take 0.75 MiB. With one channel it stops at 128 rows, which are exactly
    // 1 MiB.
    std::vector<hsize_t> chunk = dims;
    auto bytes = [&] {
        long double b = sizeof(float);
        for (hsize_t c : chunk)
            b *= static_cast<long double>(c);
        return b;
    };
    // Once an outer extent reaches 1 the next one is halved. Rounding up keeps every extent at 1
    // or more.
    while (bytes() > (1u << 20)) {
        auto it = std::find_if(chunk.begin(), chunk.end(), [](hsize_t c) { return c > 1; });
        if (it == chunk.end())
            break;
        *it = (*it + 1) / 2;
    }
    return chunk;
}

void WvfSave_baseline_H5Dwrite(benchmark::State& state)
{
    const auto arrays = maps();
    const std::string path = scratch().file("plain.h5");
    for (auto _ : state) {
        hid_t access = H5Pcreate(H5P_FILE_ACCESS);
        // Equal lower and upper bounds hold the file to the HDF5 1.8 format.
        H5Pset_libver_bounds(access, H5F_LIBVER_V18, H5F_LIBVER_V18);
        hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            const Texture<float>& t = *arrays[i];
            hid_t group = H5Gcreate2(file, ("m" + std::to_string(i)).c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
            // Slowest dimension first, matching the row-major texels with interleaved channels
            // that H5Dwrite takes from t.data().
            const std::vector<hsize_t> dims{t.height(), t.width(), t.channels()};
            const std::vector<hsize_t> chunk = chunkOf(dims);
            hid_t space = H5Screate_simple(3, dims.data(), nullptr);
            hid_t create = H5Pcreate(H5P_DATASET_CREATE);
            H5Pset_chunk(create, 3, chunk.data());
            H5Pset_shuffle(create);
            H5Pset_deflate(create, 1);
            // The write below covers the whole dataset, so filling the chunks beforehand would be
            // wasted work.
            H5Pset_fill_time(create, H5D_FILL_TIME_NEVER);
            hid_t data = H5Dcreate2(group, "Data", H5T_NATIVE_FLOAT, space, H5P_DEFAULT, create, H5P_DEFAULT);
            H5Dwrite(data, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, t.data());
            H5Dclose(data);
            H5Pclose(create);
            H5Sclose(space);
            H5Gclose(group);
        }
        // The dataset and group are closed by now. HDF5 by default puts off the real closing of a
        // file while objects in it are open, and the final flush belongs in the measured time.
        H5Fclose(file);
        H5Pclose(access);
    }
}
BENCHMARK(WvfSave_baseline_H5Dwrite)->Name("WvfSave/baseline_H5Dwrite")->Unit(benchmark::kMillisecond)->UseRealTime();

void WvfSave_materialWrite(benchmark::State& state)
{
    const std::string path = scratch().file("item.wvf");
    // Each save writes a copy, so that every one chooses its locations afresh.
    for (auto _ : state) {
        state.PauseTiming();
        WvfMaterialItem copy(material());
        state.ResumeTiming();
        // Declared inside the loop after the timer resumes, so the file is also closed within the
        // measured time, like the baseline's H5Fclose.
        wvf::WvfFile file(lxbench::wide(path), true, false, false);
        if (!copy.write(&file, "Sample", EResourceWriteMode::Duplicate, false))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(WvfSave_materialWrite)->Name("WvfSave/materialWrite")->Unit(benchmark::kMillisecond)->UseRealTime();

Texture<float> rgb4096()
{
    Texture<float> t;
    t.resize(4096, 4096, 1, 3);
    // Takes bits 8 to 23 of the product and scales them to 0..1, giving scattered but repeatable
    // values. For i = 1 the bits are 14201, which gives about 0.217.
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = static_cast<float>((i * 2654435761u) >> 8 & 0xffff) / 65535.0f;
    return t;
}

void MipLevels_baseline_box2x2(benchmark::State& state)
{
    const Texture<float> source = rgb4096();
    for (auto _ : state) {
        std::vector<Texture<float>> levels;
        levels.push_back(source);
        // Twelve halvings take 4096 down to 1, making 13 levels with the source. The four-texel
        // average needs both extents to be even at each step, which a square power of two ensures.
        while (levels.back().width() > 1 || levels.back().height() > 1) {
            const Texture<float>& last = levels.back();
            const std::size_t W = last.width(), w = std::max<std::size_t>(W / 2, 1);
            const std::size_t h = std::max<std::size_t>(last.height() / 2, 1), C = last.channels();
            Texture<float> next;
            next.resize(w, h, 1, C);
            const float* src = last.data();
            float* dst = next.data();
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x)
                    for (std::size_t c = 0; c < C; ++c)
                        dst[(y * w + x) * C + c] = 0.25f * (src[((2 * y) * W + 2 * x) * C + c] +
                                                            src[((2 * y) * W + 2 * x + 1) * C + c] +
                                                            src[((2 * y + 1) * W + 2 * x) * C + c] +
                                                            src[((2 * y + 1) * W + 2 * x + 1) * C + c]);
            // This may reallocate the vector, so last and src must not be used after it.
            levels.push_back(std::move(next));
        }
        benchmark::DoNotOptimize(levels.back().data());
    }
}
BENCHMARK(MipLevels_baseline_box2x2)->Name("MipLevels/baseline_box2x2")->Unit(benchmark::kMillisecond)->UseRealTime();

void MipLevels_buildMipLevels(benchmark::State& state)
{
    const Texture<float> source = rgb4096();
    for (auto _ : state) {
        // Starts empty in each iteration, so allocating the levels is timed here as it is in the
        // baseline.
        std::vector<Texture<float>> levels;
        wvf::buildMipLevels(source, levels);
        benchmark::DoNotOptimize(levels.back().data());
    }
}
BENCHMARK(MipLevels_buildMipLevels)->Name("MipLevels/buildMipLevels")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
