// Frame time of the glmark2-data bunny (69,666 triangles) with a diffuse
// material on llvmpipe, lit by 16 lights extracted from an environment: the
// frame without shadows (baseline) against the frame with the three
// brightest environment lights casting shadows (their maps rendered every
// frame), at 256 x 256 and 1280 x 720. A frame is the shadow maps, the
// background and the objects into a float target, ended by glFinish.
//
// BunnyWvfFrame: the same scene without shadows at 1280 x 720 with a
// generated 2048 x 2048 isotropic Ward material of a Wvf file, against the
// diffuse material of that material's mean albedo (baseline).
//
// WvfLoad/<texels>: loading that material (WvfMaterial::load) and its CPU
// preparation (prePrepareGL: the decoder's textures taken as the GL textures'
// CPU copies), without Gaussian fitting (target: at most 1.5x) and with it,
// against plain H5Dopen + H5Dread of every dataset of the file, each into a
// new buffer (baseline); the counter ratioToPairedPlainReads is the same
// ratio with the baseline's reads run after each load. Fitting converts every
// texel's lobe, so it is also measured on a 256 x 256 material.
#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/Texture.h>

#include <WvfSample/SampleMaterial.h>

#include <GL/glew.h>

#include <benchmark/benchmark.h>
#include <hdf5.h>

#include "BenchFrameTarget.h"
#include "BenchScratch.h"

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace LUMERIX::mview;

namespace {

constexpr double kPi = 3.14159265358979323846;
const char* const kBunny = "/usr/share/glmark2/models/bunny.obj";

// A sky with a bright sun and a dimmer fill, so that the extracted lights
// differ in brightness.
Texture sky()
{
    Texture t;
    t.floatImage().resize(256, 128, 1, 3);
    for (std::size_t j = 0; j < 128; ++j)
        for (std::size_t i = 0; i < 256; ++i) {
            const double theta = (j + 0.5) * kPi / 128, phi = (i + 0.5) * 2 * kPi / 256;
            const double sun = 30.0 * std::exp(-30.0 * (std::pow(theta - 0.7, 2) + std::pow(phi - 1.0, 2)));
            const double fill = 5.0 * std::exp(-10.0 * (std::pow(theta - 1.2, 2) + std::pow(phi - 4.0, 2)));
            for (int c = 0; c < 3; ++c)
                t.floatImage().texel(i, j)[c] = float(0.3 + sun + fill * (1.0 + 0.2 * c));
        }
    return t;
}

void frames(benchmark::State& state, bool shadows, const std::shared_ptr<Material>& material)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    std::error_code ec;
    if (!ensureContext() || !std::filesystem::exists(kBunny, ec)) {
        state.SkipWithError("needs an OpenGL context and glmark2-data's bunny");
        return;
    }
    const std::filesystem::path cache = std::filesystem::temp_directory_path() / "lx_scene_bench_cache";
    std::filesystem::create_directories(cache, ec);
    {
        Scene scene;
        scene.setCacheFolder(cache.wstring());
        scene.setEnvironmentMap(sky(), L"bench_sky.exr");
        auto bunny = createTriangleMeshObject();
        bunny->loadOBJ(std::filesystem::path(kBunny).wstring(), true);
        bunny->material = material;
        scene.addMaterial(material);
        scene.addObject(bunny);
        const BoundingBox box = scene.sceneBounds();
        RenderSettings settings;
        settings.environmentLighting = true;
        settings.environmentLightCount = 16;
        settings.environmentShadowLightCount = 3;
        settings.shadowsEnabled = shadows;
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);
        if (shadows && scene.shadowMaps().size() != 3)
            state.SkipWithError("expected three shadow maps");

        Camera camera;
        const base::Vector3f centre = (box.min + box.max) * 0.5f;
        const base::Vector3f extent = box.max - box.min;
        camera.setView(centre, base::Vector3f(extent[0], 0, 0), base::Vector3f(0, extent[1], 0),
                       2.5f * extent.length(), 20.0f * extent.length(), width, height);
        lxbench::FrameTarget target(width, height);
        // The first frame links the shadow programs; it is not counted.
        scene.renderShadowMaps();
        target.bind();
        scene.draw(camera);
        glFinish();
        for (auto _ : state) {
            scene.renderShadowMaps();
            target.bind();
            glViewport(0, 0, width, height);
            glClear(GL_DEPTH_BUFFER_BIT);
            scene.drawBackground(camera);
            scene.draw(camera);
            glFinish();
        }
        state.counters["triangles"] = double(bunny->mesh().triangleCount());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        scene.releaseGL();
    }
    std::filesystem::remove_all(cache, ec);
}

