// Scene files: the framing against bytes written by hand, the refusals with
// their texts, the material binding rule, a save that never destroys the old
// file, and a scene with every registered class saved, loaded and saved
// again byte for byte, its compressed payloads checked by Python's zlib and
// its embedded Wvf file by h5dump. Also the scene's emptying operations, its
// light removal after lights were switched off and on, and its texture
// copies released.

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/CarpaintMaterial.h>
#include <LUMERIX/mview/materials/DielectricMaterial.h>
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/LegacyMaterial.h>
#include <LUMERIX/mview/materials/QuadDropShadowMaterial.h>
#include <LUMERIX/mview/materials/SimpleTransparentBTFMaterial.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/GLTexture.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Progress.h>

#include <Wvf/WvfFile.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/WvfItem.h>
#include <WvfSample/SampleMaterial.h>

#include "../LxLegacyLib/LegacyFileWriter.h"
#include "PythonOracle.h"
#include "StreamBytes.h"
#include "TestScene.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace LUMERIX::mview;

namespace {

// Clearing first keeps one entry per key: registering on top of an existing entry would only
// shadow it, and the round-trip test walks the whole list. It also makes the suite independent of
// tests that left the material registry empty or changed.
void registerClasses()
{
    MaterialRegistry::clear();
    initialize(nullptr);
}

// Captures what a writer function puts on a stream, so that expected bytes can be joined from
// single fields.
std::string bytesOf(const std::function<void(std::ostream&)>& write)
{
    std::ostringstream out;
    write(out);
    return out.str();
}

using streamtest::u16;
using streamtest::u32;

std::string colourBlock(const LUMERIX::utils::ColorMetaData& m)
{
    return bytesOf([&m](std::ostream& o) { writeColorMetaDataBlock(o, m); });
}

// The runtime_error text of reading `bytes`, or "" when it read.
std::string readError(Scene& scene, const std::string& bytes, SceneFileOptions& options)
{
    // Only runtime_error is turned into text. Another exception type passes through and fails the
    // calling test, so a refusal must have the expected type as well as the expected words.
    std::istringstream in(bytes);
    try {
        scene.read(in, options, false, nullptr);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

std::shared_ptr<TriangleMeshObject> triangle(const std::wstring& name)
{
    // One face over three corners, with its own texture coordinates and a second index list for
    // them; the two arrays between are left empty. The derived data is updated after the arrays
    // are set because it is computed from them.
    auto object = std::make_shared<TriangleMeshObject>();
    object->setName(name);
    object->mesh().setArrays({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, {}, {{0, 0}, {1, 0}, {0, 1}},
                             {{0, 1, 2}});
    object->updateDerivedData();
    return object;
}

std::shared_ptr<DiffuseMaterial> diffuse(const std::wstring& name, bool isDefault = false)
{
    // create() returns a raw pointer of the base type, which the shared pointer takes over at
    // once. The cast is valid because this creator makes a DiffuseMaterial.
    std::shared_ptr<DiffuseMaterial> m(static_cast<DiffuseMaterial*>(DiffuseMaterial::create()));
    m->setName(name);
    m->isDefault = isDefault;
    return m;
}

// The four header counts of a version 5 file with an empty display name.
std::string header(std::uint32_t version, bool environment, std::uint32_t materials, std::uint32_t objects,
                   bool camera)
{
    // The name length exists from version 5 on, here as a zero of two bytes. A version 5 header is
    // thus 4 + 4 + 2 + 16 = 26 bytes long, and an older one 24. The two flags take four bytes like
    // the counts.
    std::string s = "MVSC" + u32(version);
    if (version >= 5)
        s += u16(0);
    return s + u32(environment) + u32(materials) + u32(objects) + u32(camera);
}

Texture environmentTextureSmall()
{
    Texture t;
    t.floatImage().resize(16, 8, 1, 3);
    for (std::size_t i = 0; i < t.floatImage().elementCount(); ++i)
        t.floatImage().data()[i] = float(i % 5);
    return t;
}

// The classes are registered once for the suite, while every test gets its own temporary folder.
// Some tests count the files in that folder, so a test that does so must put helper files
// elsewhere.
class SceneFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerClasses(); }
    lxtest::TempDir dir;
};

// ---------------------------------------------------------------- framing

TEST_F(SceneFileTest, EmptySceneIsMagicVersionZeroNameFourZerosAndTheColourBlock)
{
    Scene scene;
    const std::string path = dir.file("empty.mvs");
    scene.save(lxtest::widePath(path), SceneFileOptions());
    // The zero environment flag means that no image or file name follows, yet the colour block is
    // written even for an empty scene.
    const std::string expected = std::string("MVSC") + u32(5) + u16(0) + u32(0) + u32(0) + u32(0) + u32(0) +
        colourBlock(scene.environmentColorMetaData());
    EXPECT_EQ(lxtest::readFileBytes(path), expected);
}

TEST_F(SceneFileTest, DisplayNameUpTo2048Utf8BytesAndAFailedSaveKeepsTheOldFile)
{
    const std::string path = dir.file("named.mvs");
    Scene scene;
    // 1024 two-byte characters: 2048 bytes of UTF-8.
    const std::wstring longest(1024, L'\u00e9');
    scene.setDisplayName(longest);
    scene.save(lxtest::widePath(path), SceneFileOptions());
    const std::string written = lxtest::readFileBytes(path);
    // The text starts at byte 10, after 4 bytes of magic, 4 of version and 2 of length. The length
    // counts UTF-8 bytes, not characters: 1024 characters give 2048.
    ASSERT_GT(written.size(), 10u + 2048u);
    EXPECT_EQ(written.substr(8, 2), u16(2048));
    EXPECT_EQ(written.substr(10, 4), "\xc3\xa9\xc3\xa9");

    // The limit is inclusive on the reading side too, so the longest name that can be written also
    // loads.
    Scene read;
    SceneFileOptions options;
    ASSERT_EQ(readError(read, written, options), "");
    EXPECT_EQ(read.displayName(), longest);

    // One ASCII letter adds a single byte, giving 2049, the smallest length that is refused.
    scene.setDisplayName(longest + L"a");
    try {
        scene.save(lxtest::widePath(path), SceneFileOptions());
        FAIL() << "2049 bytes were written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "display name may not be longer than 2048 bytes in UTF8!");
    }
    EXPECT_EQ(lxtest::readFileBytes(path), written);
    // Nothing is left beside it either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(SceneFileTest, RefusalsCarryTheirTexts)
{
    const std::string good = header(5, false, 0, 0, false) + colourBlock(Scene().environmentColorMetaData());
    // All 2049 announced bytes are present, so the refusal comes from the length limit and not
    // from a stream that ends early.
    std::string longName = "MVSC" + u32(5) + u16(2049) + std::string(2049, 'a');
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"MVSX" + good.substr(4), "Not a valid scene file"},
        {"MVS", "Not a valid scene file"},
        {"MVSC" + u32(6) + good.substr(8), "Version number too high!"},
        {longName, "File corrupted: display name more than 2048 bytes-long!"},
        {good.substr(0, good.size() - 3), "IO error"},
        {header(5, false, 1, 0, false) + colourBlock(Scene().environmentColorMetaData()) + u32(4) + "Nope",
         "Unknown material class Nope"},
        {header(5, false, 0, 1, false) + colourBlock(Scene().environmentColorMetaData()) + u32(5) + "Thing",
         "Unknown object class Thing"},
    };
    // A file shorter than the magic gets the same text as one with a wrong magic. Version 6 is the
    // first number above the supported 5. Cutting three bytes off the good file ends it inside the
    // colour block. The last two rows announce one material or object and then give a class key,
    // stored as a four-byte length and its characters.
    for (const Case& c : cases) {
        Scene scene;
        SceneFileOptions options;
        EXPECT_EQ(readError(scene, c.bytes, options), c.text);
    }
    Scene scene;
    SceneFileOptions options;
    // The uncut bytes load, so the refusals above come from the changes made to them.
    EXPECT_EQ(readError(scene, good, options), "");
    EXPECT_EQ(scene.fileVersion(), 5u);
}

TEST_F(SceneFileTest, UnknownMaterialClassLeavesNoMaterialsAndNoObjects)
{
    Scene scene;
    scene.addMaterial(diffuse(L"Old"));
    scene.addObject(triangle(L"Old object"));
    SceneFileOptions options;
    // The header announces an object as well, but the read ends at the material key "Odd". The
    // scene must already have dropped its old content by then: a half-read file leaves an empty
    // scene, not a mixture of old and new.
    const std::string bytes =
        header(5, false, 1, 1, false) + colourBlock(scene.environmentColorMetaData()) + u32(3) + "Odd";
    EXPECT_EQ(readError(scene, bytes, options), "Unknown material class Odd");
    EXPECT_TRUE(scene.materials().empty());
    EXPECT_TRUE(scene.objects().empty());
}

// A camera block of `size` bytes: its fields, then size - 72 meta data bytes
// of recognisable values.
std::string cameraBlock(std::uint32_t size)
{
    std::ostringstream o;
    // The size does not count itself. The fixed fields are 16 floats and two integers, 64 + 8 = 72
    // bytes.
    writeU32(o, size);
    for (float v : {1.f, 2.f, 3.f, 0.f, 0.f, -1.f, 0.f, 1.f, 0.f, 1.f, 0.f, 0.f, 0.5f, 900.f, 0.9f, 0.6f})
        writeF32(o, v);
    writeU32(o, 640);
    writeU32(o, 480);
    // The meta data goes to a separate stream so that it can be cut to length. In full it is 8
    // floats, 4 flag bytes and 9 floats, 32 + 4 + 36 = 72 bytes, which makes 144 the largest real
    // block.
    std::ostringstream m;
    for (float v : {0.07f, 0.6f, 36.f, 24.f, 50.f, 4.f, 5.f, 6.f})
        writeF32(m, v);
    writeU8(m, 1);
    writeU8(m, 0);
    writeU8(m, 0);
    writeU8(m, 0);
    for (int i = 0; i < 9; ++i)
        writeF32(m, float(10 + i));
    return o.str() + m.str().substr(0, size > 72 ? size - 72 : 0);
}

TEST_F(SceneFileTest, CameraBlocksOf72To144BytesRead)
{
    const std::string colour = colourBlock(Scene().environmentColorMetaData());
    for (const std::uint32_t size : {71u, 72u, 144u, 145u}) {
        SCOPED_TRACE(size);
        Scene scene;
        SceneFileOptions options;
        const std::string error = readError(scene, header(5, false, 0, 0, true) + colour + cameraBlock(size), options);
        // Both neighbours of the valid range are refused by the announced size itself. For 71 the
        // 72 field bytes are still written, and for 145 the helper has no 73rd meta data byte to
        // give, yet the error is about the size and not about the stream.
        if (size == 71 || size == 145) {
            EXPECT_EQ(error, "Sizeof camera does not match");
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_TRUE(options.hasCamera);
        const Camera& c = options.camera;
        EXPECT_EQ(c.position, base::Vector3f(1, 2, 3));
        EXPECT_EQ(c.viewDirection, base::Vector3f(0, 0, -1));
        EXPECT_EQ(c.rightVector, base::Vector3f(1, 0, 0));
        EXPECT_FLOAT_EQ(c.zNear, 0.5f);
        EXPECT_FLOAT_EQ(c.zFar, 900.f);
        EXPECT_FLOAT_EQ(c.horizontalFieldOfView, 0.9f);
        EXPECT_FLOAT_EQ(c.fieldOfView, 0.6f);
        EXPECT_EQ(c.screenWidth, 640);
        EXPECT_EQ(c.screenHeight, 480);
        // The short block has no meta data, so these values are defaults or computed. With a
        // vertical field of view of 0.6 the focal length is 12 / tan(0.3), about 38.79.
        if (size == 72) {
            // Derived from the fields of view: film height 24 at the focal
            // length of the vertical field of view.
            EXPECT_FLOAT_EQ(c.IODistance, 0.062f);
            EXPECT_FLOAT_EQ(c.physicalScreenWidth, 0.5f);
            EXPECT_NEAR(c.filmHeight, 24.0f, 1e-4f);
            EXPECT_NEAR(c.focalLength, 24.0f / (2.0f * std::tan(0.3f)), 1e-3f);
            EXPECT_FALSE(c.useScreenProjection);
        } else {
            EXPECT_FLOAT_EQ(c.IODistance, 0.07f);
            EXPECT_FLOAT_EQ(c.focalLength, 50.f);
            EXPECT_EQ(c.pivotPoint, base::Vector3f(4, 5, 6));
            EXPECT_TRUE(c.useScreenProjection);
            // The nine trailing floats run from 10 to 18 and form three vectors, of which the
            // upper left corner is the last.
            EXPECT_EQ(c.screenUpperLeft, base::Vector3f(16, 17, 18));
        }
    }
}

TEST_F(SceneFileTest, OlderVersionsLackTheNameAndTheColourBlock)
{
    // AdobeRGB has a different green primary from sRGB, so the check below can tell a block that
    // was read from a colour space that merely stayed in place.
    LUMERIX::utils::ColorMetaData adobe;
    adobe.colorSpace = LUMERIX::utils::ColorSpaceLinear("AdobeRGB,D65");
    adobe.hasColorSpace = true;
    {
        // Version 4: no display name, but the colour block.
        Scene scene;
        // A version 4 file has no name field, so the name set here must outlive the read.
        scene.setDisplayName(L"kept");
        SceneFileOptions options;
        ASSERT_EQ(readError(scene, header(4, false, 0, 0, false) + colourBlock(adobe), options), "");
        EXPECT_EQ(scene.fileVersion(), 4u);
        EXPECT_EQ(scene.displayName(), L"kept");
        EXPECT_FLOAT_EQ(scene.environmentColorMetaData().colorSpace.green[1], adobe.colorSpace.green[1]);
        // Saving writes version 5 with the display name again.
        const std::string path = dir.file("v4.mvs");
        scene.save(lxtest::widePath(path), SceneFileOptions());
        const std::string again = lxtest::readFileBytes(path);
        EXPECT_EQ(again.substr(4, 4), u32(5));
        // The two length bytes are followed by four characters, hence six bytes from offset 8.
        EXPECT_EQ(again.substr(8, 6), u16(4) + "kept");
    }
    {
        // Version 1: the camera follows the counts directly.
        Scene scene;
        SceneFileOptions options;
        // Version 1 has no colour block either. If the reader expected one, it would take the
        // camera's bytes for it.
        ASSERT_EQ(readError(scene, header(1, false, 0, 0, true) + cameraBlock(72), options), "");
        EXPECT_EQ(scene.fileVersion(), 1u);
        EXPECT_EQ(options.camera.screenWidth, 640);
    }
}

TEST_F(SceneFileTest, ObjectsBindByNameThenPrefixThenDefaultThenFirst)
{
    // The rows go through the binding rule step by step. A whole name matches regardless of case
    // and the earliest match wins, so "Red" takes "red" at 1 and not "RED" at 2. Then comes a name
    // that begins with the stored one ("Redwood"), then the first material flagged as default
    // ("Green"), then simply the first. No materials, or an empty stored name, gives no binding,
    // even when a material exists.
    struct Case {
        std::vector<std::pair<std::wstring, bool>> materials;   // name, default flag
        std::wstring stored;
        int expected;   // index into materials; -1: none
    } cases[] = {
        {{{L"Blue", false}, {L"red", false}, {L"RED", false}}, L"Red", 1},
        {{{L"Blue", false}, {L"Redwood", false}, {L"reddish", false}}, L"Red", 1},
        {{{L"Blue", false}, {L"Green", true}, {L"Gold", true}}, L"Red", 1},
        {{{L"Blue", false}, {L"Green", false}}, L"Red", 0},
        {{}, L"Red", -1},
        {{{L"Red", false}}, L"", -1},
    };
    struct Listener final : SceneObjectListener {
        std::vector<Material*> seen;
        void objectMaterialChanged(SceneObject&, Material* material) override { seen.push_back(material); }
        void objectTransformChanged(SceneObject&) override {}
        void objectNameChanged(SceneObject&, const std::wstring&) override {}
        void objectTextureMappingChanged(SceneObject&) override {}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored.begin(), c.stored.end()) + " among " + std::to_string(c.materials.size()));
        Scene source;
        for (const auto& [name, isDefault] : c.materials)
            source.addMaterial(diffuse(name, isDefault));
        auto object = triangle(L"Object");
        source.addObject(object);
        const std::string path = dir.file("bind.mvs");
        source.save(lxtest::widePath(path), SceneFileOptions());
        // The stored material name replaced by the case's.
        std::string bytes = lxtest::readFileBytes(path);
        // The object was saved without a material, so the file ends with its empty material name,
        // a four-byte length of zero. Those four bytes are exchanged for the name of the case.
        // This works only while the material name is the last thing in the file.
        bytes.resize(bytes.size() - 4);
        bytes += bytesOf([&c](std::ostream& o) { writeWideString(o, c.stored); });

        Scene scene;
        SceneFileOptions options;
        ASSERT_EQ(readError(scene, bytes, options), "");
        ASSERT_EQ(scene.objects().size(), 1u);
        const auto read = scene.objects()[0];
        if (c.expected < 0) {
            EXPECT_EQ(read->material, nullptr);
        } else {
            ASSERT_NE(read->material, nullptr);
            // The pointers are compared, not the names: the object must share the scene's own
            // material instead of holding a copy.
            EXPECT_EQ(read->material, scene.materials()[std::size_t(c.expected)]);
        }
    }
    // The binding is announced to the object's listeners.
    Listener listener;
    auto object = triangle(L"Heard");
    object->listeners.push_back(&listener);
    // Assigning the member tells nobody; the listener hears of it through notifyMaterialChanged.
    // The move afterwards goes to a different callback, so exactly one entry is expected.
    object->material = diffuse(L"M");
    object->notifyMaterialChanged();
    object->setPosition(base::Vector3f(1, 0, 0));
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(listener.seen[0], object->material.get());
}

