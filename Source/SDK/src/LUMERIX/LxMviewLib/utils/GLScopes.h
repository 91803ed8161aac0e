#pragma once
// The engine's GL state scopes: each saves one piece of GL state on entry (or
// sets it) and gives the saved state back when the scope ends, on every way
// out, exceptions included. Giving state back never throws: a destructor runs
// while an exception may be on its way, and GL calls that restore a binding or
// a capability raise no C++ errors (a GL error they cause stays in the GL error
// flag for the next check). Entering a scope may throw where it checks a GL
// call.
//
// All of them need the GL context they were entered in to be current on the
// thread when they end; they are made and ended on one thread.

#include <LUMERIX/mview/utils/GLError.h>

#include <GL/glew.h>

namespace LUMERIX::mview::gl {

// Attribute groups pushed on entry and popped on exit (compatibility profile).
class AttribScope {
public:
    explicit AttribScope(GLbitfield mask) { glPushAttrib(mask); }
    ~AttribScope() { glPopAttrib(); }
    AttribScope(const AttribScope&) = delete;
    AttribScope& operator=(const AttribScope&) = delete;
};

// A matrix of `mode` pushed and loaded from a row-major array of 16 floats,
// popped on exit.
class MatrixScope {
public:
    MatrixScope(GLenum mode, const float* rowMajor) : m_mode(mode)
    {
        glMatrixMode(mode);
        glPushMatrix();
        glLoadTransposeMatrixf(rowMajor);
    }
    ~MatrixScope()
    {
        glMatrixMode(m_mode);
        glPopMatrix();
    }
    MatrixScope(const MatrixScope&) = delete;
    MatrixScope& operator=(const MatrixScope&) = delete;

private:
    GLenum m_mode;
};

// A capability set to `enabled` for the scope, its previous state given back.
class CapabilityScope {
public:
    CapabilityScope(GLenum capability, bool enabled)
        : m_capability(capability), m_previous(glIsEnabled(capability) == GL_TRUE)
    {
        set(enabled);
    }
    ~CapabilityScope() { set(m_previous); }
    CapabilityScope(const CapabilityScope&) = delete;
    CapabilityScope& operator=(const CapabilityScope&) = delete;

private:
    void set(bool enabled) const noexcept
    {
        if (enabled)
            glEnable(m_capability);
        else
            glDisable(m_capability);
    }

    GLenum m_capability;
    bool m_previous;
};

// The GL_FRAMEBUFFER binding and, with Saves::BindingAndDrawBuffer, the draw
// buffer, as they were on entry.
class FramebufferScope {
public:
    enum class Saves { Binding, BindingAndDrawBuffer };

    explicit FramebufferScope(Saves saves = Saves::Binding) : m_withDrawBuffer(saves == Saves::BindingAndDrawBuffer)
    {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_framebuffer);
        if (m_withDrawBuffer)
            glGetIntegerv(GL_DRAW_BUFFER, &m_drawBuffer);
    }
    // Saves, then binds `framebuffer` without a check.
    FramebufferScope(GLuint framebuffer, Saves saves) : FramebufferScope(saves)
    {
        if (GLuint(m_framebuffer) != framebuffer)
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
    ~FramebufferScope()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_framebuffer));
        if (m_withDrawBuffer)
            glDrawBuffer(GLenum(m_drawBuffer));
    }
    FramebufferScope(const FramebufferScope&) = delete;
    FramebufferScope& operator=(const FramebufferScope&) = delete;

private:
    bool m_withDrawBuffer;
    GLint m_framebuffer = 0;
    GLint m_drawBuffer = GL_BACK;
};

// A texture attached to an attachment point of the bound GL_FRAMEBUFFER for
// the scope, detached on exit.
class FramebufferTextureScope {
public:
    FramebufferTextureScope(GLenum attachment, GLuint texture, const char* what) : m_attachment(attachment)
    {
        glGetError();
        glFramebufferTexture(GL_FRAMEBUFFER, attachment, texture, 0);
        checkGLError(what);
    }
    ~FramebufferTextureScope() { glFramebufferTexture(GL_FRAMEBUFFER, m_attachment, 0, 0); }
    FramebufferTextureScope(const FramebufferTextureScope&) = delete;
    FramebufferTextureScope& operator=(const FramebufferTextureScope&) = delete;

private:
    GLenum m_attachment;
};

// A texture bound to `target` of the active unit for the scope; the unit's
// previous binding of that target given back on exit.
class TextureBindingScope {
public:
    // `bindingQuery` is the GL_TEXTURE_BINDING_* of `target`.
    TextureBindingScope(GLenum target, GLenum bindingQuery, GLuint texture) : m_target(target)
    {
        glGetIntegerv(bindingQuery, &m_previous);
        glBindTexture(target, texture);
    }
    ~TextureBindingScope() { glBindTexture(m_target, GLuint(m_previous)); }
    TextureBindingScope(const TextureBindingScope&) = delete;
    TextureBindingScope& operator=(const TextureBindingScope&) = delete;

private:
    GLenum m_target;
    GLint m_previous = 0;
};

// No program in use when the scope ends (the passes that use it leave the
// fixed pipeline current, as the drawing around them expects).
class ProgramScope {
public:
    ProgramScope() = default;
    ~ProgramScope() { glUseProgram(0); }
    ProgramScope(const ProgramScope&) = delete;
    ProgramScope& operator=(const ProgramScope&) = delete;
};

// A texture name just made, deleted on exit unless release() handed it on:
// what a constructor that fills a texture in several checked steps needs.
class NewTextureName {
public:
    explicit NewTextureName(GLuint& name) : m_name(name) {}
    ~NewTextureName()
    {
        if (!m_released && m_name != 0) {
            glDeleteTextures(1, &m_name);
            m_name = 0;
        }
    }
    NewTextureName(const NewTextureName&) = delete;
    NewTextureName& operator=(const NewTextureName&) = delete;

    void release() noexcept { m_released = true; }

private:
    GLuint& m_name;
    bool m_released = false;
};

} // namespace LUMERIX::mview::gl
