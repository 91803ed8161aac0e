/*
 * Checks how WvfFile opens, versions, caches and protects HDF5 files, using real files in a
 * temporary folder. A typical test writes a file in an inner scope, lets the destructor close it,
 * and then reopens it or inspects it from outside through its bytes, h5dump or h5py. The scope
 * ends therefore matter: they settle the content on disk before the next step looks at it. Files
 * that need foreign versions, untyped groups or shared links are written by Python scripts. Log
 * expectations rely on a CaptureSink created before the call that logs, because opening happens in
 * the constructor.
 */
#include <Wvf/WvfFile.h>

#include "WvfTestSupport.h"

#include <Wvf/WvfNodes.h>

#include <gtest/gtest.h>

#include <hdf5.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace wvftest;
using base::logging::CaptureSink;
using wvf::WvfFile;
using wvf::WvfVersion;

namespace {

// The three flags are positional at every call, in the order createNew, readOnly, lazy. A failed
// open still returns an object, so tests check isOpen() and not the pointer.
std::unique_ptr<WvfFile> openFile(const std::string& path, bool createNew, bool readOnly, bool lazy)
{
    return std::make_unique<WvfFile>(wide(path), createNew, readOnly, lazy);
}

// Writes an HDF5 file with h5py whose root carries the given version (none
// when major is negative) and, optionally, one group.
void writeVersionedFile(const lxtest::TempDir& dir, const std::string& path, int major, int minor, int revision,
                        bool withGroup)
{
    // The path is pasted into a single-quoted Python literal, so it must not contain a quote or a
    // backslash sequence that Python would interpret.
    std::string script = "import h5py, numpy as np\nf = h5py.File('" + path + "', 'w')\n";
    // np.int32 fixes the attribute width at 32 bits. A plain Python integer would typically be
    // stored by h5py as a 64-bit value.
    if (major >= 0)
        script += "for k, v in (('major', " + std::to_string(major) + "), ('minor', " + std::to_string(minor) +
                  "), ('revision', " + std::to_string(revision) + ")):\n    f.attrs['wvf.version.' + k] = np.int32(v)\n";
    if (withGroup)
        script += "f.create_group('g')\n";
    script += "f.close()\n";
    const auto r = runPython(dir, script);
    // A fatal assertion needs a function returning void, and it leaves only this helper: the
    // calling test goes on with its next statement.
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

TEST(WvfFile, CreatesAMissingFileWithVersionAndRootName)
{
    lxtest::TempDir dir;
    // The colon is deliberate: it is legal in the file name here but is escaped in the root's
    // name, which is checked below.
    const std::string path = dir.file("new:file.wvf");
    {
        // createNew is false, yet the file is created, because it is missing and the open is
        // writable.
        auto file = openFile(path, false, false, false);
        ASSERT_TRUE(file->isOpen());
        EXPECT_TRUE(file->isEmpty());
        EXPECT_EQ(file->readVersion(), WvfVersion(1, 0, 0));
        // The colon is code point U+003A, so "new:file.wvf" shows up as "new<U+003A>file.wvf". The
        // file on disk keeps its colon, as the h5dump call on the same path shows.
        EXPECT_EQ(file->root()->name(), "root (new<U+003A>file.wvf)");
        EXPECT_EQ(file->compressionLevel(), 1);
    }
    // What we wrote is plain HDF5: three scalar 32-bit integer attributes.
    const std::string dump = h5dump("-A '" + path + "'");
    for (const char* name : {"wvf.version.major", "wvf.version.minor", "wvf.version.revision"}) {
        SCOPED_TRACE(name);
        const auto at = dump.find(std::string("ATTRIBUTE \"") + name + "\"");
        // This has to be fatal: substr() throws when its start is npos.
        ASSERT_NE(at, std::string::npos) << dump;
        // The type and the dataspace follow shortly after the attribute's name, so a short window
        // ties the two checks below to this attribute instead of the whole dump. substr() shortens
        // the window at the end of the text.
        const std::string block = dump.substr(at, 160);
        EXPECT_NE(block.find("H5T_STD_I32LE"), std::string::npos) << block;
        EXPECT_NE(block.find("SCALAR"), std::string::npos) << block;
    }
    // In version 1.0.0 only the major number is 1, so this line of data can come only from the
    // major attribute; the other two print "(0): 0".
    EXPECT_NE(dump.find("(0): 1"), std::string::npos) << dump;
}

TEST(WvfFile, CreateNewTruncates)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("a.wvf");
    {
        auto file = openFile(path, false, false, false);
        // Creating the materials collection is enough to make the file count as not empty, which
        // gives the truncation below something to remove.
        ASSERT_TRUE(file->materials(true));
        EXPECT_FALSE(file->isEmpty());
    }
    // The same path is opened again with createNew set, after the scope above has closed the first
    // file.
    auto file = openFile(path, true, false, false);
    ASSERT_TRUE(file->isOpen());
    EXPECT_TRUE(file->isEmpty());
    EXPECT_EQ(file->readVersion(), WvfVersion(1, 0, 0));
}

// A file created over an existing one is written beside it; the old file keeps
// its name and content until the new one is closed, and no temporary remains.
TEST(WvfFile, CreateNewReplacesTheOldFileWhenClosed)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("a.wvf");
    {
        auto file = openFile(path, false, false, false);
        ASSERT_TRUE(file->materials(true));
    }
    // Read only after the scope has closed the file, so that these are the final bytes and a later
    // comparison is exact.
    const std::string before = lxtest::readFileBytes(path);
    ASSERT_FALSE(before.empty());
    // Counts the entries of the temporary folder. Each call builds a fresh directory iterator,
    // since an iterator that has reached the end cannot be used again.
    const auto count = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator());
    };
    {
        auto file = openFile(path, true, false, false);
        ASSERT_TRUE(file->isOpen());
        EXPECT_TRUE(file->isEmpty());
        // While the new content lives in a temporary file, path() still reports the name the
        // caller asked for.
        EXPECT_EQ(file->path(), wide(path));
        EXPECT_EQ(lxtest::readFileBytes(path), before) << "the old file is intact while the new one is written";
        EXPECT_EQ(count(), 2) << "the new file is written beside it";
    }
    // The replacement happens in the destructor at the end of the scope above, so the path now
    // holds other bytes and the folder is back to one entry.
    EXPECT_NE(lxtest::readFileBytes(path), before);
    EXPECT_EQ(count(), 1) << "no temporary left behind";
    // The old materials collection must be gone: the new file replaces the old one and is not
    // merged with it.
    EXPECT_EQ(h5dump("-n '" + path + "'").find("com.orvex.Materials"), std::string::npos);
    auto reopened = openFile(path, false, true, false);
    ASSERT_TRUE(reopened->isOpen());
    EXPECT_TRUE(reopened->isEmpty());
    EXPECT_EQ(reopened->readVersion(), WvfVersion(1, 0, 0));
}

