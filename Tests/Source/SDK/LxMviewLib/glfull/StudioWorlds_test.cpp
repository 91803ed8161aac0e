// Every studio world of blender-data under the off-screen renderer (a few
// seconds each, so only in the gl-full run; the default run takes one).
#include "../gl/GlFixture.h"
#include "../gl/StudioWorlds.h"

TEST_F(GlTest, EveryStudioWorldRendersSphereAndBunnyOverADirectLookupBackground)
{
    const auto worlds = scenetest::studioWorlds();
    LXTEST_REQUIRE_ORACLE(!worlds.empty(), "blender-data's studio worlds");
    scenetest::renderWorlds(worlds);
}
