// The objects control and its load controller on folders of OBJ files made
// here (and Debian's mug, when installed): what a folder lists, the statuses
// and deliveries of a run, the thumbnail cache (written once, read
// afterwards, rendered again when older than its object), side files, names
// that end in "obj" without the extension, unreadable meshes, unwritable
// caches, and Abort from an error. Thumbnails are rendered with the engine's
// hidden context (Mesa's llvmpipe); ImageMagick's identify checks the PNGs.

#include <Viewer/Control/Objects/LoadObjectsController.h>
#include <Viewer/Control/Objects/ObjectsControl.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <LUMERIX/mview/SceneObject.h>

#include "ListControlRecorder.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using Libraries::Basics::Images::Bitmap;
using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorList;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Objects::LoadObjectsController;
using Vistrel::Viewer::Control::Objects::ObjectsControl;
using listcontroltest::identifyInt;
using listcontroltest::wide;
namespace fs = std::filesystem;

using ObjectsRecorder = ListControlRecorder<SceneObjectDescriptorList>;

// A unit cube with texture coordinates and normals, as OBJ text.
const char* const kCube = "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
                          "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
                          "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                          "f 1/1 3/3 2/2\nf 1/1 4/4 3/3\nf 5/1 6/2 7/3\nf 5/1 7/3 8/4\n"
                          "f 1/1 2/2 6/3\nf 1/1 6/3 5/4\nf 2/1 3/2 7/3\nf 2/1 7/3 6/4\n"
                          "f 3/1 4/2 8/3\nf 3/1 8/3 7/4\nf 4/1 1/2 5/3\nf 4/1 5/3 8/4\n";

void writeCube(const std::string& path)
{
    ASSERT_TRUE(lxtest::writeFileBytes(path, kCube));
}

class ObjectsLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The per-user data location (and so the thumbnail cache) lies in the
        // scratch folder.
        const char* old = std::getenv("XDG_DATA_HOME");
        m_oldDataHome = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", m_dir.file("data").c_str(), 1);
        m_folder = m_dir.file("objects");
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        if (m_oldDataHome)
            setenv("XDG_DATA_HOME", m_oldDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // Runs a controller here with a renderer that counts its calls.
    std::unique_ptr<ObjectsRecorder> run(const std::string& folder, bool abortOnError = false)
    {
        auto recorder = std::make_unique<ObjectsRecorder>();
        recorder->abortOnError = abortOnError;
        auto listSignals = std::make_shared<ObjectsControl::Signals>();
        recorder->attach(*listSignals);
        // A clock that stands still: the run delivers once, at its end,
        // however long rendering takes on this machine.
        LoadObjectsController controller(
            wide(folder), listSignals, [] { return std::chrono::steady_clock::time_point(); },
            [this](const std::shared_ptr<LUMERIX::mview::SceneObject>& object) {
                ++m_renders;
                m_renderedNames.push_back(object->getName());
                m_renderedDoubleSided = object->isDoubleSided();
                return Libraries::Scenes::renderObjectThumbnail(object);
            });
        controller.run();
        return recorder;
    }

    std::string cacheFile(const std::string& object) const
    {
        return fs::path(LoadObjectsController::cacheFilePath(wide(object))).string();
    }

    lxtest::TempDir m_dir;
    std::optional<std::string> m_oldDataHome;
    std::string m_folder;
    std::atomic<int> m_renders{0};
    std::vector<std::wstring> m_renderedNames;
    bool m_renderedDoubleSided = false;
};

