// The car paint 2 program in two compilers and on llvmpipe (its compile table
// is in CompileTables_test.cpp): the decoder's own text for h5py-written
// paints (../../LxCarpaintLib/cpa2_fixture.py) compiles in glslangValidator
// and links on llvmpipe; and without flakes, with index 1 and a constant
// colour table a 64 x 64 quad under one directional light, drawn with the
// engine's program, texture and uniform code and the scene's lighting code,
// matches the CPU decoder.

#include "../Cpa2FileFixture.h"
#include "Cpa2Program.h"
#include "QuadRendering.h"
#include "SvbrdfCompileTable.h"

#include <LUMERIX/decode/Cpa2CPU.h>
#include <LUMERIX/decode/Cpa2Textures.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfRepresentationNodes.h>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace LUMERIX::decode;

namespace {

void cpa2Compiles(const std::string& program)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    const svbrdftest::Verdict driver = svbrdftest::mesa(program);
    EXPECT_TRUE(driver.ok) << driver.log;
    // The engine's own version line: no compatibility profile is needed.
    EXPECT_EQ(program.rfind("#version 400\n", 0), 0u);
    EXPECT_EQ(program.find("GL_EXT_geometry_shader4"), std::string::npos);
    if (!lxtest::haveOracleProgram("glslangValidator"))
        return;
    const svbrdftest::Verdict reference = svbrdftest::glslang(program);
    EXPECT_TRUE(reference.ok) << reference.log;
}

} // namespace


namespace {

class Cpa2Gl : public cpa2test::FileTest<Cpa2Gl> {
public:
    static constexpr const char* kCases = "good sized noflakes plain";
};

} // namespace

TEST_F(Cpa2Gl, TheDecodersTextCompilesUnderEveryLightKind)
{
    for (const char* material : {"good", "sized", "noflakes"}) {
        SCOPED_TRACE(material);
        Cpa2Textures t;
        ASSERT_TRUE(t.initFromWvf(rep(material), "", 0, 1));
        const std::string text = t.getShaderSource();
        for (int kind = 0; kind < 5; ++kind) {
            cpa2gl::Row row;
            row.lightKind = kind;
            row.cubeMap = kind % 2 == 0;
            SCOPED_TRACE(cpa2gl::describe(row));
            cpa2Compiles(cpa2gl::program(row, text));
        }
    }
}

namespace {

constexpr int kCpa2Size = 64;

using quadgl::drawQuad;
using quadgl::FloatTarget;

} // namespace

namespace {

// Renders the unit quad of kSize x kSize pixels with the decoder's text,
// textures and uniforms under one directional light of irradiance 1 from
// `light`, seen from `camera`; a flake scale of 0 or more replaces the
// decoder's. Answers RGBA floats, row by row; empty when the program fails.
std::vector<float> renderQuad(const Cpa2Textures& textures, const cpa2gl::Row& row, const float camera[3],
                              const float light[3], float flakeScale = -1.0f)
{
    svbrdftest::EngineProgram program;
    const svbrdftest::Verdict linked = program.link(cpa2gl::program(row, textures.shaderSource));
    EXPECT_TRUE(linked.ok) << linked.log;
    if (!linked.ok)
        return {};
    FloatTarget target(kCpa2Size, kCpa2Size);
    EXPECT_TRUE(target.complete());
    for (const DecodedTexture& t : textures.textures)
        program.addTexture(t);
    program.setUniforms(textures.uniforms);
    if (flakeScale >= 0.0f)
        glUniform1f(program.location("flake_scale"), flakeScale);
    program.setIdentityColourAndCamera(camera);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    program.setDirectionalLight(light, white);
    drawQuad();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<float> pixels = target.read();
    return pixels;
}

} // namespace

TEST_F(Cpa2Gl, WithoutFlakesAndCoatAQuadMatchesTheCpuDecoder)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    std::unique_ptr<CPUDecoderInterface> cpu(createCPUDecoder(rep("plain"), "", 0));
    ASSERT_NE(cpu, nullptr);
    Cpa2Textures textures;
    ASSERT_TRUE(textures.initFromWvf(rep("plain"), "", 0, 1));
    ASSERT_EQ(std::get<float>(textures.uniforms.at("IOR")), 1.0f);
    const std::string text = textures.getShaderSource();
    ASSERT_NE(text.find("#define NO_FLAKES\n"), std::string::npos);

    const float camera[3] = {0.3f, -0.2f, 1.4f};
    float light[3] = {0.45f, 0.2f, 0.85f};
    const float norm = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (float& c : light)
        c /= norm;

    cpa2gl::Row row;
    row.lobes = 2;
    row.noFlakes = true;
    const std::vector<float> pixels = renderQuad(textures, row, camera, light);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kCpa2Size * kCpa2Size * 4));

    // The CPU decoder at each pixel centre's view direction; the shader works
    // in single precision on half textures and passes the engine's colour
    // stage: within half precision.
    double largest = 0.0;
    for (float p : pixels)
        largest = std::max(largest, static_cast<double>(p));
    ASSERT_GT(largest, 0.0);
    int bad = 0;
    std::ostringstream first;
    for (int y = 0; y < kCpa2Size; ++y)
        for (int x = 0; x < kCpa2Size; ++x) {
            const float p[3] = {(x + 0.5f) / (kCpa2Size / 2) - 1.0f, (y + 0.5f) / (kCpa2Size / 2) - 1.0f, 0.0f};
            float view[3] = {camera[0] - p[0], camera[1] - p[1], camera[2] - p[2]};
            const float len = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
            for (float& c : view)
                c /= len;
            const float uv[2] = {0.5f * p[0] + 0.5f, 0.5f * p[1] + 0.5f};
            float rgb[3];
            cpu->eval(rgb, nullptr, light, view, uv);
            for (int c = 0; c < 3; ++c) {
                const double got = pixels[static_cast<std::size_t>((y * kCpa2Size + x) * 4 + c)];
                if (std::abs(got - rgb[c]) > std::ldexp(1.0, -11) * std::abs(rgb[c]) + 1e-6 * largest) {
                    if (bad++ == 0)
                        first << "pixel " << x << "," << y << " channel " << c << ": " << got << " vs " << rgb[c];
                }
            }
        }
    EXPECT_EQ(bad, 0) << first.str();
}

