// The scenes control's image work: environment maps (Debian's studio worlds,
// grey-scale, too many channels, 8-bit images, colour meta data without a
// colour system) and screenshots in five formats with their failures.
#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include "../../Control/ControlTestSupport.h"
#include "../ViewerLibraryTestSupport.h"

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include <DeclaredExr.h>
#include <DeclaredHdr.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

using namespace Libraries::ViewerLibrary::Control;
using Data::SceneStatusPtr;
using Libraries::Control::Messages::ErrorMessagePtr;
using viewerlibtest::fromUtf8;
namespace Ex = Libraries::Basics::Exceptions;
namespace mview = LUMERIX::mview;
namespace lu = LUMERIX::utils;

// The values climb from 0.05 in steps of 0.01 and start again after 97 elements, so the largest is
// 0.96 + 0.05 = 1.01. Two neighbouring elements therefore differ, which gives the comparison of
// data()[0] with data()[2] in the grey image test its meaning.
lu::Texture<float> ramp(std::size_t w, std::size_t h, std::size_t channels)
{
    lu::Texture<float> image;
    image.resize(w, h, 1, channels);
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = 0.01f * float(i % 97) + 0.05f;
    return image;
}

// ASSERT_TRUE returns from this helper alone, not from the calling test. After a failed write the
// test is marked as failed but runs on without its file.
void writeExr(const std::string& path, const lu::Texture<float>& image, const lu::ImageHeaderInfo& header = {})
{
    ASSERT_TRUE(lu::writeOpenEXR(fromUtf8(path), image, header, 0)) << path;
}

// The control reports through signals while the test waits. The listeners store what they receive
// under the mutex and then add a numbered event to the log. The test posts one request at a time
// and waits for that request's number before it reads the vectors.
class SceneImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        control.environmentMapLoaded().connect([this](std::shared_ptr<mview::Texture> map, boost::filesystem::path p) {
            std::lock_guard<std::mutex> lock(mutex);
            maps.push_back(map);
            mapPaths.push_back(p);
        });
        // The message goes into the vector before the log event is added. A test that has seen
        // "error 2" can therefore rely on errors holding the second message.
        control.errorOccurred().connect([this](ErrorMessagePtr m) {
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(m);
            order.push_back("error");
            log.add("error " + std::to_string(errors.size()));
        });
        // One listener serves both the load and the save signal, so finished counts map loads and
        // screenshots together and waitFor needs no distinction between them.
        auto status = [this](SceneStatusPtr s) {
            {
                // The inner block releases the mutex before the log is touched, so the two are not
                // held together here.
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back("status " + std::to_string(s->kind) + "/" + std::to_string(s->state));
            }
            if (s->state == Data::SceneStatus::Finished)
                log.add("finished " + std::to_string(++finished));
        };
        control.loadStatusChanged().connect(status);
        control.saveStatusChanged().connect(status);
    }

    // Waits for the request's finished status and, when it failed, its error.
    void waitFor(bool failure)
    {
        // The counter is raised before the wait, so the first request waits for "finished 1" and
        // the second for "finished 2". Posting a request without calling waitFor would put posted
        // behind finished, and later waits would be met by an earlier request's event.
        log.waitFor("finished " + std::to_string(++posted));
        if (failure)
            log.waitFor("error " + std::to_string(++expectedErrors));
    }

    // The failure flag must match the outcome. With false on a failing load, the function returns
    // at the finished status, possibly before the error has been stored. With true on a successful
    // one, it waits for an error that does not come.
    void loadMap(const std::string& path, bool failure)
    {
        control.loadEnvironmentMap(fromUtf8(path));
        waitFor(failure);
    }

    void save(const std::shared_ptr<lu::TextureBase>& image, const std::string& path, bool failure)
    {
        control.saveScreenshot(image, fromUtf8(path));
        waitFor(failure);
    }

    // Looks at the newest message and casts its exception to E. The result is null both when no
    // error has come and when the last one has another type, so tests assert it before use. The
    // pointer carries no ownership.
    template <typename E>
    const E* lastError()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errors.empty() ? nullptr : dynamic_cast<const E*>(errors.back()->exception().get());
    }

    controltest::EventLog log;
    // Guards the vectors below, which the listeners fill.
    std::mutex mutex;
    std::vector<std::shared_ptr<mview::Texture>> maps;
    std::vector<boost::filesystem::path> mapPaths;
    std::vector<ErrorMessagePtr> errors;
    std::vector<std::string> order;
    int finished = 0;
    int posted = 0;
    // Counted apart from posted, because a successful request raises posted but brings no error
    // event.
    int expectedErrors = 0;
    lxtest::TempDir dir;
    // Declared last, so it is destroyed first. Its listeners use the log, the mutex and the
    // vectors through this, and those must still exist while the control shuts down.
    ScenesControl control;
};

