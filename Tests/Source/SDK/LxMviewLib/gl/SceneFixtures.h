#pragma once
// Small scenes for the drawing, shadow and off-screen tests: meshes built in
// code (a UV sphere, boxes, a ground quad), diffuse objects, pinhole rays
// computed independently of the engine's camera code, colour matrices from
// published primaries and environment images. Compiled once into the test
// fixture library; the engine's and Eigen's types are only declared here, so
// a test includes the headers of what it uses itself.
#include <LUMERIX/mview/utils/SimpleTriMesh.h>

#include <base/Vector.h>

#include <TestSupport.h>

#include <GL/glew.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <base/MathConstants.h>

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}

namespace LUMERIX::utils {
template <typename T>
class Texture;
class ColorMetaData;
} // namespace LUMERIX::utils

namespace LUMERIX::mview {
class Camera;
class DiffuseMaterial;
class Material;
class PointLight;
class Scene;
class Texture;
class TriangleMeshObject;
} // namespace LUMERIX::mview

namespace scenetest {

using namespace LUMERIX::mview;
using base::kPi;

// Eigen's Vector3d and Matrix3d (column-major, fixed size), named without
// Eigen's headers.
using Vector3d = Eigen::Matrix<double, 3, 1, 0, 3, 1>;
using Matrix3d = Eigen::Matrix<double, 3, 3, 0, 3, 3>;

// A unit sphere around the origin, normals exactly radial.
SimpleTriMesh<float> sphereMesh(int slices, int stacks);

// An axis-aligned box, faces counter-clockwise seen from outside, flat normals.
SimpleTriMesh<float> boxMesh(const base::Vector3f& lo, const base::Vector3f& hi);

std::shared_ptr<DiffuseMaterial> diffuse(float r, float g, float b);

std::shared_ptr<TriangleMeshObject> meshObject(const SimpleTriMesh<float>& mesh,
                                               const std::shared_ptr<Material>& material, const std::wstring& name);

// Adds the object and its material to the scene.
void add(Scene& scene, const std::shared_ptr<TriangleMeshObject>& object);

// A camera at `eye` looking at `target` (up roughly +y) with a square
// field of view `fov` radians.
Camera lookAt(const Vector3d& eye, const Vector3d& target, double fov, int size, float zFar);

// A `size` x `size` view of the region 2.4 either side of the origin in x and
// y, seen from 6 along +z; the material tests frame their unit sphere with it.
Camera frontCamera(int size);

// A slightly warm point light above, right of and in front of the unit sphere
// that frontCamera frames: the material tests light their sphere with it.
std::shared_ptr<PointLight> frontPointLight();

// The pinhole ray through the centre of pixel (x, y), y counted from the top.
Vector3d pixelRay(const Camera& c, int x, int y, int width, int height);

// Distance along a unit ray from `o` to the unit sphere at the origin.
std::optional<double> hitUnitSphere(const Vector3d& o, const Vector3d& d);

// RGB to XYZ (column vectors) from the primaries' and the white's
// chromaticities, white at Y = 1.
Matrix3d rgbToXYZ(const double primaries[3][2], const double white[2]);

// sRGB primaries (IEC 61966-2-1) with the D65 and the equal-energy whites.
Matrix3d srgbD65ToSrgbE();

LUMERIX::utils::ColorMetaData colorSpace(const char* name);

// A lat-long environment of `width` x `height` texels of one value.
Texture constantEnvironment(std::size_t width, std::size_t height, float value);

// Bilinear lookup of a z-up lat-long image in scene direction d (the image's
// +z is the scene's +y, its +y the scene's +z), wrapping in azimuth and
// clamping at the poles.
Vector3d latLongLookup(const LUMERIX::utils::Texture<float>& image, const Vector3d& d);

// Writes RGB(A) float pixels (top row first) clamped and sRGB-encoded as an
// 8-bit PNG into the build's Tests/renders folder, kept as a CI artefact.
bool writeRenderPng(const std::string& name, const std::vector<float>& pixels, int width, int height,
                    int channels);

// A float colour target with a depth buffer, bound while it lives.
class FloatTarget {
public:
    FloatTarget(int width, int height);
    ~FloatTarget();
    FloatTarget(const FloatTarget&) = delete;
    FloatTarget& operator=(const FloatTarget&) = delete;
    std::vector<float> colour() const;
    std::vector<float> depth() const;
    bool complete = false;

private:
    int m_width, m_height;
    GLuint m_colour = 0, m_depth = 0, m_fbo = 0;
};

} // namespace scenetest
