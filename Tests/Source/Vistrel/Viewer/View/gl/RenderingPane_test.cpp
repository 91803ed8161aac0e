// The rendering pane on a real X display (GLX on llvmpipe) with the real
// scenes control and the build tree's default scene: its first frame, the
// anti-aliasing setting, the texture scale and flip of the selected objects,
// the menu's screenshot state, the load status display, the selection link
// with the materials pane, drops of objects, environments and files on the
// 3-D view (synthetic events), and Home.
// GLEW before Qt's OpenGL headers.
#include <GL/glew.h>

#include <Viewer/View/Environments/EnvironmentListMimeData.h>
#include <Viewer/View/Environments/EnvironmentListView.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>
#include <Viewer/View/Environments/EnvironmentsListView.h>
#include <Viewer/View/Rendering/NavigationBar.h>
#include <Viewer/View/Rendering/RenderingView.h>
#include <Viewer/View/Rendering/SceneMenu.h>
#include <Viewer/View/Rendering/SceneRenderingView.h>
#include <Viewer/View/Rendering/SceneToolBar.h>
#include <Viewer/ViewModel/Environments/EnvironmentListEntry.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListMimeData.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/LogarithmicSlider.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>
#include <Libraries/ViewerLibrary/View/Rendering/PreparationThread.h>
#include <Libraries/View/Exceptions/DefaultErrorHandler.h>
#include <Libraries/Control/Messages/ErrorMessage.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>

#include <QGLViewer/camera.h>
#include <QGLViewer/manipulatedCameraFrame.h>

#include <DeclaredHdr.h>
#include <MeshBuilders.h>
#include <PointerDrag.h>
#include <TestPatience.h>
#include <TestSupport.h>

#include <QAction>
#include <QAbstractItemView>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTranslator>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace mview = LUMERIX::mview;
using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr;
using Libraries::Scenes::ObjectListViews::SceneObjectListMimeData;
using Libraries::Scenes::ObjectLists::SceneObjectListEntry;
using Libraries::Scenes::ObjectLists::SceneObjectListEntryPtr;
using Libraries::ViewerLibrary::Control::ScenesControl;
using Libraries::ViewerLibrary::Control::Data::SceneRequest;
using Libraries::ViewerLibrary::Control::Data::SceneStatus;
using Libraries::ViewerLibrary::Control::Data::SceneStatusPtr;
using Libraries::ViewerLibrary::View::Rendering::PreparationThread;
using Libraries::ViewerLibrary::View::Rendering::PreparationType;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingBaseViewModel;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingEditViewModel;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptor;
using Vistrel::Viewer::View::Environments::EnvironmentListMimeData;
using Vistrel::Viewer::View::Rendering::RenderingView;
using Vistrel::Viewer::View::Rendering::SceneRenderingView;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry;
using Vistrel::Viewer::ViewModel::Materials::MaterialsViewModel;
using Vistrel::Viewer::ViewModel::Rendering::RenderingViewModel;

// A bound on waits for conditions, never slept: the default scene's
// preparation alone can take a minute on two busy cores.
constexpr int kSceneWaitMs = 240000;

std::string rendersDir()
{
    const std::string dir = lxtest::binaryDir() + "/Tests/renders";
    std::filesystem::create_directories(dir);
    return dir;
}

// A box object made here, wearing `material` (may be null).
SceneObjectDescriptorPtr boxDescriptor(const std::wstring& name, const std::shared_ptr<mview::Material>& material)
{
    auto object = mview::createTriangleMeshObject();
    object->mesh() = meshbuilders::boxMesh(base::Vector3f(-1, -1, -1), base::Vector3f(1, 1, 1));
    object->updateDerivedData();
    object->setName(name);
    object->material = material;
    auto d = std::make_shared<SceneObjectDescriptor>();
    d->name = name;
    d->filePath = L"/objects/" + name + L".obj";
    d->sceneObject = object;
    return d;
}

std::shared_ptr<mview::DiffuseMaterial> diffuse(const std::wstring& name, float grey)
{
    auto material = std::make_shared<mview::DiffuseMaterial>();
    material->setName(name);
    material->setAlbedo(grey, grey, grey);
    return material;
}

std::wstring widePath(const std::string& s)
{
    return std::filesystem::path(s).wstring();
}

struct Region {
    double mean = 0.0, deviation = 0.0, curvature = 0.0;
};

// The grey levels of the square around the image's centre, a fifth of its
// smaller side wide: mean, standard deviation and the mean absolute second
// difference along rows.
Region centreRegion(const QImage& image)
{
    const int cx = image.width() / 2, cy = image.height() / 2, half = std::min(image.width(), image.height()) / 10;
    double sum = 0.0, sumSq = 0.0, curvature = 0.0;
    int n = 0;
    for (int y = cy - half; y < cy + half; ++y)
        for (int x = cx - half; x < cx + half; ++x) {
            const double v = qGray(image.pixel(x, y));
            sum += v;
            sumSq += v * v;
            curvature += std::abs(qGray(image.pixel(x - 1, y)) + qGray(image.pixel(x + 1, y)) - 2.0 * v);
            ++n;
        }
    Region r;
    r.mean = sum / n;
    r.deviation = std::sqrt(std::max(0.0, sumSq / n - r.mean * r.mean));
    r.curvature = curvature / n;
    return r;
}

class RenderingPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool registered = mview::initialize(nullptr) || true;
        (void)registered;
        QSettings().clear();
        model = std::make_unique<RenderingViewModel>(&control);
        materials = std::make_unique<MaterialsViewModel>(nullptr);
        page = std::make_unique<RenderingView>(model.get(), materials.get());
        page->setGeometry(40, 40, 900, 700);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), lxtest::kPatienceMs));
        // After the view's own slot, which is connected first.
        QObject::connect(
            &view()->preparationThread(), &PreparationThread::preparationCompleted, page.get(),
            [this](PreparationType type, bool, std::wstring, bool) { completed.push_back(type); },
            Qt::QueuedConnection);
    }
    void TearDown() override
    {
        if (page)
            page->stopPreparation();
        page.reset();
        materials.reset();
        model.reset();
        control.stop();
        QSettings().clear();
    }

    SceneRenderingView* view() const { return page->sceneRenderingView(); }

    // Until `count` preparations have completed and none runs or waits.
    bool waitPrepared(std::size_t count)
    {
        return QTest::qWaitFor(
            [&] {
                return completed.size() >= count && !view()->isPreparing() && !view()->preparationPending() &&
                       !model->isSceneLocked();
            },
            kSceneWaitMs);
    }
    void loadScene(const std::function<void()>& load)
    {
        const std::size_t before = completed.size();
        QSignalSpy loaded(model.get(), &SceneRenderingBaseViewModel::sceneLoaded);
        load();
        ASSERT_TRUE(loaded.wait(kSceneWaitMs));
        ASSERT_TRUE(waitPrepared(before + 1));
    }
    void loadDefaultScene()
    {
        loadScene([this] { model->loadDefaultScene(); });
    }
    // A grey box under the default environment: what most tests need, and
    // prepared in a fraction of the time of the default scene's file
    // material, whose environment filtering dominates.
    void loadLightScene()
    {
        mview::Scene scene;
        const auto grey = diffuse(L"Grey", 0.5f);
        scene.addMaterial(grey);
        scene.addObject(boxDescriptor(L"Box", grey)->sceneObject);
        const std::string path = scratch.file("light.mvs");
        scene.save(widePath(path), mview::SceneFileOptions());
        loadScene([&] { model->loadScene(widePath(path)); });
    }
    // Objects made here, replacing those shown, prepared.
    void showBoxes(const std::vector<SceneObjectDescriptorPtr>& boxes)
    {
        const std::size_t before = completed.size();
        auto list = std::make_shared<std::vector<SceneObjectDescriptorPtr>>(boxes);
        model->onObjectsLoadedUI(list, false, true, std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles));
        ASSERT_TRUE(waitPrepared(before + 1));
    }

    lxtest::TempDir scratch;
    ScenesControl control;
    std::unique_ptr<RenderingViewModel> model;
    std::unique_ptr<MaterialsViewModel> materials;
    std::unique_ptr<RenderingView> page;
    std::vector<PreparationType> completed;
};

