#pragma once
// The abstract base of every drawable object of a scene: its material, a
// display name, its placement (rotation, position, uniform scale), how the
// material's texture is laid onto it, drawing flags and a displacement offset.
//
// The object also carries its ambient occlusion: per texel of a grid over
// its texture coordinates, a spherical-harmonics fit of the visibility seen
// from there, held as half floats in a 2-D array texture.
//
// Placement: a model point m lies in scene space at rotation * (scale * m) +
// position. Everything that places an object uses all three: the model
// matrix, the scene's boxes and picking (modelRay / hitToScene).
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: releaseGL deletes the object's names; the ambient-occlusion
// texture goes with clearAmbientOcclusion.

#include <LUMERIX/mview/GeoDefs.h>

#include <base/Matrix.h>
#include <base/Vector.h>

#include <array>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace LUMERIX::utils {
class ProgressListener;
}

namespace LUMERIX::mview {

class Camera;
class GLTexture;
class Material;
class Scene;
struct RenderSettings;

class SceneObject;

// Observer of an object's changes; the object does not own it.
class SceneObjectListener {
public:
    // The object's material was replaced; `material` is null when it has none.
    virtual void objectMaterialChanged(SceneObject& object, Material* material) = 0;
    virtual void objectTransformChanged(SceneObject& object) = 0;
    virtual void objectNameChanged(SceneObject& object, const std::wstring& name) = 0;
    virtual void objectTextureMappingChanged(SceneObject& object) = 0;

protected:
    ~SceneObjectListener() = default;
};

class SceneObject : public GeoDefs {
public:
    SceneObject();
    virtual ~SceneObject();

    virtual const std::wstring& getName() const { return m_name; }
    // Nothing happens when the name is the current one.
    virtual void setName(const std::wstring& name);
    virtual SceneObject* clone() const = 0;
    virtual const base::Vector3f& getPosition() const { return m_position; }
    virtual void setPosition(const base::Vector3f& position)
    {
        m_position = position;
        notifyTransformChanged();
    }
    virtual const base::Matrix33f& getRotation() const { return m_rotation; }
    virtual void setRotation(const base::Matrix33f& rotation)
    {
        m_rotation = rotation;
        notifyTransformChanged();
    }
    virtual float getScale() const { return m_scale; }
    virtual void setScale(float scale)
    {
        m_scale = scale;
        notifyTransformChanged();
    }
    virtual float getTextureScale() const { return m_textureScale; }
    virtual void setTextureScale(float scale)
    {
        m_textureScale = scale;
        notifyTextureMappingChanged();
    }
    virtual float getMillimetresPerUnit() const { return m_millimetresPerUnit; }
    virtual bool isTextureFlipped() const { return m_textureFlipped; }
    virtual void setTextureFlipped(bool flipped)
    {
        m_textureFlipped = flipped;
        notifyTextureMappingChanged();
    }
    virtual bool isDoubleSided() const { return m_doubleSided; }
    virtual void setDoubleSided(bool doubleSided)
    {
        m_doubleSided = doubleSided;
        notifyTextureMappingChanged();
    }
    virtual bool hasFixedTexCoords() const { return m_fixedTexCoords; }
    virtual void setFixedTexCoords(bool fixed)
    {
        m_fixedTexCoords = fixed;
        notifyTextureMappingChanged();
    }
    virtual float getDisplacementOffset() const { return m_displacementOffset; }
    virtual void setDisplacementOffset(float offset)
    {
        m_displacementOffset = offset;
        notifyTextureMappingChanged();
    }
    // The ray (in scene space) meets the object at a parameter within
    // [tMin, tMax]; `hit` then holds the nearest such point, in scene space.
    virtual bool intersect(const Ray& ray, SurfacePoint& hit, float tMin, float tMax) const = 0;
    virtual bool intersects(const Ray& ray, float tMin, float tMax) const;
    // Finds the surface point whose texture coordinate is (u, v) of `point`.
    virtual bool locateTexCoord(SurfacePoint& point, bool allowOutside) const = 0;
    // The box of the texture coordinates (u, v, 0).
    virtual void getTexCoordBoundingBox(base::Vector3f& min, base::Vector3f& max) const = 0;
    // The box in model coordinates.
    virtual const BoundingBox& getLocalBoundingBox() const = 0;
    virtual void prePrepare(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress);
    virtual void prepare(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress);
    virtual void prePrepareAmbientOcclusion(const RenderSettings& settings, Scene& scene,
                                            utils::ProgressListener* progress);
    // With n = settings.ambientOcclusion: nothing when n <= 0 or the data of
    // order n is held already; otherwise renderAmbientOcclusion(scene, n, 128)
    // and then occlusionOrder() = n. An exception leaves the order as it was.
    // Needs the GL context and the scene's objects prepared.
    virtual void computeAmbientOcclusion(const RenderSettings& settings, Scene& scene,
                                         utils::ProgressListener* progress);
    // No occlusion data (order -1): frees the texture's GL object and data.
    virtual void clearAmbientOcclusion();
    virtual void draw(bool depthOnly, bool noTessellation) = 0;
    virtual void drawTransparent(const Scene& scene, const Camera& camera);
    virtual void releaseGL();
    // The base block of scene files: version (1, or 2 when the scale is not
    // exactly 1), name, texture scale, the two flags as bytes, rotation,
    // position and, in version 2, the scale. Reading refuses versions above 2
    // with "Unsupported object version in file" and sends no notification.
    virtual void writeBlock(std::ostream& out, utils::ProgressListener* progress) const;
    virtual void readBlock(std::istream& in, utils::ProgressListener* progress);

