// The drop-shadow quad without a GL context: the occluder rectangle fitted to
// the other objects' boxes (a box's longest and middle axes, through its
// centre; none without occluders or with occluders that span no area), its
// scene-file block and its clone.
#include "MeshTestSupport.h"

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/QuadDropShadowMaterial.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace LUMERIX::mview;

namespace {

// An object whose local box runs from lo to hi (a box mesh squeezed to it).
std::shared_ptr<TriangleMeshObject> boxObject(const base::Vector3f& lo, const base::Vector3f& hi,
                                              const std::shared_ptr<Material>& material)
{
    auto object = createTriangleMeshObject();
    meshtest::Mesh mesh = meshtest::cube();
    // Each coordinate is mapped linearly, 0 to lo and 1 to hi, so from -2 to 2 a value of 1
    // becomes -2 + 1 * 4 = 2. Where lo equals hi the axis collapses, which is how the tests get
    // flat, line and point boxes.
    for (auto& p : mesh.positions)
        for (int a = 0; a < 3; ++a)
            p[a] = lo[a] + p[a] * (hi[a] - lo[a]);
    // The positions were moved in place, so the box is emptied and computed again before the mesh
    // is assigned to the object.
    mesh.makeBoxEmpty();
    mesh.updateBoundingBox(true);
    object->mesh() = mesh;
    object->updateDerivedData();
    object->material = material;
    return object;
}

double length(const std::array<float, 3>& v)
{
    // Widening to double before multiplying keeps float rounding out of the 1e-5 comparisons.
    return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
}

bool finite(const QuadDropShadowMaterial::Rectangle& r)
{
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(r.point[a]) || !std::isfinite(r.dirX[a]) || !std::isfinite(r.dirY[a]))
            return false;
    return std::isfinite(r.strength) && std::isfinite(r.borderRatio[0]) && std::isfinite(r.borderRatio[1]);
}

} // namespace

TEST(QuadDropShadowMaterial, ABoxCastsARectangleOfItsTwoLongestSidesThroughItsCentre)
{
    Scene scene;
    auto quad = std::make_shared<QuadDropShadowMaterial>();
    quad->shadowStrength = 0.8f;
    quad->borderRatio = 0.25f;
    // The quad's own object is 20 by 20, far larger than the box, so counting it as an occluder
    // would break the lengths expected below.
    scene.addObject(boxObject({-10, -0.01f, -10}, {10, 0, 10}, quad));
    auto box = boxObject({-2, -1, -0.5f}, {2, 1, 0.5f}, nullptr);
    box->setPosition(base::Vector3f(1, 2, 3));
    scene.addObject(box);
    const QuadDropShadowMaterial::Rectangle r = quad->occluderRectangle(scene);
    ASSERT_TRUE(r.hasOccluders);
    // The box measures 4 by 2 by 1: dirX takes the 4, dirY the 2, and the side along z is dropped.
    EXPECT_NEAR(length(r.dirX), 4.0, 1e-5);
    EXPECT_NEAR(length(r.dirY), 2.0, 1e-5);
    // An axis may point either way, hence the absolute value.
    EXPECT_NEAR(std::abs(r.dirX[0]), 4.0, 1e-5);
    EXPECT_NEAR(std::abs(r.dirY[1]), 2.0, 1e-5);
    const float centre[3] = {1, 2, 3};
    // The point is a corner and dirX and dirY are full edges, so half of each leads to the centre.
    // With both pointing the positive way the corner is (-1, 1, 3).
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(r.point[a] + 0.5f * (r.dirX[a] + r.dirY[a]), centre[a], 1e-5) << a;
    EXPECT_EQ(r.strength, 0.8f);
    // The border is as wide along both sides: a quarter of the first side.
    EXPECT_FLOAT_EQ(r.borderRatio[0], 0.25f);
    // A quarter of the side of 4 is 1 unit, which is half of the side of 2.
    EXPECT_FLOAT_EQ(r.borderRatio[1], 0.5f);
}