// ------------------------------------------------------------ first frame

TEST_F(RenderingPaneTest, DefaultSceneShowsTheSampleMaterialOnTheSphere)
{
    const QImage empty = view()->grabFramebuffer();
    ASSERT_NO_FATAL_FAILURE(loadDefaultScene());
    const QImage shot = view()->grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QString::fromStdString(rendersDir() + "/RenderingPane_default.png")));
    empty.save(QString::fromStdString(rendersDir() + "/RenderingPane_empty.png"));

    // Not one colour, not the empty view's grey.
    const QRgb first = shot.pixel(0, 0);
    int differentFromFirst = 0, grey = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            differentFromFirst += p != first;
            grey += p == empty.pixel(std::min(x, empty.width() - 1), std::min(y, empty.height() - 1));
        }
    EXPECT_GT(differentFromFirst, shot.width() * shot.height() / 10);
    EXPECT_LT(grey, shot.width() * shot.height() / 2);

    // The sphere fills the middle of the home view, where its brightness
    // varies like the material's maps: a wide spread, and a mean second
    // difference along rows well above what the smooth shading of a plain
    // material leaves (the 8-bit rounding of a smooth gradient, below half
    // a level; a plain grey sphere in this view measured 0.17).
    const Region textured = centreRegion(shot);
    std::printf("sphere centre: mean %.2f, deviation %.2f, curvature %.2f\n", textured.mean, textured.deviation,
                textured.curvature);
    EXPECT_GT(textured.deviation, 6.0);
    EXPECT_GT(textured.curvature, 0.75);
}

// ------------------------------------------------------------ anti-aliasing

TEST_F(RenderingPaneTest, FirstStartWritesAntiAliasingOffAndAStoredChoiceIsRestored)
{
    QSettings settings;
    ASSERT_TRUE(settings.contains("Rendering/AntiAliasing"));
    EXPECT_FALSE(settings.value("Rendering/AntiAliasing").toBool());
    EXPECT_FALSE(page->sceneMenu()->isAntiAliasingChecked());
    EXPECT_FALSE(model->antiAliasing());

    // The menu's toggle reaches the view model and the settings.
    QSignalSpy changed(model.get(), &SceneRenderingBaseViewModel::antiAliasingChanged);
    page->sceneMenu()->antiAliasingAction()->trigger();
    EXPECT_TRUE(model->antiAliasing());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(QSettings().value("Rendering/AntiAliasing").toBool());

    // A second page reads the stored choice; setting the check silently does
    // not toggle.
    QSignalSpy toggled(page->sceneMenu(), &Vistrel::Viewer::View::Rendering::SceneMenu::antiAliasingOptionChanged);
    page->sceneMenu()->setAntiAliasingChecked(false);
    EXPECT_EQ(toggled.count(), 0);
    page->stopPreparation();
    page.reset();
    RenderingView second(model.get(), materials.get());
    EXPECT_TRUE(second.sceneMenu()->isAntiAliasingChecked());
    EXPECT_TRUE(model->antiAliasing());
    second.stopPreparation();
}

// ------------------------------------------------------------ texture scale and flip

struct ScaleCase {
    const char* name;
    bool selectBoth;
    double target;
    double first, second;
};

void PrintTo(const ScaleCase& c, std::ostream* out)
{
    *out << c.name;
}

class TextureScale : public RenderingPaneTest, public ::testing::WithParamInterface<ScaleCase> {};

