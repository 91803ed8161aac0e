/*
 * Drives GLSLShader and GLSLShaderProgram through compiling, linking, uniform lookup, upload and
 * texture binding, and checks the outcome both in the wrapper's own state and by asking GL
 * directly. Stages are given as source text, attached to a program by address, and compiled when
 * the program links; a failure comes back as an exception whose text carries the log. The first
 * test needs no GL context: it has glslangValidator judge the shared shader texts, so a wrong text
 * is told apart from a wrong wrapper.
 */
#include "GlFixture.h"

#include <LUMERIX/mview/utils/GLSLShader.h>

#include "TestSupport.h"

#include <fstream>
#include <stdexcept>
#include <string>

using namespace LUMERIX::mview;

namespace {

// Both the attribute and the matrix feed gl_Position, so neither is dropped at link time and the
// report has to list both.
const char* const kShaderVertex = R"(#version 400 compatibility
in vec3 position;
uniform mat4 m44_mvp;
void main() { gl_Position = m44_mvp * vec4(position, 1.0); }
)";

// Reading lights[3] keeps the array active up to its last element, while f_unused is declared but
// never read, which lets the linker remove it.
const char* const kFragmentLights = R"(#version 400
uniform vec3 lights[4];
uniform float f_unused;
out vec4 color;
void main() { color = vec4(lights[0] + lights[3], 1.0); }
)";

const char* const kFragmentBroken = R"(#version 400
out vec4 color;
void main() { color = vec4(undeclared_value, 1.0); }
)";

// glslangValidator, the Khronos reference front end, judges the same texts.
bool glslangValidatorAccepts(const std::string& text, const std::string& stage)
{
    // glslangValidator takes the stage from the file's extension, so the stage name passed in has
    // to be one it knows, such as vert or frag.
    lxtest::TempDir dir;
    const std::string path = dir.file("shader." + stage);
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
    // closed before the command reads it.
    std::ofstream(path) << text;
    return lxtest::runCommand("glslangValidator '" + path + "'").exitCode == 0;
}

} // namespace

TEST(ShaderTexts, ReferenceCompilerAgreesWithTheTestTexts)
{
    if (!lxtest::haveOracleProgram("glslangValidator"))
        GTEST_SKIP() << "glslangValidator not installed";
    EXPECT_TRUE(glslangValidatorAccepts(kShaderVertex, "vert"));
    EXPECT_TRUE(glslangValidatorAccepts(kFragmentLights, "frag"));
    EXPECT_FALSE(glslangValidatorAccepts(kFragmentBroken, "frag"));
}

