// The scene's preparation and drawing passes on llvmpipe: objects that fail
// to prepare, the shadow-map size between releases, the prefiltered
// environments that materials request, which materials get prepared, the
// selection strategy's hooks in the draw order, culling and depth order.
#include "GlFixture.h"

#include "LoggedMessage.h"
#include "SceneFixtures.h"
#include "StudioWorlds.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/SelectionRendering.h>
#include <LUMERIX/mview/core/ShadowMapping.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>

#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <base/Logging.h>

#include <Eigen/Dense>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace scenetest;
using mviewtest::logged;

namespace {

// A mesh object whose GL preparation fails.
class BrokenObject : public TriangleMeshObject {
public:
    // Throws before it touches GL. The text matters: the test looks in the log for it after the
    // object's name, as "Failed to prepare object broken: broken on purpose".
    void prepare(const RenderSettings&, Scene&, LUMERIX::utils::ProgressListener*) override
    {
        throw std::runtime_error("broken on purpose");
    }
};

// Apart from prepare() the object is ordinary: it has a mesh, derived data, a material and a name.
// That leaves the throw as the one reason for its preparation to fail, and the name is the one
// expected in the log.
std::shared_ptr<TriangleMeshObject> brokenObject(const std::shared_ptr<Material>& material)
{
    auto object = std::make_shared<BrokenObject>();
    object->mesh() = sphereMesh(8, 4);
    object->updateDerivedData();
    object->material = material;
    object->setName(L"broken");
    return object;
}

// The direction is not of unit length (about 1.095). The flag decides whether the light counts
// towards the shadow maps; tests that just need some light pass false.
std::shared_ptr<DirectionalLight> sun(bool castsShadow)
{
    auto light = DirectionalLight::create();
    light->direction = base::Vector3f(0.2f, 1.0f, 0.4f);
    light->color = {1, 1, 1};
    light->castsShadow = castsShadow;
    return light;
}

} // namespace