void BunnyFrame_baselineNoShadows(benchmark::State& state) { frames(state, false, std::make_shared<DiffuseMaterial>()); }
void BunnyFrame_threeEnvironmentShadowLights(benchmark::State& state)
{
    frames(state, true, std::make_shared<DiffuseMaterial>());
}

lxbench::Scratch& scratch()
{
    static lxbench::Scratch s("scene-bench-");
    return s;
}

struct WardFile {
    std::string path;
    std::array<float, 3> meanAlbedo{};
};

// The generated isotropic Ward material of `texels` squared, written once.
const WardFile& wardFile(std::size_t texels)
{
    static std::map<std::size_t, WardFile> files;
    const auto found = files.find(texels);
    if (found != files.end())
        return found->second;
    wvf::sample::SampleOptions options;
    options.texels = texels;
    options.variant = wvf::sample::ESampleVariant::Ward;
    WardFile file;
    file.path = scratch().file("ward" + std::to_string(texels) + ".wvf");
    std::string error;
    if (!wvf::sample::writeSampleMaterial(file.path, options, error))
        file.path.clear();
    const auto maps = wvf::sample::sampleMaps(options);
    const LUMERIX::utils::Texture<float>& albedo = maps.at(wvf::resource::DiffuseColor);
    std::array<double, 3> sum{};
    for (std::size_t y = 0; y < albedo.height(); ++y)
        for (std::size_t x = 0; x < albedo.width(); ++x)
            for (int c = 0; c < 3; ++c)
                sum[std::size_t(c)] += albedo.texel(x, y)[c];
    for (int c = 0; c < 3; ++c)
        file.meanAlbedo[std::size_t(c)] = float(sum[std::size_t(c)] / double(albedo.width() * albedo.height()));
    return files.emplace(texels, file).first->second;
}

void BunnyWvfFrame_baselineMeanAlbedo(benchmark::State& state)
{
    const WardFile& file = wardFile(2048);
    auto material = std::make_shared<DiffuseMaterial>();
    material->setAlbedo(file.meanAlbedo[0], file.meanAlbedo[1], file.meanAlbedo[2]);
    frames(state, false, material);
}

void BunnyWvfFrame_ward2048(benchmark::State& state)
{
    const WardFile& file = wardFile(2048);
    if (file.path.empty() || !ensureContext()) {
        state.SkipWithError("could not write the material or make a context");
        return;
    }
    auto material = std::make_shared<WvfMaterial>();
    material->load(lxbench::wide(file.path), "", -1, nullptr, false);
    frames(state, false, material);
}

// Plain H5Fopen, H5Dopen and H5Dread of every dataset of a file, each into a
// buffer of its own, as any reader that keeps what it read must allocate one.
class PlainReads {
public:
    explicit PlainReads(const std::string& path) : m_path(path)
    {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        // The datasets' paths, collected once.
        const hid_t h5 = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        H5Ovisit(h5, H5_INDEX_NAME, H5_ITER_NATIVE,
                 [](hid_t, const char* name, const H5O_info_t* info, void* out) -> herr_t {
                     if (info->type == H5O_TYPE_DATASET)
                         static_cast<std::vector<std::string>*>(out)->push_back(name);
                     return 0;
                 },
                 &m_datasets);
        H5Fclose(h5);
        m_buffers.resize(m_datasets.size());
    }

    // Reads every dataset and frees the buffers again; false when a read failed.
    bool read()
    {
        bool ok = true;
        m_bytes = 0;
        std::size_t index = 0;
        const hid_t h5 = H5Fopen(m_path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        for (const std::string& name : m_datasets) {
            const hid_t dataset = H5Dopen2(h5, name.c_str(), H5P_DEFAULT);
            const hid_t stored = H5Dget_type(dataset);
            const hid_t type = H5Tget_native_type(stored, H5T_DIR_ASCEND);
            const hid_t space = H5Dget_space(dataset);
            const std::size_t size = std::size_t(H5Sget_simple_extent_npoints(space)) * H5Tget_size(type);
            auto& buffer = m_buffers[index++];
            buffer.reset(new unsigned char[std::max<std::size_t>(size, 1)]);
            if (H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.get()) < 0)
                ok = false;
            m_bytes += size;
            H5Sclose(space);
            H5Tclose(type);
            H5Tclose(stored);
            H5Dclose(dataset);
        }
        H5Fclose(h5);
        benchmark::DoNotOptimize(m_buffers.data());
        for (auto& buffer : m_buffers)
            buffer.reset();
        return ok;
    }