TEST(WvfFile, UnusableOpensAreLoggedAndNotOpen)
{
    lxtest::TempDir dir;
    const std::string existing = dir.file("e.wvf");
    // The returned pointer is a temporary, so the file is created and closed again within this one
    // statement.
    openFile(existing, false, false, false);
    lxtest::writeFileBytes(dir.file("text.wvf"), "this is not HDF5");
    struct Case {
        const char* name;
        std::string path;
        bool createNew;
        bool readOnly;
        const char* message;
    } cases[] = {
        {"read-only missing", dir.file("missing.wvf"), false, true, "Tried to create new read-only file."},
        {"read-only create", existing, true, true, "Tried to create new read-only file."},
        {"not HDF5", dir.file("text.wvf"), false, false, "File could not be opened"},
        {"missing folder", dir.file("no/such/folder.wvf"), false, false, "File could not be opened"},
    };
    // The cases fail for different reasons, yet they must all leave the same state: not open,
    // empty, and without a root node.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureSink sink;
        // Captured around the open alone. HDF5 prints its error stack to stderr by default, so
        // text appearing here would mean that this printing was left on.
        testing::internal::CaptureStderr();
        auto file = openFile(c.path, c.createNew, c.readOnly, true);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(file->isOpen());
        EXPECT_TRUE(file->isEmpty());
        // root() is null after a failed open, so callers must check isOpen() before they go
        // through the root.
        EXPECT_EQ(file->root(), nullptr);
        // Both counts are exact: a failure that is logged twice breaks the test just as one that
        // is not logged at all.
        EXPECT_EQ(countRecords(sink, Severity::error, c.message), 1u);
        EXPECT_EQ(countRecords(sink, Severity::error, "EXCEPTION("), 1u);
        // HDF5's own error printing stays off.
        EXPECT_EQ(printed, "");
    }
}

TEST(WvfFile, AFailedOpenLeavesItsReason)
{
    lxtest::TempDir dir;
    const std::string existing = dir.file("e.wvf");
    // A successful open leaves no reason behind. The same statement also creates the file that the
    // "read-only create" case needs.
    EXPECT_TRUE(openFile(existing, false, false, false)->lastError().empty());
    lxtest::writeFileBytes(dir.file("text.wvf"), "this is not HDF5");
    struct Case {
        const char* name;
        // Held as a wide string, unlike in the test above, because the last case has a name that
        // cannot be written as a narrow UTF-8 path.
        std::wstring path;
        bool createNew;
        bool readOnly;
        const wchar_t* reason;
    } cases[] = {
        {"text file", wide(dir.file("text.wvf")), false, true, L"not an HDF5 file"},
        {"text file, writable", wide(dir.file("text.wvf")), false, false, L"not an HDF5 file"},
        {"read-only missing", wide(dir.file("missing.wvf")), false, true, L"Tried to create new read-only file."},
        {"read-only create", wide(existing), true, true, L"Tried to create new read-only file."},
        {"missing folder", wide(dir.file("no/such/folder.wvf")), false, false, L"folder does not exist"},
        // A lone surrogate has no UTF-8 form.
        {"unencodable name", wide(dir.path()) + L"/bad\xD800.wvf", false, false, L"cannot be encoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Constructed directly, since openFile() takes a narrow path and could not carry the lone
        // surrogate.
        WvfFile file(c.path, c.createNew, c.readOnly, true);
        EXPECT_FALSE(file.isOpen());
        // Only a part of the text is compared, so the reason may say more around it. The
        // character-by-character narrowing serves just the failure message and keeps only plain
        // ASCII readable.
        EXPECT_NE(file.lastError().find(c.reason), std::wstring::npos) << std::string(file.lastError().begin(), file.lastError().end());
        // The "EXCEPTION(" text that the log records carry does not belong in the reason handed to
        // the caller.
        EXPECT_EQ(file.lastError().find(L"EXCEPTION("), std::wstring::npos);
    }
}

TEST(WvfFile, AWriteRefusedOnAReadOnlyFileLeavesItsReason)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("r.wvf");
    {
        auto file = openFile(path, false, false, false);
        ASSERT_TRUE(file->materials(true)->createMaterialChild("M", false));
    }
    // Lazy and eager loading take the same checks, so a refusal must not depend on whether the
    // nodes were loaded at the open.
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        auto file = openFile(path, false, true, lazy);
        ASSERT_TRUE(file->isOpen());
        EXPECT_TRUE(file->lastError().empty());
        // Paths for findNode() are written here without a leading slash, while nodePath() returns
        // them with one.
        auto* m = file->findNode("com.orvex.Materials/M");
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->writeAsciiString("Text", "abc"));
        EXPECT_NE(file->lastError().find(L"File is read-only"), std::wstring::npos);
        // Cleared between the two refusals; otherwise the text left by the string write would
        // satisfy the check after createChild() even if that call set no reason.
        file->clearLastError();
        EXPECT_TRUE(file->lastError().empty());
        EXPECT_EQ(m->createChild("New", "com.orvex.Regular", false), nullptr);
        EXPECT_NE(file->lastError().find(L"File is read-only"), std::wstring::npos);
    }
}

