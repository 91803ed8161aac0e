// The generated spherical-harmonics lighting function, run on the GPU: with a
// frame whose Euler angles are zero it is the plain dot product, and for any
// frame it rotates the material's coefficients band by band.
#include "GlFixture.h"

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/materials/ShaderExpression.h>
#include <LUMERIX/mview/utils/GLSLShader.h>

#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace LUMERIX::mview;

namespace {

// Runs the text from generateSHLightingFunction in a fragment shader that fills a single float
// pixel, and reads that pixel back as the lighting result for three channels. The fixture links
// the program and owns the render target, and its evaluate method uploads coefficients and frame,
// draws once and returns the colour. The GPU tests draw their coefficients from fixed seeds and
// compare the result with sums made on the CPU. Another test needs no GL and passes the same
// shader text to an external validator.
constexpr int kLevels = 3;
// Band l holds 2l + 1 coefficients, so three bands give 1 + 3 + 5 = 9, and band l starts at index
// l * l.
constexpr int kCount = kLevels * kLevels;

// Builds one triangle from gl_VertexID without vertex buffers: ids 0, 1 and 2 give (-1, -1), (3,
// -1) and (-1, 3), which covers the whole clip square.
const char* const kLightingVertex = R"(#version 400
void main()
{
    vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// The engine's Euler angles of a frame (t, b, n).
const char* const kEulers = R"(
vec3 computeEulers(vec3 t, vec3 b, vec3 n)
{
    float cosBeta = clamp(n.y, -1.0, 1.0);
    float sinBeta = sqrt(max(0.0, 1.0 - cosBeta * cosBeta));
    float beta = atan(sinBeta, cosBeta);
    float alpha, gamma;
    if (sinBeta > 1e-6) {
        alpha = atan(b.y, t.y);
        gamma = atan(n.z, -n.x);
    } else {
        alpha = atan(-t.z, b.z);
        gamma = 0.0;
    }
    return vec3(alpha, beta, gamma);
}
)";

// The order of the pieces matters: #version has to come first, and computeEulers must be declared
// ahead of any function that calls it. Both arrays are passed whole, so their size has to match
// the one the generated function takes for shOrder.
std::string fragmentText()
{
    RenderSettings settings;
    settings.shOrder = kLevels;
    const std::string n = std::to_string(kCount);
    return "#version 400\n" + std::string(kEulers) + "\n" +
           generateSHLightingFunction(settings, "evaluateSHLighting", "vec3") + "uniform vec3 brdf[" + n +
           "];\nuniform vec3 light[" + n +
           "];\nuniform vec3 frame_t;\nuniform vec3 frame_b;\nuniform vec3 frame_n;\nout vec4 color;\n"
           "void main()\n{\n    color = vec4(evaluateSHLighting(brdf, light, frame_t, frame_b, frame_n), 1.0);\n}\n";
}

class SHLightingGl : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure())
            return;
        vertex.source = kLightingVertex;
        fragment.source = fragmentText();
        program.setVertexShader(&vertex);
        program.setFragmentShader(&fragment);
        std::string report;
        program.link(report);
        ASSERT_NE(program.programId(), 0u) << report;

        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // A 32-bit float format keeps negative results and results above 1, which a normalised
        // format would clamp.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // A core profile refuses to draw without a bound vertex array, even though this one has no
        // attributes.
        glGenVertexArrays(1, &vertexArray);
    }
    void TearDown() override
    {
        // After a failed link these ids are still 0, which the glDelete calls ignore.
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        program.release();
        GlTest::TearDown();
    }

    // Both vectors must hold at least kCount entries, since only their data pointers are passed
    // on. The frame is given in the order t, b, n.
    std::array<float, 3> evaluate(const std::vector<std::array<float, 3>>& brdf,
                                  const std::vector<std::array<float, 3>>& light, const std::array<float, 3> frame[3])
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, 1, 1);
        // Binding comes before the uploads, as glUniform calls write to the program in use.
        program.bind();
        program.setUniform(program.uniformLocation("brdf"), brdf.data(), kCount);
        program.setUniform(program.uniformLocation("light"), light.data(), kCount);
        program.setUniform(program.uniformLocation("frame_t"), frame[0]);
        program.setUniform(program.uniformLocation("frame_b"), frame[1]);
        program.setUniform(program.uniformLocation("frame_n"), frame[2]);
        glBindVertexArray(vertexArray);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        float pixel[4] = {};
        // Reads from the framebuffer bound above, so it must happen before the unbinding below.
        // The call waits for the draw to finish.
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);
        program.release();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return {pixel[0], pixel[1], pixel[2]};
    }

    GLSLShader vertex{GL_VERTEX_SHADER};
    GLSLShader fragment{GL_FRAGMENT_SHADER};
    GLSLShaderProgram program;
    GLuint texture = 0, framebuffer = 0, vertexArray = 0;
};

