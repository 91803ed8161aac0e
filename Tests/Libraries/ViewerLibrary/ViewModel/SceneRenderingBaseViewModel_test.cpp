// The scene view model with the real scenes control: loads that install a
// scene with its point light, saves with their signal order, the scene lock
// that refuses changes, keeps results that arrive while it is held and
// never makes the control thread wait for it, booth objects kept out of
// saved files, and the protected objects' listing.
#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingBaseViewModel.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>

#include "../ViewerLibraryTestSupport.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <boost/filesystem/path.hpp>

#include <fstream>
#include <thread>

namespace {

using namespace Libraries::ViewerLibrary;
using Control::Data::SceneStatusPtr;
using Libraries::Scenes::Descriptor::SceneDataDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorList;
using ViewModel::Rendering::SceneRenderingBaseViewModel;
using ViewModel::Rendering::SceneRenderingSettings;
namespace mview = LUMERIX::mview;
namespace Desc = Libraries::Materials::Descriptor;
using viewerlibtest::kWaitMs;
using viewerlibtest::wide;
using viewerlibtest::writeScene;

// The quad spans 4 by 2 units in the z = 0 plane, with texture coordinates from 0 to 1 at its
// corners. A second call with the same folder overwrites quad.obj, so each object has to be read
// in before the next one is requested.
std::shared_ptr<mview::TriangleMeshObject> quad(const lxtest::TempDir& dir, const std::wstring& name)
{
    const std::string obj = dir.file("quad.obj");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadOBJ opens it. A named stream would still be open at that point.
    std::ofstream(obj) << "v 0 0 0\nv 4 0 0\nv 4 2 0\nv 0 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";
    auto object = mview::createTriangleMeshObject();
    object->loadOBJ(wide(obj), true);
    object->setName(name);
    return object;
}

// Tests change `settings` first and then call make(), because the view model receives them in its
// constructor. Results of the control thread reach the view model through the event loop of the
// test's thread, so a test sees them only while a spy waits or events are processed.
class SceneViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the application does at start: scene files name their classes.
        static const bool registered = mview::initialize(nullptr) || true;
        (void)registered;
        // Signal spies and queued deliveries need an application object, and there may be just one
        // per process. The statics keep it, together with the argc and argv it refers to, alive
        // across the tests that share the process.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ViewerLibrary_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        // The organization and application names decide which store a default-constructed
        // QSettings opens, so they have to be set before the first one is made below. The clear()
        // then drops whatever an interrupted earlier run left behind.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("LumerixTests");
        // A settings file of the test's own: ctest runs the tests of the
        // suite in parallel processes.
        QCoreApplication::setApplicationName(QString("SceneViewModel.") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        QSettings().clear();
        settings.settingsGroup = "Rendering";
        settings.sceneFileExtension = L".mvs";
    }
    // The view model was built with a pointer to `control`, so it is destroyed before the control
    // is stopped. The settings are cleared last, when no view model is left that could write to
    // them.
    void TearDown() override
    {
        model.reset();
        control.stop();
        QSettings().clear();
    }

    // A second call replaces the model. The new one is constructed before the old one is
    // destroyed, so both exist for a moment on the same control, and references from an earlier
    // call dangle afterwards.
    SceneRenderingBaseViewModel& make()
    {
        model = std::make_unique<SceneRenderingBaseViewModel>(&control, settings);
        return *model;
    }

    // Loads `path` and waits for the scene; throws when none comes.
    void load(const std::string& path)
    {
        // The spy exists before the request is made, so the signal cannot slip by. wait() runs the
        // event loop, which lets the control thread's result come in. A timeout throws, because a
        // fatal assertion would merely leave this helper and let the test run on without a scene.
        QSignalSpy loaded(model.get(), &SceneRenderingBaseViewModel::sceneLoaded);
        model->loadScene(wide(path));
        if (!loaded.wait(kWaitMs))
            throw std::runtime_error("no scene loaded from " + path);
    }