TEST(Cpa2GlFlakes, ConstantFlakesOnEveryStoredSliceAddTheirValue)
{
    // Flakes of one constant colour on every slice the look-up can reach
    // (theta-F and theta-I below 4 steps read indices up to 4: 5 rows of 5
    // slices), no light size: the flake term is that colour wherever the
    // light reaches, so the render less the one with flake scale 0 is it.
    // With only 2 slices per row the indices 2 and above read nothing, and
    // at steep half vectors the term fades out instead.
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    const float colour[3] = {0.5f, 0.25f, 0.125f};
    for (std::size_t slices : {std::size_t{5}, std::size_t{2}}) {
        SCOPED_TRACE(std::to_string(slices) + " slices per row");
        LUMERIX::cpa2::CarPaintData d;
        d.numLobes = 1;
        d.diffuse = 0.3f;
        d.lobes[0] = {0.5f, 0.3f, 0.04f};
        d.brdfTable.resize(4, 4, 1, 3);
        for (std::size_t i = 0; i < d.brdfTable.elementCount(); ++i)
            d.brdfTable.data()[i] = 0.5f;
        auto& f = d.flakes;
        f.numThetaF = f.numThetaI = 4;
        f.maxThetaF = slices;
        f.maxThetaI = 5;
        f.patchWidthMM = f.patchHeightMM = 1.0f;
        for (int r = 0; r < 5; ++r) {
            LUMERIX::utils::Texture<half> row;
            row.resize(8, 8, slices, 3);
            for (std::size_t i = 0; i < row.elementCount(); ++i)
                row.data()[i] = half(colour[i % 3]);
            f.rows.push_back(std::move(row));
        }
        Cpa2Textures textures;
        textures.targetSystem = 1;
        textures.textureOrigin = 0;
        textures.buildFromData(d, 1.0f, 1.0f);
        ASSERT_EQ(textures.shaderSource.find("#define NO_FLAKES"), std::string::npos);

        const float camera[3] = {0.3f, -0.2f, 1.4f};
        float light[3] = {0.45f, 0.2f, 0.85f};
        const float norm = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
        for (float& c : light)
            c /= norm;
        cpa2gl::Row row;
        const std::vector<float> with = renderQuad(textures, row, camera, light);
        const std::vector<float> without = renderQuad(textures, row, camera, light, 0.0f);
        ASSERT_EQ(with.size(), static_cast<std::size_t>(kCpa2Size * kCpa2Size * 4));
        ASSERT_EQ(without.size(), with.size());
        int bad = 0;
        std::ostringstream first;
        for (int y = 0; y < kCpa2Size; ++y)
            for (int x = 0; x < kCpa2Size; ++x) {
                // theta-F of the half vector at this pixel, in flake steps.
                const float p[3] = {(x + 0.5f) / (kCpa2Size / 2) - 1.0f, (y + 0.5f) / (kCpa2Size / 2) - 1.0f, 0.0f};
                float h[3];
                float len = 0.0f;
                for (int c = 0; c < 3; ++c) {
                    const float v = camera[c] - p[c];
                    h[c] = v;
                    len += v * v;
                }
                len = std::sqrt(len);
                float hl = 0.0f;
                for (int c = 0; c < 3; ++c) {
                    h[c] = h[c] / len + light[c];
                    hl += h[c] * h[c];
                }
                const float fF = 4.0f * std::acos(h[2] / std::sqrt(hl)) / 1.5707964f;
                const std::size_t i = static_cast<std::size_t>((y * kCpa2Size + x) * 4);
                for (int c = 0; c < 3; ++c) {
                    const float added = with[i + static_cast<std::size_t>(c)] - without[i + static_cast<std::size_t>(c)];
                    float expected = colour[c];
                    if (slices == 2) {
                        // Slice iF + 1 exists only for iF = 0; skip pixels
                        // near a step, where half precision blurs the index.
                        const float iF = std::floor(fF), wF = fF - iF;
                        if (std::abs(wF) < 0.01f || std::abs(wF - 1.0f) < 0.01f)
                            continue;
                        expected = iF == 0.0f ? colour[c] : iF == 1.0f ? (1.0f - wF) * colour[c] : 0.0f;
                    }
                    if (std::abs(added - expected) > 2e-3f * colour[c] + 1e-4f && bad++ == 0)
                        first << "pixel " << x << "," << y << " channel " << c << ": added " << added << ", expected "
                              << expected << " (theta-F step " << fF << ")";
                }
            }
        EXPECT_EQ(bad, 0) << first.str();
    }
}