std::array<float, 3> cross(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The input must not be the zero vector, as its length is the divisor.
std::array<float, 3> normalized(const std::array<float, 3>& a)
{
    const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {a[0] / length, a[1] / length, a[2] / length};
}

} // namespace

TEST(SHLightingText, ReferenceCompilerAcceptsTheFunction)
{
    if (!lxtest::haveOracleProgram("glslangValidator"))
        GTEST_SKIP() << "glslangValidator not installed";
    lxtest::TempDir dir;
    // The validator takes the shader stage from the .frag extension.
    const std::string path = dir.file("sh.frag");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // validator opens it.
    std::ofstream(path) << fragmentText();
    const auto result = lxtest::runCommand("glslangValidator '" + path + "'");
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST_F(SHLightingGl, FrameWithoutRotationGivesTheDotProduct)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<std::array<float, 3>> brdf(kCount), light(kCount);
    // The reference sum is kept in double, so the tolerance is left almost entirely to the
    // shader's float arithmetic.
    std::array<double, 3> expected = {0, 0, 0};
    for (int i = 0; i < kCount; ++i)
        for (int c = 0; c < 3; ++c) {
            brdf[i][c] = uniform(random);
            light[i][c] = uniform(random);
            expected[c] += double(brdf[i][c]) * light[i][c];
        }
    // n along +y, t along +x and b along +z: every angle of computeEulers is 0.
    const std::array<float, 3> frame[3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    // Here n.y = 1 makes sinBeta 0, so computeEulers takes its second branch: alpha is atan(-0, 1)
    // = 0 and gamma is set to 0.
    const std::array<float, 3> result = evaluate(brdf, light, frame);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(result[c], expected[c], 1e-3) << c;
}

TEST_F(SHLightingGl, RandomFramesRotateEachBandWithoutChangingItsNorm)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<std::array<float, 3>> brdf(kCount);
        for (auto& value : brdf)
            value = {uniform(random), uniform(random), uniform(random)};
        const std::array<float, 3> n = normalized({uniform(random), uniform(random), uniform(random)});
        // The cross product with a random vector gives a t perpendicular to n, and n x t then
        // completes an orthonormal frame.
        const std::array<float, 3> t = normalized(cross(n, {uniform(random), uniform(random), uniform(random)}));
        const std::array<float, 3> frame[3] = {t, cross(n, t), n};

        // Unit light vectors read the rotated coefficients out one by one.
        std::vector<std::array<float, 3>> rotated(kCount);
        for (int i = 0; i < kCount; ++i) {
            std::vector<std::array<float, 3>> light(kCount, std::array<float, 3>{0, 0, 0});
            // Setting all three channels reads coefficient i of each channel in one draw, so a
            // trial needs nine draws.
            light[i] = {1, 1, 1};
            rotated[i] = evaluate(brdf, light, frame);
        }
        // The frame does rotate: some coefficient moves.
        double moved = 0;
        // Without this check a function that ignored the frame would pass, since unrotated
        // coefficients keep their norms too. Index 0 is left out because band 0 does not rotate.
        for (int i = 1; i < kCount; ++i)
            moved = std::max(moved, double(std::fabs(rotated[i][0] - brdf[i][0])));
        EXPECT_GT(moved, 0.05);
        // Band 0 is unchanged; bands 1 and 2 keep their norms per channel.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rotated[0][c], brdf[0][c], 1e-4);
        for (int l = 1; l < kLevels; ++l)
            for (int c = 0; c < 3; ++c) {
                double before = 0, after = 0;
                // Covers indices 1 to 3 for band 1 and 4 to 8 for band 2. A rotation mixes
                // coefficients only within a band and is orthogonal there, so each band's sum of
                // squares must stay the same.
                for (int i = l * l; i < (l + 1) * (l + 1); ++i) {
                    before += double(brdf[i][c]) * brdf[i][c];
                    after += double(rotated[i][c]) * rotated[i][c];
                }
                EXPECT_NEAR(std::sqrt(after), std::sqrt(before), 1e-4) << "band " << l << " channel " << c;
            }
    }
}
