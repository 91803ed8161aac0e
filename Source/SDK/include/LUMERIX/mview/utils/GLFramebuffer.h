#pragma once
// Frame buffers of the off-screen renderer: a float colour texture with a depth
// render buffer, or a bare frame buffer that takes cube map faces. Saves and
// restores the previous frame-buffer binding and draw buffer around its use.
// GLuint and GLenum appear as unsigned int, GLint as int.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: the destructor deletes the frame buffer and its attachments
// (deleteAll).

#include <utility>

namespace LUMERIX::mview {

class GLFramebuffer {
public:
    using Size = std::pair<int, int>;

    GLFramebuffer() = default;
    ~GLFramebuffer();
    GLFramebuffer(const GLFramebuffer&) = delete;
    GLFramebuffer& operator=(const GLFramebuffer&) = delete;

    // Nothing when a frame buffer exists. A zero width makes a frame buffer
    // without attachments; otherwise a colour texture and a depth buffer are
    // attached and the frame buffer must be complete (else it throws).
    void generate(Size size, unsigned int colorFormat, bool depthOnly, bool depthAsTexture, int samples);
    void createColorTexture(Size size, unsigned int internalFormat, int samples);
    void createDepthBuffer(Size size, bool depthOnly);
    void attachColorTexture(unsigned int texture, unsigned int target, int level);
    void attachDepthBuffer(unsigned int renderbuffer);
    // Throws "<step>: framebuffer incomplete: 0x.... (<name>)" unless complete.
    void checkComplete(const char* step) const;
    void bind(unsigned int target);
    void unbind();
    void deleteAll();

    unsigned int framebufferId() const noexcept { return m_framebuffer; }
    int width() const noexcept { return m_width; }
    int height() const noexcept { return m_height; }
    unsigned int colorTexture() const noexcept { return m_colorTexture; }
    unsigned int depthTexture() const noexcept { return m_depthTexture; }
    unsigned int depthBuffer() const noexcept { return m_depthBuffer; }
    unsigned int textureTarget() const noexcept { return m_textureTarget; }
    int samples() const noexcept { return m_samples; }

private:
    void createDepthTexture(Size size, bool depthOnly, int samples);

    unsigned int m_framebuffer = 0;
    int m_width = 0;
    int m_height = 0;
    unsigned int m_colorTexture = 0;
    unsigned int m_depthTexture = 0;
    unsigned int m_depthBuffer = 0;
    unsigned int m_boundTarget = 0;
    unsigned int m_textureTarget = 0;
    int m_samples = 0;
    int m_savedDrawBuffer = 0;
    int m_savedFramebuffer = 0;
};

// The name and description of a glCheckFramebufferStatus value.
const char* framebufferStatusName(unsigned int status);

// The largest sample count the current context supports for `samples`
// (GL_MAX_SAMPLES caps it; 0 stays 0).
int cappedSampleCount(int samples);

} // namespace LUMERIX::mview
