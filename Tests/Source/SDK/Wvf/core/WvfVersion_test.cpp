/*
 * Checks the three-part version type: which versions count as supported, how they are ordered and
 * printed, and that the SDK constant agrees with the build's project version.
 */
#include <Wvf/WvfVersion.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

using wvf::WvfVersion;

namespace {

TEST(WvfVersion, Supported)
{
    // The patch number does not matter at the upper end: 1.5.9 passes, 1.6.0 fails. At the lower
    // end 0.1.0 passes and 0.0.9 fails.
    struct Case {
        WvfVersion v;
        bool supported;
    } cases[] = {{{1, 5, 9}, true}, {{1, 5, 0}, true}, {{1, 6, 0}, false}, {{2, 0, 0}, false}, {{0, 1, 0}, true},
                 {{0, 0, 9}, false}, {{0, 0, 0}, false}, {{1, 0, 0}, true}, {{-1, 9, 9}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.v.toString()));
        EXPECT_EQ(c.v.isSupported(), c.supported);
    }
}

TEST(WvfVersion, OrderIsLexicographic)
{
    // 1.0.7 against 1.1.0 shows that a higher patch does not outweigh the minor number; b and c
    // are equal to exercise <= and >= on a tie.
    const WvfVersion a{1, 0, 7}, b{1, 1, 0}, c{1, 1, 0};
    EXPECT_LT(a, b);
    EXPECT_GT(b, a);
    EXPECT_LE(b, c);
    EXPECT_GE(b, c);
    EXPECT_EQ(b, c);
    EXPECT_NE(a, b);
    EXPECT_LT(WvfVersion(0, 9, 9), WvfVersion(1, 0, 0));
    EXPECT_LT(WvfVersion(1, 5, 0), WvfVersion(1, 5, 1));
    EXPECT_FALSE(WvfVersion(1, 5, 1) < WvfVersion(1, 5, 1));
}

TEST(WvfVersion, MaxMajorMinorAndText)
{
    EXPECT_EQ(WvfVersion::max({1, 1, 0}, {1, 0, 7}), WvfVersion(1, 1, 0));
    EXPECT_EQ(WvfVersion::max({1, 0, 7}, {1, 1, 0}), WvfVersion(1, 1, 0));
    EXPECT_EQ(WvfVersion(1, 5, 9).majorMinor(), WvfVersion(1, 5, 0));
    // These literals have to be changed along with the SDK version.
    EXPECT_EQ(WvfVersion::sdkVersion.toString(), L"1.5.1");
    EXPECT_EQ(WvfVersion::sdkVersion.toString(true), L"1.5");
    EXPECT_EQ(WvfVersion::current, WvfVersion(1, 5, 0));
    EXPECT_EQ(WvfVersion::baseline, WvfVersion(1, 0, 0));
}

// The SDK version is the project version, read here from the project's own
// CMake file rather than from the code under test.
TEST(WvfVersion, SdkVersionIsTheProjectVersion)
{
    const std::string root = lxtest::sourceDir();
    // Kept in a named string because the match results point into it.
    const std::string cmake = lxtest::readFileBytes(root + "/CMakeLists.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\([A-Za-z]+ VERSION (\d+)\.(\d+)\.(\d+))")))
        << "no project version in " << root;
    EXPECT_EQ(WvfVersion::sdkVersion, WvfVersion(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])))
        << ::testing::PrintToString(WvfVersion::sdkVersion.toString());
}

} // namespace
