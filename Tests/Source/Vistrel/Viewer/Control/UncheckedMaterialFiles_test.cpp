// Material files the file checker could not check, through the viewer's
// controls and the check ViewerControl installs for the engine's loads: the
// checker's helper is ended as it starts (as by the out-of-memory killer),
// which tells nothing of the file. A scene that carries a material file, and
// a material file dropped on an object, are each refused as not checked this
// time, naming the file the user asked for, never as damaged or invalid.

#include <Viewer/Control/ViewerControl.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>
#include <Libraries/ViewerLibrary/Control/Data/EnvironmentSettings.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneRequest.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <WvfSample/SampleMaterial.h>

#include "FilesTestSupport.h"
#include "TestPatience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

namespace Ex = Libraries::Basics::Exceptions;
namespace mview = LUMERIX::mview;
using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialFileGateTesting;
using Libraries::ViewerLibrary::Control::Data::SceneRequest;
using Vistrel::Viewer::Control::ViewerControl;
using filestest::wide;

class UncheckedMaterialFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool registered = mview::initialize(nullptr) || true;
        static_cast<void>(registered);
        // The files are made with the checker off: read in this process.
        MaterialFileGate::Settings off;
        off.enabled = false;
        MaterialFileGate::configure(off);
    }
    void TearDown() override
    {
        MaterialFileGate::configure({});
        MaterialFileGateTesting::forgetVerdicts();
    }

    // A checker whose helper never gets to say it is ready.
    void useCheckerThatCannotStart()
    {
        const std::string checker = m_dir.file("checker");
        ASSERT_TRUE(lxtest::writeFileBytes(checker, "#!/bin/sh\nkill -KILL $$\n"));
        ASSERT_EQ(::chmod(checker.c_str(), 0700), 0);
        MaterialFileGate::Settings settings;
        settings.helperPath = wide(checker);
        MaterialFileGate::configure(settings);
        MaterialFileGateTesting::forgetVerdicts();
    }

    lxtest::TempDir m_dir;
};

TEST_F(UncheckedMaterialFiles, AreNamedAsNotCheckedThisTimeNotAsInvalid)
{
    const std::string material = m_dir.file("leather.wvf");
    {
        wvf::sample::SampleOptions options;
        options.texels = 8;
        options.materialName = "Leather";
        std::string error;
        ASSERT_TRUE(wvf::sample::writeSampleMaterial(material, options, error)) << error;
    }
    // The scene carries a copy of the material file, restored into a
    // temporary file of its own when the scene is read.
    const std::string scene = m_dir.file("carried.mvs");
    {
        auto carried = std::make_shared<mview::WvfMaterial>();
        carried->load(wide(material), "", 0, nullptr, false);
        mview::Scene made;
        made.addMaterial(carried);
        made.save(wide(scene), mview::SceneFileOptions());
    }

    ViewerControl viewer;
    std::mutex mutex;
    std::condition_variable changed;
    // Each error as reported, and its text (also of an exception of another kind).
    std::vector<std::pair<std::shared_ptr<Ex::Exception>, std::string>> errors;
    viewer.errorOccurred().connect([&](const Libraries::Control::Messages::ErrorMessagePtr& message) {
        const std::exception* reported = message->exception().get();
        const auto* e = dynamic_cast<const Ex::Exception*>(reported);
        std::lock_guard<std::mutex> lock(mutex);
        errors.emplace_back(e ? e->clone() : nullptr, reported ? reported->what() : "no exception");
        changed.notify_all();
    });
    ASSERT_NO_FATAL_FAILURE(useCheckerThatCannotStart());

    const auto dropped = [&] {
        auto descriptor = std::make_shared<Libraries::Materials::Descriptor::SingleMaterialDescriptor>();
        descriptor->setOrigin(std::make_shared<Libraries::Materials::Descriptor::WvfFileMaterialOrigin>(
            wide(material), "Leather"));
        descriptor->setDisplayName(L"Leather");
        auto request = std::make_shared<SceneRequest>(
            SceneRequest::CreateMaterialData,
            std::make_shared<Libraries::Materials::Descriptor::MaterialDescriptorList>(
                Libraries::Materials::Descriptor::MaterialDescriptorList{descriptor}));
        viewer.scenesControl()->loadMaterialData(request);
    };
    const struct {
        const char* name;
        std::function<void()> ask;
        std::string named;
    } cases[] = {
        {"a scene carrying the material",
         [&] {
             viewer.scenesControl()->loadSceneData(wide(scene),
                                                   Libraries::ViewerLibrary::Control::Data::EnvironmentSettings());
         },
         scene},
        {"the material dropped on an object", dropped, material},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::pair<std::shared_ptr<Ex::Exception>, std::string> error;
        {
            std::unique_lock<std::mutex> lock(mutex);
            errors.clear();
        }
        c.ask();
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs),
                                         [&] { return !errors.empty(); }));
            error = errors.front();
        }
        const auto* unchecked = dynamic_cast<const Ex::FilesystemException*>(error.first.get());
        ASSERT_NE(unchecked, nullptr) << error.second;
        EXPECT_EQ(unchecked->code(), Ex::FilesystemExceptionCode::FileNotChecked);
        EXPECT_EQ(unchecked->path(), wide(c.named));
        EXPECT_EQ(std::string(unchecked->what()),
                  "The file \"" + c.named + "\" could not be checked this time and was not opened.");
    }
    EXPECT_TRUE(viewer.stop());
}

} // namespace
