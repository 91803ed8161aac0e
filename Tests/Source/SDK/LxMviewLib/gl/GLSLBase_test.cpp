// Assembly of a material's program from the scene: light counts with ambient
// point lights, no second link when nothing changed, tessellation stages and
// the shadow programs.
#include "GlFixture.h"

#include "../TestScene.h"

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/materials/GLSLBase.h>

#include <string>

using namespace LUMERIX::mview;

namespace {

// A material that is its own shader source: the tests pass the same object to assemble as the
// material, and GLSLBase gets the stage texts through the overrides. The last four overrides
// forward to Material by its qualified name, since an unqualified call would call the override
// itself without end.
class AssembledMaterial : public lxtest::LambertMaterial, public GLSLBase {
public:
    // Answer of hasDisplacementMap. A test flips it between two assemblies to add and remove the
    // tessellation stages.
    bool displaced = false;
    // Text handed out by extraShaderSource, empty unless a test fills it.
    std::string extra;

    bool hasDisplacementMap() const override { return displaced; }
    // The text holds neither a version line nor a define of USE_TESS; assembly has to add both. As
    // the name USE_TESS occurs here in any case, the tests search for the whole "#define
    // USE_TESS".
    std::string vertexShaderSource(const RenderSettings&, Scene&) override
    {
        return R"(in vec3 in_vertex;
in vec3 in_normal;
in vec3 in_tangent;
in vec3 in_texCoord;
uniform mat4 m44_mvp;
#ifdef USE_TESS
out vec3 vso_pos_world;
out vec3 vso_normal_world;
out vec3 vso_tangent_world;
out vec3 vso_texcoord;
out float vso_height;
#else
out vec3 v_pos_world;
out vec3 v_normal_world;
out vec3 v_tangent_world;
out vec3 texCoord;
#endif
void main()
{
#ifdef USE_TESS
    vso_pos_world = in_vertex;
    vso_normal_world = in_normal;
    vso_tangent_world = in_tangent;
    vso_texcoord = in_texCoord;
    vso_height = 0.0;
#else
    v_pos_world = in_vertex;
    v_normal_world = in_normal;
    v_tangent_world = in_tangent;
    texCoord = in_texCoord;
#endif
    gl_Position = m44_mvp * vec4(in_vertex, 1.0);
}
)";
    }
    // Both the array size and the index come from the count defines, so the program compiles only
    // if assembly supplies them. A count of 1 reads element 0 and a count of 3 reads element 2. A
    // count of 0 would give index -1, so a test must leave at least one point light.
    std::string fragmentShaderSource(const RenderSettings&, Scene&) override
    {
        return "uniform vec3 v_ptlight_pos[NUM_POINT_LIGHTS];\n"
               "void main() { FragColor = vec4(lightToRSpace(v_ptlight_pos[NUM_POINT_LIGHTS - 1]) + "
               "vec3(float(NUM_POINT_LIGHTS_AMBIENT)), 1.0); }\n";
    }
    std::string extraShaderSource(const RenderSettings&, Scene&) override { return extra; }
    base::Matrix33f colorTransform(const RenderSettings& settings) const override
    {
        return Material::colorTransform(settings);
    }
    const LUMERIX::utils::DenseMatrix& colorSpaceMatrix(const RenderSettings& settings, const Scene& scene) override
    {
        return Material::colorSpaceMatrix(settings, scene);
    }
    const LUMERIX::utils::DenseMatrix& systemResponseMatrix(const RenderSettings& settings,
                                                            const Scene& scene) override
    {
        return Material::systemResponseMatrix(settings, scene);
    }
    const LUMERIX::utils::DenseMatrix& spectralMatrix(const Scene& scene) override
    {
        return Material::spectralMatrix(scene);
    }
};

// Adds to the lights already in the scene: after two, a further call with 1 makes three.
void addPointLights(Scene& scene, int count)
{
    for (int i = 0; i < count; ++i)
        scene.addLight(PointLight::create(), true);
}

} // namespace

