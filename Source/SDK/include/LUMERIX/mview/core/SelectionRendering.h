#pragma once
// How selected objects are highlighted. The scene's draw pass calls the
// strategy around its frame: beginFrame once after depth test and back-face
// culling are on; per selected object beginObject before its material is
// bound and endObject after it is released; then, when anything is selected,
// beginHighlight, drawHighlight per selected object and endHighlight; finally
// endFrame. A new strategy is made by every pre-preparation of the scene.
//
// The base class highlights nothing; WireframeSelectionRendering draws the
// front-face wire frame of each selected object in black.

#include <memory>

namespace LUMERIX::mview {

class Camera;
class Material;
class Scene;
class SceneObject;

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
    void beginHighlight() override;
    void drawHighlight(SceneObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    void endHighlight() override;
};

} // namespace LUMERIX::mview
