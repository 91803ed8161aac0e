// The scene rendering view on a real X display (GLX on llvmpipe), with the
// scene view model: the empty view, a known scene loaded through the view
// model and prepared on the preparation thread against the engine's own
// off-screen render, the displayed image against the gamma mapping, frame
// buffers in device pixels, changes asked for during a preparation, the
// locked scene, a new context after re-parenting, the debug axes and the
// error screen after a failed preparation.
#include <GL/glew.h>

#include "../../../Source/SDK/LxMviewLib/gl/SceneFixtures.h"
#include "GlApplication.h"
#include "PreparationGate.h"

#include <Libraries/Control/Base/ControlThread.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>
#include <Libraries/ViewerLibrary/View/Basics/ExtendedCamera.h>
#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingBaseView.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingBaseViewModel.h>

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/OpenGLSceneRenderer.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include <TestPatience.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace Libraries::ViewerLibrary::View::Rendering;
using Libraries::ViewerLibrary::ViewModel::Basics::ToneMappingSettings;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingBaseViewModel;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingSettings;
namespace mview = LUMERIX::mview;

namespace {

class TestView : public SceneRenderingBaseView {
public:
    using SceneRenderingBaseView::SceneRenderingBaseView;
    std::array<float, 16> sceneFrameMatrix() const override
    {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }
    // Each completion as the view takes it in. (A receiver of its own would
    // get a queued call of its own, which the thread may post well after the
    // view's, on a busy machine after the view has handled its own.)
    void onPreparationCompleted(PreparationType type, bool success, std::wstring message, bool warning) override
    {
        if (completed)
            completed();
        SceneRenderingBaseView::onPreparationCompleted(type, success, std::move(message), warning);
    }
    std::function<void()> completed;
};

class BrokenObject : public mview::TriangleMeshObject {
public:
    void prepare(const mview::RenderSettings& settings, mview::Scene& scene,
                 LUMERIX::utils::ProgressListener* progress) override
    {
        if (broken)
            throw std::runtime_error("broken on purpose");
        mview::TriangleMeshObject::prepare(settings, scene, progress);
    }
    bool broken = true;
};

using viewergl::Gate;
using viewergl::GatedObject;

class SceneRenderingBaseViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (scripts/test.sh runs the tests under xvfb-run)";
        viewergl::application();
        QStandardPaths::setTestModeEnabled(true);
        control = std::make_unique<Libraries::ViewerLibrary::Control::ScenesControl>();
        SceneRenderingSettings settings;
        settings.settingsGroup = "SceneRenderingBaseViewTest";
        viewModel = std::make_unique<SceneRenderingBaseViewModel>(control.get(), settings);
        ToneMappingSettings record;
        record.gamma = 2.2f;
        viewModel->setToneMappingSettings(record);
        view = std::make_unique<TestView>(viewModel.get());
        view->setTargetMode(Libraries::ViewerLibrary::View::Basics::Camera);
        view->setNavigationMode(Libraries::ViewerLibrary::View::Basics::Roll);
        view->completed = [this] { ++completions; };
        view->resize(160, 120);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
        ASSERT_TRUE(view->glewReady());
    }
    void TearDown() override
    {
        if (!view)
            return;
        gate.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isPreparing() && !view->preparationPending(); }, viewergl::kWaitMs));
        EXPECT_TRUE(view->preparationThread().stop());
        // The scene's GL objects go with the view's context.
        view->makeCurrent();
        if (viewModel->scene())
            viewModel->scene()->releaseGL();
        sceneData.reset();
        viewModel.reset();
        view->doneCurrent();
        view.reset();
        control.reset();
    }

    // A unit sphere of a grey diffuse material under a constant environment;
    // with `gated`, a second small sphere whose preparation waits for the gate.
    std::shared_ptr<mview::Scene> makeScene(bool gated = false)
    {
        auto scene = std::make_shared<mview::Scene>();
        scene->setEnvironmentMap(scenetest::constantEnvironment(64, 32, 0.25f), L"constant.exr");
        scene->setEnvironmentLightColorSpec(scenetest::colorSpace("sRGB,E"));
        scenetest::add(*scene, scenetest::meshObject(scenetest::sphereMesh(48, 24),
                                                     scenetest::diffuse(0.7f, 0.5f, 0.3f), L"sphere"));
        if (gated) {
            auto object = std::make_shared<GatedObject>(gate);
            object->mesh() = scenetest::sphereMesh(8, 4);
            object->updateDerivedData();
            object->material = scenetest::diffuse(0.5f, 0.5f, 0.5f);
            object->setName(L"gated");
            scene->addMaterial(object->material);
            scene->addObject(object);
        }
        return scene;
    }

    // Loaded through the view model, with its point light at entry 0.
    void load(const std::shared_ptr<mview::Scene>& scene)
    {
        sceneData = std::make_shared<Libraries::Scenes::Descriptor::SceneDataDescriptor>();
        sceneData->scene = scene;
        viewModel->onSceneDataLoadedUI(sceneData, std::make_shared<Libraries::Scenes::Descriptor::SceneObjectDescriptorList>(),
                                       std::make_shared<Libraries::Materials::Descriptor::MaterialDescriptorList>());
        ASSERT_EQ(viewModel->scene(), scene.get());
    }

    // Starts a preparation and returns once it runs (held at the gate).
    void startHeld(PreparationType type)
    {
        gate.close();
        view->startPreparation(type);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isPreparing(); }, viewergl::kWaitMs));
        ASSERT_TRUE(viewModel->isSceneLocked());
    }

    void waitForPreparations()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !view->isPreparing() && !view->preparationPending() && !viewModel->isSceneLocked(); },
            viewergl::kWaitMs));
    }

    // The engine's off-screen render of `scene` with the view's settings and
    // camera in the view's context, converted from the rendering space (sRGB
    // primaries, white E) to linear sRGB (white D65) by the published
    // primaries; top row first.
    std::vector<float> engineRender(mview::Scene& scene, int w, int h)
    {
        view->makeCurrent();
        mview::OpenGLSceneRenderer renderer;
        renderer.setRenderSettings(view->renderSettings());
        std::vector<float> oracle(std::size_t(w) * h * 3);
        renderer.render(scene, view->currentEngineCamera(), oracle.data(), {unsigned(w), unsigned(h)}, 3, nullptr);
        view->doneCurrent();
        const Eigen::Matrix3d toD65 = scenetest::srgbD65ToSrgbE().inverse();
        for (std::size_t i = 0; i < oracle.size(); i += 3) {
            const Eigen::Vector3d v = toD65 * Eigen::Vector3d(oracle[i], oracle[i + 1], oracle[i + 2]);
            for (int c = 0; c < 3; ++c)
                oracle[i + std::size_t(c)] = float(v[c]);
        }
        return oracle;
    }

    // The camera at (0, 0, 4) looking at the origin.
    void lookAtSphere()
    {
        view->camera()->setPosition(qglviewer::Vec(0.0, 0.0, 4.0));
        view->camera()->setViewDirection(qglviewer::Vec(0.0, 0.0, -1.0));
        view->camera()->setUpVector(qglviewer::Vec(0.0, 1.0, 0.0));
        view->camera()->setFieldOfView(0.7);
    }

    std::unique_ptr<Libraries::ViewerLibrary::Control::ScenesControl> control;
    std::unique_ptr<SceneRenderingBaseViewModel> viewModel;
    std::unique_ptr<TestView> view;
    Libraries::Scenes::Descriptor::SceneDataDescriptorPtr sceneData;
    Gate gate;
    int completions = 0;
};