TEST_F(SceneImagesTest, GreyImageBecomesThreeChannelsUnderItsNonAsciiName)
{
    const std::string file = dir.file("Kühe grau.exr");
    writeExr(file, ramp(8, 4, 1));
    loadMap(file, false);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]->floatImage().channels(), 3u);
    EXPECT_EQ(maps[0]->floatImage().width(), 8u);
    EXPECT_EQ(maps[0]->floatImage().height(), 4u);
    // The source holds 0.05, 0.06, 0.07 and so on. Equal first and third values mean that one grey
    // value was repeated over the channels of the first pixel, not that three neighbouring grey
    // pixels were read as one colour.
    EXPECT_EQ(maps[0]->floatImage().data()[0], maps[0]->floatImage().data()[2]);
    EXPECT_EQ(mapPaths[0], boost::filesystem::path(file));
    // The first number is the request's kind and the second its state: 2/0 is a started map load,
    // 2/2 a finished one. Comparing the whole vector also shows that no error and no item status
    // came between them.
    EXPECT_EQ((std::vector<std::string>{"status 2/0", "status 2/2"}), order);
}

TEST_F(SceneImagesTest, StudioWorldLoads)
{
    const std::string world = "/usr/share/blender/datafiles/studiolights/world/forest.exr";
    if (!lxtest::oracleAvailable(boost::filesystem::exists(world), "package blender-data"))
        GTEST_SKIP() << "blender-data is not installed";
    loadMap(world, false);
    ASSERT_EQ(maps.size(), 1u);
    const auto& image = maps[0]->floatImage();
    EXPECT_GE(image.channels(), 3u);
    EXPECT_LE(image.channels(), 4u);
    // exrheader names the data window the image covers.
    const auto r = lxtest::runCommand("exrheader '" + world + "'");
    if (r.exitCode == 0) {
        // The data window names its last column and row inclusively, so an image 8 wide and 4 high
        // would appear as (0 0) - (7 3).
        EXPECT_NE(r.output.find("(0 0) - (" + std::to_string(image.width() - 1) + " " +
                                std::to_string(image.height() - 1) + ")"),
                  std::string::npos)
            << r.output;
    }
}

TEST_F(SceneImagesTest, UnusableImagesAreFormatErrorsAfterTheFinishedStatus)
{
    const std::string five = dir.file("five.exr");
    // Five channels fit neither of the shapes accepted above, three or four.
    writeExr(five, ramp(4, 4, 5));
    const std::string png = dir.file("bytes.png");
    lu::Texture<unsigned char> bytes;
    bytes.resize(4, 4, 1, 3);
    ASSERT_TRUE(lu::saveImageFreeImage(fromUtf8(png), bytes));
    // Three equal primaries: no colour system can be formed from them.
    const std::string flat = dir.file("flat primaries.exr");
    lu::ImageHeaderInfo header;
    // The values are x and y pairs for red, green, blue and white. With the three primaries on one
    // point, their matrix has linearly dependent columns and cannot be inverted, so no conversion
    // between RGB and XYZ follows from it.
    header.chromaticities = {{0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3127f, 0.329f}};
    header.hasChromaticities = true;
    writeExr(flat, ramp(4, 4, 3), header);
    {
        // The same file read back carries what the scene refuses.
        mview::Texture probe;
        // Reading the file back first shows that the chromaticities survive the writing. Without
        // this check, the failed load below could have another cause than the colour data.
        probe.load(fromUtf8(flat), true);
        EXPECT_FALSE(mview::Scene().acceptsEnvironmentColorSpec(probe.metaData));
    }
    for (const std::string& file : {five, png, flat}) {
        SCOPED_TRACE(file);
        loadMap(file, true);
        // loadMap returned after this file's own error event, so the last error belongs to this
        // file and not to the one before it.
        const auto* format = lastError<Ex::FileFormatException>();
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->filePath(), fromUtf8(file));
    }
    EXPECT_TRUE(maps.empty());
    // The last failing load put its finished status into order just before its error. A listener
    // can therefore treat the request as ended by the time it shows the message.
    EXPECT_EQ(order[order.size() - 2], "status 2/2");
    EXPECT_EQ(order.back(), "error");

    // A file that does not exist gives a filesystem error, which keeps it apart from the format
    // errors of files that exist but cannot be used.
    loadMap(dir.file("missing.exr"), true);
    const auto* missing = lastError<Ex::FilesystemException>();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->code(), Ex::FilesystemExceptionCode::FileNotFound);
}

