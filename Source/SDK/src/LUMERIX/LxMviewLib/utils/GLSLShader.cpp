/*
 * Compiles GLSL stages, links them into a program and sets the program's uniforms and textures.
 * The program points to its stages but does not delete them. Exchanging a stage drops the linked
 * program, and the next bind links again, which compiles the attached stages from their source
 * once more. Linking also reads back the active attributes and uniforms and writes a text report.
 * The uniform setters act on the program in use, so bind has to come before them.
 */
#include <LUMERIX/mview/utils/GLSLShader.h>

#include <LUMERIX/mview/utils/GLError.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <GL/glew.h>

#include "GLNames.h"

#include <stdexcept>

namespace LUMERIX::mview {

// The names serve reports and error texts and are not all GLSL keywords: GL_INT_VEC2 gives "int2",
// not "ivec2".
const char* typeName(unsigned int type)
{
    switch (type) {
    case GL_INT: return "int";
    case GL_FLOAT: return "float";
    case GL_FLOAT_VEC2: return "vec2";
    case GL_FLOAT_VEC3: return "vec3";
    case GL_FLOAT_VEC4: return "vec4";
    case GL_INT_VEC2: return "int2";
    case GL_INT_VEC3: return "int3";
    case GL_INT_VEC4: return "int4";
    case GL_BOOL: return "bool";
    case GL_BOOL_VEC2: return "bool2";
    case GL_BOOL_VEC3: return "bool3";
    case GL_BOOL_VEC4: return "bool4";
    case GL_FLOAT_MAT2: return "mat2";
    case GL_FLOAT_MAT3: return "mat3";
    case GL_FLOAT_MAT4: return "mat4";
    case GL_SAMPLER_1D: return "sampler1D";
    case GL_SAMPLER_2D: return "sampler2D";
    case GL_SAMPLER_3D: return "sampler3D";
    case GL_SAMPLER_CUBE: return "samplerCube";
    case GL_SAMPLER_2D_SHADOW: return "sampler2DShadow";
    case GL_SAMPLER_2D_ARRAY: return "sampler2DArray";
    case GL_SAMPLER_CUBE_SHADOW: return "samplerCubeShadow";
    case GL_VERTEX_SHADER: return "vertex shader";
    case GL_FRAGMENT_SHADER: return "fragment shader";
    case GL_GEOMETRY_SHADER: return "geometry shader";
    case GL_TESS_CONTROL_SHADER: return "tessellation control shader";
    case GL_TESS_EVALUATION_SHADER: return "tessellation evaluation shader";
    default: return "unknown";
    }
}

// A float array of 8 elements named weights gives "float[8] weights".
std::string describeVariable(const ActiveVariable& variable)
{
    std::string text = typeName(variable.type);
    if (variable.isArray)
        text += "[" + std::to_string(variable.size) + "]";
    return text + " " + variable.name;
}

// GL may report an array as its first element, such as "weights[0]". The suffix is cut from the
// name but remembered, so an array of size 1 still counts as an array.
ActiveVariable makeActiveVariable(const std::string& reportedName, int size, unsigned int type)
{
    ActiveVariable v;
    v.name = reportedName;
    bool suffix = false;
    // The length test comes first because size() - 3 would wrap around for a shorter name.
    if (v.name.size() >= 3 && v.name.compare(v.name.size() - 3, 3, "[0]") == 0) {
        v.name.erase(v.name.size() - 3);
        suffix = true;
    }
    v.size = size;
    v.type = type;
    v.isArray = size > 1 || suffix;
    return v;
}

// --- GLSLShader --------------------------------------------------------------

GLSLShader::GLSLShader(unsigned int type) : m_type(type) {}

GLSLShader::~GLSLShader()
{
    // A shader that was never compiled holds no name and needs no context here.
    if (m_name != 0)
        gl::checkContextForDelete("GLSLShader");
    release();
}

void GLSLShader::release()
{
    // GLEW's function pointers are null until it has been initialised, hence the test of
    // glIsShader itself before the call.
    if (m_name != 0 && glIsShader && glIsShader(m_name))
        glDeleteShader(m_name);
    m_name = 0;
}

// Starts over each time: the old shader object is released and a new one is made from the current
// source. The compiler's messages are appended to log, so the caller passes an empty string to get
// only this run. The returned name still belongs to this object, and a failed compile deletes it
// and throws with the log.
unsigned int GLSLShader::compile(std::string& log)
{
    release();
    if (!glCreateShader)
        throw std::runtime_error("GLSLShader: Required OpenGL extensions not available");
    glGetError();
    m_name = glCreateShader(m_type);
    checkGLError("glCreateShader");
    if (m_name == 0)
        throw std::runtime_error(std::string("Cannot create ") + typeName(m_type));
    const GLchar* text = source.c_str();
    // With the length given, GL does not search for a terminating zero.
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(m_name, 1, &text, &length);
    checkGLError("Setting shader source");
    glCompileShader(m_name);
    checkGLError("Compiling shader");
    GLint status = GL_FALSE, logLength = 0;
    glGetShaderiv(m_name, GL_COMPILE_STATUS, &status);
    glGetShaderiv(m_name, GL_INFO_LOG_LENGTH, &logLength);
    // The reported length counts the terminating zero and written does not, so the second resize
    // cuts it off.
    if (logLength > 0) {
        std::string buffer(static_cast<std::size_t>(logLength), '\0');
        GLsizei written = 0;
        glGetShaderInfoLog(m_name, logLength, &written, buffer.data());
        buffer.resize(static_cast<std::size_t>(written));
        log += buffer;
    }
    // The log has to be fetched before this point, because it goes away with the shader object.
    if (status != GL_TRUE) {
        release();
        throw std::runtime_error(std::string("Cannot compile ") + typeName(m_type) + ": " + log);
    }
    return m_name;
}

// --- GLSLShaderProgram -------------------------------------------------------

namespace {

// Indents each line by four spaces to sit under its heading in the report. An empty log adds
// nothing.
void appendLogLines(std::string& report, const std::string& log)
{
    if (log.empty())
        return;
    for (const std::string& line : utils::splitString(log, "\n"))
        report += "    " + line + "\n";
}

} // namespace

GLSLShaderProgram::GLSLShaderProgram() = default;

GLSLShaderProgram::~GLSLShaderProgram()
{
    if (m_program != 0)
        gl::checkContextForDelete("GLSLShaderProgram");
    unlink();
}

// The setters store the stage and unlink, so a program made from the old stages cannot be bound
// again. Null takes a stage away, though link refuses to run without a vertex shader. Setting the
// same shader again also unlinks, so its source is compiled anew at the next link.
void GLSLShaderProgram::setVertexShader(GLSLShader* s) { m_vertex = s; unlink(); }
void GLSLShaderProgram::setFragmentShader(GLSLShader* s) { m_fragment = s; unlink(); }
void GLSLShaderProgram::setTessControlShader(GLSLShader* s) { m_tessControl = s; unlink(); }
void GLSLShaderProgram::setTessEvaluationShader(GLSLShader* s) { m_tessEvaluation = s; unlink(); }
void GLSLShaderProgram::setGeometryShader(GLSLShader* s) { m_geometry = s; unlink(); }

void GLSLShaderProgram::unlink()
{
    if (m_program != 0) {
        glDeleteProgram(m_program);
        m_program = 0;
    }
    // Locations hold for one linked program only, so the cache goes with it.
    m_locations.clear();
}

// Compiles the attached stages, attaches them, links, then reads back the variables and writes the
// report. If a stage fails to compile, the exception leaves before a program is made and report
// keeps its old text. If the link itself fails, report is filled first and its text is also part
// of the exception.
void GLSLShaderProgram::link(std::string& report)
{
    if (!m_vertex)
        throw std::runtime_error("ShaderProgram: Requires at least a vertex shader!");
    unlink();

    std::string vertexLog, fragmentLog, geometryLog, tessControlLog, tessEvaluationLog;
    m_vertex->compile(vertexLog);
    if (m_fragment)
        m_fragment->compile(fragmentLog);
    if (m_geometry)
        m_geometry->compile(geometryLog);
    if (m_tessControl)
        m_tessControl->compile(tessControlLog);
    if (m_tessEvaluation)
        m_tessEvaluation->compile(tessEvaluationLog);

    glGetError();
    m_program = glCreateProgram();
    checkGLError("Create shader program");
    glAttachShader(m_program, m_vertex->shaderId());
    checkGLError("Attach vertex shader to shader program");
    if (m_fragment) {
        glAttachShader(m_program, m_fragment->shaderId());
        checkGLError("Attach fragment shader to shader program");
    }
    if (m_geometry) {
        glAttachShader(m_program, m_geometry->shaderId());
        checkGLError("Attach geometry shader to shader program");
    }
    if (m_tessControl) {
        glAttachShader(m_program, m_tessControl->shaderId());
        checkGLError("Attach tessellation control shader to shader program");
    }
    if (m_tessEvaluation) {
        glAttachShader(m_program, m_tessEvaluation->shaderId());
        checkGLError("Attach tessellation evaluation shader to shader program");
    }
    // The hint takes effect at link time, so it is set before glLinkProgram. The pointer is null
    // where the extension is absent, and then the step is skipped.
    if (glProgramParameteriARB)
        glProgramParameteriARB(m_program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    // An attribute's index in attributeNames becomes its location, so the third name gets location
    // 2. Such bindings count only from the next link on, which is why they come before it.
    for (std::size_t i = 0; i < attributeNames.size(); ++i)
        glBindAttribLocation(m_program, static_cast<GLuint>(i), attributeNames[i].c_str());

    glGetError();
    glLinkProgram(m_program);
    // This finds misuse of the call only. Stages that do not fit together raise no GL error and
    // show up in GL_LINK_STATUS below.
    checkGLError("Cannot link shader program");

    GLint status = GL_FALSE, logLength = 0, uniformCount = 0, binaryLength = 0, attributeCount = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &status);
    glGetProgramiv(m_program, GL_INFO_LOG_LENGTH, &logLength);
    glGetProgramiv(m_program, GL_ACTIVE_UNIFORMS, &uniformCount);
    glGetProgramiv(m_program, GL_PROGRAM_BINARY_LENGTH, &binaryLength);
    glGetProgramiv(m_program, GL_ACTIVE_ATTRIBUTES, &attributeCount);

    // Fills one table from GL's list of active variables, in index order. Names longer than 127
    // characters are cut to fit the buffer.
    auto readVariables = [this](std::vector<ActiveVariable>& table, GLint count, bool uniforms) {
        table.clear();
        for (GLint i = 0; i < count; ++i) {
            GLchar name[128] = {};
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            if (uniforms)
                glGetActiveUniform(m_program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
            else
                glGetActiveAttrib(m_program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
            table.push_back(makeActiveVariable(std::string(name, static_cast<std::size_t>(length)), size, type));
        }
    };
    readVariables(m_attributes, attributeCount, false);
    readVariables(m_uniforms, uniformCount, true);

    std::string text;
    text += "Link status: " + std::to_string(status) + "\n";
    text += "  Binary length: " + std::to_string(binaryLength) + "\n";
    text += "  Vertex shader compile info:\n";
    appendLogLines(text, vertexLog);
    if (m_fragment) {
        text += "  Fragment shader compile info:\n";
        appendLogLines(text, fragmentLog);
    }
    if (m_geometry) {
        text += "  Geometry shader compile info:\n";
        appendLogLines(text, geometryLog);
    }
    if (m_tessEvaluation) {
        text += "  Tessellation evaluation shader compile info:\n";
        appendLogLines(text, tessEvaluationLog);
    }
    if (m_tessControl) {
        text += "  Tessellation control shader compile info:\n";
        appendLogLines(text, tessControlLog);
    }
    text += "  Active uniforms: " + std::to_string(uniformCount) + "\n";
    for (std::size_t i = 0; i < m_uniforms.size(); ++i)
        text += "    " + std::to_string(i) + ": " + describeVariable(m_uniforms[i]) + "\n";
    text += "  Active attributes: " + std::to_string(attributeCount) + "\n";
    for (std::size_t i = 0; i < m_attributes.size(); ++i)
        text += "    " + std::to_string(i) + ": " + describeVariable(m_attributes[i]) + "\n";
    // The length includes the terminating zero here too, so a log with nothing but that zero ends
    // up empty and gets no heading.
    if (logLength > 0) {
        std::string programLog(static_cast<std::size_t>(logLength), '\0');
        GLsizei written = 0;
        glGetProgramInfoLog(m_program, logLength, &written, programLog.data());
        programLog.resize(static_cast<std::size_t>(written));
        if (!programLog.empty()) {
            text += "  Linker info:\n";
            appendLogLines(text, programLog);
        }
    }
    // Handed over before the status test, so the caller has the report even when the next step
    // throws.
    report = text;
    m_locations.clear();
    if (status != GL_TRUE)
        throw std::runtime_error("Cannot link shader program: " + report);
}

// Links on first use and drops the report, but if the link fails, the exception still carries its
// text.
void GLSLShaderProgram::bind()
{
    if (m_program == 0) {
        std::string scratch;
        link(scratch);
    }
    glGetError();
    glUseProgram(m_program);
    checkGLError("glUseProgram:");
}

// Leaves no program in use, and does not go back to one that was in use before bind.
void GLSLShaderProgram::release()
{
    glUseProgram(0);
}

// A name that the program lacks gives -1, which is cached as well, so repeated misses do not ask
// GL again.
int GLSLShaderProgram::uniformLocation(const std::string& name)
{
    auto found = m_locations.find(name);
    if (found != m_locations.end())
        return found->second;
    const GLint location = glGetUniformLocation(m_program, name.c_str());
    m_locations.emplace(name, location);
    return location;
}

// A negative location is skipped in this and the following setters, so callers can set a uniform
// that the linker removed without testing for it.
void GLSLShaderProgram::setUniform(int l, int v) { if (l >= 0) glUniform1i(l, v); }
void GLSLShaderProgram::setUniform(int l, float v) { if (l >= 0) glUniform1f(l, v); }
void GLSLShaderProgram::setUniform(int l, const std::array<int, 2>& v) { if (l >= 0) glUniform2iv(l, 1, v.data()); }
void GLSLShaderProgram::setUniform(int l, const std::array<float, 2>& v) { if (l >= 0) glUniform2fv(l, 1, v.data()); }
void GLSLShaderProgram::setUniform(int l, const std::array<float, 3>& v) { if (l >= 0) glUniform3fv(l, 1, v.data()); }
void GLSLShaderProgram::setUniform(int l, const std::array<float, 4>& v) { if (l >= 0) glUniform4fv(l, 1, v.data()); }
// GL reads the nine values column by column, and transpose makes it take them row by row.
void GLSLShaderProgram::setUniform(int l, const std::array<float, 9>& m, bool transpose)
{
    if (l >= 0)
        glUniformMatrix3fv(l, 1, transpose ? GL_TRUE : GL_FALSE, m.data());
}
void GLSLShaderProgram::setUniform(const std::string& name, const std::array<float, 9>& m, bool transpose)
{
    setUniform(uniformLocation(name), m, transpose);
}
void GLSLShaderProgram::setUniform(int l, const std::array<float, 16>& m, bool transpose)
{
    if (l >= 0)
        glUniformMatrix4fv(l, 1, transpose ? GL_TRUE : GL_FALSE, m.data());
}
// Sets a float array with one element per entry. An empty vector is skipped, as its data pointer
// may be null.
void GLSLShaderProgram::setUniform(int l, const std::vector<float>& v)
{
    if (l >= 0 && !v.empty())
        glUniform1fv(l, static_cast<GLsizei>(v.size()), v.data());
}
// count is the number of vec2 elements, not of floats: a count of 3 reads 6 floats, one array
// straight after the other.
void GLSLShaderProgram::setUniform(int l, const std::array<float, 2>* v, int count)
{
    if (l >= 0 && count > 0)
        glUniform2fv(l, count, v->data());
}
void GLSLShaderProgram::setUniform(int l, const std::array<float, 3>* v, int count)
{
    if (l >= 0 && count > 0)
        glUniform3fv(l, count, v->data());
}
// count is the number of whole matrices, so a count of 2 reads 32 floats from m.
void GLSLShaderProgram::setUniform(int l, const std::array<float, 16>* m, int count, bool transpose)
{
    if (l >= 0 && count > 0)
        glUniformMatrix4fv(l, count, transpose ? GL_TRUE : GL_FALSE, m->data());
}

// Binds the textures to consecutive units and tells the sampler which units those are. firstUnit
// is a GL_TEXTURE0-based enum, while the uniform takes plain indices: GL_TEXTURE0 + 2 with 3
// textures stores 2, 3 and 4.
void GLSLShaderProgram::bindTextureArray(const std::string& sampler, unsigned int target, unsigned int firstUnit,
                                         const unsigned int* textures, int count)
{
    if (count <= 0)
        return;
    // For a sampler that the program does not have, the method returns before it changes any GL
    // texture state.
    const GLint location = uniformLocation(sampler);
    if (location < 0)
        return;
    glGetError();
    // glEnable does not accept the array and multisample targets, so the plain 2D target stands in
    // for them. The bind below still uses the real target.
    const GLenum enableTarget =
        (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_2D_MULTISAMPLE) ? GLenum(GL_TEXTURE_2D) : target;
    glEnable(enableTarget);
    checkGLError("Enable texture type");
    std::vector<GLint> units(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const GLenum unit = firstUnit + static_cast<GLenum>(i);
        glActiveTexture(unit);
        checkGLError("Set active texture unit");
        glBindTexture(target, textures[i]);
        checkGLError("Bind texture");
        units[static_cast<std::size_t>(i)] = static_cast<GLint>(unit - GL_TEXTURE0);
        // Resets the fixed-function texture matrix, for the first eight units only. The matrix
        // mode remains GL_TEXTURE afterwards, and the last unit bound remains the active one.
        if (unit < GL_TEXTURE8) {
            glMatrixMode(GL_TEXTURE);
            checkGLError("Set texture matrix mode");
            glLoadIdentity();
            checkGLError("Load identity to texture matrix");
        }
    }
    // Written to the program in use, while the location came from this one, so this program must
    // be bound at this point.
    glUniform1iv(location, count, units.data());
    checkGLError("Set texture uniform");
}

void GLSLShaderProgram::bindTextures(const std::string& sampler, unsigned int target, unsigned int unit,
                                     unsigned int texture)
{
    // One texture is treated as an array of one. The address of the parameter is enough, because
    // it is read only during this call.
    bindTextureArray(sampler, target, unit, &texture, 1);
}

} // namespace LUMERIX::mview
