// WvfRead/<api>/<compression level>: reading a 64 MiB float dataset through
// WvfBaseNode::readFloatArray against a plain H5Dopen + H5Dread of the same
// dataset (target: at most 1.1x).
// WvfTexture/<api>/<compression level>: WvfDataNode::readTexture of a
// 4096 x 4096 x 3 float "Data" against a plain H5Dread of the same dataset
// into a buffer (target: at most 1.1x).
// WvfReorder/<api>/<compression level>: readTexture with reorder of a
// [4, 2048, 2048, 4] "Data" (the angles fold into the channels) against the
// fastest plain read of the same dataset, its stored blocks read in order
// straight into a buffer (target: at most 1.5x at level 0; at most 1.3x at
// level 1, where inflating the blocks takes most of both reads, so that a
// whole extra copy of the texture per reorder, about 1.4x there, still fails).
// WvfChildren/<api>/<children>: listing a group's children in a lazily opened
// file (names in creation order, then a node per child) against plain HDF5
// iteration that opens each child group. The reported time is per child, so
// linear growth shows as equal figures at 1,000 and 10,000 children.

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <LUMERIX/utils/Texture.h>

#include <benchmark/benchmark.h>
#include <hdf5.h>
#include <zlib.h>

#include "BenchScratch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kFloats = 16u << 20;   // 64 MiB

lxbench::Scratch& scratch()
{
    static lxbench::Scratch s("wvf-bench-");
    return s;
}

using lxbench::wide;

// A file holding /data/values: 64 MiB of a smooth signal with noise, written
// with the given compression level.
const std::string& datasetFile(int level)
{
    static std::map<int, std::string> files;
    auto it = files.find(level);
    if (it != files.end())
        return it->second;
    const std::string path = scratch().file("read" + std::to_string(level) + ".wvf");
    std::vector<float> values(kFloats);
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(0.0f, 0.01f);
    for (std::uint64_t i = 0; i < kFloats; ++i)
        values[i] = std::sin(static_cast<float>(i % 4096) * 0.01f) + noise(gen);
    {
        wvf::WvfFile file(wide(path), true, false, false);
        file.setCompressionLevel(level);
        auto* node = file.root()->createChild("data", "com.orvex.Regular", false);
        const std::uint64_t dims[3] = {2048, 2048, 4};
        if (!node || !node->writeFloatArray("values", values.data(), 3, dims))
            std::abort();
    }
    return files.emplace(level, path).first->second;
}

void readBaseline(benchmark::State& state)
{
    const std::string& path = datasetFile(static_cast<int>(state.range(0)));
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    std::vector<float> buffer(kFloats);
    for (auto _ : state) {
        const hid_t dataset = H5Dopen2(file, "/data/values", H5P_DEFAULT);
        if (H5Dread(dataset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) < 0)
            state.SkipWithError("read failed");
        H5Dclose(dataset);
        benchmark::DoNotOptimize(buffer.data());
    }
    H5Fclose(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFloats * sizeof(float)));
}

void readNodeApi(benchmark::State& state)
{
    const std::string& path = datasetFile(static_cast<int>(state.range(0)));
    wvf::WvfFile file(wide(path), false, true, true);
    wvf::WvfBaseNode* node = file.findNode("data");
    std::vector<float> buffer(kFloats);
    for (auto _ : state) {
        if (!node || !node->readFloatArray("values", buffer.data(), kFloats))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFloats * sizeof(float)));
}

// A file holding the data node /node with "Data" of the given shape (a smooth
// signal with noise), written with the given compression level: 0 stores it
// contiguous, above 0 in deflated chunks.
const std::string& textureFile(const std::vector<std::uint64_t>& shape, int level)
{
    static std::map<std::pair<std::vector<std::uint64_t>, int>, std::string> files;
    const auto key = std::make_pair(shape, level);
    auto it = files.find(key);
    if (it != files.end())
        return it->second;
    const std::string path = scratch().file("texture" + std::to_string(files.size()) + ".wvf");
    std::uint64_t count = 1;
    for (std::uint64_t e : shape)
        count *= e;
    std::vector<float> values(count);
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> noise(0.0f, 0.01f);
    for (std::uint64_t i = 0; i < count; ++i)
        values[i] = std::sin(static_cast<float>(i % 4096) * 0.01f) + noise(gen);
    {
        wvf::WvfFile file(wide(path), true, false, false);
        file.setCompressionLevel(level);
        auto* node = file.root()->createChild("node", wvf::WvfDataNode::staticTypeKey(), false);
        if (!node || !node->writeFloatArray("Data", values.data(), static_cast<int>(shape.size()), shape.data()))
            std::abort();
    }
    return files.emplace(key, path).first->second;
}

