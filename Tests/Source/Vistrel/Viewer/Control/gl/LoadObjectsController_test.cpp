// The objects load controller on folders of OBJ files made here (and
// Debian's mug, when installed): what a folder lists, the statuses and
// deliveries of a run, the thumbnail cache (written once, read afterwards),
// names that end in "obj" without the extension, and unreadable meshes.
// What it does as the environments controller does is tested over both
// (FolderLoad_test.cpp). Thumbnails are rendered with the engine's hidden
// context (Mesa's llvmpipe); ImageMagick's identify checks the PNGs.

#include <Viewer/Control/Objects/LoadObjectsController.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <LUMERIX/mview/SceneObject.h>

#include "FolderLoadFixture.h"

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

using folderloadtest::writeCube;

class ObjectsLoad : public folderloadtest::FolderLoad<folderloadtest::Objects> {};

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
    EXPECT_EQ(m_log.renders, 2);
    // The mesh handed to the renderer is named after the file's stem and
    // drawn from both sides.
    EXPECT_EQ(m_log.names, (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(m_log.doubleSided);

    const std::vector<std::pair<int, std::wstring>> statuses{{0, L""},
                                                             {1, wide(m_folder)},
                                                             {1, wide(m_folder + "/a.OBJ")},
                                                             {1, wide(m_folder + "/b.obj")},
                                                             {2, L""}};
    EXPECT_EQ(r->statuses, statuses);
    ASSERT_EQ(r->deliveries.size(), 1u);
    EXPECT_FALSE(r->deliveries.front().continued);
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
    EXPECT_EQ(m_log.renders, 0);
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
    EXPECT_EQ(m_log.renders, 1);
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(identifyInt("%w", cache), 256);
    EXPECT_EQ(identifyInt("%h", cache), 256);
    EXPECT_EQ(lxtest::identify("%[channels]", cache), "srgba");
    EXPECT_EQ(lxtest::identify("%[fx:int(255*p{0,0}.a)]", cache), "0");
    EXPECT_EQ(lxtest::identify("%[fx:int(255*p{128,128}.a)]", cache), "255");
    const fs::path renders = fs::path(lxtest::binaryDir()) / "Tests" / "renders";
    fs::create_directories(renders);
    fs::copy_file(cache, renders / "ObjectCacheThumbnail.png", fs::copy_options::overwrite_existing);

    m_log.renders = 0;
    const auto second = run(m_folder);
    EXPECT_EQ(m_log.renders, 0);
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
    m_log.renders = 0;
    run(m_folder);
    EXPECT_EQ(m_log.renders, 1);
    EXPECT_TRUE(fs::exists(cache));
}

} // namespace
