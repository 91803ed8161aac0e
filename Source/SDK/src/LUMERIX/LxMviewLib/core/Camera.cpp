/*
 * Turns a camera's position, direction vectors, fields of view and viewport size into view and
 * projection matrices and into rays through pixels. setView and viewBoundingBox fill that state
 * from a rectangle or box to be framed, and the matrix and ray methods only read it. Camera can
 * instead project through a fixed screen rectangle; its projection matrix then already contains
 * the viewer's placement and its view matrix is the identity, so callers need to take both from
 * the same mode.
 */
#include <LUMERIX/mview/Camera.h>

#include <LUMERIX/utils/Matrix4.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace LUMERIX::mview {
namespace {

using base::Matrix44f;
using base::Vector3f;
using utils::normalized;

void requireCentralEye(int eye)
{
    if (eye != 0)
        throw std::runtime_error("Stereo camera currently not implemented");
}

} // namespace

// The rows are the right, up and backward vectors, so the camera looks along -z in view space. The
// last column moves the position to the origin, which holds only while the three vectors are
// perpendicular unit vectors.
Matrix44f CameraBase::getViewMatrix(int eye) const
{
    requireCentralEye(eye);
    const Vector3f& p = position;
    const Vector3f& d = viewDirection;
    const Vector3f& u = upVector;
    const Vector3f& r = rightVector;
    Matrix44f m;
    m(0, 0) = r[0], m(0, 1) = r[1], m(0, 2) = r[2], m(0, 3) = -base::dot(r, p);
    m(1, 0) = u[0], m(1, 1) = u[1], m(1, 2) = u[2], m(1, 3) = -base::dot(u, p);
    m(2, 0) = -d[0], m(2, 1) = -d[1], m(2, 2) = -d[2], m(2, 3) = base::dot(d, p);
    m(3, 3) = 1.0f;
    return m;
}

base::VectorT<float, 4> PerspectiveCamera::getCenterOfProjection() const
{
    base::VectorT<float, 4> c;
    c[0] = position[0];
    c[1] = position[1];
    c[2] = position[2];
    c[3] = 1.0f;
    return c;
}

Matrix44f PerspectiveCamera::getProjectionMatrix(int eye) const
{
    requireCentralEye(eye);
    constexpr double pi = base::kPi;
    // The angle goes from radians to degrees and is halved on the way back: pi/2 becomes 90,
    // tan(90 * pi / 360) is 1, and so f is 1.
    const double degrees = std::fmod(double(fieldOfView) * 180.0 / pi, 360.0);
    const float t = float(std::tan(degrees * pi / 360.0));
    const float f = 1.0f / t;
    const float aspect = float(screenWidth) / float(screenHeight);
    const float n = zNear;
    const float F = zFar;
    Matrix44f m;
    m(0, 0) = f / aspect;
    m(1, 1) = f;
    // After the division by w = -z, these two entries map z = -n to -1 and z = -F to 1.
    m(2, 2) = (n + F) / (n - F);
    m(2, 3) = 2.0f * F * n / (n - F);
    m(3, 2) = -1.0f;
    return m;
}

// The depth is measured along viewDirection, not along the ray. With a width of 800, x = 0 gives
// sx = -1, the left edge, and x = 400 gives 0.
Vector3f PerspectiveCamera::unproject(float x, float y, float depth) const
{
    const float sx = (x / float(screenWidth) - 0.5f) * 2.0f;
    const float sy = (y / float(screenHeight) - 0.5f) * 2.0f;
    const float a = sx * depth * std::tan(horizontalFieldOfView / 2.0f);
    const float b = sy * depth * std::tan(fieldOfView / 2.0f);
    // y grows downwards in pixels, up in the image.
    return position + a * rightVector - b * upVector + depth * viewDirection;
}

Ray PerspectiveCamera::getRay(float x, float y) const
{
    Ray ray;
    ray.origin = unproject(x, y, zNear);
    // A second point of the same pixel, at twice the near depth, fixes the direction; with zNear
    // at 0 both points would fall on the position.
    const Vector3f far = unproject(x, y, 2.0f * zNear);
    ray.direction = normalized(far - ray.origin);
    return ray;
}

void PerspectiveCamera::setView(const Vector3f& centre, const Vector3f& rightExtent, const Vector3f& upExtent,
                                float distance, float farDistance, int width, int height)
{
    // Right cross up points from the rectangle towards the viewer, so the two extents must be
    // neither zero nor parallel.
    const Vector3f back = normalized(base::cross(rightExtent, upExtent));
    position = centre + distance * back;
    viewDirection = -back;
    upVector = normalized(upExtent);
    rightVector = normalized(rightExtent);
    screenWidth = width;
    screenHeight = height;
    zFar = farDistance;
    // The near plane stays in front of the framed rectangle: a far distance of 5000 asks for 5,
    // but at a distance of 2 the cap gives 1.998.
    zNear = std::min(std::max(1.0f, 0.001f * farDistance), 0.999f * distance);
    const float aspect = float(width) / float(height);
    // The rectangle is widened or heightened to the viewport's aspect so that all of it fits.
    // Extents of 4 by 1 at aspect 2 give w = 4 and h = 2; w is h times aspect, which keeps
    // unproject in step with the projection matrix.
    const float w = std::max(upExtent.length() * aspect, rightExtent.length());
    const float h = std::max(rightExtent.length() / aspect, upExtent.length());
    horizontalFieldOfView = 2.0f * std::atan2(w / 2.0f, distance);
    fieldOfView = 2.0f * std::atan2(h / 2.0f, distance);
}

