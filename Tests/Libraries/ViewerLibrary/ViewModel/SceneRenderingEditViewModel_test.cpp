// The scene editing view model with the real scenes control: object batches
// and their insert positions, the default material, results kept while the
// scene is locked, object names and rotations, material drops and the
// reports of material files that change on disk.
#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Monitoring/FileSystemMonitoringReport.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingEditViewModel.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>
#include <Wvf/resource/WvfItem.h>
#include <WvfSample/SampleMaterial.h>

#include "../ViewerLibraryTestSupport.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cmath>
#include <codecvt>
#include <fstream>
#include <functional>
#include <locale>

namespace {

using namespace Libraries::ViewerLibrary;
using Control::Data::SceneRequest;
using Control::Data::SceneStatusPtr;
using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorList;
using ViewModel::Rendering::SceneRenderingEditViewModel;
using ViewModel::Rendering::SceneRenderingSettings;
namespace mview = LUMERIX::mview;
namespace Desc = Libraries::Materials::Descriptor;
namespace Mon = Libraries::Monitoring;
using viewerlibtest::kWaitMs;
using viewerlibtest::wide;
using viewerlibtest::writeScene;
using viewerlibtest::writeBox;

// A descriptor of an object read here, without thumbnail.
Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr objectDescriptor(const std::string& file,
                                                                        const std::wstring& name)
{
    // Each call reads the file anew, so several descriptors made from one file hold separate
    // engine objects. Their names come from the argument and not from the file.
    auto d = std::make_shared<SceneObjectDescriptor>();
    auto groups = mview::loadTriangleMeshGroups(wide(file), true);
    // at() throws if the file yields no group, which stops the test here and not later on a
    // missing object.
    d->sceneObject = groups.at(0);
    d->name = name;
    d->filePath = wide(file);
    return d;
}

// Unlike a fixture that leaves loading to the tests, this one starts each test with a scene
// installed that has a material, Paint, but no objects. The tests work on the view model directly
// and often call its UI-side handlers without going through the control thread.
class EditViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The classes have to be registered before a scene is read, as scene files name them. The
        // static runs this once per process, and `|| true` makes the result of the call
        // irrelevant.
        static const bool registered = mview::initialize(nullptr) || true;
        (void)registered;
        // The application object is made once and kept in a static. It refers to argc and argv for
        // as long as it lives, so these are static as well.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ViewerLibrary_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("LumerixTests");
        // A settings file of the test's own: ctest runs the tests of the
        // suite in parallel processes.
        QCoreApplication::setApplicationName(QString("SceneEditViewModel.") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        QSettings().clear();
        settings.settingsGroup = "Rendering";
        settings.sceneFileExtension = L".mvs";
        model = std::make_unique<SceneRenderingEditViewModel>(&control, settings);
        const std::string scene = dir.file("scene.mvs");
        writeScene(scene, true);
        QSignalSpy loaded(model.get(), &SceneRenderingEditViewModel::sceneLoaded);
        model->loadScene(wide(scene));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // scene without checking for it.
        ASSERT_TRUE(loaded.wait(kWaitMs));
    }

    // The model goes first because it was given the address of `control`. Clearing the settings at
    // the end also removes what the model stored during the test.
    void TearDown() override
    {
        model.reset();
        control.stop();
        QSettings().clear();
    }

    // Waits for a finished load status of `kind`.
    void waitForLoad(QSignalSpy& statuses, int kind)
    {
        auto finished = [&] {
            for (const QList<QVariant>& args : statuses) {
                const auto s = args.at(0).value<SceneStatusPtr>();
                if (s->kind == kind && s->state == 2)
                    return true;
            }
            return false;
        };
        // Each wait ends with any new status, so the condition is tested again after it. It is
        // also tested before the first wait, since a finish that is already recorded would not be
        // signalled a second time.
        while (!finished())
            ASSERT_TRUE(statuses.wait(kWaitMs));
    }

    lxtest::TempDir dir;
    SceneRenderingSettings settings;
    Control::ScenesControl control;
    std::unique_ptr<SceneRenderingEditViewModel> model;
};

