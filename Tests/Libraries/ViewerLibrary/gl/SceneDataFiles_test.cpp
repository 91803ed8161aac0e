// Scene files through the scene file controllers: an engine-written scene
// read back with its objects, materials, camera and preview; the naming
// rules of protected objects and material slots; the default environment
// map; new scenes from a template; saves refused for write-protected files
// and folders (the old file untouched), other write failures, and the run
// frame's reports through the scenes control. Object thumbnails are rendered
// with the engine's hidden context.
#include "../../../Source/SDK/LxMviewLib/gl/SceneFixtures.h"
#include "../../Control/ControlTestSupport.h"

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <base/Paths/PathOperations.h>
#include <Libraries/Monitoring/DataMonitor.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>
#include <Libraries/ViewerLibrary/Control/Controllers/SceneDataFiles.h>
#include <Libraries/ViewerLibrary/Control/Controllers/SceneFileControllers.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include <DeclaredExr.h>
#include <DeclaredHdr.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

using namespace Libraries::ViewerLibrary;
using Control::Controllers::describeSceneMaterials;
using Control::Controllers::describeSceneObjects;
using Control::Controllers::loadScenePreview;
using Control::Controllers::previewFileOf;
using Control::Controllers::readSceneDataFile;
using Control::Controllers::writeSceneDataFile;
using Libraries::Scenes::Descriptor::FileSceneOrigin;
using Libraries::Scenes::Descriptor::SceneDataDescriptor;
using Libraries::Scenes::Descriptor::SceneDataDescriptorPtr;
using Control::Data::EnvironmentSettings;
namespace Ex = Libraries::Basics::Exceptions;
namespace Desc = Libraries::Materials::Descriptor;
namespace mview = LUMERIX::mview;
namespace fs = boost::filesystem;

// The controllers and the engine take wide paths, while the temporary folder and the byte helpers
// work with narrow ones. Tests therefore keep a std::string and convert at each call, and reported
// paths are compared in the same converted form.
std::wstring wide(const std::string& s)
{
    return fs::path(s).wstring();
}

// The default environment map as the settings name it: relative to the
// executable's folder.
std::wstring relativeToProgram(const std::string& file)
{
    // Both sides go through boost's relative(), which resolves links and dots first, so the result
    // may climb with ".." steps. A check on a path reported for this file cannot count on the text
    // being the one that dir.file() returned.
    return fs::relative(fs::path(file), fs::path(Libraries::Basics::executableDirectory())).wstring();
}

// The pattern is repeated over the image's elements. With as many entries as channels every pixel
// gets the same colour, and a single entry gives every channel the same value. The pattern must
// not be empty, since its size is the divisor of the index.
void writeExr(const std::string& path, std::size_t width, std::size_t height, std::size_t channels,
              const std::vector<float>& pattern)
{
    LUMERIX::utils::Texture<float> image;
    image.resize(width, height, 1, channels);
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = pattern[i % pattern.size()];
    LUMERIX::utils::ImageHeaderInfo header;
    LUMERIX::utils::SaveOpenEXR(wide(path), image, header, 0);
}

// Fails the calling thread's file-system access as an ordinary user would:
// a process running as root may write anything, so the thread takes another
// identity for its file-system checks while the guard lives.
class UnprivilegedFiles {
public:
    // Under Linux, moving the file-system user id from 0 to another value also takes away the
    // capabilities that let root pass permission checks. For an ordinary user nothing is changed,
    // because the permission bits already bind that process.
    UnprivilegedFiles() : m_changed(::geteuid() == 0)
    {
        // setfsuid acts on the calling thread alone, so the call under test has to run on the
        // thread that holds the guard. Work handed to a control's thread would keep its own
        // identity.
        if (m_changed)
            ::setfsuid(65534);
    }
    ~UnprivilegedFiles()
    {
        // Going back to 0 is right without having stored the old id, because m_changed is true
        // only when the effective user was root on construction.
        if (m_changed)
            ::setfsuid(0);
    }

private:
    bool m_changed;
};