// Objects at 1 and 3 show 2; the slider moves every object by the same
// amount, never below 0.001.
TEST_P(TextureScale, MovesTheSelectedOrAllObjectsByTheSameAmount)
{
    const ScaleCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    const auto material = diffuse(L"Grey", 0.5f);
    const auto a = boxDescriptor(L"a", material);
    const auto b = boxDescriptor(L"b", material);
    ASSERT_NO_FATAL_FAILURE(showBoxes({a, b}));
    model->setObjectTextureUnitSize(a->sceneObject, 1.0);
    model->setObjectTextureUnitSize(b->sceneObject, 3.0);
    if (c.selectBoth)
        model->objectList().setSelection({0, 1}, true);
    else
        model->objectList().setSelection({}, true);
    auto* slider = page->sceneToolBar()->textureScaleSlider();
    EXPECT_NEAR(page->sceneToolBar()->textureScale(), 2.0, 2e-3);
    EXPECT_TRUE(slider->isEnabled());

    slider->setValue(slider->doubleToValue(c.target));
    EXPECT_NEAR(a->sceneObject->getTextureScale(), c.first, 2e-3);
    EXPECT_NEAR(b->sceneObject->getTextureScale(), c.second, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextureScale,
                         ::testing::Values(ScaleCase{"BothSelectedDown", true, 1.5, 0.5, 2.5},
                                           ScaleCase{"NoneSelectedMovesAll", false, 1.5, 0.5, 2.5},
                                           ScaleCase{"FloorAtOneThousandth", true, 0.1, 0.001, 1.1},
                                           ScaleCase{"Up", true, 4.0, 3.0, 5.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderingPaneTest, AnEmptyObjectListDisablesTheTextureScaleAndTheFlip)
{
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    auto* slider = page->sceneToolBar()->textureScaleSlider();
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_TRUE(page->sceneMenu()->flipAction()->isEnabled());
    const double before = page->sceneToolBar()->textureScale();
    model->objectList().reset();
    page->onObjectsUpdated();
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_FALSE(page->sceneMenu()->flipAction()->isEnabled());
    EXPECT_DOUBLE_EQ(page->sceneToolBar()->textureScale(), before) << "the slider keeps its value";
}

// Each object's flip is toggled on its own: mixed objects stay mixed.
TEST_F(RenderingPaneTest, FlipTogglesEachSelectedObject)
{
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    const auto material = diffuse(L"Grey", 0.5f);
    const auto a = boxDescriptor(L"a", material);
    const auto b = boxDescriptor(L"b", material);
    const auto c = boxDescriptor(L"c", material);
    ASSERT_NO_FATAL_FAILURE(showBoxes({a, b, c}));
    model->setObjectOptions(a, true, false, false, false);
    ASSERT_TRUE(a->sceneObject->isTextureFlipped());
    model->objectList().setSelection({0, 1}, true);
    page->sceneMenu()->flipAction()->trigger();
    EXPECT_FALSE(a->sceneObject->isTextureFlipped());
    EXPECT_TRUE(b->sceneObject->isTextureFlipped());
    EXPECT_FALSE(c->sceneObject->isTextureFlipped()) << "not selected";
}

// ------------------------------------------------------------ menu state, load status

TEST_F(RenderingPaneTest, ScreenshotNeedsASceneThatIsNotLocked)
{
    QAction* screenshot = page->sceneMenu()->screenshotAction();
    EXPECT_FALSE(screenshot->isEnabled());
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    EXPECT_TRUE(screenshot->isEnabled());
    model->setSceneLocked(true);
    EXPECT_FALSE(screenshot->isEnabled());
    model->setSceneLocked(false);
    EXPECT_TRUE(screenshot->isEnabled());
}

TEST_F(RenderingPaneTest, LoadStatusShowsLoadingAfterTheDelayExceptForSaves)
{
    auto* bar = page->sceneToolBar();
    const auto status = [](int kind, int state) { return std::make_shared<SceneStatus>(kind, state, L"/x.mvs"); };
    page->onLoadStatusChanged(status(SceneStatus::WriteScene, SceneStatus::Started));
    EXPECT_FALSE(bar->delayTimer().isActive());
    for (int kind : {SceneStatus::ReadScene, SceneStatus::LoadEnvironmentMap, SceneStatus::LoadObjects}) {
        SCOPED_TRACE(kind);
        page->onLoadStatusChanged(status(kind, SceneStatus::Started));
        ASSERT_TRUE(bar->delayTimer().isActive());
        EXPECT_EQ(bar->delayTimer().interval(), 1000);
        page->onLoadStatusChanged(status(kind, SceneStatus::Item));
        bar->onDelayTimerTimeout();
        EXPECT_EQ(bar->progressLabel()->text(), QStringLiteral("Loading..."));
        page->onLoadStatusChanged(status(kind, SceneStatus::Finished));
        EXPECT_FALSE(bar->delayTimer().isActive());
    }
}

// ------------------------------------------------------------ selection link

class SelectionLink : public RenderingPaneTest {
protected:
    void SetUp() override
    {
        RenderingPaneTest::SetUp();
        // Three objects: two wear A, one wears B; and a material C nobody wears.
        mview::Scene scene;
        const auto a = diffuse(L"A", 0.2f), b = diffuse(L"B", 0.8f), c = diffuse(L"C", 0.5f);
        scene.addMaterial(a);
        scene.addMaterial(b);
        scene.addMaterial(c);
        int i = 0;
        for (const auto& material : {a, b, a}) {
            auto object = boxDescriptor(L"o" + std::to_wstring(i), material)->sceneObject;
            object->setPosition(base::Vector3f(3.0f * float(i++), 0.0f, 0.0f));
            scene.addObject(object);
        }
        const std::string path = dir.file("three.mvs");
        scene.save(widePath(path), mview::SceneFileOptions());
        loadScene([&] { model->loadScene(widePath(path)); });
        // The materials pane lists the scene's materials; its view answers
        // the selection requests.
        auto list = std::make_shared<Libraries::Materials::Descriptor::MaterialDescriptorList>(model->sceneMaterials());
        materials->materialList()->addMaterials(list, false, false);
        listView = std::make_unique<Libraries::Materials::MaterialListViews::MaterialListView>(
            materials->materialList().get());
    }
    void TearDown() override
    {
        listView.reset();
        RenderingPaneTest::TearDown();
    }
    // The scene's material of that name, or null.
    std::shared_ptr<mview::Material> sceneMaterial(const std::wstring& name) const
    {
        for (const auto& material : model->scene()->materials())
            if (material->getName() == name)
                return material;
        return nullptr;
    }
    int materialRow(const std::wstring& name) const
    {
        const auto& entries = materials->materialList()->entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->descriptor()->displayName() == name)
                return int(i);
        return -1;
    }
    std::vector<std::wstring> selectedObjectNames() const
    {
        std::vector<std::wstring> names;
        for (const auto& entry : model->objectList().selection())
            names.push_back(entry->descriptor()->sceneObject->getName());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::wstring> selectedMaterialNames() const
    {
        std::vector<std::wstring> names;
        for (const auto& entry : materials->materialList()->selection())
            names.push_back(entry->descriptor()->displayName());
        std::sort(names.begin(), names.end());
        return names;
    }

    lxtest::TempDir dir;
    std::unique_ptr<Libraries::Materials::MaterialListViews::MaterialListView> listView;
};

TEST_F(SelectionLink, MaterialsSelectTheObjectsWearingThemAndAnObjectItsMaterialWithoutEcho)
{
    ASSERT_EQ(model->objectList().count(), 3);
    ASSERT_GE(materialRow(L"A"), 0);
    ASSERT_GE(materialRow(L"B"), 0);
    QSignalSpy materialSelections(materials->materialList().get(),
                                  &Libraries::Materials::MaterialLists::MaterialList::selectedMaterialsChanged);
    QSignalSpy objectSelections(model.get(), &SceneRenderingBaseViewModel::objectsSelectionChanged);

    // Two materials: every object wearing one of them.
    materials->materialList()->setSelection({materialRow(L"A"), materialRow(L"B")});
    EXPECT_EQ(selectedObjectNames(), (std::vector<std::wstring>{L"o0", L"o1", L"o2"}));
    EXPECT_EQ(materialSelections.count(), 1) << "the pane's selection is not echoed back";
    EXPECT_EQ(selectedMaterialNames(), (std::vector<std::wstring>{L"A", L"B"}));

    materials->materialList()->setSelection({materialRow(L"A")});
    EXPECT_EQ(selectedObjectNames(), (std::vector<std::wstring>{L"o0", L"o2"}));

    // A material nobody wears selects no object.
    materials->materialList()->setSelection({materialRow(L"C")});
    EXPECT_TRUE(selectedObjectNames().empty());

    // One object selected in the scene: its one material in the pane.
    materialSelections.clear();
    objectSelections.clear();
    model->selectObjects({model->objectList().entry(1)->descriptor()->sceneObject});
    EXPECT_EQ(selectedMaterialNames(), (std::vector<std::wstring>{L"B"}));
    EXPECT_EQ(selectedObjectNames(), (std::vector<std::wstring>{L"o1"})) << "the scene's selection stays";
    EXPECT_EQ(objectSelections.count(), 1) << "no echo back to the scene";
}

// ------------------------------------------------------------ drops

enum class Payload { OneObject, TwoObjects, EmptyObjectsWithUrl, OneEnvironment, TwoEnvironments, Files, Foreign };

struct DragCase {
    const char* name;
    Payload payload;
    std::vector<const char*> files;
    bool accepted;
};

std::unique_ptr<QMimeData> makePayload(const DragCase& c)
{
    const auto urls = [&] {
        QList<QUrl> list;
        for (const char* f : c.files)
            list.push_back(QUrl::fromLocalFile(QString::fromUtf8(f)));
        return list;
    };
    switch (c.payload) {
    case Payload::OneObject:
    case Payload::TwoObjects:
    case Payload::EmptyObjectsWithUrl: {
        auto data = std::make_unique<SceneObjectListMimeData>();
        data->setData(SceneObjectListMimeData::mimeFormat(), QByteArray());
        const int count = c.payload == Payload::OneObject ? 1 : c.payload == Payload::TwoObjects ? 2 : 0;
        for (int i = 0; i < count; ++i) {
            auto d = std::make_shared<SceneObjectDescriptor>();
            d->name = L"Sphere";
            d->filePath = widePath(lxtest::binaryDir() + "/Data/Objects/Sphere.obj");
            data->addObject(std::make_shared<SceneObjectListEntry>(d), i);
        }
        if (c.payload == Payload::EmptyObjectsWithUrl)
            data->setUrls(urls());
        return data;
    }
    case Payload::OneEnvironment:
    case Payload::TwoEnvironments: {
        auto data = std::make_unique<EnvironmentListMimeData>();
        for (int i = 0; i < (c.payload == Payload::OneEnvironment ? 1 : 2); ++i) {
            auto d = std::make_shared<EnvironmentDescriptor>();
            d->name = L"Sky";
            d->path = widePath(lxtest::binaryDir() + "/Data/Environments/Sky.hdr");
            data->append(EnvironmentListEntry(d));
        }
        return data;
    }
    case Payload::Files: {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls());
        return data;
    }
    case Payload::Foreign: {
        // Another process's drag: the format without our class behind it.
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"SceneObjectListEntryPtr\""), QByteArray());
        return data;
    }
    }
    return nullptr;
}

const std::vector<DragCase> dragCases{
    {"OneObject", Payload::OneObject, {}, true},
    {"TwoObjects", Payload::TwoObjects, {}, false},
    {"ObjectsPayloadWithoutEntriesButAUrl", Payload::EmptyObjectsWithUrl, {"/maps/Studio.hdr"}, false},
    {"OneEnvironment", Payload::OneEnvironment, {}, true},
    {"TwoEnvironments", Payload::TwoEnvironments, {}, false},
    {"UpperCaseHdrFile", Payload::Files, {"/maps/Studio.HDR"}, true},
    {"ExrFile", Payload::Files, {"/maps/sky.exr"}, true},
    {"ObjFile", Payload::Files, {"/objects/Ball.obj"}, true},
    {"TextFile", Payload::Files, {"/notes/notes.txt"}, false},
    {"TwoObjFiles", Payload::Files, {"/objects/a.obj", "/objects/b.obj"}, false},
    {"ForeignObjectsFormat", Payload::Foreign, {}, false},
};