TEST(WvfFile, VersionsDecideWhetherAFileOpens)
{
    WVF_REQUIRE_H5PY();
    struct Case {
        int major, minor, revision;
        // Kept apart from the severity because one does not follow from the other: 0.5.0 logs an
        // error and still opens.
        bool opens;
        std::optional<Severity> severity;   // of the expected record, if any
        const char* message;
    } cases[] = {
        {1, 5, 9, true, std::nullopt, ""},
        {1, 0, 0, true, std::nullopt, ""},
        {1, 6, 0, false, Severity::error,
         "File has unsupported Wvf version 1.6! (The highest fully-supported Wvf version is 1.5)"},
        {2, 0, 0, false, Severity::error,
         "File has unsupported Wvf version 2.0! (The highest fully-supported Wvf version is 1.5)"},
        {0, 5, 0, true, Severity::error, "File has unsupported Wvf version 0.5! (The current Wvf version is 1.x)"},
        {0, 9, 0, true, Severity::warning, "File has deprecated Wvf version 0.9 (The current Wvf version is 1.x)"},
    };
    lxtest::TempDir dir;
    auto label = [](const Case& c) {
        return std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.revision);
    };
    // One python run writes every file.
    std::string script = "import h5py, numpy as np\n";
    // Each round closes its file before the name f is used again. The group makes the file
    // non-empty, so the version alone decides the outcome and not the special treatment of empty
    // files.
    for (const auto& c : cases)
        script += "f = h5py.File('" + dir.file(label(c) + ".wvf") + "', 'w')\n"
                  "f.attrs['wvf.version.major'] = np.int32(" + std::to_string(c.major) + ")\n"
                  "f.attrs['wvf.version.minor'] = np.int32(" + std::to_string(c.minor) + ")\n"
                  "f.attrs['wvf.version.revision'] = np.int32(" + std::to_string(c.revision) + ")\n"
                  "f.create_group('g')\nf.close()\n";
    const auto written = runPython(dir, script);
    ASSERT_EQ(written.exitCode, 0) << written.output;
    for (const auto& c : cases) {
        SCOPED_TRACE(label(c));
        CaptureSink sink;
        // Opened read-only, so the version that is judged is the one Python wrote.
        auto file = openFile(dir.file(label(c) + ".wvf"), false, true, false);
        EXPECT_EQ(file->isOpen(), c.opens);
        // Counts records from warning upwards and ignores lower severities. The comparison relies
        // on severities growing with their numeric value.
        std::size_t records = 0;
        for (const auto& r : sink.records())
            if (r.severity >= static_cast<int>(Severity::warning))
                ++records;
        if (!c.severity) {
            EXPECT_EQ(records, 0u);
        } else {
            // One record in total, and one matching the expected text, together show that the open
            // logged this message and no other warning or error.
            EXPECT_EQ(records, 1u);
            EXPECT_EQ(countRecords(sink, *c.severity, c.message), 1u);
        }
    }
}

// Without version attributes a file opens only if it is empty and writable; it then receives
// version 1.0.0. An empty file opened read-only is refused, and so is a writable one that already
// has a group.
TEST(WvfFile, UnversionedFiles)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string bare = dir.file("bare.wvf"), withGroup = dir.file("group.wvf");
    writeVersionedFile(dir, bare, -1, 0, 0, false);
    writeVersionedFile(dir, withGroup, -1, 0, 0, true);
    {
        CaptureSink sink;
        // This must run before the writable open further down, which gives the same file a version
        // and would make it acceptable.
        EXPECT_FALSE(openFile(bare, false, true, false)->isOpen());
        EXPECT_FALSE(openFile(withGroup, false, false, false)->isOpen());
        EXPECT_EQ(countRecords(sink, Severity::error, "Unversioned Wvf files are not supported anymore!"), 2u);
    }
    {
        auto file = openFile(bare, false, false, false);
        ASSERT_TRUE(file->isOpen());
        EXPECT_EQ(file->readVersion(), WvfVersion(1, 0, 0));
    }
    // The file refused at first now opens read-only, which proves that the version was stored on
    // disk and not just assumed in memory.
    EXPECT_EQ(openFile(bare, false, true, true)->readVersion(), WvfVersion(1, 0, 0));
}

TEST(WvfFile, CompressionLevel)
{
    lxtest::TempDir dir;
    auto file = openFile(dir.file("c.wvf"), false, false, false);
    EXPECT_EQ(file->compressionLevel(), 1);
    EXPECT_TRUE(file->setCompressionLevel(5));
    EXPECT_EQ(file->compressionLevel(), 5);
    {
        CaptureSink sink;
        // Valid levels run from 0 to 9. A value above that is refused with a warning and is not
        // clamped: the level stays at 5.
        EXPECT_FALSE(file->setCompressionLevel(10));
        EXPECT_EQ(countRecords(sink, Severity::warning, "Compression level must be <= 9."), 1u);
        EXPECT_EQ(file->compressionLevel(), 5);
    }
    EXPECT_TRUE(file->setCompressionLevel(0));
    EXPECT_EQ(file->compressionLevel(), 0);
    // Setting the level it already has counts as success, not as a failure for want of a change.
    EXPECT_TRUE(file->setCompressionLevel(0));
    EXPECT_TRUE(file->setCompressionLevel(9));
    EXPECT_EQ(file->compressionLevel(), 9);
}

