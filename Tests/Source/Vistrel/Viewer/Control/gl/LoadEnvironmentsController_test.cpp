// The environments control and its load controller on folders of maps made
// here: an 8-bit image under a map's name, the channels of the maps read,
// the gated rendering and a stop during a thumbnail. What it does as the
// objects controller does is tested over both (FolderLoad_test.cpp).
// Thumbnails are rendered with the engine's hidden context (Mesa's llvmpipe).

#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/Control/Environments/LoadEnvironmentsController.h>
#include <Viewer/Control/Base/StartGate.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>

#include "FolderLoadFixture.h"

#include <TestSupport.h>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Libraries::Basics::Images::Bitmap;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorList;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr;
using Vistrel::Viewer::Control::Environments::EnvironmentsControl;
using Vistrel::Viewer::Control::Environments::LoadEnvironmentsController;
using listcontroltest::wide;
namespace fs = std::filesystem;

using EnvironmentsRecorder = ListControlRecorder<EnvironmentDescriptorList>;
using folderloadtest::gradientMap;
using folderloadtest::writeExr;
using folderloadtest::writeHdr;

class EnvironmentsLoad : public folderloadtest::FolderLoad<folderloadtest::Environments> {};

TEST_F(EnvironmentsLoad, AnEightBitImageUnderAMapNameIsAFileFormatError)
{
    // A PNG named like a map: read, but only as an 8-bit image.
    Bitmap png;
    png.allocate(8, 8);
    png.save(m_folder + "/photo.exr.png");
    fs::rename(m_folder + "/photo.exr.png", m_folder + "/photohdr");
    EXPECT_THROW(LoadEnvironmentsController::loadEnvironmentTexture(wide(m_folder + "/photohdr")),
                 Libraries::Basics::Exceptions::FileFormatException);
}

// A map of 1.3 KB whose header declares 65,536 x 32,768 pixels (within the
// extents a texture may have, far beyond an environment map) is refused from
// its header: one error that names it as too large to open, nothing
// rendered, no cache file. The same for a Radiance file of a few bytes.
TEST_F(EnvironmentsLoad, AMapDeclaringMorePixelsThanAnEnvironmentNeedsIsNamedTooLarge)
{
    const std::string exr = m_dir.file("exr") + "/Huge.exr";
    fs::create_directories(fs::path(exr).parent_path());
    // DWAB keeps 256 rows a chunk, so the declared window's offset table
    // (128 entries) fits in the file and the reader's own size checks pass.
    const int dwab = 9;
    LUMERIX::utils::ImageHeaderInfo header;
    header.channelNames = {"R", "G", "B"};
    ASSERT_TRUE(LUMERIX::utils::SaveOpenEXR(wide(exr), gradientMap(64, 32, 3), header, dwab));
    std::string bytes = lxtest::readFileBytes(exr);
    // The data window: its attribute's name and type, the size 16, then
    // xMin, yMin, xMax, yMax as little-endian 32-bit numbers.
    const std::string attribute("dataWindow\0box2i\0\x10\0\0\0", 21);
    const std::size_t at = bytes.find(attribute);
    ASSERT_NE(at, std::string::npos);
    const auto put = [&](std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + std::size_t(i)] = char(v >> (8 * i));
    };
    put(at + attribute.size() + 8, 65535);
    put(at + attribute.size() + 12, 32767);
    bytes.resize(std::max<std::size_t>(bytes.size(), 1300), '\0');
    ASSERT_TRUE(lxtest::writeFileBytes(exr, bytes));

    const std::string hdr = m_dir.file("hdr") + "/Huge.hdr";
    fs::create_directories(fs::path(hdr).parent_path());
    ASSERT_TRUE(lxtest::writeFileBytes(hdr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 32768 +X 65536\n" +
                                                std::string(64, '\x02')));

    for (const std::string& map : {exr, hdr}) {
        SCOPED_TRACE(map);
        m_log.renders = 0;
        const auto r = run(fs::path(map).parent_path().string());
        ASSERT_EQ(r->errors.size(), 1u);
        const auto* error = dynamic_cast<const Libraries::Basics::Exceptions::FilesystemException*>(
            r->errors[0]->exception().get());
        ASSERT_TRUE(error) << r->errors[0]->exception()->what();
        EXPECT_EQ(error->path(), wide(map));
        EXPECT_NE(std::string(error->what()).find("is too large to open"), std::string::npos) << error->what();
        EXPECT_EQ(m_log.renders, 0);
        ASSERT_EQ(r->shown.size(), 1u);
        EXPECT_FALSE(r->shown[0]->thumbnail);
        EXPECT_FALSE(fs::exists(cacheFile(map)));
    }
}

