// The Wvf material's scene-file block: the carried file restored byte for
// byte into a file of the material's own in the process's private folder,
// the temporary names, sizes refused before anything is allocated or
// written, blocks of older base versions, and materials whose file is gone.

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/core/Progress.h>

#include <Wvf/WvfFile.h>
#include <Wvf/resource/WvfItem.h>
#include <WvfSample/SampleMaterial.h>

#include "SmallFileSystem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace LUMERIX::mview;
namespace fs = std::filesystem;

namespace {

// Goes through fs::path so that the conversion matches the one the file system calls use.
std::string narrowPath(const std::wstring& path)
{
    return fs::path(path).string();
}

// Writes a small material file with a fixed seed. A fatal assertion leaves only this function, so
// the caller has to check the result itself. The file object goes out of scope on return, before
// the bytes are read back.
void writeSample(const std::string& path, const std::string& name)
{
    wvf::sample::SampleOptions o;
    o.variant = wvf::sample::ESampleVariant::Ward;
    o.texels = 8;
    o.millimetres = 40.0;
    o.seed = 5;
    o.materialName = name;
    wvf::WvfFile file(lxtest::widePath(path), true, false, false);
    auto material = wvf::sample::makeSampleMaterial(o);
    ASSERT_TRUE(material->write(&file, name, wvf::resource::EResourceWriteMode::Duplicate, false));
}

// Counts the direct entries of the folder, of whatever kind. Tests compare counts from before and
// after, as the folder is shared by the whole process.
std::size_t filesIn(const std::wstring& folder)
{
    return std::size_t(std::distance(fs::directory_iterator(fs::path(folder)), {}));
}

// Returns the failure's text, or "" after a successful read. File system errors derive from
// runtime_error and are caught as well; anything else escapes and fails the test.
std::string materialReadError(WvfMaterial& material, const std::string& bytes)
{
    std::istringstream in(bytes);
    try {
        material.readBlock(in, nullptr);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

bool blockEndsWith(const std::string& text, const std::string& tail)
{
    // The length check comes first because the subtraction would wrap around for a tail longer
    // than the text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Gives each test a freshly written source file together with its bytes, and the pieces from which
// a block is put together by hand: base block, header, then file block. Tests combine the pieces
// with wrong versions or sizes to reach one particular refusal.
class WvfBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = dir.file("source.wvf");
        writeSample(source, "Leather");
        sourceBytes = lxtest::readFileBytes(source);
        // Also catches a failed writeSample, whose assertion does not end the set-up.
        ASSERT_FALSE(sourceBytes.empty());
    }

    // The base block of a material named `name`, version 4.
    static std::string baseBlock(const std::wstring& name)
    {
        WvfMaterial m;
        m.setName(name);
        std::ostringstream o;
        // The qualified call writes the Material part alone, without the header and file that the
        // override adds.
        m.Material::writeBlock(o, nullptr);
        return o.str();
    }

    // The part between base and file: block version, material name and representation index. The
    // index is signed but stored as its 32 bits, so -1 becomes 0xFFFFFFFF.
    static std::string header(std::uint32_t wvfVersion, const std::string& name, std::int32_t index)
    {
        std::ostringstream o;
        writeU32(o, wvfVersion);
        writeString(o, name);
        writeU32(o, static_cast<std::uint32_t>(index));
        return o.str();
    }

    // The announced size is passed apart from the bytes, so that a test can announce more or less
    // than the compressed data really holds.
    static std::string fileBlock(std::uint64_t announced, const std::string& bytes)
    {
        std::ostringstream o;
        writeU64(o, announced);
        writeCompressedBlock(o, bytes.data(), bytes.size());
        return o.str();
    }

    lxtest::TempDir dir;
    std::string source;
    std::string sourceBytes;
};

TEST_F(WvfBlockTest, TemporaryNamesFollowTheCandidatesInAPrivateFolder)
{
    // Each wide name is paired with the file name expected for it in an otherwise free folder.
    const struct {
        std::wstring name;
        const char* file;
    } cases[] = {
        {L"Plain", "tmp_Plain"},
        {L"Leather*red", "tmp_Leatherred"},   // the first two candidates hold the asterisk
        {L"Red.", "tmp_Red"},                 // the stem
        {L"Red  ", "tmp_Red"},                // trimmed
        {L"folder/Blue.wvf", "tmp_Blue"},     // the stem of the last component
        {L"..", "tmp_"},
    };
    const std::wstring folder = WvfMaterial::temporaryFolder();
    struct stat info {};
    // lstat does not follow links, so a link in place of the folder would fail the directory
    // check. Mode 0700 leaves access to the owner alone.
    ASSERT_EQ(::lstat(narrowPath(folder).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const auto& c : cases) {
        const std::wstring path = WvfMaterial::makeTemporaryFilePath(c.name);
        EXPECT_EQ(fs::path(path).filename().string(), c.file);
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder));
        // The call creates the file, empty, instead of only proposing a path. This reserves the
        // name, which is why the second call has to move on to "_2".
        EXPECT_TRUE(fs::is_regular_file(fs::path(path)));
        EXPECT_EQ(fs::file_size(fs::path(path)), 0u);
        // A name that is taken gives a file of its own.
        const std::wstring second = WvfMaterial::makeTemporaryFilePath(c.name);
        EXPECT_EQ(fs::path(second).filename().string(), std::string(c.file) + "_2");
        // Both files go before the next case, because two of the cases expect the same name
        // "tmp_Red" without a suffix.
        fs::remove(fs::path(path));
        fs::remove(fs::path(second));
    }
    // A link planted under a free name is not followed: the name is passed over.
    const fs::path planted = fs::path(folder) / "tmp_Planted";
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(lxtest::writeFileBytes(victim, "keep"));
    fs::create_symlink(victim, planted);
    const std::wstring path = WvfMaterial::makeTemporaryFilePath(L"Planted");
    EXPECT_EQ(fs::path(path).filename().string(), "tmp_Planted_2");
    // Unchanged content shows that nothing was written through the link.
    EXPECT_EQ(lxtest::readFileBytes(victim), "keep");
    // Removes the link itself and not the file it points to.
    fs::remove(planted);
    fs::remove(fs::path(path));
}

TEST_F(WvfBlockTest, BlockCarriesTheFileAndEachReaderOwnsItsCopy)
{
    WvfMaterial original;
    original.load(lxtest::widePath(source), "", 0, nullptr, false);
    std::ostringstream out;
    original.writeBlock(out, nullptr);
    const std::string block = out.str();

    const std::wstring folder = WvfMaterial::temporaryFolder();
    // Counted after the original was saved, so the difference of 2 below comes from the two
    // readers alone.
    const std::size_t before = filesIn(folder);
    // Held by pointer so that it can be destroyed in the middle of the test, while the second
    // reader lives on.
    auto first = std::make_unique<WvfMaterial>();
    WvfMaterial second;
    ASSERT_EQ(materialReadError(*first, block), "");
    ASSERT_EQ(materialReadError(second, block), "");
    for (const WvfMaterial* m : {first.get(), &second}) {
        EXPECT_EQ(m->materialName, original.materialName);
        EXPECT_EQ(m->representationIndex, original.representationIndex);
        EXPECT_TRUE(m->ownsSourceFile);
        EXPECT_EQ(fs::path(m->sourcePath).parent_path(), fs::path(folder));
        // Compared inside EXPECT_TRUE, so a mismatch does not print two binary files.
        EXPECT_TRUE(lxtest::readFileBytes(narrowPath(m->sourcePath)) == sourceBytes);
        EXPECT_TRUE(m->textureDecoder != nullptr);
    }
    // Both were read under the display name "Leather": files of their own.
    EXPECT_EQ(fs::path(first->sourcePath).filename().string(), "tmp_Leather");
    // The first reader took the plain name, and its file still exists when the second one asks.
    EXPECT_EQ(fs::path(second.sourcePath).filename().string(), "tmp_Leather_2");
    EXPECT_EQ(filesIn(folder), before + 2);
    const std::wstring firstPath = first->sourcePath;
    // Destroying a material deletes the file it owns; the other copy must stay whole.
    first.reset();
    EXPECT_FALSE(fs::exists(fs::path(firstPath)));
    EXPECT_TRUE(lxtest::readFileBytes(narrowPath(second.sourcePath)) == sourceBytes);

    // Saving the restored material carries the same bytes again.
    std::ostringstream again;
    second.writeBlock(again, nullptr);
    // The end of a block is the file's size and its compressed bytes. Building it with the same
    // writer makes the comparison exact, whatever precedes it.
    const std::string tail = fileBlock(sourceBytes.size(), sourceBytes);
    EXPECT_TRUE(blockEndsWith(again.str(), tail));
    EXPECT_TRUE(blockEndsWith(block, tail));
}

// When the temporary folder is full, the carried file cannot be restored: the
// failure says so (no space, the file's path) instead of reading as a damaged
// scene, and leaves no partial file.
TEST_F(WvfBlockTest, AFullTemporaryFolderIsReportedAsSuch)
{
    WvfMaterial original;
    original.load(lxtest::widePath(source), "", 0, nullptr, false);
    std::ostringstream out;
    original.writeBlock(out, nullptr);
    const std::string folder = narrowPath(WvfMaterial::temporaryFolder());
    // The file has to be larger than the tiny file system mounted below, otherwise the restore
    // would succeed.
    ASSERT_GT(sourceBytes.size(), 8192u);
    lxtest::SmallFileSystem full(4096, folder);
    // Where the small file system cannot be mounted, the test is skipped and gives the reason.
    if (!full.mounted())
        GTEST_SKIP() << full.why();
    WvfMaterial restored;
    std::istringstream in(out.str());
    // The helper for read errors would keep only the text, while the error code and path are
    // needed here. The more specific handler must stand first, since the first match is taken.
    try {
        restored.readBlock(in, nullptr);
        ADD_FAILURE() << "restored into a full folder";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device) << e.what();
        EXPECT_EQ(e.path1().parent_path(), fs::path(folder));
        EXPECT_NE(std::string(e.what()).find("The temporary folder is full"), std::string::npos) << e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another failure: " << e.what();
    }
    // The mounted file system starts empty, so zero entries means that no partial file is left.
    EXPECT_EQ(filesIn(WvfMaterial::temporaryFolder()), 0u);
}

