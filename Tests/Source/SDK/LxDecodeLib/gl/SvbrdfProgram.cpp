// The SVBRDF programs' bodies, compiled once for the decoders' GL suites.
#include "SvbrdfProgram.h"

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/materials/GLSLSources.h>

#include "TestSupport.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace svbrdftest {

// The scene's lighting code as far as the SVBRDF texts use it. Every light
// kind reads one direction (towards the light, world space) and one
// irradiance from the arrays below, indexed by its kind (point, spot,
// surfel, quad, directional).
const char* lightingStandIn()
{
    return R"GLSL(
struct Light {
    vec3 direction;
    vec3 irradiance;
    vec3 unshadowed_irradiance;
    float size;
};
uniform vec3 v_test_light_dirs[5];
uniform vec3 v_test_light_irradiances[5];
#if NUM_QUAD_LIGHTS > 0
uniform vec3 v_quadlight_vertices[4 * NUM_QUAD_LIGHTS];
uniform vec3 v_quadlight_radiances[NUM_QUAD_LIGHTS];
#endif
#ifdef HAS_AMBIENT
uniform vec3 v_ambient_radiance;
#endif
float hsSolidAngle(vec3 a, vec3 b, vec3 c)
{
    return atan(dot(a, cross(b, c)), 1.0 + dot(a, b) + dot(a, c) + dot(b, c));
}
float quadLightIrradianceFactor(int i, vec3 P, vec3 N) { return 1.0; }
float getGlobalShadow(vec3 P, vec3 N) { return 1.0; }
Light testLight(int kind)
{
    Light l;
    l.direction = normalize(v_test_light_dirs[kind]);
    l.irradiance = v_test_light_irradiances[kind];
    l.unshadowed_irradiance = l.irradiance;
    l.size = 0.0;
    return l;
}
Light extractPointLightParams(int i, vec3 normal) { return testLight(0); }
Light extractSpotLightParams(int i, vec3 normal) { return testLight(1); }
Light extractSurfelLightParams(int i, vec3 normal) { return testLight(2); }
Light extractDirLightParams(int i, vec3 normal) { return testLight(4); }
)GLSL";
}

std::string describe(const EngineFlags& e)
{
    static const char* const kinds[] = {"point", "spot", "surfel", "quad", "directional"};
    std::string s = std::string(kinds[e.lightKind]) + " light";
    if (e.prefilteredDiffuse)
        s += ", prefiltered diffuse";
    if (e.prefilteredGauss)
        s += ", prefiltered Gaussian";
    if (e.cubeMap)
        s += ", cube map";
    if (e.ambient)
        s += ", ambient";
    return s;
}

// The engine's prefix (version line, scene defines, shared fragment code)
// with the prefiltered-map defines after the version line.
std::string frame(const EngineFlags& e)
{
    LUMERIX::mview::RenderSettings settings;
    settings.hasAmbient = e.ambient;
    settings.environmentLighting = e.cubeMap;
    LUMERIX::mview::FragmentPreamble preamble;
    preamble.lights.counts[static_cast<std::size_t>(e.lightKind)] = 1;
    preamble.hasEnvironmentCubeMap = e.cubeMap;
    std::string text = LUMERIX::mview::fragmentStagePrefix(settings, preamble);
    std::string maps;
    if (e.prefilteredDiffuse)
        maps += "#define USE_PREFILTERED_DIFFUSE_ENVMAP\n";
    if (e.prefilteredGauss)
        maps += "#define USE_PREFILTERED_GAUSS_ENVMAPS\n";
    text.insert(text.find('\n') + 1, maps);
    return text;
}

// The main program: frame, lighting, decoder text, entry point.
std::string mainProgram(const EngineFlags& e, const std::string& decoderText)
{
    return frame(e) + lightingStandIn() + "\n" + decoderText + "\nvoid main() { shade_btf(); }\n";
}

// The shadow stage: version line for its text, shared code, alpha-test text.
std::string alphaTestProgram(const std::string& alphaText)
{
    return LUMERIX::mview::versionLine(alphaText) + LUMERIX::mview::sharedFragmentCode + alphaText;
}

Verdict glslang(const std::string& fragment)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("program.frag");
    std::ofstream(path) << fragment;
    const auto r = lxtest::runCommand("glslangValidator -S frag '" + path + "' 2>&1");
    return {r.exitCode == 0, r.output};
}

const char* vertexStage()
{
    return R"GLSL(#version 400
in vec3 position;
out vec3 v_tangent_world;
out vec3 v_pos_world;
out vec3 v_normal_world;
out vec3 texCoord;
void main()
{
    v_pos_world = position;
    v_normal_world = vec3(0.0, 0.0, 1.0);
    v_tangent_world = vec3(1.0, 0.0, 0.0);
    texCoord = vec3(0.5 * position.xy + 0.5, 0.0);
    gl_Position = vec4(position.xy, 0.0, 1.0);
}
)GLSL";
}

GLuint compileStage(GLenum type, const std::string& text, Verdict& v)
{
    const GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    v.log += log;
    if (!status) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Compiles and links on the current context; the linked program is handed
// out through `program` when asked for, else deleted.
Verdict mesa(const std::string& fragment, GLuint* program)
{
    Verdict v;
    const GLuint vs = compileStage(GL_VERTEX_SHADER, vertexStage(), v);
    const GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment, v);
    if (!vs || !fs) {
        glDeleteShader(vs);
        glDeleteShader(fs);
        return v;
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glBindAttribLocation(p, 0, "position");
    glLinkProgram(p);
    GLint status = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &status);
    GLint length = 0;
    glGetProgramiv(p, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(p, length, nullptr, log.data());
    v.log += log;
    glDeleteShader(vs);
    glDeleteShader(fs);
    v.ok = status != 0;
    if (v.ok && program)
        *program = p;
    else
        glDeleteProgram(p);
    return v;
}

// Compilers space the tokens of an #error message differently.
std::string withoutBlanks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

bool mentions(const std::string& log, const std::string& message)
{
    return withoutBlanks(log).find(withoutBlanks(message)) != std::string::npos;
}

} // namespace svbrdftest
