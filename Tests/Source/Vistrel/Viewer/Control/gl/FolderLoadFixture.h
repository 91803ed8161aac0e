#pragma once
// What the tests of the objects and environments load controllers share: a
// scratch folder that is also the per-user data location (and so holds the
// thumbnail cache), a run of a load controller with a still clock and a
// renderer that counts its calls, and the two kinds of folder list, each with
// the files it takes, for the typed tests over both.

#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/Control/Environments/LoadEnvironmentsController.h>
#include <Viewer/Control/Objects/LoadObjectsController.h>
#include <Viewer/Control/Objects/ObjectsControl.h>
#include <Viewer/Control/Base/StartGate.h>

#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include "ListControlRecorder.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace folderloadtest {

using listcontroltest::wide;

// A unit cube with texture coordinates and normals, as OBJ text.
inline const char* const kCube = "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
                                 "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
                                 "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                 "f 1/1 3/3 2/2\nf 1/1 4/4 3/3\nf 5/1 6/2 7/3\nf 5/1 7/3 8/4\n"
                                 "f 1/1 2/2 6/3\nf 1/1 6/3 5/4\nf 2/1 3/2 7/3\nf 2/1 7/3 6/4\n"
                                 "f 3/1 4/2 8/3\nf 3/1 8/3 7/4\nf 4/1 1/2 5/3\nf 4/1 5/3 8/4\n";

inline void writeCube(const std::string& path)
{
    ASSERT_TRUE(lxtest::writeFileBytes(path, kCube));
}

// A map with `channels` float channels whose rows run from bright (row 0,
// the top of the file) to dark.
inline LUMERIX::utils::Texture<float> gradientMap(std::size_t width, std::size_t height, std::size_t channels)
{
    LUMERIX::utils::Texture<float> t;
    t.resize(width, height, 1, channels);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < channels; ++c)
                t.texel(x, y)[c] = 4.0f * std::pow(0.005f, float(y) / float(height - 1)) * (1.0f - 0.1f * float(c));
    return t;
}

inline void writeExr(const std::string& path, std::size_t channels = 3, std::size_t width = 64,
                     std::size_t height = 32)
{
    LUMERIX::utils::ImageHeaderInfo header;
    const char* const names[] = {"R", "G", "B", "A", "Z"};
    for (std::size_t c = 0; c < channels; ++c)
        header.channelNames.push_back(channels == 1 ? "Y" : names[c]);
    ASSERT_TRUE(LUMERIX::utils::SaveOpenEXR(wide(path), gradientMap(width, height, channels), header, 0));
}

inline void writeHdr(const std::string& path)
{
    ASSERT_TRUE(LUMERIX::utils::saveImageFreeImage(wide(path), gradientMap(64, 32, 3)));
}

// A file a folder lists but that cannot be read: its name, its bytes, and
// the name of its entry.
struct Unreadable {
    const char* file;
    std::string bytes;
    std::wstring name;
};

// What the counting renderers saw.
struct RenderLog {
    std::atomic<int> renders{0};
    std::vector<std::wstring> names;
    bool doubleSided = false;
};

// A clock that stands still: a run delivers once, at its end, however long
// rendering takes on this machine.
inline std::chrono::steady_clock::time_point stillClock()
{
    return std::chrono::steady_clock::time_point();
}

struct Objects {
    using Controller = Vistrel::Viewer::Control::Objects::LoadObjectsController;
    using Control = Vistrel::Viewer::Control::Objects::ObjectsControl;
    using List = Libraries::Scenes::Descriptor::SceneObjectDescriptorList;
    using Descriptor = Libraries::Scenes::Descriptor::SceneObjectDescriptor;
    static constexpr const char* kExtension = ".obj";
    static constexpr const char* kOtherExtension = ".OBJ";
    static constexpr const char* kCacheFolder = "Objects";
    // Two files a folder lists: the extension in any case.
    static constexpr const char* kListedFiles[2] = {"a.OBJ", "b.obj"};
    // The name of the cache file's copy kept in Tests/renders.
    static constexpr const char* kRenderName = "ObjectCacheThumbnail.png";
    static constexpr int kThumbnailWidth = 256;
    static constexpr int kThumbnailHeight = 256;
    // The bytes of a file that is listed but cannot be read.
    static constexpr const char* kBroken = "";