// Keeps every reported fraction and status text in order and never cancels, so a test can look at
// the whole course of a save or load afterwards.
struct Recorder final : LUMERIX::utils::ProgressListener {
    bool isCanceled() override { return false; }
    void setProgress(double fraction) override { progress.push_back(fraction); }
    void setStatusText(const std::wstring& text) override { statuses.push_back(text); }
    void addLogText(const std::wstring&) override {}
    std::vector<double> progress;
    std::vector<std::wstring> statuses;
};

TEST_F(SceneFileTest, ProgressStepsOverEnvironmentMaterialsAndObjects)
{
    Scene scene;
    scene.setEnvironmentMap(environmentTextureSmall(), L"sky.exr");
    scene.addMaterial(diffuse(L"A"));
    scene.addMaterial(diffuse(L"B"));
    scene.addObject(triangle(L"T"));
    const std::string path = dir.file("progress.mvs");
    // The steps are one for the environment, two for the materials and one for the object. Without
    // a camera the last fraction is 4 / 4 = 1; with one it stays at 4 / 5 = 0.8.
    for (const bool camera : {false, true}) {
        SCOPED_TRACE(camera);
        SceneFileOptions options;
        options.saveCamera = camera;
        Recorder saving;
        scene.save(lxtest::widePath(path), options, &saving);
        ASSERT_FALSE(saving.statuses.empty());
        EXPECT_EQ(saving.statuses.front(), L"Writing environment map...");
        // Four steps, plus the camera's, which is counted but never taken.
        const double total = camera ? 5.0 : 4.0;
        EXPECT_DOUBLE_EQ(saving.progress.back(), 4.0 / total);
        // Fractions may repeat but must not fall back.
        for (std::size_t i = 1; i < saving.progress.size(); ++i)
            EXPECT_GE(saving.progress[i], saving.progress[i - 1]);

        Scene read;
        Recorder reading;
        SceneFileOptions readOptions;
        // Reading reports the same steps as saving did, the camera again being counted in the
        // total.
        read.load(lxtest::widePath(path), readOptions, &reading);
        EXPECT_EQ(reading.statuses.front(), L"Reading environment map...");
        EXPECT_DOUBLE_EQ(reading.progress.back(), 4.0 / total);
    }
}

