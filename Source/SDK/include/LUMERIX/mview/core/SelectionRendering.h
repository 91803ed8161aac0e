#pragma once
// How selected objects are highlighted. The scene's draw pass calls the
// strategy around its frame: beginFrame once after depth test and back-face
// culling are on; per selected object beginObject before its material is
// bound and endObject after it is released; then, when anything is selected,
// beginHighlight, drawHighlight per selected object and endHighlight; finally
// endFrame. A new strategy is made by every pre-preparation of the scene.
//
// The base class highlights nothing; WireframeSelectionRendering draws the
// front-face wire frame of each selected object in black;
// SilhouetteSelectionRendering outlines each selected object in yellow with
// the stencil buffer (the target needs stencil bits): a wide outline that
// respects depth and a thin one that shows through occluders.

#include <memory>

namespace LUMERIX::mview {

class Camera;
class Material;
class Scene;
class SceneObject;
class SilhouetteMaterial;

class SelectionRendering {
public:
    virtual ~SelectionRendering();

    virtual void beginFrame() {}
    virtual void endFrame() {}
    virtual void beginObject() {}
    // `nextTextureUnit` is the counter the object's material bind left.
    virtual void endObject(SceneObject& object, Scene& scene, Camera& camera, int& nextTextureUnit);
    virtual void beginHighlight() {}
    virtual void drawHighlight(SceneObject& object, Scene& scene, Camera& camera, int& nextTextureUnit);
    virtual void endHighlight() {}
    // The strategy's own material, prepared with the scene; none here.
    virtual std::shared_ptr<Material> getMaterial() const { return nullptr; }
};

class WireframeSelectionRendering : public SelectionRendering {
public:
    // Black front-face lines on the fixed pipeline: lighting and texturing off.
    void beginHighlight() override;
    void drawHighlight(SceneObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    void endHighlight() override;
};

class SilhouetteSelectionRendering : public SelectionRendering {
public:
    SilhouetteSelectionRendering();
    ~SilhouetteSelectionRendering() override;

    // Stencil test on; unselected objects leave the stencil alone.
    void beginFrame() override;
    // Stencil test off.
    void endFrame() override;
    // Clears the object bit; the object then marks every pixel it covers with
    // both bits.
    void beginObject() override;
    // The wide outline outside the pixels of the object just drawn.
    void endObject(SceneObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    // Depth ignored and not written; nothing drawn over selected pixels.
    void beginHighlight() override;
    // The thin outline.
    void drawHighlight(SceneObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    std::shared_ptr<Material> getMaterial() const override;

    // The first-pass outlines drawn in the current frame.
    int highlightCount() const noexcept { return m_highlightCount; }

    const int stencilMask = 3;
    const int objectBit = 1;
    const int selectedBit = 2;

private:
    int m_highlightCount = -1;
    std::shared_ptr<SilhouetteMaterial> m_material;
};

} // namespace LUMERIX::mview