TEST(WvfFile, CollectionsAndPaths)
{
    lxtest::TempDir dir;
    auto file = openFile(dir.file("p.wvf"), false, false, false);
    EXPECT_EQ(file->findMaterials(), nullptr);
    // With false the call only looks and returns null for a missing collection; with true, as on
    // the next line, it creates the collection.
    EXPECT_EQ(file->materials(false), nullptr);
    auto* materials = file->materials(true);
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->typeKey(), "com.orvex.Collection<com.orvex.Material>");
    auto* fabric = materials->createMaterialChild("Fabric", false);
    ASSERT_NE(fabric, nullptr);
    EXPECT_EQ(file->nodePath(fabric), "/com.orvex.Materials/Fabric");
    EXPECT_EQ(fabric->path(), "/com.orvex.Materials/Fabric");
    // The root's path is the empty string, the same answer as for a null node, so an empty path
    // alone does not tell the two apart.
    EXPECT_EQ(file->nodePath(file->root()), "");
    EXPECT_EQ(file->nodePath(nullptr), "");
    // Looking a node up returns the very object that creating it returned, so pointers to the same
    // node can be compared.
    EXPECT_EQ(file->findNode("com.orvex.Materials/Fabric"), fabric);
    EXPECT_EQ(file->materialCount(), 1);
    EXPECT_EQ(file->material(0, true), fabric);

    // A child of that name and another class is replaced on request.
    ASSERT_TRUE(file->root()->createChild("com.orvex.ColorSpecs", "com.orvex.Regular", false));
    // A child with the right name but the wrong class is treated as absent. Asking without the
    // create flag leaves it in place; only colorSpecs(true) replaces it.
    EXPECT_EQ(file->findColorSpecs(), nullptr);
    EXPECT_EQ(file->colorSpecs(false), nullptr);
    auto* specs = file->colorSpecs(true);
    ASSERT_NE(specs, nullptr);
    EXPECT_EQ(file->findColorSpecs(), specs);
}

TEST(WvfFile, UpdateVersionFollowsTheRepresentations)
{
    lxtest::TempDir dir;
    auto file = openFile(dir.file("v.wvf"), false, false, false);
    // With no representation in the file there is nothing to raise the version, so it stays at
    // 1.0.0.
    EXPECT_TRUE(file->updateVersion());
    EXPECT_EQ(file->readVersion(), WvfVersion(1, 0, 0));
    auto* material = file->materials(true)->createMaterialChild("M", false);
    auto* reps = material->representations(true);
    auto* rep = reps->createChild("0", "com.orvex.Svbrdf", false);
    ASSERT_NE(rep, nullptr);
    const std::int32_t v12[3] = {1, 2, 0};
    const std::uint64_t three[1] = {3};
    // The representation's version is an ordinary integer dataset of rank 1 with three elements,
    // here 1, 2 and 0, not a set of attributes as on the file's root.
    ASSERT_TRUE(rep->writeIntArray("Version", v12, 1, three));
    EXPECT_TRUE(file->updateVersion());
    EXPECT_EQ(file->readVersion(), WvfVersion(1, 2, 0));
    // A second representation without "Version" makes the lowest version
    // unknown; the first one's 1.2.0 still raises the file to 1.1.0.
    ASSERT_TRUE(reps->createChild("1", "com.orvex.Svbrdf", false));
    // The stored version goes down here, from 1.2.0 to 1.1.0: updateVersion() works it out afresh
    // and does not just keep the highest value seen.
    EXPECT_TRUE(file->updateVersion());
    EXPECT_EQ(file->readVersion(), WvfVersion(1, 1, 0));
}

TEST(WvfFile, ColorSpecCache)
{
    lxtest::TempDir dir;
    // Declared outside the file's scope so that the entry is still alive when the file is
    // destroyed.
    auto entry = std::make_shared<WvfFile::ColorSpecCacheEntry>();
    {
        auto file = openFile(dir.file("cs.wvf"), false, false, true);
        file->storeColorSpecCacheEntry("/com.orvex.ColorSpecs/sRGB", entry);
        EXPECT_EQ(file->findColorSpecCacheEntry("/com.orvex.ColorSpecs/sRGB"), entry);
        // Cache keys are case-sensitive: "srgb" does not find the entry stored under "sRGB".
        EXPECT_EQ(file->findColorSpecCacheEntry("/com.orvex.ColorSpecs/srgb"), nullptr);
        // The link runs both ways: the file finds the entry by its path, and the entry knows the
        // file and the path it is stored under.
        EXPECT_EQ(entry->cacheFile(), file.get());
        EXPECT_EQ(entry->cachePath(), "/com.orvex.ColorSpecs/sRGB");
        auto other = std::make_shared<WvfFile::ColorSpecCacheEntry>();
        file->storeColorSpecCacheEntry("/x", other);
        // Releasing removes the entry from the cache and also clears its pointer back to the file,
        // while the caller's shared pointer keeps the object itself alive.
        file->releaseColorSpecCacheEntry("/x");
        EXPECT_EQ(other->cacheFile(), nullptr);
        EXPECT_EQ(file->findColorSpecCacheEntry("/x"), nullptr);
    }
    // The entry outlives its file, detached.
    EXPECT_EQ(entry->cacheFile(), nullptr);
    EXPECT_EQ(entry->cachePath(), "");
}