// A listener canceled after the first part read (a stopping controller's)
// ends the read there with an error: the objects are never read.
TEST_F(SceneFileTest, ACanceledListenerEndsTheReadAfterThePartBeingRead)
{
    // Cancels from the first progress report on. The count therefore also shows whether the reader
    // went on reporting after it was told to stop.
    struct CancelAfter final : LUMERIX::utils::ProgressListener {
        bool isCanceled() override { return steps >= 1; }
        void setProgress(double) override { ++steps; }
        void setStatusText(const std::wstring&) override {}
        void addLogText(const std::wstring&) override {}
        int steps = 0;
    };
    Scene scene;
    scene.addMaterial(diffuse(L"A"));
    scene.addMaterial(diffuse(L"B"));
    scene.addObject(triangle(L"T"));
    const std::string path = dir.file("canceled.mvs");
    scene.save(lxtest::widePath(path), SceneFileOptions(), nullptr);
    Scene read;
    CancelAfter canceled;
    SceneFileOptions options;
    EXPECT_THROW(read.load(lxtest::widePath(path), options, &canceled), std::runtime_error);
    // A second step would mean that another part was read after the cancellation.
    EXPECT_EQ(canceled.steps, 1);
    EXPECT_TRUE(read.objects().empty());
}

TEST_F(SceneFileTest, HeaderOnlyReadTakesTheEnvironmentNameAndStopsAfterTheCamera)
{
    Scene scene;
    scene.setEnvironmentMap(environmentTextureSmall(), L"/maps/sky.exr");
    scene.addMaterial(diffuse(L"A"));
    SceneFileOptions options;
    options.saveCamera = true;
    // The width of 99 is a marker that shows the camera came from the file.
    options.camera.screenWidth = 99;
    const std::string path = dir.file("header.mvs");
    scene.save(lxtest::widePath(path), options);
    // read() works on an open stream, which must be binary because the blocks hold raw bytes.
    std::ifstream in(path, std::ios::binary);
    Scene header;
    SceneFileOptions read;
    header.read(in, read, true, nullptr);
    EXPECT_TRUE(read.hasCamera);
    EXPECT_EQ(read.camera.screenWidth, 99);
    // The folder is not restored: "/maps/sky.exr" comes back as its file name. The texels stay
    // unread, and so does the material stored in the file.
    EXPECT_EQ(header.environmentFileName(), L"sky.exr");
    EXPECT_EQ(header.environmentImage().elementCount(), 0u);
    EXPECT_TRUE(header.materials().empty());
}