    // Column after column, ready for OpenGL: upper block scale * Q * R, last
    // column (Q * position + u, 1) with the scene transform (Q, u).
    std::array<float, 16> getModelMatrix(const Scene& scene) const;
    // The mesh's texture coordinates into the material's coordinates.
    base::Matrix33f textureTransform() const;
    // Rotation by -texCoordAngle about the third axis.
    base::Matrix33f texCoordRotation() const;
    // Tell every listener, in list order. Whoever replaces `material` (the
    // scene file reader, a material drop) calls notifyMaterialChanged; the
    // placement setters notify a transform change, the mapping and flag
    // setters a texture-mapping change, even when the value stays.
    void notifyMaterialChanged();
    void notifyTransformChanged();
    void notifyNameChanged(const std::wstring& name);
    void notifyTextureMappingChanged();

    // Copies name (unless the target is this object), texture scale, the
    // mapping flags, the placement and the material.
    void copyBaseTo(SceneObject& target) const;

    // A scene-space point of the model point m: rotation * (scale * m) + position.
    base::Vector3f toScene(const base::Vector3f& modelPoint) const;
    // The scene-space ray in model coordinates. The direction is not
    // renormalised, so a ray parameter means the same point in both spaces
    // and hits of different objects compare by their distance. A singular
    // placement (scale 0) gives a zero ray.
    Ray modelRay(const Ray& sceneRay) const;
    // A hit found in model coordinates into scene space: the position by the
    // placement, normal and tangent by the rotation; the distance stays.
    void hitToScene(SurfacePoint& hit) const;

    // Fills the occlusion texture: for each point of a resolution x resolution
    // grid over the texture-coordinate box that lies on the object, the scene
    // is drawn into a 128 x 128 hemisphere image and the visibility fitted by
    // spherical harmonics of `order` (> 0); coefficient k of grid point
    // (column x, row y) lands in layer k / 4, channel k % 4. Grid points with
    // more than one occluded pixel write their hemisphere image and the fitted
    // expansion into the folder "ao_debug" of the working directory; when
    // that fails it is logged once and the pass goes on. Every object is
    // drawn where the scene places it relative to this one. The GL
    // state is given back on every exit; on an exception the texture keeps
    // its previous content.
    void renderAmbientOcclusion(Scene& scene, int order, int resolution, utils::ProgressListener* progress);
    GLTexture& occlusionTexture() noexcept { return *m_occlusionTexture; }
    const GLTexture& occlusionTexture() const noexcept { return *m_occlusionTexture; }
    // Order of the data in occlusionTexture(); -1: none.
    int occlusionOrder() const noexcept { return m_occlusionOrder; }

    std::shared_ptr<Material> material;
    float texCoordAngle = 0.0f;   // radians
    float texCoordOffset[2] = {0.0f, 0.0f};
    bool castsShadowFlag = true;
    bool boundsFlag = true;
    // The GL textures that are members of the object (not owned).
    std::set<GLTexture*> glTextures;
    // Not owned; a listener removes itself before it goes away.
    std::vector<SceneObjectListener*> listeners;

protected:
    std::wstring m_name;
    float m_textureScale = 1.0f;
    float m_millimetresPerUnit = 1.0f;
    bool m_textureFlipped = false;
    bool m_doubleSided = false;
    bool m_fixedTexCoords = false;
    base::Matrix33f m_rotation = base::Matrix33f::identity();
    base::Vector3f m_position;
    float m_scale = 1.0f;
    float m_displacementOffset = 0.0f;
    // Not released by the destructor: its GL object goes only with
    // clearAmbientOcclusion, while the context is current.
    std::unique_ptr<GLTexture> m_occlusionTexture;
    int m_occlusionOrder = -1;
};

} // namespace LUMERIX::mview