const std::vector<std::uint64_t> kImageShape{4096, 4096, 3};
const std::vector<std::uint64_t> kLobeShape{4, 2048, 2048, 4};

void textureBaseline(benchmark::State& state, const std::vector<std::uint64_t>& shape)
{
    const std::string& path = textureFile(shape, static_cast<int>(state.range(0)));
    std::uint64_t count = 1;
    for (std::uint64_t e : shape)
        count *= e;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    std::vector<float> buffer(count);
    auto read = [&] {
        const hid_t dataset = H5Dopen2(file, "/node/Data", H5P_DEFAULT);
        const bool ok = H5Dread(dataset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) >= 0;
        H5Dclose(dataset);
        return ok;
    };
    // One read before timing, as the measured side makes: the file, just
    // written, comes into the page cache and the buffer's pages are mapped,
    // so that neither the first timed read (on a loaded machine often the only
    // one) nor only this side pays for them.
    if (!read())
        state.SkipWithError("read failed");
    for (auto _ : state) {
        if (!read())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    H5Fclose(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * sizeof(float)));
}

// The blocks a chunked dataset is stored in, or for a contiguous one the
// blocks its chunks would have (the writer's rule: the outermost extents
// above 1 halved until a block holds at most 1 MiB).
std::vector<hsize_t> storedBlock(hid_t properties, const std::vector<hsize_t>& dims)
{
    std::vector<hsize_t> block(dims);
    if (H5Pget_layout(properties) == H5D_CHUNKED) {
        H5Pget_chunk(properties, static_cast<int>(block.size()), block.data());
        return block;
    }
    const auto bytes = [&] {
        std::uint64_t b = sizeof(float);
        for (hsize_t e : block)
            b *= e;
        return b;
    };
    for (hsize_t& e : block)
        while (e > 1 && bytes() > (1u << 20))
            e = (e + 1) / 2;
    return block;
}

// Whether every block lies in one piece of a row-major buffer: behind the
// first dimension a block spans more than one of, it spans them all.
bool blocksContiguous(const std::vector<hsize_t>& dims, const std::vector<hsize_t>& block)
{
    std::size_t k = 0;
    while (k < dims.size() && block[k] == 1)
        ++k;
    for (++k; k < dims.size(); ++k)
        if (block[k] != dims[k])
            return false;
    return true;
}