    // Waits until the view model has reported a finished status of `kind`.
    static void waitForFinished(QSignalSpy& statuses, int kind)
    {
        // The spy keeps every status received so far, so each check scans the whole list. A finish
        // that was recorded before the call therefore counts too, and a caller interested in a
        // later one has to clear the spy first.
        auto finished = [&] {
            for (const QList<QVariant>& args : statuses) {
                const auto s = args.at(0).value<SceneStatusPtr>();
                if (s->kind == kind && s->state == 2)
                    return true;
            }
            return false;
        };
        // One wait() ends with the next status of whatever kind or state, hence the loop. The
        // timeout applies to each wait and not to the sum. A failed assertion leaves this function
        // but not the calling test.
        while (!finished())
            ASSERT_TRUE(statuses.wait(kWaitMs));
    }

    lxtest::TempDir dir;
    SceneRenderingSettings settings;
    Control::ScenesControl control;
    std::unique_ptr<SceneRenderingBaseViewModel> model;
};

} // namespace

// The same file is loaded once with point light mode off and once with it on, each time by a fresh
// view model. Both runs must end with exactly one light in the scene.
TEST_F(SceneViewModelTest, LoadInstallsTheSceneWithOnePointLight)
{
    writeScene(dir.file("a.mvs"));
    for (const bool pointLightMode : {false, true}) {
        SCOPED_TRACE(pointLightMode);
        SceneRenderingBaseViewModel& vm = make();
        vm.setPointLightMode(pointLightMode);
        QSignalSpy aboutToLoad(&vm, &SceneRenderingBaseViewModel::sceneAboutToBeLoaded);
        QSignalSpy statuses(&vm, &SceneRenderingBaseViewModel::loadStatusChanged);
        load(dir.file("a.mvs"));
        EXPECT_EQ(aboutToLoad.count(), 1);
        ASSERT_NE(vm.scene(), nullptr);
        EXPECT_EQ(vm.currentSceneData()->name, L"a");
        ASSERT_EQ(vm.scene()->lightCount(), 1u);
        const mview::LightEntry entry = vm.scene()->lightEntry(0);
        // The two sides must agree: with the mode off the entry's type is kUnfiled, with the mode
        // on it is something else. The light itself is a point light in both cases.
        EXPECT_EQ(entry.type == mview::Scene::kUnfiled, !pointLightMode);
        EXPECT_EQ(entry.light->getType(), mview::PointLightType);
        EXPECT_FALSE(vm.isSceneModified());
        // The scene is installed before its finished status arrives, so load() can return with
        // just the start recorded. Waiting here makes the count of two, start and finish,
        // dependable.
        waitForFinished(statuses, 0);
        ASSERT_EQ(statuses.count(), 2);
        EXPECT_EQ(statuses.at(0).at(0).value<SceneStatusPtr>()->state, 0);
        EXPECT_EQ(statuses.at(0).at(0).value<SceneStatusPtr>()->path, wide(dir.file("a.mvs")));
    }
}

TEST_F(SceneViewModelTest, SaveReportsInOrderAndAFailedSaveKeepsTheSceneModified)
{
    writeScene(dir.file("a.mvs"));
    SceneRenderingBaseViewModel& vm = make();
    load(dir.file("a.mvs"));
    // The lambdas are connected without a receiver, so they run directly inside the emitting call.
    // The vector therefore holds the true order of emission, and the lock entry shows the state at
    // the moment of the signal.
    std::vector<std::string> order;
    QObject::connect(&vm, &SceneRenderingBaseViewModel::sceneAboutToBeSaved, [&] { order.push_back("aboutToBeSaved"); });
    QObject::connect(&vm, &SceneRenderingBaseViewModel::sceneLockStateChanged,
                     [&] { order.push_back(vm.isSceneLocked() ? "locked" : "unlocked"); });
    QObject::connect(&vm, &SceneRenderingBaseViewModel::sceneSaved, [&] { order.push_back("saved"); });

    // The scene is marked first so that the two saves can be told apart: the failed one must leave
    // the mark and the successful one must remove it.
    vm.markSceneModified();
    QSignalSpy lock(&vm, &SceneRenderingBaseViewModel::sceneLockStateChanged);
    // The parent folder does not exist, so the file cannot be written. The lock is nevertheless
    // taken before saveScene returns, and the outcome comes in later through the event loop.
    vm.saveScene(wide(dir.file("missing folder/b.mvs")));
    EXPECT_TRUE(vm.isSceneLocked());
    while (vm.isSceneLocked())
        ASSERT_TRUE(lock.wait(kWaitMs));
    // A failed save releases the lock like a successful one but never reports "saved". Receivers
    // that wait for the end of a save have to watch the lock as well.
    EXPECT_EQ(order, (std::vector<std::string>{"aboutToBeSaved", "locked", "unlocked"}));
    EXPECT_TRUE(vm.isSceneModified());

    order.clear();
    QSignalSpy saved(&vm, &SceneRenderingBaseViewModel::sceneSaved);
    vm.saveScene(wide(dir.file("b.mvs")));
    ASSERT_TRUE(saved.wait(kWaitMs));
    // "saved" comes after the unlock, so a receiver of sceneSaved finds the scene open for changes
    // again. As it is the last of the four, the list is complete once the wait returns.
    EXPECT_EQ(order, (std::vector<std::string>{"aboutToBeSaved", "locked", "unlocked", "saved"}));
    EXPECT_FALSE(vm.isSceneModified());
    // A successful save renames the current scene after its new file: a, loaded from a.mvs, is now
    // b.
    EXPECT_EQ(vm.currentSceneData()->name, L"b");
}

