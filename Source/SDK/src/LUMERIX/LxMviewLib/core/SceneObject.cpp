/*
 * Holds the state that scene objects have in common, such as name, placement, texture mapping,
 * material and ambient occlusion texture, and converts between model and scene coordinates.
 * Placement is a uniform scale, then a rotation, then a translation; toScene applies it and
 * modelRay undoes it. A ray goes through modelRay to be tested in model space, and the hit found
 * there comes back through hitToScene. getModelMatrix puts the transform of the whole scene on top
 * for drawing. writeBlock and readBlock must keep the same field order, and listeners are told of
 * changes through the notify methods.
 */
#include <LUMERIX/mview/SceneObject.h>

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/materials/Material.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/core/Progress.h>

#include <cmath>
#include <stdexcept>

namespace LUMERIX::mview {
namespace {

using base::Matrix33f;
using base::Vector3f;

// Treats v as a column vector, so in a product of matrices the right-hand one acts first.
Vector3f times(const Matrix33f& m, const Vector3f& v)
{
    return Vector3f(m(0, 0) * v[0] + m(0, 1) * v[1] + m(0, 2) * v[2],
                    m(1, 0) * v[0] + m(1, 1) * v[1] + m(1, 2) * v[2],
                    m(2, 0) * v[0] + m(2, 1) * v[1] + m(2, 2) * v[2]);
}

Matrix33f product(const Matrix33f& a, const Matrix33f& b)
{
    Matrix33f r;
    utils::multiply3x3(r, a, b);
    return r;
}

Matrix33f inverseOrZero(const Matrix33f& m)
{
    Matrix33f inverse;
    float determinant = 0.0f;
    if (!utils::invert3x3(m, inverse, determinant, 1.1920929e-7f))
        return Matrix33f();
    return inverse;
}

} // namespace

SceneObject::SceneObject() : m_occlusionTexture(std::make_unique<GLTexture>())
{
    // Only the bare pointer is registered; m_occlusionTexture remains the owner.
    glTextures.insert(m_occlusionTexture.get());
}

// Defaulted here, where GLTexture is a complete type, as unique_ptr needs for deleting it.
SceneObject::~SceneObject() = default;

void SceneObject::setName(const std::wstring& name)
{
    // An unchanged name notifies nobody, so a listener that sets the same name again does not
    // start an endless round.
    if (name == m_name)
        return;
    m_name = name;
    // Listeners get a separate copy, whose text stays the same for all of them even if one renames
    // the object meanwhile.
    notifyNameChanged(std::wstring(name));
}

void SceneObject::notifyMaterialChanged()
{
    for (SceneObjectListener* listener : listeners)
        listener->objectMaterialChanged(*this, material.get());
}

void SceneObject::notifyTransformChanged()
{
    for (SceneObjectListener* listener : listeners)
        listener->objectTransformChanged(*this);
}

void SceneObject::notifyNameChanged(const std::wstring& name)
{
    for (SceneObjectListener* listener : listeners)
        listener->objectNameChanged(*this, name);
}

void SceneObject::notifyTextureMappingChanged()
{
    for (SceneObjectListener* listener : listeners)
        listener->objectTextureMappingChanged(*this);
}

bool SceneObject::intersects(const Ray& ray, float tMin, float tMax) const
{
    // The surface point is filled in and discarded, as only the yes or no is wanted.
    SurfacePoint scratch;
    return intersect(ray, scratch, tMin, tMax);
}

void SceneObject::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    if (progress)
        progress->setStatusText(L"Writing object " + m_name);
    // The scale decides the version. A scale of exactly 1 gives version 1 without a scale field;
    // 2.5 gives version 2 with the scale as the last value.
    const bool unitScale = m_scale == 1.0f;
    writeU32(out, unitScale ? 1 : 2);
    writeWideString(out, m_name);
    writeF32(out, m_textureScale);
    writeU8(out, m_textureFlipped ? 1 : 0);
    writeU8(out, m_doubleSided ? 1 : 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            writeF32(out, m_rotation(r, c));
    for (int i = 0; i < 3; ++i)
        writeF32(out, m_position[i]);
    if (!unitScale)
        writeF32(out, m_scale);
    if (progress)
        progress->setProgress(1.0);
}

void SceneObject::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    const std::uint32_t version = readU32(in);
    // Checked before any member is changed, so an unsupported block leaves the object as it was.
    if (version > 2)
        throw std::runtime_error("Unsupported object version in file");
    readWideString(in, m_name);
    if (progress)
        progress->setStatusText(L"Reading object " + m_name);
    m_textureScale = readF32(in);
    // Bytes other than 0 and 1 would be invalid bools; any non-zero is true.
    m_textureFlipped = readU8(in) != 0;
    m_doubleSided = readU8(in) != 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_rotation(r, c) = readF32(in);
    for (int i = 0; i < 3; ++i)
        m_position[i] = readF32(in);
    // Blocks below version 2 end after the position. The scale is then set to 1 explicitly, as the
    // object may hold another value from before.
    m_scale = version >= 2 ? readF32(in) : 1.0f;
    if (progress)
        progress->setProgress(1.0);
}

void SceneObject::prePrepare(const RenderSettings&, Scene&, utils::ProgressListener*) {}

void SceneObject::prepare(const RenderSettings&, Scene&, utils::ProgressListener*) {}