TEST(WvfFile, ACopiedColorSpecCacheEntryIsInNoCache)
{
    lxtest::TempDir dir;
    auto entry = std::make_shared<WvfFile::ColorSpecCacheEntry>();
    std::unique_ptr<WvfFile::ColorSpecCacheEntry> copy;
    {
        auto file = openFile(dir.file("cs.wvf"), false, false, true);
        file->storeColorSpecCacheEntry("/c", entry);
        // The copy must not take over the file and path of the original: the cache holds only the
        // original, so nothing would clear the copy's pointer when the file goes away.
        copy = std::make_unique<WvfFile::ColorSpecCacheEntry>(*entry);
        EXPECT_EQ(copy->cacheFile(), nullptr);
        EXPECT_EQ(copy->cachePath(), "");
        // Assignment leaves the target's own place.
        *entry = *copy;
        EXPECT_EQ(entry->cacheFile(), file.get());
        EXPECT_EQ(entry->cachePath(), "/c");
    }
    // The assignment above left the entry registered, so destroying the file still reaches it and
    // detaches it.
    EXPECT_EQ(entry->cacheFile(), nullptr);
    EXPECT_EQ(copy->cacheFile(), nullptr);
}

TEST(WvfFile, ReadOnlyFilesAreNeverModified)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("ro.wvf");
    {
        auto file = openFile(path, false, false, false);
        // This setup provides existing items to act on, so the refusals below cover overwriting,
        // removing, linking and moving, and not only adding new data.
        auto* m = file->materials(true)->createMaterialChild("M", false);
        ASSERT_TRUE(m->writeAsciiString("Text", "abc"));
        const float values[4] = {1, 2, 3, 4};
        const std::uint64_t four[1] = {4};
        ASSERT_TRUE(m->writeFloatArray("Values", values, 1, four));
        ASSERT_TRUE(m->createChild("Child", "com.orvex.Regular", false));
    }
    const std::string before = lxtest::readFileBytes(path);
    ASSERT_FALSE(before.empty());
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        CaptureSink sink;
        {
            auto file = openFile(path, false, true, lazy);
            ASSERT_TRUE(file->isOpen());
            auto* m = dynamic_cast<wvf::WvfMaterialNode*>(file->findNode("com.orvex.Materials/M"));
            ASSERT_NE(m, nullptr);
            // These values differ from the stored 1, 2, 3, 4, so a write that slipped through
            // would show when the data is read back.
            const float values[4] = {5, 6, 7, 8};
            const std::uint64_t four[1] = {4};
            const std::int32_t ints[1] = {1};
            const std::uint64_t one[1] = {1};
            const std::uint8_t flags[1] = {1};
            int refused = 0;
            // Checks that a call failed and counts it. Calls that return a node are compared with
            // nullptr first, so that true always means the change went through.
            auto expectRefused = [&](bool result) {
                EXPECT_FALSE(result);
                ++refused;
            };
            expectRefused(m->createChild("New", "com.orvex.Regular", false) != nullptr);
            expectRefused(m->createChild("Child", "com.orvex.Regular", true) != nullptr);
            expectRefused(m->linkChild(m->getChild("Child"), true) != nullptr);
            expectRefused(m->removeChild("Child"));
            expectRefused(m->removeAllChildren());
            expectRefused(m->writeAsciiString("Text", "xyz"));
            expectRefused(m->writeWString("Other", L"w"));
            expectRefused(m->writeStringList("List", {L"a"}));
            expectRefused(m->writeFloatArray("Values", values, 1, four));
            expectRefused(m->writeIntArray("Ints", ints, 1, one));
            expectRefused(m->writeBoolArray("Flags", flags, 1, one));
            expectRefused(m->removeDataset("Values"));
            expectRefused(m->setDatasetDatatype("Values", wvf::EDatatype::fromIndex(1)));
            expectRefused(m->setDatasetFlags("Values", 3));
            expectRefused(m->writeOwnStringAttribute("wvf.comment", wvf::WvfString("c")));
            expectRefused(m->writeIntAttribute("n", 1));
            expectRefused(m->changeType("com.orvex.Regular") != nullptr);
            expectRefused(file->writeVersion(WvfVersion(1, 1, 0)));
            // materials(true) finds the existing collection and so has nothing to create. Only
            // createMaterialChild() is refused; a second warning would upset the exact count
            // below.
            expectRefused(file->materials(true)->createMaterialChild("N", false) != nullptr);
            // Every refused call must log this warning exactly once, so the number of records
            // equals the number of calls counted above.
            EXPECT_EQ(countRecords(sink, Severity::warning, "File is read-only. No data written or removed."),
                      static_cast<std::size_t>(refused));
            // Moving logs a message of its own about the target file, so this call stays out of
            // expectRefused() and its count.
            EXPECT_EQ(m->moveChild("Child", m, "Renamed", false), nullptr);
            EXPECT_EQ(countRecords(sink, Severity::warning, "Target file is read-only. Nothing moved."), 1u);
            // The data read back unchanged.
            float read[4] = {};
            EXPECT_TRUE(m->readFloatArray("Values", read, 4));
            EXPECT_EQ(read[3], 4.0f);
        }
        // Compared after the scope has closed the file, so a write made only on closing would be
        // caught as well.
        EXPECT_EQ(lxtest::readFileBytes(path), before);
    }
}

// The datasets open in this process, as HDF5 counts them.
long openDatasets()
{
    // H5F_OBJ_ALL counts across all files this process has open, not just one. Callers therefore
    // compare with a count taken beforehand instead of expecting zero.
    return static_cast<long>(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_DATASET));
}