// GoogleTest builds a new fixture for each test, so a test may change the environment settings or
// fill the folder without the next one seeing it. The class registry's initialization is the part
// that is shared by the whole process.
class SceneFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A function-local static runs its initializer once, in the first test of this fixture,
        // before any scene is built. The "|| true" makes the flag true whatever the call returns.
        static const bool registered = mview::initialize(nullptr) || true;
        (void)registered;
        // The size is checked later through the element count, 16 * 8 * 3 = 384, and the name with
        // a space also passes through the settings and the loader.
        writeExr(dir.file("default world.exr"), 16, 8, 3, {0.25f, 0.5f, 1.0f});
        environment.defaultEnvironmentMap = relativeToProgram(dir.file("default world.exr"));
    }

    // An engine-written scene: three spheres and four materials, one of them
    // the scene's default, with a camera and, when asked, an environment.
    std::string writeEngineScene(const std::string& name, bool withEnvironment = true)
    {
        // The order in which objects are added below fixes the indices that the tests use: object
        // and material 0 are the protected box and Slot3, 1 the lower-case pair, 2 the ball and
        // its paint. Changing it means changing the expected tables too.
        mview::Scene scene;
        if (withEnvironment)
            scene.setEnvironmentMap(scenetest::constantEnvironment(16, 8, 0.75f), L"/studio/sky.exr");
        // Three different channel values make swapped channels visible when the slot colour is
        // compared after reading.
        auto slot = scenetest::diffuse(0.2f, 0.4f, 0.6f);
        slot->setName(L"Slot3");
        // The lower-case twin of the slot shows that the prefix is matched by case: "Slot3" reads
        // back as a slot named "3", while "slot3" stays an ordinary material under its full name.
        auto lower = scenetest::diffuse(0.5f, 0.5f, 0.5f);
        lower->setName(L"slot3");
        auto paint = scenetest::diffuse(0.9f, 0.1f, 0.1f);
        paint->setName(L"Paint");
        // No object uses this material; it reaches the scene through addMaterial alone. The
        // material list is expected to have three entries, so the default one must be left out of
        // it.
        auto fallback = scenetest::diffuse(0.5f, 0.5f, 0.5f);
        fallback->setName(L"Default");
        fallback->isDefault = true;
        // One mesh serves all three objects, so they differ in name and material but not in shape,
        // and the same size is expected for each.
        const auto sphere = scenetest::sphereMesh(12, 6);
        scenetest::add(scene, scenetest::meshObject(sphere, slot, L"#Protected#Box"));
        scenetest::add(scene, scenetest::meshObject(sphere, lower, L"#protected#Box"));
        scenetest::add(scene, scenetest::meshObject(sphere, paint, L"Ball"));
        scene.addMaterial(fallback);
        mview::SceneFileOptions options;
        // The camera goes into the file because of this flag. Its position and field of view are
        // values that a float holds exactly, which lets the tests compare them with equality after
        // the round trip.
        options.saveCamera = true;
        options.camera.position = base::Vector3f(1.0f, 2.0f, 30.0f);
        options.camera.fieldOfView = 0.5f;
        const std::string path = dir.file(name);
        scene.save(wide(path), options);
        return path;
    }

    lxtest::TempDir dir;
    EnvironmentSettings environment;
};

// A scene read through the control goes out before its objects' thumbnails:
// each object comes with a copy of itself to render from. The control then
// renders them one by one, each as the engine's object thumbnail of the
// scene's own object would be.
TEST_F(SceneFiles, ObjectThumbnailsFollowTheLoadedScene)
{
    const std::string path = writeEngineScene("Later.mvs");
    Control::ScenesControl control;
    ViewModel::Rendering::SceneRenderingSettings settings;
    settings.environment = environment;
    // The handlers below run on the control's thread while the test waits on its own, so the
    // results are handed over under this mutex and announced through the condition variable.
    std::mutex mutex;
    std::condition_variable changed;
    SceneDataDescriptorPtr loaded;
    Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr objects;
    Libraries::Scenes::Descriptor::SceneObjectDescriptorList rendered;
    // Both pointers are set under one lock, so a waiter that finds objects set also finds loaded
    // set and need not test it in its condition.
    control.sceneDataLoaded().connect(
        [&](SceneDataDescriptorPtr d, Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr o, auto) {
            std::lock_guard<std::mutex> lock(mutex);
            loaded = d;
            objects = o;
            changed.notify_all();
        });
    // Thumbnails may come in several batches, so each list is appended. The wait further down goes
    // by the total of three and not by the number of signals.
    control.objectThumbnailsRendered().connect([&](Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr o) {
        std::lock_guard<std::mutex> lock(mutex);
        rendered.insert(rendered.end(), o->begin(), o->end());
        changed.notify_all();
    });
    control.loadSceneData(wide(path), settings.environment);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a signal that came before the wait began, and wakeups without
        // a result. After two minutes the test fails instead of hanging.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(2), [&] { return bool(objects); }));
    }
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(objects->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& d = (*objects)[i];
        // This differs from describeSceneObjects, whose descriptors already carry a thumbnail.
        // Here the load delivers the source to render from, and the image follows on request.
        EXPECT_EQ(d->thumbnail, nullptr);
        EXPECT_EQ(d->sceneObject, loaded->scene->objects()[i]);
        ASSERT_NE(d->thumbnailSource, nullptr);
        EXPECT_NE(d->thumbnailSource, d->sceneObject) << "a copy, not the scene's object";
    }

    control.renderObjectThumbnails(objects);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(2), [&] { return rendered.size() == 3u; }));
    }
    // The control is stopped before rendered is read without the lock and before the comparison
    // renders on this thread.
    control.stop();
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& d = rendered[i];
        EXPECT_EQ(d->sceneObject, (*objects)[i]->sceneObject);
        EXPECT_EQ(d->name, (*objects)[i]->name);
        // The rendered descriptor is a separate one that no longer holds the copy of the object.
        // It is matched to the first list by index, so the thumbnails must arrive in the order of
        // the objects.
        EXPECT_EQ(d->thumbnailSource, nullptr);
        EXPECT_EQ((*objects)[i]->thumbnail, nullptr) << "the descriptor handed on first is not changed";
        ASSERT_NE(d->thumbnail, nullptr);
        const auto direct = Libraries::Scenes::renderObjectThumbnail(d->sceneObject);
        ASSERT_EQ(d->thumbnail->width(), direct->width());
        ASSERT_EQ(d->thumbnail->height(), direct->height());
        // Differing pixels are counted and checked once. An expectation per pixel would bury a
        // failure under tens of thousands of messages for a single image.
        int differing = 0;
        for (int y = 0; y < direct->height(); ++y)
            for (int x = 0; x < direct->width(); ++x) {
                const auto a = d->thumbnail->pixelColor(x, y);
                const auto b = direct->pixelColor(x, y);
                differing += (a.red != b.red || a.green != b.green || a.blue != b.blue || a.alpha != b.alpha) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0);
    }
}

} // namespace

