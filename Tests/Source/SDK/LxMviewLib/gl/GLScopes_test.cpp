/*
 * Checks that small scope objects change OpenGL state and undo the change when they are destroyed,
 * also while an exception unwinds the stack. The tests share one pattern: set a known state, enter
 * a block that changes it through scopes, then query OpenGL for the old values. Further tests
 * cover a texture name that is deleted unless released, and the check for a missing context before
 * a delete.
 */
#include "GlFixture.h"

#include <utils/GLScopes.h>

#include <stdexcept>

namespace {

using namespace LUMERIX::mview;

// Every scope gives its state back when an exception leaves it.
TEST_F(GlTest, ScopesGiveStateBackWhenAnExceptionPasses)
{
    GLuint framebuffer = 0, texture = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenTextures(1, &texture);
    // glGenTextures only reserves a name; the first bind makes it a texture object that can take
    // storage and be attached.
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_CULL_FACE);
    // An odd size, unlike the 4 by 4 set inside the block, so a viewport that was not restored
    // shows.
    glViewport(0, 0, 17, 19);
    const GLint drawBuffer = gltest::glInteger(GL_DRAW_BUFFER);
    const GLint previousFramebuffer = gltest::glInteger(GL_FRAMEBUFFER_BINDING);

    // Unwinding destroys the scopes in reverse order. The depth attachment scope is declared after
    // the frame buffer scope, so it detaches the texture while that frame buffer is still bound.
    EXPECT_THROW(
        {
            gl::AttribScope attributes(GL_VIEWPORT_BIT);
            gl::FramebufferScope saved(framebuffer, gl::FramebufferScope::Saves::BindingAndDrawBuffer);
            gl::FramebufferTextureScope depth(GL_DEPTH_ATTACHMENT, texture, "attach");
            glDrawBuffer(GL_NONE);
            gl::CapabilityScope cull(GL_CULL_FACE, true);
            gl::TextureBindingScope binding(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, texture);
            glViewport(0, 0, 4, 4);
            EXPECT_EQ(GLuint(gltest::glInteger(GL_FRAMEBUFFER_BINDING)), framebuffer);
            EXPECT_EQ(gltest::glInteger(GL_DRAW_BUFFER), GL_NONE);
            EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
            EXPECT_EQ(GLuint(gltest::glInteger(GL_TEXTURE_BINDING_2D)), texture);
            throw std::runtime_error("draw failed");
        },
        std::runtime_error);

    EXPECT_EQ(gltest::glInteger(GL_FRAMEBUFFER_BINDING), previousFramebuffer);
    EXPECT_EQ(gltest::glInteger(GL_DRAW_BUFFER), drawBuffer);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(gltest::glInteger(GL_TEXTURE_BINDING_2D), 0);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 17);
    EXPECT_EQ(viewport[3], 19);
    // The depth attachment was taken off the frame buffer again.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Starts at -1 because GL_NONE is 0: a query that failed to write would otherwise pass.
    GLint attached = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &attached);
    EXPECT_EQ(attached, GL_NONE);
    // Deleting a bound frame buffer resets the binding to 0, so the earlier one is bound first.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glDeleteTextures(1, &texture);
    glDeleteFramebuffers(1, &framebuffer);
}

TEST_F(GlTest, MatrixAndProgramScopesGiveBackTheStack)
{
    // Row by row, with the translation at elements 3, 7 and 11. OpenGL must return it at 12, 13
    // and 14, so the scope has to transpose.
    const float translate[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLint depth = gltest::glInteger(GL_MODELVIEW_STACK_DEPTH);
    {
        gl::MatrixScope modelView(GL_MODELVIEW, translate);
        EXPECT_EQ(gltest::glInteger(GL_MODELVIEW_STACK_DEPTH), depth + 1);
        float loaded[16] = {};
        glGetFloatv(GL_MODELVIEW_MATRIX, loaded);
        // Column-major in GL: the translation is the last column.
        EXPECT_EQ(loaded[12], 5.0f);
        EXPECT_EQ(loaded[13], 6.0f);
        EXPECT_EQ(loaded[14], 7.0f);
        // Leaves another matrix mode selected on purpose: a pop acts on the current mode's stack,
        // so the scope must select the model view again first.
        glMatrixMode(GL_PROJECTION);
    }
    EXPECT_EQ(gltest::glInteger(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(gltest::glInteger(GL_MODELVIEW_STACK_DEPTH), depth);
    float after[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_EQ(after[12], 0.0f);
}

// A name made inside a constructor that then fails is deleted again.
TEST_F(GlTest, NewTextureNameIsDeletedUnlessReleased)
{
    GLuint dropped = 0, kept = 0;
    EXPECT_THROW(
        {
            glGenTextures(1, &dropped);
            glBindTexture(GL_TEXTURE_2D, dropped);
            glBindTexture(GL_TEXTURE_2D, 0);
            gl::NewTextureName made(dropped);
            throw std::runtime_error("fill failed");
        },
        std::runtime_error);
    // The guard holds the variable by reference and sets it to 0 on deletion, so no stale name
    // remains.
    EXPECT_EQ(dropped, 0u);
    {
        glGenTextures(1, &kept);
        glBindTexture(GL_TEXTURE_2D, kept);
        glBindTexture(GL_TEXTURE_2D, 0);
        gl::NewTextureName made(kept);
        // After release the guard leaves the texture alone, and the test has to delete it.
        made.release();
    }
    ASSERT_NE(kept, 0u);
    EXPECT_TRUE(glIsTexture(kept));
    glDeleteTextures(1, &kept);
}

} // namespace

#include <utils/GLNames.h>

#include <thread>

namespace {

// The check the deleting destructors run in debug builds: a thread without a
// current context is caught, the test's thread with one is not.
TEST_F(GlTest, DeletingWithoutAContextIsCaught)
{
    EXPECT_FALSE(LUMERIX::mview::gl::contextMissingForDelete("test"));
    bool missing = false;
    // A context is current per thread, so a new thread starts without one. The join must come
    // before missing is read, as the thread writes it by reference.
    std::thread other([&missing] { missing = LUMERIX::mview::gl::contextMissingForDelete("test"); });
    other.join();
    EXPECT_TRUE(missing);
}

} // namespace
