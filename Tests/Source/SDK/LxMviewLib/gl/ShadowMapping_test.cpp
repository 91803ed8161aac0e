// Shadow maps on llvmpipe: the light cameras' distances and projections, the
// GLSL each technique writes and the uniforms it sets, rendered shadows of a
// box on a ground slab under a directional and a point light against an
// analytic occlusion test, and the material programs with shadows of every
// light kind through the driver and glslangValidator.
#include "GlFixture.h"

#include "AssemblyCase.h"
#include "SceneFixtures.h"
#include "StudioWorlds.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/ShadowMapping.h>

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace scenetest;

namespace {

// Stores the corners as given without sorting them, so lo must not exceed hi in any component.
BoundingBox box(const base::Vector3f& lo, const base::Vector3f& hi)
{
    BoundingBox b;
    b.min = lo;
    b.max = hi;
    return b;
}

// The least that makes an area light instantiable: it reports itself as a quad light, and the
// distance test uses nothing of it but the corner points.
class TestAreaLight : public AbstractAreaLight {
public:
    int getType() const override { return QuadLightType; }
    std::shared_ptr<Light> clone() const override { return std::make_shared<TestAreaLight>(*this); }
    base::Vector3d irradiance(const base::Vector3f&, const base::Vector3f&, bool) const override
    {
        // A constant result is enough, because the distance test checks depth ranges and never
        // looks at light arriving at a surface.
        return base::Vector3d();
    }
};

// Whether the segment from p along unit d (up to tMax) passes through the box.
bool segmentHitsBox(const Eigen::Vector3d& p, const Eigen::Vector3d& d, double tMax, const Eigen::Vector3d& lo,
                    const Eigen::Vector3d& hi)
{
    // Clips the stretch [t0, t1] of the ray against one pair of planes per axis. From (-2, 0.5, 0)
    // along +x to a box spanning -0.5 to 0.5 in x, the stretch becomes [1.5, 2.5]; with tMax = 1
    // the end stays at 1, below 1.5, and the segment misses.
    double t0 = 0.0, t1 = tMax;
    for (int a = 0; a < 3; ++a) {
        // A ray running parallel to these planes would divide by nearly zero, so it is only asked
        // whether the start lies between them; if so, this axis does not narrow the stretch.
        if (std::fabs(d[a]) < 1e-12) {
            if (p[a] < lo[a] || p[a] > hi[a])
                return false;
            continue;
        }
        double ta = (lo[a] - p[a]) / d[a], tb = (hi[a] - p[a]) / d[a];
        // With a negative component of d the upper plane is met first, so the two are put in order
        // before narrowing.
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // Since t0 starts at 0, a box behind p is no hit, while a start inside the box is one.
        // Merely touching it, with t0 equal to t1, also counts as a hit.
        if (t0 > t1)
            return false;
    }
    return true;
}

} // namespace