TEST_F(EditViewModelTest, BatchesInsertInOrderAndTheLastAddsThemToTheScene)
{
    auto& vm = *model;
    QSignalSpy added(&vm, &SceneRenderingEditViewModel::objectsAdded);
    writeBox(dir.file("a.obj"), 30, 30, 30);
    const auto a = objectDescriptor(dir.file("a.obj"), L"a");
    const auto b = objectDescriptor(dir.file("a.obj"), L"b");
    const auto c = objectDescriptor(dir.file("a.obj"), L"c");
    // Both batches share this request and its insert index of 0. The view model has to remember
    // how far it has come, or the second batch would land in front of the first.
    auto request = std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles);
    request->index = 0;
    ASSERT_FALSE(vm.isSceneModified());
    // The flag is cleared so that finding it set at the end can be put down to the added objects.
    vm.scene()->setNeedsPreparation(false);
    // As with a list view attached: the view is asked to select, replacing
    // the selection with the first batch and extending it with the next.
    vm.objectList().setViewAttached(true);
    std::vector<std::pair<std::vector<int>, bool>> selections;
    QObject::connect(&vm.objectList(), &Libraries::Scenes::ObjectLists::SceneObjectList::selectObjectsRequested,
                     [&](std::vector<int> indexes, bool clear, bool inScene) {
                         EXPECT_FALSE(inScene);
                         selections.emplace_back(indexes, clear);
                     });
    // The second of the two flags marks the last batch. It is false here, so a and b enter the
    // list but objectsAdded is held back until the batch with c.
    vm.onObjectsLoadedUI(std::make_shared<SceneObjectDescriptorList>(SceneObjectDescriptorList{a, b}), false, false,
                         request);
    EXPECT_EQ(added.count(), 0);
    vm.onObjectsLoadedUI(std::make_shared<SceneObjectDescriptorList>(SceneObjectDescriptorList{c}), true, true,
                         request);
    EXPECT_EQ(added.count(), 1);
    // The positions add up across batches: a and b take 0 and 1 from the request's index, and c
    // follows at 2 although the request still says 0.
    ASSERT_EQ(vm.objectList().count(), 3);
    EXPECT_EQ(vm.objectList().entry(0)->descriptor(), a);
    EXPECT_EQ(vm.objectList().entry(1)->descriptor(), b);
    EXPECT_EQ(vm.objectList().entry(2)->descriptor(), c);
    ASSERT_EQ(selections.size(), 2u);
    // The first batch asks for entries 0 and 1 and clears the old selection. The second asks for
    // entry 2 without clearing, so all three end up selected.
    EXPECT_EQ(selections[0], std::make_pair(std::vector<int>{0, 1}, true));
    EXPECT_EQ(selections[1], std::make_pair(std::vector<int>{2}, false));
    vm.objectList().setViewAttached(false);
    const auto objects = vm.scene()->objects();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0], a->sceneObject);
    EXPECT_TRUE(vm.scene()->needsPreparation());
    // No default material in the scene file: a grey "Default" one is made.
    const auto fallback = vm.scene()->defaultMaterial();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->getName(), L"Default");
    EXPECT_NE(dynamic_cast<mview::DiffuseMaterial*>(fallback.get()), nullptr);
    // The object came without a material, so it receives the scene's default one. The very same
    // material must be used, not an equal copy.
    EXPECT_EQ(a->sceneObject->material, fallback);
    EXPECT_TRUE(vm.isSceneModified());

    // Keeping the default material and the names of the others.
    const auto before = vm.scene()->materials();
    // Synchronizing again must change nothing: the default material stays the same object, no
    // second one is made and the count does not grow.
    vm.synchronizeSceneMaterials();
    EXPECT_EQ(vm.scene()->defaultMaterial(), fallback);
    for (const auto& m : vm.scene()->materials())
        EXPECT_TRUE(m->getName() == L"Default" || m->getName() == L"Paint") << std::string(m->getName().begin(), m->getName().end());
    EXPECT_EQ(vm.scene()->materials().size(), before.size());
}