// Enters a drag of `data` at the view's centre; whether it was accepted.
bool enterDrag(QWidget* view, QMimeData* data, Qt::DropAction* action = nullptr)
{
    QDragEnterEvent event(view->rect().center(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
    if (action)
        *action = event.dropAction();
    return event.isAccepted();
}

void leaveDrag(QWidget* view)
{
    QDragLeaveEvent leave;
    QApplication::sendEvent(view, &leave);
}

TEST_F(RenderingPaneTest, DragsAreAcceptedByWhatTheyCarry)
{
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    for (const DragCase& c : dragCases) {
        SCOPED_TRACE(c.name);
        model->objectList().setSelection({0}, true);
        ASSERT_FALSE(model->objectList().selection().empty());
        const auto data = makePayload(c);
        Qt::DropAction action = Qt::IgnoreAction;
        EXPECT_EQ(enterDrag(view(), data.get(), &action), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(action, Qt::CopyAction);
            EXPECT_TRUE(model->objectList().selection().empty()) << "accepting clears the object selection";
        }
        leaveDrag(view());
    }
}

TEST_F(RenderingPaneTest, NothingIsAcceptedWithoutASceneOrWhileItIsLocked)
{
    for (const DragCase& c : dragCases) {
        SCOPED_TRACE(c.name);
        const auto data = makePayload(c);
        EXPECT_FALSE(enterDrag(view(), data.get())) << "no scene";
        leaveDrag(view());
    }
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    model->setSceneLocked(true);
    for (const DragCase& c : dragCases) {
        SCOPED_TRACE(c.name);
        const auto data = makePayload(c);
        EXPECT_FALSE(enterDrag(view(), data.get())) << "locked";
        leaveDrag(view());
        QDropEvent drop(view()->rect().center(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view(), &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    QSignalSpy statuses(model.get(), &SceneRenderingBaseViewModel::loadStatusChanged);
    QSignalSpy light(model.get(), &SceneRenderingBaseViewModel::pointLightModeChanged);
    model->setSceneLocked(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses.count(), 0) << "no request was made";
}

// Drops `data` at the view's centre; whether it was accepted.
bool drop(QWidget* view, QMimeData* data)
{
    enterDrag(view, data);
    QDropEvent event(view->rect().center(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
}

// Waits for a started status of `kind` and returns its path ("(none)" when
// none came).
std::wstring startedPath(QSignalSpy& statuses, int kind)
{
    std::wstring path;
    const bool arrived = QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& args : statuses) {
                const auto s = args.at(0).value<SceneStatusPtr>();
                if (s->kind == kind && s->state == SceneStatus::Started) {
                    path = s->path;
                    return true;
                }
            }
            return false;
        },
        kSceneWaitMs);
    return arrived ? path : L"(none)";
}

// Waits for a finished status of `kind`.
bool finishedStatusArrives(QSignalSpy& statuses, int kind)
{
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& args : statuses) {
                const auto s = args.at(0).value<SceneStatusPtr>();
                if (s->kind == kind && s->state == SceneStatus::Finished)
                    return true;
            }
            return false;
        },
        kSceneWaitMs);
}

TEST_F(RenderingPaneTest, DroppedEnvironmentsAndMapFilesLoadOrSwitchToThePointLight)
{
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    const std::string sky = lxtest::binaryDir() + "/Data/Environments/Sky.hdr";
    lxtest::TempDir dir;
    const std::string studio = dir.file("Studio.HDR");
    std::filesystem::copy_file(sky, studio);

    QSignalSpy statuses(model.get(), &SceneRenderingBaseViewModel::loadStatusChanged);
    QSignalSpy light(model.get(), &SceneRenderingBaseViewModel::pointLightModeChanged);

    // A file of the file manager, in a queued call.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(studio))});
    ASSERT_TRUE(drop(view(), &file));
    EXPECT_EQ(std::filesystem::path(startedPath(statuses, SceneStatus::LoadEnvironmentMap)),
              std::filesystem::path(studio));
    // The map arrives, then the scene is prepared for it: only then is a
    // drop accepted again (a locked scene takes none).
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->scene()->environmentMapPath(false) == L"Studio.HDR"; }, kSceneWaitMs));
    ASSERT_TRUE(waitPrepared(completed.size()));

    // An environment of the pane.
    statuses.clear();
    const auto environment = makePayload({"", Payload::OneEnvironment, {}, true});
    ASSERT_TRUE(drop(view(), environment.get()));
    EXPECT_EQ(std::filesystem::path(startedPath(statuses, SceneStatus::LoadEnvironmentMap)),
              std::filesystem::path(sky));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->scene()->environmentMapPath(false) == L"Sky.hdr"; }, kSceneWaitMs));
    ASSERT_TRUE(waitPrepared(completed.size()));
    EXPECT_EQ(light.count(), 0);

    // The point-light entry: point-light mode, and the bar's button offered.
    ASSERT_FALSE(view()->navigationBar()->pointLightButton()->isEnabled());
    EnvironmentListMimeData pointLight;
    auto entry = std::make_shared<EnvironmentDescriptor>();
    entry->pointLight = true;
    pointLight.append(EnvironmentListEntry(entry));
    ASSERT_TRUE(drop(view(), &pointLight));
    EXPECT_EQ(light.count(), 0) << "the request is queued";
    ASSERT_TRUE(light.wait(kSceneWaitMs));
    EXPECT_TRUE(model->pointLightMode());
    EXPECT_TRUE(view()->navigationBar()->pointLightButton()->isEnabled());
}

// A dropped object, from the objects pane or as a file, replaces the scene's
// objects; once prepared the view is home and the object at the origin.
TEST_F(RenderingPaneTest, DroppedObjectsReplaceTheSceneObjectsAtTheOrigin)
{
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    lxtest::TempDir dir;
    const std::string ball = dir.file("Ball.OBJ");
    std::filesystem::copy_file(lxtest::binaryDir() + "/Data/Objects/Cube.obj", ball);
    const auto shown = model->scene()->objects().at(0)->material;

    struct Drop {
        const char* name;
        std::function<std::unique_ptr<QMimeData>()> payload;
        std::wstring expectedFile;
    };
    // A box of 1000 units: its size is asked about, and the question's
    // default answer, which nothing in the viewer changes, loads it.
    const std::string huge = dir.file("huge.obj");
    meshbuilders::writeOBJ(meshbuilders::boxMesh(base::Vector3f(0, 0, 0), base::Vector3f(1000, 1000, 1000)), huge,
                           "a box of 1000 units");
    const auto fileDrop = [](const std::string& path) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        return data;
    };
    const std::vector<Drop> drops{
        {"from the objects pane", [] { return makePayload({"", Payload::OneObject, {}, true}); },
         widePath(lxtest::binaryDir() + "/Data/Objects/Sphere.obj")},
        {"as a file of 2 units", [&] { return fileDrop(ball); }, widePath(ball)},
        {"as a file of 1000 units", [&] { return fileDrop(huge); }, widePath(huge)},
    };
    for (const Drop& d : drops) {
        SCOPED_TRACE(d.name);
        QSignalSpy added(model.get(), &SceneRenderingEditViewModel::objectsAdded);
        const std::size_t before = completed.size();
        const auto data = d.payload();
        ASSERT_TRUE(drop(view(), data.get()));
        EXPECT_EQ(added.count(), 0) << "the request is queued";
        ASSERT_TRUE(added.wait(kSceneWaitMs));
        ASSERT_TRUE(waitPrepared(before + 1));
        ASSERT_EQ(model->objectList().count(), 1);
        const auto& object = model->objectList().entry(0)->descriptor()->sceneObject;
        EXPECT_EQ(std::filesystem::path(model->objectList().entry(0)->descriptor()->filePath),
                  std::filesystem::path(d.expectedFile));
        EXPECT_EQ(object->material, shown) << "the new object wears the material of the one it replaced";
        EXPECT_FALSE(model->objectList().entry(0)->descriptor()->thumbnail) << "loaded without a thumbnail";
        EXPECT_EQ(object->getPosition(), base::Vector3f(0, 0, 0));
        EXPECT_EQ(object->getRotation(), base::Matrix33f::identity());
        ASSERT_EQ(model->scene()->objects().size(), 1u);
    }
}

