#pragma once
// SVBRDF fragment programs assembled as the engine assembles them: the version
// line, the engine's scene defines (light counts, ambient, cube map) with the
// prefiltered-map defines, the engine's shared fragment code, the scene's own
// lighting code (joinLightingSource, without shadow techniques), the
// decoder's text and the entry point calling shade_btf. Each program is
// judged by two compilers: glslangValidator (the Khronos reference front end)
// and Mesa's llvmpipe, which compiles and links it with a vertex stage that
// feeds the varyings. Programs that are drawn go through the engine's own
// program, texture and uniform code (EngineProgram). The bodies are compiled
// once, in the test fixture library.

#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/utils/GLSLShader.h>

#include <LUMERIX/decode/core/DecodedTexture.h>

#include "TestSupport.h"

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::mview {
class GLTexture;
}

namespace svbrdftest {

// What the engine decides about a program.
struct EngineFlags {
    bool prefilteredDiffuse = false;
    bool prefilteredGauss = false;
    bool cubeMap = false;
    bool ambient = false;
    int lightKind = 4; // 0 point, 1 spot, 2 surfel, 3 quad, 4 directional
    // Spectral rendering: the material's colour goes through the Mspec
    // matrices, without the hue-shift stage's clamp of negative components.
    bool spectral = false;
};

std::string describe(const EngineFlags& e);

// The engine's prefix (version line, scene defines, shared fragment code)
// with the prefiltered-map defines after the version line.
std::string frame(const EngineFlags& e);

// The main program: frame, lighting, decoder text, entry point.
std::string mainProgram(const EngineFlags& e, const std::string& decoderText);

// The shadow stage: version line for its text, shared code, alpha-test text.
std::string alphaTestProgram(const std::string& alphaText);

struct Verdict {
    bool ok = false;
    std::string log;
};

Verdict glslang(const std::string& fragment);

// The same for many fragments in one run of the validator, one verdict per
// fragment in their order: each run spends most of its time setting up the
// language's built-in declarations, a fragment only a little more.
std::vector<Verdict> glslangAll(const std::vector<std::string>& fragments);

const char* vertexStage();

GLuint compileStage(GLenum type, const std::string& text, Verdict& v);

// Compiles and links on the current context; the linked program is handed
// out through `program` when asked for, else deleted.
Verdict mesa(const std::string& fragment, GLuint* program = nullptr);

// A decoder's program drawn through the engine's code: GLSLShaderProgram
// compiles and links the fragment text with vertexStage(), each decoded
// texture becomes a GLTexture through setFromDecodedTexture and is bound to
// the sampler of its name on the next unit, and setUniformsFromPropertyMap
// uploads the decoder's values.
class EngineProgram {
public:
    EngineProgram();
    ~EngineProgram();
    EngineProgram(const EngineProgram&) = delete;
    EngineProgram& operator=(const EngineProgram&) = delete;

    // Compiles, links and binds; the verdict carries the driver's report.
    Verdict link(const std::string& fragment);
    void addTexture(const LUMERIX::decode::DecodedTexture& record);
    void setUniforms(const LUMERIX::decode::ShaderParameterMap& values);
    // One directional light as the scene uploads it: the unit direction
    // towards the light and its irradiance.
    void setDirectionalLight(const float direction[3], const float irradiance[3]);
    // The identity for both colour matrices (and, in spectral programs, Mspec
    // matrices that keep each colour component) and the eye at `camera`.
    void setIdentityColourAndCamera(const float camera[3]);
    GLint location(const std::string& name);
    GLuint id() const;

private:
    LUMERIX::mview::GLSLShader m_vertex;
    LUMERIX::mview::GLSLShader m_fragment;
    LUMERIX::mview::GLSLShaderProgram m_program;
    std::vector<std::unique_ptr<LUMERIX::mview::GLTexture>> m_textures;
};

// Compilers space the tokens of an #error message differently.
std::string withoutBlanks(const std::string& text);

bool mentions(const std::string& log, const std::string& message);

} // namespace svbrdftest