TEST_F(EditViewModelTest, ObjectsLoadedWhileTheSceneIsLockedArriveOnUnlock)
{
    auto& vm = *model;
    writeBox(dir.file("one.obj"), 30, 40, 50);
    writeBox(dir.file("two.obj"), 30, 40, 50);
    QSignalSpy added(&vm, &SceneRenderingEditViewModel::objectsAdded);
    QSignalSpy statuses(&vm, &SceneRenderingEditViewModel::loadStatusChanged);
    auto files = std::make_shared<SceneRequest::PathList>();
    files->push_back(std::make_shared<boost::filesystem::path>(dir.file("one.obj")));
    vm.loadObjects(files, 0, true);
    // The first object has to be in the list before the second load is posted, because that one
    // asks for insert position 1, behind it.
    ASSERT_TRUE(added.wait(kWaitMs));
    // Locked as while a preparation runs; a request posted before the lock
    // delivers into the locked scene.
    auto second = std::make_shared<SceneRequest::PathList>();
    second->push_back(std::make_shared<boost::filesystem::path>(dir.file("two.obj")));
    vm.loadObjects(second, 1, true);
    // No events are processed between posting the request and locking the scene, so the second
    // result cannot be installed before the lock is in place.
    vm.setSceneLocked(true);
    // Both loads report under kind 4. Emptying the spy keeps a finish recorded for the first one
    // from ending the wait below too early.
    statuses.clear();
    waitForLoad(statuses, 4);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(vm.objectList().count(), 1);
    vm.setSceneLocked(false);
    // The kept objects may be installed inside the unlock or later from the event loop. The count
    // is looked at first because wait() would miss a signal that has already been sent.
    ASSERT_TRUE(added.count() == 2 || added.wait(kWaitMs));
    ASSERT_EQ(vm.objectList().count(), 2);
    EXPECT_EQ(vm.objectList().entry(1)->descriptor()->name, L"two");
    EXPECT_EQ(vm.scene()->objects().size(), 2u);
}

TEST_F(EditViewModelTest, ProtectedNamesAndRotationAboutTheBoxCentre)
{
    auto& vm = *model;
    writeBox(dir.file("box.obj"), 40, 60, 80);
    const auto d = objectDescriptor(dir.file("box.obj"), L"box");
    vm.onObjectsLoadedUI(std::make_shared<SceneObjectDescriptorList>(SceneObjectDescriptorList{d}), false, true,
                         std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles));
    // The last argument protects the object. The engine name then carries the prefix "#Protected#"
    // while callers go on passing the plain name, so Lid becomes "#Protected#Lid". Taking the
    // protection away restores "Lid".
    vm.setObjectOptions(d, false, true, false, true);
    vm.setObjectName(d, L"Lid");
    EXPECT_EQ(d->sceneObject->getName(), L"#Protected#Lid");
    vm.setObjectOptions(d, false, true, false, false);
    EXPECT_EQ(d->sceneObject->getName(), L"Lid");

    const auto object = d->sceneObject;
    // A position away from the origin makes sure that the rotation keeps the existing offset and
    // does not start again from zero.
    object->setPosition(base::Vector3f(5.0f, -3.0f, 2.0f));
    // The world centre is the position plus the rotation applied to the middle of the local box.
    // If that middle were (20, 30, 40), half a turn about z would move it to (-20, -30, 40), so
    // the position has to shift by (40, 60, 0) to hold the centre still.
    auto centre = [&] {
        const auto& box = object->getLocalBoundingBox();
        const auto& r = object->getRotation();
        const auto& p = object->getPosition();
        std::array<double, 3> w{};
        for (int i = 0; i < 3; ++i) {
            w[std::size_t(i)] = p[std::size_t(i)];
            for (int k = 0; k < 3; ++k)
                w[std::size_t(i)] += r(i, k) * 0.5 * (box.min[k] + box.max[k]);
        }
        return w;
    };
    const auto before = centre();
    int updated = 0;
    QObject::connect(&vm, &SceneRenderingEditViewModel::objectUpdated, [&](const mview::SceneObject* o) {
        EXPECT_EQ(o, object.get());
        ++updated;
    });
    // The angles are in degrees, one for each axis. Half a turn about z gives a first matrix
    // element of cos 180 = -1, which is checked below.
    vm.setObjectRotation(object, {{0.0, 0.0, 180.0}});
    EXPECT_EQ(updated, 1);
    const auto after = centre();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(after[std::size_t(i)], before[std::size_t(i)], 1e-4);
    EXPECT_NEAR(object->getRotation()(0, 0), -1.0, 1e-6);
    const auto angles = SceneRenderingEditViewModel::objectRotationAngles(object);
    // Plus and minus 180 degrees are the same rotation, so the sign of the angle read back does
    // not matter.
    EXPECT_NEAR(std::abs(angles[2]), 180.0, 1e-4);
    // The current angles again: the position stays.
    const auto position = object->getPosition();
    // An editor that writes back the angles it has just read must not make the object creep. The
    // tolerance allows for the rounding of matrix to angles and back.
    vm.setObjectRotation(object, angles);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(object->getPosition()[i], position[i], 1e-3);
}

