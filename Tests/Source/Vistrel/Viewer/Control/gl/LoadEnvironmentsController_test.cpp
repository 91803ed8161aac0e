// The environments control and its load controller on folders of maps made
// here: what a folder lists, the statuses and deliveries of a run, the
// thumbnail cache (written once, read afterwards, rendered again when older
// than its map), side files, unreadable maps and unwritable caches, and
// Abort from an error. Thumbnails are rendered with the engine's hidden
// context (Mesa's llvmpipe); ImageMagick's identify checks the PNG files.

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

#include "ListControlRecorder.h"

#include <TestSupport.h>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <atomic>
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
using Libraries::Basics::Images::BitmapPtr;
using Libraries::Control::Messages::ErrorMessagePtr;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptor;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorList;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr;
using Vistrel::Viewer::Control::Environments::EnvironmentsControl;
using Vistrel::Viewer::Control::Environments::LoadEnvironmentsController;
using listcontroltest::identifyInt;
using listcontroltest::wide;
namespace fs = std::filesystem;

using EnvironmentsRecorder = ListControlRecorder<EnvironmentDescriptorList>;

// A map with `channels` float channels whose rows run from bright (row 0,
// the top of the file) to dark.
LUMERIX::utils::Texture<float> gradientMap(std::size_t width, std::size_t height, std::size_t channels)
{
    LUMERIX::utils::Texture<float> t;
    t.resize(width, height, 1, channels);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < channels; ++c)
                t.texel(x, y)[c] = 4.0f * std::pow(0.005f, float(y) / float(height - 1)) * (1.0f - 0.1f * float(c));
    return t;
}

void writeExr(const std::string& path, std::size_t channels = 3, std::size_t width = 64, std::size_t height = 32)
{
    LUMERIX::utils::ImageHeaderInfo header;
    const char* const names[] = {"R", "G", "B", "A", "Z"};
    for (std::size_t c = 0; c < channels; ++c)
        header.channelNames.push_back(channels == 1 ? "Y" : names[c]);
    ASSERT_TRUE(LUMERIX::utils::SaveOpenEXR(wide(path), gradientMap(width, height, channels), header, 0));
}

void writeHdr(const std::string& path)
{
    ASSERT_TRUE(LUMERIX::utils::saveImageFreeImage(wide(path), gradientMap(64, 32, 3)));
}

// ImageMagick's reading of a file: width and height by identifyInt, and the
// mean brightness (0 to 1) of a row.
double rowBrightness(const std::string& png, int x, int y)
{
    return std::stod(lxtest::identify("%[fx:p{" + std::to_string(x) + "," + std::to_string(y) + "}.intensity]", png));
}

class EnvironmentsLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The per-user data location (and so the thumbnail cache) lies in the
        // scratch folder.
        const char* old = std::getenv("XDG_DATA_HOME");
        m_oldDataHome = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", m_dir.file("data").c_str(), 1);
        m_folder = m_dir.file("maps");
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
    std::unique_ptr<EnvironmentsRecorder> run(const std::string& folder, bool abortOnError = false)
    {
        auto recorder = std::make_unique<EnvironmentsRecorder>();
        recorder->abortOnError = abortOnError;
        auto listSignals = std::make_shared<EnvironmentsControl::Signals>();
        recorder->attach(*listSignals);
        // A clock that stands still: the run delivers once, at its end,
        // however long rendering takes on this machine.
        LoadEnvironmentsController controller(
            wide(folder), listSignals, [] { return std::chrono::steady_clock::time_point(); },
            [this](const std::shared_ptr<LUMERIX::mview::Texture>& map, int width, int height) {
                ++m_renders;
                return Libraries::Scenes::renderEnvironmentThumbnail(map, width, height);
            });
        controller.run();
        return recorder;
    }

    std::string cacheFile(const std::string& map) const
    {
        return fs::path(LoadEnvironmentsController::cacheFilePath(wide(map))).string();
    }

    lxtest::TempDir m_dir;
    std::optional<std::string> m_oldDataHome;
    std::string m_folder;
    std::atomic<int> m_renders{0};
};

