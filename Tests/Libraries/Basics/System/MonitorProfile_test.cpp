/*
 * Checks which ICC profile file monitorProfilePath returns for a screen position, using a virtual
 * X server whose root window properties carry the profile bytes. Each test points DISPLAY at its
 * own server, or removes it, and sends XDG_DATA_HOME to a temporary folder, where the returned
 * files must lie. Positions outside the monitors must resolve to the nearest one, and bytes that
 * form no profile must give an empty path.
 */
#include <Libraries/Basics/System/MonitorProfile.h>

#include <TestSupport.h>
#include <VirtualDisplay.h>

#include <gtest/gtest.h>

#include <optional>

using Libraries::Basics::monitorProfilePath;
using lxtest::ScopedEnv;
using lxtest::VirtualDisplay;

namespace {

const char* const kProfileA = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kProfileB = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// The ASSERT returns from this helper only; the calling test is marked as failed but runs on.
void setRootProperty(const std::string& display, const char* property, const std::string& bytes)
{
    ASSERT_TRUE(lxtest::setRootProperty(display, property, bytes));
}

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

TEST(MonitorProfile, NoDisplayGivesNoProfile)
{
    ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_EQ(monitorProfilePath(0, 0), L"");
}

TEST(MonitorProfile, ProfileOfTheNearestXineramaScreen)
{
    LXTEST_REQUIRE_PROGRAM("Xvfb");
    const std::string a = lxtest::readFileBytes(kProfileA);
    const std::string b = lxtest::readFileBytes(kProfileB);
    ASSERT_FALSE(a.empty()) << kProfileA;
    ASSERT_FALSE(b.empty()) << kProfileB;

    VirtualDisplay server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    lxtest::TempDir home;
    ScopedEnv display("DISPLAY", server.name());
    ScopedEnv data("XDG_DATA_HOME", home.path());

    // No profile published yet.
    EXPECT_EQ(monitorProfilePath(10, 10), L"");

    // The plain name belongs to monitor 0, the suffix _1 to monitor 1.
    setRootProperty(server.name(), "_ICC_PROFILE", a);
    setRootProperty(server.name(), "_ICC_PROFILE_1", b);
    struct Case {
        int x, y;
        const std::string* expected;
    };
    // The monitors lie side by side, meeting between x = 639 and x = 640. For (600, 900), monitor
    // 0 is straight above, while monitor 1 is also 40 pixels to the right, so a is expected.
    const Case cases[] = {
        {10, 10, &a},
        {639, 479, &a},
        {640, 0, &b},
        {1279, 479, &b},
        {2000, 100, &b},  // right of every monitor: nearest is monitor 1
        {-50, 400, &a},   // left of every monitor
        {700, -3000, &b}, // above monitor 1
        {600, 900, &a},   // below monitor 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const std::wstring path = monitorProfilePath(c.x, c.y);
        ASSERT_FALSE(path.empty());
        // rfind with position 0 can match only at the start, so this tests that the path begins
        // with the temporary folder.
        EXPECT_EQ(narrow(path).rfind(home.path() + "/", 0), 0u) << narrow(path);
        EXPECT_TRUE(lxtest::readFileBytes(narrow(path)) == *c.expected);
    }
    // The same bytes reuse the same cache file.
    EXPECT_EQ(monitorProfilePath(1, 1), monitorProfilePath(2, 2));
}

TEST(MonitorProfile, BytesThatAreNoProfileAreIgnored)
{
    LXTEST_REQUIRE_PROGRAM("Xvfb");
    VirtualDisplay server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    lxtest::TempDir home;
    ScopedEnv display("DISPLAY", server.name());
    ScopedEnv data("XDG_DATA_HOME", home.path());

    std::string truncated = lxtest::readFileBytes(kProfileA);
    // A shorter file would be padded with zeros by resize(200) instead of being cut.
    ASSERT_GT(truncated.size(), 200u);
    truncated.resize(200);
    // The property is overwritten on the same server each time, so the cases run in sequence
    // without a restart.
    for (const std::string& bytes : {std::string("not a profile"), truncated, std::string()}) {
        setRootProperty(server.name(), "_ICC_PROFILE", bytes);
        EXPECT_EQ(monitorProfilePath(5, 5), L"");
    }
}

} // namespace
