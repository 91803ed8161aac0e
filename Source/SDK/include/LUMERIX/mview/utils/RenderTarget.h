#pragma once
// The frame-buffer layer of the ambient-occlusion pass: a frame buffer object
// and render buffers through the EXT entry points, bound only for each change,
// and a render target made of a colour texture and a depth attachment.
// GLuint and GLenum appear as unsigned int.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: the destructors delete the frame buffer object, the render buffers
// and the target's textures.

#include <memory>

namespace LUMERIX::mview {

class FramebufferObject {
public:
    FramebufferObject();
    virtual ~FramebufferObject();
    FramebufferObject(const FramebufferObject&) = delete;
    FramebufferObject& operator=(const FramebufferObject&) = delete;

    virtual void attachTexture(unsigned int target, unsigned int texture, unsigned int attachment, int level,
                               int zSlice);
    // Null arrays: attachment GL_COLOR_ATTACHMENT0 + i, level 0, slice 0.
    virtual void attachTextures(int count, const unsigned int* targets, const unsigned int* textures,
                                const unsigned int* attachments, const int* levels, const int* zSlices);
    virtual void attachRenderBuffer(unsigned int renderbuffer, unsigned int attachment);
    virtual void attachRenderBuffers(int count, const unsigned int* renderbuffers, const unsigned int* attachments);

    void bind(unsigned int target);
    static void disable(unsigned int target);
    // Throws "<step>: framebuffer incomplete: 0x.... (<name>)" unless complete.
    void checkComplete(const char* step);

    unsigned int framebufferId() const noexcept { return m_name; }

protected:
    void guardedBind();
    void guardedUnbind();

    unsigned int m_name = 0;
    int m_saved = 0;
};

class Renderbuffer {
public:
    Renderbuffer();
    ~Renderbuffer();
    Renderbuffer(const Renderbuffer&) = delete;
    Renderbuffer& operator=(const Renderbuffer&) = delete;

    void bind();
    static int maxSize();
    // Storage of the format and size; a size above maxSize() is reported on
    // the standard error stream and allocates nothing.
    void set(unsigned int internalFormat, int width, int height);
    unsigned int renderbufferId() const noexcept { return m_name; }

private:
    unsigned int m_name = 0;
};

class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Sample counts above GL_MAX_SAMPLES are capped. Throws when the frame
    // buffer is not complete afterwards.
    void create(int width, int height, unsigned int colorFormat, bool stencil, bool depthAsTexture, int samples);
    void bind();
    void unbind();

    const std::shared_ptr<FramebufferObject>& framebuffer() const noexcept { return m_fbo; }
    unsigned int colorTexture() const noexcept { return m_colorTexture; }
    unsigned int depthTexture() const noexcept { return m_depthTexture; }
    unsigned int textureTarget() const noexcept { return m_textureTarget; }
    int samples() const noexcept { return m_samples; }
    int width() const noexcept { return m_width; }
    int height() const noexcept { return m_height; }

private:
    std::shared_ptr<FramebufferObject> m_fbo;
    std::shared_ptr<Renderbuffer> m_depthBuffer;
    unsigned int m_colorTexture = 0;
    unsigned int m_depthTexture = 0;
    unsigned int m_depthFormat = 0;
    unsigned int m_textureTarget = 0;
    int m_samples = 0;
    int m_width = 0;
    int m_height = 0;
    unsigned int m_colorFormat = 0;
    bool m_stencil = false;
};

} // namespace LUMERIX::mview
