// The scene fixtures' bodies, compiled once for every suite that uses them.
#include "SceneFixtures.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/Texture.h>

#include <TestSupport.h>

#include <MeshBuilders.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <type_traits>

namespace scenetest {

// The names the header gives without Eigen are Eigen's own.
static_assert(std::is_same_v<Vector3d, Eigen::Vector3d> && std::is_same_v<Matrix3d, Eigen::Matrix3d>);

// A unit sphere around the origin, normals exactly radial.
SimpleTriMesh<float> sphereMesh(int slices, int stacks)
{
    return meshbuilders::sphereMesh(slices, stacks);
}

// An axis-aligned box, faces counter-clockwise seen from outside, flat normals.
SimpleTriMesh<float> boxMesh(const base::Vector3f& lo, const base::Vector3f& hi)
{
    return meshbuilders::boxMesh(lo, hi);
}

std::shared_ptr<DiffuseMaterial> diffuse(float r, float g, float b)
{
    auto material = std::make_shared<DiffuseMaterial>();
    material->setAlbedo(r, g, b);
    return material;
}

std::shared_ptr<TriangleMeshObject> meshObject(const SimpleTriMesh<float>& mesh,
                                               const std::shared_ptr<Material>& material, const std::wstring& name)
{
    auto object = createTriangleMeshObject();
    object->mesh() = mesh;
    object->updateDerivedData();
    object->material = material;
    object->setName(name);
    return object;
}

// Adds the object and its material to the scene.
void add(Scene& scene, const std::shared_ptr<TriangleMeshObject>& object)
{
    if (object->material)
        scene.addMaterial(object->material);
    scene.addObject(object);
}

// A camera at `eye` looking at `target` (up roughly +y) with a square
// field of view `fov` radians.
Camera lookAt(const Eigen::Vector3d& eye, const Eigen::Vector3d& target, double fov, int size, float zFar)
{
    Camera camera;
    const Eigen::Vector3d d = (target - eye).normalized();
    Eigen::Vector3d up(0, 1, 0);
    if (std::fabs(d.dot(up)) > 0.99)
        up = Eigen::Vector3d(0, 0, -1);
    const Eigen::Vector3d r = d.cross(up).normalized();
    const Eigen::Vector3d u = r.cross(d);
    camera.position = base::Vector3f(float(eye[0]), float(eye[1]), float(eye[2]));
    camera.viewDirection = base::Vector3f(float(d[0]), float(d[1]), float(d[2]));
    camera.rightVector = base::Vector3f(float(r[0]), float(r[1]), float(r[2]));
    camera.upVector = base::Vector3f(float(u[0]), float(u[1]), float(u[2]));
    camera.fieldOfView = camera.horizontalFieldOfView = float(fov);
    camera.zNear = 0.05f;
    camera.zFar = zFar;
    camera.screenWidth = camera.screenHeight = size;
    return camera;
}

Camera frontCamera(int size)
{
    Camera camera;
    camera.setView(base::Vector3f(0, 0, 0), base::Vector3f(2.4f, 0, 0), base::Vector3f(0, 2.4f, 0), 6.0f, 20.0f, size,
                   size);
    return camera;
}

std::shared_ptr<PointLight> frontPointLight()
{
    auto light = PointLight::create();
    light->position = base::Vector3f(2.0f, 1.5f, 4.0f);
    light->color = {20.0f, 18.0f, 16.0f};
    return light;
}

// The pinhole ray through the centre of pixel (x, y), y counted from the top.
Eigen::Vector3d pixelRay(const Camera& c, int x, int y, int width, int height)
{
    const double t = std::tan(double(c.fieldOfView) / 2.0);
    const double th = std::tan(double(c.horizontalFieldOfView) / 2.0);
    const double a = (2.0 * (x + 0.5) / width - 1.0) * th;
    const double b = (1.0 - 2.0 * (y + 0.5) / height) * t;
    // Written out per component: it runs for every pixel of the pictures it
    // checks, and the sanitizer build (-O1) calls each of Eigen's expression
    // templates instead of inlining them, which made this ray a fifth of the
    // GL suite's time there.
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = double(c.viewDirection[i]) + a * double(c.rightVector[i]) + b * double(c.upVector[i]);
    const double squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double length = squared > 0.0 ? std::sqrt(squared) : 1.0;
    return Eigen::Vector3d(d[0] / length, d[1] / length, d[2] / length);
}

// Distance along a unit ray from `o` to the unit sphere at the origin.
std::optional<double> hitUnitSphere(const Eigen::Vector3d& o, const Eigen::Vector3d& d)
{
    const double b = o.dot(d);
    const double disc = b * b - (o.squaredNorm() - 1.0);
    if (disc < 0.0)
        return std::nullopt;
    return -b - std::sqrt(disc);
}

// RGB to XYZ (column vectors) from the primaries' and the white's
// chromaticities, white at Y = 1.
Eigen::Matrix3d rgbToXYZ(const double primaries[3][2], const double white[2])
{
    Eigen::Matrix3d P;
    for (int c = 0; c < 3; ++c) {
        const double x = primaries[c][0], y = primaries[c][1];
        P(0, c) = x / y;
        P(1, c) = 1.0;
        P(2, c) = (1.0 - x - y) / y;
    }
    const Eigen::Vector3d W(white[0] / white[1], 1.0, (1.0 - white[0] - white[1]) / white[1]);
    const Eigen::Vector3d S = P.inverse() * W;
    return P * S.asDiagonal();
}

// sRGB primaries (IEC 61966-2-1) with the D65 and the equal-energy whites.
Eigen::Matrix3d srgbD65ToSrgbE()
{
    const double primaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    const double d65[2] = {0.3127, 0.3290};
    const double e[2] = {1.0 / 3.0, 1.0 / 3.0};
    return rgbToXYZ(primaries, e).inverse() * rgbToXYZ(primaries, d65);
}

LUMERIX::utils::ColorMetaData colorSpace(const char* name)
{
    LUMERIX::utils::ColorMetaData meta;
    meta.description = name;
    meta.colorSpace = LUMERIX::utils::ColorSpaceLinear(name);
    meta.hasColorSpace = true;
    return meta;
}

// A lat-long environment of `width` x `height` texels of one value.
Texture constantEnvironment(std::size_t width, std::size_t height, float value)
{
    Texture texture;
    texture.floatImage().resize(width, height, 1, 3);
    float* data = texture.floatImage().data();
    std::fill(data, data + texture.floatImage().elementCount(), value);
    return texture;
}

// Bilinear lookup of a z-up lat-long image in scene direction d (the image's
// +z is the scene's +y, its +y the scene's +z), wrapping in azimuth and
// clamping at the poles.
Eigen::Vector3d latLongLookup(const LUMERIX::utils::Texture<float>& image, const Eigen::Vector3d& d)
{
    const double x = d[0], y = d[2], z = d[1];
    const double theta = std::acos(std::clamp(z, -1.0, 1.0));
    double phi = std::atan2(y, x);
    if (phi < 0.0)
        phi += 2.0 * kPi;
    const long w = long(image.width()), h = long(image.height());
    const double u = phi / (2.0 * kPi) * double(w) - 0.5, v = theta / kPi * double(h) - 0.5;
    const long u0 = long(std::floor(u)), v0 = long(std::floor(v));
    const double fu = u - double(u0), fv = v - double(v0);
    Eigen::Vector3d out = Eigen::Vector3d::Zero();
    for (int dv = 0; dv < 2; ++dv)
        for (int du = 0; du < 2; ++du) {
            const long col = ((u0 + du) % w + w) % w;
            const long row = std::clamp(v0 + dv, 0L, h - 1);
            const float* t = image.texel(std::size_t(col), std::size_t(row));
            const double weight = (du ? fu : 1.0 - fu) * (dv ? fv : 1.0 - fv);
            for (int c = 0; c < 3; ++c)
                out[c] += weight * t[std::min<std::size_t>(std::size_t(c), image.channels() - 1)];
        }
    return out;
}

// Writes RGB(A) float pixels (top row first) clamped and sRGB-encoded as an
// 8-bit PNG into the build's Tests/renders folder, kept as a CI artefact.
bool writeRenderPng(const std::string& name, const std::vector<float>& pixels, int width, int height,
                    int channels)
{
    const std::filesystem::path folder = std::filesystem::path(lxtest::binaryDir()) / "Tests" / "renders";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    LUMERIX::utils::Texture<float> image;
    image.resize(std::size_t(width), std::size_t(height), 1, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels)];
            for (int c = 0; c < 3; ++c) {
                // Four-channel renders come as B, G, R, A.
                const float v = std::clamp(channels == 4 ? p[2 - c] : p[c], 0.0f, 1.0f);
                image.texel(std::size_t(x), std::size_t(y))[c] =
                    v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
            }
        }
    const std::string path = (folder / name).string();
    return LUMERIX::utils::saveImageFreeImage(std::wstring(path.begin(), path.end()), image, true);
}

FloatTarget::FloatTarget(int width, int height) : m_width(width), m_height(height)
{
    glGenTextures(1, &m_colour);
    glBindTexture(GL_TEXTURE_2D, m_colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &m_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &m_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

FloatTarget::~FloatTarget()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteRenderbuffers(1, &m_depth);
    glDeleteTextures(1, &m_colour);
}

std::vector<float> FloatTarget::colour() const
{
    std::vector<float> out(std::size_t(m_width) * std::size_t(m_height) * 4);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_FLOAT, out.data());
    return out;
}

std::vector<float> FloatTarget::depth() const
{
    std::vector<float> out(std::size_t(m_width) * std::size_t(m_height));
    glReadPixels(0, 0, m_width, m_height, GL_DEPTH_COMPONENT, GL_FLOAT, out.data());
    return out;
}

} // namespace scenetest