TEST_F(SceneFiles, EngineWrittenSceneReadsBackWithObjectsMaterialsAndCamera)
{
    const std::string path = writeEngineScene("Studio.mvs");
    const SceneDataDescriptorPtr d = readSceneDataFile(wide(path), environment);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->scene, nullptr);
    // The scene takes its name from the file name without folder and extension, both in the
    // descriptor and in the engine's scene.
    EXPECT_EQ(d->name, L"Studio");
    EXPECT_EQ(d->scene->displayName(), L"Studio");
    const auto* origin = dynamic_cast<const FileSceneOrigin*>(d->origin.get());
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->path(), wide(path));
    EXPECT_FALSE(origin->lastWriteTime().is_not_a_date_time());
    EXPECT_EQ(d->camera.position, base::Vector3f(1.0f, 2.0f, 30.0f));
    EXPECT_EQ(d->camera.fieldOfView, 0.5f);
    // The environment was stored under "/studio/sky.exr", and what is reported is the last part of
    // that path.
    EXPECT_EQ(d->scene->environmentFileName(), L"sky.exr");
    // No preview was written beside the scene. That is no error; the descriptor just stays without
    // a thumbnail.
    EXPECT_EQ(d->thumbnail, nullptr);

    const auto objects = describeSceneObjects(d);
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->size(), 3u);
    // "#Protected#" is taken off the name and becomes the flag, so "#Protected#Box" gives "Box"
    // and true. With another case, "#protected#Box" keeps its whole text and is not protected.
    const struct {
        const wchar_t* name;
        bool isProtected;
    } expected[] = {{L"Box", true}, {L"#protected#Box", false}, {L"Ball", false}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*objects)[i]->name, expected[i].name);
        EXPECT_EQ((*objects)[i]->isProtected, expected[i].isProtected);
        EXPECT_EQ((*objects)[i]->sceneObject, d->scene->objects()[i]);
        EXPECT_TRUE((*objects)[i]->filePath.empty());
        ASSERT_NE((*objects)[i]->thumbnail, nullptr);
        EXPECT_EQ((*objects)[i]->thumbnail->width(), 256);
        // A unit sphere: 2 along every axis, within the mesh's faceting.
        for (double extent : (*objects)[i]->size)
            EXPECT_NEAR(extent, 2.0, 0.05);
    }

    // Three descriptors come from the four materials in the scene: the one marked as default is
    // not listed. The others keep the order of the scene's materials, which the index comparisons
    // below rely on.
    const auto materials = describeSceneMaterials(d);
    ASSERT_NE(materials, nullptr);
    ASSERT_EQ(materials->size(), 3u);
    const auto* slot = dynamic_cast<const Desc::MaterialSlotDescriptor*>((*materials)[0].get());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->displayName(), L"3");
    // The albedo travels through the file as half floats.
    const float albedo[] = {0.2f, 0.4f, 0.6f};
    // The tolerance is needed because a half float keeps about three decimal digits: 0.2 is stored
    // as roughly 0.19995, which an exact comparison with the float 0.2 would reject.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(slot->slotColor()[std::size_t(i)], albedo[i], 1e-3f);
    EXPECT_EQ(slot->slotMaterial(), d->scene->materials()[0]);
    EXPECT_NE(slot->thumbnails(), nullptr);
    // The table starts at the second descriptor, hence the i - 1 below: i = 1 expects "slot3" and
    // i = 2 expects "Paint".
    const wchar_t* singles[] = {L"slot3", L"Paint"};
    for (std::size_t i = 1; i < 3; ++i) {
        const auto* single = dynamic_cast<const Desc::SingleMaterialDescriptor*>((*materials)[i].get());
        ASSERT_NE(single, nullptr);
        EXPECT_EQ(single->descriptorType(), 0);
        EXPECT_EQ(single->displayName(), singles[i - 1]);
        EXPECT_EQ(single->material(), d->scene->materials()[i]);
        EXPECT_TRUE(single->hasOriginType(7));
    }
    // A null descriptor, and one that holds no scene, give a null list instead of an exception, so
    // callers have to test the pointer before they go through the list.
    EXPECT_EQ(describeSceneObjects(nullptr), nullptr);
    EXPECT_EQ(describeSceneMaterials(std::make_shared<SceneDataDescriptor>()), nullptr);
}