TEST_F(EditViewModelTest, DropsAssignKnownMaterialsAndLoadUnknownOnes)
{
    auto& vm = *model;
    writeBox(dir.file("box.obj"), 40, 60, 80);
    const auto d = objectDescriptor(dir.file("box.obj"), L"box");
    vm.onObjectsLoadedUI(std::make_shared<SceneObjectDescriptorList>(SceneObjectDescriptorList{d}), false, true,
                         std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles));
    ASSERT_FALSE(vm.listedMaterials().empty());
    const auto paint = vm.listedMaterials().front();
    const auto listedBefore = vm.listedMaterials();
    QSignalSpy added(&vm, &SceneRenderingEditViewModel::materialsAdded);
    // The clone is a different descriptor that is equal to the listed one. The drop has to
    // recognize it, assign the material the scene already has and leave the list as it was. This
    // happens at once, without the event loop.
    vm.dropMaterials({paint->clone()}, std::nullopt, d->sceneObject);
    ASSERT_EQ(added.count(), 1);
    EXPECT_TRUE(added.at(0).at(1).toBool());
    EXPECT_TRUE(added.at(0).at(2).toBool());
    EXPECT_EQ(d->sceneObject->material, dynamic_cast<const Desc::SingleMaterialDescriptor&>(*paint).material());
    EXPECT_EQ(vm.listedMaterials(), listedBefore);

    // An unknown material of a Wvf file: one request, no signal until its
    // data arrives.
    // The file is reached through a symbolic link to its folder; the
    // monitor reports it under the folder's real path.
    ASSERT_TRUE(boost::filesystem::create_directory(dir.file("real")));
    boost::filesystem::create_directory_symlink(dir.file("real"), dir.file("link"));
    const std::string file = dir.file("link/sample.wvf");
    // canonical() needs an existing path, and the sample file is not written yet. So the folder
    // alone is resolved and the file name is appended to the result.
    const std::wstring reported =
        (boost::filesystem::canonical(dir.file("real")) / "sample.wvf").wstring();
    wvf::sample::SampleOptions options;
    options.texels = 8;
    options.materialName = "Blue";
    std::string error;
    ASSERT_TRUE(wvf::sample::writeSampleMaterial(file, options, error)) << error;
    // The descriptor carries just an origin, the file and the name inside it, and no material. The
    // view model therefore has to have the data loaded before it can assign anything.
    auto blue = std::make_shared<Desc::SingleMaterialDescriptor>();
    blue->setOrigin(std::make_shared<Desc::WvfFileMaterialOrigin>(wide(file), "Blue"));
    blue->setDisplayName(L"Blue");
    QSignalSpy statuses(&vm, &SceneRenderingEditViewModel::loadStatusChanged);
    added.clear();
    EXPECT_TRUE(vm.canDropMaterial(blue));
    vm.dropMaterials({blue}, std::nullopt, d->sceneObject);
    // Nothing is announced while the data is missing. The signal comes when the loaded material
    // has been added to the list and assigned to the object.
    EXPECT_EQ(added.count(), 0);
    ASSERT_TRUE(added.wait(kWaitMs));
    int requests = 0;
    // State 0 marks the start of a request, so counting these statuses counts the requests. The
    // finish reported for the same request is left out.
    for (const QList<QVariant>& args : statuses)
        requests += args.at(0).value<SceneStatusPtr>()->state == 0 ? 1 : 0;
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(vm.listedMaterials().size(), listedBefore.size() + 1);
    EXPECT_NE(d->sceneObject->material, dynamic_cast<const Desc::SingleMaterialDescriptor&>(*paint).material());
    EXPECT_EQ(vm.scene()->materials().size(), vm.sceneMaterials().size() + 1);  // and the default one

    // Reports of its file: only those of this requester count.
    const auto made = vm.listedMaterials().back();
    QSignalSpy modified(&vm, &SceneRenderingEditViewModel::materialsExternallyModified);
    auto report = std::make_shared<Mon::FileSystemMonitoringReport>();
    report->path = reported;
    report->kind = Mon::FileSystemMonitoringReport::Modified;
    // A report lists the addresses of those who asked for the watch. With the control's address
    // alone the view model must ignore it, even though the path is that of its own material.
    report->requesters = {static_cast<const void*>(&control)};
    vm.onFileOrDirectoryChangedUI(report);
    EXPECT_EQ(modified.count(), 0);
    report->requesters = {static_cast<const void*>(&vm)};
    vm.onFileOrDirectoryChangedUI(report);
    ASSERT_EQ(modified.count(), 1);
    const auto list = modified.at(0).at(0).value<Desc::MaterialDescriptorListPtr>();
    ASSERT_EQ(list->size(), 1u);
    // The report names the file by its real path while the origin holds the path through the link.
    // That the material is found shows that the two are matched as the same file.
    EXPECT_EQ(list->front(), made);
    // Renamed inside its file: the equal descriptor follows.
    QSignalSpy renamed(&vm, &SceneRenderingEditViewModel::materialsUpdated);
    // The handler is given a clone, so the listed descriptor has to be found by equality. Both its
    // display name and the node name in its origin must follow, or later lookups in the file would
    // use the old name.
    vm.onMaterialRenamedUI(made->clone(), L"Navy", "Navy");
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(made->displayName(), L"Navy");
    const auto* origin = dynamic_cast<const Desc::WvfFileMaterialOrigin*>(made->origin().get());
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->nodeName(), "Navy");

    const bool wasModified = vm.isSceneModified();
    // When the file is removed the material stays, but its origin changes to type 7. This comes
    // from outside the scene, so it must not alter the modified mark in either direction.
    report->kind = Mon::FileSystemMonitoringReport::Removed;
    vm.onFileOrDirectoryChangedUI(report);
    EXPECT_TRUE(made->hasOriginType(7));
    EXPECT_EQ(vm.isSceneModified(), wasModified);
}