TEST_F(SceneFileTest, FilesThatCannotBeOpenedAreNamed)
{
    Scene scene;
    SceneFileOptions options;
    const std::string missing = dir.file("missing.mvs");
    try {
        scene.load(lxtest::widePath(missing), options);
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open " + missing);
    }
    // A load that fails has to reset the busy state as well, or the scene would look busy from
    // then on.
    EXPECT_FALSE(scene.isBusy());
    // The folder does not exist, so the save cannot create its output. The message must carry the
    // path the caller asked for, whatever file was being opened.
    const std::string nowhere = dir.file("no/such/folder.mvs");
    try {
        scene.save(lxtest::widePath(nowhere), options);
        FAIL() << "saved";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open " + nowhere);
    }
}

// ---------------------------------------------------------------- whole scenes

// One material of each registered class. A class added to the registry needs
// its maker here, so that the round trip keeps covering every block.
std::shared_ptr<Material> makeMaterial(const std::string& key, const std::string& folder)
{
    // The image is not constant and the offset is not zero, so a field that got lost or swapped on
    // the way would change the bytes of the second save.
    if (key == "Diffuse") {
        auto m = diffuse(L"Painted");
        Texture image;
        image.floatImage().resize(40, 30, 1, 3);
        for (std::size_t i = 0; i < image.floatImage().elementCount(); ++i)
            image.floatImage().data()[i] = float(i % 17) / 17.0f;
        m->setAlbedoTexture(image, 0, 0);
        m->setResolution(4.0f, 4.0f);
        m->textureOffset = {{1.5f, -2.0f}};
        return m;
    }
    // The classes whose own tests cover their blocks: here as their
    // constructors make them, with an emission image for the emitters.
    // Objects find their material by name: each gets its own.
    if (key == "Dielectric") {
        auto m = std::make_shared<DielectricMaterial>();
        m->setName(L"Glass");
        return m;
    }
    if (key == "QuadDropShadow") {
        auto m = std::make_shared<QuadDropShadowMaterial>();
        m->setName(L"Shadow");
        return m;
    }
    if (key == "DiffuseEmitter" || key == "BoothWall") {
        // Both branches need one common type. A pointer to BoothWallMaterial converts to one to
        // DiffuseEmitterMaterial, so the lines below serve both classes.
        auto m = key == "BoothWall" ? std::make_shared<BoothWallMaterial>() : std::make_shared<DiffuseEmitterMaterial>();
        m->setName(key == "BoothWall" ? L"Wall" : L"Lamp");
        m->setEmissionColor(0.25f, 0.5f, 0.75f);
        return m;
    }
    // The legacy classes carry small legacy files of the legacy tests'
    // writer (with a stored importance sampler, which spares the load its
    // fit); their own tests cover their blocks.
    if (key == "BTF" || key == "TranspBTF" || key == "Carpaint") {
        const std::string xml = "<h><brdfsampler thetao='2' phio='2' thetah='2' phih='2' K='1'>"
                                "<matrix name='G' M='4' N='1'>1 2 3 4</matrix>"
                                "<matrix name='f' M='1' N='4'>1 1 1 1</matrix></brdfsampler></h>";
        // The folder and key make the path unique per class, so one legacy file does not overwrite
        // another.
        const std::string path = folder + "/" + key + (key == "Carpaint" ? ".cpa" : ".dfmf");
        if (key == "Carpaint") {
            legacytest::writeFile(path, legacytest::cpacBytes(legacytest::carPaintChunks(3, xml)));
            auto m = std::make_shared<CarpaintMaterial>();
            m->loadFile(lxtest::widePath(path));
            return m;
        }
        legacytest::Dfmf file = legacytest::constantDfmf(4, 4, 0.6, 0.1, 0.05);
        // The sampler text has to be in the header before the file's bytes are built from it.
        file.header.xml = xml;
        legacytest::writeFile(path, legacytest::dfmfBytes(file));
        std::shared_ptr<LegacyMaterial> m;
        if (key == "BTF") {
            m = std::make_shared<BTFMaterial>();
        } else {
            // The attenuation belongs to the transparent class alone, so it is set through the
            // exact type before the pointer is stored as its base for the shared loading below.
            auto sheet = std::make_shared<SimpleTransparentBTFMaterial>();
            sheet->transAttenuation = {0.5f, 0.25f, 0.125f};
            m = sheet;
        }
        m->loadFile(lxtest::widePath(path));
        return m;
    }
    if (key == "WVF") {
        const std::string path = folder + "/source.wvf";
        {
            // The inner scope ends the life of the writing file object before the material opens
            // the same path for reading.
            wvf::sample::SampleOptions o;
            o.variant = wvf::sample::ESampleVariant::Ward;
            o.texels = 8;
            o.millimetres = 50.0;
            o.seed = 3;
            o.materialName = "Leather";
            wvf::WvfFile file(lxtest::widePath(path), true, false, false);
            auto material = wvf::sample::makeSampleMaterial(o);
            EXPECT_TRUE(material->write(&file, o.materialName, wvf::resource::EResourceWriteMode::Duplicate, false));
        }
        // As the viewer loads it and as a scene file restores it: with
        // Gaussian high-gloss rendering, which names it after its class.
        auto m = std::make_shared<WvfMaterial>();
        m->load(lxtest::widePath(path), "", -1, nullptr, true);
        EXPECT_EQ(m->getName(), L"Leather [SVBRDF]");
        return m;
    }
    // A key without a maker gives null, and the calling test turns that into a failure naming the
    // class.
    return nullptr;
}