TEST_F(WvfBlockTest, SizesAreRefusedBeforeAnythingIsWritten)
{
    const std::string base = baseBlock(L"Leather");
    const std::string corrupt = "Scenefile corrupt: Invalid block size while reading Wvf material.";
    const std::string empty;
    const auto cut = [](const std::string& bytes, std::size_t n) { return bytes.substr(0, bytes.size() - n); };
    // Ten bytes of payload cannot give a mebibyte.
    std::string small = fileBlock(1u << 20, std::string(1, 'x'));
    // zlib cannot expand data more than about 1032 times, so a mebibyte needs over 1000 compressed
    // bytes and the tiny payload is refused by arithmetic alone. An announcement of 100 bytes
    // passes the size checks and fails only when decompression yields more. Version 2 needs no
    // file part, as it is refused at the header.
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"size 0", base + header(1, "Leather", 0) + fileBlock(0, empty), corrupt},
        {"above 2^34", base + header(1, "Leather", 0) + fileBlock((std::uint64_t(1) << 34) + 1, sourceBytes),
         corrupt},
        {"above the limit", base + header(1, "Leather", 0) + fileBlock(std::uint64_t(3) << 30, sourceBytes), corrupt},
        {"beyond 1032 times the bytes left", base + header(1, "Leather", 0) + small, corrupt},
        {"Wvf block version 2", base + header(2, "Leather", 0), "Unsupported Wvf material version in mvs file"},
        {"more data than announced", base + header(1, "Leather", 0) + fileBlock(100, sourceBytes),
         "zlib failed to decompress"},
        {"less data than announced", base + header(1, "Leather", 0) + fileBlock(sourceBytes.size() + 1, sourceBytes),
         "zlib failed to decompress"},
        {"cut short", cut(base + header(1, "Leather", 0) + fileBlock(sourceBytes.size(), sourceBytes), 10),
         "IO error"},
    };
    const std::wstring folder = WvfMaterial::temporaryFolder();
    const std::size_t before = filesIn(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WvfMaterial material;
        const std::string error = materialReadError(material, c.bytes);
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        // Holds for the cases that fail during decompression or at the end of the stream too: no
        // file remains and the material owns none.
        EXPECT_FALSE(material.ownsSourceFile);
        EXPECT_EQ(filesIn(folder), before);
    }
    // A lower limit refuses a genuine file above it.
    const std::uint64_t limit = WvfMaterial::embeddedFileLimit();
    // One byte below the file's size, so the announced size exceeds the limit by exactly one.
    WvfMaterial::setEmbeddedFileLimit(sourceBytes.size() - 1);
    WvfMaterial material;
    const std::string error =
        materialReadError(material, base + header(1, "Leather", 0) + fileBlock(sourceBytes.size(), sourceBytes));
    WvfMaterial::setEmbeddedFileLimit(limit);
    EXPECT_NE(error.find(corrupt), std::string::npos) << error;
}