TEST_F(EditViewModelTest, SizeQuestionIsAnsweredOnTheGuiThreadAndMapsAreInstalled)
{
    auto& vm = *model;
    // The 1 by 1 by 1 box is small enough to raise the question and the 30 by 40 by 50 box is not.
    // One request with both files must therefore ask exactly once.
    writeBox(dir.file("tiny.obj"), 1, 1, 1);
    writeBox(dir.file("fine.obj"), 30, 40, 50);
    int asked = 0;
    // The answer is written into the message that arrives with the signal. Answering false leaves
    // the tiny object out, and the load goes on with the next file.
    QObject::connect(&vm, &SceneRenderingEditViewModel::objectQuestionOccurred,
                     [&](Control::Messages::LoadObjectMessagePtr message) {
                         EXPECT_EQ(QThread::currentThread(), vm.thread());
                         EXPECT_EQ(message->kind, 0);
                         message->answer = false;
                         ++asked;
                     });
    QSignalSpy added(&vm, &SceneRenderingEditViewModel::objectsAdded);
    auto files = std::make_shared<SceneRequest::PathList>();
    files->push_back(std::make_shared<boost::filesystem::path>(dir.file("tiny.obj")));
    files->push_back(std::make_shared<boost::filesystem::path>(dir.file("fine.obj")));
    vm.loadObjects(files, 0, true);
    ASSERT_TRUE(added.wait(kWaitMs));
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(vm.objectList().count(), 1);
    EXPECT_EQ(vm.objectList().entry(0)->descriptor()->name, L"fine");

    // An environment map under a name with a blank and an umlaut.
    const std::string map = dir.file("Welt \xc3\xbc.exr");
    LUMERIX::utils::Texture<float> image;
    image.resize(8, 4, 1, 3);
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = 0.25f;
    // The conversion facet is passed explicitly so that the narrow path is read as UTF-8 whatever
    // the locale of the process. The same conversion is used for the load below, so both name the
    // same file.
    ASSERT_TRUE(LUMERIX::utils::writeOpenEXR(
        boost::filesystem::path(map).wstring(std::codecvt_utf8<wchar_t>()), image, {}, 0));
    QSignalSpy updated(&vm, &SceneRenderingEditViewModel::environmentMapUpdated);
    const bool modified = vm.isSceneModified();
    vm.loadEnvironmentMap(boost::filesystem::path(map).wstring(std::codecvt_utf8<wchar_t>()));
    ASSERT_TRUE(updated.wait(kWaitMs));
    // The scene keeps the file name without its folder, with the umlaut intact as one wide
    // character. Installing the map leaves the modified mark as it was.
    EXPECT_EQ(vm.scene()->environmentFileName(), L"Welt \u00fc.exr");
    EXPECT_EQ(vm.isSceneModified(), modified);
}

