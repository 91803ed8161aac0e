#pragma once
// SVBRDF fragment programs assembled as the engine assembles them: the version
// line, the engine's scene defines (light counts, ambient, cube map) with the
// prefiltered-map defines, the engine's shared fragment code, a stand-in for
// the scene's lighting code (the light record, the light extraction functions,
// the global shadow and the quad-light helpers), the decoder's text and the
// entry point calling shade_btf. Each program is judged by two compilers:
// glslangValidator (the Khronos reference front end) and Mesa's llvmpipe,
// which compiles and links it with a vertex stage that feeds the varyings.
// The bodies are compiled once, in the test fixture library.

#include <LUMERIX/mview/core/HiddenContext.h>

#include "TestSupport.h"

#include <GL/glew.h>

#include <string>

namespace svbrdftest {

// The scene's lighting code as far as the SVBRDF texts use it. Every light
// kind reads one direction (towards the light, world space) and one
// irradiance from the arrays below, indexed by its kind (point, spot,
// surfel, quad, directional).
const char* lightingStandIn();

// What the engine decides about a program.
struct EngineFlags {
    bool prefilteredDiffuse = false;
    bool prefilteredGauss = false;
    bool cubeMap = false;
    bool ambient = false;
    int lightKind = 4; // 0 point, 1 spot, 2 surfel, 3 quad, 4 directional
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

const char* vertexStage();

GLuint compileStage(GLenum type, const std::string& text, Verdict& v);

// Compiles and links on the current context; the linked program is handed
// out through `program` when asked for, else deleted.
Verdict mesa(const std::string& fragment, GLuint* program = nullptr);

// Compilers space the tokens of an #error message differently.
std::string withoutBlanks(const std::string& text);

bool mentions(const std::string& log, const std::string& message);

} // namespace svbrdftest
