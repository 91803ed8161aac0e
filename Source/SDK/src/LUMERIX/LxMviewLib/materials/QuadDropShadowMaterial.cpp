/*
 * Fits a flat rectangle to the scene's other objects and hands it to the fragment shader on top of
 * what the diffuse material sets. On each bind, occluderRectangle transforms the corners of the
 * objects' bounding boxes, finds their two main directions and returns a corner point, two edge
 * vectors, a strength and two border ratios. bind passes these on as uniforms once a program
 * exists. The two settings behind them are stored after the diffuse block.
 */
#include <LUMERIX/mview/materials/QuadDropShadowMaterial.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/utils/core/Progress.h>

#include <Eigen/Dense>
#include <Eigen/SVD>

#include <glsl/QuadDropShadowFragment.glsl.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <typeinfo>
#include <vector>

namespace LUMERIX::mview {

namespace {

// A rectangle side shorter than this fraction of the other (or of the
// occluders' extent) has no area: the occluders lie on a line or a point.
constexpr double kFlatRatio = 1e-6;

std::array<float, 3> toArray(const Eigen::Vector3d& v)
{
    return {{static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())}};
}

} // namespace

QuadDropShadowMaterial::QuadDropShadowMaterial() = default;
QuadDropShadowMaterial::~QuadDropShadowMaterial() = default;

Material* QuadDropShadowMaterial::create() { return new QuadDropShadowMaterial(); }

// The order here is the file format: readBlock must take the diffuse block, the strength and the
// border ratio in the same sequence. The block holds no version number of its own, so an added
// value would shift whatever is read after it.
void QuadDropShadowMaterial::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    DiffuseMaterial::writeBlock(out, progress);
    writeF32(out, shadowStrength);
    writeF32(out, borderRatio);
}

void QuadDropShadowMaterial::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    DiffuseMaterial::readBlock(in, progress);
    // Both values are read before either member is assigned, so an exception from the second read
    // leaves the old pair in place.
    const float strength = readF32(in);
    const float border = readF32(in);
    shadowStrength = strength;
    borderRatio = border;
}