// A dropped file that gives no object leaves the scene's objects and
// materials as they were. The error names the file the user dropped and
// says in the user's words what is wrong with it; the engine reader's own
// text (with its source location) goes to the log only.
TEST_F(RenderingPaneTest, ADroppedFileThatLoadsNothingLeavesTheSceneAndNamesTheFile)
{
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    lxtest::TempDir dir;
    const std::string empty = dir.file("Empty Mug.obj");
    std::ofstream(empty) << "# nothing but a comment\n";
    const std::string malformed = dir.file("Malformed Mug.obj");
    std::ofstream(malformed) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n";

    std::mutex mutex;
    std::vector<std::shared_ptr<const std::exception>> errors;
    const boost::signals2::scoped_connection listening =
        control.errorOccurred().connect([&](Libraries::Control::Messages::ErrorMessagePtr message) {
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(message->exception());
        });

    const std::vector<std::shared_ptr<mview::SceneObject>> objects = model->scene()->objects();
    const std::vector<std::shared_ptr<mview::Material>> materials = model->scene()->materials();
    ASSERT_EQ(objects.size(), 1u);
    const auto worn = objects[0]->material;
    ASSERT_TRUE(worn);
    // The object's thumbnail follows the scene, and its entry is described
    // anew when it comes: what the drops must leave is the entry after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->objectList().entry(0)->descriptor()->thumbnail != nullptr; },
                                kSceneWaitMs));
    const auto listed = model->objectList().entry(0)->descriptor();

    struct Case {
        std::string file;
        std::vector<std::string> detail;
    };
    for (const Case& c : {Case{empty, {"(no object)"}},
                          Case{malformed, {"(an index points past the vertices)"}}}) {
        SCOPED_TRACE(c.file);
        QSignalSpy statuses(model.get(), &SceneRenderingBaseViewModel::loadStatusChanged);
        QSignalSpy added(model.get(), &SceneRenderingEditViewModel::objectsAdded);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(c.file))});
        ASSERT_TRUE(drop(view(), &data));
        // The request's results reach the view model before its finished
        // status does.
        ASSERT_TRUE(finishedStatusArrives(statuses, SceneStatus::LoadObjects));
        QCoreApplication::processEvents();
        EXPECT_EQ(added.count(), 0);
        EXPECT_EQ(model->scene()->objects(), objects);
        EXPECT_EQ(model->scene()->materials(), materials);
        ASSERT_EQ(model->objectList().count(), 1);
        EXPECT_EQ(model->objectList().entry(0)->descriptor(), listed);
        EXPECT_EQ(objects[0]->material, worn);

        std::shared_ptr<const std::exception> error;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ASSERT_EQ(errors.size(), 1u);
            error = errors.back();
            errors.clear();
        }
        const std::string text =
            Libraries::View::Exceptions::DefaultErrorHandler::message(error.get()).toStdString();
        EXPECT_NE(text.find("The file \"" + c.file + "\" has an invalid format"), std::string::npos) << text;
        for (const std::string& part : c.detail)
            EXPECT_NE(text.find(part), std::string::npos) << text;
        EXPECT_EQ(text.find("/../"), std::string::npos) << text;
        // The reader's source location is for the log, not for the user.
        EXPECT_EQ(text.find("EXCEPTION("), std::string::npos) << text;
        EXPECT_EQ(text.find(".cpp"), std::string::npos) << text;
    }
}

// Home puts every object back at the origin, unless the scene is locked.
TEST_F(RenderingPaneTest, HomeResetsTheObjectsUnlessTheSceneIsLocked)
{
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    const auto object = model->objectList().entry(0)->descriptor()->sceneObject;
    const base::Vector3f away(5.0f, 1.0f, -2.0f);
    model->setObjectPosition(object, away);
    ASSERT_EQ(object->getPosition(), away);

    model->setSceneLocked(true);
    view()->navigationBar()->homeButton()->click();
    EXPECT_EQ(object->getPosition(), away);
    model->setSceneLocked(false);
    ASSERT_TRUE(waitPrepared(completed.size()));

    view()->navigationBar()->homeButton()->click();
    EXPECT_EQ(object->getPosition(), base::Vector3f(0, 0, 0));
    EXPECT_EQ(object->getRotation(), base::Matrix33f::identity());
}

// The environments pane lights the scene: a map through the rendering view
// model's loadEnvironmentMap.
TEST_F(RenderingPaneTest, AnActivatedEnvironmentMapIsLoadedIntoTheScene)
{
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    Vistrel::Viewer::ViewModel::Environments::EnvironmentsViewModel environments(nullptr);
    Vistrel::Viewer::View::Environments::EnvironmentsListView pane(&environments, model.get());
    QSignalSpy statuses(model.get(), &SceneRenderingBaseViewModel::loadStatusChanged);
    auto d = std::make_shared<EnvironmentDescriptor>();
    d->name = L"Gradient";
    d->path = widePath(lxtest::binaryDir() + "/Data/Environments/Gradient.exr");
    const EnvironmentListEntry entry(d);
    pane.activate(&entry);
    EXPECT_EQ(std::filesystem::path(startedPath(statuses, SceneStatus::LoadEnvironmentMap)),
              std::filesystem::path(d->path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->scene()->environmentMapPath(false) == L"Gradient.exr"; }, kSceneWaitMs));
    ASSERT_TRUE(waitPrepared(completed.size()));
}

// A map whose header declares more pixels than an environment may have
// (16384 x 16385 in 117 bytes), activated in the environments pane, dropped
// from it or dropped on the view as a file, is refused from its header: the
// scene keeps its map, the user reads that the file is too large to open, by
// its name, and the process holds hardly more at the peak than before (whole,
// the image would take gigabytes).
TEST_F(RenderingPaneTest, AMapDeclaringTooManyPixelsIsNamedTooLargeWhereverItComesFrom)
{
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    lxtest::TempDir dir;
    const std::string huge = dir.file("Huge Sky.hdr");
    const std::string bytes = lxtest::declaredRadianceHdr(16384, 16385);
    ASSERT_EQ(bytes.size(), 117u);
    ASSERT_TRUE(lxtest::writeFileBytes(huge, bytes));

    std::mutex mutex;
    std::vector<std::shared_ptr<const std::exception>> errors;
    const boost::signals2::scoped_connection listening =
        control.errorOccurred().connect([&](Libraries::Control::Messages::ErrorMessagePtr message) {
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(message->exception());
        });
    const std::wstring shownMap = model->scene()->environmentMapPath(false);

    Vistrel::Viewer::ViewModel::Environments::EnvironmentsViewModel environments(nullptr);
    Vistrel::Viewer::View::Environments::EnvironmentsListView pane(&environments, model.get());
    auto descriptor = std::make_shared<EnvironmentDescriptor>();
    descriptor->name = L"Huge Sky";
    descriptor->path = widePath(huge);
    const EnvironmentListEntry entry(descriptor);
    EnvironmentListMimeData listed;
    listed.append(entry);
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(huge))});

    struct Way {
        const char* name;
        std::function<bool()> act;
    };
    const std::vector<Way> ways{
        {"activated in the pane", [&] { pane.activate(&entry); return true; }},
        {"dropped from the pane", [&] { return drop(view(), &listed); }},
        {"dropped as a file", [&] { return drop(view(), &file); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QSignalSpy statuses(model.get(), &SceneRenderingBaseViewModel::loadStatusChanged);
        bool accepted = false;
        bool reported = false;
        const auto start = std::chrono::steady_clock::now();
        const std::size_t peak = lxtest::peakResidentGrowth([&] {
            accepted = way.act();
            reported = QTest::qWaitFor(
                [&] {
                    std::lock_guard<std::mutex> lock(mutex);
                    return !errors.empty();
                },
                kSceneWaitMs);
        });
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::printf("%s: refused after %lld us, peak growth %zu kB\n", way.name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()),
                    peak >> 10);
        ASSERT_TRUE(accepted);
        ASSERT_TRUE(reported);
        EXPECT_EQ(std::filesystem::path(startedPath(statuses, SceneStatus::LoadEnvironmentMap)),
                  std::filesystem::path(huge));
        EXPECT_LT(peak, std::size_t(100) << 20);

        std::shared_ptr<const std::exception> error;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ASSERT_EQ(errors.size(), 1u);
            error = errors.back();
            errors.clear();
        }
        const std::string text =
            Libraries::View::Exceptions::DefaultErrorHandler::message(error.get()).toStdString();
        EXPECT_NE(text.find("The file \"" + huge + "\" is too large to open."), std::string::npos) << text;
        // The status ends the request; the scene keeps its map.
        ASSERT_TRUE(finishedStatusArrives(statuses, SceneStatus::LoadEnvironmentMap));
        QCoreApplication::processEvents();
        EXPECT_EQ(model->scene()->environmentMapPath(false), shownMap);
        ASSERT_TRUE(waitPrepared(completed.size()));
    }
}

