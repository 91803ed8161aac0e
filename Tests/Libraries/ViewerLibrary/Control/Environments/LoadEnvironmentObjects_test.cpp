// The light booth's parts as the scenes control builds them: emission
// textures scaled by their brightness correction, objects placed at minus
// the booth's origin with their material, and a failing entry that ends the
// request without a list.
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/ViewerLibrary/Control/Controllers/LoadEnvironmentObjectsController.h>
#include <Libraries/ViewerLibrary/Control/Environments/BoothConfiguration.h>
#include <Libraries/ViewerLibrary/Control/Environments/EnvironmentObjectDescriptor.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include "../../../Control/ControlTestSupport.h"
#include "../../ViewerLibraryTestSupport.h"

#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include <DeclaredExr.h>
#include <DeclaredHdr.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <mutex>
#include <optional>

namespace {

using viewerlibtest::wide;

using namespace Libraries::ViewerLibrary::Control;
using Environments::BoothObject;
using Environments::EnvironmentObjectDescriptorListPtr;
namespace Ex = Libraries::Basics::Exceptions;
namespace mview = LUMERIX::mview;

// A 3 x 2 image of three channels with distinct values, written as EXR.
LUMERIX::utils::Texture<float> writeTexture(const std::string& path)
{
    LUMERIX::utils::Texture<float> image;
    image.resize(3, 2, 1, 3);
    // Writes 0.125, 0.25 and so on up to 2.25 for the 18 elements. Multiples of 1/8 in this range
    // are exact in half and in single precision, so a round trip through the file cannot blur the
    // later comparisons. Distinct values also make swapped texels or channels show up.
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = 0.125f * float(i + 1);
    LUMERIX::utils::ImageHeaderInfo header;
    // The image is handed back after saving because the tests compare loaded texels with these
    // values instead of reading the file a second time.
    LUMERIX::utils::SaveOpenEXR(wide(path), image, header, 0);
    return image;
}

// One four-cornered face, 4 by 2 in the plane z = 0. Each corner has its own texture coordinate,
// so the mesh brings coordinates from the file that an object can keep.
void writeQuad(const std::string& path)
{
    std::ofstream(path) << "v 0 0 0\nv 4 0 0\nv 4 2 0\nv 0 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";
}

// Returns a reference into the material that the descriptor owns, so the descriptor has to outlive
// every use of the result. A descriptor of another kind, or one with a different material, ends
// the test through an exception, because a function that returns a value cannot use the ASSERT
// macros.
const mview::DiffuseEmitterMaterial& emitterOf(const Libraries::Materials::Descriptor::MaterialDescriptorPtr& d)
{
    const auto* single = dynamic_cast<const Libraries::Materials::Descriptor::SingleMaterialDescriptor*>(d.get());
    EXPECT_NE(single, nullptr);
    // EXPECT_NE above records a failure but goes on, so the null case has to be handled here
    // before material() is called.
    const auto* emitter = dynamic_cast<const mview::DiffuseEmitterMaterial*>(single ? single->material().get() : nullptr);
    if (!emitter)
        throw std::runtime_error("not an emitter");
    return *emitter;
}

} // namespace

