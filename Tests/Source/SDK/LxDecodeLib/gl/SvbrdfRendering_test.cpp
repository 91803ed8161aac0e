// Values of the SVBRDF program on llvmpipe: a uniform SVBRDF on a 64 x 64
// quad under one directional light against the SVBRDF's evaluation on the
// processor at the same directions, and the shader's hemisphere integral of a
// Gaussian lobe against numpy's quadrature of that integral.

#include "SvbrdfCompileTable.h"

#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/decode/SvbrdfTextures.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <Wvf/resource/WvfItem.h>
#include <WvfSample/SampleMaterial.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace svbrdftest;

namespace {

constexpr int kSize = 64;

// A float colour target of w x h texels, bound while it lives.
class FloatTarget {
public:
    FloatTarget(int w, int h) : m_w(w), m_h(h)
    {
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &m_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        glViewport(0, 0, w, h);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~FloatTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &m_fbo);
        glDeleteTextures(1, &m_texture);
    }
    FloatTarget(const FloatTarget&) = delete;
    FloatTarget& operator=(const FloatTarget&) = delete;
    bool complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
    std::vector<float> read() const
    {
        std::vector<float> pixels(static_cast<std::size_t>(m_w * m_h * 4));
        glReadPixels(0, 0, m_w, m_h, GL_RGBA, GL_FLOAT, pixels.data());
        return pixels;
    }

private:
    int m_w;
    int m_h;
    GLuint m_texture = 0;
    GLuint m_fbo = 0;
};

// Draws the quad [-1, 1]^2 at z = 0 (attribute 0) with the bound program.
void drawQuad()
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

GLuint uploadArray(const LUMERIX::utils::Texture<half>& t)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D_ARRAY, id);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA16F, static_cast<GLsizei>(t.width()), static_cast<GLsizei>(t.height()),
                 static_cast<GLsizei>(t.depth()), 0, GL_RGBA, GL_HALF_FLOAT, t.data());
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return id;
}

void setIdentity(GLuint program, const char* name)
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    glUniformMatrix3fv(glGetUniformLocation(program, name), 1, GL_FALSE, identity);
}

} // namespace

TEST(SvbrdfRendering, UniformSvbrdfOnAQuadMatchesTheProcessorEvaluation)
{
    using wvf::sample::ESampleVariant;
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    const float camera[3] = {0.25f, 0.15f, 1.6f};
    float light[3] = {0.35f, -0.25f, 0.9f};
    const float norm = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (float& c : light)
        c /= norm;

    for (ESampleVariant variant : {ESampleVariant::Ward, ESampleVariant::WardAnisotropic, ESampleVariant::GgxFresnel}) {
        SCOPED_TRACE(wvf::sample::variantName(variant));
        // One texel: the SVBRDF is the same everywhere.
        wvf::sample::SampleOptions o;
        o.texels = 1;
        o.variant = variant;
        o.seed = 3;
        const auto material = wvf::sample::makeSampleMaterial(o);
        LUMERIX::brdf::Svbrdf svbrdf;
        svbrdf.initFromRepresentationItem(material->representations.at(0));
        LUMERIX::decode::SvbrdfTextures decoder;
        ASSERT_TRUE(decoder.loadData(svbrdf, "sRGB,E", 1, 1));

        EngineFlags e;
        e.lightKind = 4;
        GLuint program = 0;
        const Verdict linked = mesa(mainProgram(e, decoder.getShaderSource()), &program);
        ASSERT_TRUE(linked.ok) << linked.log;
        FloatTarget target(kSize, kSize);
        ASSERT_TRUE(target.complete());
        glUseProgram(program);
        const GLuint texture = uploadArray(decoder.getTexture(0).halfLevels.at(0));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
        glUniform1i(glGetUniformLocation(program, "svbrdfTex"), 0);
        glUniform2f(glGetUniformLocation(program, "textureSize"), 1.0f, 1.0f);
        setIdentity(program, "m33_mat_to_rspace");
        setIdentity(program, "m33_light_to_rspace");
        glUniform4f(glGetUniformLocation(program, "v4_center_of_proj"), camera[0], camera[1], camera[2], 1.0f);
        glUniform3f(glGetUniformLocation(program, "v_test_light_dirs[4]"), light[0], light[1], light[2]);
        glUniform3f(glGetUniformLocation(program, "v_test_light_irradiances[4]"), 1.0f, 1.0f, 1.0f);
        drawQuad();
        const std::vector<float> pixels = target.read();
        glUseProgram(0);
        glDeleteProgram(program);
        glDeleteTextures(1, &texture);

        // The processor at each pixel centre's view direction. The shader
        // reads half values: the tolerance allows their relative error
        // (2^-11) amplified by the lobe's exponent, plus the sRGB round trip
        // of the engine's colour stage.
        double largest = 0.0;
        for (float p : pixels)
            largest = std::max(largest, static_cast<double>(p));
        ASSERT_GT(largest, 0.0);
        int bad = 0;
        double worst = 0.0;
        std::ostringstream first;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const float p[3] = {(x + 0.5f) / (kSize / 2) - 1.0f, (y + 0.5f) / (kSize / 2) - 1.0f, 0.0f};
                float view[3] = {camera[0] - p[0], camera[1] - p[1], camera[2] - p[2]};
                const float len = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
                for (float& c : view)
                    c /= len;
                float rgb[3];
                const double position[2] = {0.0, 0.0};
                svbrdf.evaluate(rgb, nullptr, light, view, position, 1, 0, false);
                for (int c = 0; c < 3; ++c) {
                    const double got = pixels[static_cast<std::size_t>((y * kSize + x) * 4 + c)];
                    const double diff = std::abs(got - rgb[c]);
                    worst = std::max(worst, diff / std::max(1e-3, std::abs(static_cast<double>(rgb[c]))));
                    if (diff > 1e-2 * std::abs(rgb[c]) + 2e-3 * largest) {
                        if (bad++ == 0)
                            first << "pixel " << x << "," << y << " channel " << c << ": " << got << " vs " << rgb[c];
                    }
                }
            }
        EXPECT_EQ(bad, 0) << first.str() << " (worst relative " << worst << ")";
    }
}