Texture environmentTexture()
{
    // The 6144 values run from 0.25 to 4.25 and contain no zero. The environment's lights in the
    // lifecycle tests are taken from this image.
    Texture t;
    t.floatImage().resize(64, 32, 1, 3);
    for (std::size_t i = 0; i < t.floatImage().elementCount(); ++i)
        t.floatImage().data()[i] = 0.25f + float(i % 29) / 7.0f;
    return t;
}

// Offsets of the compressed blocks that follow `prefix` in `bytes`.
std::vector<std::size_t> blocksAfter(const std::string& bytes, const std::string& prefix)
{
    // The search goes on one byte after the last hit, so overlapping matches are found too.
    // Callers expect exactly one result: a second would mean that the prefix also occurs by chance
    // elsewhere, and the offset could not be relied on.
    std::vector<std::size_t> at;
    for (std::size_t p = bytes.find(prefix); p != std::string::npos; p = bytes.find(prefix, p + 1))
        at.push_back(p + prefix.size());
    return at;
}

std::uint64_t u64At(const std::string& bytes, std::size_t at)
{
    // Reads eight bytes with the lowest first, starting from the top one: 02 01 followed by zeros
    // gives 258. The cast to unsigned char matters, since a byte from 0x80 up could otherwise turn
    // negative and fill the higher bits with ones. The caller must make sure that eight bytes are
    // there.
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return v;
}