// A .vsc extension in any case is replaced, while any other name gets .exr appended. So a.vsc and
// a.mvs in one folder have separate previews, a.exr and a.mvs.exr. Only the last extension counts:
// a.b.Vsc becomes a.b.exr.
TEST(ScenePreview, FileNames)
{
    const struct {
        const wchar_t* scene;
        const wchar_t* preview;
    } cases[] = {{L"/s/a.vsc", L"/s/a.exr"},
                 {L"/s/a.VSC", L"/s/a.exr"},
                 {L"/s/a.mvs", L"/s/a.mvs.exr"},
                 {L"/s/A.mvs", L"/s/A.mvs.exr"},
                 {L"/s/a.b.Vsc", L"/s/a.b.exr"},
                 {L"/s/noext", L"/s/noext.exr"}};
    for (const auto& c : cases)
        EXPECT_EQ(previewFileOf(c.scene), c.preview) << fs::path(c.scene).string();
}

// One descriptor goes through all the loads here, so each step also shows what a new load does to
// the thumbnail left by an earlier one.
TEST_F(SceneFiles, PreviewBecomesAGammaEncodedThumbnailOf256)
{
    const std::string path = writeEngineScene("Lit.mvs");
    // Red clamped from above, green 0.5, blue clamped from below, alpha 0.25.
    writeExr(path + ".exr", 256, 256, 4, {2.0f, 0.5f, -1.0f, 0.25f});
    SceneDataDescriptor d;
    loadScenePreview(wide(path), d);
    ASSERT_NE(d.thumbnail, nullptr);
    EXPECT_EQ(d.thumbnailPath, wide(path + ".exr"));
    ASSERT_EQ(d.thumbnail->width(), 256);
    ASSERT_EQ(d.thumbnail->height(), 256);
    // Every pixel of the image is the same, so the position is arbitrary.
    const auto pixel = d.thumbnail->pixelColor(17, 200);
    // 255 * x^(1/2.2), truncated: 0.5 -> 186.08, 0.25 -> 135.79.
    EXPECT_EQ(pixel.red, 255);
    // Alpha passes through the same curve as the colours, and the results are cut and not rounded:
    // 135.79 becomes 135, where rounding would give 136.
    EXPECT_EQ(pixel.green, 186);
    EXPECT_EQ(pixel.blue, 0);
    EXPECT_EQ(pixel.alpha, 135);

    // Other sizes are fitted into 256 x 256.
    writeExr(path + ".exr", 64, 32, 3, {0.5f});
    loadScenePreview(wide(path), d);
    ASSERT_NE(d.thumbnail, nullptr);
    EXPECT_EQ(d.thumbnail->width(), 256);
    EXPECT_EQ(d.thumbnail->height(), 256);

    // An image with two channels can be read but has no colour to show. It is reported as an
    // internal error, not as the file-system error that an unreadable file brings.
    writeExr(path + ".exr", 8, 8, 2, {0.5f});
    EXPECT_THROW(loadScenePreview(wide(path), d), Ex::InternalException);

    // With the file gone the load does not throw. It clears both the thumbnail and its path, so a
    // descriptor that is used again does not go on showing an old picture.
    fs::remove(path + ".exr");
    loadScenePreview(wide(path), d);
    EXPECT_EQ(d.thumbnail, nullptr);
    EXPECT_TRUE(d.thumbnailPath.empty());
}

TEST_F(SceneFiles, UnreadablePreviewLeavesTheSceneWithoutThumbnail)
{
    const std::string path = writeEngineScene("Broken preview.mvs");
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the next line reads it.
    std::ofstream(path + ".exr", std::ios::binary) << "not an image";
    SceneDataDescriptor probe;
    // The exception is caught by hand because its code and path are checked too; the failure in
    // the block is reached when nothing was thrown.
    try {
        loadScenePreview(wide(path), probe);
        ADD_FAILURE() << "no exception";
    } catch (const Ex::FilesystemException& e) {
        EXPECT_EQ(e.code(), Ex::FilesystemExceptionCode::FileNotReadable);
        EXPECT_EQ(e.path(), wide(path + ".exr"));
    }
    // The same broken preview does not stop the scene from loading. readSceneDataFile goes on
    // without a thumbnail, whereas a direct call of loadScenePreview passes the error on.
    const SceneDataDescriptorPtr d = readSceneDataFile(wide(path), environment);
    ASSERT_NE(d->scene, nullptr);
    EXPECT_EQ(d->thumbnail, nullptr);
    EXPECT_TRUE(d->thumbnailPath.empty());
    EXPECT_EQ(d->scene->objects().size(), 3u);
}

// The default map is filled in while reading and is needed for a scene that brings none. If it
// cannot be read, the whole load fails, unlike with a broken preview.
TEST_F(SceneFiles, DefaultEnvironmentMapForScenesWithoutOne)
{
    const std::string path = writeEngineScene("Bare.mvs", false);
    const SceneDataDescriptorPtr d = readSceneDataFile(wide(path), environment);
    EXPECT_EQ(d->scene->environmentFileName(), L"default world.exr");
    EXPECT_EQ(d->scene->environmentImage().elementCount(), 16u * 8u * 3u);

    environment.defaultEnvironmentMap = L"no such folder/Default Environment.exr";
    try {
        readSceneDataFile(wide(path), environment);
        ADD_FAILURE() << "no exception";
    } catch (const Ex::FilesystemException& e) {
        EXPECT_EQ(e.code(), Ex::FilesystemExceptionCode::FileNotReadable);
        // The setting is relative to the program's folder, so the check is limited to the file
        // name and leaves open in which form the folder is reported.
        EXPECT_EQ(fs::path(e.path()).filename(), "Default Environment.exr");
    }
}