TEST_F(WvfBlockTest, OlderBaseBlocksTakeTheNameFromTheBaseBlockAndThePreferredRepresentation)
{
    std::ostringstream base;
    // Written field by field because the current writer produces version 4. The order of the
    // fields has to match the version 3 reader.
    writeU32(base, 3);
    writeWideString(base, L"Leather");
    writeU8(base, 0);
    writeF32(base, 40.0f);
    writeF32(base, 40.0f);
    writeColorMetaDataBlock(base, LUMERIX::utils::ColorMetaData());
    writeF32(base, 0.0f);
    writeF32(base, 0.0f);
    WvfMaterial material;
    // The file part follows the old base directly, without a header, so the name can only come
    // from the base block. The index then falls back to -1.
    ASSERT_EQ(materialReadError(material, base.str() + fileBlock(sourceBytes.size(), sourceBytes)), "");
    EXPECT_EQ(material.materialName, "Leather");
    EXPECT_EQ(material.representationIndex, -1);
    EXPECT_TRUE(material.textureDecoder != nullptr);
    EXPECT_TRUE(lxtest::readFileBytes(narrowPath(material.sourcePath)) == sourceBytes);
}

TEST_F(WvfBlockTest, AMaterialWhoseFileIsGoneWritesItsSvbrdfIntoAFileOfItsOwn)
{
    const std::string moved = dir.file("moved.wvf");
    fs::copy_file(source, moved);
    WvfMaterial material;
    material.load(lxtest::widePath(moved), "", -1, nullptr, false);
    // The material is loaded by now and its path leads nowhere, so saving has to work from what is
    // in memory.
    fs::remove(moved);
    std::ostringstream out;
    material.writeBlock(out, nullptr);
    // Saving changes the material: it now points to the file written for it and owns that file.
    EXPECT_TRUE(material.ownsSourceFile);
    EXPECT_EQ(fs::path(material.sourcePath).filename().string(), "tmp_Leather");
    EXPECT_EQ(fs::path(material.sourcePath).parent_path(), fs::path(WvfMaterial::temporaryFolder()));
    const std::string written = lxtest::readFileBytes(narrowPath(material.sourcePath));
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(blockEndsWith(out.str(), fileBlock(written.size(), written)));
    // An independent check that the written file is valid HDF5, made only where the tool is
    // installed. The -H option prints just the structure.
    if (lxtest::haveOracleProgram("h5dump")) {
        const auto r = lxtest::runCommand("h5dump -H '" + narrowPath(material.sourcePath) + "'");
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    // The block reads back into a material that draws.
    WvfMaterial restored;
    ASSERT_EQ(materialReadError(restored, out.str()), "");
    EXPECT_TRUE(restored.textureDecoder != nullptr);
    // A second save reuses the file.
    const std::wstring path = material.sourcePath;
    std::ostringstream again;
    material.writeBlock(again, nullptr);
    EXPECT_EQ(material.sourcePath, path);
    // Equal bytes show that the second save took the stored file instead of writing the material
    // anew.
    EXPECT_EQ(again.str(), out.str());

    // Without file, item or SVBRDF decoder nothing can be saved.
    WvfMaterial bare;
    std::ostringstream none;
    try {
        bare.writeBlock(none, nullptr);
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        FAIL() << "saved";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Material cannot be saved!"), std::string::npos);
    }
}

TEST_F(WvfBlockTest, ARestoredFileThatDoesNotLoadStaysOwnedUntilTheMaterialGoes)
{
    // These bytes pass the size checks and decompress without error, so only loading the restored
    // file can fail.
    const std::string notWvf(5000, 'n');
    auto material = std::make_unique<WvfMaterial>();
    const std::string error =
        materialReadError(*material, baseBlock(L"Broken") + header(1, "Broken", 0) + fileBlock(notWvf.size(), notWvf));
    EXPECT_NE(error.find("Cannot load"), std::string::npos) << error;
    // Ownership must be set before the load is tried, or the file would outlive the material after
    // a failure.
    ASSERT_TRUE(material->ownsSourceFile);
    // Copied, because the material's own path goes with it.
    const std::string path = narrowPath(material->sourcePath);
    EXPECT_EQ(fs::path(path).filename().string(), "tmp_Broken");
    EXPECT_TRUE(lxtest::readFileBytes(path) == notWvf);
    material.reset();
    EXPECT_FALSE(fs::exists(path));
}

// The application's file check is asked before a material file is opened,
// for a file restored from a scene as for any other, with the load's
// arguments; a file it refuses is never read.
struct CheckedLoad {
    std::wstring path;
    std::string name;
    // The tests here pass or expect other indices, so -2 shows that the check was never asked.
    int index = -2;
    bool gaussian = false;
    // Taken at the moment of the call: whether the file already held the expected bytes.
    bool restoredBytes = false;
    LUMERIX::utils::ProgressListener* progress = nullptr;
};
// The check is installed as a plain function pointer and can carry no state, so its record, the
// bytes to compare with and its answer live in globals.
CheckedLoad g_checked;
std::string g_expectedBytes;
bool g_admit = false;

// Overwrites the previous record at each call and answers with g_admit, so a test sets g_admit
// before each load.
bool recordCheck(const std::wstring& path, const std::string& name, int index, bool gaussian,
                 LUMERIX::utils::ProgressListener* progress)
{
    g_checked = CheckedLoad{path, name, index, gaussian,
                            lxtest::readFileBytes(narrowPath(path)) == g_expectedBytes, progress};
    return g_admit;
}

// A load's progress that is never canceled.
class QuietProgress final : public LUMERIX::utils::ProgressListener {
public:
    bool isCanceled() override { return false; }
    void setProgress(double) override {}
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}
};