TEST_F(SceneViewModelTest, LoadsWhileLockedOrRefusedChangeNothing)
{
    writeScene(dir.file("a.mvs"));
    writeScene(dir.file("b.mvs"));
    writeScene(dir.file("c.mvs"));
    // A configuration that does not exist: the request is still posted once.
    settings.environmentObjectsFile = wide(dir.file("no booth.xml"));
    // The view model has to be made after the booth file is set. The spies come later still, yet
    // the start status of the booth request is expected in them at the end of the test.
    SceneRenderingBaseViewModel& vm = make();
    QSignalSpy statuses(&vm, &SceneRenderingBaseViewModel::loadStatusChanged);
    QSignalSpy aboutToLoad(&vm, &SceneRenderingBaseViewModel::sceneAboutToBeLoaded);
    QSignalSpy cleared(&vm, &SceneRenderingBaseViewModel::sceneCleared);

    // A load under the lock is dropped and not postponed. Neither signal appears now, and a.mvs
    // must not turn up among the started requests after the unlock.
    vm.setSceneLocked(true);
    vm.loadScene(wide(dir.file("a.mvs")));
    EXPECT_EQ(aboutToLoad.count(), 0);
    EXPECT_EQ(cleared.count(), 0);
    vm.setSceneLocked(false);

    load(dir.file("b.mvs"));
    mview::Scene* const sceneB = vm.scene();
    vm.markSceneModified();
    bool asked = false;
    // The receiver answers through the bool reference, so it has to run inside loadScene as a
    // direct connection. With abort set to true the modified scene stays and nothing is posted.
    QObject::connect(&vm, &SceneRenderingBaseViewModel::sceneAboutToBeOverwritten, [&](bool& abort) {
        asked = true;
        abort = true;
    });
    aboutToLoad.clear();
    vm.loadScene(wide(dir.file("c.mvs")));
    EXPECT_TRUE(asked);
    EXPECT_EQ(aboutToLoad.count(), 0);
    EXPECT_EQ(vm.scene(), sceneB);
    EXPECT_TRUE(vm.isSceneModified());

    // Requests run in order: once b's load has finished, a would have been
    // read before it. Only the booth and b were ever asked for.
    waitForFinished(statuses, 0);
    std::vector<std::pair<int, std::wstring>> started;
    for (const QList<QVariant>& args : statuses) {
        const auto s = args.at(0).value<SceneStatusPtr>();
        if (s->state == 0)
            started.emplace_back(s->kind, s->path);
    }
    // Two starts are left: kind 3 with an empty path for the booth, then kind 0 for b.mvs. The
    // locked request for a and the vetoed one for c never reached the control thread.
    EXPECT_EQ(started, (std::vector<std::pair<int, std::wstring>>{{3, L""}, {0, wide(dir.file("b.mvs"))}}));
}