// ------------------------------------------------------------ real drags

// Drags with the real pointer from `start` in the viewport of `source` (a
// list view, which starts a QDrag once the pointer went beyond the drag
// distance) to `end` on the 3-D view and releases there once the view has
// seen a few moves of the drag. The release also comes once the tests'
// patience has passed after the pointer reached `end`, so that a drag the
// view never hears of ends.
bool pointerDrag(QAbstractItemView* source, const QPoint& start, SceneRenderingView* target, const QPoint& end)
{
    lxtest::PointerDrag drag;
    drag.from = source->viewport()->mapToGlobal(start);
    drag.to = target->mapToGlobal(end);
    drag.dragStarted = [source] { return source->findChild<QDrag*>() != nullptr; };
    int seen = 0;
    QElapsedTimer overTarget;  // since the pointer first came over the view
    drag.releaseNow = [&] {
        if (!overTarget.isValid())
            overTarget.start();
        return (target->isDragging() && ++seen > 5) || overTarget.elapsed() > lxtest::kPatienceMs;
    };
    // A press whose moves start no drag is made again; on two busy cores
    // several can go astray, so the drag has as long as a preparation.
    return lxtest::runPointerDrag(drag, [target] { return !target->isDragging(); }, kSceneWaitMs);
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

TEST_F(SelectionLink, AMaterialDraggedFromTheMaterialsListDressesTheObjectUnderThePointer)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    // One object, wearing A, at the home view's centre.
    const auto a = sceneMaterial(L"A");
    ASSERT_TRUE(a);
    const auto box = boxDescriptor(L"Target", a);
    ASSERT_NO_FATAL_FAILURE(showBoxes({box}));
    view()->navigationBar()->homeButton()->click();
    ASSERT_TRUE(waitPrepared(completed.size()));
    ASSERT_EQ(box->sceneObject->material->getName(), L"A");
    const QImage before = view()->grabFramebuffer();

    listView->setDragMode(Qt::CopyAction);
    listView->setGeometry(960, 40, 300, 600);
    listView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(listView.get(), lxtest::kPatienceMs));
    const int row = materialRow(L"B");
    ASSERT_GE(row, 0);
    const QPoint item = listView->visualRect(listView->adapter()->index(row)).center();
    QTest::mouseClick(listView->viewport(), Qt::LeftButton, Qt::NoModifier, item);

    const std::size_t preparations = completed.size();
    ASSERT_TRUE(pointerDrag(listView.get(), item, view(), view()->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->sceneObject->material->getName() == L"B"; }, kSceneWaitMs))
       
            << "the dropped material is not worn";
    ASSERT_TRUE(waitPrepared(preparations + 1));
    const QImage after = view()->grabFramebuffer();
    after.save(QString::fromStdString(rendersDir() + "/RenderingPane_dropped_material.png"));
    EXPECT_GT(differingPixels(before, after), before.width() * before.height() / 50);
}

// A catalog dragged onto the object is refused as one material per object
// asks, the pointer never promising a drop; a notice over the view names the
// catalog and says, in the user's language, to open it and drop one of its
// materials. The notice outlasts the drag.
TEST_F(SelectionLink, ACatalogDraggedOntoTheObjectIsRefusedWithANoticeThatSaysWhy)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    QTranslator german;
    ASSERT_TRUE(german.load("Vistrel_de", QCoreApplication::applicationDirPath() + "/Translations"));
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    struct Uninstall {
        QTranslator* translator;
        ~Uninstall() { QCoreApplication::removeTranslator(translator); }
    } uninstall{&german};

    const auto a = sceneMaterial(L"A");
    ASSERT_TRUE(a);
    const auto box = boxDescriptor(L"Target", a);
    ASSERT_NO_FATAL_FAILURE(showBoxes({box}));
    view()->navigationBar()->homeButton()->click();
    ASSERT_TRUE(waitPrepared(completed.size()));

    auto catalog = std::make_shared<Libraries::Materials::Descriptor::MaterialCatalogDescriptor>();
    catalog->setDisplayName(L"Catalog");
    catalog->setMaterialCount(3);
    catalog->setOrigin(
        std::make_shared<Libraries::Materials::Descriptor::WvfCatalogFileOrigin>(widePath(dir.file("Catalog.wvf"))));
    materials->materialList()->addMaterials(
        std::make_shared<Libraries::Materials::Descriptor::MaterialDescriptorList>(
            Libraries::Materials::Descriptor::MaterialDescriptorList{catalog}),
        true, false);
    listView->setDragMode(Qt::CopyAction);
    listView->setGeometry(960, 40, 300, 600);
    listView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(listView.get(), lxtest::kPatienceMs));
    const int row = materialRow(L"Catalog");
    ASSERT_GE(row, 0);
    const QPoint item = listView->visualRect(listView->adapter()->index(row)).center();
    QTest::mouseClick(listView->viewport(), Qt::LeftButton, Qt::NoModifier, item);

    // What the pointer showed over the view, as the drag reports it.
    std::vector<Qt::DropAction> shown;
    lxtest::PointerDrag drag;
    drag.from = listView->viewport()->mapToGlobal(item);
    drag.to = view()->mapToGlobal(view()->rect().center());
    QPointer<QDrag> watched;
    drag.dragStarted = [&] {
        QDrag* current = listView->findChild<QDrag*>();
        if (current && current != watched) {
            watched = current;
            QObject::connect(current, &QDrag::actionChanged, [&](Qt::DropAction action) { shown.push_back(action); });
        }
        return current != nullptr;
    };
    auto* notice = view()->findChild<QLabel*>("dropNotice");
    ASSERT_TRUE(notice) << "nothing tells why the catalog was refused";
    int seen = 0;
    QElapsedTimer overTarget;  // since the pointer first came over the view
    drag.releaseNow = [&] {
        if (!overTarget.isValid())
            overTarget.start();
        return (notice->isVisible() && ++seen > 5) || overTarget.elapsed() > lxtest::kPatienceMs;
    };
    ASSERT_TRUE(lxtest::runPointerDrag(drag, [&] { return !listView->findChild<QDrag*>(); }, kSceneWaitMs));
    ASSERT_TRUE(waitPrepared(completed.size()));

    EXPECT_EQ(box->sceneObject->material, a) << "the object wears what it wore";
    EXPECT_EQ(std::count(shown.begin(), shown.end(), Qt::CopyAction), 0) << "the pointer promised a drop";
    EXPECT_FALSE(view()->isDragging()) << "the selection link stays mute";
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains("\u201ECatalog\u201C")) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains("Materialkatalog")) << notice->text().toStdString();
    EXPECT_TRUE(view()->rect().contains(notice->geometry()));
}