TEST(BoothMaterial, BrightnessCorrectionScalesEveryTexel)
{
    lxtest::TempDir dir;
    // The blank in the file name is deliberate: the name without its extension must come back
    // unchanged as display name and as material name.
    const LUMERIX::utils::Texture<float> written = writeTexture(dir.file("back wall.exr"));
    // One factor keeps the texels, one brightens and one darkens them. The first texel, 0.125,
    // must become 0.125, 0.25 and 0.0625. Each round creates its material from the file again, so
    // a factor cannot carry over into the next round.
    for (double brightness : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(brightness);
        BoothObject entry;
        entry.textureFile = wide(dir.file("back wall.exr"));
        entry.brightnessCorrection = brightness;
        const auto descriptor = Environments::createBoothMaterial(entry);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->descriptorType(), 0);
        EXPECT_EQ(descriptor->displayName(), L"back wall");
        EXPECT_TRUE(descriptor->hasOriginType(7));
        const mview::DiffuseEmitterMaterial& material = emitterOf(descriptor);
        EXPECT_EQ(material.getName(), L"back wall");
        ASSERT_TRUE(material.hasEmissionTexture);
        // The counts have to agree before the loop, since it indexes both buffers with the same i.
        ASSERT_EQ(material.emissionTexture().elementCount(), written.elementCount());
        for (std::size_t i = 0; i < written.elementCount(); ++i)
            EXPECT_FLOAT_EQ(material.emissionTexture().data()[i], written.data()[i] * float(brightness)) << i;
    }
}