TEST_F(EnvironmentsLoad, AFolderListsItsExrAndHdrFilesOnly)
{
    writeExr(m_folder + "/a.EXR");
    writeHdr(m_folder + "/b.hdr");
    writeExr(m_folder + "/c.exr.bak");
    fs::create_directories(m_folder + "/d.exr");
    writeExr(m_folder + "/d.exr/inner.exr");

    const auto r = run(m_folder);

    ASSERT_EQ(r->shown.size(), 2u);
    for (const auto& [name, file] : {std::pair{L"a", "a.EXR"}, std::pair{L"b", "b.hdr"}}) {
        const EnvironmentDescriptor* d = r->named(name);
        ASSERT_TRUE(d) << file;
        EXPECT_EQ(d->path, wide(m_folder + "/" + file));
        EXPECT_FALSE(d->pointLight);
        ASSERT_TRUE(d->thumbnail) << file;
        EXPECT_EQ(d->thumbnail->width(), 800);
        EXPECT_EQ(d->thumbnail->height(), 450);
    }
    EXPECT_TRUE(r->errors.empty());
    EXPECT_EQ(m_renders, 2);

    const std::vector<std::pair<int, std::wstring>> statuses{{0, L""},
                                                             {1, wide(m_folder)},
                                                             {1, wide(m_folder + "/a.EXR")},
                                                             {1, wide(m_folder + "/b.hdr")},
                                                             {2, L""}};
    EXPECT_EQ(r->statuses, statuses);
    ASSERT_EQ(r->deliveries.size(), 1u);
    EXPECT_FALSE(r->deliveries.front().continued);
}

