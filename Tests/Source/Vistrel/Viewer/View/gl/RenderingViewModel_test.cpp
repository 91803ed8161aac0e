// The rendering view model with the real scenes control over the build
// tree's default scene: what the scene holds and lights it with (also from a
// foreign working directory), the settings written at every start, and
// loaded objects that replace the objects shown and wear their materials in
// turn, kept while the scene is locked.
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>

#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <MeshBuilders.h>
#include <TestSupport.h>

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace mview = LUMERIX::mview;
using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorList;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr;
using Libraries::ViewerLibrary::Control::ScenesControl;
using Libraries::ViewerLibrary::Control::Data::SceneRequest;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingBaseViewModel;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingEditViewModel;
using Vistrel::Viewer::ViewModel::Rendering::RenderingViewModel;

constexpr int kWaitMs = 240000;

// A small box object named `name`, made here without a material.
SceneObjectDescriptorPtr bareBoxDescriptor(const std::wstring& name)
{
    auto object = mview::createTriangleMeshObject();
    object->mesh() = meshbuilders::boxMesh(base::Vector3f(-1, -1, -1), base::Vector3f(1, 1, 1));
    object->updateDerivedData();
    object->setName(name);
    auto d = std::make_shared<SceneObjectDescriptor>();
    d->name = name;
    d->filePath = L"/objects/" + name + L".obj";
    d->sceneObject = object;
    return d;
}

std::shared_ptr<SceneObjectDescriptorList> batch(const std::vector<std::wstring>& names)
{
    auto list = std::make_shared<SceneObjectDescriptorList>();
    for (const auto& name : names)
        list->push_back(bareBoxDescriptor(name));
    return list;
}

std::shared_ptr<mview::DiffuseMaterial> defaultDiffuse(const std::wstring& name)
{
    auto material = std::make_shared<mview::DiffuseMaterial>();
    material->setName(name);
    return material;
}

class RenderingViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool registered = mview::initialize(nullptr) || true;
        (void)registered;
        QSettings().clear();
        model = std::make_unique<RenderingViewModel>(&control);
        QSignalSpy loaded(model.get(), &SceneRenderingBaseViewModel::sceneLoaded);
        model->loadDefaultScene();
        ASSERT_TRUE(loaded.wait(kWaitMs));
        ASSERT_NE(model->scene(), nullptr);
    }
    void TearDown() override
    {
        model.reset();
        control.stop();
        QSettings().clear();
    }

    // The names of the materials the listed objects wear, in list order.
    std::vector<std::wstring> listedMaterialNames()
    {
        std::vector<std::wstring> names;
        for (const auto& entry : model->objectList().entries()) {
            const auto& material = entry->descriptor()->sceneObject->material;
            names.push_back(material ? material->getName() : L"(none)");
        }
        return names;
    }
    std::vector<std::wstring> listedObjectNames()
    {
        std::vector<std::wstring> names;
        for (const auto& entry : model->objectList().entries())
            names.push_back(entry->descriptor()->name);
        return names;
    }

    ScenesControl control;
    std::unique_ptr<RenderingViewModel> model;
};

TEST_F(RenderingViewModelTest, DefaultSceneIsASphereWearingTheSampleMaterialUnderTheDefaultEnvironment)
{
    const mview::Scene& scene = *model->scene();
    const auto objects = scene.objects();
    ASSERT_EQ(objects.size(), 1u);
    const auto& sphere = objects.front();
    ASSERT_TRUE(sphere->material);
    EXPECT_NE(dynamic_cast<mview::WvfMaterial*>(sphere->material.get()), nullptr);
    // The engine names a file's material after the material and its
    // representation.
    EXPECT_EQ(sphere->material->getName().rfind(L"Sample", 0), 0u)
        << std::string(sphere->material->getName().begin(), sphere->material->getName().end());
    // The scene file holds no map: the view model's default one lights it.
    const std::filesystem::path map(scene.environmentMapPath(true));
    EXPECT_EQ(map.filename(), "Default Environment.exr");
    EXPECT_TRUE(std::filesystem::exists(map)) << map;
    // The sphere is the one object the user sees, not selected.
    ASSERT_EQ(model->objectList().count(), 1);
    EXPECT_TRUE(model->objectList().selection().empty());

    QSettings settings;
    EXPECT_TRUE(settings.value("Rendering/EnvironmentBrightnessNormalization").toBool());
    ASSERT_TRUE(settings.contains("Rendering/EnvironmentChromaticAdaptation"));
    EXPECT_FALSE(settings.value("Rendering/EnvironmentChromaticAdaptation").toBool());
}