TEST_F(SceneFileTest, EveryClassSavesLoadsAndSavesAlike)
{
    Scene scene;
    scene.setDisplayName(L"Studio \u00e9t\u00e9");
    scene.setCacheFolder(lxtest::widePath(dir.path()));
    scene.setEnvironmentMap(environmentTexture(), L"/somewhere/sky.exr");
    std::vector<std::string> keys;
    // The list starts with the newest entry, so inserting at the front restores the order of
    // registration.
    for (auto* e = MaterialRegistry::head(); e; e = e->next)
        keys.insert(keys.begin(), e->key);
    ASSERT_FALSE(keys.empty());
    std::shared_ptr<Material> wvfMaterial;
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        auto m = makeMaterial(key, dir.path());
        ASSERT_NE(m, nullptr) << "no maker for the registered material class " << key;
        // Saving looks up this key by the exact type, so a maker that returned a subclass or
        // another class would be noticed here.
        EXPECT_EQ(MaterialRegistry::classKeyOf(m), key);
        if (key == "WVF")
            wvfMaterial = m;
        scene.addMaterial(m);
    }
    const auto materials = scene.materials();
    // Every material gets an object of its own. The file links them by name, so the bindings come
    // back correctly only if no two materials share a name.
    for (std::size_t i = 0; i < materials.size(); ++i) {
        auto object = triangle(L"Object " + std::to_wstring(i));
        object->setPosition(base::Vector3f(float(i), 0, 0));
        object->setScale(2.0f);
        object->material = materials[i];
        scene.addObject(object);
    }
    // An object without a material stores an empty name and has to come back without one, not with
    // the first material.
    scene.addObject(triangle(L"Bare"));
    SceneFileOptions options;
    options.saveCamera = true;
    options.camera.setView(base::Vector3f(0, 0, 0), base::Vector3f(2, 0, 0), base::Vector3f(0, 1, 0), 5.0f, 100.0f,
                           320, 200);
    options.camera.position = base::Vector3f(0, 0, 5);
    const std::string first = dir.file("first.mvs"), second = dir.file("second.mvs");
    scene.save(lxtest::widePath(first), options);

    Scene loaded;
    loaded.setCacheFolder(lxtest::widePath(dir.path()));
    SceneFileOptions readOptions;
    loaded.load(lxtest::widePath(first), readOptions);
    EXPECT_FALSE(loaded.isBusy());
    EXPECT_TRUE(readOptions.hasCamera);
    EXPECT_EQ(readOptions.camera.position, options.camera.position);
    EXPECT_EQ(loaded.displayName(), scene.displayName());
    EXPECT_EQ(loaded.environmentFileName(), L"sky.exr");
    EXPECT_EQ(loaded.environmentImage().elementCount(), 64u * 32u * 3u);
    ASSERT_EQ(loaded.materials().size(), materials.size());
    // One object for every material and the bare one.
    ASSERT_EQ(loaded.objects().size(), materials.size() + 1);
    for (std::size_t i = 0; i < materials.size(); ++i) {
        EXPECT_EQ(loaded.materials()[i]->getName(), materials[i]->getName());
        EXPECT_EQ(loaded.objects()[i]->material, loaded.materials()[i]);
    }
    EXPECT_EQ(loaded.objects().back()->material, nullptr);
    // The camera of the first save is written again, so the comparison below covers the scene's
    // content; the camera that was read is checked separately above.
    loaded.save(lxtest::widePath(second), readOptions.hasCamera ? options : SceneFileOptions());
    const std::string a = lxtest::readFileBytes(first), b = lxtest::readFileBytes(second);
    ASSERT_FALSE(a.empty());
    // Comparing inside EXPECT_TRUE reports just the two sizes on failure instead of printing both
    // binary files.
    EXPECT_TRUE(a == b) << "the second save differs from the first (" << a.size() << " and " << b.size()
                        << " bytes)";

    // The environment's texels: 64 x 32 x 1 x 3 floats in one zlib block.
    const std::string texelHeader = u32(64) + u32(32) + u32(1) + u32(3) + u16(2);
    const auto texels = blocksAfter(a, texelHeader);
    // A single hit confirms that the offset really is the environment's block. The eight bytes
    // there give the length of the compressed payload, which follows them.
    ASSERT_EQ(texels.size(), 1u);
    const std::uint64_t texelPayload = u64At(a, texels[0]);
    // The embedded Wvf file: its size, then its zlib block.
    const std::string wvfPath = dir.file("source.wvf");
    const std::string source = lxtest::readFileBytes(wvfPath);
    ASSERT_FALSE(source.empty());
    // The uncompressed size of the source file is the search pattern here, with the same two-byte
    // field behind it as for the texels.
    const auto embedded = blocksAfter(a, bytesOf([&](std::ostream& o) { writeU64(o, source.size()); }) + u16(2));
    ASSERT_EQ(embedded.size(), 1u);
    const std::uint64_t wvfPayload = u64At(a, embedded[0]);
    if (meshtest::havePython()) {
        const std::string image = meshtest::runPython(
            "result = zlib.decompress(data)", a.substr(texels[0] + 8, std::size_t(texelPayload)));
        // Four bytes per float make 24576 bytes.
        EXPECT_EQ(image.size(), 64u * 32u * 3u * 4u);
        const LUMERIX::utils::Texture<float> stored = scene.environmentImage();
        // The smaller of the two sizes bounds the comparison, so a payload of the wrong length
        // fails the check above without memcmp reading past its end.
        EXPECT_EQ(std::memcmp(image.data(), stored.data(), std::min(image.size(), stored.elementCount() * 4)), 0);
        const std::string file =
            meshtest::runPython("result = zlib.decompress(data)", a.substr(embedded[0] + 8, std::size_t(wvfPayload)));
        EXPECT_TRUE(file == source) << "the embedded file differs from its source";
    }
    // The restored file of the loaded material is the source byte for byte
    // and a readable HDF5 file.
    const WvfMaterial* restored = nullptr;
    for (const auto& m : loaded.materials())
        if (auto* w = dynamic_cast<const WvfMaterial*>(m.get()))
            restored = w;
    ASSERT_NE(restored, nullptr);
    // The restored file was written for this material, unlike the source the first scene loaded
    // from.
    EXPECT_TRUE(restored->ownsSourceFile);
    const std::string restoredPath(std::filesystem::path(restored->sourcePath).string());
    EXPECT_TRUE(lxtest::readFileBytes(restoredPath) == source);
    if (lxtest::haveOracleProgram("h5dump")) {
        // With -H the tool prints the structure without the data, which is enough to show that the
        // file opens and has a root group.
        const auto r = lxtest::runCommand("h5dump -H '" + restoredPath + "'");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("GROUP \"/\""), std::string::npos);
    }
}

// ---------------------------------------------------------------- saves that fail

