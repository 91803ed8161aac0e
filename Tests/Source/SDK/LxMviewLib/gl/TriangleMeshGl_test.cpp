/*
 * Follows a small mesh from its CPU arrays into GL vertex and index buffers, through an opaque
 * draw and then a depth-sorted one. stack supplies the triangles, Target the framebuffer to draw
 * into, and readGlBuffer fetches buffer contents for comparison with the CPU side. The order
 * matters: drawing throws until prepare has filled the buffers, and drawTransparent rewrites the
 * index buffer, so the unsorted indices are checked before it.
 */
#include "GlFixture.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

using namespace LUMERIX::mview;
using base::Vector3f;
using base::Vector3ui;

namespace {

// Three parallel triangles at z = 0, -2 and -1 (in that order), facing +z.
SimpleTriMesh<float> stack()
{
    SimpleTriMesh<float> m;
    // Neither ascending nor descending, so a draw that left the triangles in their stored order
    // would be noticed.
    const float depths[3] = {0.0f, -2.0f, -1.0f};
    for (unsigned i = 0; i < 3; ++i) {
        const float z = depths[i];
        m.positions.insert(m.positions.end(), {Vector3f(0, 0, z), Vector3f(1, 0, z), Vector3f(0, 1, z)});
        m.vertexIndices.push_back(Vector3ui(3 * i, 3 * i + 1, 3 * i + 2));
    }
    m.computeSmoothNormalsAndTangents();
    m.validateIndices(true, true);
    m.makeBoxEmpty();
    m.updateBoundingBox(true);
    return m;
}

// Leaves `target` unbound on return, so callers cannot rely on an earlier binding of it.
template <typename T>
std::vector<T> readGlBuffer(GLenum target, GLuint name, std::size_t count)
{
    std::vector<T> out(count);
    glBindBuffer(target, name);
    glGetBufferSubData(target, 0, static_cast<GLsizeiptr>(count * sizeof(T)), out.data());
    glBindBuffer(target, 0);
    return out;
}

// A small colour and depth target: the surfaceless context has no window.
struct Target {
    GLuint fbo = 0, colour = 0, depth = 0;
    // Leaves the framebuffer bound and the viewport set, so later draws go to it for as long as
    // the object lives.
    Target()
    {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 64, 64);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        glViewport(0, 0, 64, 64);
    }
    ~Target()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(1, &colour);
        glDeleteRenderbuffers(1, &depth);
        glDeleteFramebuffers(1, &fbo);
    }
};

} // namespace

TEST_F(GlTest, MeshBuffersHoldTheInterleavedVerticesAndDraw)
{
    Target target;
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    TriangleMeshObject o;
    o.mesh() = stack();
    o.updateDerivedData();
    o.setGeometryChanged(true);
    EXPECT_THROW(o.draw(false, true), std::runtime_error);   // no buffers yet
    // The draw that threw may have left vertex attributes enabled with no buffer behind them; they
    // are switched off before the real draw.
    for (GLuint a = 0; a < 4; ++a)
        glDisableVertexAttribArray(a);
    Scene scene;
    RenderSettings settings;
    o.prepare(settings, scene, nullptr);
    EXPECT_FALSE(o.geometryChanged());
    SimpleTriMesh<float> unified;
    // Repeats the conversion on the CPU to get the reference for the uploaded bytes.
    unifyIndices(o.mesh(), unified);
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
    TriangleMeshObject::buildInterleaved(unified, vertices, indices);
    // Three triangles that share no vertex give 9 vertices of 44 bytes, or 11 floats, each: 396
    // bytes.
    EXPECT_EQ(o.vertexBuffer().size(), static_cast<std::int64_t>(9 * 44));
    EXPECT_EQ(readGlBuffer<float>(GL_ARRAY_BUFFER, o.vertexBuffer().bufferId(), vertices.size()), vertices);
    EXPECT_EQ(readGlBuffer<std::uint32_t>(GL_ELEMENT_ARRAY_BUFFER, o.indexBuffer().bufferId(), 9), indices);
    o.draw(false, true);

    // Seen from +z, the farthest triangle (z = -2) comes first, the nearest last.
    Camera camera;
    BoundingBox box = BoundingBox::empty();
    box.extend(Vector3f(0, 0, -2));
    box.extend(Vector3f(1, 1, 0));
    camera.viewBoundingBox(box, 5.0f, 100.0f, 64, 64);
    o.drawTransparent(scene, camera);
    // Triangle 1 (indices 3 to 5) lies at z = -2, triangle 2 (6 to 8) at -1 and triangle 0 at 0.
    // Whole triangles move, while the order of the corners within each stays the same.
    const std::vector<std::uint32_t> sorted = {3, 4, 5, 6, 7, 8, 0, 1, 2};
    EXPECT_EQ(o.drawIndices(), sorted);
    EXPECT_EQ(readGlBuffer<std::uint32_t>(GL_ELEMENT_ARRAY_BUFFER, o.indexBuffer().bufferId(), 9), sorted);
    o.releaseGL();
    EXPECT_EQ(o.vertexBuffer().bufferId(), 0u);
}