bool uniform(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) != colour)
                return false;
    return true;
}

} // namespace

TEST_F(SceneRenderingBaseViewTest, WithoutSceneDataTheViewIsUniformlyGrey)
{
    const QImage shot = view->grabFramebuffer();
    EXPECT_TRUE(uniform(shot, QColor(53, 53, 53)));
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
    // Nothing to prepare: no request, no lock.
    view->startPreparation(SceneLoaded);
    EXPECT_FALSE(view->isPreparing());
    EXPECT_FALSE(view->preparationPending());
    EXPECT_FALSE(viewModel->isSceneLocked());
}

TEST_F(SceneRenderingBaseViewTest, PreparedSceneMatchesTheOffScreenRenderAndItsGammaMapping)
{
    viewModel->setPointLightMode(true);   // identity colour matrix of the tone mapping
    const auto scene = makeScene();
    load(scene);
    view->startPreparation(SceneLoaded);
    waitForPreparations();
    ASSERT_FALSE(view->hasError()) << view->errorText().toStdString();
    EXPECT_EQ(completions, 1);
    // Light entry 0 (the view model's point light) follows point-light mode.
    EXPECT_NE(scene->lightEntry(0).type, mview::Scene::kUnfiled);
    lookAtSphere();
    view->grabFramebuffer();   // draws a frame

    const auto hdr = view->grabHdrImage();
    const auto shown = view->grabImage();
    const int w = int(hdr->width()), h = int(hdr->height());
    ASSERT_EQ(QSize(w, h), view->frameBufferSize());
    ASSERT_EQ(shown->width(), hdr->width());
    ASSERT_EQ(shown->height(), hdr->height());

    const std::vector<float> oracle = engineRender(*scene, w, h);
    scenetest::writeRenderPng("SceneRenderingBaseView_hdr.png",
                              std::vector<float>(hdr->data(), hdr->data() + hdr->elementCount()), w, h, 3);
    // The linear image as an EXR artefact, read back.
    const std::string exr = lxtest::binaryDir() + "/Tests/renders/SceneRenderingBaseView_hdr.exr";
    ASSERT_TRUE(LUMERIX::utils::SaveOpenEXR(std::wstring(exr.begin(), exr.end()), *hdr,
                                            LUMERIX::utils::ImageHeaderInfo(), 0));
    LUMERIX::utils::Texture<float> reread;
    ASSERT_TRUE(LUMERIX::utils::LoadOpenEXR(std::wstring(exr.begin(), exr.end()), reread, nullptr));
    ASSERT_EQ(reread.elementCount(), hdr->elementCount());
    EXPECT_TRUE(std::equal(reread.data(), reread.data() + reread.elementCount(), hdr->data()));
    QImage(shown->data(), w, h, 3 * w, QImage::Format_RGB888)
        .save(QString::fromStdString(lxtest::binaryDir()) + "/Tests/renders/SceneRenderingBaseView_shown.png");

    // Away from the silhouette (where four samples and one differ) within 1 %
    // of the value, or of the brightest value for dark pixels.
    auto at = [&](const std::vector<float>& image, int x, int y, int c) {
        return image[(std::size_t(y) * w + std::size_t(x)) * 3 + std::size_t(c)];
    };
    const std::vector<float> grabbed(hdr->data(), hdr->data() + hdr->elementCount());
    // Whether the ray through a pixel meets the unit sphere.
    const mview::Camera engineCamera = view->currentEngineCamera();
    const scenetest::Vector3d eye(engineCamera.position[0], engineCamera.position[1], engineCamera.position[2]);
    auto onSphere = [&](int x, int y) {
        return scenetest::hitUnitSphere(eye, scenetest::pixelRay(engineCamera, x, y, w, h)).has_value();
    };
    int compared = 0, sphere = 0;
    const float background = at(oracle, 1, 1, 1);
    const float brightest = *std::max_element(oracle.begin(), oracle.end());
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx)
                    edge = onSphere(x + dx, y + dy) != onSphere(x, y);
            if (edge)
                continue;
            ++compared;
            for (int c = 0; c < 3; ++c) {
                const float expected = at(oracle, x, y, c);
                ASSERT_NEAR(at(grabbed, x, y, c), expected, 0.01f * std::max(std::abs(expected), brightest))
                    << x << "," << y << " channel " << c;
            }
            // The displayed image: scale 1, clamp, power 1 / 2.2, 8 bits.
            for (int c = 0; c < 3; ++c) {
                const double mapped =
                    std::pow(std::clamp(double(at(grabbed, x, y, c)), 0.0, 1.0), 1.0 / 2.2) * 255.0;
                const int value = shown->data()[(std::size_t(y) * w + std::size_t(x)) * 3 + std::size_t(c)];
                ASSERT_NEAR(value, mapped, 1.0) << x << "," << y << " channel " << c;
            }
            const int green = shown->data()[(std::size_t(y) * w + std::size_t(x)) * 3 + 1];
            const double backgroundLevel = std::pow(std::clamp(double(background), 0.0, 1.0), 1.0 / 2.2) * 255.0;
            sphere += std::abs(green - backgroundLevel) > 20.0;
        }
    }
    EXPECT_GT(compared, w * h / 2);
    EXPECT_GT(sphere, w * h / 10) << "the sphere stands out from the background";
}

