/*
 * Wraps an OpenGL buffer object and draws a sphere in immediate mode. A buffer must be created
 * before it is bound or filled; uploads bind it, transfer the data, check for errors and unbind
 * again, on failure too. The remembered size decides whether an update can reuse the storage. The
 * sphere takes its points from two sine and cosine tables, one around the axis and one from pole
 * to pole.
 */
#include <LUMERIX/mview/utils/VertexBufferObject.h>

#include <LUMERIX/mview/utils/GLError.h>

#include <GL/glew.h>

#include <base/MathConstants.h>

#include "GLNames.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace LUMERIX::mview {

VertexBufferObject::VertexBufferObject(unsigned int target) : m_target(target) {}

VertexBufferObject::~VertexBufferObject()
{
    if (m_name != 0)
        gl::checkContextForDelete("VertexBufferObject");
    destroy();
}

void VertexBufferObject::create()
{
    // GLEW's function pointers stay null until it is initialised, so this also catches a missing
    // glewInit.
    if (!glGenBuffers)
        throw std::runtime_error("VertexBufferObject: Required OpenGL extensions not available");
    // Discards an error left by earlier calls, which the check below would otherwise blame on this
    // one.
    glGetError();
    glGenBuffers(1, &m_name);
    checkGLError("Create VBO");
}

void VertexBufferObject::bind()
{
    if (m_name == 0)
        throw std::runtime_error("Cannot bind an uninitialized VBO");
    glGetError();
    glBindBuffer(m_target, m_name);
    checkGLError("Bind VBO");
}

void VertexBufferObject::unbind()
{
    glBindBuffer(m_target, 0);
}

void VertexBufferObject::upload(std::int64_t bytes, const void* data, unsigned int usage)
{
    bind();
    glBufferData(m_target, static_cast<GLsizeiptr>(bytes), data, usage);
    try {
        checkGLError("Upload VBO data");
    } catch (...) {
        unbind();
        throw;
    }
    unbind();
    // Set only after the check has passed, so a failed upload does not change the recorded size.
    m_size = bytes;
}

// Storage grows but never shrinks: with 400 bytes held, updating 100 rewrites the first 100 and
// keeps the rest, while updating 500 reallocates.
void VertexBufferObject::update(std::int64_t bytes, const void* data)
{
    if (m_size < bytes) {
        upload(bytes, data, GL_DYNAMIC_DRAW);
        return;
    }
    bind();
    glBufferSubData(m_target, 0, static_cast<GLsizeiptr>(bytes), data);
    try {
        checkGLError("Update VBO data");
    } catch (...) {
        unbind();
        throw;
    }
    unbind();
}

void VertexBufferObject::destroy()
{
    if (m_name != 0) {
        glDeleteBuffers(1, &m_name);
        // Zeroing the name makes a second destroy(), such as the destructor's, do nothing.
        m_name = 0;
    }
}

// Fills |n| + 1 entries around a full circle, the last copied from the first so that the seam
// closes exactly. A negative n runs clockwise: n = -4 gives sines 0, -1, 0, 1, 0. The caller
// releases both tables with std::free.
void fghCircleTable(float** sint, float** cost, int n)
{
    const int size = std::abs(n);
    *sint = static_cast<float*>(std::calloc(static_cast<std::size_t>(size) + 1, sizeof(float)));
    *cost = static_cast<float*>(std::calloc(static_cast<std::size_t>(size) + 1, sizeof(float)));
    if (!*sint || !*cost) {
        std::free(*sint);
        std::free(*cost);
        *sint = *cost = nullptr;
        throw std::runtime_error("Failed to allocate memory in fghCircleTable");
    }
    const float angle = 2.0f * base::kPiF / static_cast<float>(n == 0 ? 1 : n);
    (*sint)[0] = 0.0f;
    (*cost)[0] = 1.0f;
    for (int i = 1; i < size; ++i) {
        const float a = angle * static_cast<float>(i);
        (*sint)[i] = std::sin(a);
        (*cost)[i] = std::cos(a);
    }
    (*sint)[size] = (*sint)[0];
    (*cost)[size] = (*cost)[0];
}

void drawSolidSphere(float radius, int slices, int stacks)
{
    float *sin1 = nullptr, *cos1 = nullptr, *sin2 = nullptr, *cos2 = nullptr;
    fghCircleTable(&sin1, &cos1, -slices);
    try {
        // Twice the stacks for a full circle, so entries 0 to `stacks` cover just the half from
        // pole to pole: with 2 stacks, z is 1, 0, -1.
        fghCircleTable(&sin2, &cos2, 2 * stacks);
    } catch (...) {
        std::free(sin1);
        std::free(cos1);
        throw;
    }
    for (int i = 0; i < stacks; ++i) {
        const float z0 = cos2[i], r0 = sin2[i];
        const float z1 = cos2[i + 1], r1 = sin2[i + 1];
        glBegin(GL_QUAD_STRIP);
        // Runs to `slices` inclusive: the last pair repeats the first position but with u = 2 pi.
        for (int j = 0; j <= slices; ++j) {
            const float u = static_cast<float>(j) * (2.0f * base::kPiF) / static_cast<float>(slices);
            float x = cos1[j] * r1, y = sin1[j] * r1;
            glNormal3f(x, y, z1);
            // Unit tangent in the direction of growing u. Attributes must precede glVertex3f,
            // which captures them.
            glMultiTexCoord3f(GL_TEXTURE6, sin1[j], -cos1[j], 0.0f);
            glMultiTexCoord2f(GL_TEXTURE0, u, static_cast<float>(i + 1) * base::kPiF / static_cast<float>(stacks));
            glVertex3f(x * radius, y * radius, z1 * radius);
            x = cos1[j] * r0;
            y = sin1[j] * r0;
            glNormal3f(x, y, z0);
            glMultiTexCoord3f(GL_TEXTURE6, sin1[j], -cos1[j], 0.0f);
            glMultiTexCoord2f(GL_TEXTURE0, u, static_cast<float>(i) * base::kPiF / static_cast<float>(stacks));
            glVertex3f(x * radius, y * radius, z0 * radius);
        }
        glEnd();
    }
    std::free(sin1);
    std::free(cos1);
    std::free(sin2);
    std::free(cos2);
}

} // namespace LUMERIX::mview
