#include <LUMERIX/mview/core/SelectionRendering.h>

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>

#include <GL/glew.h>

namespace LUMERIX::mview {

SelectionRendering::~SelectionRendering() = default;

void SelectionRendering::endObject(SceneObject&, Scene&, Camera&, int&) {}
void SelectionRendering::drawHighlight(SceneObject&, Scene&, Camera&, int&) {}

void WireframeSelectionRendering::beginHighlight()
{
    glPolygonMode(GL_FRONT, GL_LINE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glColor3f(0.0f, 0.0f, 0.0f);
    glMatrixMode(GL_MODELVIEW);
}

void WireframeSelectionRendering::drawHighlight(SceneObject& object, Scene& scene, Camera&, int&)
{
    // The model matrix comes column after column, as glMultMatrixf reads it.
    const std::array<float, 16> model = object.getModelMatrix(scene);
    glPushMatrix();
    glMultMatrixf(model.data());
    object.draw(false, true);
    glPopMatrix();
}

void WireframeSelectionRendering::endHighlight() { glPolygonMode(GL_FRONT, GL_FILL); }

} // namespace LUMERIX::mview
