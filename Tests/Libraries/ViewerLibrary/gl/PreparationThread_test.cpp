// The preparation thread with a real QOpenGLWidget under X (GLX, as the
// application runs): the widget's context handed to the thread and back for
// each request, the engine's preparation in it, the outcome and both status
// reports per request, and the camera's clipping planes.
#include "../../../Source/SDK/LxMviewLib/gl/SceneFixtures.h"
#include "GlApplication.h"

#include <Libraries/ViewerLibrary/View/Basics/ExtendedCamera.h>
#include <Libraries/ViewerLibrary/View/Rendering/PreparationThread.h>

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/core/OpenGLSceneRenderer.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>

#include <TestPatience.h>
#include <TestSupport.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTest>

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace Libraries::ViewerLibrary::View::Rendering;
using Libraries::ViewerLibrary::View::Basics::ExtendedCamera;
namespace mview = LUMERIX::mview;

namespace {

QApplication* application()
{
    return viewergl::application();
}

class ThrowingObject : public mview::TriangleMeshObject {
public:
    void prepare(const mview::RenderSettings&, mview::Scene&, LUMERIX::utils::ProgressListener*) override
    {
        throw std::runtime_error("broken on purpose");
    }
};

struct Completion {
    PreparationType type;
    bool success;
    std::wstring message;
    bool warning;
    QThread* contextThread;   // the context's thread when the GUI thread hears of it
};

class PreparationThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (scripts/test.sh runs the tests under xvfb-run)";
        application();
        widget = std::make_unique<QOpenGLWidget>();
        widget->resize(64, 64);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get(), lxtest::kPatienceMs));
        ASSERT_TRUE(widget->context() && widget->context()->isValid());
        ASSERT_EQ(widget->context()->format().profile(), QSurfaceFormat::CompatibilityProfile);
        // The engine takes its GL entry points from the widget's context once.
        widget->makeCurrent();
        ASSERT_TRUE(mview::ensureContext());
        widget->doneCurrent();
        thread = std::make_unique<PreparationThread>(widget.get());
        QObject::connect(thread.get(), &PreparationThread::preparationCompleted, widget.get(),
                         [this](PreparationType type, bool success, std::wstring message, bool warning) {
                             completions.push_back(
                                 {type, success, message, warning, widget->context()->thread()});
                         });
        QObject::connect(thread.get(), &PreparationThread::preparationStatusChanged, widget.get(),
                         [this](PreparationStatusPtr status) {
                             if (status->message.empty())
                                 states.push_back(status->state);
                             else
                                 messages.push_back(status->message);
                         });
        thread->start();
    }
    void TearDown() override
    {
        if (thread) {
            EXPECT_TRUE(thread->stop());
        }
        thread.reset();
        widget.reset();
    }

    // As the view does: hand the context over, post, wait for the answer.
    Completion prepare(PreparationType type, const std::shared_ptr<mview::Scene>& scene,
                       const mview::RenderSettings& settings = mview::RenderSettings())
    {
        const std::size_t before = completions.size();
        widget->doneCurrent();
        widget->context()->moveToThread(thread.get());
        thread->requestPreparation(type, scene, settings);
        EXPECT_TRUE(QTest::qWaitFor([&] { return completions.size() > before; }, viewergl::kWaitMs));
        return completions.empty() ? Completion{} : completions.back();
    }

    std::unique_ptr<QOpenGLWidget> widget;
    std::unique_ptr<PreparationThread> thread;
    std::vector<Completion> completions;
    std::vector<int> states;
    // The engine's reports while preparing (statuses with a message).
    std::vector<std::wstring> messages;
};

} // namespace

