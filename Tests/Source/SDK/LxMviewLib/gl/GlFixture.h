#pragma once
// Tests that need an OpenGL context: the engine's hidden context (EGL on Mesa's
// surfaceless platform, llvmpipe), made current on the test's thread.
#include <LUMERIX/mview/core/HiddenContext.h>

#include <GL/glew.h>

#include <gtest/gtest.h>

class GlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LUMERIX::mview::ensureContext());
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }
};