TEST_F(GlTest, PointLightCameraDistancesFollowTheSceneBox)
{
    struct Case {
        const char* name;
        std::vector<base::Vector3f> points;   // one: a point light; more: an area light's corners
        BoundingBox bounds;
        // Expected distances before the widening by 1.01 and 0.99. They are the largest distances
        // along a single axis, as a cube face measures depth, not straight-line ones: from (2, 3,
        // -2) to the unit case's box, y gives 4 to the far side and 2 to the near one, more than x
        // or z.
        double far0, near0;
    };
    const BoundingBox unit = box({-1, -1, -1}, {1, 1, 1});
    // Inside the box there is no near side to measure, so the near distance is expected as a
    // fiftieth of the far one: 1.5 / 50 = 0.03.
    const Case cases[] = {
        {"beside the box", {{10, 0, 0}}, unit, 11.0, 9.0},
        {"above a corner", {{2, 3, -2}}, unit, 4.0, 2.0},
        {"inside", {{0.5f, 0, 0}}, unit, 1.5, 1.5 / 50.0},
        {"area light centre", {{9, -1, 0}, {11, -1, 0}, {11, 1, 0}, {9, 1, 0}}, unit, 11.0, 9.0},
        // Over a wide slab: its top is 1 below the light, nearer than its sides.
        {"over a wide slab", {{0, 2, 0}}, box({-3, -1, -3}, {3, 1, 3}), 3.0, 1.0},
    };
    BasicPointLightShadowMapping technique(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Light> light;
        if (c.points.size() == 1) {
            auto point = PointLight::create();
            point->position = c.points[0];
            light = point;
        } else {
            // The four corners average to (10, 0, 0), so the expected distances equal those of the
            // point light in the first case.
            auto area = std::make_shared<TestAreaLight>();
            area->points = c.points;
            light = area;
        }
        auto map = technique.createShadowMap();
        int draws = 0;
        // The callback takes the place of drawing the scene. It has to run once for the whole cube
        // map, not once per face, and receive the map size given to the constructor.
        technique.renderShadowMaps(
            [&draws](ShadowProgramSelector&, const base::SizeT<unsigned int>& size) {
                ++draws;
                EXPECT_EQ(size, base::SizeT<unsigned int>(16, 16));
            },
            c.bounds, light, map);
        EXPECT_EQ(draws, 1);
        // The range is widened a little at both ends so that geometry at the box's border is not
        // clipped: 11 becomes 11.11 and 9 becomes 8.91.
        EXPECT_FLOAT_EQ(map->zFar, float(1.01 * c.far0));
        EXPECT_FLOAT_EQ(map->zNear, float(0.99 * c.near0));
    }
    // A light of another kind is passed over.
    auto directional = DirectionalLight::create();
    directional->direction = base::Vector3f(0, 1, 0);
    auto map = technique.createShadowMap();
    // The callback fails the test if it is called at all, and zFar still being 0 shows that the
    // map was left as it was created.
    technique.renderShadowMaps([](ShadowProgramSelector&, const base::SizeT<unsigned int>&) { FAIL(); }, unit,
                               directional, map);
    EXPECT_EQ(map->zFar, 0.0f);
}

TEST_F(GlTest, DirectionalLightProjectionEnclosesTheBoxWithDepthAwayFromTheLight)
{
    const BoundingBox b = box({-2, 0, -1}, {3, 1.5f, 4});
    // These include the vertical, where a view matrix built with a vertical up vector would
    // degenerate, and a light that shines from below.
    const Eigen::Vector3d directions[] = {{0.3, 1, 0.2}, {0, 1, 0}, {-1, 0.1, 0}, {0.2, -0.4, 1}};
    for (const auto& raw : directions) {
        const Eigen::Vector3d d = raw.normalized();
        SCOPED_TRACE(d.transpose());
        // The raw direction is passed on purpose: its length is not 1 in general, and the
        // projection has to cope with that. The normalized copy d serves only the checks.
        const base::Matrix44f vp = BasicDirLightShadowMapping::viewProjection(
            base::Vector3f(float(raw[0]), float(raw[1]), float(raw[2])), b);
        // Multiplies the matrix with the point as a column vector and divides by w, which gives
        // clip-space coordinates where the visible range is -1 to 1.
        const auto ndc = [&vp](const Eigen::Vector3d& p) {
            Eigen::Vector4d out;
            for (int r = 0; r < 4; ++r)
                out[r] = vp(r, 0) * p[0] + vp(r, 1) * p[1] + vp(r, 2) * p[2] + vp(r, 3);
            return Eigen::Vector3d(out.head<3>() / out[3]);
        };
        // The three bits of k choose max or min per axis, so the loop meets the eight corners: k =
        // 5 has bits 0 and 2 set and gives (3, 0, 4).
        for (int k = 0; k < 8; ++k) {
            const Eigen::Vector3d corner((k & 1) ? b.max[0] : b.min[0], (k & 2) ? b.max[1] : b.min[1],
                                         (k & 4) ? b.max[2] : b.min[2]);
            const Eigen::Vector3d q = ndc(corner);
            for (int a = 0; a < 3; ++a) {
                // Strict bounds: a corner lying exactly on a clipping plane could be lost to
                // rounding when the map is drawn.
                EXPECT_GT(q[a], -1.0);
                EXPECT_LT(q[a], 1.0);
            }
        }
        // Closer to the light is nearer in depth; across the light's direction
        // depth does not change.
        const Eigen::Vector3d centre(0.5, 0.75, 1.5);
        // The direction points towards the light, so a step along d must lower the depth. If the
        // sign were turned round, the ground would shadow the box.
        EXPECT_LT(ndc(centre + 0.5 * d)[2], ndc(centre)[2]);
        // The cross product with a fixed vector parallel to none of the directions is
        // perpendicular to d, so a step along it stays in a plane of equal depth.
        const Eigen::Vector3d across = d.cross(Eigen::Vector3d(0.3, 0.5, 0.7)).normalized();
        EXPECT_NEAR(ndc(centre + across)[2], ndc(centre)[2], 1e-5);
    }
    // An empty box gives a finite matrix.
    const base::Matrix44f empty = BasicDirLightShadowMapping::viewProjection(base::Vector3f(0, 1, 0),
                                                                             BoundingBox::empty());
    // isfinite rejects infinities as well as NaN, either of which would spoil every position
    // multiplied by the matrix.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(empty.data()[i]));
}

