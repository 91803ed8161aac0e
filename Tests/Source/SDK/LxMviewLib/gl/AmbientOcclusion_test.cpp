// Ambient occlusion of scene objects on llvmpipe: the hemisphere images and
// their spherical-harmonics fit against an independent ray cast of the same
// hemisphere, when an object computes (and recomputes) its data, what an
// exception leaves behind, and the scene's preparation passes that drive it.
// Every test runs in a fresh working directory: the pass writes its debug
// images into "ao_debug" there.
#include "GlFixture.h"

#include "LoggedMessage.h"
#include "SceneFixtures.h"

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Progress.h>

#include <base/Logging.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using namespace scenetest;
using mviewtest::logged;
namespace fs = std::filesystem;

namespace {

// Spherical harmonics of a constant 1: only the band-0 coefficient, the
// integral of Y_0^0 = 1 / (2 sqrt(pi)) over the sphere, 4 pi / (2 sqrt(pi)).
const double kConstantOne = 2.0 * std::sqrt(kPi);

// Enters a new empty directory for the test's lifetime.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        static int counter = 0;
        m_previous = fs::current_path();
        m_path = fs::temp_directory_path() /
                 ("lx_ao_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
        fs::current_path(m_path);
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        fs::current_path(m_previous, ignored);
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_previous;
    fs::path m_path;
};

// A square of half size `half` around `centre`, spanned by the unit axes u
// and v, facing u x v, cut into n x n cells (two triangles each, counter-
// clockwise seen from the front); texture coordinates 0..1 along u and v.
SimpleTriMesh<float> squareMesh(const Eigen::Vector3d& centre, const Eigen::Vector3d& u, const Eigen::Vector3d& v,
                                double half, int n)
{
    SimpleTriMesh<float> m;
    const Eigen::Vector3d normal = u.cross(v);
    const auto f = [](const Eigen::Vector3d& e) { return base::Vector3f(float(e[0]), float(e[1]), float(e[2])); };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double s = double(i) / n, t = double(j) / n;
            m.positions.push_back(f(centre + (2.0 * s - 1.0) * half * u + (2.0 * t - 1.0) * half * v));
            m.normals.push_back(f(normal));
            m.tangents.push_back(f(u));
            m.texCoords.push_back(base::Vector2f(float(s), float(t)));
        }
    const auto index = [n](int i, int j) { return unsigned(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            m.vertexIndices.push_back(base::Vector3ui(index(i, j), index(i + 1, j), index(i + 1, j + 1)));
            m.vertexIndices.push_back(base::Vector3ui(index(i, j), index(i + 1, j + 1), index(i, j + 1)));
        }
    m.normalIndices = m.vertexIndices;
    m.texCoordIndices = m.vertexIndices;
    m.validateIndices(false, false);
    m.makeBoxEmpty();
    m.updateBoundingBox(true);
    return m;
}

// Coefficients of grid point (column x, row y) read back from the GL texture.
std::vector<float> coefficientsAt(const LUMERIX::utils::Texture<float>& volume, int order, int x, int y)
{
    std::vector<float> c;
    for (int k = 0; k < order * order; ++k)
        c.push_back(volume.texel(std::size_t(x), std::size_t(y), std::size_t(k / 4))[k % 4]);
    return c;
}

LUMERIX::utils::Texture<float> readOcclusion(SceneObject& object)
{
    LUMERIX::utils::Texture<float> volume;
    EXPECT_TRUE(object.occlusionTexture().readBack(volume));
    return volume;
}

// A mesh that counts the grid points the pass asks for and lies on none of
// them: each computation costs lookups, not hemisphere renders.
class CountingMesh : public TriangleMeshObject {
public:
    bool locateTexCoord(SurfacePoint&, bool) const override
    {
        ++lookups;
        return false;
    }
    mutable int lookups = 0;
};

std::shared_ptr<CountingMesh> countingMesh(const std::wstring& name)
{
    auto object = std::make_shared<CountingMesh>();
    object->mesh() = sphereMesh(8, 4);
    object->updateDerivedData();
    object->material = diffuse(0.5f, 0.5f, 0.5f);
    object->setName(name);
    return object;
}

// A mesh object whose GL preparation fails.
class BrokenMesh : public TriangleMeshObject {
public:
    void prepare(const RenderSettings&, Scene&, LUMERIX::utils::ProgressListener*) override
    {
        throw std::runtime_error("broken on purpose");
    }
};

// A diffuse material that claims tessellation stages.
class TessellatedDiffuse : public DiffuseMaterial {
public:
    bool usesTessellation() const override { return true; }
};

// Mean visibility over the hemisphere image seen from c0 in the frame
// (t, b, n) when only an axis-aligned rectangle {z = height, |x - cx| <= hx,
// |y| <= hy} occludes, cast independently: texel (column j, row i) of a
// 128 x 128 image at disk coordinates (x, y), inside the unit disk, shows the
// direction s = (2x, 2y, 1 - x^2 - y^2) / (1 + x^2 + y^2) of the hemisphere
// that looks from c0 down at the surface, in the frame (t, b, n) turned half
// a turn about t: world direction s_x t - s_y b - s_z n. The roof faces away
// from c0, so every ray that meets it sees its drawn side.
double rayCastVisibility(const Eigen::Vector3d& c0, const Eigen::Vector3d& t, const Eigen::Vector3d& b,
                         const Eigen::Vector3d& n, double height, double cx, double hx, double hy)
{
    // Plain doubles in the loop: the test code is built without optimisation,
    // where Eigen's expression templates cost a hundred calls a vector.
    const double tt[3] = {t[0], t[1], t[2]}, bb[3] = {b[0], b[1], b[2]}, nn[3] = {n[0], n[1], n[2]};
    const double c[3] = {c0[0], c0[1], c0[2]};
    int inside = 0, hit = 0;
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j) {
            const double x = 2.0 * ((j + 0.5) / 128.0 - 0.5), y = 2.0 * ((i + 0.5) / 128.0 - 0.5);
            if (1.0 - x * x - y * y <= 0.0)
                continue;
            ++inside;
            const double w = 1.0 + x * x + y * y;
            const double s[3] = {2.0 * x / w, 2.0 * y / w, (1.0 - x * x - y * y) / w};
            double d[3];
            for (int k = 0; k < 3; ++k)
                d[k] = s[0] * tt[k] - s[1] * bb[k] - s[2] * nn[k];
            if (d[2] == 0.0)
                continue;
            const double along = (height - c[2]) / d[2];
            if (along <= 0.0)
                continue;
            const double px = c[0] + along * d[0], py = c[1] + along * d[1];
            if (std::fabs(px - cx) <= hx && std::fabs(py) <= hy)
                ++hit;
        }
    return 1.0 - double(hit) / inside;
}