TEST_F(SceneRenderingBaseViewTest, WithoutAntiAliasingTheFrameIsTheEnginesSingleSampleRenderEvenAtTheSilhouette)
{
    // One sample is one sample: a multisample target the driver rounds up
    // would show its first sample, off the pixel centre, along the edge.
    viewModel->setAntiAliasing(false);
    viewModel->setPointLightMode(true);
    const auto scene = makeScene();
    load(scene);
    view->startPreparation(SceneLoaded);
    waitForPreparations();
    ASSERT_FALSE(view->hasError()) << view->errorText().toStdString();
    lookAtSphere();
    view->grabFramebuffer();   // draws a frame
    ASSERT_FALSE(view->hasError()) << view->errorText().toStdString();
    EXPECT_EQ(view->frameBufferSamples(), 1);

    const auto hdr = view->grabHdrImage();
    const int w = int(hdr->width()), h = int(hdr->height());
    ASSERT_EQ(QSize(w, h), view->frameBufferSize());
    const std::vector<float> oracle = engineRender(*scene, w, h);
    const float brightest = *std::max_element(oracle.begin(), oracle.end());
    const mview::Camera engineCamera = view->currentEngineCamera();
    const scenetest::Vector3d eye(engineCamera.position[0], engineCamera.position[1], engineCamera.position[2]);
    auto onSphere = [&](int x, int y) {
        return scenetest::hitUnitSphere(eye, scenetest::pixelRay(engineCamera, x, y, w, h)).has_value();
    };
    int silhouette = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    edge = edge || onSphere(x + dx, y + dy) != onSphere(x, y);
            silhouette += edge;
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = (std::size_t(y) * w + std::size_t(x)) * 3 + std::size_t(c);
                ASSERT_NEAR(hdr->data()[i], oracle[i], 0.01f * std::max(std::abs(oracle[i]), brightest))
                    << x << "," << y << " channel " << c << (edge ? " (silhouette)" : "");
            }
        }
    }
    EXPECT_GT(silhouette, w / 2) << "the comparison crosses the sphere's edge";
}