// A read-only file keeps a dataset open between looks at it, and closes it
// once its numbers are read and with the file; a writable file keeps none.
// Every look and every value read back is the written one, also with more
// datasets than the file keeps at once.
TEST(WvfFile, ReadOnlyLooksKeepDatasetsOpenOnlyUntilTheRead)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("looks.wvf");
    // Chosen larger than the number of datasets a read-only file keeps open, so that some have to
    // be closed to make room for others.
    constexpr int kDatasets = 20;
    auto nameOf = [](int i) { return "D" + std::to_string(i); };
    // Each dataset gets its own numbers, so mixing up two of them shows: dataset 2 holds 2, 2.5
    // and -2.
    auto valuesOf = [](int i) { return std::vector<float>{static_cast<float>(i), i + 0.5f, -static_cast<float>(i)}; };
    const long before = openDatasets();
    {
        auto file = openFile(path, false, false, false);
        auto* m = file->materials(true)->createMaterialChild("M", false);
        ASSERT_NE(m, nullptr);
        const std::uint64_t dims[2] = {1, 3};
        // The vector returned by valuesOf() is a temporary, but it lives until the end of the full
        // expression, so its data stays valid during the write.
        for (int i = 0; i < kDatasets; ++i)
            ASSERT_TRUE(m->writeFloatArray(nameOf(i), valuesOf(i).data(), 2, dims));
        EXPECT_EQ(m->datasetShape(nameOf(0)), (std::vector<std::uint64_t>{1, 3}));
        // The shape was just asked for, yet nothing stays open: a writable file closes the dataset
        // again after each look.
        EXPECT_EQ(openDatasets(), before);
    }
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        {
            auto file = openFile(path, false, true, lazy);
            ASSERT_TRUE(file->isOpen());
            wvf::WvfBaseNode* m = file->findNode("com.orvex.Materials/M");
            ASSERT_NE(m, nullptr);
            // The second round asks again for datasets that may have been closed to make room in
            // the first, and must get the same answers.
            for (int round = 0; round < 2; ++round) {
                for (int i = 0; i < kDatasets; ++i) {
                    EXPECT_EQ(m->datasetShape(nameOf(i)), (std::vector<std::uint64_t>{1, 3}));
                    EXPECT_EQ(m->datasetElementCount(nameOf(i)), 3u);
                }
            }
            // Only "more than before" is checked, so the number of datasets kept open can change
            // without breaking the test.
            EXPECT_GT(openDatasets(), before);
            for (int i = 0; i < kDatasets; ++i) {
                std::vector<float> read(3, 0.0f);
                ASSERT_TRUE(m->readFloatArray(nameOf(i), read.data(), 3));
                EXPECT_EQ(read, valuesOf(i));
            }
            // Reading the numbers closes a kept dataset, so after all 20 reads the count is back
            // where it started.
            EXPECT_EQ(openDatasets(), before);
            EXPECT_EQ(m->datasetRank(nameOf(0)), 2);
            EXPECT_TRUE(m->datasetShape("missing").empty());
            // Asking for the rank opened D0 again and keeps it open, which adds one. The look at a
            // missing name adds nothing.
            EXPECT_EQ(openDatasets(), before + 1);
        }
        EXPECT_EQ(openDatasets(), before);
        // HDF5 does not open a file for writing while the same process still has it open
        // read-only, so this also checks that the read-only file was fully closed.
        auto writable = openFile(path, false, false, lazy);
        ASSERT_TRUE(writable->isOpen());
        wvf::WvfBaseNode* m = writable->findNode("com.orvex.Materials/M");
        ASSERT_NE(m, nullptr);
        // The name depends on the loop's round, so the second round adds a new dataset and does
        // not meet the one from the first.
        EXPECT_TRUE(m->writeAsciiString(lazy ? "AfterLazy" : "AfterEager", "x"));
    }
}

