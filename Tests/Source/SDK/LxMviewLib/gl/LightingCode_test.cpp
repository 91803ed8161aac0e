// The scene's lighting code and the shared fragment library evaluated on
// llvmpipe into a 1 x 1 float frame buffer: a quad light's irradiance against
// the numerically integrated law of Lambert (and, for a centred square, the
// closed form of the configuration factor), a point light's attenuation
// against the solid angle of a disk, and the frame conventions of toSystem and
// fromSystem.
#include "GlFixture.h"

#include <LUMERIX/mview/core/LightingCode.h>
#include <LUMERIX/mview/materials/GLSLSources.h>
#include <LUMERIX/mview/utils/GLSLShader.h>

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <string>
#include <vector>
#include <base/MathConstants.h>

using namespace LUMERIX::mview;

namespace {

using base::kPi;

// The fragment sits at the world origin.
const char* const kOriginFillVertex = R"(#version 400
out vec3 v_pos_world;
void main()
{
    v_pos_world = vec3(0.0);
    vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// Runs `body` (the statements of main, writing FragColor) after the engine's
// defines, shared code and lighting code, with the given uniforms set.
class LightingEval : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure())
            return;
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &m_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGenVertexArrays(1, &m_vao);
    }
    void TearDown() override
    {
        glDeleteVertexArrays(1, &m_vao);
        glDeleteFramebuffers(1, &m_fbo);
        glDeleteTextures(1, &m_texture);
        GlTest::TearDown();
    }

    void build(const std::string& defines, const std::string& uniforms, const std::string& body)
    {
        m_vertex.source = kOriginFillVertex;
        m_fragment.source = "#version 400\n" + defines + "#define NUM_POINT_LIGHTS_AMBIENT 0\n" +
                            std::string(sharedFragmentCode) + joinLightingSource(std::string()) + uniforms +
                            "void main()\n{\n" + body + "}\n";
        m_program.setVertexShader(&m_vertex);
        m_program.setFragmentShader(&m_fragment);
        std::string report;
        m_program.link(report);
        ASSERT_NE(m_program.programId(), 0u) << report;
    }

    std::array<float, 4> run()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glViewport(0, 0, 1, 1);
        glBindVertexArray(m_vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        std::array<float, 4> pixel{};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return pixel;
    }

    GLSLShader m_vertex{GL_VERTEX_SHADER};
    GLSLShader m_fragment{GL_FRAGMENT_SHADER};
    GLSLShaderProgram m_program;
    GLuint m_texture = 0, m_fbo = 0, m_vao = 0;
};

std::string lightCounts(int point, int quad)
{
    return "#define NUM_POINT_LIGHTS " + std::to_string(point) + "\n#define NUM_SPOT_LIGHTS 0\n"
           "#define NUM_SURFEL_LIGHTS 0\n#define NUM_QUAD_LIGHTS " + std::to_string(quad) +
           "\n#define NUM_DIR_LIGHTS 0\n";
}

// Irradiance per unit radiance at P with normal N from the quad: the integral
// of cos(receiver) cos(emitter) / r^2 over its area (emitter side: the side
// its counter-clockwise winding faces), midpoint rule on a fine grid.
double integratedFactor(const std::array<Eigen::Vector3d, 4>& q, const Eigen::Vector3d& P, const Eigen::Vector3d& N)
{
    const int steps = 600;
    double sum = 0.0;
    // A planar quad as a bilinear patch of parallelogram form.
    const Eigen::Vector3d e1 = q[1] - q[0], e2 = q[3] - q[0];
    const Eigen::Vector3d area = e1.cross(e2);
    const Eigen::Vector3d front = area.normalized();
    const double dA = area.norm() / (double(steps) * steps);
    for (int i = 0; i < steps; ++i)
        for (int j = 0; j < steps; ++j) {
            const Eigen::Vector3d x = q[0] + e1 * ((i + 0.5) / steps) + e2 * ((j + 0.5) / steps);
            const Eigen::Vector3d d = x - P;
            const double r2 = d.squaredNorm();
            const double cosReceiver = std::max(0.0, N.dot(d) / std::sqrt(r2));
            const double cosEmitter = -front.dot(d) / std::sqrt(r2);
            sum += cosReceiver * cosEmitter / r2 * dA;
        }
    return sum;
}

} // namespace

