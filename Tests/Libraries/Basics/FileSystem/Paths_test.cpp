/*
 * Checks the path helpers under POSIX rules: comparing, normalising, splitting, containment,
 * standard folders, hidden files, localised variants, joining and quoting. Table rows run under
 * SCOPED_TRACE, which names the failing row. Rows that need no files use a root that is expected
 * to be absent, so links and real folders cannot change their results; the others build their tree
 * in a temporary folder that is made canonical where results are compared with resolved paths. The
 * wide and narrow helpers convert through the library's own functions, whose encoding is checked
 * by a separate round-trip test.
 */
#include <Libraries/Basics/FileSystem/Paths.h>

#include <TestSupport.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <optional>

using namespace Libraries::Basics;
namespace fs = boost::filesystem;

namespace {

// Goes through the library's conversion so that test paths reach the functions in the form they
// produce themselves.
std::wstring wide(const std::string& text)
{
    return fromFileSystemPath(fs::path(text));
}

std::string narrow(const std::wstring& text)
{
    return toFileSystemPath(text).string();
}

// The scratch folder in canonical form, so that comparisons with canonical
// results do not depend on how the temporary folder is reached.
std::string canonicalDir(const lxtest::TempDir& dir)
{
    return fs::canonical(dir.path()).string();
}

void touch(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    // ASSERT_TRUE returns from this helper only: the failure is recorded, but the calling test
    // carries on.
    ASSERT_TRUE(lxtest::writeFileBytes(path, "x"));
}

TEST(Paths, ComparePathsElementByElement)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    };
    const Case cases[] = {
        {L"/Data", L"/Data", true},
        {L"/Data/", L"/Data", false}, // the trailing separator adds an element "."
        {L"/a/../b", L"/b", false},   // no normalisation
        {L"/Data", L"/DATA", false},  // POSIX names differ by case
        {L"/data//x", L"/data/x", true},
        {L"a/b", L"a", false},
        {L"", L"", true},
        {L"/", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.a) + " vs " + narrow(c.b));
        EXPECT_EQ(comparePaths(c.a, c.b), c.equal);
        // Both orders are checked because one path may run out of elements first, as with "a/b"
        // and "a"; the answer must not depend on which side is shorter.
        EXPECT_EQ(comparePaths(c.b, c.a), c.equal);
    }
}