// A default map or a preview whose header declares more pixels than its use
// allows (an environment map's, a thumbnail's) is refused from its header as
// too large to open, naming it, before a reader sizes anything by it.
TEST_F(SceneFiles, ADefaultMapOrPreviewDeclaringTooManyPixelsIsTooLargeToOpen)
{
    const std::string path = writeEngineScene("Bare.mvs", false);
    const std::string map = dir.file("huge world.hdr");
    // The header declares 16384 * 16385 = 268,451,840 pixels. At three floats each that would be
    // about 3 GiB, far above the memory limit checked below, so a reader that sized a buffer by it
    // would be noticed.
    ASSERT_TRUE(lxtest::writeFileBytes(map, lxtest::declaredRadianceHdr(16384, 16385)));
    environment.defaultEnvironmentMap = relativeToProgram(map);
    // The exception is copied out of the measured block so that the expectations run after the
    // measurement and do not add to it.
    std::optional<Ex::FilesystemException> refused;
    const std::size_t peak = lxtest::peakResidentGrowth([&] {
        try {
            readSceneDataFile(wide(path), environment);
        } catch (const Ex::FilesystemException& e) {
            refused = e;
        }
    });
    // 100 << 20 is 100 MiB. The bound is loose enough for ordinary allocations during the read and
    // still a small fraction of what the declared image would take.
    EXPECT_LT(peak, std::size_t(100) << 20);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), Ex::FilesystemExceptionCode::FileTooLarge);
    // The file was named by a relative path, so the reported text may differ from the original;
    // equivalent() asks whether both lead to the same file.
    EXPECT_TRUE(fs::equivalent(fs::path(refused->path()), fs::path(map))) << fs::path(refused->path()).string();

    // One row beyond a thumbnail's 4096 x 4096.
    const std::string lit = writeEngineScene("Lit.mvs");
    ASSERT_TRUE(lxtest::writeDeclaredExr(lit + ".exr", 4096, 4097));
    SceneDataDescriptor d;
    try {
        loadScenePreview(wide(lit), d);
        ADD_FAILURE() << "no exception";
    } catch (const Ex::FilesystemException& e) {
        EXPECT_EQ(e.code(), Ex::FilesystemExceptionCode::FileTooLarge);
        EXPECT_EQ(e.path(), wide(lit + ".exr"));
    }
}

TEST_F(SceneFiles, SavingWithoutTheEnvironmentMapReloadsTheDefaultOne)
{
    const SceneDataDescriptorPtr d = readSceneDataFile(wide(writeEngineScene("Sky.mvs")), environment);
    // The same descriptor is saved twice, so its name and origin must follow the latest target
    // each time and not stay with the file it was first read from.
    for (const bool saveMap : {true, false}) {
        SCOPED_TRACE(saveMap);
        environment.saveEnvironmentMap = saveMap;
        const std::string target = dir.file(saveMap ? "With.mvs" : "Without.mvs");
        writeSceneDataFile(wide(target), d, environment);
        EXPECT_EQ(d->name, saveMap ? L"With" : L"Without");
        const auto* origin = dynamic_cast<const FileSceneOrigin*>(d->origin.get());
        ASSERT_NE(origin, nullptr);
        EXPECT_EQ(origin->path(), wide(target));
        // The target is read into a new descriptor, because d still holds the scene from memory
        // and could not show what went into the file. Without a stored map the reader falls back
        // to the default one.
        const SceneDataDescriptorPtr back = readSceneDataFile(wide(target), environment);
        EXPECT_EQ(back->scene->environmentFileName(), saveMap ? L"sky.exr" : L"default world.exr");
        EXPECT_EQ(back->scene->objects().size(), 3u);
        EXPECT_EQ(back->camera.position, base::Vector3f(1.0f, 2.0f, 30.0f));
        // With both preview flags off no preview is written.
        EXPECT_FALSE(fs::exists(target + ".exr"));
    }
}

