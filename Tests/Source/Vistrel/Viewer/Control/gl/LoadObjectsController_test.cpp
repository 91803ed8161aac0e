// The objects load controller on folders of OBJ files made here: names that
// end in "obj" without the extension, and with a start gate the listing
// first and the thumbnails once it opens. What it does as the environments
// controller does is tested over both (FolderLoad_test.cpp).

#include <Viewer/Control/Objects/LoadObjectsController.h>
#include <Viewer/Control/Base/StartGate.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Images/Bitmap.h>

#include "FolderLoadFixture.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using folderloadtest::writeCube;
using listcontroltest::wide;
using GatedObjectsRun = folderloadtest::GatedRun<folderloadtest::Objects>;
using Libraries::Basics::Images::Bitmap;

class ObjectsLoad : public folderloadtest::FolderLoad<folderloadtest::Objects> {};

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

// With a gate, the listing goes out at once with the thumbnails found on
// disk; nothing is rendered and the run does not end until the gate opens.
// Then each missing thumbnail comes as a copy of its descriptor (written to
// the cache), and the run ends. A stop while waiting ends the run without
// rendering.
TEST_F(ObjectsLoad, WithAClosedGateTheListComesFirstAndThumbnailsFollowWhenItOpens)
{
    writeCube(m_folder + "/a.obj");
    writeCube(m_folder + "/b.obj");
    {
        Bitmap side;
        side.allocate(64, 64);
        side.save(m_folder + "/b.obj.png");
    }
    auto gate = std::make_shared<Vistrel::Viewer::Control::Base::StartGate>();
    {
        GatedObjectsRun run(m_folder, gate, m_log);
        ASSERT_TRUE(run.waitForDeliveries(1));
        ASSERT_EQ(run.recorder.deliveries.size(), 1u);
        const auto listing = run.recorder.deliveries[0].list;
        EXPECT_FALSE(run.recorder.deliveries[0].continued);
        ASSERT_EQ(listing->size(), 2u);
        for (const auto& d : *listing)
            EXPECT_EQ(bool(d->thumbnail), d->name == L"b") << d->filePath;
        EXPECT_EQ(m_log.renders, 0);
        EXPECT_FALSE(fs::exists(cacheFile(m_folder + "/a.obj")));
        for (const auto& status : run.recorder.statuses)
            EXPECT_NE(status.first, 2);

        gate->open();
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(m_log.renders, 1);
        ASSERT_EQ(run.recorder.deliveries.size(), 2u);
        const auto& later = run.recorder.deliveries[1];
        EXPECT_TRUE(later.continued);
        ASSERT_EQ(later.list->size(), 1u);
        const auto& a = later.list->front();
        EXPECT_EQ(a->name, L"a");
        EXPECT_EQ(a->filePath, wide(m_folder + "/a.obj"));
        ASSERT_TRUE(a->thumbnail);
        EXPECT_EQ(a->thumbnail->width(), 256);
        EXPECT_TRUE(fs::exists(cacheFile(m_folder + "/a.obj")));
        // The descriptor handed over first was not changed.
        for (const auto& d : *listing)
            EXPECT_EQ(bool(d->thumbnail), d->name == L"b");
        EXPECT_EQ(run.recorder.statuses.back().first, 2);
    }

    writeCube(m_folder + "/c.obj");
    auto closed = std::make_shared<Vistrel::Viewer::Control::Base::StartGate>();
    GatedObjectsRun waiting(m_folder, closed, m_log);
    ASSERT_TRUE(waiting.waitForDeliveries(1));
    waiting.controller->stop();
    ASSERT_TRUE(waiting.waitForEnd());
    EXPECT_EQ(m_log.renders, 1);
    EXPECT_EQ(waiting.recorder.deliveries.size(), 1u);
    EXPECT_FALSE(fs::exists(cacheFile(m_folder + "/c.obj")));
}

} // namespace