void SceneObject::prePrepareAmbientOcclusion(const RenderSettings&, Scene&, utils::ProgressListener*) {}

void SceneObject::computeAmbientOcclusion(const RenderSettings& settings, Scene& scene,
                                          utils::ProgressListener* progress)
{
    const int order = settings.ambientOcclusion;
    // The texture is kept for the order it was rendered with: asking for 3 twice renders once, and
    // a following 5 renders again.
    if (order <= 0 || order == m_occlusionOrder)
        return;
    renderAmbientOcclusion(scene, order, 128, progress);
    // Recorded only after rendering returns, so an exception leaves the old order in place and the
    // next call tries again.
    m_occlusionOrder = order;
}

void SceneObject::clearAmbientOcclusion()
{
    // Orders that get past the check in computeAmbientOcclusion are positive, so -1 matches none
    // and forces a new rendering.
    m_occlusionOrder = -1;
    m_occlusionTexture->release();
}

void SceneObject::drawTransparent(const Scene&, const Camera&)
{
    draw(false, false);
}

void SceneObject::releaseGL() {}

std::array<float, 16> SceneObject::getModelMatrix(const Scene& scene) const
{
    const base::Matrix44f transform = scene.getTransform();
    Matrix33f Q;
    Vector3f u;
    // Splits the scene transform into its 3x3 part Q and translation u; its fourth row is not
    // used.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            Q(r, c) = transform(r, c);
        u[r] = transform(r, 3);
    }
    const Matrix33f P = product(Q, m_rotation);
    const Vector3f t = times(Q, m_position) + u;
    std::array<float, 16> m{};
    for (int c = 0; c < 3; ++c) {
        // Stored column by column: P(1, 2) goes to m[9]. The scale applies here but not to the
        // translation, so resizing an object does not move its origin.
        for (int r = 0; r < 3; ++r)
            m[4 * c + r] = m_scale * P(r, c);
    }
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1.0f;
    return m;
}

Matrix33f SceneObject::textureTransform() const
{
    // With fixed texture coordinates the material's texture matrix is undone, and the object's own
    // scale, flip, offset and angle play no part.
    if (hasFixedTexCoords() && material)
        return inverseOrZero(material->getTextureMatrix());
    Matrix33f A = Matrix33f::identity();
    A(0, 0) = getTextureScale();
    A(1, 1) = getTextureScale();
    if (isTextureFlipped())
        A(1, 1) = -A(1, 1);
    // The offset is added after scale and flip. With scale 2, flipped, offset (0.5, 0) and no
    // angle, the point (1, 1) maps to (2.5, -2).
    A(0, 2) = texCoordOffset[0];
    A(1, 2) = texCoordOffset[1];
    if (texCoordAngle == 0.0f)
        return A;
    const float c = std::cos(texCoordAngle);
    const float s = std::sin(texCoordAngle);
    Matrix33f Z = Matrix33f::identity();
    Z(0, 0) = c, Z(0, 1) = -s;
    Z(1, 0) = s, Z(1, 1) = c;
    // Z is on the right, so coordinates are rotated before they are scaled, flipped and shifted.
    return product(A, Z);
}

Matrix33f SceneObject::texCoordRotation() const
{
    Matrix33f m = Matrix33f::identity();
    if (texCoordAngle == 0.0f)
        return m;
    const float c = std::cos(texCoordAngle);
    const float s = std::sin(texCoordAngle);
    // The signs of s are opposite to those in textureTransform, which makes this the inverse of
    // the rotation there. At a quarter turn (1, 0) goes to (0, -1) here and to (0, 1) there.
    m(0, 0) = c, m(0, 1) = s;
    m(1, 0) = -s, m(1, 1) = c;
    return m;
}

void SceneObject::copyBaseTo(SceneObject& target) const
{
    // Assigned directly and not through setName, so the target's listeners are not notified.
    if (&target != this)
        target.m_name = m_name;
    target.m_textureScale = m_textureScale;
    target.m_doubleSided = m_doubleSided;
    target.m_textureFlipped = m_textureFlipped;
    target.m_fixedTexCoords = m_fixedTexCoords;
    target.m_rotation = m_rotation;
    target.m_position = m_position;
    target.m_scale = m_scale;
    // The pointer is copied, not the material, so both objects refer to the same one.
    target.material = material;
}

Vector3f SceneObject::toScene(const Vector3f& modelPoint) const
{
    return times(getRotation(), getScale() * modelPoint) + getPosition();
}

Ray SceneObject::modelRay(const Ray& sceneRay) const
{
    Matrix33f placement = getRotation();
    const float scale = getScale();
    for (float& e : placement.m)
        e *= scale;
    const Matrix33f inverse = inverseOrZero(placement);
    Ray ray;
    ray.origin = times(inverse, sceneRay.origin - getPosition());
    // The direction is not normalised, so ray parameters mean the same in both spaces. At scale 2
    // a unit direction becomes 0.5 long, and a hit at t = 4 in model space is at t = 4 in the
    // scene.
    ray.direction = times(inverse, sceneRay.direction);
    return ray;
}

void SceneObject::hitToScene(SurfacePoint& hit) const
{
    hit.position = toScene(hit.position);
    // Directions take the rotation only: a translation does not affect them, and a uniform scale
    // would change just their length.
    hit.normal = times(getRotation(), hit.normal);
    hit.tangent = times(getRotation(), hit.tangent);
}

} // namespace LUMERIX::mview