struct GlState {
    GLfloat clear[4] = {0, 0, 0, 0};
    GLint viewport[4] = {0, 0, 0, 0};
    GLboolean depthTest = 0, cullFace = 0, lighting = 0;
    GLint framebuffer = 0;

    static GlState current()
    {
        GlState s;
        glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        s.depthTest = glIsEnabled(GL_DEPTH_TEST);
        s.cullFace = glIsEnabled(GL_CULL_FACE);
        s.lighting = glIsEnabled(GL_LIGHTING);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
        return s;
    }
    bool operator==(const GlState& o) const
    {
        return std::equal(clear, clear + 4, o.clear) && std::equal(viewport, viewport + 4, o.viewport) &&
               depthTest == o.depthTest && cullFace == o.cullFace && lighting == o.lighting &&
               framebuffer == o.framebuffer;
    }
};

} // namespace

TEST_F(GlTest, ASurfaceAloneSeesNoOcclusion)
{
    // The surface's own faces turn towards the hemisphere centre and are not
    // drawn: every visibility is 1, so the fit is the constant 1 in any frame.
    struct Case {
        const char* name;
        Eigen::Vector3d u, v;
        int order;
        int layers;
    };
    const Case cases[] = {
        {"facing +z, order 1", {1, 0, 0}, {0, 1, 0}, 1, 1},
        {"facing +y (ground of a y-up scene), order 3", {1, 0, 0}, {0, 0, -1}, 3, 3},
        {"facing -x, order 4", {0, 0, 1}, {0, 1, 0}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        Scene scene;
        auto plane = meshObject(squareMesh({0.5, -1.0, 2.0}, c.u, c.v, 3.0, 2), diffuse(0.5f, 0.5f, 0.5f), L"plane");
        add(scene, plane);
        RenderSettings settings;
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);

        const int grid = 3;
        plane->renderAmbientOcclusion(scene, c.order, grid, nullptr);
        const auto volume = readOcclusion(*plane);
        EXPECT_EQ(plane->occlusionTexture().target(), unsigned(GL_TEXTURE_2D_ARRAY));
        ASSERT_EQ(volume.width(), std::size_t(grid));
        ASSERT_EQ(volume.height(), std::size_t(grid));
        ASSERT_EQ(volume.depth(), std::size_t(c.layers));
        ASSERT_EQ(volume.channels(), 4u);
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x) {
                const auto coefficients = coefficientsAt(volume, c.order, x, y);
                // Half floats hold 3.545 to within 2^-9.
                EXPECT_NEAR(coefficients[0], kConstantOne, 4e-3) << x << "," << y;
                for (std::size_t k = 1; k < coefficients.size(); ++k)
                    EXPECT_NEAR(coefficients[k], 0.0, 2e-3) << x << "," << y << " k " << k;
            }
        // Channels past the last coefficient stay zero.
        for (int k = c.order * c.order; k < 4 * c.layers; ++k)
            EXPECT_EQ(volume.texel(1, 1, std::size_t(k / 4))[k % 4], 0.0f);
        // Nothing was occluded: the debug folder is made but stays empty.
        ASSERT_TRUE(fs::is_directory(scratch.path() / "ao_debug"));
        EXPECT_TRUE(fs::is_empty(scratch.path() / "ao_debug"));
        plane->clearAmbientOcclusion();
        scene.releaseGL();
    }
}

