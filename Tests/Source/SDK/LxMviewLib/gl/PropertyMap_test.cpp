// Property maps uploaded by the uniforms' declared types, and the messages for
// values that do not fit their declaration.
#include "GlFixture.h"

#include <LUMERIX/mview/materials/PropertyMap.h>
#include <LUMERIX/mview/utils/GLSLShader.h>

#include <array>
#include <string>
#include <vector>

using namespace LUMERIX::mview;

namespace {

// Links one small program and writes property maps into its uniforms, then asks GL for the stored
// values and compares them. The fixture owns the two shaders and the program and leaves the
// program bound after SetUp, because glUniform calls act on the program in use. Its upload helper
// returns what the call printed to stderr, so an empty string means nothing was reported. The
// first test checks the values that arrive, the second checks exact message texts and that the
// uniforms keep their earlier contents.
const char* const kMapVertex = R"(#version 400
void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
)";

// Every uniform feeds the output colour. A compiler may drop a uniform that has no effect, and its
// location would then be -1 and its value unreadable.
const char* const kFragment = R"(#version 400
uniform float roughness[3];
uniform float weights[2];
uniform float single;
uniform int count_i;
uniform bool flag;
uniform mat3 m33_tex;
uniform vec3 colors[2];
uniform ivec2 i2_range;
uniform sampler2D tex;
uniform sampler2DArray layers;
out vec4 color;
void main()
{
    float s = roughness[0] + roughness[1] + roughness[2] + weights[0] + weights[1] + single + float(count_i);
    vec3 c = m33_tex * (colors[0] + colors[1]) + vec3(float(i2_range.x + i2_range.y));
    if (flag)
        c += texture(tex, vec2(0.5)).rgb + texture(layers, vec3(0.5)).rgb;
    color = vec4(c, s);
}
)";

class PropertyMapGl : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // tested here before the program is built.
        if (HasFatalFailure())
            return;
        vertex.source = kMapVertex;
        fragment.source = kFragment;
        program.setVertexShader(&vertex);
        program.setFragmentShader(&fragment);
        std::string report;
        program.link(report);
        // Program id 0 is taken as a failed link, and the link report becomes the failure text.
        ASSERT_NE(program.programId(), 0u) << report;
        program.bind();
    }
    void TearDown() override
    {
        // Releases the program before the base class tears down, the reverse of the set-up order.
        program.release();
        GlTest::TearDown();
    }

    // The count must cover all components of the uniform, because glGetUniformfv writes them all
    // without knowing the buffer's size: 1 for a float, 3 for a vec3, 9 for a mat3.
    std::vector<float> floats(const char* name, int count)
    {
        std::vector<float> out(count);
        glGetUniformfv(program.programId(), glGetUniformLocation(program.programId(), name), out.data());
        return out;
    }
    // glGetUniform reads one array element at a time.
    std::vector<float> elements(const std::string& name, int count)
    {
        std::vector<float> out;
        for (int i = 0; i < count; ++i)
            out.push_back(floats((name + "[" + std::to_string(i) + "]").c_str(), 1)[0]);
        return out;
    }
    int integer(const char* name)
    {
        // GL writes nothing when the query fails, for instance at location -1. The start value -7
        // is expected by no test, so such a failure shows up.
        GLint value = -7;
        glGetUniformiv(program.programId(), glGetUniformLocation(program.programId(), name), &value);
        return value;
    }
    std::string upload(const PropertyMap& properties)
    {
        // Capture ends before the text is returned, so output from later assertions is not
        // swallowed.
        testing::internal::CaptureStderr();
        setUniformsFromPropertyMap(program, properties);
        return testing::internal::GetCapturedStderr();
    }

    // The program is given the addresses of both shaders. Being declared first, they are destroyed
    // after it.
    GLSLShader vertex{GL_VERTEX_SHADER};
    GLSLShader fragment{GL_FRAGMENT_SHADER};
    GLSLShaderProgram program;
};

} // namespace