TEST(QuadDropShadowMaterial, OccludersWithoutAreaCastNoShadow)
{
    using Box = std::pair<base::Vector3f, base::Vector3f>;
    struct Case {
        const char* name;
        std::vector<Box> occluders;
    };
    // The slanted points are multiples of (1, 2, 3). An axis-aligned box around them would have
    // area, so the fit has to follow their line to find none.
    const Case cases[] = {
        {"only drop-shadow quads", {}},
        {"a point", {{{1, 2, 3}, {1, 2, 3}}}},
        {"two boxes at one point", {{{1, 2, 3}, {1, 2, 3}}, {{1, 2, 3}, {1, 2, 3}}}},
        {"a line along x", {{{-2, 1, 1}, {2, 1, 1}}}},
        {"points on a slanted line", {{{0, 0, 0}, {0, 0, 0}}, {{1, 2, 3}, {1, 2, 3}}, {{3, 6, 9}, {3, 6, 9}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        auto quad = std::make_shared<QuadDropShadowMaterial>();
        scene.addObject(boxObject({-10, -0.01f, -10}, {10, 0, 10}, quad));
        // This second quad spans 2 by 2 under a material of its own, so it shows that other
        // drop-shadow quads are skipped too.
        scene.addObject(boxObject({-1, 0, -1}, {1, 0, 1}, std::make_shared<QuadDropShadowMaterial>()));
        for (const Box& box : c.occluders)
            scene.addObject(boxObject(box.first, box.second, nullptr));
        const QuadDropShadowMaterial::Rectangle r = quad->occluderRectangle(scene);
        // Occluders without area still count as present; it is the zero strength that removes
        // their shadow.
        EXPECT_EQ(r.hasOccluders, !c.occluders.empty());
        EXPECT_EQ(r.strength, 0.0f);
        EXPECT_TRUE(finite(r));
        EXPECT_EQ(r.borderRatio, (std::array<float, 2>{{0.5f, 0.5f}}));
    }
}

TEST(QuadDropShadowMaterial, BlockEndsWithStrengthThenBorderAndClonesAreDiffuse)
{
    QuadDropShadowMaterial quad;
    quad.setName(L"Floor");
    quad.shadowStrength = 0.7f;
    quad.borderRatio = 0.3f;
    quad.setAlbedo(0.2f, 0.4f, 0.6f);
    std::ostringstream diffuse;
    // The qualified call bypasses virtual dispatch and writes the base class's part alone, giving
    // the prefix that the whole block must start with.
    quad.DiffuseMaterial::writeBlock(diffuse, nullptr);
    std::ostringstream whole;
    quad.writeBlock(whole, nullptr);
    std::ostringstream floats;
    writeF32(floats, 0.7f);
    writeF32(floats, 0.3f);
    EXPECT_EQ(whole.str(), diffuse.str() + floats.str());

    QuadDropShadowMaterial read;
    std::istringstream in(whole.str());
    read.readBlock(in, nullptr);
    EXPECT_EQ(read.shadowStrength, 0.7f);
    EXPECT_EQ(read.borderRatio, 0.3f);
    EXPECT_EQ(read.getName(), L"Floor");
    EXPECT_EQ(read.getAlbedo(), quad.getAlbedo());
    // A block cut inside the two floats is refused.
    QuadDropShadowMaterial cut;
    // Dropping 2 of the last 8 bytes leaves the strength whole and the border incomplete.
    std::istringstream shortIn(whole.str().substr(0, whole.str().size() - 2));
    EXPECT_THROW(cut.readBlock(shortIn, nullptr), std::runtime_error);

    const std::unique_ptr<Material> copy(quad.clone());
    const Material& copied = *copy;
    // For a polymorphic reference typeid gives the dynamic type, so a clone that was still a
    // QuadDropShadowMaterial would fail here, though a cast to DiffuseMaterial would accept it.
    EXPECT_EQ(typeid(copied), typeid(DiffuseMaterial));
    EXPECT_EQ(static_cast<DiffuseMaterial&>(*copy).getAlbedo(), quad.getAlbedo());
}