TEST(SvbrdfRendering, GaussianHemisphereIntegralMatchesTheQuadrature)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    // Lobe widths in radians, and the error pinned for each: how far the
    // shader's closed form (2 pi s^2 up to s = 0.02, then the rational fit)
    // may lie from the exact integral. The fit is weakest around s = 1.5,
    // where it overshoots by up to 8 %.
    struct Case {
        double s;
        double relativeError;
    };
    const std::vector<Case> cases = {{0.005, 2e-5}, {0.01, 5e-5},  {0.02, 2e-4}, {0.03, 2e-3}, {0.05, 2e-3},
                                     {0.1, 1e-3},   {0.2, 5e-3},   {0.3, 5e-3},  {0.5, 1e-2},  {0.8, 1.5e-2},
                                     {1.0, 5e-2},   {1.5, 9e-2},   {2.0, 9e-2},  {3.0, 6e-2},  {5.0, 3e-2},
                                     {10.0, 1e-2}};
    const int n = static_cast<int>(cases.size());

    // Per width: the exact integral, 2 pi times the integral of
    // exp(-theta^2 / (2 s^2)) sin theta over [0, pi/2] by Simpson's rule on
    // 200,001 points, and the closed form evaluated in double precision.
    std::string widths;
    for (const Case& c : cases)
        widths += std::to_string(c.s) + " ";
    const auto py = lxtest::runCommand(
        lxtest::pythonWithScience() +
        " -c \"import numpy as np, sys\n"
        "t = np.linspace(0.0, np.pi / 2, 200001); h = t[1] - t[0]\n"
        "w = np.ones_like(t); w[1:-1:2] = 4; w[2:-1:2] = 2\n"
        "for s in map(float, sys.argv[1:]):\n"
        "    f = np.exp(-t * t / (2 * s * s)) * np.sin(t)\n"
        "    p = (((0.099737905375732 * s + 0.007946787210079) * s + 0.158426269593893) * s + 0.000009700369243) * s"
        " + 0.159154921978428\n"
        "    closed = 2 * np.pi * s * s if s <= 0.02 else max(0.0, 2 * np.pi - 1 / p)\n"
        "    print(repr(2 * np.pi * h / 3 * np.dot(w, f)), repr(closed))\" " +
        widths);
    ASSERT_EQ(py.exitCode, 0) << py.output;
    std::istringstream in(py.output);
    std::vector<double> exact;
    std::vector<double> closed;
    for (double v, c; in >> v >> c;) {
        exact.push_back(v);
        closed.push_back(c);
    }
    ASSERT_EQ(exact.size(), cases.size());

    Row row;
    EngineFlags e;
    std::string program = mainProgram(e, decoderText(row));
    program.resize(program.rfind("void main()"));
    program += "uniform float u_widths[" + std::to_string(n) +
               "];\nvoid main() { FragColor = vec4(gaussIntegral(u_widths[int(gl_FragCoord.x)]), 0.0, 0.0, 1.0); }\n";
    GLuint id = 0;
    const Verdict linked = mesa(program, &id);
    ASSERT_TRUE(linked.ok) << linked.log;
    FloatTarget target(n, 1);
    ASSERT_TRUE(target.complete());
    glUseProgram(id);
    std::vector<float> widthsF;
    for (const Case& c : cases)
        widthsF.push_back(static_cast<float>(c.s));
    glUniform1fv(glGetUniformLocation(id, "u_widths"), n, widthsF.data());
    drawQuad();
    const std::vector<float> pixels = target.read();
    glUseProgram(0);
    glDeleteProgram(id);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[static_cast<std::size_t>(i)].s);
        const std::size_t k = static_cast<std::size_t>(i);
        const double got = pixels[k * 4];
        // The closed form in single precision, and its pinned distance from
        // the exact integral.
        EXPECT_NEAR(got, closed[k], 2e-6 + 1e-5 * closed[k]);
        EXPECT_NEAR(got, exact[k], cases[k].relativeError * exact[k]);
    }
}