TEST_F(PreparationThreadTest, EmptySceneCompletesWithBothStatusesAndGivesTheContextBack)
{
    const Completion c = prepare(ObjectsAdded, nullptr);
    EXPECT_EQ(c.type, ObjectsAdded);
    EXPECT_TRUE(c.success);
    EXPECT_TRUE(c.message.empty());
    EXPECT_FALSE(c.warning);
    EXPECT_EQ(c.contextThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(states, (std::vector<int>{PreparationStatus::Preparing, PreparationStatus::Prepared}));
}

TEST_F(PreparationThreadTest, SpherePreparesInTheWidgetsContextAndDrawsOnTheGuiThread)
{
    auto scene = std::make_shared<mview::Scene>();
    auto light = mview::PointLight::create();
    light->position = base::Vector3f(0.0f, 0.0f, 10.0f);
    light->color = {3.0f, 3.0f, 3.0f};
    scene->addLight(light, true);
    scenetest::add(*scene, scenetest::meshObject(scenetest::sphereMesh(32, 16), scenetest::diffuse(0.5f, 0.5f, 0.5f),
                                                 L"sphere"));
    const Completion c = prepare(SceneLoaded, scene);
    ASSERT_TRUE(c.success) << std::string(c.message.begin(), c.message.end());
    EXPECT_EQ(c.contextThread, QCoreApplication::instance()->thread());
    EXPECT_FALSE(scene->needsPreparation());

    // Back on the GUI thread the prepared scene draws in the same context.
    widget->makeCurrent();
    while (glGetError() != GL_NO_ERROR) {
    }
    const mview::Camera camera = scenetest::lookAt({0, 0, 5}, {0, 0, 0}, 0.6, 64, 100.0f);
    std::vector<float> pixels(64 * 64 * 3, -1.0f);
    mview::OpenGLSceneRenderer().render(*scene, camera, pixels.data(), {64u, 64u}, 3, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(pixels[(32 * 64 + 32) * 3], 0.05f);   // the sphere's lit middle
    scene->releaseGL();
    widget->doneCurrent();
}

// A scene lit by its environment has the environment filtered while it is
// prepared: each step the engine reports goes out as a status of the running
// preparation, between its start and its end; a second preparation of the
// same environment reads the filtered maps back and filters nothing.
TEST_F(PreparationThreadTest, WhatTheEnginePreparesIsReportedWhileItRuns)
{
    lxtest::TempDir cache;
    mview::RenderSettings settings;
    settings.environmentLighting = true;
    settings.environmentLightCount = 0;
    auto prepareLit = [&] {
        auto scene = std::make_shared<mview::Scene>();
        scene->setCacheFolder(lxtest::widePath(cache.file("envl_cache")));
        scene->setEnvironmentMap(scenetest::constantEnvironment(64, 32, 1.0f), L"sky.exr");
        scenetest::add(*scene, scenetest::meshObject(scenetest::sphereMesh(16, 8),
                                                     scenetest::diffuse(0.5f, 0.5f, 0.5f), L"sphere"));
        messages.clear();
        states.clear();
        const Completion c = prepare(SceneLoaded, scene, settings);
        EXPECT_TRUE(c.success) << std::string(c.message.begin(), c.message.end());
        EXPECT_EQ(states, (std::vector<int>{PreparationStatus::Preparing, PreparationStatus::Prepared}));
        widget->makeCurrent();
        scene->releaseGL();
        widget->doneCurrent();
    };
    auto reported = [&](const std::wstring& start) {
        int n = 0;
        for (const auto& m : messages)
            n += m.rfind(start, 0) == 0 ? 1 : 0;
        return n;
    };
    prepareLit();
    EXPECT_GT(reported(L"Prefiltering environment"), 0);
    prepareLit();
    EXPECT_EQ(reported(L"Prefiltering environment"), 0);
}

// The GUI thread may run the calls queued for it without waking up for them
// first (another wake-up's dispatch finds them queued, as happens on a busy
// machine). Here it runs them so, after the preparation completed on its
// thread, and waits for that with a relaxed flag that orders nothing: only the
// statuses' own hand-over can order their making on the preparation thread
// before their reading here, which ThreadSanitizer checks.
TEST_F(PreparationThreadTest, StatusesRunWithoutAWakeUpAreHandedOverInOrder)
{
    std::atomic<bool> completedThere{false};
    QObject::connect(
        thread.get(), &PreparationThread::preparationCompleted, thread.get(),
        [&](PreparationType, bool, std::wstring, bool) { completedThere.store(true, std::memory_order_relaxed); },
        Qt::DirectConnection);
    widget->doneCurrent();
    widget->context()->moveToThread(thread.get());
    thread->requestPreparation(ObjectsAdded, nullptr, mview::RenderSettings());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(viewergl::kWaitMs);
    while (!completedThere.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(completedThere.load(std::memory_order_relaxed));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(states, (std::vector<int>{PreparationStatus::Preparing, PreparationStatus::Prepared}));
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions.front().success);
}

TEST_F(PreparationThreadTest, PartialFailureIsAWarningAndTotalFailureAnError)
{
    auto partial = std::make_shared<mview::Scene>();
    auto broken = std::make_shared<ThrowingObject>();
    broken->mesh() = scenetest::sphereMesh(8, 4);
    broken->updateDerivedData();
    broken->material = scenetest::diffuse(0.5f, 0.5f, 0.5f);
    broken->setName(L"broken");
    partial->addMaterial(broken->material);
    partial->addObject(broken);
    const Completion onlyBroken = prepare(MaterialsUpdated, partial);
    EXPECT_FALSE(onlyBroken.success);
    EXPECT_FALSE(onlyBroken.warning);
    EXPECT_EQ(onlyBroken.message, L"Error: The given scene objects cannot be rendered");

    scenetest::add(*partial, scenetest::meshObject(scenetest::sphereMesh(8, 4), scenetest::diffuse(0.5f, 0.5f, 0.5f),
                                                   L"good"));
    const Completion someBroken = prepare(MaterialsAdded, partial);
    EXPECT_EQ(someBroken.type, MaterialsAdded);
    EXPECT_FALSE(someBroken.success);
    EXPECT_TRUE(someBroken.warning);
    EXPECT_EQ(someBroken.message, L"Some scene objects cannot be rendered");
    EXPECT_EQ(someBroken.contextThread, QCoreApplication::instance()->thread());
    // Two statuses per request, failures included.
    EXPECT_EQ(states.size(), 4u);
    widget->makeCurrent();
    partial->releaseGL();
    widget->doneCurrent();
}

TEST(PreparationThread, EveryRequestGetsExactlyOneCompletionAlsoBetweenWaits)
{
    application();
    // A widget never shown has no context: the thread's hand-over is a no-op,
    // so requests may come from any thread, at any moment.
    QOpenGLWidget hidden;
    PreparationThread thread(&hidden);
    std::atomic<int> completed{0}, postedBetween{0};
    constexpr int kRequests = 200;
    // Directly connected: runs on the preparation thread right after a
    // completion, before it waits again, and posts there now and then.
    QObject::connect(
        &thread, &PreparationThread::preparationCompleted, &thread,
        [&](PreparationType, bool success, std::wstring, bool) {
            EXPECT_TRUE(success);
            const int n = ++completed;
            if (n % 10 == 1 && postedBetween < kRequests / 10) {
                ++postedBetween;
                thread.requestPreparation(LightingChanged, nullptr, mview::RenderSettings());
            }
        },
        Qt::DirectConnection);
    thread.start();
    for (int i = 0; i < kRequests - kRequests / 10; ++i)
        thread.requestPreparation(TessellationChanged, nullptr, mview::RenderSettings());
    EXPECT_TRUE(QTest::qWaitFor([&] { return completed.load() >= kRequests; }, viewergl::kWaitMs));
    EXPECT_EQ(postedBetween.load(), kRequests / 10);
    // Nothing more arrives: a wake-up without a request prepares nothing.
    QTest::qWait(50);
    EXPECT_EQ(completed.load(), kRequests);
    EXPECT_TRUE(thread.stop());
    EXPECT_TRUE(thread.isFinished());
    EXPECT_TRUE(thread.stop());   // a second stop returns at once
}

TEST(ExtendedCamera, NearIsOneAndFarTwiceTheSceneExtent)
{
    ExtendedCamera camera;
    EXPECT_EQ(camera.zNear(), 1.0);
    EXPECT_EQ(camera.zFar(), 10000.0);
    camera.sceneExtent = 12.5f;
    EXPECT_EQ(camera.zNear(), 1.0);
    EXPECT_EQ(camera.zFar(), 25.0);
}
