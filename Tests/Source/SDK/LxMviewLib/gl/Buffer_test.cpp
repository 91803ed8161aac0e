#include "GlFixture.h"

#include <LUMERIX/mview/utils/GLFramebuffer.h>
#include <LUMERIX/mview/utils/VertexBufferObject.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace LUMERIX::mview;

namespace {

template <typename T>
std::vector<T> readBuffer(VertexBufferObject& vbo, std::size_t count)
{
    std::vector<T> out(count);
    vbo.bind();
    glGetBufferSubData(vbo.target(), 0, static_cast<GLsizeiptr>(count * sizeof(T)), out.data());
    vbo.unbind();
    return out;
}

GLint bufferParameter(VertexBufferObject& vbo, GLenum name)
{
    GLint value = 0;
    vbo.bind();
    glGetBufferParameteriv(vbo.target(), name, &value);
    vbo.unbind();
    return value;
}

// The scene renderer leaves its camera's matrices in the fixed-function state
// of the shared context, and the sphere checks below hold for identity ones:
// they load them rather than depend on which tests ran before.
void loadIdentityMatrices()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

} // namespace

TEST_F(GlTest, BuffersHoldVerticesAndIndices)
{
    const std::vector<float> vertices = {0.f, 1.f, 2.f, -3.5f, 4.25f, 1e-7f, 6.f, 7.f, 8.f};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 2, 1, 0, 4000000000u};
    VertexBufferObject vertexBuffer(GL_ARRAY_BUFFER), indexBuffer(GL_ELEMENT_ARRAY_BUFFER);
    vertexBuffer.create();
    indexBuffer.create();
    ASSERT_NE(vertexBuffer.bufferId(), 0u);
    vertexBuffer.upload(static_cast<std::int64_t>(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
    indexBuffer.upload(static_cast<std::int64_t>(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    EXPECT_EQ(vertexBuffer.size(), 36);
    EXPECT_EQ(indexBuffer.size(), 28);
    EXPECT_EQ(readBuffer<float>(vertexBuffer, vertices.size()), vertices);
    EXPECT_EQ(readBuffer<std::uint32_t>(indexBuffer, indices.size()), indices);
    EXPECT_EQ(bufferParameter(vertexBuffer, GL_BUFFER_USAGE), GL_STATIC_DRAW);
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(GlTest, UpdateReplacesTheStartOrReallocatesDynamically)
{
    VertexBufferObject vbo(GL_ARRAY_BUFFER);
    vbo.create();
    const std::vector<float> first = {1, 2, 3, 4};
    vbo.upload(16, first.data(), GL_STATIC_DRAW);

    const std::vector<float> smaller = {9, 8};
    vbo.update(8, smaller.data());
    EXPECT_EQ(vbo.size(), 16);
    EXPECT_EQ(readBuffer<float>(vbo, 4), (std::vector<float>{9, 8, 3, 4}));
    EXPECT_EQ(bufferParameter(vbo, GL_BUFFER_USAGE), GL_STATIC_DRAW);

    const std::vector<float> larger = {5, 6, 7, 8, 9, 10};
    vbo.update(24, larger.data());
    EXPECT_EQ(vbo.size(), 24);
    EXPECT_EQ(bufferParameter(vbo, GL_BUFFER_SIZE), 24);
    EXPECT_EQ(bufferParameter(vbo, GL_BUFFER_USAGE), GL_DYNAMIC_DRAW);
    EXPECT_EQ(readBuffer<float>(vbo, 6), larger);

    // A failed upload (negative size) keeps the stored size.
    {
        gltest::ExpectedGlErrors expected;
        EXPECT_THROW(vbo.upload(-1, nullptr, GL_STATIC_DRAW), std::runtime_error);
    }
    EXPECT_EQ(vbo.size(), 24);

    const GLuint name = vbo.bufferId();
    vbo.destroy();
    EXPECT_EQ(vbo.bufferId(), 0u);
    EXPECT_FALSE(glIsBuffer(name));
    vbo.destroy();
    EXPECT_EQ(vbo.bufferId(), 0u);
}

TEST_F(GlTest, BackgroundSphereCoversItsProjectedArea)
{
    // Seen along z with the identity projection, the sphere's outline is its
    // equator: a regular polygon of `slices` corners on the radius. The share
    // of covered pixels is that polygon's area over the view's area of 4.
    constexpr int size = 256, slices = 20, stacks = 20;
    constexpr float radius = 0.5f;
    GLFramebuffer fb;
    fb.generate({size, size}, GL_RGBA32F, false, false, 0);
    fb.bind(GL_FRAMEBUFFER);
    glViewport(0, 0, size, size);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1.f, 1.f, 1.f, 1.f);
    loadIdentityMatrices();
    drawSolidSphere(radius, slices, stacks);
    std::vector<float> pixels(static_cast<std::size_t>(size) * size * 4);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, size, size, GL_RGBA, GL_FLOAT, pixels.data());
    fb.unbind();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    std::size_t covered = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        covered += pixels[i] != 0.f;
    const double polygon = 0.5 * slices * radius * radius * std::sin(2.0 * M_PI / slices);
    const double share = static_cast<double>(covered) / (size * size);
    EXPECT_NEAR(share, polygon / 4.0, 0.002);
    // And close to the disc itself.
    EXPECT_NEAR(share, M_PI * radius * radius / 4.0, 0.006);
    // The centre is covered, a corner is not.
    EXPECT_EQ(pixels[(static_cast<std::size_t>(size / 2) * size + size / 2) * 4], 1.f);
    EXPECT_EQ(pixels[0], 0.f);
}

TEST_F(GlTest, SphereVerticesLieOnTheSphere)
{
    // GL's feedback mode returns every transformed vertex instead of drawing;
    // with identity matrices and a viewport of 2 x 2 at (-1, -1) window
    // coordinates equal object x and y, and depth z maps to (z + 1) / 2.
    constexpr float radius = 0.75f;
    std::vector<GLfloat> feedback(1 << 16);
    GLFramebuffer fb; // the hidden context has no window to draw into
    fb.generate({2, 2}, GL_RGBA32F, false, false, 0);
    fb.bind(GL_FRAMEBUFFER);
    glViewport(-1, -1, 2, 2);
    loadIdentityMatrices();
    glFeedbackBuffer(static_cast<GLsizei>(feedback.size()), GL_3D, feedback.data());
    glRenderMode(GL_FEEDBACK);
    drawSolidSphere(radius, 20, 20);
    const GLint used = glRenderMode(GL_RENDER);
    fb.unbind();
    ASSERT_GT(used, 0);
    std::size_t polygons = 0, vertices = 0, atPole = 0, atSouthPole = 0;
    double maxError = 0.0;
    for (GLint i = 0; i < used;) {
        ASSERT_EQ(feedback[i], static_cast<GLfloat>(GL_POLYGON_TOKEN)) << i;
        const int n = static_cast<int>(feedback[i + 1]);
        ++polygons;
        for (int k = 0; k < n; ++k) {
            const GLfloat* v = &feedback[i + 2 + 3 * k];
            const double x = v[0], y = v[1], z = 2.0 * v[2] - 1.0;
            maxError = std::max(maxError, std::fabs(std::sqrt(x * x + y * y + z * z) - radius));
            const bool onAxis = std::fabs(x) < 1e-5 && std::fabs(y) < 1e-5;
            atPole += onAxis && std::fabs(z - radius) < 1e-5;
            atSouthPole += onAxis && std::fabs(z + radius) < 1e-5;
            ++vertices;
        }
        i += 2 + 3 * n;
    }
    EXPECT_LT(maxError, 1e-5);
    // 20 strips of 21 vertex pairs: 400 quads, reported as polygons or split
    // into triangles; the first strip meets the pole at every second vertex.
    // (Mesa reports triangles.)
    EXPECT_TRUE((polygons == 400 && vertices == 1600) || (polygons == 800 && vertices == 2400)) << polygons;
    // Each of the 20 quads of the first and of the last strip has two corners
    // on its pole, however the quads are split.
    EXPECT_GE(atPole, 40u);
    EXPECT_EQ(atPole, atSouthPole);
    glViewport(0, 0, 1, 1);
}