TEST_F(EnvironmentsLoad, NothingToListGivesOneEmptyFirstDeliveryWithoutError)
{
    writeExr(m_folder + "/single.exr");
    struct Case {
        std::string path;
        std::vector<int> states;
    };
    const Case cases[] = {
        {m_dir.file("empty"), {0, 1, 2}},
        {m_dir.file("missing"), {0, 2}},
        // A map given by itself: the pane loads folders only.
        {m_folder + "/single.exr", {0, 2}},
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

TEST_F(EnvironmentsLoad, MapsThatAreNoFloatImagesAreListedWithoutThumbnailAfterOneError)
{
    struct Case {
        const char* file;
        std::string bytes;
        std::wstring name;
    };
    // "studiohdr" matches the pattern as a whole; without an EXR or HDR
    // ending it goes to the 8-bit reader, which does not take text.
    const Case cases[] = {{"studiohdr", "plain text, no image", L"studiohdr"},
                          {"x.exr", "not an OpenEXR file", L"x"},
                          {"y.hdr", "#?RADIANCE\nbroken", L"y"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string folder = m_dir.file(std::string("one-") + c.file);
        fs::create_directories(folder);
        ASSERT_TRUE(lxtest::writeFileBytes(folder + "/" + c.file, c.bytes));
        const auto r = run(folder);
        ASSERT_EQ(r->shown.size(), 1u);
        EXPECT_EQ(r->shown[0]->name, c.name);
        EXPECT_FALSE(r->shown[0]->thumbnail);
        ASSERT_EQ(r->errors.size(), 1u);
        EXPECT_TRUE(r->errors[0]->isAbortable());
        EXPECT_FALSE(fs::exists(cacheFile(folder + "/" + c.file)));
    }
    EXPECT_EQ(m_renders, 0);
}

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

TEST_F(EnvironmentsLoad, TheFirstLoadWritesTheCacheTheSecondRendersNothing)
{
    LXTEST_REQUIRE_PROGRAM("identify");
    const std::string map = m_folder + "/Gradient.exr";
    writeExr(map, 3, 256, 128);
    const std::string cache = cacheFile(map);
    EXPECT_EQ(fs::path(cache).filename(), "Gradient.exr.png");
    EXPECT_EQ(fs::path(cache).parent_path().filename(), "Environments");
    ASSERT_FALSE(fs::exists(cache));

    const auto first = run(m_folder);
    EXPECT_EQ(m_renders, 1);
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(identifyInt("%w", cache), 800);
    EXPECT_EQ(identifyInt("%h", cache), 450);
    // The right way up: the map's bright top shows at the top of the PNG.
    EXPECT_GT(rowBrightness(cache, 400, 40), rowBrightness(cache, 400, 410) + 0.1);
    // Kept as a test artefact.
    const fs::path renders = fs::path(lxtest::binaryDir()) / "Tests" / "renders";
    fs::create_directories(renders);
    fs::copy_file(cache, renders / "EnvironmentCacheThumbnail.png", fs::copy_options::overwrite_existing);

    m_renders = 0;
    const auto second = run(m_folder);
    EXPECT_EQ(m_renders, 0);
    ASSERT_EQ(second->shown.size(), 1u);
    ASSERT_TRUE(second->shown[0]->thumbnail);
    ASSERT_TRUE(first->shown[0]->thumbnail);
    // The cached thumbnail is the rendered one, in the same row order.
    for (const auto& [x, y] : {std::pair{400, 20}, std::pair{10, 440}, std::pair{700, 225}}) {
        const auto a = first->shown[0]->thumbnail->pixelColor(x, y);
        const auto b = second->shown[0]->thumbnail->pixelColor(x, y);
        EXPECT_EQ(a.red, b.red) << x << "," << y;
        EXPECT_EQ(a.green, b.green) << x << "," << y;
        EXPECT_EQ(a.blue, b.blue) << x << "," << y;
    }

    // Without the cache file the next load renders and writes it again.
    fs::remove(cache);
    m_renders = 0;
    run(m_folder);
    EXPECT_EQ(m_renders, 1);
    EXPECT_TRUE(fs::exists(cache));
}

TEST_F(EnvironmentsLoad, ASideFileIsUsedAsItIsAndNoCacheFileWritten)
{
    const std::string map = m_folder + "/X.exr";
    writeExr(map);
    Bitmap side;
    side.allocate(64, 36);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 36; ++y)
            side.setPixelColor(x, y, {y < 18 ? 200 : 20, 0, 0, 255}); // row 0 is the bottom of the file
    side.save(map + ".png");

    const auto r = run(m_folder);
    EXPECT_EQ(m_renders, 0);
    ASSERT_EQ(r->shown.size(), 1u);
    ASSERT_TRUE(r->shown[0]->thumbnail);
    EXPECT_EQ(r->shown[0]->thumbnail->width(), 64);
    EXPECT_EQ(r->shown[0]->thumbnail->height(), 36);
    // Turned into the rendered thumbnails' row order: row 0 the top.
    EXPECT_EQ(r->shown[0]->thumbnail->pixelColor(5, 0).red, 20);
    EXPECT_EQ(r->shown[0]->thumbnail->pixelColor(5, 35).red, 200);
    EXPECT_FALSE(fs::exists(cacheFile(map)));
    EXPECT_TRUE(r->errors.empty());
}

TEST_F(EnvironmentsLoad, ACacheFileOlderThanItsMapIsRenderedAgainAndReplaced)
{
    LXTEST_REQUIRE_PROGRAM("identify");
    const std::string map = m_folder + "/Studio.exr";
    writeExr(map);
    const std::string cache = cacheFile(map);
    fs::create_directories(fs::path(cache).parent_path());
    Bitmap old;
    old.allocate(16, 9);
    old.save(cache);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(cache, now - std::chrono::hours(2));
    fs::last_write_time(map, now - std::chrono::hours(1));

    const auto r = run(m_folder);
    EXPECT_EQ(m_renders, 1);
    ASSERT_TRUE(r->shown[0]->thumbnail);
    EXPECT_EQ(r->shown[0]->thumbnail->width(), 800);
    EXPECT_EQ(identifyInt("%w", cache), 800);
    EXPECT_EQ(identifyInt("%h", cache), 450);
    // Only the cache file itself is left in its folder.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(cache).parent_path()))
        files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{"Studio.exr.png"});

    // A cache file newer than its map is used.
    m_renders = 0;
    run(m_folder);
    EXPECT_EQ(m_renders, 0);
}

TEST_F(EnvironmentsLoad, AnUnwritableCacheIsAnErrorAndTheThumbnailIsNotKept)
{
    const std::string map = m_folder + "/Courtyard.exr";
    writeExr(map);
    // A file where the cache folder should be.
    const fs::path folder = fs::path(cacheFile(map)).parent_path();
    fs::create_directories(folder.parent_path());
    ASSERT_TRUE(lxtest::writeFileBytes(folder.string(), "in the way"));

    const auto r = run(m_folder);
    EXPECT_EQ(m_renders, 1);
    ASSERT_EQ(r->shown.size(), 1u);
    EXPECT_EQ(r->shown[0]->name, L"Courtyard");
    EXPECT_FALSE(r->shown[0]->thumbnail);
    ASSERT_EQ(r->errors.size(), 1u);
    EXPECT_TRUE(r->errors[0]->isAbortable());
}

TEST_F(EnvironmentsLoad, AbortInTheFirstErrorLeavesOnlyAnEmptyDelivery)
{
    ASSERT_TRUE(lxtest::writeFileBytes(m_folder + "/a-broken.exr", "not an image"));
    writeExr(m_folder + "/b-good.exr");
    const auto r = run(m_folder, true);
    ASSERT_EQ(r->errors.size(), 1u);
    ASSERT_EQ(r->deliveries.size(), 1u);
    EXPECT_FALSE(r->deliveries.front().continued);
    EXPECT_TRUE(r->deliveries.front().list->empty());
    EXPECT_EQ(m_renders, 0) << "nothing is read after the Abort";
    EXPECT_EQ(r->statuses.back().first, 2);
}

// Calls loadFile as the folder scan does, for a file listed but gone since.
class VanishingMapFileController : public LoadEnvironmentsController {
public:
    using LoadEnvironmentsController::LoadEnvironmentsController;
    void loadListed(const std::wstring& path) { loadFile(path, false); }
};

TEST_F(EnvironmentsLoad, AMapThatVanishedBeforeItWasReadIsAnAbortableNotFoundError)
{
    EnvironmentsRecorder r;
    auto listSignals = std::make_shared<EnvironmentsControl::Signals>();
    r.attach(*listSignals);
    VanishingMapFileController controller(wide(m_folder), listSignals);
    const std::wstring gone = wide(m_folder + "/gone.exr");
    controller.loadListed(gone);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(r.errors[0]->isAbortable());
    const auto* error =
        dynamic_cast<const Libraries::Basics::Exceptions::FilesystemException*>(r.errors[0]->exception().get());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), Libraries::Basics::Exceptions::FilesystemExceptionCode::FileNotFound);
    EXPECT_NE(std::string(error->what()).find("gone.exr"), std::string::npos) << error->what();
    EXPECT_EQ(r.statuses, (std::vector<std::pair<int, std::wstring>>{{1, gone}}));
    EXPECT_EQ(m_renders, 0);
}

