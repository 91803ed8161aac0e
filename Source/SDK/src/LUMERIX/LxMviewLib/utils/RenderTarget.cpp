/*
 * Builds off-screen drawing surfaces from OpenGL objects and hands them out for rendering. A
 * render target owns a colour texture, a depth texture or depth renderbuffer, and a frame buffer
 * that joins them. create() must run before bind(): it releases the former textures, allocates
 * storage, attaches it and throws if the result is incomplete. Attachment changes and checks go
 * through a guarded bind that puts the previous binding back, while the plain bind calls change
 * the context's state until the next bind. All of it needs a current GL context.
 */
#include <LUMERIX/mview/utils/RenderTarget.h>

#include <LUMERIX/mview/utils/GLError.h>
#include <LUMERIX/mview/utils/GLFramebuffer.h>

#include <GL/glew.h>

#include "GLNames.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace LUMERIX::mview {

// --- FramebufferObject -------------------------------------------------------

FramebufferObject::FramebufferObject()
{
    glGenFramebuffersEXT(1, &m_name);
    // glGenFramebuffersEXT only reserves a name; the frame buffer object comes into being when it
    // is first bound, so it is bound once here and the former binding restored.
    guardedBind();
    guardedUnbind();
}

FramebufferObject::~FramebufferObject()
{
    if (m_name != 0) {
        // GL names belong to a context, so the check has to come before the delete.
        gl::checkContextForDelete("FramebufferObject");
        glDeleteFramebuffersEXT(1, &m_name);
    }
}

// Saves the current binding in m_saved, then binds this object. With 5 bound and m_name 7, it
// saves 5 and binds 7, and guardedUnbind() binds 5 again; with 7 already bound, neither call
// switches. There is room for one saved binding only, so pairs must not be nested: a second call
// would save 7, and the outer binding would be lost.
void FramebufferObject::guardedBind()
{
    // Name 0 is the default frame buffer, which takes no texture or renderbuffer attachments.
    if (m_name == 0)
        throw std::runtime_error("Cannot bind unitialized FBO");
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &m_saved);
    if (static_cast<GLuint>(m_saved) != m_name)
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_name);
}

void FramebufferObject::guardedUnbind()
{
    if (static_cast<GLuint>(m_saved) != m_name)
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(m_saved));
}

void FramebufferObject::attachTexture(unsigned int target, unsigned int texture, unsigned int attachment, int level,
                                      int zSlice)
{
    guardedBind();
    // The 2D call also serves multisample textures and cube map faces. zSlice counts for 3D
    // textures only.
    if (target == GL_TEXTURE_1D)
        glFramebufferTexture1DEXT(GL_FRAMEBUFFER_EXT, attachment, target, texture, level);
    else if (target == GL_TEXTURE_3D)
        glFramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, attachment, target, texture, level, zSlice);
    else
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, target, texture, level);
    guardedUnbind();
}

// targets and textures must hold count entries; the other arrays may be null. Without attachments,
// texture i goes to colour attachment i, so the third lands on GL_COLOR_ATTACHMENT2; without
// levels or zSlices, 0 is used.
void FramebufferObject::attachTextures(int count, const unsigned int* targets, const unsigned int* textures,
                                       const unsigned int* attachments, const int* levels, const int* zSlices)
{
    for (int i = 0; i < count; ++i)
        attachTexture(targets[i], textures[i],
                      attachments ? attachments[i] : GL_COLOR_ATTACHMENT0 + static_cast<unsigned int>(i),
                      levels ? levels[i] : 0, zSlices ? zSlices[i] : 0);
}

void FramebufferObject::attachRenderBuffer(unsigned int renderbuffer, unsigned int attachment)
{
    guardedBind();
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, renderbuffer);
    guardedUnbind();
}

void FramebufferObject::attachRenderBuffers(int count, const unsigned int* renderbuffers,
                                            const unsigned int* attachments)
{
    for (int i = 0; i < count; ++i)
        attachRenderBuffer(renderbuffers[i],
                           attachments ? attachments[i] : GL_COLOR_ATTACHMENT0 + static_cast<unsigned int>(i));
}

