/*
 * Checks readFileVersion against the version in the project's CMakeLists.txt, which is parsed here
 * independently as the expected value. The running program must report that version whether it is
 * named by an empty path, by its real path or in quotes, while a plain or missing file yields a
 * default FileVersion. The last test covers how versionText chooses between text and numbers.
 */
#include <Libraries/Basics/System/FileVersion.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <regex>

using namespace Libraries::Basics;

namespace {

// The version the build was configured with, read from the project's own
// CMake file rather than from the code under test.
std::string projectRoot()
{
    // Not derived from __FILE__: ccache with a base folder compiles with
    // relative paths.
    return lxtest::sourceDir();
}

FileVersion projectVersion()
{
    const std::string cmake = lxtest::readFileBytes(projectRoot() + "/CMakeLists.txt");
    std::smatch m;
    FileVersion v;
    // The fourth number is optional: "project(Abc VERSION 1.2.3" gives 1, 2, 3 and revision 0. The
    // pattern wants a name of letters only and single spaces; without a match v keeps its
    // defaults, which the caller must check.
    if (std::regex_search(cmake, m, std::regex(R"(project\([A-Za-z]+ VERSION (\d+)\.(\d+)\.(\d+)(?:\.(\d+))?)"))) {
        v.major = std::stoi(m[1]);
        v.minor = std::stoi(m[2]);
        v.build = std::stoi(m[3]);
        v.revision = m[4].matched ? std::stoi(m[4]) : 0;
    }
    return v;
}

void expectVersion(const FileVersion& actual, const FileVersion& expected)
{
    EXPECT_EQ(actual.major, expected.major);
    EXPECT_EQ(actual.minor, expected.minor);
    EXPECT_EQ(actual.build, expected.build);
    EXPECT_EQ(actual.revision, expected.revision);
    // projectVersion never sets text, so for the running program this expects an empty one.
    EXPECT_EQ(actual.text, expected.text);
}

TEST(FileVersion, RunningProgramHasTheBuildVersion)
{
    const FileVersion expected = projectVersion();
    // Stops the test when the pattern found nothing; otherwise defaults would be compared. A
    // project version of 0.0.0 fails here too.
    ASSERT_GT(expected.major + expected.minor + expected.build, 0) << "no version in " << projectRoot();
    expectVersion(readFileVersion(L""), expected);
    expectVersion(readFileVersion(L"\"\""), expected);

    // Linux's link to the running executable. Widening it char by char below is right only for
    // ASCII paths.
    const std::string self = boost::filesystem::read_symlink("/proc/self/exe").string();
    const std::wstring path(self.begin(), self.end());
    expectVersion(readFileVersion(path), expected);
    expectVersion(readFileVersion(L"\"" + path + L"\""), expected); // quotes are ignored
    EXPECT_EQ(readFileVersion(L"").versionText(),
              std::to_wstring(expected.major) + L"." + std::to_wstring(expected.minor) + L"." +
                  std::to_wstring(expected.build) + L"." + std::to_wstring(expected.revision));
}

TEST(FileVersion, OtherFilesHaveNoVersion)
{
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("plain.txt"), "no version here"));
    for (const std::string& file : {dir.file("plain.txt"), dir.file("missing.exe")}) {
        SCOPED_TRACE(file);
        const FileVersion v = readFileVersion(std::wstring(file.begin(), file.end()));
        expectVersion(v, FileVersion{});
        EXPECT_EQ(v.versionText(), L"0.0.0.0");
    }
}

TEST(FileVersion, TextWinsOverNumbers)
{
    FileVersion v;
    v.major = 2;
    v.minor = 4;
    v.text = L"2.3 beta";
    EXPECT_EQ(v.versionText(), L"2.3 beta");
    // With the text gone the four numbers are joined by dots, including the build and revision set
    // next.
    v.text.clear();
    v.build = 7;
    v.revision = 11;
    EXPECT_EQ(v.versionText(), L"2.4.7.11");
}

} // namespace