TEST_F(SceneRenderingBaseViewTest, FrameBufferFollowsTheSizeInDevicePixels)
{
    load(makeScene(true));
    view->startPreparation(SceneLoaded);
    waitForPreparations();
    view->resize(200, 150);
    QApplication::processEvents();
    view->grabFramebuffer();   // draws a frame
    const qreal ratio = view->devicePixelRatioF();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
        EXPECT_EQ(ratio, 2.0);
    }
    EXPECT_EQ(view->frameBufferSize(), QSize(qRound(200 * ratio), qRound(150 * ratio)));
    EXPECT_EQ(view->frameBufferSamples(), 4);   // anti-aliasing on: 8 capped by llvmpipe

    // A resize while the preparation runs is caught up after it.
    startHeld(MaterialsUpdated);
    view->resize(120, 100);
    QApplication::processEvents();
    EXPECT_EQ(view->frameBufferSize(), QSize(qRound(200 * ratio), qRound(150 * ratio)));
    gate.open();
    waitForPreparations();
    view->grabFramebuffer();   // draws a frame
    EXPECT_EQ(view->frameBufferSize(), QSize(qRound(120 * ratio), qRound(100 * ratio)));

    viewModel->setAntiAliasing(false);
    view->grabFramebuffer();   // draws a frame
    EXPECT_EQ(view->frameBufferSamples(), 1) << view->errorText().toStdString();
}