// The fastest plain read of the dataset, the same for both levels: its
// blocks in stored order, each straight into its place in the buffer; a
// deflated chunk as stored (H5Dread_chunk), inflated by zlib and unshuffled,
// a contiguous block by H5Dread of that block. Reading the chunks through
// HDF5's filter pipeline, whole or block by block, costs a quarter more than
// reading them by hand, and the goal would measure against that overhead
// instead of the reading the reordered read must do too.
void storedBlocksBaseline(benchmark::State& state, const std::vector<std::uint64_t>& shape)
{
    const std::string& path = textureFile(shape, static_cast<int>(state.range(0)));
    const int rank = static_cast<int>(shape.size());
    std::uint64_t count = 1;
    for (std::uint64_t e : shape)
        count *= e;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t dataset = H5Dopen2(file, "/node/Data", H5P_DEFAULT);
    const hid_t properties = H5Dget_create_plist(dataset);
    const std::vector<hsize_t> dims(shape.begin(), shape.end());
    const std::vector<hsize_t> block = storedBlock(properties, dims);
    const bool chunked = H5Pget_layout(properties) == H5D_CHUNKED;
    const int filters = H5Pget_nfilters(properties);
    H5Pclose(properties);
    // The chunks the writer makes: shuffled (or not) and deflated.
    if (!blocksContiguous(dims, block) || (chunked && filters != 1 && filters != 2)) {
        state.SkipWithError("the dataset's blocks are not what this reader reads");
        return;
    }
    const bool shuffled = filters == 2;
    const hid_t fileSpace = H5Dget_space(dataset);
    std::vector<float> buffer(count);
    std::vector<unsigned char> stored, inflated;
    auto readBlock = [&](const std::vector<hsize_t>& start, const std::vector<hsize_t>& extent, float* to) {
        std::uint64_t values = 1;
        for (hsize_t e : extent)
            values *= e;
        if (!chunked) {
            const hid_t memory = H5Screate_simple(rank, extent.data(), nullptr);
            const bool ok =
                H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start.data(), nullptr, extent.data(), nullptr) >= 0 &&
                H5Dread(dataset, H5T_NATIVE_FLOAT, memory, fileSpace, H5P_DEFAULT, to) >= 0;
            H5Sclose(memory);
            return ok;
        }
        // The chunks of the last rows may reach past the extent; this reader
        // is made for the shapes here, whose chunks all lie inside.
        hsize_t size = 0;
        std::uint32_t skipped = 0;
        if (values != [&] { std::uint64_t v = 1; for (hsize_t e : block) v *= e; return v; }() ||
            H5Dget_chunk_storage_size(dataset, start.data(), &size) < 0)
            return false;
        stored.resize(size);
        if (H5Dread_chunk(dataset, H5P_DEFAULT, start.data(), &skipped, stored.data()) < 0 || skipped != 0)
            return false;
        const std::uint64_t bytes = values * sizeof(float);
        inflated.resize(shuffled ? bytes : 0);
        auto* out = reinterpret_cast<unsigned char*>(to);
        uLongf produced = static_cast<uLongf>(bytes);
        if (uncompress(shuffled ? inflated.data() : out, &produced, stored.data(), static_cast<uLong>(size)) != Z_OK ||
            produced != bytes)
            return false;
        if (shuffled) {
            const unsigned char* in = inflated.data();
            for (std::uint64_t i = 0; i < values; ++i)
                for (std::size_t b = 0; b < sizeof(float); ++b)
                    out[i * sizeof(float) + b] = in[b * values + i];
        }
        return true;
    };
    auto read = [&] {
        // An odometer over the blocks' origins, the last dimension fastest:
        // stored order, and the buffer's order too.
        std::vector<hsize_t> start(dims.size(), 0), extent(dims.size());
        float* to = buffer.data();
        for (;;) {
            std::uint64_t values = 1;
            for (std::size_t k = 0; k < dims.size(); ++k) {
                extent[k] = std::min(block[k], dims[k] - start[k]);
                values *= extent[k];
            }
            if (!readBlock(start, extent, to))
                return false;
            to += values;
            std::size_t k = dims.size();
            while (k-- > 0) {
                start[k] += block[k];
                if (start[k] < dims[k])
                    break;
                start[k] = 0;
            }
            if (k == static_cast<std::size_t>(-1))
                return true;
        }
    };
    // One read before timing, as the measured side makes (see textureBaseline),
    // and a check that this reader gives the values HDF5's own read gives.
    bool ok = read();
    if (ok) {
        std::vector<float> whole(count);
        ok = H5Dread(dataset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, whole.data()) >= 0 &&
             std::memcmp(whole.data(), buffer.data(), count * sizeof(float)) == 0;
    }
    if (!ok)
        state.SkipWithError("the blocks read differ from the dataset");
    for (auto _ : state) {
        if (!read())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    H5Sclose(fileSpace);
    H5Dclose(dataset);
    H5Fclose(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * sizeof(float)));
}

void textureNodeApi(benchmark::State& state, const std::vector<std::uint64_t>& shape, bool reorder)
{
    const std::string& path = textureFile(shape, static_cast<int>(state.range(0)));
    wvf::WvfFile file(wide(path), false, true, true);
    auto* node = dynamic_cast<wvf::WvfDataNode*>(file.findNode("node"));
    // Sized (and its pages touched) before timing, like the baseline's buffer.
    LUMERIX::utils::Texture<float> texture;
    if (node)
        node->readTexture(texture, 0, reorder);
    for (auto _ : state) {
        if (!node || !node->readTexture(texture, 0, reorder))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(texture.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texture.elementCount() * sizeof(float)));
}