TEST_F(SceneFileTest, FailingSavesLeaveTheOldFileByteIdentical)
{
    const std::string path = dir.file("kept.mvs");
    Scene good;
    good.addMaterial(diffuse(L"Good"));
    good.save(lxtest::widePath(path), SceneFileOptions());
    const std::string before = lxtest::readFileBytes(path);
    ASSERT_FALSE(before.empty());
    // Run after every failed save. The folder must hold nothing but the old file, which also
    // reveals a temporary left behind under a different name.
    const auto unchanged = [&] {
        EXPECT_EQ(lxtest::readFileBytes(path), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary was left";
    };

    {
        // A Wvf material with neither file nor item nor SVBRDF decoder.
        Scene scene;
        scene.addMaterial(std::make_shared<WvfMaterial>());
        try {
            scene.save(lxtest::widePath(path), SceneFileOptions());
            ADD_FAILURE() << "saved";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Material cannot be saved!"), std::string::npos) << e.what();
        }
        unchanged();
    }
    {
        // A file system that takes no more than 4 KiB: the environment does
        // not fit.
        Scene scene;
        Texture noise;
        noise.floatImage().resize(256, 128, 1, 3);
        // Simple pseudo-random numbers that wrap at 32 bits. Noise hardly compresses, so the
        // 393216 bytes of texels stay far above the limit, where a smooth image might have shrunk
        // below it. The shift leaves 24 bits, which a float holds exactly.
        std::uint32_t x = 1;
        for (std::size_t i = 0; i < noise.floatImage().elementCount(); ++i) {
            x = x * 1664525u + 1013904223u;
            noise.floatImage().data()[i] = float(x >> 8);
        }
        scene.setEnvironmentMap(noise, L"noise.exr");
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored the write fails instead, and the save gets an error it can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Lowering just the soft limit allows the old value to be set again without special
        // rights.
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string error;
        try {
            scene.save(lxtest::widePath(path), SceneFileOptions());
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // Limit and signal handler apply to the whole process, so both are restored before the
        // results are checked and before other code writes files.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(error, "IO error");
        unchanged();
    }
    {
        // A material class without a key would give a file no reader opens.
        struct Unregistered final : public DiffuseMaterial {};
        Scene scene;
        scene.addMaterial(std::make_shared<Unregistered>());
        std::string error;
        try {
            scene.save(lxtest::widePath(path), SceneFileOptions());
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // The lookup goes by exact type, so the derived class has an empty key although its base
        // is registered. The message therefore ends right after the space.
        EXPECT_EQ(error, "Unknown material class ");
        unchanged();
    }
    {
        // A source file of 4 GiB (sparse, so it costs no disk) is refused
        // before it is read.
        lxtest::TempDir other;
        // The huge file lives in a folder of its own, because the check after the save counts the
        // files in the test's folder.
        const std::string big = other.file("huge.wvf");
        ASSERT_TRUE(lxtest::writeFileBytes(big, "x"));
        // 2 to the power of 32 is one more than 32 bits can count. The cast makes the shift happen
        // in a wide type, as shifting a 32-bit int by 32 is undefined.
        std::filesystem::resize_file(big, std::uintmax_t(1) << 32);
        auto material = std::make_shared<WvfMaterial>();
        // The path is set without loading, since the source is looked at when the material is
        // saved.
        material->sourcePath = lxtest::widePath(big);
        Scene scene;
        scene.addMaterial(material);
        std::string error;
        try {
            scene.save(lxtest::widePath(path), SceneFileOptions());
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "Block too large");
        unchanged();
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------- lifecycle

// Every filed light is the light its entry names, in both entry lists.
void expectEntriesConsistent(const Scene& scene)
{
    // Entries of lights that are switched off have no place in a typed list and are skipped. For
    // the others the index is checked against the list's length before it is used for the lookup.
    for (std::size_t i = 0; i < scene.lightCount(); ++i) {
        const LightEntry e = scene.lightEntry(i);
        if (e.type == Scene::kUnfiled)
            continue;
        ASSERT_LT(e.index, scene.lightCountOfType(e.type));
        EXPECT_EQ(scene.getLightById(LightId(e.type, e.index)), e.light);
    }
    // The environment's entries get no such exception: each of them has to be filed.
    for (const LightEntry& e : scene.environmentLightEntries()) {
        ASSERT_LT(e.index, scene.lightCountOfType(e.type));
        EXPECT_EQ(scene.getLightById(LightId(e.type, e.index)), e.light);
    }
}

TEST(SceneLifecycle, RemoveAllLightsAfterLightsWereSwitchedOffAndOn)
{
    lxtest::TempDir dir;
    // Sequences of entries switched off and on again (entry indices of the
    // user's lights: 0-2 point, 3-4 directional) before all are removed.
    const std::vector<std::vector<std::size_t>> sequences = {
        {}, {0}, {0, 1}, {3}, {3, 4}, {0, 3, 1, 4}, {4, 3, 2, 1, 0}, {1, 1, 3, 3},
    };
    for (const bool environmentFirst : {true, false})
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(::testing::PrintToString(sequence) + (environmentFirst ? " after" : " before") +
                     " the environment's lights");
        Scene scene;
        scene.setCacheFolder(lxtest::widePath(dir.path()));
        scene.setEnvironmentMap(environmentTexture(), L"sky.exr");
        for (int i = 0; i < 3; ++i)
            scene.addLight(PointLight::create(), true);
        scene.addLight(DirectionalLight::create(), true);
        // The environment's lights join the directional list before or after
        // the user's switching.
        if (environmentFirst)
            scene.updateEnvironmentLights(4, 1);
        scene.addLight(DirectionalLight::create(), true);
        // Switching a light off takes it out of its typed list, so the lights behind it may change
        // place and their entries have to follow. The sequences take lights from the front, in
        // reverse, from both types in turn, and the same one twice.
        for (const std::size_t entry : sequence) {
            scene.fileLightAt(entry, false);
            scene.fileLightAt(entry, true);
        }
        if (!environmentFirst)
            scene.updateEnvironmentLights(4, 1);
        // The environment's lights have a list of entries of their own but share the directional
        // list with the user's. That mixture is what the removal below has to take apart.
        ASSERT_EQ(scene.environmentLightEntries().size(), 4u);
        expectEntriesConsistent(scene);
        // Kept as shared pointers, so the lights can still be recognised after the scene has
        // changed its lists.
        std::vector<std::shared_ptr<Light>> environment;
        for (const LightEntry& e : scene.environmentLightEntries())
            environment.push_back(e.light);

        scene.removeAllLights();
        EXPECT_EQ(scene.lightCount(), 0u);
        EXPECT_EQ(scene.lightCountOfType(PointLightType), 0u);
        // Exactly the environment's lights stay filed, each where its entry says.
        ASSERT_EQ(scene.lightCountOfType(DirectionalLightType), environment.size());
        expectEntriesConsistent(scene);
        for (const LightEntry& e : scene.environmentLightEntries())
            EXPECT_NE(std::find(environment.begin(), environment.end(), e.light), environment.end());
    }
}

TEST(SceneLifecycle, ClearEmptiesAllButTheLightsUnlessAsked)
{
    lxtest::TempDir dir;
    for (const bool removeLights : {false, true}) {
        Scene scene;
        scene.setCacheFolder(lxtest::widePath(dir.path()));
        scene.addMaterial(diffuse(L"M"));
        auto object = triangle(L"T");
        scene.addObject(object);
        scene.selectObject(object);
        scene.addLight(PointLight::create(), true);
        scene.setEnvironmentMap(environmentTexture(), L"sky.exr");
        // These two lights belong to the environment and must go with it in both runs, while the
        // user's point light stays unless its removal is asked for.
        scene.updateEnvironmentLights(2, 0);
        scene.clear(removeLights);
        EXPECT_TRUE(scene.materials().empty());
        EXPECT_TRUE(scene.objects().empty());
        EXPECT_TRUE(scene.selection().empty());
        EXPECT_EQ(scene.environmentImage().elementCount(), 0u);
        EXPECT_TRUE(scene.environmentFileName().empty());
        EXPECT_TRUE(scene.environmentLightEntries().empty());
        EXPECT_EQ(scene.lightCountOfType(DirectionalLightType), 0u);
        EXPECT_EQ(scene.lightCount(), removeLights ? 0u : 1u);
        EXPECT_EQ(scene.lightCountOfType(PointLightType), removeLights ? 0u : 1u);
    }
}

TEST(SceneLifecycle, ObjectListenersHearEachKindOfChangeInOrder)
{
    // Appends the listener's tag and a letter for the kind of change to a string shared by both
    // listeners. "1T2T" thus proves the kind, the order of the listeners and that each was called
    // once.
    struct Log final : SceneObjectListener {
        std::string* out;
        char tag;
        void objectMaterialChanged(SceneObject&, Material*) override { *out += tag, *out += 'M'; }
        void objectTransformChanged(SceneObject&) override { *out += tag, *out += 'T'; }
        void objectNameChanged(SceneObject&, const std::wstring&) override { *out += tag, *out += 'N'; }
        void objectTextureMappingChanged(SceneObject&) override { *out += tag, *out += 'X'; }
    };
    std::string heard;
    Log first, second;
    first.out = second.out = &heard;
    first.tag = '1';
    second.tag = '2';
    auto object = triangle(L"Named");
    object->listeners = {&first, &second};
    // The rows run in order on the same object: the second "Renamed" is no change only because the
    // row before it has already set that name.
    const struct {
        std::function<void()> change;
        const char* expected;
    } cases[] = {
        {[&] { object->setPosition(base::Vector3f(1, 2, 3)); }, "1T2T"},
        {[&] { object->setRotation(base::Matrix33f::identity()); }, "1T2T"},
        {[&] { object->setScale(1.0f); }, "1T2T"},   // unchanged values notify too
        {[&] { object->setTextureScale(2.0f); }, "1X2X"},
        {[&] { object->setTextureFlipped(true); }, "1X2X"},
        {[&] { object->setDoubleSided(true); }, "1X2X"},
        {[&] { object->setFixedTexCoords(true); }, "1X2X"},
        {[&] { object->setDisplacementOffset(0.5f); }, "1X2X"},
        {[&] { object->setName(L"Renamed"); }, "1N2N"},
        {[&] { object->setName(L"Renamed"); }, ""},   // no real change
        {[&] { object->notifyMaterialChanged(); }, "1M2M"},
    };
    for (const auto& c : cases) {
        heard.clear();
        c.change();
        EXPECT_EQ(heard, c.expected);
    }
    // Copies and reads of blocks notify nobody.
    heard.clear();
    std::ostringstream out;
    object->writeBlock(out, nullptr);
    std::istringstream in(out.str());
    // Reading replaces name, transform and mapping fields without going through the notifying
    // setters.
    object->readBlock(in, nullptr);
    EXPECT_EQ(heard, "");
}

TEST(SceneLifecycle, LoadingReleasesAndReplacesWhatTheSceneHeld)
{
    lxtest::TempDir dir;
    // This test runs outside the fixture, so it has to register the classes itself before the
    // stored material can be created.
    registerClasses();
    Scene source;
    source.addMaterial(diffuse(L"New"));
    source.addObject(triangle(L"New object"));
    const std::string path = dir.file("new.mvs");
    source.save(lxtest::widePath(path), SceneFileOptions());

    Scene scene;
    auto old = std::make_shared<lxtest::LambertMaterial>(L"Old");
    scene.addMaterial(old);
    scene.addObject(triangle(L"Old object"));
    scene.addLight(PointLight::create(), true);
    SceneFileOptions options;
    scene.load(lxtest::widePath(path), options);
    // The scene has let go of the old material by now; the test's own pointer keeps it alive so
    // that the counter can still be read.
    EXPECT_GE(old->unprepareCount, 1);
    ASSERT_EQ(scene.materials().size(), 1u);
    EXPECT_EQ(scene.materials()[0]->getName(), L"New");
    ASSERT_EQ(scene.objects().size(), 1u);
    EXPECT_EQ(scene.objects()[0]->getName(), L"New object");
    // The viewer's lights stay.
    EXPECT_EQ(scene.lightCount(), 1u);
    EXPECT_FALSE(scene.isBusy());
}

TEST(SceneLifecycle, ReleaseTextureDataFreesTheCopiesButNotTheEnvironmentImage)
{
    Scene scene;
    scene.setEnvironmentMap(environmentTexture(), L"sky.exr");
    GLTexture materialTexture, objectTexture;
    LUMERIX::utils::Texture<float> image;
    image.resize(4, 4, 1, 3);
    materialTexture.setImage(0x0DE1 /* GL_TEXTURE_2D */, image, false);
    objectTexture.setImage(0x0DE1, image, false);
    auto material = diffuse(L"M");
    // The set holds plain pointers and does not own the textures; releaseTextureData reaches them
    // through it.
    material->glTextures.insert(&materialTexture);
    auto object = triangle(L"T");
    object->glTextures.insert(&objectTexture);
    scene.addMaterial(material);
    scene.addObject(object);
    ASSERT_TRUE(materialTexture.hasData());
    ASSERT_TRUE(objectTexture.hasData());
    scene.releaseTextureData();
    EXPECT_FALSE(materialTexture.hasData());
    EXPECT_FALSE(objectTexture.hasData());
    // The environment's texels are needed again when the scene is saved, so they are left out of
    // the release.
    EXPECT_EQ(scene.environmentImage().elementCount(), 64u * 32u * 3u);
    // The scene was declared first and is destroyed last, and it keeps the material and the object
    // alive. Without these two lines their sets would still point to textures that are already
    // gone.
    material->glTextures.erase(&materialTexture);
    object->glTextures.erase(&objectTexture);
}

TEST(SceneLifecycle, TheSceneKeepsItsTwoColourTransforms)
{
    Scene scene;
    // Both transforms exist from construction, before a colour system has been set. They are
    // remembered so that the later comparison can tell a replaced transform from a kept one.
    const auto environment = scene.environmentColorTransform();
    const auto point = scene.pointLightColorTransform();
    ASSERT_NE(environment, nullptr);
    ASSERT_NE(point, nullptr);
    // A new environment colour system brings a new transform; the point
    // lights keep theirs.
    LUMERIX::utils::ColorMetaData adobe;
    adobe.description = "AdobeRGB";
    adobe.colorSpace = LUMERIX::utils::ColorSpaceLinear("AdobeRGB,D65");
    adobe.hasColorSpace = true;
    scene.setEnvironmentLightColorSpec(adobe);
    ASSERT_NE(scene.environmentColorTransform(), nullptr);
    EXPECT_NE(scene.environmentColorTransform(), environment);
    EXPECT_EQ(scene.pointLightColorTransform(), point);
}

} // namespace