TEST_F(GlTest, TechniquesWriteStubsOrDeclarationsAndBindConsecutiveUnits)
{
    struct Case {
        std::unique_ptr<ShadowMappingTechnique> technique;
        const char* function;
        // Listed in the order in which they must open the generated text, one directly after the
        // other.
        std::vector<std::string> declarations;   // for three maps
        const char* sampler;
    };
    // The cases are moved in one at a time because Case owns a unique_ptr, and the elements of an
    // initializer list can only be copied.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<BasicDirLightShadowMapping>(8), "determineShadowDir",
                     {"uniform sampler2DShadow shadowMapsDir[3];\n", "uniform mat4 m44MVPsShadowDir[3];\n"},
                     "shadowMapsDir"});
    cases.push_back({std::make_unique<BasicPointLightShadowMapping>(8), "determineShadowPoint",
                     {"uniform samplerCube shadowMapsPt[3];\n", "uniform vec2 v2ShadowPtNearFar[3];\n"},
                     "shadowMapsPt"});
    cases.push_back({std::make_unique<BasicSpotLightShadowMapping>(8), "determineShadowSpot",
                     {"uniform sampler2DShadow shadowMapsSp[3];\n", "uniform mat4 m44MVPsShadowSp[3];\n",
                      "uniform vec3 v3NearFarWNearShadowSp[3];\n"},
                     "shadowMapsSp"});
    // The three lookups share one parameter list, so a stub and a real lookup can replace each
    // other without touching the calling code.
    const std::string signature =
        "(int iShadowIndex, vec3 v3PosLight, vec3 vPosWorld, vec3 vNormalWorld, float fDotNL, float fLightSize)";
    std::string allBlocks;
    for (Case& c : cases) {
        SCOPED_TRACE(c.function);
        // With no maps the technique still has to define its function, here as one that returns
        // 1.0 and needs no sampler.
        const auto [name, stub] = c.technique->shaderCode({});
        EXPECT_EQ(name, c.function);
        EXPECT_EQ(stub, std::string("float ") + c.function + signature + " { return 1.0; }\n");
        // The technique receives plain pointers, so this vector has to keep the maps alive until
        // the uniforms are set.
        std::vector<std::shared_ptr<ShadowMap>> owned;
        std::vector<ShadowMap*> maps;
        for (int k = 0; k < 3; ++k) {
            owned.push_back(c.technique->createShadowMap());
            owned.back()->zNear = 0.5f + float(k);
            owned.back()->zFar = 10.0f + float(k);
            owned.back()->matrix(0, 3) = float(k);
            maps.push_back(owned.back().get());
        }
        const auto [sameName, text] = c.technique->shaderCode(maps);
        EXPECT_EQ(sameName, c.function);
        // Walks through the text: each declaration must start exactly where the previous one
        // ended, and the function must follow the last without a gap. The 6 below is the length of
        // "float ".
        std::size_t at = 0;
        for (const std::string& line : c.declarations) {
            EXPECT_EQ(text.compare(at, line.size(), line), 0) << text.substr(at, 80);
            at += line.size();
        }
        EXPECT_EQ(text.compare(at, 6 + std::strlen(c.function), std::string("float ") + c.function), 0);
        allBlocks += text;

        // A program that reads all three maps: the unit advances by three and
        // the samplers sit on consecutive units.
        RenderSettings settings;
        FragmentPreamble preamble;
        // The ones stand at positions 0, 1 and 4, the same numbers that open the three entries
        // handed to shadowBlock.
        preamble.lights.counts = {1, 1, 0, 0, 1};
        std::vector<std::pair<int, std::uint64_t>> recorded;
        preamble.shadowBlock = shadowBlock(preamble.lights.counts, {{{0, 0}, true}, {{1, 0}, true}, {{4, 0}, true}},
                                           recorded);
        // Takes the full text from the technique under test and stubs from the other two, so that
        // each of the three lookup functions is defined exactly once in the program.
        std::string blocks;
        for (const auto& other : cases)
            blocks += other.technique.get() == c.technique.get() ? text
                                                                  : other.technique->shaderCode({}).second;
        DiffuseMaterial material;
        Scene scene;
        // The appended function calls the lookup with index 2, the last of the three maps, so the
        // compilers also check a call with the shared parameter list.
        const std::string fragment = fragmentStagePrefix(settings, preamble) + joinLightingSource(blocks) +
                                     material.fragmentShaderSource(settings, scene) + "\nfloat keep() { return " +
                                     c.function + "(2, vec3(0.0), v_pos_world, vec3(0.0, 0.0, 1.0), 1.0, 0.1); }\n";
        GLSLShader vertexStage(GL_VERTEX_SHADER), fragmentStage(GL_FRAGMENT_SHADER);
        // GLSL requires the version line ahead of any other code, so it is put in front of the
        // shared vertex text here.
        vertexStage.source = std::string("#version 400\n") + standardVertexCode;
        fragmentStage.source = fragment;
        GLSLShaderProgram program;
        program.setVertexShader(&vertexStage);
        program.setFragmentShader(&fragmentStage);
        std::string report;
        ASSERT_NO_THROW(program.link(report)) << report;
        program.bind();
        // The unit is passed by reference and counts up: starting at 5, three maps take units 5, 6
        // and 7 and leave 8 as the next free one. Work that binds further textures relies on that
        // number.
        int unit = 5;
        c.technique->setUniforms(maps, program, unit);
        EXPECT_EQ(unit, 8);
        for (int k = 0; k < 3; ++k) {
            GLint value = -1;
            const std::string element = std::string(c.sampler) + "[" + std::to_string(k) + "]";
            const GLint location = glGetUniformLocation(program.programId(), element.c_str());
            if (location < 0)
                continue;   // the driver keeps only the elements the code can reach
            // Reached only with a valid location, since querying -1 would raise a GL error.
            glGetUniformiv(program.programId(), location, &value);
            EXPECT_EQ(value, 5 + k) << element;
        }
        // An empty list of maps must not use up a unit, so the count stays at 2.
        int none = 2;
        c.technique->setUniforms({}, program, none);
        EXPECT_EQ(none, 2);
        program.release();
        glActiveTexture(GL_TEXTURE0);
        if (lxtest::haveOracleProgram("glslangValidator")) {
            std::string output;
            EXPECT_TRUE(lxtest::referenceCompilerAccepts({{"frag", fragment}}, output)) << output;
        }
    }
    // Searched in the joined texts, so it shows that at least one technique samples with this
    // table, not which one.
    EXPECT_NE(allBlocks.find("poissonDisk8[k]"), std::string::npos);
}

