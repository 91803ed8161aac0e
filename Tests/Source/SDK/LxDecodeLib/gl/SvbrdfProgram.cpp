// The SVBRDF programs' bodies, compiled once for the decoders' GL suites.
#include "SvbrdfProgram.h"

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/core/LightingCode.h>
#include <LUMERIX/mview/materials/GLSLSources.h>
#include <LUMERIX/mview/materials/PropertyMap.h>
#include <LUMERIX/mview/utils/DecodedTextureGL.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

namespace svbrdftest {

// Builds SVBRDF fragment programs as text and has them judged or drawn. The main program grows
// from frame() through the lighting code and the decoder's text to an entry point, while the
// alpha-test program has its own short assembly. Finished text goes either to glslang(),
// glslangAll() or mesa(), which return a Verdict with the compiler's log, or to an EngineProgram
// that draws with it. mesa() and EngineProgram work on the current GL context. An EngineProgram is
// linked first, since uniform locations exist only in a linked program, and takes its textures and
// uniforms afterwards.
std::string describe(const EngineFlags& e)
{
    // The order follows the numbers of lightKind, so 4 reads "directional". A kind outside 0 to 4
    // must not get here, as it indexes the array directly.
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
    if (e.spectral)
        s += ", spectral";
    return s;
}

// The engine's prefix (version line, scene defines, shared fragment code)
// with the prefiltered-map defines after the version line.
std::string frame(const EngineFlags& e)
{
    LUMERIX::mview::RenderSettings settings;
    settings.hasAmbient = e.ambient;
    settings.environmentLighting = e.cubeMap;
    settings.spectralRendering = e.spectral;
    LUMERIX::mview::FragmentPreamble preamble;
    // One light of the chosen kind; the counts of the other kinds keep the preamble's defaults.
    preamble.lights.counts[static_cast<std::size_t>(e.lightKind)] = 1;
    preamble.hasEnvironmentCubeMap = e.cubeMap;
    std::string text = LUMERIX::mview::fragmentStagePrefix(settings, preamble);
    std::string maps;
    if (e.prefilteredDiffuse)
        maps += "#define USE_PREFILTERED_DIFFUSE_ENVMAP\n";
    if (e.prefilteredGauss)
        maps += "#define USE_PREFILTERED_GAUSS_ENVMAPS\n";
    // GLSL wants #version ahead of everything but comments and blanks, so the defines go right
    // behind the first newline. They still stand before the shared code, whose #ifdefs could not
    // see them otherwise.
    text.insert(text.find('\n') + 1, maps);
    return text;
}

// The main program: frame, lighting, decoder text, entry point.
std::string mainProgram(const EngineFlags& e, const std::string& decoderText)
{
    // The decoder's text has to define shade_btf. The newline before main keeps a last line
    // without a line end, perhaps a // comment or a directive, from swallowing the entry point.
    return frame(e) + LUMERIX::mview::joinLightingSource(std::string()) + "\n" + decoderText +
           "\nvoid main() { shade_btf(); }\n";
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
    // The unnamed stream closes at the end of this statement, so the whole text is on disk before
    // the validator opens it.
    std::ofstream(path) << fragment;
    // The validator's exit code alone decides ok; 2>&1 brings its error stream into the log as
    // well.
    const auto r = lxtest::runCommand("glslangValidator -S frag '" + path + "' 2>&1");
    return {r.exitCode == 0, r.output};
}

std::vector<Verdict> glslangAll(const std::vector<std::string>& fragments)
{
    std::vector<lxtest::ShaderText> shaders;
    for (const std::string& fragment : fragments)
        shaders.push_back({fragment, "frag"});
    std::vector<Verdict> verdicts;
    for (const lxtest::ShaderVerdict& v : lxtest::glslangVerdicts(shaders))
        verdicts.push_back({v.ok, v.log});
    return verdicts;
}

const char* vertexStage()
{
    // The outputs pair with the fragment stage's inputs by name and type. The surface is flat,
    // facing +z with its tangent along +x, and the corner (-1, -1) gets texture coordinate (0, 0)
    // while (1, 1) gets (1, 1). #version opens the literal directly, without a leading newline.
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

// Appends the stage's log to v and leaves v.ok alone, since only the link decides it. A failed
// stage is deleted here and comes back as 0; otherwise the caller owns the shader.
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
    // GL counts the terminating zero in the length and reports 0 when there is no log, so the
    // buffer holds at least one character. That zero stays in the string, so v.log can contain
    // zero bytes between two reports.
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
    // Compiled even when the vertex stage has failed, so the log carries both reports.
    const GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment, v);
    if (!vs || !fs) {
        // glDeleteShader ignores 0, so the stage that failed needs no check of its own.
        glDeleteShader(vs);
        glDeleteShader(fs);
        return v;
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Attribute locations take effect at the next link, so this has to come before glLinkProgram.
    glBindAttribLocation(p, 0, "position");
    glLinkProgram(p);
    GLint status = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &status);
    GLint length = 0;
    glGetProgramiv(p, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(p, length, nullptr, log.data());
    v.log += log;
    // Attached shaders are only marked for deletion here and go away together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    v.ok = status != 0;
    // After a failed link *program keeps its old value, so callers read it only when ok is true.
    if (v.ok && program)
        *program = p;
    else
        glDeleteProgram(p);
    return v;
}

EngineProgram::EngineProgram() : m_vertex(GL_VERTEX_SHADER), m_fragment(GL_FRAGMENT_SHADER)
{
    // Has to match the one input that vertexStage() declares.
    m_program.attributeNames = {"position"};
}

EngineProgram::~EngineProgram()
{
    // These are GL calls, so the context must still be current when the object is destroyed.
    m_program.release();
    for (auto& texture : m_textures)
        texture->release();
    glUseProgram(0);
}

Verdict EngineProgram::link(const std::string& fragment)
{
    Verdict v;
    m_vertex.source = vertexStage();
    m_fragment.source = fragment;
    m_program.setVertexShader(&m_vertex);
    m_program.setFragmentShader(&m_fragment);
    // An exception from linking or binding ends as text in the log with ok still false, so the
    // caller sees a failed verdict.
    try {
        m_program.link(v.log);
        m_program.bind();
        v.ok = m_program.programId() != 0;
    } catch (const std::exception& e) {
        v.log += e.what();
    }
    return v;
}

void EngineProgram::addTexture(const LUMERIX::decode::DecodedTexture& record)
{
    auto texture = std::make_unique<LUMERIX::mview::GLTexture>();
    // A record that gives no texture takes no unit, so the units of the others stay consecutive.
    if (!LUMERIX::mview::setFromDecodedTexture(*texture, record))
        return;
    texture->createGL();
    // The count of textures held so far is the next free unit: the first goes to unit 0, the
    // second to unit 1. The push_back must therefore follow.
    m_program.bindTextures(record.name, texture->target(), GL_TEXTURE0 + static_cast<GLenum>(m_textures.size()),
                           texture->textureId());
    m_textures.push_back(std::move(texture));
}

void EngineProgram::setUniforms(const LUMERIX::decode::ShaderParameterMap& values)
{
    LUMERIX::mview::setUniformsFromPropertyMap(m_program, values);
}

void EngineProgram::setDirectionalLight(const float direction[3], const float irradiance[3])
{
    // Writes element 0 only, which suits a program built for a single directional light.
    m_program.setUniform(location("v_dirlight_dirs[0]"), std::array<float, 3>{direction[0], direction[1], direction[2]});
    m_program.setUniform(location("v_dirlight_irradiances[0]"),
                         std::array<float, 3>{irradiance[0], irradiance[1], irradiance[2]});
}

void EngineProgram::setIdentityColourAndCamera(const float camera[3])
{
    const std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    m_program.setUniform("m33_mat_to_rspace", identity, false);
    m_program.setUniform("m33_light_to_rspace", identity, false);
    // Spectral programs: component c of the result is the material's c times
    // the light's c.
    m_program.setUniform("Mspec_X", std::array<float, 9>{1, 0, 0, 0, 0, 0, 0, 0, 0}, false);
    m_program.setUniform("Mspec_Y", std::array<float, 9>{0, 0, 0, 0, 1, 0, 0, 0, 0}, false);
    m_program.setUniform("Mspec_Z", std::array<float, 9>{0, 0, 0, 0, 0, 0, 0, 0, 1}, false);
    m_program.setUniform(location("v4_center_of_proj"), std::array<float, 4>{camera[0], camera[1], camera[2], 1.0f});
}

GLint EngineProgram::location(const std::string& name)
{
    return m_program.uniformLocation(name);
}

GLuint EngineProgram::id() const
{
    return m_program.programId();
}

// Compilers space the tokens of an #error message differently.
std::string withoutBlanks(const std::string& text)
{
    std::string out;
    // The cast matters for bytes above 127, as in UTF-8 text: a negative char is undefined input
    // for isspace.
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// Both sides lose their blanks, so "a b" is also found in "ab". An empty message is found in every
// log.
bool mentions(const std::string& log, const std::string& message)
{
    return withoutBlanks(log).find(withoutBlanks(message)) != std::string::npos;
}

} // namespace svbrdftest
