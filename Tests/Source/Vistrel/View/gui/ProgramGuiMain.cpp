// Entry of the program's GUI suite: the process is prepared as the program
// prepares itself (settings identity, high-DPI scaling, shared GL contexts),
// then a QApplication on the real X display (Xvfb under the test scripts),
// with the user's folders in a scratch folder and no session bus. A child run
// (ProgramGuiSupport.h) keeps the folders its parent gave it.

#include "ProgramGuiSupport.h"

#include <View/Program.h>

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
        if (programtest::isChildProcess() && std::getenv(name))
            continue;
        const std::string folder = home.file(name);
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv(name, folder.c_str(), 1);
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    Vistrel::View::prepareApplication();
    // Kept to the end of the process: destroying it closes the display, which
    // unloads the GL driver of the 3-D view.
    static QApplication* application = new QApplication(argc, argv);
    static_cast<void>(application);
    // A child run keeps the folders its parent gave it, caches included.
    if (!programtest::isChildProcess())
        lxtest::shareEnvironmentCache();
    return RUN_ALL_TESTS();
}
