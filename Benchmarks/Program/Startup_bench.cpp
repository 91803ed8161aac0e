// The program's start, from process start to the first frame of the default
// scene in the 3-D view (its VISTREL_TRACE line), against the engine alone in
// this process: loading the same default scene file and rendering it off
// screen once at the size of the program's 3-D view, lit by its environment
// as the view lights it. "cold" starts each run in fresh folders (no engine
// cache in the working folder, no thumbnail cache); "warm" reuses the folders of a run made beforehand. Mesa's own
// shader cache is off for both sides, so that neither finds the other's
// compiled shaders. Each side's counter ratio_filtering is the share of its
// time spent filtering the environment (the program traces its own): the
// prefiltered levels of a warm start all come from the cache, so it is 0.

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/core/OpenGLSceneRenderer.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <cmath>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <memory>
#include <string>
#include <cstdlib>
#include <vector>

using namespace LUMERIX::mview;

namespace {

const char* const kDefaultScene = LX_PROGRAM_DIR "/Data/Scenes/Default Scene.mvs";
// The scene file holds no environment: the program lights it with this one.
const char* const kDefaultEnvironment = LX_PROGRAM_DIR "/Data/Scenes/Default Environment.exr";
// The 3-D view's size in the program's first-start window on the 1920 x 1080
// virtual display of scripts/bench.sh.
const unsigned int kViewWidth = 960;
const unsigned int kViewHeight = 860;

// The folders of one run: working folder (the engine's cache), the user's
// folders (settings, thumbnail cache) and the program's temporary folder.
struct RunFolders {
    QTemporaryDir root;
    QString path(const char* name) const { return root.filePath(name); }
    RunFolders()
    {
        for (const char* name : {"work", "config", "data", "cache", "runtime", "tmp"})
            QDir().mkpath(path(name));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings settings(path("config") + "/Orvex/LUMERIX Vistrel.conf", QSettings::IniFormat);
        settings.setValue("Materials/Path", QString(LX_PROGRAM_DIR "/Samples/Materials"));
    }
};

// The seconds the program traced as spent filtering its environment before
// its first frame; 0 without that line.
double tracedFilteringSeconds(const QByteArray& output)
{
    const QByteArray key = "] environment filtering ";
    const int at = output.lastIndexOf(key);
    if (at < 0)
        return 0.0;
    const int end = output.indexOf(' ', at + key.size());
    return output.mid(at + key.size(), end - at - key.size()).toDouble();
}

// Process start to the first-frame trace, in seconds; negative on failure.
// `filtering` gets the seconds the program spent filtering its environment.
double startProgram(const RunFolders& folders, QString* failure, double* filtering = nullptr)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VISTREL_TRACE", "1");
    environment.insert("XDG_CONFIG_HOME", folders.path("config"));
    environment.insert("XDG_DATA_HOME", folders.path("data"));
    environment.insert("XDG_CACHE_HOME", folders.path("cache"));
    environment.insert("XDG_RUNTIME_DIR", folders.path("runtime"));
    // The program is killed at its first frame, before it could remove what
    // its scene restored into a temporary folder: that folder then goes with
    // the run's folders.
    environment.insert("TMPDIR", folders.path("tmp"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folders.path("work"));
    // The trace goes to the standard error; merged, it wakes the wait below.
    program.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(LX_PROGRAM_FILE), QStringList());
    QByteArray output;
    double seconds = -1.0;
    while (program.waitForReadyRead(120000) || program.state() == QProcess::Running) {
        output += program.readAll();
        if (output.contains("] first frame ")) {
            seconds = clock.nsecsElapsed() * 1e-9;
            if (filtering)
                *filtering = tracedFilteringSeconds(output);
            break;
        }
        if (clock.elapsed() > 600000)
            break;
    }
    if (seconds < 0 && failure)
        *failure = QString::fromLocal8Bit(output.right(2000));
    program.kill();
    program.waitForFinished();
    return seconds;
}