TEST_F(GlTest, GridPointsOffTheMeshKeepZeroCoefficients)
{
    // One triangle over half of the texture-coordinate square: grid points
    // with u + v <= 1 lie on it and see nothing, the others are left at zero.
    ScratchDirectory scratch;
    Scene scene;
    SimpleTriMesh<float> mesh;
    mesh.positions = {base::Vector3f(0, 0, 0), base::Vector3f(4, 0, 0), base::Vector3f(0, 4, 0)};
    mesh.normals.assign(3, base::Vector3f(0, 0, 1));
    mesh.tangents.assign(3, base::Vector3f(1, 0, 0));
    mesh.texCoords = {base::Vector2f(0, 0), base::Vector2f(1, 0), base::Vector2f(0, 1)};
    mesh.vertexIndices = {base::Vector3ui(0, 1, 2)};
    mesh.normalIndices = mesh.vertexIndices;
    mesh.texCoordIndices = mesh.vertexIndices;
    mesh.validateIndices(false, false);
    mesh.makeBoxEmpty();
    mesh.updateBoundingBox(true);
    auto triangle = meshObject(mesh, diffuse(0.5f, 0.5f, 0.5f), L"triangle");
    add(scene, triangle);
    RenderSettings settings;
    scene.prePrepareGL(settings, nullptr, true);
    scene.prepareGL(settings, nullptr, true, true);
    const int grid = 4, order = 2;
    triangle->renderAmbientOcclusion(scene, order, grid, nullptr);
    const auto volume = readOcclusion(*triangle);
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x) {
            const double u = (x + 0.5) / grid, v = (y + 0.5) / grid;
            const auto coefficients = coefficientsAt(volume, order, x, y);
            EXPECT_NEAR(coefficients[0], u + v <= 1.0 ? kConstantOne : 0.0, 4e-3) << x << "," << y;
            for (std::size_t k = 1; k < coefficients.size(); ++k)
                EXPECT_NEAR(coefficients[k], 0.0, 2e-3) << x << "," << y;
        }
    triangle->clearAmbientOcclusion();
    scene.releaseGL();
}

