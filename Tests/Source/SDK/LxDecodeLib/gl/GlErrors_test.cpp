// The decoder's GL suites make their context inside each test; with the
// context made before the first test, the engine's GL test fixture installs
// its KHR_debug callback at the start of every test of this executable, so a
// GL error in any decoder program test fails that test.
#include "../../LxMviewLib/gl/GlFixture.h"

#include <gtest/gtest-spi.h>

namespace {

::testing::Environment* const kContext = ::testing::AddGlobalTestEnvironment(new gltest::GlContextEnvironment);

TEST(DecoderGlErrors, AGlErrorFailsTheRunningTest)
{
    ASSERT_TRUE(LUMERIX::mview::hasCurrentContext());
    EXPECT_NONFATAL_FAILURE(
        {
            glEnable(GLenum(0xFFFF));
            glGetError();
        },
        "GL error announced by the driver");
}

} // namespace
