// ObjParse/...: OBJ loading (Debian's bunny and a generated grid of 1 M
// triangles) against reading the same file into memory with one sized read
// into a buffer kept from read to read (target: at most 3x); each case runs
// once before it is timed, and scripts/bench.sh runs each group in a fresh
// process, so that what an earlier case left in the allocator decides no
// figure. ObjGroups/...: the group reader against the single
// mesh reader of the same file (target: at most 1.5x).
// MeshWrite/..., MeshRead/...: the mesh block against zlib's own compress2
// (level 5) and uncompress of the same arrays.
// SeamJoining/...: an object loaded as the program loads it (smooth normals
// and tangents, copies joined) from a crafted file whose vertices are copies
// crowded at three places, each with a texture coordinate of its own (with
// one tangent, or with tangents all around, or each triangle with a normal
// of its own, all within 3 degrees of one another), against a grid of as
// many vertices (target: at most 2x).
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/utils/OBJReader.h>

#include <base/NumberText.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "BenchScratch.h"

#include <cmath>
#include <fstream>
#include <random>
#include <memory>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using LUMERIX::mview::SimpleTriMesh;
using LUMERIX::mview::TriangleMeshObject;

const char* const kBunny = "/usr/share/glmark2/models/bunny.obj";

std::size_t fileSize(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

// A 1000 x 500 quad grid as v/vt/vn triangles: 1,000,000 triangles.
const std::string& generatedFile()
{
    static const std::string path = [] {
        const int nx = 1000, ny = 500;
        std::string text;
        text.reserve(64u << 20);
        for (int y = 0; y <= ny; ++y)
            for (int x = 0; x <= nx; ++x) {
                const float fx = float(x) / nx, fy = float(y) / ny;
                text += "v " + base::formatFloat(fx * 3.0f) + " " + base::formatFloat(fy * 1.5f) + " " +
                        base::formatFloat(0.1f * fx * fy) + "\n";
                text += "vt " + base::formatFloat(fx) + " " + base::formatFloat(fy) + "\n";
            }
        text += "vn 0 0 1\n";
        auto idx = [&](int x, int y) { return std::to_string(y * (nx + 1) + x + 1); };
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const std::string a = idx(x, y), b = idx(x + 1, y), c = idx(x + 1, y + 1), d = idx(x, y + 1);
                text += "f " + a + "/" + a + "/1 " + b + "/" + b + "/1 " + c + "/" + c + "/1\n";
                text += "f " + a + "/" + a + "/1 " + c + "/" + c + "/1 " + d + "/" + d + "/1\n";
            }
        static lxbench::Scratch scratch("mesh-bench-");
        const std::string p = scratch.file("grid1M.obj");
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }();
    return path;
}

const std::string& fileFor(int which)
{
    static const std::string bunny = kBunny;
    return which == 0 ? bunny : generatedFile();
}

// The file's bytes as a program that knows their size reads them: one read()
// call (a short read continues) into a buffer of that size, kept from read to
// read. A fresh buffer each time would time the kernel mapping and zeroing
// its pages (for the 70 MB grid several times the read itself) instead of
// the reading.
std::size_t readSized(const std::string& path, std::unique_ptr<char[]>& bytes, std::size_t& capacity)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat status;
    std::size_t size = 0;
    if (::fstat(fd, &status) == 0)
        size = static_cast<std::size_t>(status.st_size);
    if (size > capacity) {
        bytes.reset(new char[size]);
        capacity = size;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes.get() + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done;
}