// The same rule as in programLightCounts, checked here through a real scene and a linked program.
TEST_F(GlTest, AmbientPointLightsDecideTheCountDefines)
{
    struct Case {
        bool hasAmbient;
        const char* points;
        const char* ambient;
    };
    const Case cases[] = {{false, "#define NUM_POINT_LIGHTS 1\n", "#define NUM_POINT_LIGHTS_AMBIENT 0\n"},
                          {true, "#define NUM_POINT_LIGHTS 3\n", "#define NUM_POINT_LIGHTS_AMBIENT 2\n"}};
    // Scene and material are new for each row, so linkCount starts afresh and must be 1 after a
    // single assembly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hasAmbient);
        Scene scene;
        addPointLights(scene, 3);
        AssembledMaterial material;
        RenderSettings settings;
        // With three lights in the scene this leaves 3 - 2 = 1 point light without ambient
        // lighting, and 3 with 2 ambient ones when it is on.
        settings.ambientPointLightCount = 2;
        settings.hasAmbient = c.hasAmbient;
        ASSERT_NO_THROW(material.assemble(settings, scene, material));
        EXPECT_NE(material.fragmentShader.source.find(c.points), std::string::npos);
        EXPECT_NE(material.fragmentShader.source.find(c.ambient), std::string::npos);
        EXPECT_EQ(material.linkCount(), 1);
        EXPECT_NE(material.program.programId(), 0u);
        // The qualified name selects the GLSLBase version of the method, as the class has two
        // bases.
        material.GLSLBase::unprepareGL();
    }
}

// linkCount is the measure here: it must stay at 1 for identical input and rise by one for each
// change. The setting is negated rather than set, so that it differs whatever its default is.
TEST_F(GlTest, UnchangedSecondAssemblyDoesNotLink)
{
    Scene scene;
    addPointLights(scene, 2);
    AssembledMaterial material;
    RenderSettings settings;
    material.assemble(settings, scene, material);
    ASSERT_EQ(material.linkCount(), 1);
    // Kept for comparison, to show that the second assembly leaves the text as it was and does not
    // merely skip the link.
    const std::string fragment = material.fragmentShader.source;
    material.assemble(settings, scene, material);
    EXPECT_EQ(material.linkCount(), 1);
    EXPECT_EQ(material.fragmentShader.source, fragment);
    // A changed setting rebuilds and links again.
    settings.noPointLightAttenuation = !settings.noPointLightAttenuation;
    material.assemble(settings, scene, material);
    EXPECT_EQ(material.linkCount(), 2);
    // So does another light.
    addPointLights(scene, 1);
    material.assemble(settings, scene, material);
    EXPECT_EQ(material.linkCount(), 3);
    // Two lights plus the one just added; the default settings take none of them off.
    EXPECT_NE(material.fragmentShader.source.find("#define NUM_POINT_LIGHTS 3\n"), std::string::npos);
    material.GLSLBase::unprepareGL();
}

TEST_F(GlTest, DisplacedMaterialGetsTessellationAndShadowPrograms)
{
    Scene scene;
    addPointLights(scene, 1);
    AssembledMaterial material;
    material.displaced = true;
    // A complete fragment main of its own, using M_PI without defining it, so the constant has to
    // come from the shared code.
    material.extra = "void main() { FragColor = vec4(M_PI); }\n";
    RenderSettings settings;
    ASSERT_NO_THROW(material.assemble(settings, scene, material));
    EXPECT_NE(material.vertexShader.source.find("#define USE_TESS\n"), std::string::npos);
    EXPECT_EQ(material.vertexShader.source.find("USE_VERTEX_DISPLACEMENT"), std::string::npos);
    // The point shadow stages carry their own defines. The ordinary evaluation stage must stay
    // free of USE_GEOM, which the check on tessEvaluationShader covers.
    EXPECT_NE(material.pointShadowTessControlShader.source.find("#define POINT_LIGHT_SHADOW_PASS\n"),
              std::string::npos);
    EXPECT_NE(material.pointShadowTessEvaluationShader.source.find("#define USE_GEOM\n"), std::string::npos);
    EXPECT_EQ(material.tessEvaluationShader.source.find("#define USE_GEOM\n"), std::string::npos);
    // A prefix test: the line marker follows the version line directly, so no light defines stand
    // between them.
    EXPECT_EQ(material.shadowFragmentShader.source.rfind("#version 400\n#line 1 1\n", 0), 0u);

    GLSLShaderProgram& spot = material.getShadowProgram(1);
    // Equal addresses show that a repeated request returns the existing program and does not build
    // another.
    EXPECT_EQ(&spot, &material.getShadowProgram(1));
    std::string report;
    EXPECT_NO_THROW(spot.link(report)) << report;

    // Without displacement the tessellation stages are removed again.
    material.displaced = false;
    settings.wireframe = true;
    ASSERT_NO_THROW(material.assemble(settings, scene, material));
    EXPECT_EQ(material.vertexShader.source.find("#define USE_TESS"), std::string::npos);
    material.GLSLBase::unprepareGL();
    // unprepareGL empties the shadow programs, so the reference spot must not be used after it.
    EXPECT_TRUE(material.shadowPrograms.empty());
}