TEST(BoothMaterial, UnreadableTextureIsNotReadableNamingTheFile)
{
    lxtest::TempDir dir;
    // Only this file is created. The other name of the loop stays absent, so a file that is not
    // there and a file with foreign content are shown to give the same error code.
    std::ofstream(dir.file("broken.exr")) << "not an image";
    for (const std::string name : {"missing.exr", "broken.exr"}) {
        SCOPED_TRACE(name);
        BoothObject entry;
        entry.textureFile = wide(dir.file(name));
        try {
            Environments::createBoothMaterial(entry);
            // Reached only when the call returns normally. An exception of another type is not
            // caught below and makes the framework fail the test.
            ADD_FAILURE() << "no exception";
        } catch (const Ex::FilesystemException& e) {
            EXPECT_EQ(e.code(), Ex::FilesystemExceptionCode::FileNotReadable);
            // The message itself has to contain the file name, so that a user with several booth
            // textures can tell which one is meant.
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

// A part's emitting image lights the booth as a map lights a scene: one whose
// header declares more pixels than an environment map may have is refused
// from its header, named as too large to open, with hardly more memory at
// the read's peak than before (whole, the image would take gigabytes).
TEST(BoothMaterial, ATextureDeclaringMorePixelsThanAMapIsTooLargeToOpen)
{
    lxtest::TempDir dir;
    const std::string hdr = dir.file("huge wall.hdr");
    // 16384 x 16385 is 268,451,840 pixels, one row more than a square of 16384. With three floats
    // per pixel that would be about 3.2 GB once decoded. The helpers are given just a path and a
    // size, so both formats are tried with the same declared dimensions.
    ASSERT_TRUE(lxtest::writeFileBytes(hdr, lxtest::declaredRadianceHdr(16384, 16385)));
    const std::string exr = dir.file("huge wall.exr");
    ASSERT_TRUE(lxtest::writeDeclaredExr(exr, 16384, 16385));
    for (const std::string& file : {hdr, exr}) {
        SCOPED_TRACE(file);
        BoothObject entry;
        entry.textureFile = wide(file);
        // Carries the exception out of the measured lambda, so the checks run after the
        // measurement. It stays empty if nothing was thrown, which the ASSERT_TRUE below reports
        // before the value is dereferenced.
        std::optional<Ex::FilesystemException> refused;
        const std::size_t peak = lxtest::peakResidentGrowth([&] {
            try {
                Environments::createBoothMaterial(entry);
            } catch (const Ex::FilesystemException& e) {
                refused = e;
            }
        });
        // 100 << 20 is 104,857,600 bytes. That leaves room for ordinary allocations but is far
        // below the gigabytes of a decoded image, so a reader that decodes first and checks
        // afterwards fails here.
        EXPECT_LT(peak, std::size_t(100) << 20);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), Ex::FilesystemExceptionCode::FileTooLarge);
        EXPECT_EQ(refused->path(), wide(file));
    }
}

TEST(LoadEnvironmentObjectsController, RelativeConfigurationPathsAreTakenFromTheProgramFolder)
{
    auto reports = std::make_shared<ScenesControlSignals>();
    // An empty path selects the default file name, still resolved to an absolute path. The
    // controllers are constructed but not run here, so neither configuration file needs to exist.
    const Controllers::LoadEnvironmentObjectsController fixed(reports, L"");
    EXPECT_EQ(boost::filesystem::path(fixed.configurationFile()).filename(), "BoothConfig.xml");
    EXPECT_TRUE(boost::filesystem::path(fixed.configurationFile()).is_absolute());
    const Controllers::LoadEnvironmentObjectsController absolute(reports, L"/somewhere/booth.xml");
    EXPECT_EQ(absolute.configurationFile(), L"/somewhere/booth.xml");
}

// Through the scenes control, as the scene view model asks for the booth.
class BoothThroughControl : public ::testing::Test {
protected:
    // Builds a small booth folder and connects the listeners before a test posts its request, so
    // the first status cannot be missed.
    void SetUp() override
    {
        boost::filesystem::create_directories(dir.file("Booth/Textures"));
        writeQuad(dir.file("Booth/floor.obj"));
        writeQuad(dir.file("Booth/wall.obj"));
        writeTexture(dir.file("Booth/Textures/floor.exr"));
        writeTexture(dir.file("Booth/Textures/wall.exr"));
        control.environmentObjectsLoaded().connect([this](EnvironmentObjectDescriptorListPtr list) {
            // The list is stored before "loaded" is logged, so a test that has seen this entry, or
            // a later one, finds the list in place. The tests take the same mutex to read it.
            std::lock_guard<std::mutex> lock(mutex);
            loaded = list;
            log.add("loaded");
        });
        // The text is kind, then state: "status 3/0" opens a booth request and "status 3/2" closes
        // it. Tests wait for the latter.
        control.loadStatusChanged().connect([this](Data::SceneStatusPtr s) {
            log.add("status " + std::to_string(s->kind) + "/" + std::to_string(s->state));
        });
        control.errorOccurred().connect([this](Libraries::Control::Messages::ErrorMessagePtr) { log.add("error"); });
    }

    // Puts the text beside the meshes and returns its path. The relative names in an entry, such
    // as Textures/floor.exr, therefore have to be resolved against the configuration's own folder.
    // Each call replaces the previous text.
    std::wstring configuration(const std::string& text)
    {
        const std::string path = dir.file("Booth/BoothConfig.xml");
        std::ofstream(path, std::ios::binary) << text;
        return wide(path);
    }

    lxtest::TempDir dir;
    ScenesControl control;
    controltest::EventLog log;
    std::mutex mutex;
    EnvironmentObjectDescriptorListPtr loaded;
};

TEST_F(BoothThroughControl, ObjectsLieAtMinusTheOriginWithTheirMaterials)
{
    // The mixed spelling of "tRuE" checks that the flag is read without regard to case. The two
    // entries differ in brightness and sidedness, so values taken from the wrong entry are
    // noticed.
    control.loadEnvironmentObjects(configuration(R"(<Booth>
  <Object ObjectFile="floor.obj" TextureFile="Textures/floor.exr" BrightnessCorrection="2" DoubleSided="False"/>
  <Object ObjectFile="wall.obj" TextureFile="Textures/wall.exr" BrightnessCorrection="1" DoubleSided="tRuE"/>
  <Origin X="100" Y="0" Z="50"/>
</Booth>)"));
    const auto events = log.waitFor("status 3/2");
    // The list has to come between the opening and the closing status, and nothing else may be
    // reported for a good configuration.
    EXPECT_EQ(events, (std::vector<std::string>{"status 3/0", "loaded", "status 3/2"}));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->size(), 2u);
    const std::wstring names[] = {L"floor", L"wall"};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& d = (*loaded)[i];
        EXPECT_EQ(d->name, names[i]);
        ASSERT_NE(d->sceneObject, nullptr);
        // The origin (100, 0, 50) is subtracted from a mesh placed at zero, which gives (-100, 0,
        // -50). The origin stands last in the file but applies to both objects before it.
        EXPECT_EQ(d->sceneObject->getPosition(), base::Vector3f(-100.0f, 0.0f, -50.0f));
        EXPECT_EQ(d->sceneObject->isDoubleSided(), i == 1);
        EXPECT_TRUE(d->sceneObject->hasFixedTexCoords());
        ASSERT_NE(d->materialDescriptor, nullptr);
        EXPECT_EQ(d->materialDescriptor->displayName(), names[i]);
        // Compares addresses, not contents: the scene object and its descriptor must share one
        // material instance, so that a change through one is seen by the other.
        EXPECT_EQ(d->sceneObject->material.get(), &emitterOf(d->materialDescriptor));
    }
    // The floor's brightness 2 doubles its texels, the wall's 1 keeps them.
    const auto& floor = emitterOf((*loaded)[0]->materialDescriptor).emissionTexture();
    const auto& wall = emitterOf((*loaded)[1]->materialDescriptor).emissionTexture();
    ASSERT_EQ(floor.elementCount(), wall.elementCount());
    // Both files were written by writeTexture with the same values, so the unscaled wall can serve
    // as the reference. The first texel is 0.25 on the floor and 0.125 on the wall.
    for (std::size_t i = 0; i < floor.elementCount(); ++i)
        EXPECT_FLOAT_EQ(floor.data()[i], 2.0f * wall.data()[i]);
}