    static void write(const std::string& path) { writeCube(path); }
    // Another object: a flat triangle.
    static void writeOther(const std::string& path)
    {
        ASSERT_TRUE(lxtest::writeFileBytes(path, "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0 0.5 0\nf 1 2 3\n"));
    }
    // Files without a mesh.
    static std::vector<Unreadable> unreadableFiles()
    {
        return {{"x.obj", "# nothing but a comment\n", L"x"}, {"y.obj", "", L"y"}, {"z.obj", "f 1 2 3\n", L"z"}};
    }
    static const std::wstring& pathOf(const Descriptor& d) { return d.filePath; }
    // What a listed object carries beyond its name, path and thumbnail.
    static void expectListed(const Descriptor& d)
    {
        EXPECT_FALSE(d.sceneObject) << "the list carries no mesh";
        EXPECT_EQ(d.size, (std::array<double, 3>{0.0, 0.0, 0.0}));
    }
    // The meshes handed to the renderer are named after the files' stems and
    // drawn from both sides.
    static void expectRendered(const RenderLog& log, const std::vector<std::wstring>& stems)
    {
        EXPECT_EQ(log.names, stems);
        EXPECT_TRUE(log.doubleSided);
    }
    // Debian's mug when it is installed, else our cube under the same name.
    static std::string writeSubject(const std::string& folder)
    {
        const std::filesystem::path mug = "/usr/share/mujoco/model/mug/mug.obj";
        const std::string object = folder + "/Mug.obj";
        if (std::filesystem::exists(mug))
            std::filesystem::copy_file(mug, object);
        else
            writeCube(object);
        return object;
    }
    // The cache file of the subject: a transparent corner, an opaque middle.
    static void expectCacheImage(const std::string& cache)
    {
        EXPECT_EQ(lxtest::identify("%[channels]", cache), "srgba");
        EXPECT_EQ(lxtest::identify("%[fx:int(255*p{0,0}.a)]", cache), "0");
        EXPECT_EQ(lxtest::identify("%[fx:int(255*p{128,128}.a)]", cache), "255");
    }
    static std::vector<std::pair<int, int>> comparedPixels() { return {{128, 128}, {0, 0}, {100, 200}, {200, 60}}; }
    static constexpr bool kComparesAlpha = true;
    static std::shared_ptr<Controller> make(const std::string& folder,
                                            std::shared_ptr<Controller::Signals> listSignals, RenderLog& log,
                                            std::shared_ptr<Vistrel::Viewer::Control::Base::StartGate> gate = {})
    {
        return std::make_shared<Controller>(wide(folder), std::move(listSignals), &stillClock,
                                            [&log](const std::shared_ptr<LUMERIX::mview::SceneObject>& object) {
                                                ++log.renders;
                                                log.names.push_back(object->getName());
                                                log.doubleSided = object->isDoubleSided();
                                                return Libraries::Scenes::renderObjectThumbnail(object);
                                            },
                                            std::move(gate));
    }
};

struct Environments {
    using Controller = Vistrel::Viewer::Control::Environments::LoadEnvironmentsController;
    using Control = Vistrel::Viewer::Control::Environments::EnvironmentsControl;
    using List = Vistrel::Viewer::Control::Environments::EnvironmentDescriptorList;
    using Descriptor = Vistrel::Viewer::Control::Environments::EnvironmentDescriptor;
    static constexpr const char* kExtension = ".exr";
    static constexpr const char* kOtherExtension = ".hdr";
    static constexpr const char* kCacheFolder = "Environments";
    static constexpr const char* kListedFiles[2] = {"a.EXR", "b.hdr"};
    static constexpr const char* kRenderName = "EnvironmentCacheThumbnail.png";
    static constexpr int kThumbnailWidth = 800;
    static constexpr int kThumbnailHeight = 450;
    static constexpr const char* kBroken = "not an image";