TEST_F(SceneViewModelTest, LoadAndSaveBackToBackBothFinish)
{
    writeScene(dir.file("a.mvs"));
    writeScene(dir.file("b.mvs"));
    SceneRenderingBaseViewModel& vm = make();
    // A scene has to be there first, since the save below writes the current one while b is still
    // being loaded.
    load(dir.file("a.mvs"));
    QSignalSpy loaded(&vm, &SceneRenderingBaseViewModel::sceneLoaded);
    QSignalSpy lock(&vm, &SceneRenderingBaseViewModel::sceneLockStateChanged);
    // The load's result arrives while the save holds the lock; the save
    // runs behind the load on the same thread.
    vm.loadScene(wide(dir.file("b.mvs")));
    vm.saveScene(wide(dir.file("c.mvs")));
    ASSERT_TRUE(vm.isSceneLocked());
    ASSERT_TRUE(loaded.wait(kWaitMs));
    // The load that was kept back is announced after the save has let go of the lock. The name
    // then ends as b, from the installed scene, and not as the c that was just written.
    EXPECT_FALSE(vm.isSceneLocked());
    ASSERT_NE(vm.currentSceneData(), nullptr);
    EXPECT_EQ(vm.currentSceneData()->name, L"b");
}

TEST_F(SceneViewModelTest, LoadArrivingWhileAPreparationHoldsTheLockIsInstalledAfterwards)
{
    writeScene(dir.file("a.mvs"));
    writeScene(dir.file("b.mvs"));
    SceneRenderingBaseViewModel& vm = make();
    QSignalSpy loaded(&vm, &SceneRenderingBaseViewModel::sceneLoaded);
    QSignalSpy statuses(&vm, &SceneRenderingBaseViewModel::loadStatusChanged);
    // No event is processed between this call and the lock, so the result cannot be installed
    // before the scene is locked, however fast the control thread is.
    vm.loadScene(wide(dir.file("a.mvs")));
    vm.setSceneLocked(true); // as the 3D view does before a preparation
    // The result comes before the finished status.
    waitForFinished(statuses, 0);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(vm.scene(), nullptr);
    vm.setSceneLocked(false);
    // wait() counts signals emitted after it has started. The kept scene must therefore be
    // installed from the event loop after the unlock and not inside setSceneLocked itself.
    ASSERT_TRUE(loaded.wait(kWaitMs));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(vm.currentSceneData()->name, L"a");
}

TEST_F(SceneViewModelTest, BoothObjectsJoinEverySceneButNoSavedFile)
{
    writeScene(dir.file("a.mvs"), true);
    SceneRenderingBaseViewModel& vm = make();
    auto booth = std::make_shared<Control::Environments::EnvironmentObjectDescriptor>();
    booth->name = L"Wall";
    booth->sceneObject = quad(dir, L"Wall");
    auto lamp = std::make_shared<mview::DiffuseEmitterMaterial>();
    lamp->setName(L"Lamp");
    // The lamp material is referred to twice, by the booth's descriptor and by the engine object.
    // Both must name the same material for it to count once.
    auto lampDescriptor = std::make_shared<Desc::SingleMaterialDescriptor>();
    lampDescriptor->setMaterial(lamp);
    booth->materialDescriptor = lampDescriptor;
    booth->sceneObject->material = lamp;
    auto list = std::make_shared<Control::Environments::EnvironmentObjectDescriptorList>(1, booth);
    // As the control thread delivers it.
    std::thread([&] { control.environmentObjectsLoaded()(list); }).join();
    // The signal was emitted on another thread and the view model takes it up on its own, so
    // nothing has changed until the events are processed.
    QCoreApplication::processEvents();
    ASSERT_EQ(vm.environmentObjects().size(), 1u);

    load(dir.file("a.mvs"));
    // The scene file brings no objects, so the booth's wall is the only one. It counts among the
    // scene's objects but not in the object list. Likewise Paint and Lamp make two scene
    // materials, of which one is listed.
    EXPECT_EQ(vm.scene()->objects(), std::vector<std::shared_ptr<mview::SceneObject>>{booth->sceneObject});
    EXPECT_EQ(vm.sceneObjects().size(), 1u);
    EXPECT_EQ(vm.objectList().count(), 0);
    EXPECT_EQ(vm.sceneMaterials().size(), 2u);
    EXPECT_EQ(vm.listedMaterials().size(), 1u);

    QSignalSpy saved(&vm, &SceneRenderingBaseViewModel::sceneSaved);
    // The booth's object and material are taken out before saveScene returns, so the writing
    // thread does not meet them. They come back into the engine scene by the time sceneSaved is
    // emitted.
    vm.saveScene(wide(dir.file("b.mvs")));
    // While the save runs the booth is out of the scene, not out of the lists.
    EXPECT_EQ(vm.scene()->objects().size(), 0u);
    EXPECT_EQ(vm.scene()->materials().size(), 1u);
    EXPECT_EQ(vm.sceneObjects().size(), 1u);
    EXPECT_EQ(vm.sceneMaterials().size(), 2u);
    ASSERT_TRUE(saved.wait(kWaitMs));
    EXPECT_EQ(vm.scene()->objects().size(), 1u);
    EXPECT_EQ(vm.scene()->materials().size(), 2u);

    // The file is read into a separate scene without the view model, which would add the booth
    // again and hide a wall or lamp that had been written.
    mview::Scene reread;
    mview::SceneFileOptions options;
    reread.load(wide(dir.file("b.mvs")), options);
    EXPECT_TRUE(reread.objects().empty());
    ASSERT_EQ(reread.materials().size(), 1u);
    EXPECT_EQ(reread.materials()[0]->getName(), L"Paint");
}