TEST_F(SceneFiles, WriteProtectionIsCodeFourAndLeavesTheOldFile)
{
    const SceneDataDescriptorPtr d = readSceneDataFile(wide(writeEngineScene("Source.mvs")), environment);
    // The old files have to be written before the permissions are taken away, since the fixture's
    // own writes would otherwise be refused for an ordinary user.
    fs::create_directories(dir.file("locked"));
    const std::string inLockedFolder = dir.file("locked/Old.mvs");
    const std::string lockedFile = dir.file("Old.mvs");
    writeEngineScene("locked/Old.mvs", false);
    writeEngineScene("Old.mvs", false);
    // The bytes are read before the first case runs. The loop takes its own copy for each case,
    // which would not show damage done by an earlier case; this one does.
    const std::string before = lxtest::readFileBytes(lockedFile);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(lockedFile.c_str(), 0444), 0);
    // On Linux a read-only file can still be replaced by renaming another over it if its folder is
    // writable, so the file's own mode is a case apart from the folder's. A folder that does not
    // exist is a different failure and has its own code.
    const struct {
        const char* what;
        std::string target;
        Ex::FilesystemExceptionCode code;
    } cases[] = {{"new file in a read-only folder", dir.file("locked/New.mvs"), Ex::FilesystemExceptionCode::FileWriteProtected},
                 {"over a file in a read-only folder", inLockedFolder, Ex::FilesystemExceptionCode::FileWriteProtected},
                 {"over a read-only file", lockedFile, Ex::FilesystemExceptionCode::FileWriteProtected},
                 {"missing folder", dir.file("missing/New.mvs"), Ex::FilesystemExceptionCode::FileNotWritable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty string stands for "there was no file". That is unambiguous here because the
        // scenes written above have content.
        const std::string old = fs::exists(c.target) ? lxtest::readFileBytes(c.target) : std::string();
        try {
            // The guard lives inside the try block, so unwinding ends it before the handler
            // starts. The checks that read the files therefore run with the process's normal
            // rights.
            UnprivilegedFiles asUser;
            writeSceneDataFile(wide(c.target), d, environment);
            ADD_FAILURE() << "no exception";
        } catch (const Ex::FilesystemException& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.path(), wide(c.target));
        }
        // A refused save must not leave a new file behind, and an existing one must keep its
        // bytes. The contents are compared inside EXPECT_TRUE so that a failure does not print a
        // whole binary scene.
        if (old.empty())
            EXPECT_FALSE(fs::exists(c.target));
        else
            EXPECT_TRUE(lxtest::readFileBytes(c.target) == old);
    }
    // Nothing was left beside the files either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("locked")), fs::directory_iterator()), 1);
    EXPECT_TRUE(lxtest::readFileBytes(lockedFile) == before);
    ::chmod(dir.file("locked").c_str(), 0755);
}

// What a scenes control reports, as a list of events that its thread adds
// (load statuses as "load <kind>/<state>", errors as "error" with the error
// kept) and the test waits for.
class ControlEvents {
public:
    // The handlers capture this, so the object must stay at its address for as long as the control
    // can report. Connect it before the first request, or that request's early events are lost.
    explicit ControlEvents(Control::ScenesControl& control)
    {
        control.loadStatusChanged().connect([this](Control::Data::SceneStatusPtr s) {
            // In the sequences expected below, state 0 opens a request and state 2 closes it.
            // Scene loads come with kind 0, an environment map's load with 2 and scene saves with
            // 1.
            add("load " + std::to_string(s->kind) + "/" + std::to_string(s->state));
        });
        control.errorOccurred().connect([this](Libraries::Control::Messages::ErrorMessagePtr m) {
            const auto* e = dynamic_cast<const Ex::Exception*>(m->exception().get());
            // The clone outlives the message that carried the exception. An exception of a type
            // outside this hierarchy leaves a null pointer, though the "error" event is still
            // added.
            error = e ? e->clone() : nullptr;
            add("error");
        });
    }

    void add(const std::string& event) { m_log.add(event); }

    // Waits until `event` came, and returns (and forgets) every event so far.
    std::vector<std::string> waitFor(const std::string& event) { return m_log.takeUntil(event); }

    // The last error reported; written before its event is added.
    std::shared_ptr<Ex::Exception> error;

private:
    // The log is filled on the control's thread and emptied on the test's; all events go through
    // it, so their order across different signals is kept.
    controltest::EventLog m_log;
};

