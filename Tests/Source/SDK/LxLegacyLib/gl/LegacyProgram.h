#pragma once
// A legacy decoder's GLSL text inside the engine's frame for the program
// tests: judged by glslangValidator and Mesa's llvmpipe, and drawn on the
// flat quad with the decoder's textures and uniforms under one white
// directional light. The decoders (dfmf, pvf, svbrdf) share no base class,
// so the helpers take any of them.

#include "../../LxDecodeLib/gl/QuadRendering.h"
#include "../../LxDecodeLib/gl/SvbrdfProgram.h"

#include <LUMERIX/legacy/DecodeWrapper.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace legacygl {

// The decoder's text in the engine's frame with the scene's lights of
// `lightKind` (svbrdftest::EngineFlags).
template <class Decoder>
std::string programOf(Decoder& decoder, int lightKind)
{
    namespace bd = LUMERIX::legacy::btfdecode;
    svbrdftest::EngineFlags e;
    e.lightKind = lightKind;
    return svbrdftest::mainProgram(e, decoder.getShaderSource(bd::RENDER_GLSL));
}

// glslangValidator and the driver both accept the decoder's text with the
// scene's lights of `lightKind`.
template <class Decoder>
void expectCompilesAndLinks(Decoder& decoder, int lightKind)
{
    const std::string program = programOf(decoder, lightKind);
    const svbrdftest::Verdict reference = svbrdftest::glslang(program);
    EXPECT_TRUE(reference.ok) << reference.log;
    const svbrdftest::Verdict driver = svbrdftest::mesa(program);
    EXPECT_TRUE(driver.ok) << driver.log;
}

// The `size` x `size` float pixels of the quad drawn with the decoder's
// program, seen from `camera` under a white directional light from `light`;
// `spectral` renders without the hue-shift stage.
template <class Decoder>
std::vector<float> renderQuad(Decoder& decoder, int size, const float camera[3], const float light[3],
                              bool spectral = false)
{
    namespace bd = LUMERIX::legacy::btfdecode;
    svbrdftest::EngineFlags e;
    e.lightKind = 4;
    e.spectral = spectral;
    svbrdftest::EngineProgram program;
    const svbrdftest::Verdict linked = program.link(svbrdftest::mainProgram(e, decoder.getShaderSource(bd::RENDER_GLSL)));
    EXPECT_TRUE(linked.ok) << linked.log;
    quadgl::FloatTarget target(size, size);
    EXPECT_TRUE(target.complete());
    bd::ShaderParameterMap parameters;
    for (unsigned i = 0; i < decoder.getNumTextures(bd::RENDER_GLSL); ++i) {
        LUMERIX::decode::DecodedTexture t;
        decoder.getTexture(i, bd::RENDER_GLSL, t, parameters);
        program.addTexture(t);
    }
    decoder.getShaderParameters(parameters, bd::RENDER_GLSL);
    program.setUniforms(parameters);
    program.setIdentityColourAndCamera(camera);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    program.setDirectionalLight(light, white);
    quadgl::drawQuad();
    return target.read();
}

} // namespace legacygl
