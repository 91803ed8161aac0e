// MaterialListing: a folder of 1,000 generated materials (a 16-texel SVBRDF,
// a 256-pixel preview MIP map, metadata with approval) listed by the
// materials load controller to its last status, beside a plain reader of the
// same data: open, the three version attributes, the materials collection,
// the two preview levels the thumbnails take (256 and 128) and the metadata
// datasets. Each preview level is one deflated and shuffled chunk, which the
// listing reads whole; the plain reader does the same with the least work
// (H5Dread_chunk, zlib's uncompress and an unshuffle into buffers kept from
// file to file): HDF5's filter pipeline costs several times that and would
// leave the target nothing to hold. Targets: the listing with the file
// checker's verdicts known at most 2x the baseline; the first listing, the
// checker's helper process included, at most 2.5x that (group
// MaterialFirstListing). The header-only baseline (open, versions, close) is
// printed as a ratio too. MaterialListingPerFile lists 10,000 entries (hard
// links to the same files): its time per 1,000 within 1.1x of the 1,000-file
// listing's.
// MaterialListingMemory: what a fresh process holds after listing the 1,000
// files, its growth of anonymous resident memory per material at most 1.2x
// the bytes of one thumbnail as the list shows it, at the smallest size the
// thumbnail slider gives (100 x 100 pixels of 4 bytes; the slider starts at
// 178): the listing keeps no pixels of its own, so the float thumbnails it
// reads and lets go are no measure; the growth of malloc's bytes in use is
// printed beside it.
// MaterialLoadCheck: the file checker's verdicts on loading the first
// material of 48 of the files (a reader of the helper each, as a drop asks
// for them one by one), beside the engine's own load of them in this
// process; printed as a ratio, no target.

#include <Viewer/Control/Materials/LoadMaterialsController.h>
#include <Viewer/Control/Materials/MaterialsControl.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <WvfSample/SampleFile.h>

#include <hdf5.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include "BenchScratch.h"
#include "ListingFolders.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#ifndef LX_MATERIAL_PROBE_EXE
#error "LX_MATERIAL_PROBE_EXE must name the helper program"
#endif

namespace {

using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialFileGateTesting;
using Vistrel::Viewer::Control::Materials::LoadMaterialsController;
using Vistrel::Viewer::Control::Materials::MaterialsControl;

using lxbench::listing::kFiles;
using lxbench::listing::kLinks;
using lxbench::listing::list;

lxbench::Scratch& scratch()
{
    static lxbench::Scratch s("material-listing-bench-");
    return s;
}

const std::string& folder1k() { return lxbench::listing::folder1k(scratch()); }
const std::string& folder10k() { return lxbench::listing::folder10k(scratch()); }

std::vector<std::string> filesOf(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().string());
    return files;
}

// The buffers of the plain reader, kept from file to file.
struct ChunkBuffers {
    std::vector<unsigned char> stored;
    std::vector<unsigned char> inflated;
    std::vector<float> values;
};

int readIntAttribute(hid_t object, const char* name)
{
    int value = 0;
    const hid_t attribute = H5Aopen(object, name, H5P_DEFAULT);
    if (attribute >= 0) {
        H5Aread(attribute, H5T_NATIVE_INT, &value);
        H5Aclose(attribute);
    }
    return value;
}

std::size_t readDataset(hid_t file, const std::string& path, std::vector<char>& buffer, hid_t type)
{
    const hid_t dataset = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
    if (dataset < 0)
        return 0;
    const hid_t space = H5Dget_space(dataset);
    const hssize_t count = H5Sget_simple_extent_npoints(space);
    const std::size_t bytes = static_cast<std::size_t>(count) * H5Tget_size(type);
    buffer.resize(bytes);
    H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
    H5Sclose(space);
    H5Dclose(dataset);
    return bytes;
}

// The material of a generated file, and the "Data" of one of its preview levels.
std::string materialPath(const std::string& file)
{
    const std::string stem = std::filesystem::path(file).stem().string();
    return "/com.orvex.Materials/" + stem.substr(stem.find("material-"));
}

std::string previewPath(const std::string& file, int level)
{
    return materialPath(file) + "/com.orvex.Representations/0/com.orvex.PreviewImages/default/" +
           std::to_string(level) + "/Data";
}