namespace {

// A gated load run on a thread of its own, with a renderer that counts, and
// a wait for the deliveries the test expects.
class GatedRun {
public:
    GatedRun(const std::string& folder, std::shared_ptr<Vistrel::Viewer::Control::Base::StartGate> gate,
             std::atomic<int>& renders)
        : m_signals(std::make_shared<EnvironmentsControl::Signals>())
    {
        recorder.attach(*m_signals);
        m_signals->loaded.connect([this](const EnvironmentDescriptorListPtr&, bool) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_deliveries;
            }
            m_changed.notify_all();
        });
        controller = std::make_shared<LoadEnvironmentsController>(
            wide(folder), m_signals, [] { return std::chrono::steady_clock::time_point(); },
            [&renders](const std::shared_ptr<LUMERIX::mview::Texture>& map, int width, int height) {
                ++renders;
                return Libraries::Scenes::renderEnvironmentThumbnail(map, width, height);
            },
            std::move(gate));
        m_done = std::async(std::launch::async, [c = controller] { c->run(); });
    }
    ~GatedRun()
    {
        controller->stop();
        m_done.wait();
    }

    bool waitForDeliveries(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2), [&] { return m_deliveries >= n; });
    }
    bool waitForEnd() { return m_done.wait_for(std::chrono::minutes(2)) == std::future_status::ready; }

    EnvironmentsRecorder recorder;
    std::shared_ptr<LoadEnvironmentsController> controller;

private:
    std::shared_ptr<EnvironmentsControl::Signals> m_signals;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_deliveries = 0;
    std::future<void> m_done;
};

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
    GatedRun run(m_folder, gate, m_renders);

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
    EXPECT_EQ(m_renders, 0);
    for (const auto& status : run.recorder.statuses)
        EXPECT_NE(status.first, 2);

    gate->open();
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(m_renders, 2);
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
        GatedRun run(m_folder, gate, m_renders);
        ASSERT_TRUE(run.waitForDeliveries(1));
        if (stop)
            run.controller->stop();
        else
            run.controller->abort();
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(m_renders, 0);
        EXPECT_EQ(run.recorder.deliveries.size(), 1u);
        EXPECT_EQ(run.recorder.statuses.back().first, 2);
    }
}

TEST_F(EnvironmentsLoad, TheControlLoadsOnItsThreadAndALaterLoadReplacesTheFirst)
{
    writeExr(m_folder + "/one.exr");
    const std::string other = m_dir.file("other");
    fs::create_directories(other);
    writeHdr(other + "/two.hdr");

    EnvironmentsControl control;
    EnvironmentsRecorder r;
    r.attach(*control.listSignals());
    control.load(wide(m_folder));
    control.load(wide(other));
    // The second run ends last; the pane then shows its maps only.
    ASSERT_TRUE(r.waitForRunOf(wide(other)));
    control.stop();
    std::vector<std::wstring> names;
    for (const auto& d : r.shown)
        names.push_back(d->name);
    EXPECT_EQ(names, std::vector<std::wstring>{L"two"});
    EXPECT_EQ(r.statuses.back().first, 2);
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
