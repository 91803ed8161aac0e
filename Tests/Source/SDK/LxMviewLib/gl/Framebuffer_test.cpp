/*
 * Creates frame buffers, render targets and render buffers on a live context and asks GL itself
 * whether they are complete, what is attached and what a clear left in them. The wrapper objects
 * are compared with GL's own state, so a wrong size, sample count or attachment shows even if the
 * wrapper reports it as expected. Several tests also check that creating, binding or refusing a
 * frame buffer leaves the surrounding binding as it was. Failures are expected as exceptions with
 * the GL status in the text, or as a message on stderr for a render buffer that is too large.
 */
#include "GlFixture.h"

#include <LUMERIX/mview/utils/GLFramebuffer.h>
#include <LUMERIX/mview/utils/RenderTarget.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace LUMERIX::mview;

namespace {

// Asks GL for the width of the storage actually allocated, which is 0 for a render buffer without
// storage. The render buffer binding is 0 on return.
GLint renderbufferWidth(GLuint renderbuffer)
{
    GLint width = -1;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return width;
}

// Completeness can be queried for a bound frame buffer only, so the current binding is saved and
// put back. The helper can be called while another frame buffer is in use.
GLenum statusOf(GLuint framebuffer)
{
    GLint previous = gltest::glInteger(GL_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return status;
}

} // namespace

TEST_F(GlTest, FloatFramebufferTakesAClearExactly)
{
    GLFramebuffer fb;
    fb.generate({64, 48}, GL_RGBA32F, false, false, 0);
    ASSERT_NE(fb.framebufferId(), 0u);
    EXPECT_EQ(fb.width(), 64);
    EXPECT_EQ(fb.height(), 48);
    EXPECT_NE(fb.depthBuffer(), 0u);
    EXPECT_EQ(statusOf(fb.framebufferId()), GLenum(GL_FRAMEBUFFER_COMPLETE));

    fb.bind(GL_FRAMEBUFFER);
    glViewport(0, 0, 64, 48);
    // These components are exact in binary floating point, which is why the read-back may be
    // compared without a tolerance.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    fb.unbind();

    // The buffer starts at -1, so texels that the read-back does not write are counted as wrong.
    std::vector<float> pixels(64 * 48 * 4, -1.f);
    glBindTexture(GL_TEXTURE_2D, fb.colorTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const float expected[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Counts mismatches over 64 * 48 * 4 = 12288 values, so a bad clear gives one failure and not
    // thousands.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        wrong += pixels[i] != expected[i % 4];
    EXPECT_EQ(wrong, 0u);

    // A second generate changes nothing.
    const GLuint name = fb.framebufferId(), color = fb.colorTexture();
    // The different size makes the check meaningful: if the call rebuilt the frame buffer, the
    // width would turn from 64 into 8.
    fb.generate({8, 8}, GL_RGBA32F, false, false, 0);
    EXPECT_EQ(fb.framebufferId(), name);
    EXPECT_EQ(fb.colorTexture(), color);
    EXPECT_EQ(fb.width(), 64);
    // The texture's name was saved in color beforehand, so GL can still be asked about it after
    // the object has let go of it.
    fb.deleteAll();
    EXPECT_FALSE(glIsTexture(color));
    EXPECT_EQ(fb.framebufferId(), 0u);
}

TEST_F(GlTest, BindAndUnbindRestoreANonZeroBindingAndDrawBuffer)
{
    // An outer frame buffer drawing into its second attachment.
    GLuint outer = 0, texture = 0;
    glGenFramebuffers(1, &outer);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The outer frame buffer stays bound while the second one is generated and used. Its draw
    // buffer is set to the second attachment so that a restore to the default GL_COLOR_ATTACHMENT0
    // would be noticed.
    glBindFramebuffer(GL_FRAMEBUFFER, outer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, texture, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT1);

    GLFramebuffer fb;
    fb.generate({16, 16}, GL_RGBA32F, true, false, 0);
    EXPECT_EQ(static_cast<GLuint>(gltest::glInteger(GL_FRAMEBUFFER_BINDING)), outer); // attaching restored it
    fb.bind(GL_FRAMEBUFFER);
    EXPECT_EQ(static_cast<GLuint>(gltest::glInteger(GL_FRAMEBUFFER_BINDING)), fb.framebufferId());
    EXPECT_EQ(gltest::glInteger(GL_DRAW_BUFFER), GL_COLOR_ATTACHMENT0);
    fb.unbind();
    EXPECT_EQ(static_cast<GLuint>(gltest::glInteger(GL_FRAMEBUFFER_BINDING)), outer);
    // The draw buffer is part of a frame buffer's own state. Returning to the outer one must bring
    // back GL_COLOR_ATTACHMENT1, the value set before.
    EXPECT_EQ(gltest::glInteger(GL_DRAW_BUFFER), GL_COLOR_ATTACHMENT1);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &outer);
    glDeleteTextures(1, &texture);
}

TEST_F(GlTest, BareFramebufferTakesADepthBufferLater)
{
    GLFramebuffer fb;
    // A size of zero creates the frame buffer's name without colour or depth storage and does not
    // throw. The size is taken over later from createDepthBuffer.
    fb.generate({0, 0}, GL_RGBA32F, false, false, 0);
    ASSERT_NE(fb.framebufferId(), 0u);
    EXPECT_EQ(fb.colorTexture(), 0u);
    EXPECT_EQ(fb.depthBuffer(), 0u);
    fb.createDepthBuffer({32, 16}, false);
    EXPECT_EQ(fb.width(), 32);
    EXPECT_EQ(fb.height(), 16);
    GLint attached = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, fb.framebufferId());
    // GL is asked for the attached object's name, since a depth buffer that was created but never
    // attached would still have a valid name of its own.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(static_cast<GLuint>(attached), fb.depthBuffer());
}

TEST_F(GlTest, FramebufferThatCannotBeDrawnIntoIsRefused)
{
    // A compressed format is not colour-renderable: without the check the
    // renderer would draw into nothing.
    GLFramebuffer fb;
    try {
        fb.generate({8, 8}, GL_COMPRESSED_RED_RGTC1, false, false, 0);
        // Reached when generate accepts the format. FAIL records the failure and returns from the
        // test, so it is not caught below.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Generate framebuffer: framebuffer incomplete: 0x8cd6 (incomplete attachment)");
    }
    // The exception must not leave the rejected frame buffer bound.
    EXPECT_EQ(gltest::glInteger(GL_FRAMEBUFFER_BINDING), 0);
}

TEST_F(GlTest, OcclusionRenderTargetIsComplete)
{
    RenderTarget target;
    target.create(128, 128, GL_RGB, false, false, 0);
    EXPECT_EQ(target.textureTarget(), GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(statusOf(target.framebuffer()->framebufferId()), GLenum(GL_FRAMEBUFFER_COMPLETE));
    target.bind();
    glViewport(0, 0, 128, 128);
    glClearColor(1.f, 0.5f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    target.unbind();
    EXPECT_EQ(gltest::glInteger(GL_FRAMEBUFFER_BINDING), 0);
    std::vector<float> pixels(128 * 128 * 3);
    glBindTexture(GL_TEXTURE_2D, target.colorTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(pixels[0], 1.f);
    // The green component of the last pixel: 0.5 * 255 = 127.5 is stored as 128 and read back as
    // 128 / 255, so an exact comparison with 0.5 would fail.
    EXPECT_EQ(std::lround(pixels[pixels.size() - 2] * 255.f), 128); // 8-bit storage
    EXPECT_EQ(pixels[pixels.size() - 1], 0.f);
}

TEST_F(GlTest, SampleCountsAreCappedAtTheContextsMaximum)
{
    const int maxSamples = gltest::glInteger(GL_MAX_SAMPLES);
    ASSERT_GE(maxSamples, 1);
    struct Case {
        bool renderTarget;
        bool stencil;
    };
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.renderTarget ? "render target" : "framebuffer") + (c.stencil ? ", stencil" : ""));
        if (c.renderTarget) {
            RenderTarget target;
            // Twice the maximum is requested, and GL would reject storage with that count. The
            // wrapper is expected to lower it to maxSamples.
            target.create(32, 32, GL_RGBA8, c.stencil, false, maxSamples * 2);
            EXPECT_EQ(target.samples(), maxSamples);
            EXPECT_EQ(target.textureTarget(), GLenum(GL_TEXTURE_2D_MULTISAMPLE));
            EXPECT_EQ(statusOf(target.framebuffer()->framebufferId()), GLenum(GL_FRAMEBUFFER_COMPLETE));
            glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, target.colorTexture());
            GLint samples = 0;
            // Reads the count from the texture itself, because samples() alone would show just
            // what the wrapper remembers.
            glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &samples);
            glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
            EXPECT_EQ(samples, maxSamples);
        } else {
            GLFramebuffer fb;
            fb.generate({32, 32}, GL_RGBA32F, false, false, maxSamples * 2);
            EXPECT_EQ(fb.samples(), maxSamples);
            EXPECT_EQ(fb.textureTarget(), GLenum(GL_TEXTURE_2D_MULTISAMPLE));
            EXPECT_EQ(statusOf(fb.framebufferId()), GLenum(GL_FRAMEBUFFER_COMPLETE));
        }
    }
}