TEST_F(GlTest, AnOverhangLowersTheVisibilityUnderIt)
{
    // A ground of 40 x 40 facing +z and, 3 units above its left half, a
    // downward-facing roof (cut into 16 x 16 cells so that its straight-edged
    // image follows the curved one closely). Order 1 fits the mean visibility
    // of the hemisphere image, which the ray cast gives independently.
    struct Case {
        const char* name;
        bool tessellatedRoof;
    };
    const Case cases[] = {{"plain roof", false}, {"roof whose material tessellates", true}};
    const double roofHeight = 3.0, roofCx = -10.0, roofHx = 10.0, roofHy = 20.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        Scene scene;
        auto ground = meshObject(squareMesh({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20.0, 4), diffuse(0.5f, 0.5f, 0.5f),
                                 L"ground");
        std::shared_ptr<Material> roofMaterial;
        if (c.tessellatedRoof)
            roofMaterial = std::make_shared<TessellatedDiffuse>();
        else
            roofMaterial = diffuse(1, 1, 1);
        // Facing -z: u = +y, v = +x gives u x v = -z.
        SimpleTriMesh<float> roofMesh = squareMesh({roofCx, 0, roofHeight}, {0, 1, 0}, {1, 0, 0}, 10.0, 16);
        // Stretch the roof to 20 x 40 along y.
        for (auto& p : roofMesh.positions)
            p[1] *= float(roofHy / roofHx);
        roofMesh.makeBoxEmpty();
        roofMesh.updateBoundingBox(true);
        auto roof = meshObject(roofMesh, roofMaterial, L"roof");
        add(scene, ground);
        if (!c.tessellatedRoof)
            add(scene, roof);
        else
            scene.addObject(roof);   // its material is never drawn with a program of its own
        RenderSettings settings;
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);

        const int grid = 4;
        ground->renderAmbientOcclusion(scene, 1, grid, nullptr);
        const auto volume = readOcclusion(*ground);
        std::vector<double> meanByColumn(grid, 0.0);
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x) {
                const double u = (x + 0.5) / grid, v = (y + 0.5) / grid;
                const Eigen::Vector3d p(-20.0 + 40.0 * u, -20.0 + 40.0 * v, 0.0);
                const Eigen::Vector3d t(1, 0, 0), n(0, 0, 1);
                const double expected =
                    rayCastVisibility(p + 10.0 * n, t, n.cross(t), n, roofHeight, roofCx, roofHx, roofHy);
                const double measured = coefficientsAt(volume, 1, x, y)[0] / kConstantOne;
                // Rasterised triangles against the exact image: about a texel
                // along the roof's outline, well below 1 % of the disk.
                EXPECT_NEAR(measured, expected, 0.01) << x << "," << y;
                meanByColumn[std::size_t(x)] += measured / grid;
                // Debug images exactly where something was seen.
                const bool seen = expected < 1.0 - 2.0 / 12868.0;
                char stem[32];
                std::snprintf(stem, sizeof stem, "occl_%03d_%03d", x, y);
                EXPECT_EQ(fs::exists(scratch.path() / "ao_debug" / (std::string(stem) + ".png")), seen) << stem;
                EXPECT_EQ(fs::exists(scratch.path() / "ao_debug" / (std::string(stem) + ".sh.exr")), seen) << stem;
            }
        // Columns 0 and 1 lie under the roof, 2 and 3 beside it.
        EXPECT_LT(meanByColumn[0], meanByColumn[3] - 0.1);
        EXPECT_LT(meanByColumn[1], meanByColumn[2] - 0.1);

        // The debug image of a point under the roof is the hemisphere image.
        LUMERIX::utils::Texture<unsigned char> image;
        ASSERT_TRUE(LUMERIX::utils::loadImageFreeImage((scratch.path() / "ao_debug" / "occl_000_001.png").wstring(),
                                                       image));
        EXPECT_EQ(image.width(), 128u);
        EXPECT_EQ(image.height(), 128u);
        ground->clearAmbientOcclusion();
        scene.releaseGL();
    }
}

