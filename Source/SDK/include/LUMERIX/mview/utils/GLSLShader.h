#pragma once
// One shader stage: its GLSL text and the GL shader object compiled from it,
// and a program joining up to five stages with its link report, active
// variables, cached uniform locations and uniform setters.
// GLuint and GLenum appear as unsigned int, GLint as int.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: the destructors delete the shader object (release) and the program
// (unlink).

#include <array>
#include <map>
#include <string>
#include <vector>

namespace LUMERIX::mview {

class GLSLShader {
public:
    explicit GLSLShader(unsigned int type);
    ~GLSLShader();
    GLSLShader(const GLSLShader&) = delete;
    GLSLShader& operator=(const GLSLShader&) = delete;

    // Compiles `source`; the driver's log is appended to `log`. Throws
    // "Cannot compile <stage>: <log>" when compilation fails.
    unsigned int compile(std::string& log);
    // Deletes the shader object.
    void release();

    unsigned int type() const noexcept { return m_type; }
    unsigned int shaderId() const noexcept { return m_name; }

    // The GLSL text, set by the owner before compiling.
    std::string source;

private:
    unsigned int m_type;
    unsigned int m_name = 0;
};

struct ActiveVariable {
    std::string name;      // without a trailing "[0]"
    int size = 0;          // array length as GL reports it
    unsigned int type = 0;
    bool isArray = false;  // size > 1 or the reported name ended with "[0]"
};

// "vec3", "sampler2D", "vertex shader", ...; "unknown" for anything else.
const char* typeName(unsigned int type);
// Type name, "[size]" for arrays, a blank and the name: "vec3[4] lights".
std::string describeVariable(const ActiveVariable& variable);
// Records the name GL reports ("weights[0]") with its size and type.
ActiveVariable makeActiveVariable(const std::string& reportedName, int size, unsigned int type);

class GLSLShaderProgram {
public:
    GLSLShaderProgram();
    virtual ~GLSLShaderProgram();
    GLSLShaderProgram(const GLSLShaderProgram&) = delete;
    GLSLShaderProgram& operator=(const GLSLShaderProgram&) = delete;

    // The stages are not owned; null removes one. Each setter unlinks.
    void setVertexShader(GLSLShader* shader);
    void setFragmentShader(GLSLShader* shader);
    void setTessControlShader(GLSLShader* shader);
    void setTessEvaluationShader(GLSLShader* shader);
    void setGeometryShader(GLSLShader* shader);

    void unlink();
    // Compiles, attaches and links; `report` receives the link report. Throws
    // on a missing vertex stage, a compile error or a failed link.
    void link(std::string& report);
    // Links when not linked, then glUseProgram.
    void bind();
    void release();

    // Cached per link; a missing uniform's -1 is cached too.
    int uniformLocation(const std::string& name);

    void setUniform(int location, int value);
    void setUniform(int location, float value);
    void setUniform(int location, const std::array<int, 2>& value);
    void setUniform(int location, const std::array<float, 2>& value);
    void setUniform(int location, const std::array<float, 3>& value);
    void setUniform(int location, const std::array<float, 4>& value);
    void setUniform(int location, const std::array<float, 9>& matrix, bool transpose);
    void setUniform(const std::string& name, const std::array<float, 9>& matrix, bool transpose);
    void setUniform(int location, const std::array<float, 16>& matrix, bool transpose);
    void setUniform(int location, const std::vector<float>& values);
    void setUniform(int location, const std::array<float, 2>* values, int count);
    void setUniform(int location, const std::array<float, 3>* values, int count);
    void setUniform(int location, const std::array<float, 16>* matrices, int count, bool transpose);

    // Binds `count` textures to consecutive units from `firstUnit` (a
    // GL_TEXTURE0 + n value) and sets the sampler (array) uniform.
    void bindTextureArray(const std::string& sampler, unsigned int target, unsigned int firstUnit,
                          const unsigned int* textures, int count);
    void bindTextures(const std::string& sampler, unsigned int target, unsigned int unit, unsigned int texture);

    unsigned int programId() const noexcept { return m_program; }
    const std::vector<ActiveVariable>& activeAttributes() const noexcept { return m_attributes; }
    const std::vector<ActiveVariable>& activeUniforms() const noexcept { return m_uniforms; }
    const std::map<std::string, int>& cachedUniformLocations() const noexcept { return m_locations; }

    // Name i is bound to attribute location i at link time.
    std::vector<std::string> attributeNames;

private:
    unsigned int m_program = 0;
    GLSLShader* m_vertex = nullptr;
    GLSLShader* m_fragment = nullptr;
    GLSLShader* m_tessControl = nullptr;
    GLSLShader* m_tessEvaluation = nullptr;
    GLSLShader* m_geometry = nullptr;
    std::vector<ActiveVariable> m_attributes;
    std::vector<ActiveVariable> m_uniforms;
    std::map<std::string, int> m_locations;
};

} // namespace LUMERIX::mview