void expectNear(const base::Vector3f& actual, const base::Vector3f& expected)
{
    // Components are compared one by one with a small tolerance, and a failure names the component
    // that is off.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "component " << i;
}

// Each object edit changes the engine object, marks the scene and reports the
// object once; nothing happens without an object or while the scene is locked.
TEST_F(EditViewModelTest, ObjectEditsMarkTheSceneAndReportTheObject)
{
    auto& vm = *model;
    // The edits need the scene, not the object's place in it: an object read
    // here leaves the loaded scene unmodified until the first edit (and no
    // thumbnail is rendered for it).
    writeBox(dir.file("box.obj"), 40, 60, 80);
    const auto object = mview::loadTriangleMeshGroups(wide(dir.file("box.obj")), true).at(0);
    ASSERT_NE(object, nullptr);
    ASSERT_FALSE(vm.isSceneModified());
    const base::Vector3f position(1.0f, -2.0f, 3.5f);
    // The matrix starts as all zeros, so three elements are enough for a quarter turn about z: the
    // x axis (1, 0, 0) goes to (0, 1, 0) and z stays.
    base::Matrix33f quarterTurn{};
    quarterTurn(0, 1) = -1.0f;
    quarterTurn(1, 0) = 1.0f;
    quarterTurn(2, 2) = 1.0f;

    // `apply` takes the object as an argument so that the same edit can be tried with null, and
    // `check` looks at the real object afterwards.
    struct Edit {
        const char* name;
        std::function<void(const std::shared_ptr<mview::SceneObject>&)> apply;
        std::function<void()> check;
    };
    // The edits run in this order on one object. The frame's position is the negative of the one
    // set before it, so a frame edit that left the position alone would be noticed.
    const std::vector<Edit> edits = {
        {"texture unit size", [&](const auto& o) { vm.setObjectTextureUnitSize(o, 2.5); },
         [&] { EXPECT_FLOAT_EQ(object->getTextureScale(), 2.5f); }},
        {"position", [&](const auto& o) { vm.setObjectPosition(o, position); },
         [&] { expectNear(object->getPosition(), position); }},
        {"frame", [&](const auto& o) { vm.setObjectFrame(o, base::Vector3f(-1.0f, 2.0f, -3.5f), quarterTurn); },
         [&] {
             expectNear(object->getPosition(), base::Vector3f(-1.0f, 2.0f, -3.5f));
             for (int i = 0; i < 3; ++i)
                 for (int k = 0; k < 3; ++k)
                     EXPECT_NEAR(object->getRotation()(i, k), quarterTurn(i, k), 1e-6) << i << ',' << k;
         }},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        std::vector<const mview::SceneObject*> reported;
        QSignalSpy modified(&vm, &SceneRenderingEditViewModel::sceneModified);
        const auto connection = QObject::connect(&vm, &SceneRenderingEditViewModel::objectUpdated,
                                                 [&](const mview::SceneObject* o) { reported.push_back(o); });
        const bool wasModified = vm.isSceneModified();
        // The two refusals are tried separately: first no object with the scene unlocked, then a
        // valid object with the scene locked. Neither may report anything or touch the modified
        // mark.
        edit.apply(nullptr);
        vm.setSceneLocked(true);
        edit.apply(object);
        EXPECT_TRUE(reported.empty());
        EXPECT_EQ(vm.isSceneModified(), wasModified);
        vm.setSceneLocked(false);
        edit.apply(object);
        // Comparing the whole list proves that the object was reported once, and that the refused
        // calls were not made up for after the unlock.
        EXPECT_EQ(reported, std::vector<const mview::SceneObject*>{object.get()});
        EXPECT_TRUE(vm.isSceneModified());
        // The first edit of the loaded scene is the one that marks it.
        EXPECT_EQ(modified.count(), wasModified ? 0 : 1);
        edit.check();
        // The lambda refers to `reported`, which ends with this round of the loop. Left connected,
        // it would write into a destroyed vector during the next round.
        QObject::disconnect(connection);
    }
}