TEST_F(WvfBlockTest, TheApplicationsFileCheckIsAskedBeforeACarriedFileIsOpened)
{
    WvfMaterial original;
    original.load(lxtest::widePath(source), "", 0, nullptr, false);
    std::ostringstream out;
    original.writeBlock(out, nullptr);
    g_expectedBytes = sourceBytes;
    ASSERT_EQ(WvfMaterial::fileCheck(), nullptr);
    WvfMaterial::setFileCheck(&recordCheck);
    // The check is static as well. The destructor removes it on every way out of the test,
    // including a failed assertion; left installed, it would decide over later tests' loads.
    struct Uninstall {
        ~Uninstall() { WvfMaterial::setFileCheck(nullptr); }
    } uninstall;

    g_admit = false;
    WvfMaterial refused;
    const std::string error = materialReadError(refused, out.str());
    EXPECT_NE(error.find("Cannot load"), std::string::npos) << error;
    EXPECT_TRUE(g_checked.restoredBytes) << "asked after the file was restored";
    // The check saw the restored copy, whose path the refused material still keeps.
    EXPECT_EQ(g_checked.path, refused.sourcePath);
    EXPECT_EQ(g_checked.name, original.materialName);
    EXPECT_EQ(g_checked.index, original.representationIndex);
    EXPECT_TRUE(g_checked.gaussian) << "scene materials load with Gaussian high-gloss rendering";
    // Neither decoder exists, so the load did not get past the check.
    EXPECT_EQ(refused.cpuDecoder, nullptr);
    EXPECT_EQ(refused.textureDecoder, nullptr);

    g_admit = true;
    // The same block loads once the answer is yes, which ties the earlier refusal to the check
    // alone.
    WvfMaterial admitted;
    EXPECT_EQ(materialReadError(admitted, out.str()), "");
    EXPECT_TRUE(admitted.textureDecoder != nullptr);

    // A direct load asks with its own arguments, its progress among them (a
    // stop of the load ends the check too).
    g_admit = false;
    WvfMaterial direct;
    QuietProgress progress;
    // Name, index and Gaussian flag all differ from those of the scene load above, so a leftover
    // record could not pass the checks below.
    EXPECT_THROW(direct.load(lxtest::widePath(source), "Leather", 3, &progress, false), std::runtime_error);
    EXPECT_EQ(g_checked.progress, &progress);
    EXPECT_EQ(g_checked.path, lxtest::widePath(source));
    EXPECT_EQ(g_checked.name, "Leather");
    EXPECT_EQ(g_checked.index, 3);
    EXPECT_FALSE(g_checked.gaussian);
}

} // namespace
