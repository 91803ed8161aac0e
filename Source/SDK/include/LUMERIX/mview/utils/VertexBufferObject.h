#pragma once
// One GL buffer object with the target it is used with and the byte size last
// allocated for it. GLenum and GLuint appear as unsigned int.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: the destructor deletes the buffer (destroy).

#include <cstdint>

namespace LUMERIX::mview {

class VertexBufferObject {
public:
    // GL_ARRAY_BUFFER for vertices, GL_ELEMENT_ARRAY_BUFFER for indices.
    explicit VertexBufferObject(unsigned int target);
    ~VertexBufferObject();
    VertexBufferObject(const VertexBufferObject&) = delete;
    VertexBufferObject& operator=(const VertexBufferObject&) = delete;

    void create();
    // Throws "Cannot bind an uninitialized VBO" before create().
    void bind();
    void unbind();
    // glBufferData of `bytes` (data may be null); stores the size.
    void upload(std::int64_t bytes, const void* data, unsigned int usage);
    // Replaces the first bytes; a larger count reallocates with GL_DYNAMIC_DRAW.
    void update(std::int64_t bytes, const void* data);
    void destroy();

    unsigned int target() const noexcept { return m_target; }
    unsigned int bufferId() const noexcept { return m_name; }
    std::int64_t size() const noexcept { return m_size; }

private:
    unsigned int m_target;
    unsigned int m_name = 0;
    std::int64_t m_size = 0;
};

// Sine and cosine tables of |n| + 1 entries (angle i * 2pi / n; the last
// entry repeats the first), allocated with calloc; the caller frees them.
void fghCircleTable(float** sint, float** cost, int n);

// A sphere around the origin in immediate mode with normals, a tangent on
// texture unit 6 and angular texture coordinates on unit 0.
void drawSolidSphere(float radius, int slices, int stacks);

} // namespace LUMERIX::mview
