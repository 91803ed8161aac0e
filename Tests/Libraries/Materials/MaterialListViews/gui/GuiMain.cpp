// Entry of the list view's GUI suite: a QApplication on the real X display
// (Xvfb under the test scripts), with the user's folders redirected into a
// scratch folder so that settings and caches never touch the real ones, and
// no session bus.

#include <SharedShaderCache.h>
#include <TestSupport.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists the tests, at build time and without a display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    lxtest::keepDriverShaderCache();
    lxtest::TempDir home;
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const std::string folder = home.file(name);
        std::filesystem::create_directories(folder);
        // The runtime folder must be private to the user.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv(name, folder.c_str(), 1);
    }
    // Without a session bus address libdbus would autolaunch a bus daemon for
    // the X display (which outlives the test); the tests need no bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