TEST_F(SceneFiles, ThroughTheScenesControl)
{
    const std::string templatePath = writeEngineScene("Template.mvs");
    writeExr(templatePath + ".exr", 256, 256, 3, {0.5f});
    std::ofstream(dir.file("garbage.mvs"), std::ios::binary) << "not a scene";
    Control::ScenesControl control;

    ControlEvents events(control);
    // The handlers set these before they add their event. A test that has waited for the event, or
    // for a later one, can then read them.
    SceneDataDescriptorPtr loaded, saved;
    std::shared_ptr<Ex::Exception>& error = events.error;
    auto add = [&](const std::string& event) { events.add(event); };
    auto waitFor = [&](const std::string& event) { return events.waitFor(event); };
    control.sceneDataLoaded().connect([&](SceneDataDescriptorPtr d, auto, auto) {
        loaded = d;
        add("loaded");
    });
    control.sceneDataSaved().connect([&](SceneDataDescriptorPtr d, bool ok) {
        saved = d;
        add(ok ? "saved" : "not saved");
    });
    control.saveStatusChanged().connect(
        [&](Control::Data::SceneStatusPtr s) { add("save " + std::to_string(s->kind) + "/" + std::to_string(s->state)); });
    std::vector<Libraries::Scenes::Descriptor::SceneDescriptorPtr> announced;
    // The monitor is one instance for the whole process and outlives this test. The scoped
    // connection, declared after the list it fills, is cut before that list is destroyed.
    boost::signals2::scoped_connection monitor = Libraries::Monitoring::DataMonitor::instance()->sceneSaved.connect(
        [&](Libraries::Scenes::Descriptor::SceneDescriptorPtr d) { announced.push_back(d); });

    // A new scene from the template: named, without origin, with the
    // template's preview.
    control.createSceneData(wide(templatePath), L"New Scene", environment);
    // Comparing the whole list checks the order and also that nothing else came, such as an error
    // or a second status.
    EXPECT_EQ(waitFor("load 0/2"), (std::vector<std::string>{"load 0/0", "loaded", "load 0/2"}));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->name, L"New Scene");
    EXPECT_EQ(loaded->scene->displayName(), L"New Scene");
    // A null origin marks a scene that belongs to no file yet; the template's path must not be
    // taken over, or the scene would seem to be the template itself.
    EXPECT_EQ(loaded->origin, nullptr);
    EXPECT_NE(loaded->thumbnail, nullptr);

    // Saved: announced to the monitor with a copy, then reported.
    control.saveSceneData(loaded, wide(dir.file("a.mvs")), environment);
    EXPECT_EQ(waitFor("save 1/2"), (std::vector<std::string>{"save 1/0", "saved", "save 1/2"}));
    // The saved descriptor is the very object that was passed in, now renamed after its file and
    // given an origin, which is why the origin can be used below.
    EXPECT_EQ(saved, loaded);
    ASSERT_EQ(announced.size(), 1u);
    // Listeners get their own copy, so later changes to the open scene do not reach the descriptor
    // that was announced.
    EXPECT_NE(announced[0].get(), loaded.get());
    EXPECT_EQ(announced[0]->name, L"a");
    // "a.mvs" and "A.mvs" are two scenes.
    const FileSceneOrigin other(wide(dir.file("A.mvs")), {});
    EXPECT_FALSE(loaded->origin->isEqual(&other));

    // A failed save reports a null descriptor, then the finished status,
    // then the error.
    control.saveSceneData(loaded, wide(dir.file("missing/a.mvs")), environment);
    EXPECT_EQ(waitFor("error"), (std::vector<std::string>{"save 1/0", "not saved", "save 1/2", "error"}));
    EXPECT_EQ(saved, nullptr);
    auto* fsError = dynamic_cast<Ex::FilesystemException*>(error.get());
    ASSERT_NE(fsError, nullptr);
    EXPECT_EQ(fsError->code(), Ex::FilesystemExceptionCode::FileNotWritable);
    // The count is still that of the first save: a failed one is not announced to the monitor.
    EXPECT_EQ(announced.size(), 1u);

    // Loads that fail: a missing file (code 1) and one that is no scene.
    loaded = nullptr;
    // The pointer was cleared just before, so it stays null through both failures only if no
    // loaded signal came. The finished status arrives before the error here as well.
    control.loadSceneData(wide(dir.file("none.mvs")), environment);
    EXPECT_EQ(waitFor("error"), (std::vector<std::string>{"load 0/0", "load 0/2", "error"}));
    fsError = dynamic_cast<Ex::FilesystemException*>(error.get());
    ASSERT_NE(fsError, nullptr);
    EXPECT_EQ(fsError->code(), Ex::FilesystemExceptionCode::FileNotFound);
    control.loadSceneData(wide(dir.file("garbage.mvs")), environment);
    EXPECT_EQ(waitFor("error"), (std::vector<std::string>{"load 0/0", "load 0/2", "error"}));
    const auto* formatError = dynamic_cast<Ex::FileFormatException*>(error.get());
    ASSERT_NE(formatError, nullptr);
    EXPECT_EQ(formatError->filePath(), wide(dir.file("garbage.mvs")));
    EXPECT_EQ(loaded, nullptr);

    // The saved scene reads back under its file name.
    control.loadSceneData(wide(dir.file("a.mvs")), environment);
    waitFor("load 0/2");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->name, L"a");
    EXPECT_EQ(loaded->scene->objects().size(), 3u);
    control.stop();
}

