/*
 * Builds a framebuffer with a colour texture and a depth texture or depth buffer, and switches
 * drawing into it and back. generate makes the framebuffer name, then the colour texture, then the
 * depth part, and last tests that the whole is complete. The order matters, because the depth part
 * must match the sample count that the colour step has capped and stored. Failed steps throw, and
 * the names made up to then stay in the members until deleteAll.
 */
#include <LUMERIX/mview/utils/GLFramebuffer.h>

#include <LUMERIX/mview/utils/GLError.h>

#include <GL/glew.h>

#include "GLNames.h"

#include "GLScopes.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace LUMERIX::mview {

const char* framebufferStatusName(unsigned int status)
{
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE: return "complete";
    case GL_FRAMEBUFFER_UNDEFINED: return "undefined";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "incomplete draw buffer";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "incomplete read buffer";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "unsupported";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "incomplete multisample";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS: return "incomplete layer targets";
    default: return "unknown status";
    }
}

// Zero or less means no multisampling and gives 0. A request for 16 on a context that allows 8
// gives 8, and a positive request gives at least 1, so it does not turn into the plain case.
int cappedSampleCount(int samples)
{
    if (samples <= 0)
        return 0;
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    return std::min(samples, std::max(1, static_cast<int>(maxSamples)));
}

namespace {

[[noreturn]] void throwIncomplete(const char* step, GLenum status)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s: framebuffer incomplete: 0x%04x (%s)", step ? step : "", status,
                  framebufferStatusName(status));
    throw std::runtime_error(text);
}

} // namespace

GLFramebuffer::~GLFramebuffer()
{
    // An object that holds no names can be destroyed without a context.
    if (m_framebuffer != 0 || m_colorTexture != 0 || m_depthTexture != 0 || m_depthBuffer != 0)
        gl::checkContextForDelete("GLFramebuffer");
    deleteAll();
}

// Does nothing once a framebuffer exists, so a new size or format needs deleteAll first. With a
// width of 0 only the name is made: nothing is attached and completeness is not tested.
void GLFramebuffer::generate(Size size, unsigned int colorFormat, bool depthOnly, bool depthAsTexture, int samples)
{
    if (m_framebuffer != 0)
        return;
    // Takes away an error left by earlier calls, which the next check would otherwise blame on
    // this step.
    glGetError();
    glGenFramebuffers(1, &m_framebuffer);
    checkGLError("Generate framebuffer");
    if (size.first == 0)
        return;
    createColorTexture(size, colorFormat, samples);
    // Passes m_samples and not the requested count, since attachments with different sample counts
    // make the framebuffer incomplete.
    if (depthAsTexture)
        createDepthTexture(size, depthOnly, m_samples);
    else
        createDepthBuffer(size, depthOnly);
    // A frame buffer that cannot be drawn into would render into nothing
    // without any error; refuse it here instead.
    checkComplete("Generate framebuffer");
}

