// Scene files against zlib on the same payloads, in the same run:
// - SceneLoad: Scene::load of a scene holding a 4096 x 2048 float environment
//   and glmark2-data's bunny, against uncompress of the environment's and the
//   mesh arrays' payloads from memory (target: at most 1.3 x);
// - WvfRestore: restoring a 64 MiB embedded Wvf file (inflated chunk-wise
//   into its temporary file; the load that follows fails at once on the
//   stand-in bytes and is not part of the figure), against uncompress plus a
//   plain write of the file (target: at most 1.2 x);
// - SceneSave: Scene::save of the scene beside compress2 at level 5 of the
//   same payloads.
#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/Texture.h>

#include "../Support/BenchScratch.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace LUMERIX::mview;

namespace {

const char* const kBunny = "/usr/share/glmark2/models/bunny.obj";

lxbench::Scratch& scratch()
{
    static lxbench::Scratch s("scenefile-bench-");
    return s;
}

// A sky of smooth gradients with a sun and sensor noise in the low mantissa
// bits, as measured HDR images have.
Texture sky()
{
    constexpr std::size_t w = 4096, h = 2048;
    Texture t;
    t.floatImage().resize(w, h, 1, 3);
    std::mt19937 gen(7);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    float* p = t.floatImage().data();
    for (std::size_t j = 0; j < h; ++j) {
        const float theta = (float(j) + 0.5f) * 3.14159265f / float(h);
        for (std::size_t i = 0; i < w; ++i) {
            const float phi = (float(i) + 0.5f) * 6.2831853f / float(w);
            const float sun = 40.0f * std::exp(-200.0f * ((theta - 0.6f) * (theta - 0.6f) + (phi - 1.0f) * (phi - 1.0f)));
            for (int c = 0; c < 3; ++c)
                *p++ = (0.4f + 0.3f * std::cos(theta) + 0.05f * float(c) + sun) * (1.0f + noise(gen));
        }
    }
    return t;
}

struct World {
    std::unique_ptr<Scene> scene;
    std::string path;
    std::vector<std::pair<const void*, std::size_t>> payloads;   // what the file compresses
    std::shared_ptr<TriangleMeshObject> bunny;
};

const World& world()
{
    static World* w = [] {
        initialize(nullptr);
        auto* world = new World;
        world->scene = std::make_unique<Scene>();
        world->scene->setEnvironmentMap(sky(), L"sky.exr");
        std::error_code ec;
        if (std::filesystem::exists(kBunny, ec)) {
            world->bunny = createTriangleMeshObject();
            world->bunny->loadOBJ(std::filesystem::path(kBunny).wstring(), true);
            std::shared_ptr<DiffuseMaterial> m(static_cast<DiffuseMaterial*>(DiffuseMaterial::create()));
            m->setName(L"Clay");
            world->bunny->material = m;
            world->scene->addMaterial(m);
            world->scene->addObject(world->bunny);
        }
        world->path = scratch().file("scene.mvs");
        world->scene->save(lxbench::wide(world->path), SceneFileOptions());
        return world;
    }();
    return *w;
}

// The payloads as the file compresses them: the environment's texels and
// each array of the mesh block.
std::vector<std::pair<const void*, std::size_t>> payloads(const World& w, const LUMERIX::utils::Texture<float>& image)
{
    std::vector<std::pair<const void*, std::size_t>> all{{image.data(), image.elementCount() * 4}};
    if (w.bunny) {
        const auto& m = w.bunny->mesh();
        all.emplace_back(m.positions.data(), m.positions.size() * 12);
        all.emplace_back(m.normals.data(), m.normals.size() * 12);
        all.emplace_back(m.tangents.data(), m.tangents.size() * 12);
        all.emplace_back(m.texCoords.data(), m.texCoords.size() * 8);
        all.emplace_back(m.vertexIndices.data(), m.vertexIndices.size() * 12);
        all.emplace_back(m.texCoordIndices.data(), m.texCoordIndices.size() * 12);
        all.emplace_back(m.normalIndices.data(), m.normalIndices.size() * 12);
    }
    return all;
}

std::vector<unsigned char> compressed(const void* data, std::size_t bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes));
    std::vector<unsigned char> out(size);
    compress2(out.data(), &size, static_cast<const Bytef*>(data), static_cast<uLong>(bytes), 5);
    out.resize(size);
    return out;
}

