#pragma once
// Rendering a decoder's program on a quad into float pixels, as the value
// tests of the decoders' shaders do: the engine's float frame buffer and the
// quad [-1, 1]^2 at z = 0.

#include <LUMERIX/mview/utils/GLFramebuffer.h>

#include <GL/glew.h>

#include <cstddef>
#include <exception>
#include <vector>

namespace quadgl {

// The pixel format of an image of 1 to 4 channels.
inline GLenum pixelFormat(std::size_t channels)
{
    return channels == 1 ? GL_RED : channels == 2 ? GL_RG : channels == 3 ? GL_RGB : GL_RGBA;
}

// A float colour target of w x h texels, bound while it lives: the engine's
// off-screen frame buffer with a colour texture and a depth buffer.
class FloatTarget {
public:
    FloatTarget(int w, int h) : m_w(w), m_h(h)
    {
        try {
            m_frame.generate({w, h}, GL_RGBA32F, false, false, 0);
        } catch (const std::exception&) {
            return;
        }
        m_frame.bind(GL_FRAMEBUFFER);
        glViewport(0, 0, w, h);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    ~FloatTarget()
    {
        if (m_frame.framebufferId() != 0)
            m_frame.unbind();
    }
    FloatTarget(const FloatTarget&) = delete;
    FloatTarget& operator=(const FloatTarget&) = delete;
    bool complete() const
    {
        return m_frame.framebufferId() != 0 && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    std::vector<float> read() const
    {
        std::vector<float> pixels(static_cast<std::size_t>(m_w) * static_cast<std::size_t>(m_h) * 4);
        glReadPixels(0, 0, m_w, m_h, GL_RGBA, GL_FLOAT, pixels.data());
        return pixels;
    }

private:
    int m_w;
    int m_h;
    LUMERIX::mview::GLFramebuffer m_frame;
};

// Draws the quad [-1, 1]^2 at z = 0 (attribute 0) with the bound program.
inline void drawQuad()
{
    const float corners[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
    GLuint vao = 0;
    GLuint vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableVertexAttribArray(0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}

} // namespace quadgl