TEST_F(GlTest, ObjectsComputeOcclusionOncePerOrder)
{
    // Each computation asks for all 128 x 128 grid points.
    const int full = 128 * 128;
    struct Step {
        enum Kind { Compute, Clear, ReleaseGL } kind;
        int order;
        int lookups;
        int orderAfter;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"order 0 does nothing", {{Step::Compute, 0, 0, -1}, {Step::Compute, -2, 0, -1}}},
        {"twice with order 3 computes once", {{Step::Compute, 3, full, 3}, {Step::Compute, 3, 0, 3}}},
        {"clearing makes the same order compute again",
         {{Step::Compute, 3, full, 3}, {Step::Clear, 0, 0, -1}, {Step::Compute, 3, full, 3}}},
        {"another order computes again", {{Step::Compute, 3, full, 3}, {Step::Compute, 2, full, 2}}},
        {"order 0 keeps what was computed", {{Step::Compute, 2, full, 2}, {Step::Compute, 0, 0, 2}}},
        {"releasing the object's GL resources keeps the occlusion data",
         {{Step::Compute, 3, full, 3}, {Step::ReleaseGL, 0, 0, 3}, {Step::Compute, 3, 0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        Scene scene;
        auto object = countingMesh(L"counted");
        add(scene, object);
        EXPECT_EQ(object->occlusionOrder(), -1);
        for (const Step& step : c.steps) {
            object->lookups = 0;
            const unsigned textureBefore = object->occlusionTexture().textureId();
            if (step.kind == Step::ReleaseGL) {
                object->releaseGL();
                EXPECT_EQ(object->occlusionTexture().textureId(), textureBefore);
                EXPECT_TRUE(object->occlusionTexture().hasData());
            } else if (step.kind == Step::Clear) {
                object->clearAmbientOcclusion();
                EXPECT_FALSE(object->occlusionTexture().hasData());
                EXPECT_EQ(object->occlusionTexture().textureId(), 0u);
            } else {
                RenderSettings settings;
                settings.ambientOcclusion = step.order;
                object->computeAmbientOcclusion(settings, scene, nullptr);
            }
            EXPECT_EQ(object->lookups, step.lookups);
            EXPECT_EQ(object->occlusionOrder(), step.orderAfter);
            if (step.orderAfter > 0) {
                EXPECT_NE(object->occlusionTexture().textureId(), 0u);
                const auto& depths = object->occlusionTexture().depths();
                ASSERT_EQ(depths.size(), 1u);
                EXPECT_EQ(depths[0], (step.orderAfter * step.orderAfter + 3) / 4);
            }
        }
        object->clearAmbientOcclusion();
    }
}

// The debug images are an aid: a working folder that cannot take them is
// logged once and the pass goes on. Root may write anywhere, so the folder is
// blocked by content, never by file modes.
TEST_F(GlTest, DebugImagesThatCannotBeWrittenNeverStopThePass)
{
    struct Case {
        const char* name;
        bool fileWhereTheFolderShouldBe;
        bool foldersWhereTheImagesShouldBe;
    };
    const Case cases[] = {{"debug folder can be written", false, false},
                          {"a file named ao_debug", true, false},
                          {"folders in the images' places", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        Scene scene;
        auto ground = meshObject(squareMesh({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20.0, 4), diffuse(0.5f, 0.5f, 0.5f),
                                 L"ground");
        auto roof = meshObject(squareMesh({-10, 0, 3}, {0, 1, 0}, {1, 0, 0}, 10.0, 4), diffuse(1, 1, 1), L"roof");
        add(scene, ground);
        add(scene, roof);
        RenderSettings settings;
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);
        const int grid = 2;
        if (c.fileWhereTheFolderShouldBe)
            std::ofstream(scratch.path() / "ao_debug") << "a file where the folder should be";
        if (c.foldersWhereTheImagesShouldBe)
            for (int y = 0; y < grid; ++y)
                for (int x = 0; x < grid; ++x) {
                    char stem[32];
                    std::snprintf(stem, sizeof stem, "occl_%03d_%03d", x, y);
                    fs::create_directories(scratch.path() / "ao_debug" / (std::string(stem) + ".png"));
                }
        // A state of the caller's own that the pass must give back.
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
        glViewport(1, 2, 30, 40);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
        const GlState before = GlState::current();

        base::logging::CaptureSink sink;
        EXPECT_NO_THROW(ground->renderAmbientOcclusion(scene, 1, grid, nullptr));
        EXPECT_TRUE(GlState::current() == before);
        std::size_t warnings = 0;
        for (const auto& record : sink.records())
            if (record.message.find("Ambient occlusion writes no debug images") != std::string::npos)
                ++warnings;
        const bool blocked = c.fileWhereTheFolderShouldBe || c.foldersWhereTheImagesShouldBe;
        EXPECT_EQ(warnings, blocked ? 1u : 0u);
        // The coefficients do not depend on the debug output: the points
        // under the roof (column 0) see less than those beside it.
        const auto volume = readOcclusion(*ground);
        for (int y = 0; y < grid; ++y)
            EXPECT_LT(coefficientsAt(volume, 1, 0, y)[0], coefficientsAt(volume, 1, 1, y)[0] - 0.1 * kConstantOne);
        EXPECT_EQ(fs::is_regular_file(scratch.path() / "ao_debug" / "occl_000_000.png"), !blocked);

        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        ground->clearAmbientOcclusion();
        scene.releaseGL();
    }
}

// Every occluder is drawn where the scene places it relative to the occluded
// object: a roof built elsewhere and moved, turned and scaled into place
// shades like one built in place, and shades nothing when moved away.
TEST_F(GlTest, OccludersAreDrawnWhereTheScenePlacesThem)
{
    const double roofHeight = 3.0, roofCx = -10.0, roofHx = 10.0, roofHy = 20.0;
    // A turn of 90 degrees about z: (x, y) -> (-y, x).
    base::Matrix33f quarterTurn{};
    quarterTurn(0, 1) = -1.0f;
    quarterTurn(1, 0) = 1.0f;
    quarterTurn(2, 2) = 1.0f;
    struct Case {
        const char* name;
        bool builtInPlace;
        bool turned;           // built 40 x 20 and turned by a quarter about z
        float scale;           // built at 1 / scale of its size
        base::Vector3f shift;  // of ground and roof together
        bool movedAway;
    };
    const Case cases[] = {
        {"built in place", true, false, 1.0f, base::Vector3f(0, 0, 0), false},
        {"built at the origin, moved", false, false, 1.0f, base::Vector3f(0, 0, 0), false},
        {"built at the origin, turned and scaled", false, true, 2.0f, base::Vector3f(0, 0, 0), false},
        {"ground and roof moved together", false, false, 1.0f, base::Vector3f(7, -5, 2), false},
        {"roof moved away", false, false, 1.0f, base::Vector3f(0, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        Scene scene;
        auto ground = meshObject(squareMesh({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20.0, 4), diffuse(0.5f, 0.5f, 0.5f),
                                 L"ground");
        const double half = 10.0 / c.scale;
        // Facing -z: u = +y, v = +x gives u x v = -z.
        SimpleTriMesh<float> roofMesh =
            squareMesh(c.builtInPlace ? Eigen::Vector3d(roofCx, 0, roofHeight) : Eigen::Vector3d(0, 0, 0),
                       {0, 1, 0}, {1, 0, 0}, half, 16);
        // 20 x 40 along y in place; built turned, 40 x 20 along x.
        for (auto& p : roofMesh.positions)
            p[c.turned ? 0 : 1] *= float(roofHy / roofHx);
        roofMesh.makeBoxEmpty();
        roofMesh.updateBoundingBox(true);
        auto roof = meshObject(roofMesh, diffuse(1, 1, 1), L"roof");
        if (!c.builtInPlace) {
            roof->setPosition(base::Vector3f(float(c.movedAway ? 1000.0 : roofCx), 0.0f, float(roofHeight)));
            if (c.turned)
                roof->setRotation(quarterTurn);
            roof->setScale(c.scale);
        }
        for (const auto& object : {ground, roof})
            object->setPosition(object->getPosition() + c.shift);
        add(scene, ground);
        add(scene, roof);
        RenderSettings settings;
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);

        const int grid = 4;
        ground->renderAmbientOcclusion(scene, 1, grid, nullptr);
        const auto volume = readOcclusion(*ground);
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x) {
                const double u = (x + 0.5) / grid, v = (y + 0.5) / grid;
                const Eigen::Vector3d p(-20.0 + 40.0 * u, -20.0 + 40.0 * v, 0.0);
                const Eigen::Vector3d t(1, 0, 0), n(0, 0, 1);
                const double expected =
                    c.movedAway ? 1.0
                                : rayCastVisibility(p + 10.0 * n, t, n.cross(t), n, roofHeight, roofCx, roofHx, roofHy);
                EXPECT_NEAR(coefficientsAt(volume, 1, x, y)[0] / kConstantOne, expected, 0.01) << x << "," << y;
            }
        ground->clearAmbientOcclusion();
        scene.releaseGL();
    }
}

// The occlusion texture's GL name goes with the scene's other names.
TEST_F(GlTest, ReleasingTheScenesGlFreesOcclusionAndMakesItDueAgain)
{
    ScratchDirectory scratch;
    Scene scene;
    auto object = countingMesh(L"counted");
    add(scene, object);
    RenderSettings settings;
    settings.ambientOcclusion = 2;
    scene.prePrepareGL(settings, nullptr, true);
    scene.prepareGL(settings, nullptr, true, true);
    ASSERT_EQ(object->occlusionOrder(), 2);
    const GLuint name = object->occlusionTexture().textureId();
    ASSERT_NE(name, 0u);
    ASSERT_TRUE(glIsTexture(name));
    EXPECT_FALSE(scene.ambientOcclusionStale());

    scene.releaseGL();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(object->occlusionTexture().textureId(), 0u);
    EXPECT_EQ(object->occlusionOrder(), -1);
    EXPECT_TRUE(scene.ambientOcclusionStale());

    // The next preparation computes it again.
    scene.prePrepareGL(settings, nullptr, true);
    scene.prepareGL(settings, nullptr, true, true);
    EXPECT_EQ(object->occlusionOrder(), 2);
    EXPECT_NE(object->occlusionTexture().textureId(), 0u);
    scene.releaseGL();
}

TEST_F(GlTest, ScenePreparationRecomputesOcclusionWhenItTurnsOnOrObjectsChange)
{
    const int full = 128 * 128;
    struct Step {
        const char* name;
        int ambientOcclusion;
        bool addObject;
        int lookupsPerObject;
        bool staleAfter;
    };
    const Step steps[] = {
        {"off", 0, false, 0, true},
        {"turned on", 2, false, full, false},
        {"kept on", 2, false, 0, false},
        {"kept on, an object added", 2, true, full, false},
        {"kept on again", 2, false, 0, false},
        {"off again", 0, false, 0, true},
        {"on again", 2, false, full, false},
        {"a new order alone does not recompute", 3, false, 0, false},
    };
    ScratchDirectory scratch;
    Scene scene;
    std::vector<std::shared_ptr<CountingMesh>> objects = {countingMesh(L"first"), countingMesh(L"second")};
    for (const auto& object : objects)
        add(scene, object);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.addObject) {
            objects.push_back(countingMesh(L"third"));
            add(scene, objects.back());
        }
        for (const auto& object : objects)
            object->lookups = 0;
        RenderSettings settings;
        settings.ambientOcclusion = step.ambientOcclusion;
        base::logging::CaptureSink sink;
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);
        for (const auto& object : objects) {
            EXPECT_EQ(object->lookups, step.lookupsPerObject);
            EXPECT_EQ(logged(sink, "Pre-preparing ambient occlusion for object " +
                                       std::string(object->getName().begin(), object->getName().end())),
                      step.lookupsPerObject != 0);
        }
        EXPECT_EQ(scene.ambientOcclusionStale(), step.staleAfter);
    }
    EXPECT_EQ(objects[0]->occlusionOrder(), 2);
    for (const auto& object : objects)
        object->clearAmbientOcclusion();
    scene.releaseGL();
}

TEST_F(GlTest, ObjectsThatFailToPrepareGetNoOcclusionAndAreNotDrawnIntoIt)
{
    ScratchDirectory scratch;
    Scene scene;
    auto ground = meshObject(squareMesh({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20.0, 2), diffuse(0.5f, 0.5f, 0.5f),
                             L"ground");
    auto broken = std::make_shared<BrokenMesh>();
    // A roof over the whole ground that would darken everything if drawn.
    broken->mesh() = squareMesh({0, 0, 3}, {0, 1, 0}, {1, 0, 0}, 30.0, 1);
    broken->updateDerivedData();
    broken->material = diffuse(0.5f, 0.5f, 0.5f);
    broken->setName(L"broken");
    add(scene, ground);
    add(scene, broken);
    // The scene's own pass would run a 128 x 128 grid: here the scene is
    // prepared without it and the pass is called on a small grid.
    RenderSettings settings;
    scene.prePrepareGL(settings, nullptr, true);
    EXPECT_THROW(scene.prepareGL(settings, nullptr, true, true), PreparedWithErrors);
    EXPECT_TRUE(scene.failedToPrepare(*broken));
    EXPECT_FALSE(scene.failedToPrepare(*ground));
    ground->renderAmbientOcclusion(scene, 1, 2, nullptr);
    const auto volume = readOcclusion(*ground);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_NEAR(coefficientsAt(volume, 1, x, y)[0], kConstantOne, 4e-3);
    ground->clearAmbientOcclusion();
    scene.releaseGL();
}

TEST_F(GlTest, SceneSkipsOcclusionOfObjectsThatFailToPrepare)
{
    ScratchDirectory scratch;
    Scene scene;
    auto good = countingMesh(L"good");
    auto broken = std::make_shared<BrokenMesh>();
    broken->mesh() = sphereMesh(8, 4);
    broken->updateDerivedData();
    broken->setName(L"broken");
    add(scene, good);
    add(scene, broken);
    RenderSettings settings;
    settings.ambientOcclusion = 2;
    scene.prePrepareGL(settings, nullptr, true);
    EXPECT_THROW(scene.prepareGL(settings, nullptr, true, true), PreparedWithErrors);
    EXPECT_EQ(good->lookups, 128 * 128);
    EXPECT_EQ(good->occlusionOrder(), 2);
    EXPECT_EQ(broken->occlusionOrder(), -1);
    good->clearAmbientOcclusion();
    scene.releaseGL();
}

namespace {

class RecordingListener final : public LUMERIX::utils::ProgressListener {
public:
    bool isCanceled() override { return false; }
    void setProgress(double fraction) override { values.push_back(fraction); }
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}
    std::vector<double> values;
};

} // namespace

TEST_F(GlTest, OcclusionTakesTheSecondHalfOfTheObjectSteps)
{
    // Two objects with occlusion due: the objects' range 0.4 .. 0.7 of the GL
    // preparation has four steps, two to prepare and then one per object's
    // occlusion, which reports once per grid row (128 rows). The end of the
    // range is reported after them: progress never goes back.
    ScratchDirectory scratch;
    Scene scene;
    add(scene, countingMesh(L"first"));
    add(scene, countingMesh(L"second"));
    RenderSettings settings;
    settings.ambientOcclusion = 1;
    scene.prePrepareGL(settings, nullptr, true);
    RecordingListener listener;
    scene.prepareGL(settings, &listener, true, true);
    std::vector<double> inside;
    for (double v : listener.values)
        if (v > 0.4 && v < 0.7 + 1e-12)
            inside.push_back(v);
    // The rows, then the pass's own report at the end of the range.
    ASSERT_EQ(inside.size(), 257u);
    EXPECT_EQ(inside.back(), 0.7);
    const double step = 0.3 / 4.0;
    for (std::size_t i = 0; i < 256; ++i) {
        const double object = double(i / 128), row = double(i % 128);
        EXPECT_NEAR(inside[i], 0.4 + step * (2.0 + object + (row + 1.0) / 128.0), 1e-9) << i;
    }
    EXPECT_TRUE(std::is_sorted(listener.values.begin(), listener.values.end()));
    for (const auto& object : scene.objects())
        object->clearAmbientOcclusion();
    scene.releaseGL();
}
