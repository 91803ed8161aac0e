// The screen helper's suite: a QApplication on an X server of its own (so the
// monitor profiles a test publishes on the root window reach no other suite),
// with the user's data location in a scratch folder (the profile cache).

#include "ScreenTestSupport.h"

#include <TestSupport.h>
#include <VirtualDisplay.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace screentest {

namespace {
std::string g_displayName;
std::string g_dataHome;
} // namespace

const std::string& displayName()
{
    return g_displayName;
}

const std::string& dataHome()
{
    return g_dataHome;
}

} // namespace screentest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    lxtest::TempDir home;
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const std::string folder = home.file(name);
        std::filesystem::create_directories(folder);
        // The runtime folder must be private to the user.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv(name, folder.c_str(), 1);
    }
    screentest::g_dataHome = home.file("XDG_DATA_HOME");
    lxtest::VirtualDisplay display;
    screentest::g_displayName = display.name();
    if (display.name().empty())
        return RUN_ALL_TESTS(); // the tests skip (or fail on CI): no Xvfb
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Without a session bus address libdbus would autolaunch a bus daemon for
    // the X display; the tests need no bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