namespace {

// A ground slab (top face at y = 0) with a box standing on it.
struct ShadowScene {
    // The member initializers run before this body although they stand below it, so boxLo and
    // boxHi already hold their values here.
    ShadowScene()
    {
        add(scene, meshObject(boxMesh({-3, -0.2f, -3}, {3, 0, 3}), diffuse(0.6f, 0.6f, 0.6f), L"ground"));
        add(scene, meshObject(boxMesh(boxLo, boxHi), diffuse(0.6f, 0.6f, 0.6f), L"box"));
        settings.shadowsEnabled = true;
        settings.shadowMapSize = 512;
    }
    Scene scene;
    RenderSettings settings;
    // Both the mesh and the occlusion test in groundShadows read these corners, which keeps the
    // drawn box and the calculated one the same.
    const base::Vector3f boxLo{-0.5f, 0.0f, -0.5f};
    const base::Vector3f boxHi{0.5f, 1.0f, 0.5f};
};

// Holds sums while the pixels are visited and turns them into means at the end. A class without
// pixels keeps a mean of 0, so check the counts before trusting the means.
struct ShadowStats {
    double litMean = 0.0, shadowMean = 0.0, shadowCentroidX = 0.0;
    int lit = 0, shadowed = 0;
};

// Classifies the ground pixels seen from above by a segment test towards the
// light (a direction, or a position when `toPosition`), with margins around
// the box so that filtered edges are left out.
ShadowStats groundShadows(const ShadowScene& s, const std::vector<float>& rgb, const Camera& camera, int size,
                          const Eigen::Vector3d& light, bool toPosition)
{
    const Eigen::Vector3d lo(s.boxLo[0], s.boxLo[1], s.boxLo[2]), hi(s.boxHi[0], s.boxHi[1], s.boxHi[2]);
    // Splits the ground into three zones. A segment that misses the box grown by 0.15 is lit, and
    // one that crosses the box shrunk by 0.15 is shadowed. One that passes between the two belongs
    // to neither, because filtering may blur it.
    const Eigen::Vector3d margin(0.15, 0.15, 0.15);
    const Eigen::Vector3d eye(camera.position[0], camera.position[1], camera.position[2]);
    ShadowStats out;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Eigen::Vector3d d = pixelRay(camera, x, y, size, size);
            // Drops pixels that show the box or its close surroundings instead of the ground, and
            // rays that do not go down and so never reach the ground plane; 1e9 stands for an
            // unlimited length.
            if (segmentHitsBox(eye, d, 1e9, lo - margin, hi + margin) || d[1] >= 0.0)
                continue;
            // Follows the ray to y = 0. From a height of 9 along (0.28, -0.96, 0) the length is 9
            // / 0.96 = 9.375, and the point is (2.625, 0, 0).
            const Eigen::Vector3d p = eye + d * (-eye[1] / d[1]);
            // The slab ends at 3 in x and z; stopping at 2.8 keeps its edges out of the means.
            if (std::fabs(p[0]) > 2.8 || std::fabs(p[2]) > 2.8)
                continue;
            // The explicit Vector3d gives both branches one type, as a bare difference would be an
            // Eigen expression.
            Eigen::Vector3d l = toPosition ? Eigen::Vector3d(light - p) : light;
            // Must be taken before l is normalized. For a point light the segment ends at the
            // light, so that a box beyond it would not count; a directional light has no such end.
            const double distance = toPosition ? l.norm() : 1e9;
            l.normalize();
            const float* px = &rgb[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 3];
            const double value = (px[0] + px[1] + px[2]) / 3.0;
            if (!segmentHitsBox(p, l, distance, lo - margin, hi + margin)) {
                out.litMean += value;
                ++out.lit;
            } else if (segmentHitsBox(p, l, distance, lo + margin, hi - margin)) {
                out.shadowMean += value;
                out.shadowCentroidX += p[0];
                ++out.shadowed;
            }
        }
    // Guards against division by zero when no pixel fell into a class.
    if (out.lit)
        out.litMean /= out.lit;
    if (out.shadowed) {
        out.shadowMean /= out.shadowed;
        out.shadowCentroidX /= out.shadowed;
    }
    return out;
}

} // namespace