TEST_F(ObjectsLoad, AFolderListsItsObjFilesOnly)
{
    writeCube(m_folder + "/a.OBJ");
    writeCube(m_folder + "/b.obj");
    writeCube(m_folder + "/c.obj.bak");
    fs::create_directories(m_folder + "/d.obj");
    writeCube(m_folder + "/d.obj/inner.obj");

    const auto r = run(m_folder);

    ASSERT_EQ(r->shown.size(), 2u);
    for (const auto& [name, file] : {std::pair{L"a", "a.OBJ"}, std::pair{L"b", "b.obj"}}) {
        const SceneObjectDescriptor* d = r->named(name);
        ASSERT_TRUE(d) << file;
        EXPECT_EQ(d->filePath, wide(m_folder + "/" + file));
        EXPECT_FALSE(d->sceneObject) << "the list carries no mesh";
        EXPECT_EQ(d->size, (std::array<double, 3>{0.0, 0.0, 0.0}));
        ASSERT_TRUE(d->thumbnail) << file;
        EXPECT_EQ(d->thumbnail->width(), 256);
        EXPECT_EQ(d->thumbnail->height(), 256);
    }
    EXPECT_TRUE(r->errors.empty());
    EXPECT_EQ(m_renders, 2);
    // The mesh handed to the renderer is named after the file's stem and
    // drawn from both sides.
    EXPECT_EQ(m_renderedNames, (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(m_renderedDoubleSided);

    const std::vector<std::pair<int, std::wstring>> statuses{{0, L""},
                                                             {1, wide(m_folder)},
                                                             {1, wide(m_folder + "/a.OBJ")},
                                                             {1, wide(m_folder + "/b.obj")},
                                                             {2, L""}};
    EXPECT_EQ(r->statuses, statuses);
    ASSERT_EQ(r->deliveries.size(), 1u);
    EXPECT_FALSE(r->deliveries.front().continued);
}

TEST_F(ObjectsLoad, NothingToListGivesOneEmptyFirstDeliveryWithoutError)
{
    writeCube(m_folder + "/single.obj");
    struct Case {
        std::string path;
        std::vector<int> states;
    };
    const Case cases[] = {
        {m_dir.file("empty"), {0, 1, 2}},
        {m_dir.file("missing"), {0, 2}},
        // An object given by itself: the pane loads folders only.
        {m_folder + "/single.obj", {0, 2}},
    };
    fs::create_directories(m_dir.file("empty"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = run(c.path);
        EXPECT_TRUE(r->errors.empty());
        ASSERT_EQ(r->deliveries.size(), 1u);
        EXPECT_FALSE(r->deliveries.front().continued);
        EXPECT_TRUE(r->deliveries.front().list->empty());
        std::vector<int> states;
        for (const auto& s : r->statuses)
            states.push_back(s.first);
        EXPECT_EQ(states, c.states);
    }
    EXPECT_EQ(m_renders, 0);
}

TEST_F(ObjectsLoad, NamesEndingInObjWithoutTheExtensionAreRefusedWithOneFormatError)
{
    for (const char* file : {"robj", "box.gobj"}) {
        SCOPED_TRACE(file);
        const std::string folder = m_dir.file(std::string("one-") + file);
        fs::create_directories(folder);
        writeCube(folder + "/" + file);
        writeCube(folder + "/good.obj");
        const auto r = run(folder);
        EXPECT_EQ(r->names(), std::vector<std::wstring>{L"good"});
        ASSERT_EQ(r->errors.size(), 1u);
        EXPECT_TRUE(r->errors[0]->isAbortable());
        const auto* error = dynamic_cast<const Libraries::Basics::Exceptions::FileFormatException*>(
            r->errors[0]->exception().get());
        ASSERT_TRUE(error);
        EXPECT_NE(std::string(error->what()).find(folder + "/" + file), std::string::npos) << error->what();
        EXPECT_NE(std::string(error->what()).find("has an invalid format"), std::string::npos) << error->what();
        EXPECT_FALSE(fs::exists(cacheFile(folder + "/" + file)));
    }
}

TEST_F(ObjectsLoad, AnObjectWithoutMeshIsListedWithoutThumbnailAfterOneError)
{
    struct Case {
        const char* file;
        std::string bytes;
    };
    const Case cases[] = {{"x.obj", "# nothing but a comment\n"}, {"y.obj", ""}, {"z.obj", "f 1 2 3\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string folder = m_dir.file(std::string("one-") + c.file);
        fs::create_directories(folder);
        ASSERT_TRUE(lxtest::writeFileBytes(folder + "/" + c.file, c.bytes));
        const auto r = run(folder);
        ASSERT_EQ(r->shown.size(), 1u);
        EXPECT_EQ(r->shown[0]->name, fs::path(c.file).stem().wstring());
        EXPECT_FALSE(r->shown[0]->thumbnail);
        ASSERT_EQ(r->errors.size(), 1u);
        EXPECT_TRUE(r->errors[0]->isAbortable());
        EXPECT_FALSE(fs::exists(cacheFile(folder + "/" + c.file)));
    }
    EXPECT_EQ(m_renders, 0);
}

TEST_F(ObjectsLoad, TheFirstLoadWritesTheCacheTheSecondRendersNothing)
{
    LXTEST_REQUIRE_PROGRAM("identify");
    // Debian's mug when it is installed, else our cube under the same name.
    const fs::path mug = "/usr/share/mujoco/model/mug/mug.obj";
    const std::string object = m_folder + "/Mug.obj";
    if (fs::exists(mug))
        fs::copy_file(mug, object);
    else
        writeCube(object);
    const std::string cache = cacheFile(object);
    EXPECT_EQ(fs::path(cache).filename(), "Mug.obj.png");
    EXPECT_EQ(cache.rfind(m_dir.file("data"), 0), 0u) << "in the per-user data location";
    EXPECT_EQ(fs::path(cache).parent_path().filename(), "Objects");
    ASSERT_FALSE(fs::exists(cache));

    const auto first = run(m_folder);
    EXPECT_EQ(m_renders, 1);
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(identifyInt("%w", cache), 256);
    EXPECT_EQ(identifyInt("%h", cache), 256);
    EXPECT_EQ(lxtest::identify("%[channels]", cache), "srgba");
    EXPECT_EQ(lxtest::identify("%[fx:int(255*p{0,0}.a)]", cache), "0");
    EXPECT_EQ(lxtest::identify("%[fx:int(255*p{128,128}.a)]", cache), "255");
    const fs::path renders = fs::path(lxtest::binaryDir()) / "Tests" / "renders";
    fs::create_directories(renders);
    fs::copy_file(cache, renders / "ObjectCacheThumbnail.png", fs::copy_options::overwrite_existing);

    m_renders = 0;
    const auto second = run(m_folder);
    EXPECT_EQ(m_renders, 0);
    ASSERT_EQ(second->shown.size(), 1u);
    ASSERT_TRUE(second->shown[0]->thumbnail);
    ASSERT_TRUE(first->shown[0]->thumbnail);
    // The cached thumbnail is the rendered one, in the same row order.
    for (const auto& [x, y] : {std::pair{128, 128}, std::pair{0, 0}, std::pair{100, 200}, std::pair{200, 60}}) {
        const auto a = first->shown[0]->thumbnail->pixelColor(x, y);
        const auto b = second->shown[0]->thumbnail->pixelColor(x, y);
        EXPECT_EQ(a.red, b.red) << x << "," << y;
        EXPECT_EQ(a.green, b.green) << x << "," << y;
        EXPECT_EQ(a.blue, b.blue) << x << "," << y;
        EXPECT_EQ(a.alpha, b.alpha) << x << "," << y;
    }

    // Without the cache file the next load renders and writes it again.
    fs::remove(cache);
    m_renders = 0;
    run(m_folder);
    EXPECT_EQ(m_renders, 1);
    EXPECT_TRUE(fs::exists(cache));
}

TEST_F(ObjectsLoad, ASideFileIsUsedAsItIsTheMeshIsNotReadAndNoCacheWritten)
{
    // The mesh is no OBJ at all: reading it would be an error.
    const std::string object = m_folder + "/Chair.obj";
    ASSERT_TRUE(lxtest::writeFileBytes(object, "not a mesh"));
    Bitmap side;
    side.allocate(40, 30);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 30; ++y)
            side.setPixelColor(x, y, {y < 15 ? 200 : 20, 0, 0, 255}); // row 0 is the bottom of the file
    side.save(object + ".png");

    const auto r = run(m_folder);
    EXPECT_EQ(m_renders, 0);
    EXPECT_TRUE(r->errors.empty());
    ASSERT_EQ(r->shown.size(), 1u);
    ASSERT_TRUE(r->shown[0]->thumbnail);
    EXPECT_EQ(r->shown[0]->thumbnail->width(), 40);
    EXPECT_EQ(r->shown[0]->thumbnail->height(), 30);
    // Turned into the rendered thumbnails' row order: row 0 the top.
    EXPECT_EQ(r->shown[0]->thumbnail->pixelColor(5, 0).red, 20);
    EXPECT_EQ(r->shown[0]->thumbnail->pixelColor(5, 29).red, 200);
    EXPECT_FALSE(fs::exists(cacheFile(object)));
}

TEST_F(ObjectsLoad, ACacheFileOlderThanItsObjectIsRenderedAgainAndReplaced)
{
    LXTEST_REQUIRE_PROGRAM("identify");
    const std::string object = m_folder + "/Box.obj";
    writeCube(object);
    const std::string cache = cacheFile(object);
    fs::create_directories(fs::path(cache).parent_path());
    Bitmap old;
    old.allocate(16, 9);
    old.save(cache);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(cache, now - std::chrono::hours(2));
    fs::last_write_time(object, now - std::chrono::hours(1));

    const auto r = run(m_folder);
    EXPECT_EQ(m_renders, 1);
    ASSERT_TRUE(r->shown[0]->thumbnail);
    EXPECT_EQ(r->shown[0]->thumbnail->width(), 256);
    EXPECT_EQ(identifyInt("%w", cache), 256);
    EXPECT_EQ(identifyInt("%h", cache), 256);
    // Only the cache file itself is left in its folder.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(cache).parent_path()))
        files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{"Box.obj.png"});

    // A cache file newer than its object is used.
    m_renders = 0;
    run(m_folder);
    EXPECT_EQ(m_renders, 0);
}

TEST_F(ObjectsLoad, AnUnwritableCacheIsAnErrorAndTheThumbnailIsNotKept)
{
    const std::string object = m_folder + "/Teapot.obj";
    writeCube(object);
    // A file where the cache folder should be.
    const fs::path folder = fs::path(cacheFile(object)).parent_path();
    fs::create_directories(folder.parent_path());
    ASSERT_TRUE(lxtest::writeFileBytes(folder.string(), "in the way"));

    const auto r = run(m_folder);
    EXPECT_EQ(m_renders, 1);
    ASSERT_EQ(r->shown.size(), 1u);
    EXPECT_EQ(r->shown[0]->name, L"Teapot");
    EXPECT_FALSE(r->shown[0]->thumbnail);
    ASSERT_EQ(r->errors.size(), 1u);
    EXPECT_TRUE(r->errors[0]->isAbortable());
}

TEST_F(ObjectsLoad, AbortInTheFirstErrorLeavesOnlyAnEmptyDelivery)
{
    ASSERT_TRUE(lxtest::writeFileBytes(m_folder + "/a-broken.obj", ""));
    writeCube(m_folder + "/b-good.obj");
    const auto r = run(m_folder, true);
    ASSERT_EQ(r->errors.size(), 1u);
    ASSERT_EQ(r->deliveries.size(), 1u);
    EXPECT_FALSE(r->deliveries.front().continued);
    EXPECT_TRUE(r->deliveries.front().list->empty());
    EXPECT_EQ(m_renders, 0) << "nothing is read after the Abort";
    EXPECT_EQ(r->statuses.back().first, 2);
}

// Calls loadFile as the folder scan does, for a file listed but gone since.
class VanishingObjectFileController : public LoadObjectsController {
public:
    using LoadObjectsController::LoadObjectsController;
    void loadListed(const std::wstring& path) { loadFile(path, false); }
};

TEST_F(ObjectsLoad, AnObjectThatVanishedBeforeItWasReadIsAnAbortableNotFoundError)
{
    ObjectsRecorder r;
    auto listSignals = std::make_shared<ObjectsControl::Signals>();
    r.attach(*listSignals);
    VanishingObjectFileController controller(wide(m_folder), listSignals);
    const std::wstring gone = wide(m_folder + "/gone.obj");
    controller.loadListed(gone);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(r.errors[0]->isAbortable());
    const auto* error =
        dynamic_cast<const Libraries::Basics::Exceptions::FilesystemException*>(r.errors[0]->exception().get());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), Libraries::Basics::Exceptions::FilesystemExceptionCode::FileNotFound);
    EXPECT_NE(std::string(error->what()).find("gone.obj"), std::string::npos) << error->what();
    EXPECT_EQ(r.statuses, (std::vector<std::pair<int, std::wstring>>{{1, gone}}));
}

TEST_F(ObjectsLoad, TheControlLoadsOnItsThreadAndALaterLoadReplacesTheFirst)
{
    writeCube(m_folder + "/one.obj");
    const std::string other = m_dir.file("other");
    fs::create_directories(other);
    writeCube(other + "/two.obj");

    ObjectsControl control;
    ObjectsRecorder r;
    r.attach(*control.listSignals());
    control.load(wide(m_folder));
    control.load(wide(other));
    // The second run ends last; the pane then shows its objects only.
    ASSERT_TRUE(r.waitForRunOf(wide(other)));
    control.stop();
    EXPECT_EQ(r.names(), std::vector<std::wstring>{L"two"});
    EXPECT_EQ(r.statuses.back().first, 2);
}

} // namespace
