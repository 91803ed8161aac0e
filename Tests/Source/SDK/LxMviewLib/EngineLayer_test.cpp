// The engine sits below the interface layers: it takes its path operations
// from the Qt-free basics, so a program that links it (a control thread's
// tool, these tests) loads no Qt library.

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using LUMERIX::mview::Scene;

std::vector<std::string> loadedQtLibraries()
{
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libQt") != std::string::npos)
            found.push_back(line);
    return found;
}

TEST(EngineLayer, PathsWithoutQt)
{
    // The engine's own path handling runs (file name and folder of the
    // environment), and the process has mapped no Qt library for it.
    Scene scene;
    scene.setEnvironmentMap(LUMERIX::mview::Texture(), L"/x/y/studio.hdr");
    EXPECT_EQ(scene.environmentFolder(), L"/x/y");
    EXPECT_EQ(scene.environmentMapPath(true), L"/x/y/studio.hdr");
    std::ifstream probe("/proc/self/maps");
    ASSERT_TRUE(probe.good());
    std::string qt;
    for (const std::string& line : loadedQtLibraries())
        qt += line + "\n";
    EXPECT_EQ(qt, "");
}

} // namespace