// Replaces an earlier colour texture and attaches the new one, so the framebuffer name must exist
// by now. The new texture is left bound on the active unit.
void GLFramebuffer::createColorTexture(Size size, unsigned int internalFormat, int samples)
{
    if (m_colorTexture != 0) {
        glDeleteTextures(1, &m_colorTexture);
        m_colorTexture = 0;
    }
    // A width of 0 keeps the stored size, so the texture can be made again with another format or
    // sample count at the old size.
    if (size.first != 0) {
        m_width = size.first;
        m_height = size.second;
    }
    m_samples = cappedSampleCount(samples);
    m_textureTarget = m_samples != 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glGetError();
    glGenTextures(1, &m_colorTexture);
    checkGLError("Create texture for framebuffer");
    glBindTexture(m_textureTarget, m_colorTexture);
    checkGLError("Bind texture for framebuffer");
    // Fixed sample locations: a multisampled render buffer always has them, and
    // attachments that differ make the frame buffer incomplete.
    if (m_samples != 0)
        glTexImage2DMultisample(m_textureTarget, m_samples, internalFormat, m_width, m_height, GL_TRUE);
    else
        glTexImage2D(m_textureTarget, 0, static_cast<GLint>(internalFormat), m_width, m_height, 0, GL_RGBA, GL_FLOAT,
                     nullptr);
    checkGLError("Clear texture for framebuffer");
    // Multisample textures have no filter or wrap state, and setting it on their target is a GL
    // error. The plain texture has only level 0, so it needs a filter without mipmaps to be
    // sampled at all.
    if (m_samples == 0) {
        glTexParameteri(m_textureTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(m_textureTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(m_textureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(m_textureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        checkGLError("Set texture parameters for framebuffer");
    }
    attachColorTexture(m_colorTexture, m_textureTarget, 0);
}

// Replaces an earlier depth buffer. It takes its sample count from the members that the colour
// step sets, so it has to run after createColorTexture.
void GLFramebuffer::createDepthBuffer(Size size, bool depthOnly)
{
    if (m_depthBuffer != 0) {
        glDeleteRenderbuffers(1, &m_depthBuffer);
        m_depthBuffer = 0;
    }
    if (size.first != 0) {
        m_width = size.first;
        m_height = size.second;
    }
    // The caller's renderbuffer binding is read here and put back once the storage has been made.
    GLint saved = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &saved);
    glGetError();
    glGenRenderbuffers(1, &m_depthBuffer);
    checkGLError("Create depth buffer for framebuffer");
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    checkGLError("Bind depth buffer");
    const GLenum format = depthOnly ? GL_DEPTH_COMPONENT32 : GL_DEPTH24_STENCIL8;
    // With a multisampled colour texture the depth buffer must have the same
    // sample count, or the frame buffer is incomplete.
    if (m_samples != 0 && m_textureTarget == GL_TEXTURE_2D_MULTISAMPLE)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, format, m_width, m_height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, format, m_width, m_height);
    checkGLError("Create depth buffer storage");
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(saved));
    attachDepthBuffer(m_depthBuffer);
}

// Uses the sample count exactly as given, without capping it, so the caller passes the value that
// the colour texture ended up with.
void GLFramebuffer::createDepthTexture(Size size, bool depthOnly, int samples)
{
    if (m_depthTexture != 0) {
        glDeleteTextures(1, &m_depthTexture);
        m_depthTexture = 0;
    }
    if (size.first != 0) {
        m_width = size.first;
        m_height = size.second;
    }
    const GLenum format = depthOnly ? GL_DEPTH_COMPONENT32 : GL_DEPTH24_STENCIL8;
    const GLenum target = samples != 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glGetError();
    // Unit 0 becomes the active unit, and the depth texture stays bound there on return.
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &m_depthTexture);
    glBindTexture(target, m_depthTexture);
    if (samples != 0) {
        glTexImage2DMultisample(target, samples, format, m_width, m_height, GL_TRUE);
    } else if (depthOnly) {
        // No pixels are passed, yet GL still checks that the pixel format suits a depth format.
        // That is why the two plain cases name different formats and types.
        glTexImage2D(target, 0, static_cast<GLint>(format), m_width, m_height, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
    } else {
        glTexImage2D(target, 0, static_cast<GLint>(format), m_width, m_height, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
    }
    checkGLError("Clear texture for framebuffer");
    if (samples == 0) {
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl::FramebufferScope guard(m_framebuffer, gl::FramebufferScope::Saves::Binding);
    glGetError();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, m_depthTexture, 0);
    checkGLError("Attach depth texture to framebuffer");
}

// Does not take ownership: the name is not stored, so deleteAll leaves a texture attached from
// outside alone. The target is remembered, because createDepthBuffer reads it to choose
// multisampled storage.
void GLFramebuffer::attachColorTexture(unsigned int texture, unsigned int target, int level)
{
    gl::FramebufferScope guard(m_framebuffer, gl::FramebufferScope::Saves::Binding);
    glGetError();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, level);
    checkGLError("Attach color texture to framebuffer");
    m_textureTarget = target;
}

void GLFramebuffer::attachDepthBuffer(unsigned int renderbuffer)
{
    gl::FramebufferScope guard(m_framebuffer, gl::FramebufferScope::Saves::Binding);
    glGetError();
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    checkGLError("Attach depth buffer to framebuffer");
}

void GLFramebuffer::checkComplete(const char* step) const
{
    gl::FramebufferScope guard(m_framebuffer, gl::FramebufferScope::Saves::Binding);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        throwIncomplete(step, status);
}

// The old draw buffer and framebuffer are kept in members, one level deep, so a bind needs its
// unbind before the next bind. The draw buffer belongs to the bound framebuffer, so it has to be
// read before the binding changes.
void GLFramebuffer::bind(unsigned int target)
{
    glGetIntegerv(GL_DRAW_BUFFER, &m_savedDrawBuffer);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_savedFramebuffer);
    glGetError();
    glBindFramebuffer(target, m_framebuffer);
    checkGLError("Cannot bind framebuffer");
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    checkGLError("Cannot set drawbuffer");
    m_boundTarget = target;
}

// The framebuffer goes back first, since glDrawBuffer then acts on that one and not on this
// object's.
void GLFramebuffer::unbind()
{
    glBindFramebuffer(m_boundTarget, static_cast<GLuint>(m_savedFramebuffer));
    glDrawBuffer(static_cast<GLenum>(m_savedDrawBuffer));
}

// Zeroing the names lets this run twice without harm and lets generate start over. The stored size
// and sample count stay as they were.
void GLFramebuffer::deleteAll()
{
    if (m_colorTexture != 0) {
        glDeleteTextures(1, &m_colorTexture);
        m_colorTexture = 0;
    }
    if (m_depthTexture != 0) {
        glDeleteTextures(1, &m_depthTexture);
        m_depthTexture = 0;
    }
    if (m_depthBuffer != 0) {
        glDeleteRenderbuffers(1, &m_depthBuffer);
        m_depthBuffer = 0;
    }
    if (m_framebuffer != 0) {
        glDeleteFramebuffers(1, &m_framebuffer);
        m_framebuffer = 0;
    }
}

// --- FramebufferObject, Renderbuffer, RenderTarget ---------------------------

} // namespace LUMERIX::mview
