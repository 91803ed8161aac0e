// RenderingPane: one frame of the default scene in the rendering pane's 3-D
// view at 1280 x 720 (anti-aliasing off), drawn and read back: the
// view's float frame buffer (one sample), the scene, the overlays, the tone
// mapping and the widget's composition. The baseline draws the same prepared
// scene with the same camera into a float target of the same size in the
// same context, ended by glFinish (as the scene benchmarks time the engine).
// Target: at most 1.2x. Needs an X display (run under xvfb-run -a).
//
// EmptyWidgetFrame: the same frame of an OpenGL widget of that size that
// only clears, in a window of its own: what the widget's composition into
// the window costs before any drawing (its ratio is the pane's floor).
#include <GL/glew.h>

#include <Viewer/View/Rendering/RenderingView.h>
#include <Viewer/View/Rendering/SceneRenderingView.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>

#include <Libraries/ViewerLibrary/Control/ScenesControl.h>
#include <Libraries/ViewerLibrary/View/Rendering/PreparationThread.h>

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <QSettings>
#include <QWindow>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include "BenchFrameTarget.h"

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

namespace mview = LUMERIX::mview;
using Libraries::ViewerLibrary::View::Rendering::PreparationThread;
using Libraries::ViewerLibrary::View::Rendering::PreparationType;
using Vistrel::Viewer::View::Rendering::RenderingView;
using Vistrel::Viewer::ViewModel::Materials::MaterialsViewModel;
using Vistrel::Viewer::ViewModel::Rendering::RenderingViewModel;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Runs the event loop until `done` holds or `milliseconds` have passed.
bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// The pane with the default scene, prepared, made once for both benchmarks.
struct Pane {
    Libraries::ViewerLibrary::Control::ScenesControl control;
    std::unique_ptr<RenderingViewModel> model;
    std::unique_ptr<MaterialsViewModel> materials;
    std::unique_ptr<RenderingView> page;
    bool ready = false;

    Pane()
    {
        mview::initialize(nullptr);
        // Anti-aliasing off, as at a first start.
        QSettings().remove(QStringLiteral("Rendering/AntiAliasing"));
        model = std::make_unique<RenderingViewModel>(&control);
        materials = std::make_unique<MaterialsViewModel>(nullptr);
        page = std::make_unique<RenderingView>(model.get(), materials.get());
        page->sceneRenderingView()->setFixedSize(kWidth, kHeight);
        page->show();
        if (!waitFor([this] { return page->windowHandle() && page->windowHandle()->isExposed(); }, 10000))
            return;
        int completed = 0;
        QObject::connect(
            &page->sceneRenderingView()->preparationThread(), &PreparationThread::preparationCompleted, page.get(),
            [&completed](PreparationType, bool, std::wstring, bool) { ++completed; }, Qt::QueuedConnection);
        model->loadDefaultScene();
        auto* view = page->sceneRenderingView();
        ready = waitFor(
            [&] {
                return completed > 0 && !view->isPreparing() && !view->preparationPending() &&
                       !model->isSceneLocked() && model->scene();
            },
            300000);
        ready = ready && view->frameBufferSize() == QSize(kWidth, kHeight) && !model->antiAliasing();
    }
    ~Pane()
    {
        page->stopPreparation();
        page.reset();
        materials.reset();
        model.reset();
        control.stop();
    }
};

bool haveDisplay = false;

Pane& pane()
{
    static Pane* p = new Pane;
    return *p;
}

bool paneReady(benchmark::State& state)
{
    if (!haveDisplay || !pane().ready) {
        state.SkipWithError("needs an X display (xvfb-run -a) and the build tree's default scene");
        return false;
    }
    return true;
}

// The engine's frame goes into a float colour target with depth and stencil,
// as the view's but single sampled.
void RenderingPane_baselineEngineFrame(benchmark::State& state)
{
    if (!paneReady(state))
        return;
    Pane& p = pane();
    auto* view = p.page->sceneRenderingView();
    mview::Scene* scene = p.model->scene();
    view->makeCurrent();
    {
        mview::Camera camera = view->currentEngineCamera();
        lxbench::FrameTarget target(kWidth, kHeight);
        const auto frame = [&] {
            target.bind();
            glViewport(0, 0, kWidth, kHeight);
            glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glLoadTransposeMatrixf(camera.getProjectionMatrix(0).data());
            glMatrixMode(GL_MODELVIEW);
            glLoadTransposeMatrixf(camera.getViewMatrix(0).data());
            scene->drawBackground(camera);
            scene->draw(camera);
            glFinish();
        };
        frame();
        for (auto _ : state)
            frame();
        glBindFramebuffer(GL_FRAMEBUFFER, view->defaultFramebufferObject());
    }
    view->doneCurrent();
}

// The window's update of a widget that draws nothing but a clear.
class EmptyWidget : public QOpenGLWidget {
protected:
    void paintGL() override
    {
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

// Updates `widget` and waits until its window has composed and swapped the
// frame, then for the GL work to end.
void timeWidgetFrames(benchmark::State& state, QOpenGLWidget* widget)
{
    int swapped = 0;
    const QMetaObject::Connection counting =
        QObject::connect(widget, &QOpenGLWidget::frameSwapped, [&swapped] { ++swapped; });
    const auto frame = [&] {
        const int before = swapped;
        widget->update();
        waitFor([&] { return swapped > before; }, 60000);
        widget->makeCurrent();
        glFinish();
        widget->doneCurrent();
    };
    frame();
    for (auto _ : state)
        frame();
    QObject::disconnect(counting);
}

void RenderingPane_paneFrame(benchmark::State& state)
{
    if (!paneReady(state))
        return;
    Pane& p = pane();
    auto* view = p.page->sceneRenderingView();
    // A frame as the window shows it: an update, the widget's paint and the
    // window's composition up to frameSwapped, then glFinish.
    timeWidgetFrames(state, view);
    state.counters["samples"] = view->frameBufferSamples();
}

void RenderingPane_emptyWidgetFrame(benchmark::State& state)
{
    if (!paneReady(state))
        return;
    EmptyWidget widget;
    widget.setFixedSize(kWidth, kHeight);
    widget.show();
    if (!waitFor([&widget] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 10000)) {
        state.SkipWithError("the widget's window was not exposed");
        return;
    }
    timeWidgetFrames(state, &widget);
}

} // namespace

BENCHMARK(RenderingPane_baselineEngineFrame)->Name("RenderingPane/baselineEngineFrame")->Unit(benchmark::kMillisecond);
BENCHMARK(RenderingPane_paneFrame)->Name("RenderingPane/paneFrame")->Unit(benchmark::kMillisecond);
BENCHMARK(RenderingPane_emptyWidgetFrame)->Name("RenderingPane/emptyWidgetFrame")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The 3-D view draws through GLX on the X display; without one the
    // benchmarks report that they were skipped.
    const char* display = std::getenv("DISPLAY");
    haveDisplay = display && *display;
    qputenv("QT_QPA_PLATFORM", haveDisplay ? "xcb" : "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setOrganizationName(QStringLiteral("LumerixBench"));
    QApplication::setApplicationName(QStringLiteral("RenderingPane"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The pane and its GL driver stay to the end: leaving without tearing
    // them down avoids unloading the driver under a live context.
    std::_Exit(0);
}