// A preview level as the listing reads it: its single chunk as stored
// (H5Dread_chunk), inflated by zlib into the reused buffers and, where the
// dataset is shuffled, its bytes put back in element order. Answers the bytes
// of the values, 0 when the level does not read as one deflated chunk of
// 4-byte values (runPlain checks the values against HDF5's own read).
std::size_t readSingleChunk(hid_t file, const std::string& path, ChunkBuffers& buffers)
{
    const hid_t dataset = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
    if (dataset < 0)
        return 0;
    std::size_t bytes = 0;
    const hid_t space = H5Dget_space(dataset);
    const hid_t properties = H5Dget_create_plist(dataset);
    const hssize_t count = H5Sget_simple_extent_npoints(space);
    const int filters = H5Pget_nfilters(properties);
    const hsize_t origin[3] = {0, 0, 0};
    hsize_t stored = 0;
    std::uint32_t skipped = 0;
    if (count > 0 && (filters == 1 || filters == 2) && H5Sget_simple_extent_ndims(space) == 3 &&
        H5Dget_chunk_storage_size(dataset, origin, &stored) >= 0 && stored > 0) {
        const std::size_t elements = static_cast<std::size_t>(count);
        buffers.stored.resize(stored);
        buffers.values.resize(elements);
        const bool shuffled = filters == 2;
        if (shuffled)
            buffers.inflated.resize(elements * sizeof(float));
        unsigned char* to = shuffled ? buffers.inflated.data() : reinterpret_cast<unsigned char*>(buffers.values.data());
        uLongf produced = static_cast<uLongf>(elements * sizeof(float));
        if (H5Dread_chunk(dataset, H5P_DEFAULT, origin, &skipped, buffers.stored.data()) >= 0 && skipped == 0 &&
            uncompress(to, &produced, buffers.stored.data(), static_cast<uLong>(stored)) == Z_OK &&
            produced == elements * sizeof(float)) {
            if (shuffled) {
                const unsigned char* in = buffers.inflated.data();
                auto* out = reinterpret_cast<unsigned char*>(buffers.values.data());
                for (std::size_t i = 0; i < elements; ++i)
                    for (std::size_t b = 0; b < sizeof(float); ++b)
                        out[i * sizeof(float) + b] = in[b * elements + i];
            }
            bytes = produced;
        }
    }
    H5Pclose(properties);
    H5Sclose(space);
    H5Dclose(dataset);
    return bytes;
}

// What the listing reads, with plain HDF5 and zlib calls: the preview levels
// the cheapest way their single chunks allow, the rest through H5Dread.
std::size_t plainRead(const std::string& path, bool headerOnly, ChunkBuffers& buffers)
{
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return 0;
    const hid_t root = H5Gopen2(file, "/", H5P_DEFAULT);
    std::size_t read = static_cast<std::size_t>(readIntAttribute(root, "wvf.version.major") +
                                                readIntAttribute(root, "wvf.version.minor") +
                                                readIntAttribute(root, "wvf.version.revision"));
    H5Gclose(root);
    if (!headerOnly) {
        const std::string material = materialPath(path);
        const hid_t materials = H5Gopen2(file, "/com.orvex.Materials", H5P_DEFAULT);
        H5G_info_t info{};
        H5Gget_info(materials, &info);
        read += info.nlinks;
        H5Gclose(materials);
        std::vector<char> buffer;
        read += readSingleChunk(file, previewPath(path, 0), buffers);
        read += readSingleChunk(file, previewPath(path, 1), buffers);
        read += readDataset(file, material + "/com.orvex.MetaData/Approval/Approved", buffer, H5T_NATIVE_UINT8);
        const hid_t dataset = H5Dopen2(file, (material + "/com.orvex.MetaData/General/MaterialName").c_str(), H5P_DEFAULT);
        if (dataset >= 0) {
            const hid_t type = H5Dget_type(dataset);
            buffer.resize(H5Tget_size(type));
            H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
            read += buffer.size();
            H5Tclose(type);
            H5Dclose(dataset);
        }
    }
    H5Fclose(file);
    return read;
}

// Whether the plain reader's preview levels of the file hold the values
// HDF5's own filter pipeline gives.
bool sameAsPipeline(const std::string& path)
{
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return false;
    bool same = true;
    for (int level : {0, 1}) {
        ChunkBuffers buffers;
        std::vector<char> pipeline;
        const std::size_t bytes = readSingleChunk(file, previewPath(path, level), buffers);
        same = same && bytes > 0 && readDataset(file, previewPath(path, level), pipeline, H5T_NATIVE_FLOAT) == bytes &&
               std::memcmp(pipeline.data(), buffers.values.data(), bytes) == 0;
    }
    H5Fclose(file);
    return same;
}