// A read-only file answers repeated looks and small reads from what it read
// before, per group: two groups with the same dataset names keep their own
// values and markers, a half-float dataset read widened and read raw gives
// each answer, a read of another length fails as the first did, a listed
// group still finds (and misses) what it holds, and neither a child group nor
// a missing name opens as a dataset, also when asked again.
TEST(WvfFile, ReadOnlyRepeatedReadsAnswerPerGroup)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("repeated.wvf");
    struct Group {
        std::string name;
        std::int32_t version[3];
        std::string text;
        std::uint16_t halfBits; // a half float
        // The value that halfBits stands for: 0x3C00 has sign 0, exponent 15 and no fraction,
        // which gives 1.0; 0xC000 has sign 1 and exponent 16, which gives -2.0.
        float widened;
    };
    const Group groups[] = {{"A", {1, 2, 3}, "alpha", 0x3C00, 1.0f}, {"B", {4, 5, 6}, "beta", 0xC000, -2.0f}};
    {
        auto file = openFile(path, false, false, false);
        auto* m = file->materials(true)->createMaterialChild("M", false);
        ASSERT_NE(m, nullptr);
        for (const Group& g : groups) {
            wvf::WvfBaseNode* node = m->createChild(g.name, wvf::WvfRegularNode::staticTypeKey(), false);
            ASSERT_NE(node, nullptr);
            const std::uint64_t three[1] = {3};
            const std::uint64_t one[1] = {1};
            ASSERT_TRUE(node->writeIntArray("Version", g.version, 1, three));
            ASSERT_TRUE(node->writeAsciiString("Class", g.text));
            // The bits are stored as plain 16-bit integers. The "half" marker set on the next line
            // is what tells a float read to widen them.
            ASSERT_TRUE(node->writeDataset("Half", &g.halfBits, wvf::NativeType::UInt16, sizeof(std::uint16_t), 1, one));
            ASSERT_TRUE(node->setDatasetDatatype("Half", wvf::EDatatype::fromString(L"half")));
            // Only group B marks its "Version" dataset, so an answer remembered by dataset name
            // alone, without the group, would give A the marker of B.
            if (g.name == "B") {
                ASSERT_TRUE(node->setDatasetDatatype("Version", wvf::EDatatype::fromString(L"link")));
            }
            ASSERT_NE(node->createChild("Child", wvf::WvfRegularNode::staticTypeKey(), false), nullptr);
        }
    }
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        auto file = openFile(path, false, true, lazy);
        ASSERT_TRUE(file->isOpen());
        wvf::WvfBaseNode* m = file->findNode("com.orvex.Materials/M");
        ASSERT_NE(m, nullptr);
        // The first round reads from the file; the later ones can be answered from what was
        // remembered and must agree with it, failures included.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            for (const Group& g : groups) {
                SCOPED_TRACE(g.name);
                wvf::WvfBaseNode* node = m->getChild(g.name);
                ASSERT_NE(node, nullptr);
                // Only child groups are counted: the three datasets in the same group do not add
                // to the one child.
                EXPECT_EQ(node->childCount(), 1);
                EXPECT_TRUE(node->hasDataset("Version"));
                EXPECT_FALSE(node->hasDataset("Missing"));
                EXPECT_FALSE(node->hasDataset("Child"));
                EXPECT_TRUE(node->hasChild("Child"));
                EXPECT_TRUE(node->datasetShape("Child").empty()) << "a group is no dataset";
                EXPECT_TRUE(node->datasetShape("Missing").empty());
                EXPECT_NE(node->getChild("Child"), nullptr);
                EXPECT_EQ(node->getChild("Missing"), nullptr);
                std::int32_t version[3] = {0, 0, 0};
                ASSERT_TRUE(node->readIntArray("Version", version, 3));
                EXPECT_EQ(std::vector<std::int32_t>(version, version + 3),
                          std::vector<std::int32_t>(g.version, g.version + 3));
                std::int32_t two[2] = {0, 0};
                // The dataset holds three numbers, so asking for two fails rather than returning
                // the first two. It follows a successful read on purpose: remembered values must
                // not bypass the length check.
                EXPECT_FALSE(node->readIntArray("Version", two, 2));
                EXPECT_EQ(node->readStringOr("Class", ""), g.text);
                EXPECT_EQ(node->datasetDatatype("Half"), wvf::EDatatype::fromString(L"half"));
                EXPECT_EQ(node->datasetDatatype("Version"),
                          g.name == "B" ? wvf::EDatatype::fromString(L"link") : wvf::EDatatype());
                EXPECT_TRUE(node->datasetDatatype("Missing").isNone());
                float widened = 0.0f;
                ASSERT_TRUE(node->readFloatArray("Half", &widened, 1));
                EXPECT_EQ(widened, g.widened);
                std::uint16_t raw = 0;
                ASSERT_TRUE(node->readDatasetRaw("Half", &raw, 1, wvf::NativeType::UInt16));
                EXPECT_EQ(raw, g.halfBits);
                float rawAsFloat = 0.0f;
                // A raw read ignores the marker and converts the stored integer as a number:
                // 0x3C00 comes back as 15360.0, not as 1.0.
                ASSERT_TRUE(node->readDatasetRaw("Half", &rawAsFloat, 1, wvf::NativeType::Float));
                EXPECT_EQ(rawAsFloat, static_cast<float>(g.halfBits));
            }
        }
    }
}

// A read-only file lists a group once and answers the other order from that
// listing: groups and datasets by name and by creation order come out as a
// writable file (which asks HDF5 for each order) lists them, whichever order
// is asked first, for links in the group's header and in dense storage, and
// for the root, which keeps no creation order.
TEST(WvfFile, ReadOnlyListingsInBothOrdersAreHdf5s)
{
    struct Case {
        const char* name;
        int links;
    };
    // By default HDF5 keeps up to 8 links in a group's header and moves to dense storage beyond
    // that, so 5 links stay compact and 12 do not.
    const Case cases[] = {{"compact", 5}, {"dense", 12}};
    // Upper case, digits and '_' sort apart from creation order and from a
    // case-blind or numeric order.
    const std::vector<std::string> names = {"b", "a10", "B", "_x", "a2", "Z", "a", "c1", "C0", "0", "aa", "A"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::string path = dir.file("orders.wvf");
        std::vector<std::string> groups;
        std::vector<std::string> datasets;
        {
            auto file = openFile(path, false, false, false);
            wvf::WvfBaseNode* p = file->root()->createChild("p", wvf::WvfRegularNode::staticTypeKey(), false);
            ASSERT_NE(p, nullptr);
            const float one[1] = {1.0f};
            const std::uint64_t dims[1] = {1};
            for (int i = 0; i < c.links; ++i) {
                const std::string& name = names[static_cast<std::size_t>(i)];
                // Every third name, starting with the second, becomes a dataset and the others
                // become groups. With 5 links the datasets are a10 and a2, and the groups are b, B
                // and _x.
                if (i % 3 == 1) {
                    ASSERT_TRUE(p->writeFloatArray(name, one, 1, dims));
                    datasets.push_back(name);
                } else {
                    ASSERT_NE(p->createChild(name, wvf::WvfRegularNode::staticTypeKey(), false), nullptr);
                    groups.push_back(name);
                }
            }
        }
        struct Listing {
            // Indexed by the byCreationOrder flag: element 0 is the order by name, element 1 the
            // order of creation.
            std::vector<std::string> groups[2];
            std::vector<std::string> datasets[2];
        };
        auto list = [](wvf::WvfBaseNode* node, bool creationFirst) {
            Listing l;
            // Both orders are asked of the same node one after the other. creationFirst decides
            // which one is asked first and so which one has to be derived from an existing
            // listing.
            for (bool byCreationOrder : {creationFirst, !creationFirst}) {
                l.groups[byCreationOrder] = node->childNamesOfType(std::string(), byCreationOrder);
                l.datasets[byCreationOrder] = node->datasetNames(byCreationOrder);
            }
            return l;
        };
        Listing expected;
        Listing expectedRoot;
        {
            // The writable file serves as the reference. It is closed before the read-only opens
            // below, as HDF5 does not mix the two modes on one file within a process.
            auto writable = openFile(path, false, false, true);
            ASSERT_TRUE(writable->isOpen());
            expected = list(writable->findNode("p"), true);
            expectedRoot = list(writable->root(), true);
        }
        // Ties the reference to the order in which the names were actually created, so the later
        // comparisons do not rest on the library's own answer alone.
        EXPECT_EQ(expected.groups[1], groups);
        EXPECT_EQ(expected.datasets[1], datasets);
        // The two orders must differ, or mixing them up would go unnoticed. With 5 links the
        // groups were created as b, B, _x and sort by byte value as B, _x, b.
        EXPECT_NE(expected.groups[0], groups);
        for (bool creationFirst : {true, false}) {
            SCOPED_TRACE(creationFirst ? "creation order first" : "name order first");
            // Opened anew for each starting order, so that no listing remembered from the other
            // order can help.
            auto file = openFile(path, false, true, true);
            ASSERT_TRUE(file->isOpen());
            wvf::WvfBaseNode* p = file->findNode("p");
            ASSERT_NE(p, nullptr);
            // The second round repeats the questions once both orders have been answered, so
            // remembered listings must stay correct.
            for (int round = 0; round < 2; ++round) {
                const Listing got = list(p, creationFirst);
                const Listing gotRoot = list(file->root(), creationFirst);
                for (int order = 0; order < 2; ++order) {
                    EXPECT_EQ(got.groups[order], expected.groups[order]) << "order " << order;
                    EXPECT_EQ(got.datasets[order], expected.datasets[order]) << "order " << order;
                    EXPECT_EQ(gotRoot.groups[order], expectedRoot.groups[order]) << "order " << order;
                }
            }
        }
    }
}