// A file whose group /list holds `count` typed children, created in order.
const std::string& childrenFile(int count)
{
    static std::map<int, std::string> files;
    auto it = files.find(count);
    if (it != files.end())
        return it->second;
    const std::string path = scratch().file("children" + std::to_string(count) + ".wvf");
    {
        wvf::WvfFile file(wide(path), true, false, false);
        auto* list = file.root()->createChild("list", "com.orvex.Collection<com.orvex.Material>", false);
        for (int i = 0; i < count; ++i)
            if (!list || !list->createChild("material" + std::to_string(i), "com.orvex.Material", false))
                std::abort();
    }
    return files.emplace(count, path).first->second;
}

herr_t openEachGroup(hid_t group, const char* name, const H5L_info_t*, void* data)
{
    H5O_info_t info;
    if (H5Oget_info_by_name2(group, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0)
        return -1;
    if (info.type == H5O_TYPE_GROUP) {
        const hid_t child = H5Gopen2(group, name, H5P_DEFAULT);
        char type[64] = {};
        const hid_t attribute = H5Aopen(child, "wvf.type", H5P_DEFAULT);
        if (attribute >= 0) {
            const hid_t memory = H5Tcopy(H5T_C_S1);
            H5Tset_size(memory, H5T_VARIABLE);
            char* text = nullptr;
            H5Aread(attribute, memory, &text);
            if (text)
                std::snprintf(type, sizeof type, "%s", text);
            H5free_memory(text);
            H5Tclose(memory);
            H5Aclose(attribute);
        }
        H5Gclose(child);
        ++*static_cast<int*>(data);
    }
    return 0;
}

void childrenBaseline(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string& path = childrenFile(count);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    for (auto _ : state) {
        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        const hid_t list = H5Gopen2(file, "/list", H5P_DEFAULT);
        const auto start = std::chrono::steady_clock::now();
        int seen = 0;
        hsize_t position = 0;
        H5Literate(list, H5_INDEX_CRT_ORDER, H5_ITER_INC, &position, openEachGroup, &seen);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (seen != count)
            state.SkipWithError("wrong child count");
        state.SetIterationTime(elapsed.count() / count);
        H5Gclose(list);
        H5Fclose(file);
    }
}

void childrenLazy(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string& path = childrenFile(count);
    for (auto _ : state) {
        wvf::WvfFile file(wide(path), false, true, true);
        wvf::WvfBaseNode* list = file.findNode("list");
        const auto start = std::chrono::steady_clock::now();
        int seen = 0;
        for (const auto& name : list->childNamesOfType("", true))
            if (dynamic_cast<wvf::WvfMaterialNode*>(list->getChild(name)))
                ++seen;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (seen != count)
            state.SkipWithError("wrong child count");
        state.SetIterationTime(elapsed.count() / count);
    }
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("WvfRead/baseline", readBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WvfRead/readFloatArray", readNodeApi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    for (int level : {0, 1}) {
        benchmark::RegisterBenchmark("WvfTexture/baseline", [](benchmark::State& s) { textureBaseline(s, kImageShape); })
            ->Arg(level)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("WvfTexture/readTexture",
                                     [](benchmark::State& s) { textureNodeApi(s, kImageShape, false); })
            ->Arg(level)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("WvfReorder/baseline",
                                     [](benchmark::State& s) { storedBlocksBaseline(s, kLobeShape); })
            ->Arg(level)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("WvfReorder/readTextureReordered",
                                     [](benchmark::State& s) { textureNodeApi(s, kLobeShape, true); })
            ->Arg(level)
            ->Unit(benchmark::kMillisecond);
    }
    // The manual time is per child, so the iteration count is fixed: the
    // library would otherwise take each iteration for a microsecond's work.
    // The pairs are spelled out: deducing one from a function (not a pointer)
    // is rejected by clang.
    using Entry = std::pair<const char*, void (*)(benchmark::State&)>;
    for (auto [name, function] : {Entry{"WvfChildren/baseline", childrenBaseline},
                                  Entry{"WvfChildren/lazyListingPerChild", childrenLazy}}) {
        benchmark::RegisterBenchmark(name, function)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(
            benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(name, function)->Arg(10000)->Iterations(4)->UseManualTime()->Unit(
            benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