TEST_F(LightingEval, QuadLightIrradianceFollowsLambertsIntegral)
{
    build(lightCounts(0, 1), "uniform vec3 P;\nuniform vec3 N;\n",
          "    FragColor = vec4(quadLightIrradianceFactor(0, P, N), 0.0, 0.0, 1.0);\n");
    if (HasFatalFailure())
        return;
    using V = Eigen::Vector3d;
    struct Case {
        const char* name;
        std::array<V, 4> quad;
        V P, N;
    };
    // Counter-clockwise as seen from below: the quad's front faces down.
    const std::array<V, 4> square = {V(-1, -1, 2), V(-1, 1, 2), V(1, 1, 2), V(1, -1, 2)};
    const std::array<V, 4> reversed = {square[3], square[2], square[1], square[0]};
    const Case cases[] = {
        {"centred square", square, V(0, 0, 0), V(0, 0, 1)},
        {"back face", reversed, V(0, 0, 0), V(0, 0, 1)},
        {"tilted receiver", square, V(0.3, -0.2, 0), V(0.6, 0, 0.8)},
        {"straddles the horizon", square, V(0.5, 0, 1.5), V(1, 0, 0)},
        {"below the horizon", square, V(0, 0, 3), V(0, 0, 1)},
        {"vertical wall", {V(2, -1, 0), V(2, -1, 2), V(2, 1, 2), V(2, 1, 0)}, V(0, 0, 0.5), V(0, 0, 1)},
    };
    m_program.bind();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::array<float, 3>, 4> corners;
        for (int k = 0; k < 4; ++k)
            corners[k] = {float(c.quad[k][0]), float(c.quad[k][1]), float(c.quad[k][2])};
        m_program.setUniform(m_program.uniformLocation("v_quadlight_vertices"), corners.data(), 4);
        m_program.setUniform(m_program.uniformLocation("P"),
                             std::array<float, 3>{float(c.P[0]), float(c.P[1]), float(c.P[2])});
        m_program.setUniform(m_program.uniformLocation("N"),
                             std::array<float, 3>{float(c.N[0]), float(c.N[1]), float(c.N[2])});
        const double expected = integratedFactor(c.quad, c.P, c.N.normalized());
        EXPECT_NEAR(run()[0], expected, 1e-3 + 1e-3 * std::fabs(expected));
    }
    // The closed form for a square of half side a at height d over its
    // centre (four corner rectangles of the configuration-factor catalogue):
    // E / L = 2 (2 X / sqrt(1 + X^2) atan(X / sqrt(1 + X^2))), X = a / d.
    const double X = 1.0 / 2.0, s = std::sqrt(1.0 + X * X);
    const double closed = 4.0 * X / s * std::atan(X / s);
    EXPECT_NEAR(integratedFactor(square, V(0, 0, 0), V(0, 0, 1)), closed, 1e-5);
    m_program.release();
}

TEST_F(LightingEval, PointLightAttenuationIsTheSolidAngleOfItsDisk)
{
    build("#define NUM_POINT_LIGHTS 1\n#define NUM_SPOT_LIGHTS 0\n#define NUM_SURFEL_LIGHTS 0\n"
          "#define NUM_QUAD_LIGHTS 0\n#define NUM_DIR_LIGHTS 0\n",
          "uniform vec3 N;\n", "    Light light = extractPointLightParams(0, N);\n"
                               "    FragColor = vec4(light.irradiance.x, light.direction.z, light.size, 1.0);\n");
    if (HasFatalFailure())
        return;
    struct Case {
        float distance, radius;
    };
    // Small lights far away are where a naive form cancels to nothing.
    const Case cases[] = {{2.0f, 0.0f}, {2.0f, 0.5f}, {1.0f, 3.0f}, {10.0f, 0.01f}, {10.0f, 0.001f}};
    m_program.bind();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        m_program.setUniform(m_program.uniformLocation("v_ptlight_pos"), std::array<float, 3>{0, 0, c.distance});
        m_program.setUniform(m_program.uniformLocation("v_ptlight_intensities"), std::array<float, 3>{3, 3, 3});
        m_program.setUniform(m_program.uniformLocation("f_ptlight_sqr_radii"), c.radius * c.radius);
        m_program.setUniform(m_program.uniformLocation("f_ptlight_sizes"), 0.25f);
        m_program.setUniform(m_program.uniformLocation("N"), std::array<float, 3>{0, 0, 1});
        const double d = c.distance, r = c.radius;
        // Solid angle of a disk of radius r at distance d over its area.
        const double expected = r == 0.0 ? 1.0 / (d * d) : 2.0 * kPi * (1.0 - d / std::sqrt(d * d + r * r)) /
                                                               (kPi * r * r);
        const std::array<float, 4> pixel = run();
        EXPECT_NEAR(pixel[0], 3.0 * expected, 1e-4 * 3.0 * expected);
        EXPECT_FLOAT_EQ(pixel[1], 1.0f);
        EXPECT_FLOAT_EQ(pixel[2], 0.25f);
    }
    m_program.release();
}

TEST_F(LightingEval, FrameConversionsTakeTheAxesFirst)
{
    build(lightCounts(0, 0), "uniform int mode;\n",
          "    vec3 x = vec3(0.0, 1.0, 0.0);\n    vec3 y = vec3(0.0, 0.0, 1.0);\n    vec3 z = vec3(1.0, 0.0, 0.0);\n"
          "    vec3 v = vec3(1.0, 2.0, 3.0);\n"
          "    FragColor = vec4(mode == 0 ? toSystem(x, y, z, v) : fromSystem(x, y, z, v), 1.0);\n");
    if (HasFatalFailure())
        return;
    m_program.bind();
    // Coordinates of v in the frame: (x.v, y.v, z.v); back: v.x x + v.y y + v.z z.
    m_program.setUniform(m_program.uniformLocation("mode"), 0);
    std::array<float, 4> pixel = run();
    EXPECT_EQ(pixel[0], 2.0f);
    EXPECT_EQ(pixel[1], 3.0f);
    EXPECT_EQ(pixel[2], 1.0f);
    m_program.setUniform(m_program.uniformLocation("mode"), 1);
    pixel = run();
    EXPECT_EQ(pixel[0], 3.0f);
    EXPECT_EQ(pixel[1], 1.0f);
    EXPECT_EQ(pixel[2], 2.0f);
    m_program.release();
}