TEST_F(GlTest, BoxCastsItsShadowOnTheGroundUnderDirectionalAndPointLights)
{
    struct Case {
        const char* name;
        bool point;
        Eigen::Vector3d light;   // direction towards the light, or its position
    };
    // Both lights stand on the +x side and low enough to throw a clear shadow that still fits on
    // the slab. In the directional case the box's top edge at x = -0.5 and height 1 falls at -0.5
    // - 1 / 0.7, about -1.93.
    const Case cases[] = {{"directional", false, Eigen::Vector3d(1.0, 0.7, 0.3).normalized()},
                          {"point", true, Eigen::Vector3d(1.6, 2.2, 0.3)}};
    constexpr int kSize = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShadowScene s;
        if (c.point) {
            auto light = PointLight::create();
            light->position = base::Vector3f(float(c.light[0]), float(c.light[1]), float(c.light[2]));
            light->color = {1, 1, 1};
            light->castsShadow = true;
            s.scene.addLight(light, true);
        } else {
            auto light = DirectionalLight::create();
            light->direction = base::Vector3f(float(c.light[0]), float(c.light[1]), float(c.light[2]));
            light->color = {1, 1, 1};
            light->castsShadow = true;
            s.scene.addLight(light, true);
        }
        // Looks straight down from a height of 9 with half the opening reaching 3.2 units at
        // ground level, just past the slab's edge at 3. One pixel then covers 6.4 / 128 = 0.05
        // units, so the margin in groundShadows is 3 pixels wide.
        const Camera camera = lookAt({0, 9, 0}, {0, 0, 0}, 2.0 * std::atan(3.2 / 9.0), kSize, 30.0f);
        const std::vector<float> rgb = renderScene(s.scene, camera, kSize, 3, s.settings);
        // The scene holds a single casting light, so exactly one map must have been made.
        EXPECT_EQ(s.scene.shadowMaps().size(), 1u);
        const ShadowStats stats = groundShadows(s, rgb, camera, kSize, c.light, c.point);
        EXPECT_GT(stats.lit, 500);
        EXPECT_GT(stats.shadowed, 50);
        EXPECT_GT(stats.litMean, 0.01);
        // Compared as a ratio so that the check does not depend on the light's absolute
        // brightness; the 0.01 above keeps an all-black picture from getting this far unnoticed.
        EXPECT_LT(stats.shadowMean, 0.3 * stats.litMean);
        // Away from the light, which stands on the +x side.
        EXPECT_LT(stats.shadowCentroidX, 0.0);
        std::vector<float> rgba(rgb.size() / 3 * 4);
        for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
            // Reverses the order of the three colour values for the image: for pixel 1, rgba[4]
            // comes from rgb[5] and rgba[6] from rgb[3]. The statistics average the three, so the
            // order does not matter to them.
            for (int k = 0; k < 3; ++k)
                rgba[i * 4 + std::size_t(k)] = rgb[i * 3 + std::size_t(2 - k)];
            rgba[i * 4 + 3] = 1.0f;
        }
        EXPECT_TRUE(writeRenderPng(std::string("Shadow_") + c.name + ".png", rgba, kSize, kSize, 4));

        // Without shadows the same pixels are lit.
        RenderSettings plain = s.settings;
        plain.shadowsEnabled = false;
        const std::vector<float> unshadowed = renderScene(s.scene, camera, kSize, 3, plain);
        const ShadowStats without = groundShadows(s, unshadowed, camera, kSize, c.light, c.point);
        // Rules out that the region was dark for another reason. Only half the brightness is asked
        // for, because under the point light this region lies farther away and is lit at a flatter
        // angle.
        EXPECT_GT(without.shadowMean, 0.5 * without.litMean);
        // A frame drawn without shadows must also let go of the map that the frame before had
        // made.
        EXPECT_TRUE(s.scene.shadowMaps().empty());
        s.scene.releaseGL();
    }
}