TEST_F(SceneViewModelTest, ProtectedObjectsAndTheirMaterialsAreNotListed)
{
    SceneRenderingBaseViewModel& vm = make();
    auto scene = std::make_shared<SceneDataDescriptor>();
    scene->scene = std::make_shared<mview::Scene>();
    auto secret = std::make_shared<mview::DiffuseMaterial>();
    secret->setName(L"Secret");
    auto shared = std::make_shared<mview::DiffuseMaterial>();
    shared->setName(L"Shared");
    auto objects = std::make_shared<SceneObjectDescriptorList>();
    auto materials = std::make_shared<Desc::MaterialDescriptorList>();
    // The table covers the cases for materials: Secret is used by the protected Box alone and
    // stays unlisted, while Shared is used by the protected Lid and also by the free Ball and is
    // therefore listed.
    const struct {
        const wchar_t* name;
        bool isProtected;
        std::shared_ptr<mview::Material> material;
    } entries[] = {{L"Box", true, secret}, {L"Ball", false, shared}, {L"Lid", true, shared}};
    for (const auto& e : entries) {
        auto d = std::make_shared<SceneObjectDescriptor>();
        d->name = e.name;
        d->isProtected = e.isProtected;
        d->sceneObject = quad(dir, e.name);
        d->sceneObject->material = e.material;
        scene->scene->addObject(d->sceneObject);
        objects->push_back(d);
    }
    for (const auto& m : {secret, shared}) {
        auto d = std::make_shared<Desc::SingleMaterialDescriptor>();
        d->setDisplayName(m->getName());
        d->setMaterial(m);
        materials->push_back(d);
    }
    QSignalSpy loaded(&vm, &SceneRenderingBaseViewModel::sceneLoaded);
    std::thread([&] { control.sceneDataLoaded()(scene, objects, materials); }).join();
    ASSERT_TRUE(loaded.wait(kWaitMs));
    ASSERT_EQ(vm.sceneObjects().size(), 3u);
    ASSERT_EQ(vm.objectList().count(), 1);
    EXPECT_EQ(vm.objectList().entry(0)->descriptor()->name, L"Ball");
    ASSERT_EQ(vm.listedMaterials().size(), 1u);
    EXPECT_EQ(vm.listedMaterials()[0]->displayName(), L"Shared");
    // Leaving an object out of the list does not cut it off: the descriptor of the protected Box
    // can still be found from its engine object.
    EXPECT_EQ(vm.objectDescriptorOf((*objects)[0]->sceneObject), (*objects)[0]);

    // Selecting in the scene selects the listed entry; a list already in
    // agreement with the scene is left alone.
    QSignalSpy listSelection(&vm.objectList(), &Libraries::Scenes::ObjectLists::SceneObjectList::selectedObjectsChanged);
    QSignalSpy selection(&vm, &SceneRenderingBaseViewModel::objectsSelectionChanged);
    vm.setObjectSelected((*objects)[1]->sceneObject, true, true);
    ASSERT_EQ(vm.objectList().selection().size(), 1u);
    EXPECT_EQ(vm.objectList().selection()[0]->descriptor()->name, L"Ball");
    EXPECT_TRUE(vm.isObjectSelected((*objects)[1]->sceneObject));
    EXPECT_EQ(listSelection.count(), 1);
    EXPECT_EQ(selection.count(), 1);
    // Selecting the same object again leaves the list's count at 1 but raises the scene's to 2.
    // The scene signal is thus sent for a repeated selection too, while the list reports real
    // changes.
    vm.setObjectSelected((*objects)[1]->sceneObject, true, false);
    EXPECT_EQ(listSelection.count(), 1);
    EXPECT_EQ(selection.count(), 2);
    // Selecting in the list selects in the scene.
    vm.objectList().setSelection({}, true);
    EXPECT_FALSE(vm.isObjectSelected((*objects)[1]->sceneObject));
    // Index 0 is Ball, since the list holds nothing but unprotected objects. Its index there
    // differs from its position in the scene, where Box comes first.
    vm.objectList().setSelection({0}, true);
    EXPECT_TRUE(vm.isObjectSelected((*objects)[1]->sceneObject));
}

