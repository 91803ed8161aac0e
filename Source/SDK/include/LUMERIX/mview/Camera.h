#pragma once
// Pin-hole cameras. Matrices are 4 x 4 floats stored row after row and
// applied to column vectors. Pixel coordinates run from the left and the top
// edge of the viewport. Only the central stereo eye (0) exists.

#include <LUMERIX/mview/GeoDefs.h>

#include <base/Matrix.h>
#include <base/Vector.h>

namespace LUMERIX::mview {

class CameraBase : public GeoDefs {
public:
    virtual ~CameraBase() = default;
    virtual base::VectorT<float, 4> getCenterOfProjection() const = 0;
    virtual base::Matrix44f getProjectionMatrix(int eye) const = 0;
    // Rows r, u, -d with the translations -(r.p), -(u.p), d.p. Throws
    // std::runtime_error "Stereo camera currently not implemented" for eye != 0.
    virtual base::Matrix44f getViewMatrix(int eye) const;
    virtual Ray getRay(float x, float y) const = 0;
    virtual base::Vector3f unproject(float x, float y, float depth) const = 0;

    base::Vector3f position;
    base::Vector3f viewDirection;
    base::Vector3f upVector;
    base::Vector3f rightVector;
};

class PerspectiveCamera : public CameraBase {
public:
    base::VectorT<float, 4> getCenterOfProjection() const override;
    // The perspective of the vertical field of view and the viewport's aspect.
    base::Matrix44f getProjectionMatrix(int eye) const override;
    Ray getRay(float x, float y) const override;
    base::Vector3f unproject(float x, float y, float depth) const override;
    // Looks at the region spanned by the two extents around `centre` from
    // `distance` along their normal; the region is widened to the viewport's
    // aspect ratio.
    virtual void setView(const base::Vector3f& centre, const base::Vector3f& rightExtent,
                         const base::Vector3f& upExtent, float distance, float zFar, int screenWidth,
                         int screenHeight);

    // Looks along -z at the middle of the box's +z face.
    void viewBoundingBox(const BoundingBox& box, float distance, float zFar, int screenWidth, int screenHeight);

    float zNear = 0.0f;
    float zFar = 0.0f;
    int screenWidth = 0;
    int screenHeight = 0;
    float horizontalFieldOfView = 0.0f;
    float fieldOfView = 0.0f;
};

// Physical viewing parameters exchanged with the viewer's camera (72 bytes,
// stored as one piece in scene files).
struct CameraMetaData {
    float IODistance = 0.0f;
    float physicalScreenWidth = 0.0f;
    float filmWidth = 0.0f;
    float filmHeight = 0.0f;
    float focalLength = 0.0f;
    base::Vector3f pivotPoint;
    bool useScreenProjection = false;
    unsigned char reserved[3] = {};
    base::Vector3f screenLowerLeft;
    base::Vector3f screenLowerRight;
    base::Vector3f screenUpperLeft;
};
static_assert(sizeof(CameraMetaData) == 72, "scene files store the record as one piece");

// The meta data that the fields of view imply (35 mm film of height 24 at the
// focal length of the vertical field of view, clamped to 15 .. 300).
CameraMetaData deriveCameraMetaData(float horizontalFieldOfView, float fieldOfView, const base::Vector3f& pivot);

class Camera : public PerspectiveCamera, public CameraMetaData {
public:
    // With useScreenProjection the off-axis projection through the screen
    // rectangle (any eye), else the perspective one.
    base::Matrix44f getProjectionMatrix(int eye) const override;
    // Identity with useScreenProjection (any eye), else the pose's matrix.
    base::Matrix44f getViewMatrix(int eye) const override;
    // PerspectiveCamera::setView, then the meta data derived from the new
    // fields of view with the centre as pivot.
    void setView(const base::Vector3f& centre, const base::Vector3f& rightExtent, const base::Vector3f& upExtent,
                 float distance, float zFar, int screenWidth, int screenHeight) override;
};

} // namespace LUMERIX::mview