TEST_F(GlTest, ObjectsThatFailToPrepareAreSkippedOrStopThePass)
{
    struct Case {
        const char* name;
        bool withGoodObject;
        const char* message;
    };
    // The message is compared in full, and the kind of exception is checked too: with no object
    // left to draw a plain std::runtime_error is expected, with a good one beside the broken one a
    // PreparedWithErrors.
    const Case cases[] = {{"only a broken object", false, "Error: The given scene objects cannot be rendered"},
                          {"one of two broken", true, "Some scene objects cannot be rendered"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.addLight(sun(false), true);
        auto brokenMaterial = diffuse(0.5f, 0.5f, 0.5f);
        add(scene, brokenObject(brokenMaterial));
        std::shared_ptr<DiffuseMaterial> goodMaterial;
        if (c.withGoodObject) {
            goodMaterial = diffuse(0.5f, 0.5f, 0.5f);
            add(scene, meshObject(sphereMesh(16, 8), goodMaterial, L"good"));
        }
        RenderSettings settings;
        // Sets these settings apart from the ones a fresh scene holds. Without a difference, the
        // later comparison with renderSettings() could not tell whether prepareGL had taken them
        // over.
        settings.lightSizeScale = 2.0f;
        // Made anew for each case and before both passes, so that a message logged in the first
        // case cannot satisfy the check in the second.
        base::logging::CaptureSink sink;
        scene.prePrepareGL(settings, nullptr, true);
        std::string message;
        bool partial = false;
        // Handlers are tried in order, so the one for PreparedWithErrors stands before the general
        // one; partial is set there and nowhere else.
        try {
            scene.prepareGL(settings, nullptr, true, true);
        } catch (const PreparedWithErrors& e) {
            partial = true;
            message = e.what();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(partial, c.withGoodObject);
        EXPECT_FALSE(scene.isBusy());
        EXPECT_TRUE(logged(sink, "Failed to prepare object broken: broken on purpose"));
        // The broken object's material is not prepared because of it.
        EXPECT_EQ(brokenMaterial->program.programId(), 0u);
        // The settings are taken over when at least one object could be prepared, and not when the
        // pass failed as a whole. The scene asks for another preparation in both cases, since the
        // broken object is still in it.
        EXPECT_EQ(scene.renderSettings() == settings, c.withGoodObject);
        EXPECT_TRUE(scene.needsPreparation());
        if (c.withGoodObject) {
            EXPECT_NE(goodMaterial->program.programId(), 0u);
            // The scene is usable: the good sphere is drawn.
            Camera camera = lookAt({0, 0, 5}, {0, 0, 0}, 0.8, 32, 30.0f);
            // Has to exist before the draw, because the target is bound while it lives, and has to
            // be read before the block ends.
            FloatTarget target(32, 32);
            ASSERT_TRUE(target.complete);
            scene.draw(camera);
            const std::vector<float> drawn = target.colour();
            EXPECT_GT(*std::max_element(drawn.begin(), drawn.end()), 0.0f);
        }
        scene.releaseGL();
    }
    // Without objects nothing fails.
    Scene empty;
    EXPECT_NO_THROW(empty.prePrepareGL(RenderSettings(), nullptr, true));
    EXPECT_NO_THROW(empty.prepareGL(RenderSettings(), nullptr, true, true));
    // Unlike the cases above, a pass over an empty scene counts as complete and leaves nothing to
    // do.
    EXPECT_FALSE(empty.needsPreparation());
}

TEST_F(GlTest, ShadowMapSizeChangesOnlyAfterRelease)
{
    Scene scene;
    scene.addLight(sun(true), true);
    scene.addLight(sun(false), true);
    add(scene, meshObject(sphereMesh(16, 8), diffuse(0.5f, 0.5f, 0.5f), L"sphere"));
    RenderSettings settings;
    settings.shadowsEnabled = true;
    // Asks GL for the real width of the map, independently of what the technique reports as its
    // resolution. EXPECT is used because ASSERT cannot return from a function with a value; an
    // absent map therefore yields 0, which matches no step.
    const auto mapWidth = [&scene]() {
        const auto maps = scene.shadowMapsOfType(DirectionalLightType);
        EXPECT_EQ(maps.size(), 1u);
        GLint width = 0;
        if (maps.empty())
            return width;
        glBindTexture(GL_TEXTURE_2D, maps.front()->getTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glBindTexture(GL_TEXTURE_2D, 0);
        return width;
    };
    struct Step {
        int requested;
        bool releaseFirst;
        int expected;
    };
    // The steps share one scene and build on each other. 64 is allocated first; asking for 128
    // without a release leaves 64 in place; the same request after a release gives 128; the last
    // step goes down to the smallest map, 1 x 1.
    const Step steps[] = {{64, false, 64}, {128, false, 64}, {128, true, 128}, {1, true, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.requested);
        if (step.releaseFirst)
            scene.releaseGL();
        settings.shadowMapSize = step.requested;
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);
        // Stops the test here if there is no technique, as the next line dereferences it.
        ASSERT_TRUE(scene.shadowTechnique(DirectionalLightType));
        EXPECT_EQ(scene.shadowTechnique(DirectionalLightType)->resolution(), unsigned(step.expected));
        EXPECT_EQ(mapWidth(), step.expected);
        // One map per shadow-casting light; the others have no entry.
        EXPECT_EQ(scene.shadowMaps().size(), 1u);
        // The key is the light's type and an index. The shadow-casting sun has index 0, and the
        // shader array below has one element although the scene holds two directional lights.
        EXPECT_EQ(scene.shadowMaps().count({DirectionalLightType, 0}), 1u);
        EXPECT_EQ(scene.shadowFunctionName(DirectionalLightType), "determineShadowDir");
        EXPECT_NE(scene.lightingSource().find("uniform sampler2DShadow shadowMapsDir[1];"), std::string::npos);
    }
    // Without shadows: no maps and no technique blocks.
    settings.shadowsEnabled = false;
    // No release comes before this pass: switching shadows off takes effect at once, whereas a new
    // map size has to wait for one.
    scene.prePrepareGL(settings, nullptr, true);
    scene.prepareGL(settings, nullptr, true, true);
    EXPECT_TRUE(scene.shadowMaps().empty());
    EXPECT_EQ(scene.lightingSource().find("shadowMapsDir"), std::string::npos);
    scene.releaseGL();
    EXPECT_FALSE(scene.shadowTechnique(DirectionalLightType));
    // A release also puts the stored settings back to their defaults, so nothing of the size and
    // shadow choices above remains.
    EXPECT_TRUE(scene.renderSettings() == RenderSettings());
}

TEST_F(GlTest, DiffuseEnvironmentIsRequestedAndMissingOnesAreReported)
{
    // Declared outside the loop so that the folder outlives each scene that uses it as its cache.
    lxtest::TempDir cache;
    struct Case {
        const char* name;
        bool environmentMap;
        bool skipDiffuse;
        std::set<int> requested;
        const char* bindError;   // empty: the render succeeds
    };
    // Kind 1 is the one a diffuse material asks for. It is requested if there is an image and the
    // diffuse part is not skipped. Skipping it also removes the need for the map, so the second
    // case renders without error; the third still needs it, has no image to filter, and ends in
    // the exception.
    const Case cases[] = {
        {"with an environment", true, false, {1}, ""},
        {"diffuse environment skipped", true, true, {}, ""},
        {"no environment map", false, false, {}, "Prefiltered environment map 1 requested, but it was not prepared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.setCacheFolder(std::wstring(cache.path().begin(), cache.path().end()));
        if (c.environmentMap)
            scene.setEnvironmentMap(constantEnvironment(64, 32, 0.5f), L"half.exr");
        add(scene, meshObject(sphereMesh(16, 8), diffuse(0.5f, 0.5f, 0.5f), L"sphere"));
        RenderSettings settings;
        settings.environmentLighting = true;
        settings.skipDiffuseEnvironment = c.skipDiffuse;
        const Camera camera = lookAt({0, 0, 5}, {0, 0, 0}, 0.8, 16, 30.0f);
        std::string error;
        try {
            renderScene(scene, camera, 16, 3, settings);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // An empty string stands for a render that threw nothing, so this one comparison covers
        // success and failure.
        EXPECT_EQ(error, c.bindError);
        EXPECT_EQ(scene.requestedFilters(), c.requested);
        // True for the first case alone, the one where a filtered map exists to be looked up.
        if (c.requested.count(1)) {
            EXPECT_NE(scene.getFilteredEnvironment(1).textureId(), 0u);
            // A kind no material asked for.
            try {
                // Caught by hand instead of with EXPECT_THROW so that the text, with the number of
                // the missing kind, can be compared.
                scene.getFilteredEnvironment(2);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Prefiltered environment map 2 requested, but it was not prepared");
            }
        }
        scene.releaseGL();
    }
}

TEST_F(GlTest, UsedMaterialsAreReleasedOrPreparedAsAsked)
{
    struct Case {
        bool usedOnly;
        bool releaseUnused;
        bool unusedPrepared;
        bool unusedTextureKept;
    };
    // With usedOnly set, the unused material gets no program, and releaseUnused then decides
    // whether its existing texture goes. With both off it is prepared like the others and keeps
    // the texture.
    const Case cases[] = {{true, true, false, false}, {true, false, false, true}, {false, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.usedOnly) + std::to_string(c.releaseUnused));
        Scene scene;
        scene.addLight(sun(false), true);
        add(scene, meshObject(sphereMesh(16, 8), diffuse(0.5f, 0.5f, 0.5f), L"sphere"));
        auto unused = diffuse(0.2f, 0.3f, 0.4f);
        // Put into the collection without any object that refers to it, which is what makes it
        // unused.
        scene.addMaterial(unused);
        // An albedo texture made earlier.
        unused->albedoTexture.setImage(GL_TEXTURE_2D, unused->albedo(), true);
        // Precondition for the release check: without a texture at this point, a later id of 0
        // would prove nothing.
        ASSERT_NE(unused->albedoTexture.textureId(), 0u);
        // A material on an object but not in the collection.
        auto stray = diffuse(0.1f, 0.1f, 0.1f);
        stray->setName(L"stray");
        auto strayObject = meshObject(sphereMesh(8, 4), stray, L"stray object");
        // Calls addObject directly, because the add() helper would put the material into the
        // collection as well and the warning would not come.
        scene.addObject(strayObject);
        base::logging::CaptureSink sink;
        scene.prePrepareGL(RenderSettings(), nullptr, c.usedOnly);
        scene.prepareGL(RenderSettings(), nullptr, c.releaseUnused, c.usedOnly);
        EXPECT_EQ(unused->program.programId() != 0, c.unusedPrepared);
        EXPECT_EQ(unused->albedoTexture.textureId() != 0, c.unusedTextureKept);
        // Expected in all three cases, even when unused materials are prepared: the pass goes by
        // the collection, not by what the objects refer to.
        EXPECT_EQ(stray->program.programId(), 0u);
        EXPECT_TRUE(logged(sink, "Material stray was applied to an object, but is not contained in the scene. It will "
                                 "not be prepared properly, strange errors might occur!"));
        scene.releaseGL();
        unused->albedoTexture.releaseGL();
    }
}

namespace {

// Records the selection hooks in order.
class RecordingSelection : public SelectionRendering {
public:
    // Keeps a reference to the log, so the log has to outlive this object.
    explicit RecordingSelection(std::vector<std::string>& log) : m_log(log) {}
    void beginFrame() override { m_log.push_back("beginFrame"); }
    void endFrame() override { m_log.push_back("endFrame"); }
    void beginObject() override { m_log.push_back("beginObject"); }
    // The unit is noted as it arrives, which lets the test check how many texture units are taken
    // at that moment: 1 after the object's material was bound, 0 at the start of a highlight.
    void endObject(SceneObject& object, Scene&, Camera&, int& unit) override
    {
        m_log.push_back("endObject " + LUMERIX::utils::toNarrowString(object.getName()) + " unit " +
                        std::to_string(unit));
    }
    void beginHighlight() override { m_log.push_back("beginHighlight"); }
    void drawHighlight(SceneObject& object, Scene&, Camera&, int& unit) override
    {
        m_log.push_back("drawHighlight " + LUMERIX::utils::toNarrowString(object.getName()) + " unit " +
                        std::to_string(unit));
    }
    void endHighlight() override { m_log.push_back("endHighlight"); }

private:
    std::vector<std::string>& m_log;
};

class RecordingScene : public Scene {
public:
    // Shared by the selection hooks and the materials, so that hooks and binds end up in one
    // sequence and their relative order can be checked.
    std::vector<std::string> log;

protected:
    std::shared_ptr<SelectionRendering> makeSelectionRendering(const RenderSettings&) override
    {
        return std::make_shared<RecordingSelection>(log);
    }
};

// A diffuse material that notes its binds in the scene's log.
class LoggingMaterial : public DiffuseMaterial {
public:
    explicit LoggingMaterial(std::vector<std::string>& log, bool transparent) : m_log(log), m_transparent(transparent)
    {
    }
    bool isTransparent() const override { return m_transparent; }
    // Reads the depth mask at the moment of binding, which shows whether the scene switched depth
    // writes off before a transparent object and not after. The real bind then follows with the
    // same unit counter, so drawing goes on as usual.
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& unit) override
    {
        GLboolean depthWrites = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
        m_log.push_back("bind " + LUMERIX::utils::toNarrowString(object.getName()) +
                        (depthWrites ? "" : " without depth writes"));
        DiffuseMaterial::bind(object, scene, camera, unit);
    }

private:
    std::vector<std::string>& m_log;
    bool m_transparent;
};

} // namespace

TEST_F(GlTest, DrawOrdersObjectsAndCallsTheSelectionHooks)
{
    struct Case {
        const char* name;
        bool firstTransparent;
        bool select;
        std::vector<std::string> expected;
    };
    // "near" at z = 2, "far" at z = -2, "behind" behind the camera; the camera
    // at z = 6 looks down -z.
    const Case cases[] = {
        {"opaque, near first, with a selection",
         false,
         true,
         {"beginFrame", "bind near", "beginObject", "bind far", "endObject far unit 1", "beginHighlight",
          "drawHighlight far unit 0", "endHighlight", "endFrame"}},
        {"transparent far one last, without depth writes",
         true,
         false,
         {"beginFrame", "bind near", "bind far without depth writes", "endFrame"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingScene scene;
        scene.addLight(sun(false), true);
        const auto object = [&](const wchar_t* name, float z, bool transparent) {
            auto o = meshObject(sphereMesh(8, 4), std::make_shared<LoggingMaterial>(scene.log, transparent), name);
            o->setPosition(base::Vector3f(0, 0, z));
            add(scene, o);
            return o;
        };
        // Added in the order far, behind, near, so the expected "near" before "far" cannot come
        // from insertion order. From the camera at z = 6 their centres are 8 and 4 away; "behind"
        // spans z = 8 to 10, wholly at the camera's back.
        const auto far = object(L"far", -2.0f, c.firstTransparent);
        object(L"behind", 9.0f, false);
        object(L"near", 2.0f, false);
        if (c.select)
            scene.selectObject(far);
        const Camera camera = lookAt({0, 0, 6}, {0, 0, 0}, 1.0, 16, 30.0f);
        GLint before[2] = {};
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &before[0]);
        renderScene(scene, camera, 16, 3);
        GLint after[2] = {};
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &after[0]);
        // An equal depth means that each glPushAttrib during the frame was matched by a
        // glPopAttrib.
        EXPECT_EQ(after[0], before[0]);
        // Compares the whole log, so an extra entry fails too: "behind" must not be bound, and the
        // object hooks must enclose the selected object alone.
        EXPECT_EQ(scene.log, c.expected);
        scene.releaseGL();
    }
}

TEST_F(GlTest, PassesReportProgressAndUnprepareRemovedObjects)
{
    // Progress rises to 1 in both passes; removed objects and materials are
    // released and logged once.
    struct Listener : LUMERIX::utils::ProgressListener {
        bool isCanceled() override { return false; }
        void setProgress(double f) override
        {
            // The small tolerance lets sums of progress steps go back by a rounding error, but not
            // by a real step.
            EXPECT_GE(f, last - 1e-12);
            last = f;
        }
        void setStatusText(const std::wstring&) override {}
        void addLogText(const std::wstring& text) override { logs.push_back(text); }
        double last = 0.0;
        std::vector<std::wstring> logs;
    };
    Scene scene;
    scene.addLight(sun(false), true);
    auto kept = meshObject(sphereMesh(8, 4), diffuse(0.5f, 0.5f, 0.5f), L"kept");
    auto gone = meshObject(sphereMesh(8, 4), diffuse(0.5f, 0.5f, 0.5f), L"gone");
    add(scene, kept);
    add(scene, gone);
    // One listener per pass, since last carries over: after a first pass that ended at 1, a second
    // one starting lower would fail the check for rising values.
    Listener pre, prep;
    scene.prePrepareGL(RenderSettings(), &pre, true);
    scene.prepareGL(RenderSettings(), &prep, true, true);
    EXPECT_DOUBLE_EQ(pre.last, 1.0);
    EXPECT_DOUBLE_EQ(prep.last, 1.0);
    // Makes sure there is a buffer to release, so that the 0 expected further down means
    // something.
    ASSERT_NE(gone->vertexBuffer().bufferId(), 0u);
    // The pointer held here keeps the object and its material alive after their removal, so the
    // buffer id and the material's name can still be read.
    scene.removeObject(gone);
    scene.removeMaterial(gone->material);
    Listener log;
    scene.unprepareRemoved(&log);
    EXPECT_EQ(log.logs, (std::vector<std::wstring>{L"Unpreparing removed object gone\n",
                                                   L"Unpreparing removed material " + gone->material->getName() +
                                                       L"\n"}));
    EXPECT_EQ(gone->vertexBuffer().bufferId(), 0u);
    EXPECT_TRUE(scene.removedObjects().empty());
    scene.releaseGL();
}

TEST_F(GlTest, SphericalHarmonicsFollowTheRequestedOrder)
{
    // Each step: the order asked for, and the coefficients per channel after
    // the pass (a return to 0 keeps what was computed).
    struct Step {
        int order;
        std::size_t coefficients;
    };
    // Order n gives n * n coefficients per channel: 9 for 3, 4 for 2. The steps run on one scene,
    // so the second 0 finds the 9 from the step before, and the change to 2 shows that another
    // order replaces them.
    const Step steps[] = {{0, 0}, {3, 9}, {0, 9}, {2, 4}};
    Scene scene;
    scene.setEnvironmentMap(constantEnvironment(64, 32, 2.0f), L"two.exr");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.order);
        RenderSettings settings;
        settings.shOrder = step.order;
        // The first pass alone is enough for the coefficients, and it needs no objects in the
        // scene.
        scene.prePrepareGL(settings, nullptr, true);
        const auto coefficients = scene.shCoefficients();
        if (step.coefficients == 0) {
            EXPECT_TRUE(coefficients.empty());
            continue;
        }
        // One list per colour channel. The size checks are ASSERTs because the lines after them
        // index into the lists.
        ASSERT_EQ(coefficients.size(), 3u);
        for (const auto& channel : coefficients) {
            ASSERT_EQ(channel.size(), step.coefficients);
            // A constant 2 projects onto the first band only: 2 sqrt(4 pi),
            // within the quadrature error of a 64 x 32 image.
            EXPECT_NEAR(channel[0], 2.0 * std::sqrt(4.0 * kPi), 0.02);
            // The higher basis functions integrate to zero over the sphere, so a constant image
            // leaves nothing in them. The first coefficient, by contrast, is about 7.09.
            for (std::size_t k = 1; k < channel.size(); ++k)
                EXPECT_NEAR(channel[k], 0.0, 0.02);
        }
    }
}