// Removing and rearranging act on the object list first; the engine scene
// follows it.
TEST_F(EditViewModelTest, RemovalsAndRearrangementsReachTheEngineScene)
{
    auto& vm = *model;
    writeBox(dir.file("box.obj"), 30, 30, 30);
    const auto a = objectDescriptor(dir.file("box.obj"), L"a");
    const auto b = objectDescriptor(dir.file("box.obj"), L"b");
    const auto c = objectDescriptor(dir.file("box.obj"), L"c");
    vm.onObjectsLoadedUI(std::make_shared<SceneObjectDescriptorList>(SceneObjectDescriptorList{a, b, c}), false,
                         true, std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles));
    ASSERT_EQ(vm.scene()->objects().size(), 3u);
    auto& list = vm.objectList();

    // c moves to the front, as a list view's drag does.
    list.insertEntrySilently(0, list.takeEntrySilently(2));
    // Taking out entry 2 leaves a and b, and inserting it at 0 gives c, a, b. The silent calls
    // send no signal, so the view model has to be told before the engine scene takes over the new
    // order.
    vm.onObjectsRearranged();
    using Objects = std::vector<std::shared_ptr<mview::SceneObject>>;
    EXPECT_EQ(vm.scene()->objects(), (Objects{c->sceneObject, a->sceneObject, b->sceneObject}));

    QSignalSpy removed(&vm, &SceneRenderingEditViewModel::objectsRemoved);
    // Index 1 refers to the rearranged list c, a, b and therefore selects a.
    list.setSelection({1}, false);
    vm.setSceneLocked(true);
    // Under the lock the removal is refused and not postponed: nothing is gone afterwards, and the
    // same call has to be made again once the scene is free.
    vm.removeSelectedObjects();
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(vm.scene()->objects().size(), 3u);
    vm.setSceneLocked(false);
    vm.removeSelectedObjects();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(vm.scene()->objects(), (Objects{c->sceneObject, b->sceneObject}));

    vm.removeAllObjects();
    // The signal is sent once for each call and not for each object, so removing the last two
    // raises the count by one.
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(vm.scene()->objects().empty());
}