void FramebufferObject::bind(unsigned int target)
{
    glBindFramebufferEXT(target, m_name);
}

// Binds the default frame buffer, not the one that was bound before.
void FramebufferObject::disable(unsigned int target)
{
    glBindFramebufferEXT(target, 0);
}

void FramebufferObject::checkComplete(const char* step)
{
    guardedBind();
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    // The binding is restored before the status is judged, so a throw leaves the context as it
    // was.
    guardedUnbind();
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
        char text[256];
        // A long step name is cut to fit the 256 bytes, terminator included.
        std::snprintf(text, sizeof text, "%s: framebuffer incomplete: 0x%04x (%s)", step ? step : "", status,
                      framebufferStatusName(status));
        throw std::runtime_error(text);
    }
}

// --- Renderbuffer ------------------------------------------------------------

Renderbuffer::Renderbuffer()
{
    glGenRenderbuffersEXT(1, &m_name);
}

Renderbuffer::~Renderbuffer()
{
    if (m_name != 0) {
        gl::checkContextForDelete("Renderbuffer");
        glDeleteRenderbuffersEXT(1, &m_name);
    }
}

void Renderbuffer::bind()
{
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_name);
}

int Renderbuffer::maxSize()
{
    // Stays 0 if GL gives no answer, in which case set() refuses every positive size.
    GLint size = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &size);
    return size;
}

void Renderbuffer::set(unsigned int internalFormat, int width, int height)
{
    // A size equal to the limit passes: with 16384, a width of 16385 is refused. The refusal is
    // only printed, and the renderbuffer keeps whatever storage it had.
    const int limit = maxSize();
    if (width > limit || height > limit) {
        std::cerr << "Renderbuffer::Renderbuffer() ERROR:\n\t"
                  << "Size too big (" << width << ", " << height << ")\n";
        return;
    }
    GLint saved = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &saved);
    if (static_cast<GLuint>(saved) != m_name)
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_name);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internalFormat, width, height);
    if (static_cast<GLuint>(saved) != m_name)
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, static_cast<GLuint>(saved));
}

// --- RenderTarget ------------------------------------------------------------

RenderTarget::~RenderTarget()
{
    // With both names zero there is no texture to delete and no check is made here; the frame
    // buffer and depth buffer do their own in their destructors.
    if (m_colorTexture != 0 || m_depthTexture != 0)
        gl::checkContextForDelete("RenderTarget");
    if (m_colorTexture != 0)
        glDeleteTextures(1, &m_colorTexture);
    if (m_depthTexture != 0)
        glDeleteTextures(1, &m_depthTexture);
    m_depthBuffer.reset();
    m_fbo.reset();
}