void baselineUncompressScene(benchmark::State& state)
{
    const World& w = world();
    const LUMERIX::utils::Texture<float> image = w.scene->environmentImage();
    std::vector<std::vector<unsigned char>> packed;
    std::vector<std::size_t> sizes;
    for (const auto& [data, bytes] : payloads(w, image)) {
        packed.push_back(compressed(data, bytes));
        sizes.push_back(bytes);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < packed.size(); ++i) {
            std::vector<unsigned char> out(sizes[i]);
            uLongf size = static_cast<uLongf>(sizes[i]);
            uncompress(out.data(), &size, packed[i].data(), static_cast<uLong>(packed[i].size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
}

void sceneLoad(benchmark::State& state)
{
    const World& w = world();
    for (auto _ : state) {
        Scene scene;
        SceneFileOptions options;
        scene.load(lxbench::wide(w.path), options);
        benchmark::DoNotOptimize(scene.objects().size());
    }
}

void baselineCompressScene(benchmark::State& state)
{
    const World& w = world();
    const LUMERIX::utils::Texture<float> image = w.scene->environmentImage();
    for (auto _ : state)
        for (const auto& [data, bytes] : payloads(w, image)) {
            auto out = compressed(data, bytes);
            benchmark::DoNotOptimize(out.data());
        }
}

void sceneSave(benchmark::State& state)
{
    const World& w = world();
    const std::string path = scratch().file("saved.mvs");
    for (auto _ : state)
        w.scene->save(lxbench::wide(path), SceneFileOptions());
}

// ---------------------------------------------------------------- embedded file

struct Embedded {
    std::string file;                   // the 64 MiB stand-in of a Wvf file
    std::vector<unsigned char> packed;  // its zlib payload
    std::string block;                  // the Wvf material block carrying it
};

const Embedded& embedded()
{
    static Embedded* e = [] {
        auto* e = new Embedded;
        // Half-float texels of a smooth image with noise, as a material
        // file's datasets hold them.
        constexpr std::size_t bytes = std::size_t(64) << 20;
        e->file.resize(bytes);
        std::mt19937 gen(11);
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            const unsigned v = 0x3800u + unsigned((i / 2) % 4096) / 8u + (gen() & 0x7u);
            e->file[i] = char(v & 0xFF);
            e->file[i + 1] = char(v >> 8);
        }
        const std::string path = scratch().file("carried.wvf");
        std::ofstream(path, std::ios::binary).write(e->file.data(), std::streamsize(e->file.size()));
        e->packed = compressed(e->file.data(), e->file.size());
        WvfMaterial material;
        material.setName(L"Carried");
        material.materialName = "Carried";
        material.sourcePath = lxbench::wide(path);
        std::ostringstream out;
        material.writeBlock(out, nullptr);
        e->block = out.str();
        return e;
    }();
    return *e;
}

void baselineUncompressAndWrite(benchmark::State& state)
{
    const Embedded& e = embedded();
    const std::string path = scratch().file("plain.out");
    for (auto _ : state) {
        std::vector<unsigned char> out(e.file.size());
        uLongf size = static_cast<uLongf>(out.size());
        uncompress(out.data(), &size, e.packed.data(), static_cast<uLong>(e.packed.size()));
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(out.data(), 1, size, f);
        std::fclose(f);
        std::remove(path.c_str());
    }
}

void wvfRestore(benchmark::State& state)
{
    const Embedded& e = embedded();
    for (auto _ : state) {
        std::istringstream in(e.block);
        WvfMaterial material;
        try {
            material.readBlock(in, nullptr);
        } catch (const std::runtime_error&) {
            // The stand-in is no HDF5 file: its load fails once it is restored.
        }
        if (!material.ownsSourceFile)
            state.SkipWithError("the file was not restored");
    }
}

} // namespace

BENCHMARK(baselineUncompressScene)->Name("SceneLoad/baseline_uncompress/env4096_bunny")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sceneLoad)->Name("SceneLoad/load/env4096_bunny")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineUncompressAndWrite)->Name("WvfRestore/baseline_uncompress_write/64MiB")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(wvfRestore)->Name("WvfRestore/readBlock/64MiB")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineCompressScene)->Name("SceneSave/baseline_compress2/env4096_bunny")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sceneSave)->Name("SceneSave/save/env4096_bunny")->UseRealTime()->Unit(benchmark::kMillisecond);