TEST_F(SceneRenderingBaseViewTest, ChangesDuringAPreparationArePreparedAfterIt)
{
    const auto scene = makeScene(true);
    load(scene);
    startHeld(SceneLoaded);
    // While it runs: the grabs are empty and a context request leaves the
    // context with the preparation thread.
    EXPECT_EQ(view->grabHdrImage()->width(), 0u);
    EXPECT_EQ(view->grabImage()->elementCount(), 0u);
    const QObject* before = viewergl::currentContext();
    emit viewModel->contextRequested();
    EXPECT_EQ(viewergl::currentContext(), before);
    // Another request, point-light mode and tessellation quality.
    view->startPreparation(MaterialsAdded);
    viewModel->setPointLightMode(true);
    viewModel->setTessellationQuality(2);
    EXPECT_TRUE(view->preparationPending());
    EXPECT_EQ(completions, 0);
    gate.open();
    waitForPreparations();
    EXPECT_EQ(completions, 2) << "one more preparation for everything asked meanwhile";
    EXPECT_NE(scene->lightEntry(0).type, mview::Scene::kUnfiled);
    EXPECT_FALSE(view->renderSettings().environmentLighting);
    EXPECT_EQ(view->renderSettings().tessellationGranularity, 1.0f);
    EXPECT_EQ(scene->renderSettings().tessellationGranularity, 1.0f) << "prepared with the current settings";
    EXPECT_FALSE(scene->renderSettings().environmentLighting);

    viewModel->setPointLightMode(false);
    waitForPreparations();
    EXPECT_EQ(completions, 3);
    EXPECT_EQ(scene->lightEntry(0).type, mview::Scene::kUnfiled);
}

TEST_F(SceneRenderingBaseViewTest, ANewContextAfterReparentingRendersTheSceneAgain)
{
    load(makeScene());
    view->startPreparation(SceneLoaded);
    waitForPreparations();
    lookAtSphere();
    const QImage first = view->grabFramebuffer();
    EXPECT_FALSE(uniform(first, QColor(first.pixel(0, 0))));

    QWidget window;
    window.resize(200, 160);
    view->setParent(&window);
    view->move(0, 0);
    window.show();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->context() && view->isValid(); }, viewergl::kWaitMs));
    view->grabFramebuffer();   // draws a frame
    waitForPreparations();
    view->grabFramebuffer();   // draws a frame
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
    const QImage inWindow = view->grabFramebuffer();
    EXPECT_NE(QColor(inWindow.pixel(5, 5)), QColor(128, 0, 0));
    EXPECT_NE(QColor(inWindow.pixel(inWindow.width() / 2, inWindow.height() / 2)),
              QColor(inWindow.pixel(2, 2)))
        << "the sphere in the middle";

    view->setParent(nullptr);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
    view->grabFramebuffer();   // draws a frame
    waitForPreparations();
    view->grabFramebuffer();   // draws a frame
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
    const QImage back = view->grabFramebuffer();
    viewergl::saveRender(back, "SceneRenderingBaseView_reparented.png");
    EXPECT_NE(QColor(back.pixel(back.width() / 2, back.height() / 2)), QColor(back.pixel(2, 2)));
    EXPECT_NE(QColor(back.pixel(5, 5)), QColor(128, 0, 0));
}

// Re-parenting destroys the context, which Qt makes current on the GUI
// thread: while a preparation holds it, the change waits for its return.
TEST_F(SceneRenderingBaseViewTest, ReparentingDuringAPreparationWaitsForTheContext)
{
    load(makeScene(true));
    startHeld(SceneLoaded);
    QWidget window;
    window.resize(200, 160);
    // Opened while the parent changes: the change may reach the context
    // before or after, and must wait in the first case.
    std::thread opener([this] { gate.open(); });
    view->setParent(&window);
    opener.join();
    view->move(0, 0);
    window.show();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    waitForPreparations();
    lookAtSphere();
    view->grabFramebuffer();   // draws a frame
    waitForPreparations();
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
    const QImage inWindow = view->grabFramebuffer();
    EXPECT_NE(QColor(inWindow.pixel(inWindow.width() / 2, inWindow.height() / 2)), QColor(inWindow.pixel(2, 2)))
        << "the sphere in the middle";
    view->setParent(nullptr);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
    view->grabFramebuffer();   // draws a frame
    waitForPreparations();
}

TEST_F(SceneRenderingBaseViewTest, NoPreparationStartsAfterTheThreadStopped)
{
    load(makeScene());
    view->startPreparation(SceneLoaded);
    waitForPreparations();
    const int before = completions;
    ASSERT_TRUE(view->preparationThread().stop());
    view->startPreparation(MaterialsUpdated);
    EXPECT_FALSE(view->isPreparing());
    EXPECT_FALSE(viewModel->isSceneLocked());
    // The context stayed here: the view still draws, and its destructor
    // (which makes the context current) does not abort.
    view->grabFramebuffer();
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
    QApplication::processEvents();
    EXPECT_EQ(completions, before);
}

