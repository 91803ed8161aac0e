// Loading a scene whose carried material file cannot be restored because the
// temporary folder is full: the user is told that a file could not be written
// for lack of space, not that the scene file is damaged.
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/ViewerLibrary/Control/Data/EnvironmentSettings.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <Wvf/WvfFile.h>
#include <Wvf/resource/WvfItem.h>
#include <WvfSample/SampleMaterial.h>

#include <SmallFileSystem.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace {

namespace Ex = Libraries::Basics::Exceptions;
namespace mview = LUMERIX::mview;

TEST(SceneLoadFailures, AFullTemporaryFolderIsNoInvalidScene)
{
    // The static makes the registration run once per process, and "|| true" makes the variable
    // true whatever initialize returns.
    static const bool registered = mview::initialize(nullptr) || true;
    (void)registered;
    lxtest::TempDir dir;
    const std::string source = dir.file("leather.wvf");
    {
        wvf::sample::SampleOptions o;
        o.texels = 32;
        o.materialName = "Leather";
        wvf::WvfFile file(lxtest::widePath(source), true, false, false);
        ASSERT_TRUE(wvf::sample::makeSampleMaterial(o)->write(&file, "Leather", wvf::resource::EResourceWriteMode::Duplicate,
                                                              false));
    }
    // The material must not fit into the small file system, which is given 4096 below. More than
    // 8192 bytes is over twice that.
    ASSERT_GT(std::filesystem::file_size(source), 8192u);
    const std::string scenePath = dir.file("carried.mvs");
    {
        // The block ends the scene and its material before the small file system is set up, so
        // both the saving and their cleanup still find the ordinary temporary folder.
        auto material = std::make_shared<mview::WvfMaterial>();
        material->load(lxtest::widePath(source), "", 0, nullptr, false);
        mview::Scene scene;
        scene.addMaterial(material);
        scene.save(lxtest::widePath(scenePath), mview::SceneFileOptions());
    }

    // Placed over the folder in which materials are restored, and after the scene file was written
    // elsewhere. From here on, the load is what meets the lack of space.
    lxtest::SmallFileSystem full(4096, std::filesystem::path(mview::WvfMaterial::temporaryFolder()).string());
    if (!full.mounted())
        GTEST_SKIP() << full.why();

    Libraries::ViewerLibrary::Control::ScenesControl control;
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<Ex::Exception> error;
    bool failed = false;
    control.errorOccurred().connect([&](Libraries::Control::Messages::ErrorMessagePtr m) {
        const auto* e = dynamic_cast<const Ex::Exception*>(m->exception().get());
        std::lock_guard<std::mutex> lock(mutex);
        // The clone outlives the message and is still cast to FilesystemException further down. An
        // exception from outside the Ex family leaves error null, which the assertion below
        // reports as "no exception".
        error = e ? e->clone() : nullptr;
        failed = true;
        changed.notify_all();
    });
    control.loadSceneData(lxtest::widePath(scenePath),
                          Libraries::ViewerLibrary::Control::Data::EnvironmentSettings());
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers an error that arrived before the wait began, and a load that
        // reports nothing ends the test after two minutes instead of hanging it.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(2), [&] { return failed; }));
    }
    // After the stop no listener runs any more, so error can be read below without the mutex.
    control.stop();
    const auto* fsError = dynamic_cast<const Ex::FilesystemException*>(error.get());
    ASSERT_NE(fsError, nullptr) << (error ? std::string(error->what()) : std::string("no exception"));
    EXPECT_EQ(fsError->code(), Ex::FilesystemExceptionCode::FileNotWritable);
    const std::string text = fsError->what();
    EXPECT_NE(text.find("could not be written"), std::string::npos) << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    // The text must name the missing space and must not blame the scene file's format.
    EXPECT_EQ(text.find("invalid format"), std::string::npos) << text;
}

} // namespace