// A read ahead reports nothing itself; the load of the same file that comes
// next takes what it read (the file is spoiled between the two, on the
// control thread, so a second read would fail); a read that failed leaves
// the load to meet and report the failure; a load of another file, or any
// other request between, drops what was read.
TEST_F(SceneFiles, AReadAheadServesOnlyTheLoadOfItsFileRightAfterIt)
{
    const std::string ahead = writeEngineScene("ahead.mvs");
    const std::string other = writeEngineScene("other.mvs");
    Control::ScenesControl control;

    ControlEvents events(control);
    SceneDataDescriptorPtr loaded;
    std::shared_ptr<Ex::Exception>& error = events.error;
    auto add = [&](const std::string& event) { events.add(event); };
    auto waitFor = [&](const std::string& event) { return events.waitFor(event); };
    control.sceneDataLoaded().connect([&](SceneDataDescriptorPtr d, auto objects, auto) {
        // The object list may be null when the signal comes, so the count falls back to 0; it goes
        // into the event text, where "loaded 3" proves that the objects were described.
        loaded = d;
        add("loaded " + std::to_string(objects ? objects->size() : 0));
    });
    // Each read ahead, once it has ended, spoils the file it read.
    control.controlThread().controllerFinished().connect([&](auto controller) {
        if (std::dynamic_pointer_cast<Control::Controllers::ReadSceneAheadController>(controller)) {
            std::ofstream(ahead, std::ios::binary | std::ios::trunc) << "not a scene";
            add("read ahead");
        }
    });
    // The copy comes from the second scene, which the hook does not touch. The target is removed
    // first because copy_file fails by default when it exists.
    auto restore = [&] {
        fs::remove(ahead);
        fs::copy_file(other, ahead);
    };

    control.readSceneDataAhead(wide(ahead), environment);
    control.loadSceneData(wide(ahead), environment);
    // No status lies before "load 0/0" except the test's own "read ahead" mark. The load succeeds
    // although the file is already spoiled, so its data must come from the read ahead.
    EXPECT_EQ(waitFor("load 0/2"), (std::vector<std::string>{"read ahead", "load 0/0", "loaded 3", "load 0/2"}));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->name, L"ahead");
    EXPECT_EQ(loaded->scene->objects().size(), 3u);
    ASSERT_NE(loaded->origin, nullptr);
    // This origin is built without a write time and still has to be equal, so the comparison goes
    // by the path.
    const FileSceneOrigin origin(wide(ahead), {});
    EXPECT_TRUE(loaded->origin->isEqual(&origin));

    // Served once: the next load reads the (spoiled) file.
    loaded = nullptr;
    control.loadSceneData(wide(ahead), environment);
    EXPECT_EQ(waitFor("error"), (std::vector<std::string>{"load 0/0", "load 0/2", "error"}));
    EXPECT_NE(dynamic_cast<Ex::FileFormatException*>(error.get()), nullptr);
    EXPECT_EQ(loaded, nullptr);

    // A read that failed: the load reads again and reports the failure.
    control.readSceneDataAhead(wide(dir.file("none.mvs")), environment);
    control.loadSceneData(wide(dir.file("none.mvs")), environment);
    EXPECT_EQ(waitFor("error"), (std::vector<std::string>{"read ahead", "load 0/0", "load 0/2", "error"}));
    const auto* missing = dynamic_cast<Ex::FilesystemException*>(error.get());
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->code(), Ex::FilesystemExceptionCode::FileNotFound);

    // A load of another file reads that file.
    restore();
    control.readSceneDataAhead(wide(ahead), environment);
    // Both files hold the same objects, so the name checked below is what tells them apart; data
    // kept from the read ahead would appear as "ahead".
    control.loadSceneData(wide(other), environment);
    EXPECT_EQ(waitFor("load 0/2"), (std::vector<std::string>{"read ahead", "load 0/0", "loaded 3", "load 0/2"}));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->name, L"other");

    // Another request between: the load reads the file again.
    restore();
    loaded = nullptr;
    control.readSceneDataAhead(wide(ahead), environment);
    // The environment map has nothing to do with the scene file, yet the request is enough to drop
    // what was read. The load then meets the spoiled file and fails, which shows that the kept
    // data was not used.
    control.loadEnvironmentMap(wide(dir.file("default world.exr")));
    control.loadSceneData(wide(ahead), environment);
    EXPECT_EQ(waitFor("error"), (std::vector<std::string>{"read ahead", "load 2/0", "load 2/2", "load 0/0",
                                                           "load 0/2", "error"}));
    EXPECT_NE(dynamic_cast<Ex::FileFormatException*>(error.get()), nullptr);
    EXPECT_EQ(loaded, nullptr);
    control.stop();
}

TEST_F(SceneFiles, SavingWithPreviewWritesItAndShowsItAsTheThumbnail)
{
    const SceneDataDescriptorPtr d = readSceneDataFile(wide(writeEngineScene("Shown.mvs")), environment);
    environment.renderPreview = true;
    const std::string target = dir.file("Previewed.mvs");
    writeSceneDataFile(wide(target), d, environment);
    ASSERT_TRUE(fs::exists(target + ".exr"));
    LUMERIX::utils::Texture<float> preview;
    LUMERIX::utils::LoadOpenEXR(wide(target + ".exr"), preview, nullptr);
    // The preview file is written larger than the thumbnail: 768 x 768 with alpha on disk, fitted
    // to 256 in the descriptor.
    EXPECT_EQ(preview.width(), 768u);
    EXPECT_EQ(preview.height(), 768u);
    EXPECT_EQ(preview.channels(), 4u);
    ASSERT_NE(d->thumbnail, nullptr);
    EXPECT_EQ(d->thumbnailPath, wide(target + ".exr"));
    EXPECT_EQ(d->thumbnail->width(), 256);

    // "Update" renders again only where a preview exists.
    environment.renderPreview = false;
    environment.updatePreview = true;
    const std::string other = dir.file("NoPreview.mvs");
    writeSceneDataFile(wide(other), d, environment);
    EXPECT_FALSE(fs::exists(other + ".exr"));
    const auto before = fs::last_write_time(target + ".exr");
    // File times are handled in whole seconds, and the second save may fall into the same second
    // as the first. Moved back by 100, a time of 1000 becomes 900, and a new rendering at 1000 or
    // later is clearly newer.
    fs::last_write_time(target + ".exr", before - 100);
    writeSceneDataFile(wide(target), d, environment);
    EXPECT_GT(fs::last_write_time(target + ".exr"), before - 100);
}