TEST(Paths, NormalizePath)
{
    lxtest::TempDir dir;
    const std::string base = canonicalDir(dir);
    fs::create_directories(base + "/real/sub");
    fs::create_symlink(base + "/real", base + "/link");
    struct Case {
        std::string name;
        std::string in;
        std::string expected;
    };
    // Existing paths are fully resolved, including links and dots. Missing ones only lose a
    // trailing separator: "/no-such-root/new/../folder" keeps its "..", since nothing on disk can
    // say where it leads.
    const Case cases[] = {
        {"missing absolute with trailing separator", "/no-such-root/new/folder/", "/no-such-root/new/folder"},
        {"missing absolute", "/no-such-root/new/../folder", "/no-such-root/new/../folder"},
        {"relative with trailing separator", "a/b/", "a/b"},
        {"relative", "a/b", "a/b"},
        {"existing folder made canonical", base + "/real/./sub/../sub/", base + "/real/sub"},
        {"links resolved", base + "/link/sub", base + "/real/sub"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(narrow(normalizePath(wide(c.in))), c.expected);
        // On this platform the native form equals the normalised one, so both functions share the
        // expectation.
        EXPECT_EQ(narrow(nativePath(wide(c.in))), c.expected);
    }
}

TEST(Paths, SplitPath)
{
    struct Case {
        const wchar_t* in;
        std::vector<std::wstring> expected;
    };
    // The root is an element of its own, and a trailing separator adds none, unlike in
    // comparePaths, where "/Data/" and "/Data" differ.
    const Case cases[] = {
        {L"", {}},
        {L"/no-such-root/Materials", {L"/", L"no-such-root", L"Materials"}},
        {L"/no-such-root/Materials/", {L"/", L"no-such-root", L"Materials"}},
        {L"a/b", {L"a", L"b"}},
        {L"/", {L"/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.in));
        EXPECT_EQ(splitPath(c.in), c.expected);
    }
}

TEST(Paths, IsInsideFolder)
{
    struct Case {
        const wchar_t* folder;
        const wchar_t* path;
        bool inside;
    };
    // Containment goes by whole elements: "/no-such-root/xy" starts with the text of
    // "/no-such-root/x" but is a sibling. An empty path is inside nothing.
    const Case cases[] = {
        {L"/no-such-root/x", L"/no-such-root/x", false}, // not inside itself
        {L"/no-such-root/x", L"/no-such-root/x/y/z.wvf", true},
        {L"/no-such-root/x/", L"/no-such-root/x/y", true},
        {L"/no-such-root/x", L"/no-such-root/X/y/z.wvf", false},
        {L"/no-such-root/x", L"/no-such-root/xy/z.wvf", false},
        {L"/", L"/no-such-root/a", true},
        {L"a", L"a/b/c", true},
        {L"/no-such-root/x", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.folder) + " / " + narrow(c.path));
        EXPECT_EQ(isInsideFolder(c.folder, c.path), c.inside);
    }
}

// A program folder whose data folder is a link elsewhere (as the test
// folders link the build's data) still holds that data: a scene saved there
// must never count as the user's own file.
TEST(Paths, IsInsideFolderSeesThroughLinks)
{
    lxtest::TempDir dir;
    // The base is made canonical first so that the links created below are the only ones that
    // affect the results.
    const fs::path root = fs::canonical(fs::path(dir.path()));
    fs::create_directories(root / "program");
    fs::create_directories(root / "shared" / "Scenes");
    fs::create_directories(root / "user");
    fs::create_directory_symlink(root / "shared", root / "program" / "Data");
    fs::create_directory_symlink(root / "program", root / "program-link");
    fs::create_directory_symlink(root / "program" / "Data" / "Scenes", root / "user" / "scenes-link");
    struct Case {
        fs::path folder;
        fs::path path;
        bool inside;
    };
    // Resolving everything would not be enough: the first row resolves into "shared", yet counts
    // as inside because it is reached through "program". The fifth reaches the same target from
    // "user" and is outside. The last begins with the program folder's elements, but ".." leads
    // out again. The named files are never created, so the answers must hold for files not yet
    // saved.
    const Case cases[] = {
        {root / "program", root / "program" / "Data" / "Scenes" / "Default.mvs", true},  // a link inside
        {root / "program-link", root / "program" / "a.mvs", true},                       // the folder a link
        {root / "program", root / "program-link" / "a.mvs", true},                       // the path through one
        {root / "program", root / "shared" / "Scenes" / "Default.mvs", false},           // the link's target itself
        {root / "program", root / "user" / "scenes-link" / "Default.mvs", false},        // into the target
        {root / "program", root / "user" / "mine.mvs", false},
        {root / "program", root / "program" / ".." / "user" / "mine.mvs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string() + " / " + c.path.string());
        EXPECT_EQ(isInsideFolder(c.folder.wstring(), c.path.wstring()), c.inside);
    }
}

TEST(Paths, ExecutableDirectoryHoldsTheRunningProgram)
{
    const std::wstring dir = executableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(toFileSystemPath(dir).is_absolute());
    EXPECT_NE(dir.back(), L'/');
    // Ties the test to the name of its own executable; renaming that target requires a change
    // here.
    EXPECT_TRUE(fs::exists(toFileSystemPath(dir) / "Basics_tests"));
    // The build folder is compared only when the variable is set, so the test also runs outside
    // the build environment.
    if (const char* binary = std::getenv("LX_BINARY_DIR")) {
        EXPECT_EQ(narrow(dir), fs::canonical(fs::path(binary) / "Tests").string());
    }

    EXPECT_EQ(pathInExecutableDirectory(L"Data/Profiles"), dir + L"/Data/Profiles");
    EXPECT_FALSE(isOutsideExecutableDirectory(dir + L"/Data/x.icc"));
    // The folder itself counts as outside, in line with isInsideFolder, where a folder is not
    // inside itself. An empty path does not count as outside, so the function is not simply the
    // negation of isInsideFolder.
    EXPECT_TRUE(isOutsideExecutableDirectory(dir));
    EXPECT_TRUE(isOutsideExecutableDirectory(L"/no-such-root/a.png"));
    EXPECT_FALSE(isOutsideExecutableDirectory(L""));
}

// Redirects the user's data and home folders into a scratch folder for each test. Environment
// variables belong to the whole process, so the old values are saved before the change and put
// back afterwards; otherwise later tests would see a deleted folder.
class StandardLocations : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // An empty optional records that the variable was unset, which differs from being set
            // to an empty string.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("XDG_DATA_HOME", (m_dir.path() + "/share").c_str(), 1);
        setenv("HOME", m_dir.path().c_str(), 1);
        // These two names become the last two folders of the data location, so they must be set
        // before any path is requested.
        QCoreApplication::setOrganizationName(QStringLiteral("Orvex"));
        QCoreApplication::setApplicationName(QStringLiteral("LUMERIX Vistrel"));
    }
    // A variable that was unset before is removed again, not set to an empty text.
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // Destroyed with the fixture, after TearDown, so the folder exists for as long as the
    // variables point to it.
    lxtest::TempDir m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(StandardLocations, DataLocationIsScopedByOrganisationAndApplication)
{
    // The expected path uses the scratch folder as spelled, not in canonical form, because the
    // variable was set to that spelling.
    EXPECT_EQ(narrow(dataDirectory()), m_dir.path() + "/share/Orvex/LUMERIX Vistrel");
    EXPECT_EQ(narrow(pathInDataLocation(L"Cache/Thumbnails/Objects")),
              m_dir.path() + "/share/Orvex/LUMERIX Vistrel/Cache/Thumbnails/Objects");
}

TEST_F(StandardLocations, SavePathsLeaveTheProgramFolder)
{
    const std::wstring documents = documentsDirectory();
    ASSERT_FALSE(documents.empty());
    EXPECT_EQ(pathInDocumentsLocation(L""), documents);
    // A target inside the program folder keeps only its file name: "Data/shot.png" becomes
    // "shot.png" in the documents folder. Targets elsewhere pass through unchanged.
    EXPECT_EQ(pathInDocumentsLocation(executableDirectory() + L"/Data/shot.png"), documents + L"/shot.png");
    EXPECT_EQ(pathInDocumentsLocation(L"/no-such-root/shot.png"), L"/no-such-root/shot.png");
}

TEST(Paths, HiddenAndSystemFiles)
{
    lxtest::TempDir dir;
    const std::string base = canonicalDir(dir);
    touch(base + "/.hidden");
    touch(base + "/visible.wvf");
    touch(base + "/.folder/inner");
    touch(base + "/..twodots");
    struct Case {
        std::string path;
        bool hidden;
        bool system;
    };
    // The last element decides, and a trailing separator does not hide it: ".folder/" is hidden,
    // while "inner" below it is not. A leading dot is not sufficient, since ".." is a directory
    // reference and not a hidden name, but "..twodots" is an ordinary name.
    const Case cases[] = {
        {base + "/.hidden", true, false},
        {base + "/visible.wvf", false, false},
        {base + "/.folder", true, false},
        {base + "/.folder/", true, false},
        {base + "/.folder/inner", false, false},
        {base + "/..twodots", true, false},
        {base + "/.folder/..", false, false},
        {base + "/missing", true, true}, // unreadable status answers true for both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isHiddenFile(wide(c.path)), c.hidden);
        EXPECT_EQ(isSystemFile(wide(c.path)), c.system);
    }
}

TEST(Paths, LocalizedFilePathPrefersTheMostSpecificVariant)
{
    struct Case {
        const char* name;
        std::vector<std::string> files; // relative to the scratch folder
        const wchar_t* language;
        std::string expected;
    };
    // For "de_DE" the order is the suffix "_de_DE", the suffix "_de", the folders "de/DE", the
    // folder "de", then the plain name. Each row removes the winner of an earlier step to expose
    // the next one. An empty language still tries the bare separator, giving "All-Licenses_.htm".
    // The plain path is returned even if no such file exists, so callers must handle a missing
    // file.
    const Case cases[] = {
        {"full suffix", {"All-Licenses_de_DE.htm", "All-Licenses_de.htm", "de/DE/All-Licenses.htm"}, L"de_DE",
         "All-Licenses_de_DE.htm"},
        {"language suffix", {"All-Licenses_de.htm", "de/DE/All-Licenses.htm"}, L"de_DE", "All-Licenses_de.htm"},
        {"nested folders", {"de/DE/All-Licenses.htm", "de/All-Licenses.htm"}, L"de_DE", "de/DE/All-Licenses.htm"},
        {"language folder", {"de/All-Licenses.htm"}, L"de_DE", "de/All-Licenses.htm"},
        {"nothing localised", {"All-Licenses.htm"}, L"de_DE", "All-Licenses.htm"},
        {"empty language", {"All-Licenses_.htm"}, L"", "All-Licenses_.htm"},
        {"empty language, nothing", {}, L"", "All-Licenses.htm"},
        {"other language only", {"All-Licenses_fr.htm"}, L"de", "All-Licenses.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row keeps the variants of earlier rows from winning the search.
        lxtest::TempDir dir;
        const std::string base = canonicalDir(dir);
        for (const std::string& f : c.files)
            touch(base + "/" + f);
        EXPECT_EQ(narrow(localizedFilePath(wide(base + "/All-Licenses.htm"), c.language, L"_")),
                  base + "/" + c.expected);
    }
}

TEST(Paths, NonUtf8NamesSurviveTheRoundTrip)
{
    const std::wstring name = L"/no-such-root/Gr\u00FCn \u20AC.wvf";
    // Spelling out the bytes fixes the encoding as UTF-8: two bytes for U+00FC and three for
    // U+20AC. The round trip alone would also pass with another lossless encoding.
    EXPECT_EQ(toFileSystemPath(name).string(), "/no-such-root/Gr\xC3\xBCn \xE2\x82\xAC.wvf");
    EXPECT_EQ(fromFileSystemPath(toFileSystemPath(name)), name);
}

} // namespace

TEST(Paths, JoinPathPutsOneSeparatorBetweenFolderAndName)
{
    struct Case {
        std::wstring folder, name, expected;
    };
    // An existing trailing separator is not doubled. An empty folder adds none, since "/x" would
    // turn a relative name into an absolute path. The name may itself contain folders.
    const Case cases[] = {
        {L"/tmp/cache", L"env.hdr.0123", L"/tmp/cache/env.hdr.0123"},
        {L"/tmp/cache/", L"x", L"/tmp/cache/x"},
        {L"", L"x", L"x"},
        {L"rel", L"sub/x.exr", L"rel/sub/x.exr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
        EXPECT_EQ(joinPath(c.folder, c.name), c.expected);
    }
}

// The result starts with a space so that it can be appended directly to a word in a message. The
// flag chooses between the whole path and its last element, and an empty path still yields a pair
// of quotes.
TEST(Paths, QuotedPathShowsTheWholePathOrItsFileName)
{
    struct Case {
        std::wstring path;
        bool full;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"/data/env/sky.diffuse.exr", true, L" \"/data/env/sky.diffuse.exr\""},
        {L"/data/env/sky.diffuse.exr", false, L" \"sky.diffuse.exr\""},
        {L"name only.exr", false, L" \"name only.exr\""},
        {L"", true, L" \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(quotedPath(c.path, c.full), c.expected);
    }
}