// Loads the default scene with the file's camera and renders it once.
void renderDefaultScene(const std::string& workFolder)
{
    std::filesystem::current_path(workFolder);
    Scene scene;
    SceneFileOptions options;
    scene.load(std::filesystem::path(kDefaultScene).wstring(), options);
    if (scene.environmentFileName().empty()) {
        Texture map;
        if (!map.load(std::filesystem::path(kDefaultEnvironment).wstring(), true))
            throw std::runtime_error("the default environment cannot be read");
        scene.setEnvironmentMap(map, std::filesystem::path(kDefaultEnvironment).wstring());
    }
    // The file keeps no camera: one in front of the scene's bounds, seeing
    // all of it.
    const BoundingBox box = scene.sceneBounds();
    const base::Vector3f centre = (box.min + box.max) * 0.5f;
    const base::Vector3f half = (box.max - box.min) * 0.5f;
    const float radius = std::max(0.5f, std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]));
    Camera camera;
    camera.position = centre + base::Vector3f(0.0f, 0.0f, 6.0f * radius);
    camera.viewDirection = base::Vector3f(0.0f, 0.0f, -1.0f);
    camera.upVector = base::Vector3f(0.0f, 1.0f, 0.0f);
    camera.rightVector = base::Vector3f(1.0f, 0.0f, 0.0f);
    camera.zNear = 0.1f * radius;
    camera.zFar = 100.0f * radius;
    camera.horizontalFieldOfView = camera.fieldOfView = 0.4f;
    camera.screenWidth = kViewWidth;
    camera.screenHeight = kViewHeight;
    // Lit by the environment, as the program's 3-D view lights it.
    RenderSettings settings;
    settings.environmentLighting = true;
    settings.environmentLightCount = 16;
    OpenGLSceneRenderer renderer;
    renderer.setRenderSettings(settings);
    std::vector<float> pixels(std::size_t(kViewWidth) * kViewHeight * 4u);
    renderer.render(scene, camera, pixels.data(), {kViewWidth, kViewHeight}, 4, nullptr);
    benchmark::DoNotOptimize(pixels.data());
    scene.releaseGL();
}

void disableDriverShaderCache()
{
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

void Startup_baselineEngine(benchmark::State& state, bool warm)
{
    disableDriverShaderCache();
    // The material classes, as the program's main window registers them.
    static const bool initialized = [] { return initialize(nullptr), true; }();
    static_cast<void>(initialized);
    if (!std::filesystem::exists(kDefaultScene)) {
        state.SkipWithError("the build's default scene is missing");
        return;
    }
    const std::filesystem::path previous = std::filesystem::current_path();
    const ScopedContext context;
    std::unique_ptr<RunFolders> folders = std::make_unique<RunFolders>();
    if (warm)
        renderDefaultScene(folders->path("work").toStdString());
    double filtering = 0.0, total = 0.0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            folders = std::make_unique<RunFolders>();
            state.ResumeTiming();
        }
        const double filteredBefore = CubeMapTexture::filteringSeconds();
        QElapsedTimer clock;
        clock.start();
        renderDefaultScene(folders->path("work").toStdString());
        const double seconds = clock.nsecsElapsed() * 1e-9;
        state.SetIterationTime(seconds);
        filtering += CubeMapTexture::filteringSeconds() - filteredBefore;
        total += seconds;
    }
    // The share of the time spent filtering the environment (0 when every
    // prefiltered level came from the cache).
    state.counters["ratio_filtering"] = total > 0.0 ? filtering / total : 0.0;
    std::filesystem::current_path(previous);
}

void Startup_program(benchmark::State& state, bool warm)
{
    disableDriverShaderCache();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a display (scripts/bench.sh runs it under xvfb-run)");
        return;
    }
    std::unique_ptr<RunFolders> folders = std::make_unique<RunFolders>();
    QString failure;
    if (warm && startProgram(*folders, &failure) < 0) {
        state.SkipWithError(("no first frame: " + failure).toStdString().c_str());
        return;
    }
    double filtering = 0.0, total = 0.0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            folders = std::make_unique<RunFolders>();
            state.ResumeTiming();
        }
        double filtered = 0.0;
        const double seconds = startProgram(*folders, &failure, &filtered);
        if (seconds < 0) {
            state.SkipWithError(("no first frame: " + failure).toStdString().c_str());
            return;
        }
        state.SetIterationTime(seconds);
        filtering += filtered;
        total += seconds;
    }
    // The share of the start spent filtering the environment: 0 on a warm
    // start, whose prefiltered levels all come from the cache.
    state.counters["ratio_filtering"] = total > 0.0 ? filtering / total : 0.0;
}

} // namespace

// Both sides time by hand, so that their names end alike and the ratio is
// printed.
BENCHMARK_CAPTURE(Startup_baselineEngine, cold, false)->Name("Startup/baselineEngine/cold")->Iterations(2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(Startup_program, cold, false)->Name("Startup/program/cold")->Iterations(2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(Startup_baselineEngine, warm, true)->Name("Startup/baselineEngine/warm")->Iterations(2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(Startup_program, warm, true)->Name("Startup/program/warm")->Iterations(2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
