// Objects loaded by the scenes control carry a rendered thumbnail unless the
// request skips them.
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include "../../Control/ControlTestSupport.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <fstream>
#include <mutex>

namespace {

using namespace Libraries::ViewerLibrary::Control;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr;

// Writes a small box mesh to a temporary file and has one control load it twice, first with
// thumbnails and then with skipThumbnails set. The handlers collect each delivered batch and count
// the Finished statuses; the checks start once the second is logged, and compare the batches by
// request order.
TEST(LoadObjectsThumbnails, EveryLoadedObjectCarriesAThumbnailUnlessSkipped)
{
    lxtest::TempDir dir;
    const std::string file = dir.file("quad box.obj");
    {
        // The inner scope closes the stream, so the vertices and faces are flushed to disk before
        // the control reads them.
        std::ofstream out(file);
        for (int i = 0; i < 8; ++i)
            out << "v " << ((i & 1) ? 40 : 0) << ' ' << ((i & 2) ? 60 : 0) << ' ' << ((i & 4) ? 80 : 0) << '\n';
        out << "f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";
    }
    controltest::EventLog log;
    std::mutex mutex;
    std::vector<SceneObjectDescriptorListPtr> batches;
    int finished = 0;
    // Declared after the log, mutex and batches its handlers capture by reference, so it is
    // destroyed before them.
    ScenesControl control;
    control.objectsLoaded().connect([&](SceneObjectDescriptorListPtr objects, bool, bool, Data::SceneRequestPtr) {
        std::lock_guard<std::mutex> lock(mutex);
        batches.push_back(objects);
    });
    control.loadStatusChanged().connect([&](Data::SceneStatusPtr s) {
        if (s->state == Data::SceneStatus::Finished)
            log.add("finished " + std::to_string(++finished));
    });
    for (const bool skip : {false, true}) {
        auto files = std::make_shared<Data::SceneRequest::PathList>();
        files->push_back(std::make_shared<boost::filesystem::path>(file));
        auto request = std::make_shared<Data::SceneRequest>(Data::SceneRequest::LoadObjectFiles, files);
        request->skipThumbnails = skip;
        control.loadObjects(request);
    }
    log.waitFor("finished 2");
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(batches[0]->size(), 1u);
    const auto& thumbnail = batches[0]->front()->thumbnail;
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->width(), 256);
    EXPECT_EQ(thumbnail->height(), 256);
    ASSERT_EQ(batches[1]->size(), 1u);
    EXPECT_EQ(batches[1]->front()->thumbnail, nullptr);
}

} // namespace