void runPlain(benchmark::State& state, const std::string& folder, bool headerOnly)
{
    const std::vector<std::string> files = filesOf(folder);
    if (!headerOnly && (files.empty() || !sameAsPipeline(files.front()))) {
        state.SkipWithError("the plain reader's previews differ from HDF5's");
        return;
    }
    ChunkBuffers buffers;
    for (auto _ : state) {
        std::size_t read = 0;
        for (const std::string& file : files)
            read += plainRead(file, headerOnly, buffers);
        benchmark::DoNotOptimize(read);
    }
    state.counters["files"] = static_cast<double>(files.size());
}

void runListing(benchmark::State& state, const std::string& folder, bool firstListing)
{
    lxbench::listing::useChecker();
    if (!firstListing)
        list(folder); // the verdicts of every file
    for (auto _ : state) {
        if (firstListing) {
            state.PauseTiming();
            MaterialFileGateTesting::forgetVerdicts();
            state.ResumeTiming();
        }
        const std::size_t listed = list(folder);
        if (listed == 0)
            state.SkipWithError("nothing listed");
        benchmark::DoNotOptimize(listed);
    }
    state.counters["files"] = static_cast<double>(filesOf(folder).size());
}

void BM_PlainReader(benchmark::State& state) { runPlain(state, folder1k(), false); }
void BM_PlainHeaders(benchmark::State& state) { runPlain(state, folder1k(), true); }
void BM_Listing(benchmark::State& state) { runListing(state, folder1k(), false); }
void BM_FirstListing(benchmark::State& state) { runListing(state, folder1k(), true); }
// The 1,000 files' listing, timed by hand like the 10,000 entries' below.
void BM_Listing1k(benchmark::State& state)
{
    lxbench::listing::useChecker();
    list(folder1k());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(list(folder1k()));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
}
// The 10,000 entries' listing, its time divided by ten: the time of 1,000
// of them, comparable with the 1,000-file listing.
void BM_Listing10k(benchmark::State& state)
{
    lxbench::listing::useChecker();
    const std::string& folder = folder10k();
    list(folder);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(list(folder));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / kLinks);
    }
}

// The files whose loads MaterialLoadCheck times.
std::vector<std::string> loadedFiles()
{
    std::vector<std::string> files = filesOf(folder1k());
    std::sort(files.begin(), files.end());
    files.resize(std::min<std::size_t>(files.size(), 48));
    return files;
}

void BM_LoadInProcess(benchmark::State& state)
{
    const std::vector<std::string> files = loadedFiles();
    LUMERIX::mview::WvfMaterial::setFileCheck(nullptr);
    for (auto _ : state) {
        std::size_t loaded = 0;
        for (const std::string& file : files) {
            LUMERIX::mview::WvfMaterial material;
            material.load(lxbench::wide(file), std::string(), -1, nullptr, true);
            ++loaded;
        }
        benchmark::DoNotOptimize(loaded);
    }
}

void BM_LoadCheck(benchmark::State& state)
{
    lxbench::listing::useChecker();
    const std::vector<std::string> files = loadedFiles();
    for (auto _ : state) {
        state.PauseTiming();
        MaterialFileGateTesting::forgetVerdicts();
        state.ResumeTiming();
        std::size_t admitted = 0;
        for (const std::string& file : files)
            admitted += MaterialFileGate::admitLoad(lxbench::wide(file), std::string(), -1, true) ? 1 : 0;
        if (admitted != files.size())
            state.SkipWithError("a sample material was refused");
        benchmark::DoNotOptimize(admitted);
    }
}

// The memory figures of a fresh process (this program run with
// kMemoryChildOption): a process that listed before keeps that listing's
// freed memory in malloc's arenas, and a later listing reuses it unseen.
const char* const kMemoryChildOption = "--listing-memory-child";

// The anonymous resident bytes (resident less the file-backed and shared
// pages, which the libraries' code brings in) and the bytes malloc hands out.
struct MemoryFigures {
    double anonymousResident = 0.0;
    double heapInUse = 0.0;
};