// A map whose header declares more pixels than an environment may have
// (16384 x 16385, one row beyond 2^28 pixels) is refused from its header,
// named as too large to open, before a reader sizes anything by it: the
// process holds hardly more at the load's peak than before (whole, the image
// would take gigabytes). A Radiance file of 117 bytes, and an EXR file of
// about a kilobyte.
TEST_F(SceneImagesTest, AMapDeclaringMorePixelsThanAnEnvironmentIsTooLargeToOpen)
{
    const std::string hdr = dir.file("Huge Sky.hdr");
    // 16384 x 16384 is exactly 2^28, so 16385 is the smallest height over the limit at this width.
    const std::string bytes = lxtest::declaredRadianceHdr(16384, 16385);
    ASSERT_EQ(bytes.size(), 117u);
    ASSERT_TRUE(lxtest::writeFileBytes(hdr, bytes));
    const std::string exr = dir.file("Huge Sky.exr");
    ASSERT_TRUE(lxtest::writeDeclaredExr(exr, 16384, 16385));
    for (const std::string& file : {hdr, exr}) {
        SCOPED_TRACE(file);
        const auto start = std::chrono::steady_clock::now();
        // The load runs inside the measuring call and loadMap waits for its error, so the peak
        // covers the whole request. The growth is in bytes, hence the shift by 10 for the printed
        // kilobytes.
        const std::size_t peak = lxtest::peakResidentGrowth([&] { loadMap(file, true); });
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::printf("%s: refused after %lld us, peak growth %zu kB\n", file.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()),
                    peak >> 10);
        // The bound is 100 MiB. As three float channels the image would take 16384 x 16385 x 12
        // bytes, about 3.2 GB, roughly thirty times as much.
        EXPECT_LT(peak, std::size_t(100) << 20);
        const auto* error = lastError<Ex::FilesystemException>();
        ASSERT_NE(error, nullptr) << errors.back()->exception()->what();
        EXPECT_EQ(error->code(), Ex::FilesystemExceptionCode::FileTooLarge);
        EXPECT_EQ(error->path(), fromUtf8(file));
        EXPECT_EQ(error->codeText(), L"The file \"" + fromUtf8(file) + L"\" is too large to open.");
    }
    EXPECT_TRUE(maps.empty());
}

TEST(SceneEnvironment, RefusedColourSpecificationLeavesTheSceneAsItWas)
{
    lxtest::TempDir dir;
    mview::Scene scene;
    mview::Texture good;
    good.floatImage() = ramp(4, 2, 3);
    scene.setEnvironmentMap(good, L"/x/good.exr");
    const std::string flat = dir.file("flat.exr");
    lu::ImageHeaderInfo header;
    header.chromaticities = {{0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3127f, 0.329f}};
    header.hasChromaticities = true;
    writeExr(flat, ramp(8, 4, 3), header);
    mview::Texture bad;
    bad.load(fromUtf8(flat), true);
    ASSERT_FALSE(scene.acceptsEnvironmentColorSpec(bad.metaData));
    // The map is refused by an exception. The checks after it show that the name and the colour
    // data of the good map are still in place, so a caller may catch the exception and go on with
    // the scene.
    EXPECT_THROW(scene.setEnvironmentMap(bad, fromUtf8(flat)), std::runtime_error);
    // The scene was given a full path but returns the file name without its folder.
    EXPECT_EQ(scene.environmentFileName(), L"good.exr");
    EXPECT_TRUE(scene.acceptsEnvironmentColorSpec(scene.environmentColorMetaData()));
}

// Pairs a file name with the kind of image to save: floats picks the float texture for the HDR and
// EXR files, and the others get the 8-bit one.
struct ScreenshotCase {
    const char* name;
    bool floats;
    const char* identifyFormat;   // null: checked with exrheader
};