TEST_F(GlTest, ShadowedProgramsOfEveryLightKindLinkAndPassTheReferenceCompiler)
{
    struct Case {
        const char* name;
        int kind;
        std::vector<bool> casts;   // per light of that kind
        bool hasAmbient;
        int ambientPointLights;
        // Maps are numbered among the casting lights only, and a light without a map gets -1:
        // casting flags true, false, true give 0, -1, 1.
        const char* indices;   // the kind's shadow index array
    };
    const Case cases[] = {
        {"directional", DirectionalLightType, {true, false, true}, false, 0, "int i_dirlight_shadow[3] = int[](0,-1,1);"},
        {"spot", SpotLightType, {true, true}, false, 0, "int i_splight_shadow[2] = int[](0,1);"},
        {"point", PointLightType, {true, true}, false, 0, "int i_ptlight_shadow[2] = int[](0,1);"},
        // Without hasAmbient the first point light is left out of the program,
        // but its map keeps number 0.
        {"point, ambient left out", PointLightType, {true, false, true}, false, 1,
         "int i_ptlight_shadow[2] = int[](-1,1);"},
        {"point, ambient kept", PointLightType, {true, false, true}, true, 1, "int i_ptlight_shadow[3] = int[](0,-1,1);"},
    };
    // The reference compiler judges every case's stages in one run, after the loop.
    std::vector<std::vector<std::pair<std::string, std::string>>> programs;
    // Grows in step with programs, so one index finds both the verdict and the case it belongs to.
    std::vector<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShadowScene s;
        s.settings.hasAmbient = c.hasAmbient;
        s.settings.ambientPointLightCount = c.ambientPointLights;
        // The case relies on this default, since the fragment text is expected to contain the
        // matching define further down.
        ASSERT_TRUE(s.settings.noPointLightAttenuation);
        for (std::size_t i = 0; i < c.casts.size(); ++i) {
            const base::Vector3f position(1.5f + float(i), 2.0f, 0.5f * float(i));
            std::shared_ptr<Light> light;
            if (c.kind == PointLightType) {
                auto point = PointLight::create();
                point->position = position;
                // The radii 0.1, 0.2 and 0.3 differ, so the uniform check at the end can tell
                // which light a value came from.
                point->radius = 0.1f * float(i + 1);
                light = point;
            } else if (c.kind == SpotLightType) {
                auto spot = std::make_shared<SpotLight>();
                spot->position = position;
                // Aims the cone from the light's position at the origin, where the box stands on
                // the slab.
                spot->direction = base::Vector3f(0, 0, 0) - position;
                spot->falloffAngle = 1.2f;
                spot->beamAngle = 0.8f;
                spot->radius = 0.05f;
                light = spot;
            } else {
                auto directional = DirectionalLight::create();
                // Reuses the position as a direction towards the light; it is never the zero
                // vector, as its y is fixed at 2.
                directional->direction = position;
                light = directional;
            }
            light->color = {1, 1, 1};
            light->castsShadow = c.casts[i];
            s.scene.addLight(light, true);
        }
        // Surfel and quad lights cast shadows without maps of their own.
        for (const auto& light : std::vector<std::shared_ptr<Light>>{std::make_shared<lxtest::CodedLight<2>>(),
                                                                    std::make_shared<lxtest::CodedLight<3>>()}) {
            light->color = {0.1f, 0.1f, 0.1f};
            light->castsShadow = true;
            s.scene.addLight(light, true);
        }
        const Camera camera = lookAt({0, 6, 4}, {0, 0, 0}, 1.0, 32, 30.0f);
        // Drawing a frame is what gives the material its shader texts and programs, which are
        // inspected below; the picture itself is not used.
        ASSERT_NO_THROW(renderScene(s.scene, camera, 32, 3, s.settings));
        // A cast to a reference throws if the first material is of another type, so no null check
        // is needed.
        auto& material = dynamic_cast<DiffuseMaterial&>(*s.scene.materials().front());
        const std::string& fragment = material.fragmentShader.source;
        EXPECT_NE(fragment.find(c.indices), std::string::npos) << fragment.substr(0, 1200);
        // These two lights are marked as casting, yet their index must be -1, so that the shader
        // does not look for a map that does not exist.
        EXPECT_NE(fragment.find("int i_srflight_shadow[1] = int[](-1);"), std::string::npos);
        EXPECT_NE(fragment.find("int i_quadlight_shadow[1] = int[](-1);"), std::string::npos);
        EXPECT_NE(fragment.find("#define NO_POINT_LIGHT_ATTENUATION\n"), std::string::npos);
        ASSERT_NE(material.program.programId(), 0u);
        // The programs that draw the shadow maps are kept per light kind, so the kind under test
        // must have an entry of its own that has linked.
        const auto shadow = material.shadowPrograms.find(c.kind);
        ASSERT_NE(shadow, material.shadowPrograms.end());
        EXPECT_NE(shadow->second.programId(), 0u);
        std::vector<std::pair<std::string, std::string>> stages = {{"vert", material.vertexShader.source},
                                                                   {"frag", fragment}};
        // A point light's map is drawn with a vertex and a geometry stage of its own, so these are
        // judged along with the material's stages.
        if (c.kind == PointLightType) {
            stages.push_back({"vert", material.pointShadowVertexShader.source});
            stages.push_back({"geom", BasicPointLightShadowMapping::layerGeometrySource()});
            EXPECT_NE(fragment.find("uniform float f_ptlight_sqr_radii[NUM_POINT_LIGHTS];"), std::string::npos);
        }
        // Stores copies of the texts. That has to happen before the point case below clears the
        // fragment source, because fragment is a reference to that very string.
        programs.push_back(stages);
        names.push_back(c.name);
        if (c.kind == PointLightType) {
            // The light size the point lookup receives is the light's radius,
            // declared and uploaded also without attenuation: a lookup that
            // returns its size shows the uploaded values.
            std::string stubs = "float determineShadowPoint(int iShadowIndex, vec3 v3PosLight, vec3 vPosWorld, "
                                "vec3 vNormalWorld, float fDotNL, float fLightSize) { return fLightSize; }\n";
            for (const char* name : {"determineShadowDir", "determineShadowSpot"})
                stubs += std::string("float ") + name +
                         "(int iShadowIndex, vec3 v3PosLight, vec3 vPosWorld, vec3 vNormalWorld, float fDotNL, "
                         "float fLightSize) { return 1.0; }\n";
            s.scene.setLightingSource(joinLightingSource(stubs));
            // The old text is dropped before assembling, so that the program is built from the
            // stubbed lighting source and not from the one the frame was drawn with.
            material.fragmentShader.source.clear();
            material.assemble(s.settings, s.scene, material);
            // Read only after assembling, since the rebuilt program may have another id.
            const GLuint id = material.program.programId();
            int unit = 0;
            auto& object = dynamic_cast<TriangleMeshObject&>(*s.scene.objects().front());
            // A changeable copy, as the camera used for drawing is const.
            Camera view = camera;
            material.setFrameUniforms(object, s.scene, view, unit);
            // Number of leading point lights that the program leaves out. With one left out,
            // element 0 belongs to the second light and must hold 0.2 squared, 0.04; with ambient
            // kept, element 0 is the first light's 0.01.
            const std::size_t first = c.hasAmbient ? 0 : std::size_t(c.ambientPointLights);
            for (std::size_t k = 0; k + first < c.casts.size(); ++k) {
                const GLint location =
                    glGetUniformLocation(id, ("f_ptlight_sqr_radii[" + std::to_string(k) + "]").c_str());
                ASSERT_GE(location, 0) << k;
                float value = -1.0f;
                glGetUniformfv(id, location, &value);
                // Repeats the formula used when the lights were made, with k + first as the
                // light's place in the case's list.
                const float radius = 0.1f * float(k + first + 1);
                EXPECT_FLOAT_EQ(value, radius * radius);
            }
            material.program.release();
        }
        s.scene.releaseGL();
    }
    if (lxtest::haveOracleProgram("glslangValidator")) {
        // Hands over the stages of the five cases together, and verdict i answers for programs[i].
        const std::vector<lxtest::ShaderVerdict> verdicts = lxtest::referenceCompilerVerdicts(programs);
        for (std::size_t i = 0; i < verdicts.size(); ++i)
            EXPECT_TRUE(verdicts[i].ok) << names[i] << "\n" << verdicts[i].log;
    }
}