void baselineRead(benchmark::State& state)
{
    const std::string& path = fileFor(static_cast<int>(state.range(0)));
    std::unique_ptr<char[]> text;
    std::size_t capacity = 0;
    // One read before timing: the buffer's pages are mapped and the file is
    // in the page cache, as for every later read.
    std::size_t bytes = readSized(path, text, capacity);
    for (auto _ : state) {
        bytes = readSized(path, text, capacity);
        benchmark::DoNotOptimize(text.get());
    }
    if (bytes == 0)
        state.SkipWithError("the file could not be read");
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void loadOBJ(benchmark::State& state)
{
    const std::string& path = fileFor(static_cast<int>(state.range(0)));
    const std::wstring wide(path.begin(), path.end());
    const std::size_t bytes = fileSize(path);
    SimpleTriMesh<float> mesh;
    // One load before timing, like the baseline's first read.
    LUMERIX::mview::loadOBJ(wide, mesh);
    for (auto _ : state) {
        LUMERIX::mview::loadOBJ(wide, mesh);
        benchmark::DoNotOptimize(mesh.positions.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void loadOBJGroups(benchmark::State& state)
{
    const std::string& path = fileFor(static_cast<int>(state.range(0)));
    const std::size_t bytes = fileSize(path);
    benchmark::DoNotOptimize(LUMERIX::mview::loadOBJGroups(path).data());   // as loadOBJ's first load
    for (auto _ : state) {
        auto groups = LUMERIX::mview::loadOBJGroups(path);
        benchmark::DoNotOptimize(groups.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

const TriangleMeshObject& generatedObject()
{
    static const TriangleMeshObject* object = [] {
        auto* o = new TriangleMeshObject();
        const std::string& path = generatedFile();
        o->loadOBJ(std::wstring(path.begin(), path.end()), true);
        return o;
    }();
    return *object;
}

// The arrays of the mesh block, each compressed on its own as the block does.
template <typename F>
void forEachArray(const SimpleTriMesh<float>& m, F f)
{
    f(m.positions.data(), m.positions.size() * 12);
    f(m.normals.data(), m.normals.size() * 12);
    f(m.tangents.data(), m.tangents.size() * 12);
    f(m.texCoords.data(), m.texCoords.size() * 8);
    f(m.vertexIndices.data(), m.vertexIndices.size() * 12);
    f(m.texCoordIndices.data(), m.texCoordIndices.size() * 12);
    f(m.normalIndices.data(), m.normalIndices.size() * 12);
}

void baselineCompress2(benchmark::State& state)
{
    const SimpleTriMesh<float>& m = generatedObject().mesh();
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        forEachArray(m, [&](const void* data, std::size_t bytes) {
            uLongf size = compressBound(static_cast<uLong>(bytes));
            buffer.resize(size);
            compress2(buffer.data(), &size, static_cast<const Bytef*>(data), static_cast<uLong>(bytes), 5);
            benchmark::DoNotOptimize(buffer.data());
        });
    }
}

void writeBlock(benchmark::State& state)
{
    const TriangleMeshObject& o = generatedObject();
    for (auto _ : state) {
        std::ostringstream out;
        o.writeBlock(out, nullptr);
        benchmark::DoNotOptimize(out.tellp());
    }
}

void baselineUncompress(benchmark::State& state)
{
    const SimpleTriMesh<float>& m = generatedObject().mesh();
    std::vector<std::vector<unsigned char>> packed;
    std::vector<std::size_t> sizes;
    forEachArray(m, [&](const void* data, std::size_t bytes) {
        uLongf size = compressBound(static_cast<uLong>(bytes));
        std::vector<unsigned char> buffer(size);
        compress2(buffer.data(), &size, static_cast<const Bytef*>(data), static_cast<uLong>(bytes), 5);
        buffer.resize(size);
        packed.push_back(std::move(buffer));
        sizes.push_back(bytes);
    });
    for (auto _ : state) {
        for (std::size_t i = 0; i < packed.size(); ++i) {
            std::vector<unsigned char> out(sizes[i]);
            uLongf size = static_cast<uLongf>(sizes[i]);
            uncompress(out.data(), &size, packed[i].data(), static_cast<uLong>(packed[i].size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
}

// A read-only, seekable stream over bytes already in memory, as the
// baseline's buffers are: the block is not copied per run.
class MemoryBuffer : public std::streambuf {
public:
    MemoryBuffer(const std::string& bytes)
    {
        char* p = const_cast<char*>(bytes.data());
        setg(p, p, p + bytes.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        char* base = eback();
        char* target = dir == std::ios_base::beg ? base + off : dir == std::ios_base::cur ? gptr() + off : egptr() + off;
        if (target < base || target > egptr())
            return pos_type(off_type(-1));
        setg(base, target, egptr());
        return pos_type(target - base);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, mode);
    }
};

void readBlock(benchmark::State& state)
{
    std::ostringstream out;
    generatedObject().writeBlock(out, nullptr);
    const std::string block = out.str();
    for (auto _ : state) {
        MemoryBuffer buffer(block);
        std::istream in(&buffer);
        TriangleMeshObject o;
        o.readBlock(in, nullptr);
        benchmark::DoNotOptimize(o.mesh().positions.data());
    }
}

// Vertices for the seam joining's cases: a grid of about `vertices` v/vt/vn
// vertices (one normal, kind 0), or `vertices` copies at three places, three
// per triangle, each with its own texture coordinate (kind 1), turned by a
// random angle of its own (kind 2), or with one normal per triangle of its
// own, leaning from +z by up to 3 degrees (kind 3: every two of them close
// to being one normal, none the same).
std::string seamFile(int kind, int vertices)
{
    std::string text;
    text.reserve(std::size_t(vertices) * 64);
    text += "vn 0 0 1\n";
    if (kind == 0) {
        const int nx = 240, ny = vertices / nx;
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                text += "v " + base::formatFloat(float(x) / nx) + " " + base::formatFloat(float(y) / ny) + " 0\n";
                text += "vt " + base::formatFloat(float(x) / nx) + " " + base::formatFloat(float(y) / ny) + "\n";
            }
        auto idx = [&](int x, int y) {
            const std::string i = std::to_string(y * nx + x + 1);
            return i + "/" + i + "/1";
        };
        for (int y = 0; y + 1 < ny; ++y)
            for (int x = 0; x + 1 < nx; ++x) {
                text += "f " + idx(x, y) + " " + idx(x + 1, y) + " " + idx(x + 1, y + 1) + "\n";
                text += "f " + idx(x, y) + " " + idx(x + 1, y + 1) + " " + idx(x, y + 1) + "\n";
            }
    } else {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f), lean(0.0f, 0.0523599f);
        const float places[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        for (int i = 0; i < vertices / 3; ++i) {
            const float a = kind == 2 ? angle(random) : 0.0f;
            std::string normal = "1";
            if (kind == 3) {
                const float around = angle(random), by = lean(random);
                text += "vn " + base::formatFloat(std::sin(by) * std::cos(around)) + " " +
                        base::formatFloat(std::sin(by) * std::sin(around)) + " " + base::formatFloat(std::cos(by)) +
                        "\n";
                normal = std::to_string(i + 2);
            }
            for (const auto& p : places) {
                text += "v " + base::formatFloat(p[0]) + " " + base::formatFloat(p[1]) + " 0\n";
                text += "vt " + base::formatFloat(float(i) + p[0] * std::cos(a) - p[1] * std::sin(a)) + " " +
                        base::formatFloat(p[0] * std::sin(a) + p[1] * std::cos(a)) + "\n";
            }
            const std::string a1 = std::to_string(3 * i + 1), b1 = std::to_string(3 * i + 2),
                              c1 = std::to_string(3 * i + 3);
            text += "f " + a1 + "/" + a1 + "/" + normal + " " + b1 + "/" + b1 + "/" + normal + " " + c1 + "/" + c1 +
                    "/" + normal + "\n";
        }
    }
    static lxbench::Scratch scratch("seam-bench-");
    const std::string path = scratch.file("seam" + std::to_string(kind) + "_" + std::to_string(vertices) + ".obj");
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

template <int Kind, int Vertices>
void loadSeams(benchmark::State& state)
{
    const std::string path = seamFile(Kind, Vertices);
    const std::wstring wide(path.begin(), path.end());
    TriangleMeshObject o;
    o.loadOBJ(wide, true);
    for (auto _ : state) {
        o.loadOBJ(wide, true);
        benchmark::DoNotOptimize(o.mesh().tangents.data());
    }
    state.counters["vertices"] = double(o.mesh().positions.size());
}

} // namespace

BENCHMARK(loadSeams<0, 24000>)
    ->Name("SeamJoining/baseline_grid/24000")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadSeams<1, 24000>)
    ->Name("SeamJoining/crowd/24000")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadSeams<2, 24000>)
    ->Name("SeamJoining/crowd_turned/24000")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadSeams<3, 24000>)
    ->Name("SeamJoining/crowd_leaning/24000")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadSeams<0, 48000>)
    ->Name("SeamJoining/baseline_grid/48000")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadSeams<1, 48000>)
    ->Name("SeamJoining/crowd/48000")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadSeams<2, 48000>)
    ->Name("SeamJoining/crowd_turned/48000")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadSeams<3, 48000>)
    ->Name("SeamJoining/crowd_leaning/48000")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineRead)->Name("ObjParse/baseline_read/bunny")->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadOBJ)->Name("ObjParse/loadOBJ/bunny")->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadOBJGroups)->Name("ObjParse/loadOBJGroups/bunny")->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineRead)->Name("ObjParse/baseline_read/grid1M")->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadOBJ)->Name("ObjParse/loadOBJ/grid1M")->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadOBJGroups)->Name("ObjParse/loadOBJGroups/grid1M")->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadOBJ)->Name("ObjGroups/baseline_loadOBJ/bunny")->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadOBJGroups)->Name("ObjGroups/loadOBJGroups/bunny")->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadOBJ)->Name("ObjGroups/baseline_loadOBJ/grid1M")->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadOBJGroups)->Name("ObjGroups/loadOBJGroups/grid1M")->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineCompress2)->Name("MeshWrite/baseline_compress2/grid1M")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(writeBlock)->Name("MeshWrite/writeBlock/grid1M")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineUncompress)->Name("MeshRead/baseline_uncompress/grid1M")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(readBlock)->Name("MeshRead/readBlock/grid1M")->UseRealTime()->Unit(benchmark::kMillisecond);
