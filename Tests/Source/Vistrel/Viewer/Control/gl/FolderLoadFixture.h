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

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
    static constexpr const char* kExtension = ".obj";
    static constexpr const char* kOtherExtension = ".OBJ";
    static constexpr int kThumbnailWidth = 256;
    static constexpr int kThumbnailHeight = 256;
    // The bytes of a file that is listed but cannot be read.
    static constexpr const char* kBroken = "";

    static void write(const std::string& path) { writeCube(path); }
    static Controller make(const std::string& folder, std::shared_ptr<Controller::Signals> listSignals,
                           RenderLog& log)
    {
        return Controller(wide(folder), std::move(listSignals), &stillClock,
                          [&log](const std::shared_ptr<LUMERIX::mview::SceneObject>& object) {
                              ++log.renders;
                              log.names.push_back(object->getName());
                              log.doubleSided = object->isDoubleSided();
                              return Libraries::Scenes::renderObjectThumbnail(object);
                          });
    }
};

struct Environments {
    using Controller = Vistrel::Viewer::Control::Environments::LoadEnvironmentsController;
    using Control = Vistrel::Viewer::Control::Environments::EnvironmentsControl;
    using List = Vistrel::Viewer::Control::Environments::EnvironmentDescriptorList;
    static constexpr const char* kExtension = ".exr";
    static constexpr const char* kOtherExtension = ".hdr";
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
    static Controller make(const std::string& folder, std::shared_ptr<Controller::Signals> listSignals,
                           RenderLog& log)
    {
        return Controller(wide(folder), std::move(listSignals), &stillClock,
                          [&log](const std::shared_ptr<LUMERIX::mview::Texture>& map, int width, int height) {
                              ++log.renders;
                              return Libraries::Scenes::renderEnvironmentThumbnail(map, width, height);
                          });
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
        controller.run();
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

} // namespace folderloadtest