TEST_F(GlTest, LinkReportListsArraysAndTheLocationCacheKeepsMissingUniforms)
{
    GLSLShader vertex(GL_VERTEX_SHADER), fragment(GL_FRAGMENT_SHADER);
    vertex.source = kShaderVertex;
    fragment.source = kFragmentLights;
    GLSLShaderProgram program;
    program.attributeNames = {"position"};
    program.setVertexShader(&vertex);
    program.setFragmentShader(&fragment);
    std::string report;
    program.link(report);
    ASSERT_NE(program.programId(), 0u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; what
    // follows the binary length is left open because it depends on the driver.
    EXPECT_EQ(report.rfind("Link status: 1\n  Binary length: ", 0), 0u) << report;
    EXPECT_NE(report.find("  Vertex shader compile info:\n"), std::string::npos);
    EXPECT_NE(report.find("  Fragment shader compile info:\n"), std::string::npos);
    // The array counts as one uniform: lights and m44_mvp make 2, and f_unused is gone.
    EXPECT_NE(report.find("  Active uniforms: 2\n"), std::string::npos) << report;
    EXPECT_NE(report.find(": vec3[4] lights\n"), std::string::npos) << report;
    EXPECT_NE(report.find(": mat4 m44_mvp\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  Active attributes: 1\n    0: vec3 position\n"), std::string::npos) << report;
    EXPECT_EQ(glGetAttribLocation(program.programId(), "position"), 0);

    // f_unused was removed by the linker: -1, asked once and then cached.
    EXPECT_TRUE(program.cachedUniformLocations().empty());
    // Asks for a name that has no location; the cache must hold -1 for it afterwards, so that a
    // missing uniform is told apart from one not yet asked for.
    EXPECT_EQ(program.uniformLocation("f_unused"), -1);
    ASSERT_EQ(program.cachedUniformLocations().count("f_unused"), 1u);
    EXPECT_EQ(program.cachedUniformLocations().at("f_unused"), -1);
    const GLint lights = program.uniformLocation("lights");
    EXPECT_EQ(lights, glGetUniformLocation(program.programId(), "lights"));
    EXPECT_GE(lights, 0);

    program.bind();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program.programId());
    const std::array<float, 3> values[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    program.setUniform(lights, values, 4);
    program.setUniform(-1, 5.0f); // negative locations are ignored
    GLfloat readBack[3] = {};
    // Reads the fourth element back through the array's location plus 3: it was set to {10, 11,
    // 12}, so component 2 is 12.
    glGetUniformfv(program.programId(), lights + 3, readBack);
    EXPECT_EQ(readBack[2], 12.0f);
    program.release();

    // Without a vertex stage linking is refused and the linked program stays.
    const GLuint linked = program.programId();
    // Unlinking must also empty the location cache, since a location is valid only for the link it
    // was queried from.
    program.unlink();
    EXPECT_TRUE(program.cachedUniformLocations().empty());
    program.link(report);
    GLSLShaderProgram noVertex;
    noVertex.setFragmentShader(&fragment);
    EXPECT_THROW(noVertex.link(report), std::runtime_error);
    program.bind();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // Compared with the present id, not with the one saved before unlink, because GL may hand out
    // another name for the new program.
    EXPECT_EQ(static_cast<GLuint>(current), program.programId());
    EXPECT_NE(linked, 0u);
    program.release();
}

TEST_F(GlTest, BrokenFragmentStageCarriesTheCompilerLog)
{
    GLSLShader vertex(GL_VERTEX_SHADER), fragment(GL_FRAGMENT_SHADER);
    vertex.source = kShaderVertex;
    fragment.source = kFragmentBroken;
    GLSLShaderProgram program;
    program.setVertexShader(&vertex);
    program.setFragmentShader(&fragment);
    std::string report;
    try {
        program.link(report);
        // FAIL returns from the test, so the checks after the catch block run only when the
        // exception came.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Cannot compile fragment shader: ", 0), 0u) << text;
        EXPECT_NE(text.find("undeclared_value"), std::string::npos) << text;
    }
    // After a failed compile neither the program nor the broken stage may hold a GL name.
    EXPECT_EQ(program.programId(), 0u);
    EXPECT_EQ(fragment.shaderId(), 0u);
}

TEST_F(GlTest, FailedLinkKeepsTheProgramAndBindReportsTheGLError)
{
    // Stands ahead of the GL calls and lives to the end of the test, whose bind below provokes an
    // invalid operation.
    gltest::ExpectedGlErrors expected;
    // Both stages compile, but they declare one uniform with two types.
    GLSLShader vertex(GL_VERTEX_SHADER), fragment(GL_FRAGMENT_SHADER);
    vertex.source = "#version 400\nuniform float u_shared;\nvoid main() { gl_Position = vec4(u_shared); }\n";
    fragment.source = "#version 400\nuniform vec2 u_shared;\nout vec4 c;\nvoid main() { c = vec4(u_shared, 0.0, 1.0); }\n";
    GLSLShaderProgram program;
    program.setVertexShader(&vertex);
    program.setFragmentShader(&fragment);
    std::string report;
    try {
        program.link(report);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Cannot link shader program: Link status: 0\n", 0), 0u) << text;
        EXPECT_NE(text.find("  Linker info:\n    "), std::string::npos) << text;
    }
    // Unlike a compile failure, a link failure leaves a program object behind, which the bind
    // below then tries to use.
    EXPECT_NE(program.programId(), 0u);
    try {
        program.bind();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // 0x0502 is GL_INVALID_OPERATION, which glUseProgram raises for a program that has not
        // linked successfully.
        EXPECT_STREQ(e.what(), "glUseProgram:: OpenGL error 0x0502: invalid operation");
    }
}

TEST_F(GlTest, TexturesBindToConsecutiveUnits)
{
    GLSLShader vertex(GL_VERTEX_SHADER), fragment(GL_FRAGMENT_SHADER);
    vertex.source = "#version 400\nvoid main() { gl_Position = vec4(0.0); }\n";
    fragment.source = "#version 400\nuniform sampler2D maps[2];\nout vec4 c;\n"
                      "void main() { c = texture(maps[0], vec2(0.5)) + texture(maps[1], vec2(0.5)); }\n";
    GLSLShaderProgram program;
    program.setVertexShader(&vertex);
    program.setFragmentShader(&fragment);
    // There is no explicit link here; the lookups further down work only if bind has linked the
    // program first.
    program.bind();
    GLuint textures[2] = {};
    glGenTextures(2, textures);
    // Two textures starting at unit 9 take units 9 and 10, so unit 10 stays active with
    // textures[1] bound to it.
    program.bindTextureArray("maps", GL_TEXTURE_2D, GL_TEXTURE0 + 9, textures, 2);
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0 + 10);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), textures[1]);
    GLint units[2] = {};
    const GLint location = program.uniformLocation("maps");
    glGetUniformiv(program.programId(), location, &units[0]);
    glGetUniformiv(program.programId(), location + 1, &units[1]);
    // A sampler uniform holds the bare unit number, not the GL_TEXTURE0 based constant.
    EXPECT_EQ(units[0], 9);
    EXPECT_EQ(units[1], 10);

    // An absent sampler binds nothing and changes no unit.
    glActiveTexture(GL_TEXTURE0);
    program.bindTextures("absent", GL_TEXTURE_2D, GL_TEXTURE0 + 3, textures[0]);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    // Empties both used units and returns to unit 0 with texturing off and the modelview matrix
    // mode, so that later tests start from a known state.
    glActiveTexture(GL_TEXTURE0 + 10);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0 + 9);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glDeleteTextures(2, textures);
    program.release();
}