// Frames the top face of the box, looking down along -z with y up; distance counts from that face,
// not from the box centre.
void PerspectiveCamera::viewBoundingBox(const BoundingBox& box, float distance, float farDistance, int width,
                                        int height)
{
    const Vector3f centre((box.min[0] + box.max[0]) / 2.0f, (box.min[1] + box.max[1]) / 2.0f, box.max[2]);
    const Vector3f rightExtent(box.max[0] - box.min[0], 0.0f, 0.0f);
    const Vector3f upExtent(0.0f, box.max[1] - box.min[1], 0.0f);
    setView(centre, rightExtent, upExtent, distance, farDistance, width, height);
}

CameraMetaData deriveCameraMetaData(float horizontalFieldOfView, float fieldOfView, const Vector3f& pivot)
{
    CameraMetaData m;
    m.IODistance = 0.062f;
    m.physicalScreenWidth = 0.5f;
    // The film size is computed from the clamped focal length, so it still matches both angles: a
    // vertical angle of 90 degrees gives 12, clamped to 15, and a film height of 30 instead of 24.
    m.focalLength = std::clamp(24.0f / (2.0f * std::tan(fieldOfView / 2.0f)), 15.0f, 300.0f);
    m.filmWidth = 2.0f * m.focalLength * std::tan(horizontalFieldOfView / 2.0f);
    m.filmHeight = 2.0f * m.focalLength * std::tan(fieldOfView / 2.0f);
    m.pivotPoint = pivot;
    return m;
}

Matrix44f Camera::getProjectionMatrix(int eye) const
{
    if (!useScreenProjection)
        return PerspectiveCamera::getProjectionMatrix(eye);
    // Off-axis perspective through the screen rectangle, stretched along its
    // vertical edge to the viewport's aspect ratio about its centre.
    const Vector3f& A = screenLowerLeft;
    const Vector3f& B = screenLowerRight;
    const Vector3f& C = screenUpperLeft;
    const float e = (B - A).length();
    const float g = (C - A).length();
    const Vector3f v = normalized(C - A);
    const float aspect = float(screenWidth) / float(screenHeight);
    // Half the height still lacking, negative if there is too much: e = 4, g = 2 and aspect 1.6
    // give 0.25 at both the lower and upper edge, for a height of 2.5.
    const float o = (e / aspect - g) / 2.0f;
    const Vector3f a = A - o * v;
    const Vector3f b = B - o * v;
    const Vector3f c = C + o * v;
    const Vector3f vr = normalized(b - a);
    const Vector3f vu = normalized(c - a);
    const Vector3f vn = normalized(base::cross(vr, vu));
    const Vector3f va = a - position;
    const Vector3f vb = b - position;
    const Vector3f vc = c - position;
    // Positive while the viewer is on the side vn points to; the edges below are scaled by n /
    // dist from the screen plane to the near plane.
    const float dist = -base::dot(va, vn);
    const float n = zNear;
    const float F = zFar;
    const float left = base::dot(vr, va) * n / dist;
    const float right = base::dot(vr, vb) * n / dist;
    const float bottom = base::dot(vu, va) * n / dist;
    const float top = base::dot(vu, vc) * n / dist;

    Matrix44f P;
    P(0, 0) = 2.0f * n / (right - left);
    P(0, 2) = (right + left) / (right - left);
    P(1, 1) = 2.0f * n / (top - bottom);
    P(1, 2) = (top + bottom) / (top - bottom);
    P(2, 2) = (n + F) / (n - F);
    P(2, 3) = 2.0f * F * n / (n - F);
    P(3, 2) = -1.0f;
    Matrix44f M = Matrix44f::identity();
    for (int i = 0; i < 3; ++i) {
        M(0, i) = vr[i];
        M(1, i) = vu[i];
        M(2, i) = vn[i];
    }
    Matrix44f T = Matrix44f::identity();
    T(0, 3) = -position[0];
    T(1, 3) = -position[1];
    T(2, 3) = -position[2];
    Matrix44f PM;
    // Applied to a point, T comes first, then the rotation into the screen's axes, then P.
    utils::multiplyMatrix4(PM, P, M);
    Matrix44f result;
    return utils::multiplyMatrix4(result, PM, T);
}

Matrix44f Camera::getViewMatrix(int eye) const
{
    if (useScreenProjection)
        return Matrix44f::identity();
    return CameraBase::getViewMatrix(eye);
}

void Camera::setView(const Vector3f& centre, const Vector3f& rightExtent, const Vector3f& upExtent, float distance,
                     float farDistance, int width, int height)
{
    PerspectiveCamera::setView(centre, rightExtent, upExtent, distance, farDistance, width, height);
    // Replaces only the metadata part of the camera, and has to follow the base call, which sets
    // the two angles read here.
    static_cast<CameraMetaData&>(*this) = deriveCameraMetaData(horizontalFieldOfView, fieldOfView, centre);
}

} // namespace LUMERIX::mview