TEST_F(PropertyMapGl, ValuesOfTheDeclaredShapeAreUploaded)
{
    PropertyMap properties;
    properties["roughness"] = std::vector<float>{0.1f, 0.2f, 0.3f};
    properties["weights"] = std::vector<float>{2.0f, 3.0f};
    properties["single"] = std::vector<float>{4.5f};
    properties["count_i"] = 6;
    properties["flag"] = 1;
    // Nine distinct values make a transposed upload visible: it would read back as 1, 4, 7, 2, 5,
    // 8, 3, 6, 9.
    properties["m33_tex"] = std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A vec3 array takes a flat float vector, here 2 * 3 = 6 values, so colors[1] receives 4, 5,
    // 6.
    properties["colors"] = std::vector<float>{1, 2, 3, 4, 5, 6};
    properties["i2_range"] = std::vector<int>{-3, 8};
    properties["tex"] = 5;
    // A name the program does not declare must be passed over without a message.
    properties["not_in_program"] = 1.0f;
    EXPECT_EQ(upload(properties), "");

    EXPECT_EQ(elements("roughness", 3), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    // The active uniform is reported as "weights[0]" and found as "weights".
    bool reportedWithSuffix = false;
    GLint count = 0;
    // The driver chooses the order of the active uniforms, so the loop looks through all of them
    // for the suffixed name.
    glGetProgramiv(program.programId(), GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[64] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program.programId(), GLuint(i), sizeof name, nullptr, &size, &type, name);
        reportedWithSuffix = reportedWithSuffix || std::string(name) == "weights[0]";
    }
    EXPECT_TRUE(reportedWithSuffix);
    EXPECT_EQ(floats("weights", 1)[0], 2.0f);
    EXPECT_EQ(floats("weights[1]", 1)[0], 3.0f);
    EXPECT_EQ(floats("single", 1)[0], 4.5f);
    EXPECT_EQ(integer("count_i"), 6);
    EXPECT_EQ(integer("flag"), 1);
    // Untransposed: GL hands the matrix back in the order it was given.
    EXPECT_EQ(floats("m33_tex", 9), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(floats("colors[1]", 3), (std::vector<float>{4, 5, 6}));
    std::array<GLint, 2> range = {};
    glGetUniformiv(program.programId(), glGetUniformLocation(program.programId(), "i2_range"), range.data());
    EXPECT_EQ(range[0], -3);
    EXPECT_EQ(range[1], 8);
    // The sampler keeps its unit.
    EXPECT_EQ(integer("tex"), 0);
}

TEST_F(PropertyMapGl, MismatchesAreReportedAndLeaveTheUniform)
{
    // An empty message stands for a property that is skipped silently, as for the sampler2D.
    struct Case {
        const char* name;
        PropertyValue value;
        const char* message;
    };
    // The expected texts fix how a declaration is spelt: a float array is float[3] in a size
    // mismatch but float[] in a type mismatch, a lone bool is bool[1], and mat3 carries no count.
    // The colors case gives 3 floats where 2 * 3 = 6 are needed.
    const Case cases[] = {
        {"roughness", std::vector<float>{1.0f, 2.0f},
         "error: Size mismatch for uniform \"roughness\": Got vector of 2 elements in property map, but uniform is "
         "declared as float[3] in GLSL program.\n"},
        {"roughness", 3,
         "error: Type mismatch for uniform \"roughness\": Got property of type 'int' in property map, but uniform is "
         "declared as float[] in GLSL program.\n"},
        {"count_i", 2.0f,
         "error: Type mismatch for uniform \"count_i\": Got property of type 'float' in property map, but uniform is "
         "declared as int in GLSL program.\n"},
        {"flag", std::vector<int>{1, 0},
         "error: Size mismatch for uniform \"flag\": Got vector of 2 elements in property map, but uniform is "
         "declared as bool[1] in GLSL program.\n"},
        {"m33_tex", std::vector<float>(8, 1.0f),
         "error: Size mismatch for uniform \"m33_tex\": Got vector of 8 elements in property map, but uniform is "
         "declared as mat3 in GLSL program.\n"},
        {"m33_tex", 1,
         "error: Type mismatch for uniform \"m33_tex\": Got property of type 'int' in property map, but uniform is "
         "declared as mat3 in GLSL program.\n"},
        {"colors", std::vector<float>(3, 1.0f),
         "error: Size mismatch for uniform \"colors\": Got vector of 3 elements in property map, but uniform is "
         "declared as vec3[2] in GLSL program.\n"},
        {"i2_range", std::vector<float>{1.0f, 2.0f},
         "error: Type mismatch for uniform \"i2_range\": Got property of type 'vector<float>' in property map, but "
         "uniform is declared as ivec2 in GLSL program.\n"},
        {"layers", 1, "error: Property \"layers\": Setting matrix uniforms via property map is not supported.\n"},
        {"tex", 3, ""},
    };
    // Values that a wrong property would overwrite.
    ASSERT_EQ(upload({{"roughness", std::vector<float>{0.1f, 0.2f, 0.3f}},
                      {"count_i", 4},
                      {"m33_tex", std::vector<float>{9, 8, 7, 6, 5, 4, 3, 2, 1}}}),
              "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The state is read anew for each case, directly before the upload, and compared directly
        // after it.
        const std::vector<float> roughness = elements("roughness", 3);
        const std::vector<float> matrix = floats("m33_tex", 9);
        const int count = integer("count_i");
        EXPECT_EQ(upload({{c.name, c.value}}), c.message);
        EXPECT_EQ(elements("roughness", 3), roughness);
        EXPECT_EQ(floats("m33_tex", 9), matrix);
        EXPECT_EQ(integer("count_i"), count);
        // Before and after could agree on a wrong value, so this and the next check tie the
        // readings to the values uploaded ahead of the loop.
        EXPECT_EQ(count, 4);
        EXPECT_EQ(roughness[2], 0.3f);
        // Both samplers still hold 0, the value GL gives uniforms at link time, even after the
        // cases that name them.
        EXPECT_EQ(integer("tex"), 0);
        EXPECT_EQ(integer("layers"), 0);
    }
}