    std::size_t datasets() const { return m_datasets.size(); }
    std::size_t bytes() const { return m_bytes; }

private:
    std::string m_path;
    std::vector<std::string> m_datasets;
    std::vector<std::unique_ptr<unsigned char[]>> m_buffers;
    std::size_t m_bytes = 0;
};

void WvfLoad_baselinePlainReads(benchmark::State& state)
{
    const WardFile& file = wardFile(std::size_t(state.range(0)));
    PlainReads reads(file.path);
    for (auto _ : state)
        if (!reads.read())
            state.SkipWithError("read failed");
    state.counters["datasets"] = double(reads.datasets());
    state.counters["MiB"] = double(reads.bytes()) / (1 << 20);
}

// The load's figure against the baseline's comes from separate runs, minutes
// apart on a shared machine. The paired ratio is steadier: every load is
// followed by the baseline's reads of the same file (outside the measured
// time), so both see the same moment of the machine.
void loadAndPrepare(benchmark::State& state, bool gaussian)
{
    const WardFile& file = wardFile(std::size_t(state.range(0)));
    if (file.path.empty() || !ensureContext()) {
        state.SkipWithError("could not write the material or make a context");
        return;
    }
    using Clock = std::chrono::steady_clock;
    PlainReads reads(file.path);
    Scene scene;
    RenderSettings settings;
    Clock::duration loading{}, reading{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        {
            WvfMaterial material;
            material.load(lxbench::wide(file.path), "", -1, nullptr, gaussian);
            material.prePrepareGL(settings, scene, nullptr);
            benchmark::DoNotOptimize(material.textures.data());
        }
        const Clock::time_point loaded = Clock::now();
        state.PauseTiming();
        if (!reads.read())
            state.SkipWithError("read failed");
        reading += Clock::now() - loaded;
        loading += loaded - start;
        state.ResumeTiming();
    }
    if (reading.count() > 0)
        state.counters["ratioToPairedPlainReads"] =
            std::chrono::duration<double>(loading).count() / std::chrono::duration<double>(reading).count();
}

void WvfLoad_withoutFitting(benchmark::State& state) { loadAndPrepare(state, false); }
void WvfLoad_gaussianFitting(benchmark::State& state) { loadAndPrepare(state, true); }

} // namespace

BENCHMARK(BunnyFrame_baselineNoShadows)
    ->Name("BunnyFrame/baselineNoShadows")
    ->Args({256, 256})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BunnyFrame_threeEnvironmentShadowLights)
    ->Name("BunnyFrame/threeEnvironmentShadowLights")
    ->Args({256, 256})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BunnyWvfFrame_baselineMeanAlbedo)
    ->Name("BunnyWvfFrame/baselineMeanAlbedo")
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BunnyWvfFrame_ward2048)
    ->Name("BunnyWvfFrame/ward2048")
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A load of the large material takes most of a second: without a warm-up and
// a longer measuring time the figure would be one cold iteration, paying for
// the page cache, the allocator's first pages, the worker threads and the
// decoders' registries, and one busy moment of the machine would decide it.
// Baseline and loads are warmed and measured alike.
constexpr double kWvfLoadWarmUpSeconds = 1.0;
constexpr double kWvfLoadSeconds = 5.0;
BENCHMARK(WvfLoad_baselinePlainReads)
    ->Name("WvfLoad/baselinePlainReads")
    ->Arg(256)
    ->Arg(2048)
    ->MinWarmUpTime(kWvfLoadWarmUpSeconds)
    ->MinTime(kWvfLoadSeconds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WvfLoad_withoutFitting)
    ->Name("WvfLoad/withoutFitting")
    ->Arg(256)
    ->Arg(2048)
    ->MinWarmUpTime(kWvfLoadWarmUpSeconds)
    ->MinTime(kWvfLoadSeconds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WvfLoad_gaussianFitting)
    ->Name("WvfLoad/gaussianFitting")
    ->Arg(256)
    ->Arg(2048)
    ->MinWarmUpTime(kWvfLoadWarmUpSeconds)
    ->MinTime(kWvfLoadSeconds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
