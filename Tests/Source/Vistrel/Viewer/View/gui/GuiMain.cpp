// Entry of the viewer panes' GUI suite: a QApplication on the real X display
// (Xvfb under the test scripts), with the user's folders (settings, the
// thumbnail cache) redirected into a scratch folder, and no session bus.
// The GL suite shares it.

#include <SharedEnvironmentCache.h>
#include <SharedShaderCache.h>
#include <TestSupport.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv(name, folder.c_str(), 1);
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // Kept to the end of the process, as the 3-D view's suites keep theirs:
    // destroying it closes the display, which unloads the GL driver of the
    // viewer widgets and leaves its allocations without a module to name.
    static QApplication* application = new QApplication(argc, argv);
    static_cast<void>(application);
    lxtest::shareEnvironmentCache();
    return RUN_ALL_TESTS();
}
