// Frame time of the glmark2-data bunny (69,666 triangles) with a diffuse
// material on llvmpipe, lit by 16 lights extracted from an environment: the
// frame without shadows (baseline) against the frame with the three
// brightest environment lights casting shadows (their maps rendered every
// frame), at 256 x 256 and 1280 x 720. A frame is the shadow maps, the
// background and the objects into a float target, ended by glFinish.
#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

using namespace LUMERIX::mview;

namespace {

constexpr double kPi = 3.14159265358979323846;
const char* const kBunny = "/usr/share/glmark2/models/bunny.obj";

// A sky with a bright sun and a dimmer fill, so that the extracted lights
// differ in brightness.
Texture sky()
{
    Texture t;
    t.floatImage.resize(256, 128, 1, 3);
    for (std::size_t j = 0; j < 128; ++j)
        for (std::size_t i = 0; i < 256; ++i) {
            const double theta = (j + 0.5) * kPi / 128, phi = (i + 0.5) * 2 * kPi / 256;
            const double sun = 30.0 * std::exp(-30.0 * (std::pow(theta - 0.7, 2) + std::pow(phi - 1.0, 2)));
            const double fill = 5.0 * std::exp(-10.0 * (std::pow(theta - 1.2, 2) + std::pow(phi - 4.0, 2)));
            for (int c = 0; c < 3; ++c)
                t.floatImage.texel(i, j)[c] = float(0.3 + sun + fill * (1.0 + 0.2 * c));
        }
    return t;
}

class FrameTarget {
public:
    FrameTarget(int width, int height)
    {
        glGenTextures(1, &m_colour);
        glBindTexture(GL_TEXTURE_2D, m_colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &m_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }
    ~FrameTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &m_fbo);
        glDeleteRenderbuffers(1, &m_depth);
        glDeleteTextures(1, &m_colour);
    }
    void bind() const { glBindFramebuffer(GL_FRAMEBUFFER, m_fbo); }

private:
    GLuint m_colour = 0, m_depth = 0, m_fbo = 0;
};

void frames(benchmark::State& state, bool shadows)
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
        auto material = std::make_shared<DiffuseMaterial>();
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
        FrameTarget target(width, height);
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

void BunnyFrame_baselineNoShadows(benchmark::State& state) { frames(state, false); }
void BunnyFrame_threeEnvironmentShadowLights(benchmark::State& state) { frames(state, true); }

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