    // An HDR file for the ".hdr" extension, else an OpenEXR one.
    static void write(const std::string& path)
    {
        if (std::filesystem::path(path).extension() == ".hdr")
            writeHdr(path);
        else
            writeExr(path);
    }
    // "studiohdr" matches the pattern as a whole; without an EXR or HDR
    // ending it goes to the 8-bit reader, which does not take text.
    // Another map: dark at the top (rows reversed), of another size.
    static void writeOther(const std::string& path)
    {
        LUMERIX::utils::Texture<float> map = gradientMap(96, 48, 3);
        LUMERIX::utils::Texture<float> flipped = map;
        for (std::size_t y = 0; y < 48; ++y)
            for (std::size_t x = 0; x < 96; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    flipped.texel(x, y)[c] = map.texel(x, 47 - y)[c];
        LUMERIX::utils::ImageHeaderInfo header;
        header.channelNames = {"R", "G", "B"};
        ASSERT_TRUE(LUMERIX::utils::SaveOpenEXR(wide(path), flipped, header, 0));
    }
    static std::vector<Unreadable> unreadableFiles()
    {
        return {{"studiohdr", "plain text, no image", L"studiohdr"},
                {"x.exr", "not an OpenEXR file", L"x"},
                {"y.hdr", "#?RADIANCE\nbroken", L"y"}};
    }
    static const std::wstring& pathOf(const Descriptor& d) { return d.path; }
    static void expectListed(const Descriptor& d) { EXPECT_FALSE(d.pointLight); }
    static void expectRendered(const RenderLog&, const std::vector<std::wstring>&) {}
    static std::string writeSubject(const std::string& folder)
    {
        const std::string map = folder + "/Gradient.exr";
        writeExr(map, 3, 256, 128);
        return map;
    }
    // The right way up: the map's bright top shows at the top of the PNG.
    static void expectCacheImage(const std::string& cache)
    {
        const auto brightness = [&](int x, int y) {
            return std::stod(lxtest::identify(
                "%[fx:p{" + std::to_string(x) + "," + std::to_string(y) + "}.intensity]", cache));
        };
        EXPECT_GT(brightness(400, 40), brightness(400, 410) + 0.1);
    }
    static std::vector<std::pair<int, int>> comparedPixels() { return {{400, 20}, {10, 440}, {700, 225}}; }
    static constexpr bool kComparesAlpha = false;

    static std::shared_ptr<Controller> make(const std::string& folder,
                                            std::shared_ptr<Controller::Signals> listSignals, RenderLog& log,
                                            std::shared_ptr<Vistrel::Viewer::Control::Base::StartGate> gate = {})
    {
        return std::make_shared<Controller>(
            wide(folder), std::move(listSignals), &stillClock,
            [&log](const std::shared_ptr<LUMERIX::mview::Texture>& map, int width, int height) {
                ++log.renders;
                return Libraries::Scenes::renderEnvironmentThumbnail(map, width, height);
            },
            std::move(gate));
    }
};

template <typename Kind>
class FolderLoad : public ::testing::Test {
protected:
    using Recorder = ListControlRecorder<typename Kind::List>;

    void SetUp() override
    {
        const char* old = std::getenv("XDG_DATA_HOME");
        m_oldDataHome = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", m_dir.file("data").c_str(), 1);
        m_folder = m_dir.file("files");
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override
    {
        if (m_oldDataHome)
            setenv("XDG_DATA_HOME", m_oldDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // Runs a controller here with a renderer that counts its calls.
    std::unique_ptr<Recorder> run(const std::string& folder, bool abortOnError = false)
    {
        auto recorder = std::make_unique<Recorder>();
        recorder->abortOnError = abortOnError;
        auto listSignals = std::make_shared<typename Kind::Controller::Signals>();
        recorder->attach(*listSignals);
        auto controller = Kind::make(folder, listSignals, m_log);
        controller->run();
        return recorder;
    }

    std::string cacheFile(const std::string& file) const
    {
        return std::filesystem::path(Kind::Controller::cacheFilePath(wide(file))).string();
    }

    lxtest::TempDir m_dir;
    std::optional<std::string> m_oldDataHome;
    std::string m_folder;
    RenderLog m_log;
};

// A gated load run on a thread of its own, with the kind's counting
// renderer, and a wait for the deliveries the test expects.
template <typename Kind>
class GatedRun {
public:
    using Recorder = ListControlRecorder<typename Kind::List>;

    GatedRun(const std::string& folder, std::shared_ptr<Vistrel::Viewer::Control::Base::StartGate> gate,
             RenderLog& log)
        : m_signals(std::make_shared<typename Kind::Controller::Signals>())
    {
        recorder.attach(*m_signals);
        m_signals->loaded.connect([this](const std::shared_ptr<typename Kind::List>&, bool) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_deliveries;
            }
            m_changed.notify_all();
        });
        controller = Kind::make(folder, m_signals, log, std::move(gate));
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

    Recorder recorder;
    std::shared_ptr<typename Kind::Controller> controller;

private:
    std::shared_ptr<typename Kind::Controller::Signals> m_signals;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_deliveries = 0;
    std::future<void> m_done;
};

} // namespace folderloadtest