// A click on the full-screen button right after a material was dropped on
// the object, with the real pointer, while the drop's material is being
// prepared: the view goes full screen (once the preparation hands the
// context back). Also when the click comes while the program is still busy
// with the drop (a loaded machine): the drag's image window then still holds
// the pointer, so the X server sends the click there, and the program hands
// it on to the window under the pointer. Here the click is made from within
// the drop's handling, before the program has handled the release.
TEST_F(SelectionLink, FullScreenClickedRightAfterAMaterialDropIsTaken)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    const auto a = sceneMaterial(L"A");
    ASSERT_TRUE(a);
    const auto box = boxDescriptor(L"Target", a);
    ASSERT_NO_FATAL_FAILURE(showBoxes({box}));
    view()->navigationBar()->homeButton()->click();
    ASSERT_TRUE(waitPrepared(completed.size()));

    listView->setDragMode(Qt::CopyAction);
    listView->setGeometry(960, 40, 300, 600);
    listView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(listView.get(), lxtest::kPatienceMs));

    // Where the button takes a click: its style's click area (without the
    // program's style sheet the indicator, not the whole button).
    QRadioButton* fullScreen = view()->navigationBar()->fullScreenButton();
    QStyleOptionButton option;
    option.initFrom(fullScreen);
    option.text = fullScreen->text();
    const QRect clickArea = fullScreen->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, fullScreen);
    ASSERT_FALSE(clickArea.isEmpty());
    const QPoint button = fullScreen->mapToGlobal(clickArea.center());
    const QStringList click = {"mousemove", QString::number(button.x()), QString::number(button.y()), "click", "1"};

    // Clicks once as the drag's release comes in, before the program has
    // handled it: the drag's image window still holds the pointer then.
    // (Installed once the drag runs, it hears the release before the drag.)
    class ClickAtTheRelease final : public QObject {
    public:
        explicit ClickAtTheRelease(const QStringList& click) : m_click(click) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonRelease && event->spontaneous() && !clicked)
                clicked = lxtest::xdotool(m_click);
            return false;
        }
        bool clicked = false;

    private:
        QStringList m_click;
    };

    const struct {
        const char* name;
        const wchar_t* material;
        bool atTheRelease;
    } cases[] = {{"clicked after the drop", L"B", false}, {"clicked before the release was handled", L"A", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = materialRow(c.material);
        ASSERT_GE(row, 0);
        const QPoint item = listView->visualRect(listView->adapter()->index(row)).center();
        QTest::mouseClick(listView->viewport(), Qt::LeftButton, Qt::NoModifier, item);
        QSignalSpy switched(view()->navigationBar().get(),
                            &Vistrel::Viewer::View::Rendering::NavigationBar::fullScreenModeChanged);
        ClickAtTheRelease clicker(click);
        lxtest::PointerDrag drag;
        drag.from = listView->viewport()->mapToGlobal(item);
        drag.to = view()->mapToGlobal(view()->rect().center());
        drag.dragStarted = [&] {
            const bool started = listView->findChild<QDrag*>() != nullptr;
            if (started && c.atTheRelease)
                qApp->installEventFilter(&clicker);
            return started;
        };
        int seen = 0;
        QElapsedTimer overTarget;
        drag.releaseNow = [&] {
            if (!overTarget.isValid())
                overTarget.start();
            return (view()->isDragging() && ++seen > 5) || overTarget.elapsed() > lxtest::kPatienceMs;
        };
        ASSERT_TRUE(lxtest::runPointerDrag(drag, [&] { return !view()->isDragging(); }, kSceneWaitMs));
        qApp->removeEventFilter(&clicker);
        if (c.atTheRelease)
            ASSERT_TRUE(clicker.clicked);
        else
            ASSERT_TRUE(lxtest::xdotool(click));
        EXPECT_TRUE(QTest::qWaitFor([&] { return view()->isWindow(); }, lxtest::kPatienceMs))
            << "the click was lost: " << switched.count() << " switch(es) asked for";
        EXPECT_TRUE(QTest::qWaitFor([&] { return box->sceneObject->material->getName() == c.material; }, kSceneWaitMs));
        ASSERT_TRUE(waitPrepared(completed.size()));
        // Back, as the Escape key does it (the button shows the mode).
        fullScreen->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view()->isWindow(); }, kSceneWaitMs));
        ASSERT_TRUE(waitPrepared(completed.size()));
    }
}

TEST_F(RenderingPaneTest, AnEnvironmentDraggedFromItsListChangesTheLighting)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    ASSERT_NO_FATAL_FAILURE(loadLightScene());
    const QImage before = view()->grabFramebuffer();
    Vistrel::Viewer::ViewModel::Environments::EnvironmentList list;
    auto maps = std::make_shared<Vistrel::Viewer::Control::Environments::EnvironmentDescriptorList>();
    auto gradient = std::make_shared<EnvironmentDescriptor>();
    gradient->name = L"Gradient";
    gradient->path = widePath(lxtest::binaryDir() + "/Data/Environments/Gradient.exr");
    maps->push_back(gradient);
    Vistrel::Viewer::ViewModel::Environments::applyLoadedEnvironments(list, maps, false);
    Vistrel::Viewer::View::Environments::EnvironmentListView source(&list);
    source.setDragEnabled(true);
    source.setGeometry(960, 40, 300, 600);
    source.setThumbnailSize(160, true);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source, lxtest::kPatienceMs));
    const QPoint item = source.visualRect(source.adapter()->index(0)).center();
    QTest::mouseClick(source.viewport(), Qt::LeftButton, Qt::NoModifier, item);

    const std::size_t preparations = completed.size();
    ASSERT_TRUE(pointerDrag(&source, item, view(), view()->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->scene()->environmentMapPath(false) == L"Gradient.exr"; }, kSceneWaitMs));
    ASSERT_TRUE(waitPrepared(preparations + 1));
    const QImage after = view()->grabFramebuffer();
    after.save(QString::fromStdString(rendersDir() + "/RenderingPane_dropped_environment.png"));
    EXPECT_GT(differingPixels(before, after), before.width() * before.height() / 2);
}

// ------------------------------------------------------------ gestures

// Counts the events of one type that reach a widget, so that a test waits
// for the pointer's events to have been handled rather than for a time.
class GestureEventCounter : public QObject {
public:
    GestureEventCounter(QWidget* widget, QEvent::Type type) : m_type(type) { widget->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int m_count = 0;
};

// ------------------------------------------------------------ texture seam

// The largest amount by which the mean grey step from one row of a half
// disc (centre, radius in pixels; the half at `side`, -1 or +1, of the
// middle column) to the next stands out of the mean of its two neighbouring
// steps, over the rows within 0.8 radii of the centre (where a row holds
// enough columns), each averaged over its columns within 0.9 radii; the same for columns of the upper
// and lower halves with `transposed`. A crease (a step of several levels between one pair of
// rows) stands out by its height; smooth shading, even a highlight's flank,
// by a fraction of a level.
double standingOutStep(const QImage& image, const QPointF& centre, double radius, bool transposed, int side,
                       int* where)
{
    const auto grey = [&](int along, int across) {
        return transposed ? qGray(image.pixel(across, along)) : qGray(image.pixel(along, across));
    };
    const double c = transposed ? centre.x() : centre.y(), a = transposed ? centre.y() : centre.x();
    constexpr double reach = 0.9;
    const int first = int(std::ceil(c - 0.8 * radius)), last = int(std::floor(c + 0.8 * radius)) - 1;
    std::vector<double> steps;
    for (int k = first; k <= last; ++k) {
        const double offset = k + 0.5 - c;
        const double half = std::sqrt(std::max(0.0, reach * reach * radius * radius - offset * offset));
        double sum = 0.0;
        int n = 0;
        const int from = int(std::ceil(side > 0 ? a : a - half)), to = int(std::floor(side > 0 ? a + half : a));
        for (int m = from; m <= to; ++m, ++n)
            sum += grey(m, k + 1) - grey(m, k);
        steps.push_back(n > 0 ? sum / n : 0.0);
    }
    double worst = 0.0;
    for (std::size_t i = 1; i + 1 < steps.size(); ++i) {
        const double out = std::abs(steps[i] - 0.5 * (steps[i - 1] + steps[i + 1]));
        if (out > worst) {
            worst = out;
            *where = first + int(i);
        }
    }
    return worst;
}

// Where a point of an object lands in the view's pixels.
QPointF projected(const SceneRenderingView& view, const std::array<float, 16>& model, float x, float y, float z)
{
    const auto world = [&](int r) { return model[r] * x + model[4 + r] * y + model[8 + r] * z + model[12 + r]; };
    const qglviewer::Vec p = view.camera()->projectedCoordinatesOf(qglviewer::Vec(world(0), world(1), world(2)));
    return QPointF(p.x, p.y);
}

// The objects pane's sphere dropped on the view and sample materials (one
// with a Ward and one with a GGX highlight) dropped on it, lit as the
// program lights it (its default environment: prefiltered maps, environment
// lights and their shadows) and seen from the home view: no pair of rows or
// columns of the sphere differs by more than the shading around it. At the
// objects' texture scale a material of 80 mm meets itself 1/80 of a repeat
// apart across the sphere's texture seam, so a seam in the view would show
// as a crease of several levels (through the highlight, where the
// material's normals and lobes count most).
TEST_F(RenderingPaneTest, TheShippedSphereShowsNoCreaseInTheHomeView)
{
    ASSERT_NO_FATAL_FAILURE(loadDefaultScene());
    {
        QSignalSpy added(model.get(), &SceneRenderingEditViewModel::objectsAdded);
        const std::size_t before = completed.size();
        const auto data = makePayload({"", Payload::OneObject, {}, true});
        ASSERT_TRUE(drop(view(), data.get()));
        ASSERT_TRUE(added.wait(kSceneWaitMs));
        ASSERT_TRUE(waitPrepared(before + 1));
    }
    ASSERT_EQ(model->objectList().count(), 1);
    const auto sphere = model->objectList().entry(0)->descriptor()->sceneObject;
    const std::string samples = lxtest::binaryDir() + "/Samples/Materials/";
    for (const char* name : {"Copper", "Brushed Steel"}) {
        SCOPED_TRACE(name);
        auto descriptor = std::make_shared<Libraries::Materials::Descriptor::SingleMaterialDescriptor>();
        descriptor->setOrigin(std::make_shared<Libraries::Materials::Descriptor::WvfFileMaterialOrigin>(
            widePath(samples + name + ".wvf"), name));
        descriptor->setDisplayName(QString(name).toStdWString());
        const std::size_t before = completed.size();
        const auto worn = sphere->material;
        model->dropMaterials({descriptor}, std::nullopt, sphere);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sphere->material != worn; }, kSceneWaitMs))
            << "the dropped material is not worn";
        EXPECT_EQ(sphere->material->getName().rfind(QString(name).toStdWString(), 0), 0u) << "another material";
        ASSERT_TRUE(waitPrepared(before + 1));
        view()->navigationBar()->homeButton()->click();
        ASSERT_TRUE(waitPrepared(completed.size()));
        const QImage shot = view()->grabFramebuffer().convertToFormat(QImage::Format_RGB888);
        ASSERT_TRUE(shot.save(QString::fromStdString(rendersDir() + "/RenderingPane_sphere_" + name + ".png")));

        const auto matrix = sphere->getModelMatrix(*model->scene());
        const QPointF centre = projected(*view(), matrix, 0, 0, 0);
        const QPointF side = projected(*view(), matrix, 1, 0, 0), top = projected(*view(), matrix, 0, 1, 0);
        const double radius = std::min(std::hypot(side.x() - centre.x(), side.y() - centre.y()),
                                       std::hypot(top.x() - centre.x(), top.y() - centre.y()));
        ASSERT_GT(radius, 100.0) << "the sphere is too small in the view";
        ASSERT_LT(radius, 0.5 * std::min(shot.width(), shot.height()));
        for (const bool transposed : {false, true})
            for (const int side : {-1, 1}) {
                int at = 0;
                const double step = standingOutStep(shot, centre, radius, transposed, side, &at);
                const char* what = transposed ? (side < 0 ? "columns of the upper half" : "columns of the lower half")
                                              : (side < 0 ? "rows of the left half" : "rows of the right half");
                std::printf("%s: %s: the most standing-out step %.2f levels, between %d and %d\n", name, what, step,
                            at, at + 1);
                EXPECT_LT(step, 1.0) << "a crease in the " << what << " between " << at << " and " << at + 1;
            }
    }
}