TEST_F(EnvironmentsLoad, ChannelCountsOfMaps)
{
    struct Case {
        std::size_t channels;
        bool accepted;
        std::size_t loaded;
    };
    // Grey maps get three equal channels; more than four are refused.
    const Case cases[] = {{1, true, 3}, {3, true, 3}, {4, true, 4}, {5, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string path = m_dir.file("c" + std::to_string(c.channels) + ".exr");
        writeExr(path, c.channels);
        if (!c.accepted) {
            EXPECT_THROW(LoadEnvironmentsController::loadEnvironmentTexture(wide(path)),
                         Libraries::Basics::Exceptions::FileFormatException);
            continue;
        }
        const auto texture = LoadEnvironmentsController::loadEnvironmentTexture(wide(path));
        ASSERT_EQ(texture->floatImage().channels(), c.loaded);
        const float* texel = texture->floatImage().texel(3, 5);
        if (c.channels == 1) {
            EXPECT_EQ(texel[0], texel[1]);
            EXPECT_EQ(texel[0], texel[2]);
        }
        EXPECT_NEAR(texel[0], gradientMap(64, 32, c.channels).texel(3, 5)[0], 1e-6);
    }
}

namespace {

using GatedEnvironmentsRun = folderloadtest::GatedRun<folderloadtest::Environments>;

} // namespace

// With a gate, the listing goes out at once, maps without a thumbnail on
// disk marked as waiting for theirs; nothing is rendered and the run does
// not end until the gate opens. Then each missing thumbnail comes as a copy
// of its descriptor, and the run ends.
TEST_F(EnvironmentsLoad, WithAClosedGateTheListComesFirstAndThumbnailsFollowWhenItOpens)
{
    writeExr(m_folder + "/a.exr");
    writeExr(m_folder + "/b.exr");
    writeExr(m_folder + "/c.exr");
    // b has a side file: its thumbnail is there at once.
    {
        Bitmap side;
        side.allocate(64, 36);
        side.save(m_folder + "/b.exr.png");
    }
    auto gate = std::make_shared<Vistrel::Viewer::Control::Base::StartGate>();
    GatedEnvironmentsRun run(m_folder, gate, m_log);

    ASSERT_TRUE(run.waitForDeliveries(1));
    ASSERT_EQ(run.recorder.deliveries.size(), 1u);
    const auto& listing = *run.recorder.deliveries[0].list;
    EXPECT_FALSE(run.recorder.deliveries[0].continued);
    ASSERT_EQ(listing.size(), 3u);
    for (const auto& d : listing) {
        const bool side = d->name == L"b";
        EXPECT_EQ(bool(d->thumbnail), side) << d->path;
        EXPECT_EQ(d->thumbnailPending, !side) << d->path;
    }
    EXPECT_EQ(m_log.renders, 0);
    for (const auto& status : run.recorder.statuses)
        EXPECT_NE(status.first, 2);

    gate->open();
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(m_log.renders, 2);
    ASSERT_EQ(run.recorder.deliveries.size(), 3u);
    std::vector<std::wstring> rendered;
    for (std::size_t i = 1; i < 3; ++i) {
        const auto& delivery = run.recorder.deliveries[i];
        EXPECT_TRUE(delivery.continued);
        ASSERT_EQ(delivery.list->size(), 1u);
        const auto& d = delivery.list->front();
        rendered.push_back(d->name);
        EXPECT_EQ(d->path, wide(m_folder + "/" + fs::path(d->path).filename().string()));
        EXPECT_FALSE(d->thumbnailPending);
        ASSERT_TRUE(d->thumbnail);
        EXPECT_EQ(d->thumbnail->width(), 800);
        EXPECT_TRUE(fs::exists(cacheFile(m_folder + "/" + fs::path(d->path).filename().string())));
    }
    EXPECT_EQ(rendered, (std::vector<std::wstring>{L"a", L"c"}));
    // The descriptors handed over first were not changed.
    for (const auto& d : listing)
        EXPECT_EQ(bool(d->thumbnail), d->name == L"b");
    EXPECT_EQ(run.recorder.statuses.back().first, 2);
}

// A run waiting for the gate ends at once when it is stopped (the window
// shutting down) or aborted (a new load), without rendering.
TEST_F(EnvironmentsLoad, AStopOrAbortWhileWaitingForTheGateEndsTheRunWithoutRendering)
{
    writeExr(m_folder + "/a.exr");
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "abort");
        auto gate = std::make_shared<Vistrel::Viewer::Control::Base::StartGate>();
        GatedEnvironmentsRun run(m_folder, gate, m_log);
        ASSERT_TRUE(run.waitForDeliveries(1));
        if (stop)
            run.controller->stop();
        else
            run.controller->abort();
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(m_log.renders, 0);
        EXPECT_EQ(run.recorder.deliveries.size(), 1u);
        EXPECT_EQ(run.recorder.statuses.back().first, 2);
    }
}

// A stop while the control renders a thumbnail of a large map (seconds of
// filtering on an idle machine, many more on a busy one) ends the rendering:
// the thread ends within the stop's own limit, and the canceled thumbnail is
// neither an error nor kept.
TEST_F(EnvironmentsLoad, AStopDuringAThumbnailCancelsItsRenderingWithinTheStopsLimit)
{
    for (const char* name : {"a", "b", "c"})
        writeExr(m_folder + "/" + name + ".exr", 3, 2048, 1024);
    EnvironmentsControl control;
    EnvironmentsRecorder r;
    r.attach(*control.listSignals());
    control.load(wide(m_folder));
    // A first thumbnail written: the next one renders now. Polled, as the
    // file appears without a signal.
    auto written = [&] {
        int n = 0;
        for (const char* name : {"a", "b", "c"})
            n += fs::exists(cacheFile(m_folder + "/" + name + ".exr")) ? 1 : 0;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (written() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(written(), 0);
    EXPECT_TRUE(control.stop()) << "the thread ended within the stop's limit";
    EXPECT_LT(written(), 3);
    EXPECT_TRUE(r.errors.empty());
}

} // namespace