// A material held only in memory is built from its representation item when
// dropped; a copy of its descriptor dropped again is the same material.
TEST_F(EditViewModelTest, MaterialsHeldInMemoryAreBuiltOnDropAndKnownAfterwards)
{
    auto& vm = *model;
    writeBox(dir.file("box.obj"), 40, 60, 80);
    const auto d = objectDescriptor(dir.file("box.obj"), L"box");
    vm.onObjectsLoadedUI(std::make_shared<SceneObjectDescriptorList>(SceneObjectDescriptorList{d}), false, true,
                         std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles));
    wvf::sample::SampleOptions options;
    options.texels = 8;
    options.materialName = "Red Leather";
    std::shared_ptr<const wvf::resource::WvfMaterialItem> item = wvf::sample::makeSampleMaterial(options);
    // With a single representation there is just one material that can be built from the item, and
    // the name expected below follows from it.
    ASSERT_EQ(item->representations.size(), 1u);

    auto memory = std::make_shared<Desc::SingleMaterialDescriptor>();
    memory->setOrigin(std::make_shared<Desc::MemoryOrigin>(item));
    memory->setDisplayName(L"Red Leather");
    EXPECT_TRUE(vm.canDropMaterial(memory));
    const auto listedBefore = vm.listedMaterials().size();
    QSignalSpy added(&vm, &SceneRenderingEditViewModel::materialsAdded);
    QSignalSpy statuses(&vm, &SceneRenderingEditViewModel::loadStatusChanged);
    vm.dropMaterials({memory}, std::nullopt, d->sceneObject);
    // The count is checked straight after the drop, without running the event loop, so the
    // material must have been built inside the call.
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(statuses.count(), 0);  // built here, nothing posted to the control thread
    const auto list = added.at(0).at(0).value<Desc::MaterialDescriptorListPtr>();
    ASSERT_EQ(list->size(), 1u);
    const auto made = std::dynamic_pointer_cast<Desc::SingleMaterialDescriptor>(list->front());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, memory);  // the dropped descriptor stays as it was
    // The view model works on a descriptor of its own. The caller's one still has no material, so
    // it can be dropped again or into another scene.
    EXPECT_EQ(memory->material(), nullptr);
    const auto* material = dynamic_cast<const mview::WvfMaterial*>(made->material().get());
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->textureDecoder);
    // The name joins the material's name and, in brackets, its representation. The display name of
    // the dropped descriptor has no such suffix.
    EXPECT_EQ(material->getName(), L"Red Leather [SVBRDF]");
    EXPECT_EQ(d->sceneObject->material, made->material());
    ASSERT_TRUE(made->thumbnails());
    EXPECT_FALSE(made->thumbnails()->empty());
    EXPECT_EQ(vm.listedMaterials().size(), listedBefore + 1);

    // Another copy of the same descriptor: known, only assigned again.
    vm.dropMaterials({memory->clone()}, std::nullopt, d->sceneObject);
    ASSERT_EQ(added.count(), 2);
    // The copy has no material of its own and is matched through its memory origin. The signal
    // therefore delivers the descriptor made by the first drop, and the list does not grow.
    EXPECT_EQ(added.at(1).at(0).value<Desc::MaterialDescriptorListPtr>()->front(), made);
    EXPECT_EQ(vm.listedMaterials().size(), listedBefore + 1);

    // A memory origin of another item is another material.
    std::shared_ptr<const wvf::resource::WvfMaterialItem> other = wvf::sample::makeSampleMaterial(options);
    EXPECT_FALSE(Desc::MemoryOrigin(item).isEqual(std::make_shared<Desc::MemoryOrigin>(other)));
    EXPECT_TRUE(Desc::MemoryOrigin(item).isEqual(std::make_shared<Desc::MemoryOrigin>(item)));
    EXPECT_FALSE(Desc::MemoryOrigin().isEqual(std::make_shared<Desc::MemoryOrigin>()));
}

} // namespace