TEST_F(SceneRenderingBaseViewTest, DestroyingTheViewDuringAPreparationReleasesTheSceneLock)
{
    load(makeScene(true));
    startHeld(SceneLoaded);
    gate.open();
    view.reset();
    EXPECT_FALSE(viewModel->isSceneLocked());
}

TEST_F(SceneRenderingBaseViewTest, CtrlShiftXDrawsTheRedDebugAxes)
{
    // An application shortcut needs the active window, which the suites on
    // the same display take turns at: only the run holding their lock tests it
    // (Tests/CMakeLists.txt).
    if (qEnvironmentVariable("LX_ACTIVE_WINDOW_LOCK") != "1")
        GTEST_SKIP() << "runs as ViewerLibraryGl.DebugAxesShortcut, with the display's lock";
    load(makeScene());
    view->startPreparation(SceneLoaded);
    waitForPreparations();
    view->camera()->setPosition(qglviewer::Vec(3.0, 2.0, 8.0));
    view->camera()->lookAt(qglviewer::Vec(0.0, 0.0, 0.0));
    auto reds = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                n += c.red() > 150 && c.green() < 80 && c.blue() < 80;
            }
        return n;
    };
    const int before = reds(view->grabFramebuffer());
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), lxtest::kPatienceMs));
    QTest::keyClick(view.get(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(view->showAxes());
    const QImage axes = view->grabFramebuffer();
    viewergl::saveRender(axes, "SceneRenderingBaseView_axes.png");
    EXPECT_GT(reds(axes), before + 20);
    QTest::keyClick(view.get(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(view->showAxes());
}

TEST_F(SceneRenderingBaseViewTest, FailedPreparationShowsTheErrorScreenUntilTheNextOne)
{
    auto scene = std::make_shared<mview::Scene>();
    scene->setEnvironmentMap(scenetest::constantEnvironment(64, 32, 0.25f), L"constant.exr");
    scene->setEnvironmentLightColorSpec(scenetest::colorSpace("sRGB,E"));
    auto object = std::make_shared<BrokenObject>();
    object->mesh() = scenetest::sphereMesh(8, 4);
    object->updateDerivedData();
    object->material = scenetest::diffuse(0.5f, 0.5f, 0.5f);
    scene->addMaterial(object->material);
    scene->addObject(object);
    load(scene);
    view->startPreparation(ObjectsAdded);
    waitForPreparations();
    ASSERT_TRUE(view->hasError());
    EXPECT_EQ(view->errorText(), "Error: The given scene objects cannot be rendered.");
    const QImage shot = view->grabFramebuffer();
    viewergl::saveRender(shot, "SceneRenderingBaseView_error.png");
    EXPECT_EQ(QColor(shot.pixel(2, 2)), QColor(128, 0, 0));

    // Mended, the next preparation clears the error and the scene shows.
    const int done = completions;
    object->broken = false;
    view->startPreparation(MaterialsUpdated);
    waitForPreparations();
    EXPECT_EQ(completions, done + 1);
    EXPECT_FALSE(view->hasError()) << "a new preparation clears the error: " << view->errorText().toStdString();
    const QImage after = view->grabFramebuffer();
    EXPECT_NE(QColor(after.pixel(2, 2)), QColor(128, 0, 0));
}

TEST_F(SceneRenderingBaseViewTest, ThumbnailOnAWorkerAndTheViewShareTheProcess)
{
    load(makeScene());
    view->startPreparation(SceneLoaded);
    waitForPreparations();
    lookAtSphere();
    view->grabFramebuffer();   // draws a frame
    const auto before = view->grabHdrImage();

    // A worker thread renders with the engine's hidden EGL context while the
    // view's GLX context lives on.
    auto object = scenetest::meshObject(scenetest::sphereMesh(32, 16), scenetest::diffuse(0.6f, 0.6f, 0.6f), L"ball");
    const auto thumbnail = std::async(std::launch::async, [&] {
                               return Libraries::Scenes::renderObjectThumbnail(object);
                           }).get();
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->width(), 256);
    EXPECT_EQ(thumbnail->pixelColor(0, 0).alpha, 0);
    EXPECT_EQ(thumbnail->pixelColor(128, 128).alpha, 255);
    EXPECT_GT(thumbnail->pixelColor(128, 128).red, 40);

    // The view draws the same frame as before.
    view->grabFramebuffer();
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
    const auto after = view->grabHdrImage();
    ASSERT_EQ(after->elementCount(), before->elementCount());
    float worst = 0.0f;
    for (std::size_t i = 0; i < after->elementCount(); ++i)
        worst = std::max(worst, std::abs(after->data()[i] - before->data()[i]));
    EXPECT_LT(worst, 1e-5f);
    float brightest = 0.0f;
    for (std::size_t i = 0; i < after->elementCount(); ++i)
        brightest = std::max(brightest, after->data()[i]);
    EXPECT_GT(brightest, 0.1f) << "the lit sphere";
}

TEST_F(SceneRenderingBaseViewTest, AddedObjectsRefitTheCameraWithAMarginAndSetTheExtent)
{
    const auto scene = makeScene();
    scene->updateBoundingBox();
    load(scene);
    view->camera()->setPosition(qglviewer::Vec(40.0, 3.0, 60.0));
    view->camera()->lookAt(qglviewer::Vec(5.0, 0.0, 0.0));
    view->startPreparation(ObjectsAdded);
    waitForPreparations();

    // The box is in view with a margin: the region fitted is the box's
    // projection grown by 15 % on each side, fitted at the depth of the scene
    // centre, so near corners come out somewhat smaller than 1 / 1.3.
    const mview::BoundingBox box = scene->sceneBounds();
    view->camera()->computeModelViewMatrix();
    view->camera()->computeProjectionMatrix();
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (int i = 0; i < 8; ++i) {
        const qglviewer::Vec p = view->camera()->projectedCoordinatesOf(
            qglviewer::Vec(i & 1 ? box.max[0] : box.min[0], i & 2 ? box.max[1] : box.min[1],
                           i & 4 ? box.max[2] : box.min[2]));
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const double fill = std::max((x1 - x0) / view->camera()->screenWidth(), (y1 - y0) / view->camera()->screenHeight());
    EXPECT_LE(fill, 1.0 / 1.3 + 0.02);
    EXPECT_GE(fill, 0.3);
    // Centred.
    EXPECT_NEAR((x0 + x1) / 2, view->camera()->screenWidth() / 2.0, 3.0);
    EXPECT_NEAR((y0 + y1) / 2, view->camera()->screenHeight() / 2.0, 3.0);
    EXPECT_FLOAT_EQ(view->viewerCamera()->sceneExtent, scene->sceneRadius());
    EXPECT_DOUBLE_EQ(view->camera()->sceneRadius(), std::max(1.0, 0.5 * scene->sceneRadius()));
    EXPECT_DOUBLE_EQ(view->camera()->zFar(), 2.0 * scene->sceneRadius());
}

TEST_F(SceneRenderingBaseViewTest, CameraTravelsWithTheSceneData)
{
    load(makeScene());
    // A scene without a stored camera gets the default one, pivot at the origin.
    QSignalSpy fieldOfView(view.get(), &SceneRenderingBaseView::fieldOfViewChanged);
    view->restoreSceneCamera();
    EXPECT_EQ(fieldOfView.count(), 1);
    EXPECT_GE(sceneData->camera.screenWidth, 1);
    EXPECT_LT(view->camera()->pivotPoint().norm(), 1e-12);

    lookAtSphere();
    view->camera()->setPivotPoint(qglviewer::Vec(0.5, 0.0, 0.0));
    emit viewModel->sceneAboutToBeSaved();
    EXPECT_FLOAT_EQ(sceneData->camera.position[2], 4.0f);
    EXPECT_NEAR(sceneData->camera.fieldOfView, 0.7f, 1e-6f);
    EXPECT_FLOAT_EQ(sceneData->camera.pivotPoint[0], 0.5f);

    view->camera()->setPosition(qglviewer::Vec(9.0, 9.0, 9.0));
    view->restoreSceneCamera();
    EXPECT_LT((view->camera()->position() - qglviewer::Vec(0.0, 0.0, 4.0)).norm(), 1e-5);
    EXPECT_LT((view->camera()->viewDirection() - qglviewer::Vec(0.0, 0.0, -1.0)).norm(), 1e-5);
    EXPECT_NEAR(view->camera()->fieldOfView(), 0.7, 1e-6);
    EXPECT_LT(view->camera()->pivotPoint().norm(), 1e-12);
}
