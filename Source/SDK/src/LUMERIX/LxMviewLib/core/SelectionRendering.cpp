#include <LUMERIX/mview/core/SelectionRendering.h>

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/SilhouetteMaterial.h>
#include <LUMERIX/mview/utils/GLError.h>

#include <GL/glew.h>

namespace LUMERIX::mview {

SelectionRendering::~SelectionRendering() = default;

void SelectionRendering::endObject(SceneObject&, Scene&, Camera&, int&) {}
void SelectionRendering::drawHighlight(SceneObject&, Scene&, Camera&, int&) {}

namespace {

// Texture creation and the materials' binds enable fixed-function texturing
// on the units they use and leave it on (cube maps with GL_REPLACE), which
// only shaders ignore: on the fixed pipeline an enabled unit would colour the
// wire frame with its texture. Off on every fixed-function unit; the active
// unit stays the one it was.
void disableFixedFunctionTexturing()
{
    GLint units = 0, active = GL_TEXTURE0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        for (const GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP})
            glDisable(target);
    }
    glActiveTexture(GLenum(active));
}

} // namespace

void WireframeSelectionRendering::beginHighlight()
{
    glPolygonMode(GL_FRONT, GL_LINE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    // Scene::draw gives the texture enables back with the rest of its enables.
    disableFixedFunctionTexturing();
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

// ------------------------------------------------------------- silhouette

SilhouetteSelectionRendering::SilhouetteSelectionRendering() : m_material(std::make_shared<SilhouetteMaterial>()) {}

SilhouetteSelectionRendering::~SilhouetteSelectionRendering() = default;

std::shared_ptr<Material> SilhouetteSelectionRendering::getMaterial() const { return m_material; }

void SilhouetteSelectionRendering::beginFrame()
{
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, selectedBit | objectBit, GLuint(stencilMask));
    glStencilMask(GLuint(stencilMask));
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    m_highlightCount = 0;
}

void SilhouetteSelectionRendering::beginObject()
{
    glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
    glStencilMask(GLuint(objectBit));
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilMask(GLuint(stencilMask));
}

void SilhouetteSelectionRendering::endObject(SceneObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    auto* mesh = dynamic_cast<TriangleMeshObject*>(&object);
    if (!mesh)
        return;
    glGetError();
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    m_material->silhouetteScale = 1.66f;
    m_material->bind(*mesh, scene, camera, nextTextureUnit);
    // Transparent objects draw without depth writes; their outline writes depth.
    if (!depthWrites)
        glDepthMask(GL_TRUE);
    glStencilFunc(GL_NOTEQUAL, objectBit, GLuint(objectBit));
    glCullFace(GL_FRONT);
    object.draw(false, true);
    glCullFace(GL_BACK);
    glStencilFunc(GL_ALWAYS, selectedBit | objectBit, GLuint(stencilMask));
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    if (!depthWrites)
        glDepthMask(GL_FALSE);
    m_material->release(*mesh, scene);
    checkGLError("Silhouette first pass");
    ++m_highlightCount;
}

void SilhouetteSelectionRendering::beginHighlight()
{
    glStencilMask(0);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    glStencilFunc(GL_NOTEQUAL, selectedBit, GLuint(selectedBit));
}

void SilhouetteSelectionRendering::drawHighlight(SceneObject& object, Scene& scene, Camera& camera,
                                                 int& nextTextureUnit)
{
    auto* mesh = dynamic_cast<TriangleMeshObject*>(&object);
    if (!mesh)
        return;
    glGetError();
    m_material->silhouetteScale = 0.42f;
    m_material->bind(*mesh, scene, camera, nextTextureUnit);
    glCullFace(GL_FRONT);
    object.draw(false, true);
    glCullFace(GL_BACK);
    m_material->release(*mesh, scene);
    checkGLError("Silhouette second pass");
}

void SilhouetteSelectionRendering::endFrame()
{
    glStencilFunc(GL_ALWAYS, 0, GLuint(stencilMask));
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMask(0);
    glDisable(GL_STENCIL_TEST);
}

} // namespace LUMERIX::mview