// May be called again to change size or format. If the completeness check throws, the new textures
// stay in the members, and the next create() or the destructor frees them. On return, texture unit
// 0 is active and the default frame buffer is bound, whatever was set before.
void RenderTarget::create(int width, int height, unsigned int colorFormat, bool stencil, bool depthAsTexture,
                          int samples)
{
    // Discards an error left by earlier calls, so that it is not blamed on the steps below.
    glGetError();
    if (m_colorTexture != 0) {
        glDeleteTextures(1, &m_colorTexture);
        m_colorTexture = 0;
    }
    if (m_depthTexture != 0) {
        glDeleteTextures(1, &m_depthTexture);
        // Must be zeroed: the attachment step below chooses between texture and renderbuffer by
        // this name.
        m_depthTexture = 0;
    }
    m_width = width;
    m_height = height;
    m_colorFormat = colorFormat;
    m_stencil = stencil;
    // More samples than the context offers would make the textures fail.
    m_samples = cappedSampleCount(samples);
    m_textureTarget = m_samples != 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    // A fresh object carries over no attachments from the former setup, such as a stencil that is
    // no longer wanted.
    m_fbo = std::make_shared<FramebufferObject>();
    m_depthFormat = stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT32;
    m_depthBuffer.reset();

    if (depthAsTexture) {
        glGenTextures(1, &m_depthTexture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(m_textureTarget, m_depthTexture);
        checkGLError("glBindTexture");
        if (m_samples != 0) {
            glTexImage2DMultisample(m_textureTarget, m_samples, m_depthFormat, width, height, GL_TRUE);
        } else {
            // Even without data to upload, GL demands a format and type that fit the internal
            // format: the packed pair for depth with stencil, plain depth otherwise.
            glTexImage2D(m_textureTarget, 0, static_cast<GLint>(m_depthFormat), width, height, 0,
                         stencil ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT,
                         stencil ? GL_UNSIGNED_INT_24_8 : GL_FLOAT, nullptr);
            glTexParameteri(m_textureTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            checkGLError("glTexParameteri");
            glTexParameteri(m_textureTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            checkGLError("glTexParameteri");
            glTexParameteri(m_textureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            checkGLError("glTexParameteri");
            glTexParameteri(m_textureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            checkGLError("glTexParameteri");
        }
    } else {
        m_depthBuffer = std::make_shared<Renderbuffer>();
        if (m_samples != 0) {
            // The depth buffer of a multisampled target needs the same sample count.
            GLint saved = 0;
            glGetIntegerv(GL_RENDERBUFFER_BINDING, &saved);
            // Renderbuffer::set() takes no sample count, so the storage is made here, with the
            // same saving and restoring of the binding.
            glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer->renderbufferId());
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, m_depthFormat, width, height);
            glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(saved));
            checkGLError("Create depth buffer storage");
        } else {
            m_depthBuffer->set(m_depthFormat, width, height);
        }
    }

    glGenTextures(1, &m_colorTexture);
    checkGLError("Create texture");
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(m_textureTarget, m_colorTexture);
    checkGLError("Bind texture");
    // Fixed sample locations: a multisampled render buffer always has them, and
    // attachments that differ make the frame buffer incomplete.
    if (m_samples != 0)
        glTexImage2DMultisample(m_textureTarget, m_samples, colorFormat, width, height, GL_TRUE);
    else
        glTexImage2D(m_textureTarget, 0, static_cast<GLint>(colorFormat), width, height, 0, GL_RGBA, GL_FLOAT,
                     nullptr);
    checkGLError("glTexImage");
    // Multisample textures have no filter or wrap state, and setting it is a GL error. For a plain
    // texture the minifying filter must be set, since the default one expects mipmaps and only
    // level 0 exists.
    if (m_samples == 0) {
        glTexParameteri(m_textureTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        checkGLError("glTexParameteri");
        glTexParameteri(m_textureTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        checkGLError("glTexParameteri");
        glTexParameteri(m_textureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        checkGLError("glTexParameteri");
        glTexParameteri(m_textureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        checkGLError("glTexParameteri");
    }
    glBindTexture(m_textureTarget, 0);

    // Bound once around the attachments, so that the guarded binds inside find it current and do
    // not switch.
    m_fbo->bind(GL_FRAMEBUFFER);
    m_fbo->attachTexture(m_textureTarget, m_colorTexture, GL_COLOR_ATTACHMENT0, 0, 0);
    if (m_depthTexture != 0) {
        m_fbo->attachTexture(m_textureTarget, m_depthTexture, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                             0, 0);
    } else {
        m_fbo->attachRenderBuffer(m_depthBuffer->renderbufferId(), GL_DEPTH_ATTACHMENT);
        // The packed format holds both depth and stencil, so the same renderbuffer is attached at
        // both points.
        if (stencil)
            m_fbo->attachRenderBuffer(m_depthBuffer->renderbufferId(), GL_STENCIL_ATTACHMENT);
    }
    FramebufferObject::disable(GL_FRAMEBUFFER);
    // A render buffer above GL_MAX_RENDERBUFFER_SIZE (reported by set()) or a
    // format that cannot be drawn into leaves the frame buffer incomplete;
    // rendering into it would silently produce nothing.
    m_fbo->checkComplete("Create render target");
}

// Needs a prior create(), which makes m_fbo. The viewport is left to the caller.
void RenderTarget::bind()
{
    m_fbo->bind(GL_FRAMEBUFFER);
}

void RenderTarget::unbind()
{
    FramebufferObject::disable(GL_FRAMEBUFFER);
}

} // namespace LUMERIX::mview