TEST_F(BoothThroughControl, FailingEntryOrConfigurationEndsWithoutList)
{
    // Each text breaks exactly one thing and keeps the rest valid, so the failure can be traced to
    // the named cause.
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"missing texture",
         R"(<Booth><Object ObjectFile="floor.obj" TextureFile="Textures/none.exr" BrightnessCorrection="1" DoubleSided="False"/><Origin X="0" Y="0" Z="0"/></Booth>)"},
        {"missing object",
         R"(<Booth><Object ObjectFile="none.obj" TextureFile="Textures/floor.exr" BrightnessCorrection="1" DoubleSided="False"/><Origin X="0" Y="0" Z="0"/></Booth>)"},
        {"missing origin",
         R"(<Booth><Object ObjectFile="floor.obj" TextureFile="Textures/floor.exr" BrightnessCorrection="1" DoubleSided="False"/></Booth>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh log for each case keeps the events of earlier cases out of the comparison. The
        // scoped connections are declared after it, so they are released first when the round ends
        // and the next case does not call into a log that is gone.
        controltest::EventLog caseLog;
        boost::signals2::scoped_connection connection =
            control.errorOccurred().connect([&](Libraries::Control::Messages::ErrorMessagePtr) { caseLog.add("error"); });
        boost::signals2::scoped_connection status = control.loadStatusChanged().connect(
            [&](Data::SceneStatusPtr s) { caseLog.add("status " + std::to_string(s->state)); });
        boost::signals2::scoped_connection list =
            control.environmentObjectsLoaded().connect([&](EnvironmentObjectDescriptorListPtr) { caseLog.add("list"); });
        control.loadEnvironmentObjects(configuration(c.text));
        // The error arrives after the closing status, so waiting for it covers the whole request.
        // A delivered list would show up as "list" before it and break the comparison.
        EXPECT_EQ(caseLog.waitFor("error"), (std::vector<std::string>{"status 0", "status 2", "error"}));
    }
}

// A configuration without objects is a success, unlike the failing cases: the listener gets a list
// that is not null but has no entries.
TEST_F(BoothThroughControl, NoObjectsGiveAnEmptyList)
{
    control.loadEnvironmentObjects(configuration(R"(<Booth><Origin X="1" Y="2" Z="3"/></Booth>)"));
    log.waitFor("status 3/2");
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->empty());
}
