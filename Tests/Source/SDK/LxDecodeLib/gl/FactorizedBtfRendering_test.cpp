// The factorised BTF programs (full matrix and per view) on llvmpipe against
// their CPU decoders: a BTF whose angular rows are all equal (and whose
// texels are all equal) is the same colour for every view, so a 64 x 64 quad
// under one directional light, drawn with the engine's program, texture and
// uniform code and the scene's lighting code, must show the CPU decoder's
// colour within the precision of the half-float textures.

#include "QuadRendering.h"
#include "SvbrdfProgram.h"

#include "../FactorizedBtfFixture.h"

#include <LUMERIX/decode/DfmfCPU.h>
#include <LUMERIX/decode/DfmfTextures.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace svbrdftest;

namespace {

constexpr int kBtfSize = 64;

template <class Cpu, class Textures>
void expectRenderOfEqualRowsIsTheCpuColour(const char* kind, const char* options)
{
    SCOPED_TRACE(kind);
    btftest::BtfFile f(kind, options);
    ASSERT_NE(f.node, nullptr);
    Cpu cpu;
    ASSERT_TRUE(cpu.initFromWvf(f.node, "sRGB,E", 1));
    Textures decoder;
    ASSERT_TRUE(decoder.initFromCPUDecoder(f.node, &cpu, 1));

    EngineFlags e;
    e.lightKind = 4;

    const float camera[3] = {0.25f, 0.15f, 1.6f};
    float light[3] = {0.15f, -0.1f, 0.95f};
    const float norm = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (float& c : light)
        c /= norm;

    std::vector<float> pixels;
    {
        EngineProgram program;
        const Verdict linked = program.link(mainProgram(e, decoder.getShaderSource()));
        ASSERT_TRUE(linked.ok) << linked.log;
        quadgl::FloatTarget target(kBtfSize, kBtfSize);
        ASSERT_TRUE(target.complete());
        for (int i = 0; i < decoder.getNumTextures(); ++i)
            program.addTexture(decoder.getTexture(i));
        program.setUniforms(decoder.uniforms());
        program.setIdentityColourAndCamera(camera);
        const float white[3] = {1.0f, 1.0f, 1.0f};
        program.setDirectionalLight(light, white);
        quadgl::drawQuad();
        pixels = target.read();
    }

    // The CPU colour at each pixel centre's view direction (the same for all
    // of them but for the interpolation weights' sums).
    int bad = 0;
    std::string first;
    for (int y = 0; y < kBtfSize; ++y)
        for (int x = 0; x < kBtfSize; ++x) {
            const float p[3] = {(x + 0.5f) / (kBtfSize / 2) - 1.0f, (y + 0.5f) / (kBtfSize / 2) - 1.0f, 0.0f};
            float view[3] = {camera[0] - p[0], camera[1] - p[1], camera[2] - p[2]};
            const float len = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
            for (float& c : view)
                c /= len;
            float rgb[3];
            const float uv[2] = {0.5f, 0.5f};
            cpu.eval(rgb, nullptr, light, view, uv);
            for (int c = 0; c < 3; ++c) {
                const float got = pixels[std::size_t((y * kBtfSize + x) * 4 + c)];
                // Half values carry 2^-11 relative error into each of the
                // factors' products; Y enters squared and cubed.
                if (std::abs(got - rgb[c]) > 1e-2f * (1.0f + std::abs(rgb[c])) && bad++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                            std::to_string(got) + " vs " + std::to_string(rgb[c]);
            }
        }
    EXPECT_EQ(bad, 0) << first;
}

} // namespace

TEST(FactorizedBtfRendering, EqualAngularRowsRenderTheCpuColour)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    // Full matrix: 16 Y factors fill 2 x 2 component tiles, all of which the
    // shader reads. Per view: the shader reads 8 Y factors, so the file
    // holds 8 and the CPU decoder sums the same ones.
    btftest::writeBtfFiles({{"dfmf", "ky=16 uniform=1 variant=SqrtY"}, {"dpvf", "ky=8 uniform=1 variant=SqrtY"}});
    expectRenderOfEqualRowsIsTheCpuColour<LUMERIX::decode::DfmfCPU, LUMERIX::decode::DfmfTextures>(
        "dfmf", "ky=16 uniform=1 variant=SqrtY");
    expectRenderOfEqualRowsIsTheCpuColour<LUMERIX::decode::DpvfCPU, LUMERIX::decode::DpvfTextures>(
        "dpvf", "ky=8 uniform=1 variant=SqrtY");
}