QuadDropShadowMaterial::Rectangle QuadDropShadowMaterial::occluderRectangle(Scene& scene) const
{
    Rectangle rectangle;
    const std::vector<std::shared_ptr<SceneObject>> objects = scene.objects();
    std::vector<Eigen::Vector3d> points;
    points.reserve(8 * objects.size());
    for (const auto& object : objects) {
        // Objects that carry this material receive the shadow and must not widen the rectangle. An
        // object without a material still counts as an occluder, because dynamic_cast of a null
        // pointer gives null.
        if (!object || dynamic_cast<const QuadDropShadowMaterial*>(object->material.get()))
            continue;
        // Column after column.
        const std::array<float, 16> m = object->getModelMatrix(scene);
        const BoundingBox& box = object->getLocalBoundingBox();
        // The three bits of k choose minimum or maximum per axis: k = 5, binary 101, takes the
        // maximum in x and z and the minimum in y.
        for (int k = 0; k < 8; ++k) {
            const double c[3] = {(k & 1) ? box.max[0] : box.min[0], (k & 2) ? box.max[1] : box.min[1],
                                 (k & 4) ? box.max[2] : box.min[2]};
            double q[4];
            for (int r = 0; r < 4; ++r)
                q[r] = m[std::size_t(r)] * c[0] + m[std::size_t(4 + r)] * c[1] + m[std::size_t(8 + r)] * c[2] +
                       m[std::size_t(12 + r)];
            points.emplace_back(q[0] / q[3], q[1] / q[3], q[2] / q[3]);
        }
    }
    if (points.empty())
        return rectangle;
    rectangle.hasOccluders = true;

    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& p : points)
        centre += p;
    centre /= double(points.size());
    Eigen::MatrixX3d centred(Eigen::Index(points.size()), 3);
    for (std::size_t i = 0; i < points.size(); ++i)
        centred.row(Eigen::Index(i)) = (points[i] - centre).transpose();
    // The right singular vectors are the main directions of the centred points, sorted by falling
    // spread. The first two are orthonormal and span the plane of the rectangle; their signs are
    // arbitrary.
    const Eigen::JacobiSVD<Eigen::MatrixX3d> svd(centred, Eigen::ComputeFullV);
    const Eigen::Vector3d e1 = svd.matrixV().col(0);
    const Eigen::Vector3d e2 = svd.matrixV().col(1);
    double uMin = 1e10, uMax = -1e10, wMin = 1e10, wMax = -1e10;
    for (const Eigen::Vector3d& p : points) {
        const double u = (p - centre).dot(e1);
        const double w = (p - centre).dot(e2);
        uMin = std::min(uMin, u);
        uMax = std::max(uMax, u);
        wMin = std::min(wMin, w);
        wMax = std::max(wMax, w);
    }
    const Eigen::Vector3d point = centre + uMin * e1 + wMin * e2;
    const Eigen::Vector3d dirX = (uMax - uMin) * e1;
    const Eigen::Vector3d dirY = (wMax - wMin) * e2;
    rectangle.point = toArray(point);
    rectangle.dirX = toArray(dirX);
    rectangle.dirY = toArray(dirY);
    const double lengthX = dirX.norm();
    const double lengthY = dirY.norm();
    // Occluders on a line or a point span no rectangle: the border ratio and
    // the shader's rectangle coordinates would divide by zero. They cast no
    // shadow.
    const double extent = std::max(1.0, point.cwiseAbs().maxCoeff());
    // The negated comparisons also catch NaN lengths. With a largest corner coordinate of 5, the
    // first side must exceed 0.000005; if that side is 2 long, the second must exceed 0.000002.
    if (!(lengthX > kFlatRatio * extent) || !(lengthY > kFlatRatio * lengthX)) {
        rectangle.strength = 0.0f;
        rectangle.borderRatio = {{0.5f, 0.5f}};
        return rectangle;
    }
    rectangle.strength = shadowStrength;
    // The second ratio is scaled so that the border is equally wide on both sides: for edges of 4
    // and 2 and a ratio of 0.1, the pair is 0.1 and 0.2, which is 0.4 in length each time.
    rectangle.borderRatio = {{borderRatio, static_cast<float>(borderRatio * lengthX / lengthY)}};
    return rectangle;
}

void QuadDropShadowMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    DiffuseMaterial::bind(object, scene, camera, nextTextureUnit);
    const Rectangle r = occluderRectangle(scene);
    if (r.hasOccluders) {
        std::cout << r.point[0] << ' ' << r.point[1] << ' ' << r.point[2] << "; " << r.dirX[0] << ' ' << r.dirX[1]
                  << ' ' << r.dirX[2] << "; " << r.dirY[0] << ' ' << r.dirY[1] << ' ' << r.dirY[2] << std::endl;
    }
    if (program.programId() == 0)
        return;
    program.setUniform(program.uniformLocation("v_point"), r.point);
    program.setUniform(program.uniformLocation("v_dir_x"), r.dirX);
    program.setUniform(program.uniformLocation("v_dir_y"), r.dirY);
    program.setUniform(program.uniformLocation("f_max"), r.strength);
    program.setUniform(program.uniformLocation("v_border_ratio"), r.borderRatio);
}

std::string QuadDropShadowMaterial::fragmentShaderSource(const RenderSettings&, Scene&)
{
    // shaders/QuadDropShadowFragment.glsl
    return glsl::QuadDropShadowFragment;
}

void registerQuadDropShadowMaterial()
{
    MaterialRegistry::registerClass("QuadDropShadow", L"Quad Drop-Shadow", typeid(QuadDropShadowMaterial),
                                    &QuadDropShadowMaterial::create);
}

} // namespace LUMERIX::mview