TEST_F(SceneImagesTest, ScreenshotsInFiveFormatsAtTheImagesSize)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveOracleProgram("identify"), "identify");
    const ScreenshotCase cases[] = {
        {"Bild ä.png", false, "PNG"}, {"Bild ä.jpg", false, "JPEG"}, {"Bild ä.bmp", false, "BMP3"},
        {"Bild ä.hdr", true, "HDR"},  {"Bild ä.exr", true, nullptr},
    };
    auto bytes = std::make_shared<lu::Texture<unsigned char>>();
    bytes->resize(7, 5, 1, 3);
    // There are 7 x 5 x 3 = 105 elements and the cast wraps at 256: element 36 holds 252 and
    // element 37 holds 259 - 256 = 3.
    for (std::size_t i = 0; i < bytes->elementCount(); ++i)
        bytes->data()[i] = static_cast<unsigned char>(i * 7);
    auto floats = std::make_shared<lu::Texture<float>>(ramp(7, 5, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        // The explicit conversion gives both branches a common type. Pointers to the float and to
        // the byte texture do not convert into each other, so the conditional would not compile
        // without it.
        save(c.floats ? std::shared_ptr<lu::TextureBase>(floats) : bytes, file, false);
        if (c.identifyFormat) {
            // The path is quoted because the file names contain a blank.
            const auto r = lxtest::runCommand("identify -format '%m %w %h' '" + file + "'");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(r.output.substr(0, r.output.find('\n')), std::string(c.identifyFormat) + " 7 5");
        } else if (lxtest::haveOracleProgram("exrheader")) {
            const auto r = lxtest::runCommand("exrheader '" + file + "'");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            // An image of 7 x 5 pixels ends at column 6 and row 4.
            EXPECT_NE(r.output.find("(0 0) - (6 4)"), std::string::npos) << r.output;
        }
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(order.front(), "status 7/0");
}

TEST_F(SceneImagesTest, FailedScreenshotsLeaveExistingFilesAsTheyWere)
{
    auto bytes = std::make_shared<lu::Texture<unsigned char>>();
    bytes->resize(4, 4, 1, 3);
    // A read-only target is refused before anything is written.
    const std::string readOnly = dir.file("read only.png");
    ASSERT_TRUE(lxtest::writeFileBytes(readOnly, "old contents"));
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    save(bytes, readOnly, true);
    auto* fs = lastError<Ex::FilesystemException>();
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->code(), Ex::FilesystemExceptionCode::FileWriteProtected);
    EXPECT_EQ(lxtest::readFileBytes(readOnly), "old contents");

    // An unknown extension is not writable.
    const std::string unknown = dir.file("shot.xyz");
    // The target exists beforehand with known contents, so a save that truncated or replaced it
    // before failing would show in the comparison below.
    ASSERT_TRUE(lxtest::writeFileBytes(unknown, "kept"));
    save(bytes, unknown, true);
    fs = lastError<Ex::FilesystemException>();
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->code(), Ex::FilesystemExceptionCode::FileNotWritable);
    EXPECT_EQ(lxtest::readFileBytes(unknown), "kept");

    // A writable file in a folder that denies writing: access denied.
    if (::geteuid() != 0) {
        // Root is not bound by permission bits, so this case runs for other users only.
        const std::string folder = dir.file("locked");
        ASSERT_TRUE(boost::filesystem::create_directory(folder));
        const std::string inside = folder + "/shot.png";
        ASSERT_TRUE(lxtest::writeFileBytes(inside, "inside"));
        // The folder is locked after the file has been made, since nothing can be created in it
        // from here on. The block ends by giving the permission back, because entries of a folder
        // without write permission cannot be removed.
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        save(bytes, inside, true);
        fs = lastError<Ex::FilesystemException>();
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(fs->code(), Ex::FilesystemExceptionCode::FileWriteProtected);
        EXPECT_EQ(lxtest::readFileBytes(inside), "inside");
        ::chmod(folder.c_str(), 0755);
    }

    // An image of another element type.
    save(std::make_shared<lu::Texture<int>>(), dir.file("ints.png"), true);
    // The int texture is neither of the two element types saved above. This counts as an internal
    // error, not as a filesystem one, and no target file is left behind.
    const auto* internal = lastError<Ex::InternalException>();
    ASSERT_NE(internal, nullptr);
    EXPECT_FALSE(boost::filesystem::exists(dir.file("ints.png")));
}

} // namespace