TEST(WvfFile, EagerWritableOpenTypesUntypedGroupsAndReadOnlyDoesNot)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("untyped.wvf");
    // The groups are created without a "wvf.type" attribute, while the version attributes are
    // present so that the file opens at all.
    const auto r = runPython(dir, "import h5py, numpy as np\n"
                                  "f = h5py.File('" + path + "', 'w')\n"
                                  "for k in ('major', 'minor', 'revision'):\n"
                                  "    f.attrs['wvf.version.' + k] = np.int32(1 if k == 'major' else 0)\n"
                                  "f.create_group('a/b')\n"
                                  "f.close()\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string before = lxtest::readFileBytes(path);
    {
        auto file = openFile(path, false, true, false);
        ASSERT_TRUE(file->isOpen());
        // Read-only, the missing type is filled in only for the caller: the node reports the
        // regular type while the file's bytes stay the same.
        EXPECT_EQ(file->findNode("a/b")->typeKey(), "com.orvex.Regular");
    }
    EXPECT_EQ(lxtest::readFileBytes(path), before);
    {
        // Nothing is done with the file beyond opening it, so the types found afterwards were
        // written by the eager open or the close that follows.
        auto file = openFile(path, false, false, false);
        ASSERT_TRUE(file->isOpen());
    }
    // Read back with h5py, since the library itself reports the regular type even when the
    // attribute is missing.
    const auto check = runPython(dir, "import h5py\nf = h5py.File('" + path + "', 'r')\n"
                                      "print(f['a'].attrs['wvf.type'], f['a/b'].attrs['wvf.type'])\n");
    EXPECT_NE(check.output.find("com.orvex.Regular com.orvex.Regular"), std::string::npos) << check.output;
}

TEST(WvfFile, MultiplyLinkedGroupIsOneNode)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("shared.wvf");
    // Assigning an existing group to 'second/alias' makes a second hard link to it, not a copy.
    // The root tracks creation order, in which "first" comes before "second".
    const auto r = runPython(dir, "import h5py, numpy as np\n"
                                  "f = h5py.File('" + path + "', 'w', track_order=True)\n"
                                  "for k in ('major', 'minor', 'revision'):\n"
                                  "    f.attrs['wvf.version.' + k] = np.int32(1 if k == 'major' else 0)\n"
                                  "s = f.create_group('first/shared')\n"
                                  "s.attrs['wvf.type'] = 'com.orvex.Material'\n"
                                  "f.create_group('second')\n"
                                  "f['second/alias'] = s\n"
                                  "f.close()\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    CaptureSink sink;
    // Eager loading walks the whole file during the open, so the second link is met and logged
    // here, while the sink is already listening.
    auto file = openFile(path, false, true, false);
    ASSERT_TRUE(file->isOpen());
    auto* first = file->findNode("first");
    auto* second = file->findNode("second");
    ASSERT_TRUE(first && second);
    auto* shared = first->getChild("shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(dynamic_cast<wvf::WvfMaterialNode*>(shared), nullptr);
    // Entered in both parents under the name met first; the parent is the first.
    EXPECT_EQ(second->getChild("shared"), shared);
    // The link name in the file is "alias", but the node already has the name "shared", so the
    // second parent does not know it by its link name.
    EXPECT_EQ(second->getChild("alias"), nullptr);
    EXPECT_EQ(shared->parent(), first);
    // One reference for each parent that holds the node, although parent() can name only one of
    // them.
    EXPECT_EQ(shared->refCount(), 2);
    EXPECT_GE(countRecords(sink, Severity::warning, "Multiple-linked node found."), 1u);
}

} // namespace