// The distance from the camera to its pivot along the view direction.
double cameraPivotDepth(const SceneRenderingView& view)
{
    const qglviewer::Camera* camera = view.camera();
    return std::abs(camera->frame()->coordinatesOf(camera->pivotPoint()).z);
}

// Moves the real pointer to `global` and returns once it is there. xdotool's
// --sync waits for the pointer to leave the point where it was: asked for the
// point it already is at, it polls 500 times 30 ms before it gives up (15 s
// of nothing in a gesture that starts where the last one ended). The server
// is asked where the pointer is; there it is already.
bool movePointer(const QPoint& global)
{
    if (QCursor::pos() == global)
        return true;
    return lxtest::xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

// Every navigation gesture of the navigation bar's tool tips, with the real
// pointer in the middle of the main view (over the objects, where a user
// points): each changes the picture; the wheel moves the camera towards the
// pivot when turned away from the user and back by as much when turned
// back; the middle and the zoom mode's left drag zoom; the right drag moves.
TEST_F(RenderingPaneTest, WheelMiddleZoomModeAndRightDragsChangeTheViewAtItsMiddle)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    ASSERT_NO_FATAL_FAILURE(loadDefaultScene());
    SceneRenderingView* v = view();
    const QPoint middle = v->mapToGlobal(v->rect().center());
    GestureEventCounter wheels(v, QEvent::Wheel);
    GestureEventCounter releases(v, QEvent::MouseButtonRelease);
    GestureEventCounter moves(v, QEvent::MouseMove);
    // The pointer comes to rest over the middle first.
    ASSERT_TRUE(movePointer(middle + QPoint(30, 30)));
    ASSERT_TRUE(movePointer(middle));
    ASSERT_TRUE(QTest::qWaitFor([&] { return moves.count() > 0; }, kSceneWaitMs));
    const QImage first = v->grabFramebuffer();
    first.save(QString::fromStdString(rendersDir() + "/RenderingPane_gestures_first.png"));
    const double firstDepth = cameraPivotDepth(*v);
    const int area = first.width() * first.height();

    auto clickWheel = [&](const char* button, int clicks) {
        const int before = wheels.count();
        EXPECT_TRUE(lxtest::xdotool({"click", "--repeat", QString::number(clicks), "--delay", "20", button}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return wheels.count() >= before + clicks; }, kSceneWaitMs));
        QApplication::processEvents();
    };
    clickWheel("4", 6);
    const QImage zoomedIn = v->grabFramebuffer();
    zoomedIn.save(QString::fromStdString(rendersDir() + "/RenderingPane_gestures_wheel.png"));
    const double inDepth = cameraPivotDepth(*v);
    EXPECT_LT(inDepth, 0.9 * firstDepth) << "turned away from the user, the wheel zooms in";
    EXPECT_GT(differingPixels(first, zoomedIn), area / 20);
    clickWheel("5", 6);
    EXPECT_NEAR(cameraPivotDepth(*v), firstDepth, 1e-9 * firstDepth) << "as many clicks back give back the distance";
    const QImage back = v->grabFramebuffer();
    EXPECT_LE(differingPixels(first, back), area / 1000) << "and the first frame";

    auto drag = [&](const char* button, const QPoint& by) {
        const int before = releases.count();
        EXPECT_TRUE(movePointer(middle));
        EXPECT_TRUE(lxtest::xdotool({"mousedown", button}));
        for (int step = 1; step <= 6; ++step)
            EXPECT_TRUE(movePointer(middle + by * step / 6));
        EXPECT_TRUE(lxtest::xdotool({"mouseup", button}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return releases.count() > before; }, kSceneWaitMs));
        QApplication::processEvents();
    };
    struct Gesture {
        const char* name;
        const char* button;
        bool zoomMode;
        bool zooms;
    };
    for (const Gesture& g : {Gesture{"middle drag", "2", false, true}, Gesture{"zoom mode, left drag", "1", true, true},
                             Gesture{"right drag", "3", false, false}}) {
        SCOPED_TRACE(g.name);
        v->navigationBar()->homeButton()->click();
        (g.zoomMode ? v->navigationBar()->zoomButton() : v->navigationBar()->rollButton())->click();
        QApplication::processEvents();
        const QImage before = v->grabFramebuffer();
        const double depth = cameraPivotDepth(*v);
        const qglviewer::Vec position = v->camera()->position();
        drag(g.button, QPoint(0, 80));
        const QImage after = v->grabFramebuffer();
        after.save(QString::fromStdString(rendersDir() + "/RenderingPane_gestures_" + std::string(g.button) +
                                          (g.zoomMode ? "_zoom" : "") + ".png"));
        EXPECT_GT(differingPixels(before, after), area / 20);
        if (g.zooms) {
            EXPECT_GT(std::abs(cameraPivotDepth(*v) - depth), 0.05 * depth);
        } else {
            EXPECT_NEAR(cameraPivotDepth(*v), depth, 1e-6 * depth) << "a move keeps the distance";
            EXPECT_GT((v->camera()->position() - position).norm(), 1e-3 * depth);
        }
    }
    v->navigationBar()->rollButton()->click();
}

} // namespace