TEST_F(GlTest, RenderbufferAboveTheLimitIsReportedAndRefused)
{
    const int limit = Renderbuffer::maxSize();
    ASSERT_GT(limit, 0);
    {
        Renderbuffer buffer;
        testing::internal::CaptureStderr();
        // The limit itself is still allowed and must produce no message. A height of 1 keeps the
        // allocation small, and the block frees it before the next part.
        buffer.set(GL_DEPTH_COMPONENT32, limit, 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(renderbufferWidth(buffer.renderbufferId()), limit);
    }
    FramebufferObject fbo;
    Renderbuffer color, depth;
    color.set(GL_RGBA8, 4, 4);
    testing::internal::CaptureStderr();
    // One past the limit is reported on stderr and no exception is thrown at this point. The
    // render buffer keeps a valid name but has width 0, and the error surfaces when the frame
    // buffer is checked below.
    depth.set(GL_DEPTH_COMPONENT32, limit + 1, 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Renderbuffer::Renderbuffer() ERROR:\n\tSize too big (" + std::to_string(limit + 1) + ", 4)\n");
    EXPECT_EQ(renderbufferWidth(depth.renderbufferId()), 0);
    fbo.attachRenderBuffer(color.renderbufferId(), GL_COLOR_ATTACHMENT0);
    fbo.attachRenderBuffer(depth.renderbufferId(), GL_DEPTH_ATTACHMENT);
    try {
        fbo.checkComplete("Create render target");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 tests whether the message starts with this text. The
        // last hexadecimal digit is left open, so any incomplete status from 0x8cd0 to 0x8cdf is
        // accepted.
        EXPECT_EQ(std::string(e.what()).rfind("Create render target: framebuffer incomplete: 0x8cd", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(gltest::glInteger(GL_FRAMEBUFFER_BINDING), 0);
}

TEST_F(GlTest, AttachTexturesDefaultsToConsecutiveColourAttachments)
{
    GLuint textures[2] = {};
    glGenTextures(2, textures);
    for (GLuint t : textures) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    FramebufferObject fbo;
    const unsigned int targets[2] = {GL_TEXTURE_2D, GL_TEXTURE_2D};
    // With null for the three optional arrays, texture i is expected at GL_COLOR_ATTACHMENT0 + i,
    // and the loop below asks GL for exactly that.
    fbo.attachTextures(2, targets, textures, nullptr, nullptr, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.framebufferId());
    for (int i = 0; i < 2; ++i) {
        GLint name = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i),
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        EXPECT_EQ(static_cast<GLuint>(name), textures[i]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_NO_THROW(fbo.checkComplete("complete"));
    glDeleteTextures(2, textures);
}

TEST_F(GlTest, EveryDepthVariantGivesACompleteFramebuffer)
{
    struct Case {
        bool renderTarget;
        bool depthOnlyOrStencil;
        bool depthAsTexture;
    };
    // The full table of 2 * 2 * 2 = 8 combinations: both classes, with both values of each depth
    // flag.
    const Case cases[] = {
        {false, false, false}, {false, true, false}, {false, false, true}, {false, true, true},
        {true, false, false},  {true, true, false},  {true, false, true},  {true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.renderTarget ? "render target" : "framebuffer") + (c.depthOnlyOrStencil ? " a" : " b")
                     + (c.depthAsTexture ? " texture" : " render buffer"));
        // Both objects exist in each iteration but one of them is created in GL. The two names
        // carry the result to the common checks.
        GLuint name = 0, depthTexture = 0;
        GLFramebuffer fb;
        RenderTarget target;
        if (c.renderTarget) {
            target.create(24, 12, GL_RGBA16F, c.depthOnlyOrStencil, c.depthAsTexture, 0);
            name = target.framebuffer()->framebufferId();
            depthTexture = target.depthTexture();
        } else {
            fb.generate({24, 12}, GL_RGBA32F, c.depthOnlyOrStencil, c.depthAsTexture, 0);
            name = fb.framebufferId();
            depthTexture = fb.depthTexture();
        }
        EXPECT_EQ(statusOf(name), GLenum(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(depthTexture != 0, c.depthAsTexture);
        glBindFramebuffer(GL_FRAMEBUFFER, name);
        GLint type = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The attachment's type comes from GL, so a depth texture that was created but not
        // attached would be found here even though its name is not zero.
        EXPECT_EQ(type, c.depthAsTexture ? GL_TEXTURE : GL_RENDERBUFFER);
    }
}