MemoryFigures memoryFigures()
{
    MemoryFigures figures;
    long long pages = 0, resident = 0, shared = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld %lld", &pages, &resident, &shared) == 3)
            figures.anonymousResident = static_cast<double>(resident - shared) * static_cast<double>(sysconf(_SC_PAGESIZE));
        std::fclose(f);
    }
    const struct mallinfo2 info = mallinfo2();
    figures.heapInUse = static_cast<double>(info.uordblks + info.hblkhd);
    return figures;
}

// The child: lists the folder once, as the program's first listing, holds
// what was listed and prints the materials, the growth of both figures and
// the nominal bytes of the float thumbnails they describe (which tells that
// thumbnails were listed at all).
int listingMemoryChild(const std::string& folder)
{
    lxbench::listing::useChecker();
    const MemoryFigures before = memoryFigures();
    auto signals = std::make_shared<MaterialsControl::Signals>();
    std::vector<Libraries::Materials::Descriptor::MaterialDescriptorListPtr> held;
    signals->loaded.connect([&](const auto& batch, bool) { held.push_back(batch); });
    {
        LoadMaterialsController controller(lxbench::wide(folder), signals);
        controller.run();
    }
    const MemoryFigures after = memoryFigures();
    double thumbnailBytes = 0.0;
    std::size_t materials = 0;
    for (const auto& batch : held)
        for (const auto& descriptor : *batch) {
            ++materials;
            if (descriptor->thumbnails())
                for (const auto& t : *descriptor->thumbnails())
                    thumbnailBytes += 4.0 * t->width() * t->height() * t->channelCount();
        }
    std::printf("%zu %.0f %.0f %.0f\n", materials, after.anonymousResident - before.anonymousResident,
                after.heapInUse - before.heapInUse, thumbnailBytes);
    return materials > 0 && thumbnailBytes > 0 ? 0 : 1;
}

// One thumbnail as the list shows it at the smallest size: 100 x 100 pixels
// of 32 bits.
constexpr double kShownThumbnailBytes = 100.0 * 100.0 * 4.0;

// What the program holds after listing the 1,000 files, each figure's growth
// per material over the bytes of one shown thumbnail (target: resident growth
// at most 1.2), measured in a child that has done nothing else.
void BM_ListingMemory(benchmark::State& state)
{
    const std::string& folder = folder1k();
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        state.SkipWithError("the program's own path is unknown");
        return;
    }
    const std::string command =
        "'" + std::string(self, static_cast<std::size_t>(length)) + "' " + kMemoryChildOption + " '" + folder + "'";
    double residentRatio = 0.0, heapRatio = 0.0;
    for (auto _ : state) {
        std::size_t materials = 0;
        double resident = 0.0, heap = 0.0, thumbnails = 0.0;
        FILE* child = popen(command.c_str(), "r");
        const bool read = child && std::fscanf(child, "%zu %lf %lf %lf", &materials, &resident, &heap, &thumbnails) == 4;
        const int status = child ? pclose(child) : -1;
        if (!read || status != 0 || materials == 0 || thumbnails <= 0.0) {
            state.SkipWithError("the listing child failed");
            return;
        }
        const double shown = static_cast<double>(materials) * kShownThumbnailBytes;
        residentRatio = resident / shown;
        heapRatio = heap / shown;
    }
    state.counters["ratio_resident_growth_to_shown_thumbnail_bytes"] = residentRatio;
    state.counters["ratio_heap_growth_to_shown_thumbnail_bytes"] = heapRatio;
}

} // namespace

// Every benchmark of a group runs the same number of iterations, so that
// the ratio script pairs each with its group's baseline.
BENCHMARK(BM_PlainReader)->Name("MaterialListing/baseline_plain_hdf5")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Listing)->Name("MaterialListing/listing_verdicts_known")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstListing)->Name("MaterialListing/first_listing_with_helper")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Listing)->Name("MaterialFirstListing/baseline_listing_verdicts_known")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstListing)->Name("MaterialFirstListing/first_listing_with_helper")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainHeaders)->Name("MaterialListingHeaders/baseline_header_only")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Listing)->Name("MaterialListingHeaders/listing_verdicts_known")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Listing1k)->Name("MaterialListingPerFile/baseline_1000_files")->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_Listing10k)->Name("MaterialListingPerFile/10000_files_per_1000")->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_LoadInProcess)->Name("MaterialLoadCheck/baseline_load_in_process")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadCheck)->Name("MaterialLoadCheck/load_verdicts_with_helper")->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK(BM_ListingMemory)->Name("MaterialListingMemory/resident_growth")->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == kMemoryChildOption)
        return listingMemoryChild(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