// The default environment's path is relative: joined to the executable's
// folder, not to the working directory.
TEST_F(RenderingViewModelTest, DefaultSceneFindsItsFilesFromAForeignWorkingDirectory)
{
    lxtest::TempDir elsewhere;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    QSignalSpy loaded(model.get(), &SceneRenderingBaseViewModel::sceneLoaded);
    model->loadDefaultScene();
    const bool arrived = loaded.wait(kWaitMs);
    std::filesystem::current_path(before);
    ASSERT_TRUE(arrived);
    ASSERT_EQ(model->scene()->objects().size(), 1u);
    const std::filesystem::path map(model->scene()->environmentMapPath(true));
    EXPECT_TRUE(std::filesystem::exists(map)) << map;
}

struct MaterialTurnCase {
    const char* name;
    std::vector<const wchar_t*> shownMaterials; // null: the shown object wears none
    std::vector<std::wstring> loaded;
    std::vector<std::wstring> expected;
};

void PrintTo(const MaterialTurnCase& c, std::ostream* out)
{
    *out << c.name;
}

class MaterialTurns : public RenderingViewModelTest, public ::testing::WithParamInterface<MaterialTurnCase> {};

// The objects shown are replaced; the new ones wear the materials of the
// objects shown before, in turn, or "Default" when none wore one.
TEST_P(MaterialTurns, NewObjectsTakeOverTheShownMaterialsInTurn)
{
    const auto& c = GetParam();
    // Make the objects shown: as many as the case has materials.
    std::vector<std::wstring> shownNames;
    for (std::size_t i = 0; i < c.shownMaterials.size(); ++i)
        shownNames.push_back(L"shown" + std::to_wstring(i));
    auto shown = batch(shownNames);
    for (std::size_t i = 0; i < shown->size(); ++i) {
        const wchar_t* name = c.shownMaterials[i];
        (*shown)[i]->sceneObject->material = name ? std::shared_ptr<mview::Material>(defaultDiffuse(name)) : nullptr;
    }
    model->objectList().reset();
    model->objectList().insertObjects(shown, 0);

    QSignalSpy added(model.get(), &SceneRenderingEditViewModel::objectsAdded);
    auto request = std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles);
    model->onObjectsLoadedUI(batch(c.loaded), false, true, request);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(listedObjectNames(), c.loaded);
    EXPECT_EQ(listedMaterialNames(), c.expected);
    EXPECT_TRUE(model->objectList().selection().empty());
    // The scene took the list's objects.
    ASSERT_EQ(model->scene()->objects().size(), c.loaded.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialTurns,
    ::testing::Values(MaterialTurnCase{"OneShownOneNew", {L"A"}, {L"n0"}, {L"A"}},
                      MaterialTurnCase{"TwoShownThreeNew", {L"A", L"B"}, {L"n0", L"n1", L"n2"}, {L"A", L"B", L"A"}},
                      MaterialTurnCase{"RepeatsKept", {L"A", L"A", L"B"}, {L"n0", L"n1", L"n2"}, {L"A", L"A", L"B"}},
                      MaterialTurnCase{"NoneWornGivesDefault", {nullptr}, {L"n0", L"n1"}, {L"Default", L"Default"}},
                      MaterialTurnCase{"NothingShownGivesDefault", {}, {L"n0"}, {L"Default"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first batch of a request replaces the list, later ones go to its
// front; the scene takes the objects with the last.
TEST_F(RenderingViewModelTest, BatchesOfOneRequestGoToTheFrontAndTheLastReachesTheScene)
{
    ASSERT_FALSE(model->scene()->objects().empty());
    ASSERT_TRUE(model->scene()->objects().front()->material);
    const std::wstring sample = model->scene()->objects().front()->material->getName();
    QSignalSpy added(model.get(), &SceneRenderingEditViewModel::objectsAdded);
    auto request = std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles);
    request->index = 5;
    model->onObjectsLoadedUI(batch({L"a", L"b"}), false, false, request);
    EXPECT_EQ(listedObjectNames(), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(model->scene()->objects().size(), 1u) << "the scene keeps its objects until the last batch";
    model->onObjectsLoadedUI(batch({L"c"}), true, true, request);
    EXPECT_EQ(listedObjectNames(), (std::vector<std::wstring>{L"c", L"a", L"b"}));
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(model->scene()->objects().size(), 3u);
    // Every new object wears the sphere's sample material.
    EXPECT_EQ(listedMaterialNames(), (std::vector<std::wstring>(3, sample)));
}

// Files that gave nothing (missing, broken) do not cost the user the
// objects shown: a request that brings no object leaves the scene as it was,
// and one whose first batches are empty replaces the objects with the first
// batch that brings some.
TEST_F(RenderingViewModelTest, ARequestThatBringsNoObjectLeavesTheSceneAsItWas)
{
    const auto objects = model->scene()->objects();
    const auto materials = model->scene()->materials();
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_TRUE(objects.front()->material);
    const std::wstring sample = objects.front()->material->getName();
    const auto listed = listedObjectNames();
    QSignalSpy added(model.get(), &SceneRenderingEditViewModel::objectsAdded);
    auto request = std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles);

    model->onObjectsLoadedUI(batch({}), false, true, request);
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(listedObjectNames(), listed);
    EXPECT_EQ(model->scene()->objects(), objects);
    EXPECT_EQ(model->scene()->materials(), materials);
    EXPECT_EQ(objects.front()->material->getName(), sample);

    // Empty batches first (a broken file), then the objects of a good one.
    model->onObjectsLoadedUI(batch({}), false, false, request);
    EXPECT_EQ(listedObjectNames(), listed);
    model->onObjectsLoadedUI(batch({L"good"}), true, false, request);
    model->onObjectsLoadedUI(batch({}), true, true, request);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(listedObjectNames(), (std::vector<std::wstring>{L"good"}));
    EXPECT_EQ(listedMaterialNames(), (std::vector<std::wstring>{sample}));
    ASSERT_EQ(model->scene()->objects().size(), 1u);
    EXPECT_EQ(model->scene()->objects().front()->getName(), L"good");
}

// A batch that arrives while the scene is locked (a preparation holds it)
// is applied once the lock is released, not lost.
TEST_F(RenderingViewModelTest, ABatchArrivingWhileLockedIsAppliedOnRelease)
{
    ASSERT_FALSE(model->scene()->objects().empty());
    ASSERT_TRUE(model->scene()->objects().front()->material);
    const std::wstring sample = model->scene()->objects().front()->material->getName();
    QSignalSpy added(model.get(), &SceneRenderingEditViewModel::objectsAdded);
    model->setSceneLocked(true);
    model->onObjectsLoadedUI(batch({L"late"}), false, true,
              std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles));
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(model->objectList().count(), 1);
    model->setSceneLocked(false);
    if (added.count() == 0) {
        ASSERT_TRUE(added.wait(kWaitMs));
    }
    EXPECT_EQ(listedObjectNames(), (std::vector<std::wstring>{L"late"}));
    EXPECT_EQ(listedMaterialNames(), (std::vector<std::wstring>{sample}));
}

} // namespace
