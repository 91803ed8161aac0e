/*
 * Checks camera placement, near and far planes, matrices, unprojection and derived film data
 * against values worked out by hand. Several tests share one setup: a cube from -1 to 1 framed at
 * distance 5 in a 200 x 100 viewport, which puts the eye at z = 6. The later tests cover what
 * Camera does beyond PerspectiveCamera: refusing stereo eyes, deriving lens values and projecting
 * through a screen rectangle.
 */
#include <LUMERIX/mview/Camera.h>

#include <LUMERIX/utils/Matrix4.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace LUMERIX::mview;
using base::Matrix44f;
using base::Vector3f;

namespace {

void expectCameraVector(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-6f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

BoundingBox boundingBox(Vector3f min, Vector3f max)
{
    BoundingBox b;
    b.min = min;
    b.max = max;
    return b;
}

} // namespace

TEST(Camera, ViewBoundingBoxLooksAtTheFrontFace)
{
    PerspectiveCamera camera;
    // The distance counts from the front face at z = 1, not from the cube's centre, so the eye
    // lands at 1 + 5 = 6. The 2 x 2 face is widened to 4 x 2 to fit the 2:1 viewport, hence the
    // half extents 2 and 1 in the field of view checks.
    camera.viewBoundingBox(boundingBox({-1, -1, -1}, {1, 1, 1}), 5.0f, 100.0f, 200, 100);
    expectCameraVector(camera.position, {0, 0, 6});
    expectCameraVector(camera.viewDirection, {0, 0, -1});
    expectCameraVector(camera.upVector, {0, 1, 0});
    expectCameraVector(camera.rightVector, {1, 0, 0});
    EXPECT_FLOAT_EQ(camera.zNear, 1.0f);
    EXPECT_FLOAT_EQ(camera.zFar, 100.0f);
    EXPECT_FLOAT_EQ(camera.horizontalFieldOfView, float(2.0 * std::atan2(2.0, 5.0)));
    EXPECT_FLOAT_EQ(camera.fieldOfView, float(2.0 * std::atan2(1.0, 5.0)));
}

TEST(Camera, NearPlaneFollowsFarPlaneAndDistance)
{
    struct Case {
        float distance, zFar, zNear;
    };
    // The expected values fit min(0.999 * distance, max(1, zFar / 1000)): 5 is cut to 1.998 by the
    // short distance, 0.1 is raised to 1, and 10 stands as it is.
    const Case cases[] = {{2.0f, 5000.0f, 1.998f}, {50.0f, 100.0f, 1.0f}, {500.0f, 10000.0f, 10.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        PerspectiveCamera camera;
        camera.setView({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, c.distance, c.zFar, 100, 100);
        EXPECT_FLOAT_EQ(camera.zNear, c.zNear);
    }
}

TEST(Camera, MatricesMatchTheAnalyticPerspective)
{
    PerspectiveCamera camera;
    camera.viewBoundingBox(boundingBox({-1, -1, -1}, {1, 1, 1}), 5.0f, 100.0f, 200, 100);
    // tan(fov/2) = 1/5 exactly, aspect 2.
    const Matrix44f P = camera.getProjectionMatrix(0);
    const double n = 1.0, F = 100.0;
    EXPECT_NEAR(P(0, 0), 5.0 / 2.0, 1e-5);
    EXPECT_NEAR(P(1, 1), 5.0, 1e-5);
    // With n = 1 and F = 100 this is -101/99, and the next entry is -200/99; depth n then maps to
    // -1 and depth F to +1.
    EXPECT_NEAR(P(2, 2), (n + F) / (n - F), 1e-6);
    EXPECT_NEAR(P(2, 3), 2 * F * n / (n - F), 1e-5);
    EXPECT_EQ(P(3, 2), -1.0f);
    EXPECT_EQ(P(3, 3), 0.0f);

    // The view matrix takes the eye to the origin and the view direction to -z.
    const Matrix44f V = camera.getViewMatrix(0);
    const float eye[4] = {0, 0, 6, 1};
    const float ahead[4] = {0, 0, 1, 1};   // 5 in front of the eye
    for (int r = 0; r < 4; ++r) {
        float e = 0, a = 0;
        for (int c = 0; c < 4; ++c) {
            e += V(r, c) * eye[c];
            a += V(r, c) * ahead[c];
        }
        EXPECT_NEAR(e, r == 3 ? 1.0f : 0.0f, 1e-6) << r;
        EXPECT_NEAR(a, r == 2 ? -5.0f : (r == 3 ? 1.0f : 0.0f), 1e-6) << r;
    }

    // The top of the front face's middle projects to the top edge: clip y / w = 1.
    Matrix44f VP;
    // The projection is the left factor because points are column vectors: the view matrix has to
    // act first.
    LUMERIX::utils::multiplyMatrix4(VP, P, V);
    const float top[4] = {0, 1, 1, 1};
    float clip[4] = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            clip[r] += VP(r, c) * top[c];
    // The point is 5 in front of the eye, so clip y = 5 * 1 and w = 5.
    EXPECT_NEAR(clip[1] / clip[3], 1.0f, 1e-5);
}

TEST(Camera, StereoEyesAreRefused)
{
    Camera camera;
    camera.viewBoundingBox(boundingBox({-1, -1, -1}, {1, 1, 1}), 5.0f, 100.0f, 200, 100);
    for (int eye : {1, -1, 2}) {
        SCOPED_TRACE(eye);
        // Caught by hand instead of with EXPECT_THROW so that the message can be compared too.
        try {
            camera.getProjectionMatrix(eye);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Stereo camera currently not implemented");
        }
        EXPECT_THROW(camera.getViewMatrix(eye), std::runtime_error);
    }
    // The screen projection looks at no eye.
    camera.useScreenProjection = true;
    EXPECT_EQ(camera.getViewMatrix(1), Matrix44f::identity());
    EXPECT_EQ(camera.getViewMatrix(0), Matrix44f::identity());
}

TEST(Camera, UnprojectAndRays)
{
    PerspectiveCamera camera;
    camera.viewBoundingBox(boundingBox({-1, -1, -1}, {1, 1, 1}), 5.0f, 100.0f, 200, 100);
    // Pixel (100, 50) is the viewport's centre, so depth 3 lies straight ahead at z = 6 - 3.
    expectCameraVector(camera.unproject(100.0f, 50.0f, 3.0f), {0, 0, 3});
    // The top-left corner at depth 5 lies on the framed region widened to 2:1:
    // x = -5 tan(hfov/2) = -2, y = +5 tan(fov/2) = +1.
    expectCameraVector(camera.unproject(0.0f, 0.0f, 5.0f), {-2, 1, 1}, 1e-5f);
    const Ray ray = camera.getRay(200.0f, 100.0f);
    // The ray starts on the near plane, not at the eye: at depth 1 the corner offsets 2 and -1
    // shrink to a fifth, and z = 6 - 1.
    expectCameraVector(ray.origin, {2.0f / 5.0f, -1.0f / 5.0f, 5.0f}, 1e-5f);
    const float len = std::sqrt(2.0f * 2.0f + 1.0f + 25.0f);
    expectCameraVector(ray.direction, {2.0f / len, -1.0f / len, -5.0f / len}, 1e-5f);
}

TEST(Camera, SetViewDerivesTheMetaData)
{
    struct Case {
        float halfHeight;   // of the framed region at distance 1
        float focalLength, filmHeight;
    };
    // tan(fov/2) = 0.5 gives 24 / (2 * 0.5) = 24; a very wide angle clamps to 15,
    // a very narrow one to 300 (film heights then follow the clamp).
    const Case cases[] = {{0.5f, 24.0f, 24.0f}, {10.0f, 15.0f, 300.0f}, {0.01f, 300.0f, 6.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halfHeight);
        Camera camera;
        camera.setView({1, 2, 3}, {2 * c.halfHeight, 0, 0}, {0, 2 * c.halfHeight, 0}, 1.0f, 100.0f, 100, 100);
        EXPECT_NEAR(camera.focalLength, c.focalLength, 1e-3f * c.focalLength);
        EXPECT_NEAR(camera.filmHeight, c.filmHeight, 1e-3f * c.filmHeight);
        EXPECT_NEAR(camera.filmWidth, c.filmHeight, 1e-3f * c.filmHeight);   // square viewport
        EXPECT_FLOAT_EQ(camera.IODistance, 0.062f);
        EXPECT_FLOAT_EQ(camera.physicalScreenWidth, 0.5f);
        expectCameraVector(camera.pivotPoint, {1, 2, 3});
        EXPECT_FALSE(camera.useScreenProjection);
    }
}

TEST(Camera, ScreenProjectionThroughACentredRectangleIsThePerspective)
{
    // A screen rectangle centred in front of the eye, perpendicular to the view,
    // gives the symmetric frustum: the same matrix as the fields of view.
    Camera camera;
    camera.setView({0, 0, 0}, {4, 0, 0}, {0, 2, 0}, 5.0f, 100.0f, 200, 100);
    // The qualified calls bypass any override in Camera, so the reference comes from the base
    // classes alone.
    const Matrix44f perspective = camera.PerspectiveCamera::getProjectionMatrix(0) ;
    Matrix44f viewProjection;
    LUMERIX::utils::multiplyMatrix4(viewProjection, perspective, camera.CameraBase::getViewMatrix(0));
    camera.useScreenProjection = true;
    // These corners are those of the 4 x 2 region passed to setView, centred on the origin 5 in
    // front of the eye.
    camera.screenLowerLeft = Vector3f(-2, -1, 0);
    camera.screenLowerRight = Vector3f(2, -1, 0);
    camera.screenUpperLeft = Vector3f(-2, 1, 0);
    const Matrix44f screen = camera.getProjectionMatrix(7);
    // The screen projection already contains the view transform, which is why it is compared with
    // the product and why getViewMatrix returns identity in this mode. Eye 7 is accepted here,
    // unlike in the stereo test.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(screen[i], viewProjection[i], 1e-4f) << i;
}