TEST_F(SceneViewModelTest, WaitWhileSceneLockedReturnsWhenReleased)
{
    SceneRenderingBaseViewModel& vm = make();
    // With the scene unlocked the call must return at once and print nothing. Standard output is
    // captured because the messages are the visible trace of an actual wait.
    testing::internal::CaptureStdout();
    vm.waitWhileSceneLocked();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    vm.setSceneLocked(true);
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false, done = false;
    testing::internal::CaptureStdout();
    // `waiting` shows that the thread has started, not that it is already blocked on the scene
    // lock. The mutex is given back before waitWhileSceneLocked, as the test's thread needs it to
    // read the flag.
    std::thread waiter([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            waiting = true;
        }
        changed.notify_all();
        vm.waitWhileSceneLocked();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return waiting; });
    }
    vm.setSceneLocked(false);
    // The join would hang if the unlock failed to wake the waiter. After it `done` can be read
    // without the mutex, because the thread has ended.
    waiter.join();
    EXPECT_TRUE(done);
    const std::string out = testing::internal::GetCapturedStdout();
    // The waiter may have found the lock released already.
    EXPECT_TRUE(out.empty() || out == "*** Wait while scene is locked...\n*** Scene unlocked\n") << out;
}

TEST_F(SceneViewModelTest, ModifiedOnceAndRenderOptionsAlwaysSignal)
{
    SceneRenderingBaseViewModel& vm = make();
    QSignalSpy modified(&vm, &SceneRenderingBaseViewModel::sceneModified);
    vm.markSceneModified();
    vm.markSceneModified();
    EXPECT_EQ(modified.count(), 1);
    QSignalSpy antiAliasing(&vm, &SceneRenderingBaseViewModel::antiAliasingChanged);
    EXPECT_TRUE(vm.antiAliasing());
    // Anti-aliasing is already on, so this call changes nothing and must still signal. Together
    // with the next one that makes two signals, whereas marking a modified scene again stays
    // silent.
    vm.setAntiAliasing(true);
    vm.setAntiAliasing(false);
    EXPECT_EQ(antiAliasing.count(), 2);
    EXPECT_FALSE(vm.antiAliasing());
    EXPECT_TRUE(vm.protectionMode());
    EXPECT_EQ(vm.tessellationQuality(), 1);
    // The constructor stored the environment colour options.
    QSettings store;
    EXPECT_TRUE(store.value("Rendering/EnvironmentBrightnessNormalization").toBool());
    EXPECT_FALSE(store.value("Rendering/EnvironmentChromaticAdaptation").toBool());
}
