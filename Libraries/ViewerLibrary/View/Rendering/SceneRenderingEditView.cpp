// GLEW before any header that brings Qt's or the system's gl.h.
#include <GL/glew.h>

#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingEditView.h>

#include "detail/ViewGeometry.h"

#include <Libraries/Materials/DropHandling/MaterialDropHandler.h>
#include <Libraries/Materials/MaterialListViews/MaterialListMimeData.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingEditViewModel.h>

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/utils/GLError.h>

#include <QGLViewer/qglviewer.h>

#include <GL/glu.h>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include <cmath>

namespace Libraries::ViewerLibrary::View::Rendering {

namespace mview = LUMERIX::mview;
using Materials::Descriptor::MaterialDescriptorList;
using Materials::Descriptor::MaterialDescriptorListPtr;
using Materials::Descriptor::MaterialDescriptorPtr;
using Materials::DropHandling::MaterialDropHandler;
using Materials::MaterialListViews::MaterialListMimeData;
using ViewModel::Rendering::SceneRenderingEditViewModel;

namespace {

using detail::times;
using detail::toVec;

// Null when the drag carries anything but a material list, or no mime data. The cast depends on
// the live Qt type, so a drag from another process fails it too. Callers test the result before
// use.
const MaterialListMimeData* materialData(const QDropEvent* event)
{
    return qobject_cast<const MaterialListMimeData*>(event->mimeData());
}

// Right-handed, so the order of the arguments sets the sign: z with x gives y, x with z gives -y.
// drawRing relies on this for its turning sense.
base::Vector3f cross(const base::Vector3f& a, const base::Vector3f& b)
{
    return base::Vector3f(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

struct Colour {
    float r, g, b;
};

// A tube from `from` to `to`, radius `startRadius` at its start and
// `endRadius` at its end.
void drawTube(GLUquadric* quadric, const base::Vector3f& from, const base::Vector3f& to, double startRadius,
              double endRadius)
{
    const base::Vector3f d = to - from;
    const float length = d.length();
    // Coinciding end points give no direction to turn to, so nothing is drawn. Written as a
    // negated test, it also rejects a NaN length.
    if (!(length > 0.0f))
        return;
    glPushMatrix();
    glTranslatef(from[0], from[1], from[2]);
    // gluCylinder builds its tube from the origin along +z, so z is turned onto the wanted
    // direction. The translation is issued before the rotation and therefore applies last, which
    // keeps the tube's start at `from`.
    const qglviewer::Quaternion turn(qglviewer::Vec(0.0, 0.0, 1.0), toVec(d));
    glMultMatrixd(turn.matrix());
    gluCylinder(quadric, startRadius, endRadius, length, 12, 1);
    glPopMatrix();
}

// 48 straight tube segments around `axis`, starting in direction `start`;
// segment 42 widens to 3.5 times the tube radius at its start (the arrow
// head showing the turning sense).
void drawRing(GLUquadric* quadric, const base::Vector3f& origin, const base::Vector3f& axis,
              const base::Vector3f& start, float radius, double tubeRadius, const Colour& colour)
{
    // `start` must be perpendicular to `axis`: it is normalised but not projected into the ring's
    // plane, so a slanted one would give a skewed ring. It must not be null either.
    base::Vector3f u = start;
    u.normalize();
    base::Vector3f n = axis;
    n.normalize();
    // u, v and n form a right-handed frame, so rising indices turn counter-clockwise about the
    // axis. With axis z and start x, v is y: point 0 lies on x and point 12, at 12 * 7.5 = 90
    // degrees, on y.
    base::Vector3f v = cross(n, u);
    v.normalize();
    glColor3f(colour.r, colour.g, colour.b);
    const int segments = 48;
    const double step = 2.0 * 3.14159265358979323846 / segments;
    auto point = [&](int i) {
        const float c = float(std::cos(i * step)), s = float(std::sin(i * step));
        return origin + (u * c + v * s) * radius;
    };
    // Point 48 falls on point 0 again, which closes the ring. Segment 42 starts at 315 degrees and
    // tapers towards higher angles, so the arrow head points counter-clockwise about `axis`.
    for (int i = 0; i < segments; ++i)
        drawTube(quadric, point(i), point(i + 1), i == 42 ? 3.5 * tubeRadius : tubeRadius, tubeRadius);
}

} // namespace

SceneRenderingEditView::SceneRenderingEditView(SceneRenderingEditViewModel* viewModel, QWidget* parent)
    : SceneRenderingNavigationView(viewModel, parent), m_editViewModel(viewModel)
{
    // Without this Qt delivers none of the drag and drop events handled below.
    setAcceptDrops(true);
    connect(viewModel, &SceneRenderingEditViewModel::environmentMapUpdated, this,
            &SceneRenderingEditView::onEnvironmentMapUpdated);
    connect(viewModel, &SceneRenderingEditViewModel::objectsAdded, this, &SceneRenderingEditView::onObjectsAdded);
    connect(viewModel, &SceneRenderingEditViewModel::objectsRemoved, this,
            &SceneRenderingEditView::onObjectsRemoved);
    connect(viewModel, &SceneRenderingEditViewModel::objectUpdated, this, &SceneRenderingEditView::onObjectUpdated);
    connect(viewModel, &SceneRenderingEditViewModel::materialsAdded, this,
            &SceneRenderingEditView::onMaterialsAdded);
    connect(viewModel, &SceneRenderingEditViewModel::materialsRemoved, this,
            &SceneRenderingEditView::onMaterialsRemoved);
    connect(viewModel, &SceneRenderingEditViewModel::materialsUpdated, this,
            &SceneRenderingEditView::onMaterialsUpdated);
    connect(viewModel, &SceneRenderingEditViewModel::directionIndicatorChanged, this,
            &SceneRenderingEditView::onDirectionIndicatorChanged);
}

SceneRenderingEditView::~SceneRenderingEditView()
{
    m_dropTarget.reset();
}

void SceneRenderingEditView::onEnvironmentMapUpdated()
{
    // In point light mode the new map only switches that mode off, and no preparation is requested
    // from here. Otherwise the lighting is prepared anew.
    if (m_editViewModel->pointLightMode())
        m_editViewModel->setPointLightMode(false);
    else
        startPreparation(LightingChanged);
}

void SceneRenderingEditView::onObjectsAdded()
{
    // The box is brought up to date before the calls below, which adapt the view to the scene's
    // extent. Without a scene they still run, and startPreparation then does nothing.
    if (mview::Scene* scene = m_editViewModel->scene())
        scene->updateBoundingBox();
    updateSceneRadius();
    updateSceneFrameFromSelection();
    updatePointLightDistance();
    startPreparation(ObjectsAdded);
}

void SceneRenderingEditView::onObjectsRemoved()
{
    if (mview::Scene* scene = m_editViewModel->scene())
        scene->updateBoundingBox();
    updateSceneRadius();
    updateSceneFrameFromSelection();
    updatePointLightDistance();
    startPreparation(ObjectsRemoved);
}

void SceneRenderingEditView::onObjectUpdated(const mview::SceneObject*)
{
    // The same updates as for added or removed objects, but a repaint is enough here and no
    // preparation is started. The box is recomputed for the whole scene, whichever object changed.
    if (mview::Scene* scene = m_editViewModel->scene())
        scene->updateBoundingBox();
    updateSceneRadius();
    updateSceneFrameFromSelection();
    updatePointLightDistance();
    update();
}

void SceneRenderingEditView::onMaterialsAdded(MaterialDescriptorListPtr, bool, bool)
{
    startPreparation(MaterialsAdded);
}

void SceneRenderingEditView::onMaterialsRemoved()
{
    startPreparation(MaterialsRemoved);
}

void SceneRenderingEditView::onMaterialsUpdated()
{
    startPreparation(MaterialsUpdated);
}

void SceneRenderingEditView::onMaterialDropped(MaterialDescriptorPtr material,
                                               std::shared_ptr<mview::SceneObject> object)
{
    // Reached through the queued call made in dropEvent, so it runs from the event loop once the
    // drop has been handled. The list holds just this one material.
    MaterialDescriptorList materials{std::move(material)};
    m_editViewModel->dropMaterials(materials, std::nullopt, object);
}

void SceneRenderingEditView::onDirectionIndicatorChanged()
{
    // The kind of indicator is read from the view model at each draw, so a repaint suffices.
    update();
}

void SceneRenderingEditView::dragEnterEvent(QDragEnterEvent* event)
{
    m_dragging = true;
    // Remembered because the button is normally already up when the drop arrives; dropEvent passes
    // the stored state on to the handler.
    m_rightButtonHeld = event->mouseButtons().testFlag(Qt::RightButton);
    const MaterialListMimeData* data = materialData(event);
    // An ignored enter event makes Qt withhold the later move and drop events of this drag, so a
    // locked scene refuses the drag from the start.
    if (!data || !m_editViewModel->scene() || m_editViewModel->isSceneLocked()) {
        event->ignore();
        return;
    }
    // Only the drop may ask which layer: here the carried materials decide.
    MaterialDropHandler handler(this);
    if (handler.canDrop(data, m_rightButtonHeld)) {
        const MaterialDescriptorListPtr materials = handler.takeAllMaterials(data);
        // Exactly one material is accepted: a drag carrying two is refused here. The selection is
        // then cleared because dragMoveEvent uses it to mark the object under the cursor.
        if (materials && materials->size() == 1 && m_editViewModel->canDropMaterial(materials->front())) {
            m_editViewModel->clearObjectSelection();
            m_dropTarget.reset();
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
    }
    event->ignore();
}

void SceneRenderingEditView::dragMoveEvent(QDragMoveEvent* event)
{
    const MaterialListMimeData* data = materialData(event);
    if (!data || !m_editViewModel->scene() || m_editViewModel->isSceneLocked()) {
        event->ignore();
        return;
    }
    // This only ever sets the flag, so letting go of the button just before the drop does not lose
    // it.
    if (event->mouseButtons().testFlag(Qt::RightButton))
        m_rightButtonHeld = true;
    const std::shared_ptr<mview::SceneObject> hit = pickListedObject(event->pos());
    // The selection is touched only when the object under the cursor changes. Moving over A, A, B
    // and then empty space selects A, does nothing, selects B and clears.
    if (hit != m_dropTarget) {
        if (hit)
            m_editViewModel->setObjectSelected(hit, true, true);
        else
            m_editViewModel->clearObjectSelection();
        m_dropTarget = hit;
    }
    if (hit) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        // Refuses this position only; a later move onto an object can accept again.
        event->ignore();
    }
}

void SceneRenderingEditView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dragging = false;
    // With no target the drag has marked nothing, and the user's selection is left alone.
    if (m_dropTarget && m_editViewModel->scene() && !m_editViewModel->isSceneLocked())
        m_editViewModel->clearObjectSelection();
    m_dropTarget.reset();
    // Queued, so receivers run after this handler has returned and the target has been reset.
    QMetaObject::invokeMethod(this, [this] { emit dropAborted(); }, Qt::QueuedConnection);
    event->accept();
}

void SceneRenderingEditView::dropEvent(QDropEvent* event)
{
    m_dragging = false;
    const MaterialListMimeData* data = materialData(event);
    if (!data) {
        event->ignore();
        return;
    }
    // The target is the one found by the last move event; the drop position is not picked again.
    if (m_dropTarget) {
        MaterialDropHandler handler(this);
        const MaterialDescriptorListPtr materials = handler.materialsToDrop(data, m_rightButtonHeld);
        if (materials && materials->size() == 1) {
            // After the drop event has finished: the assignment may load.
            const MaterialDescriptorPtr material = materials->front();
            // The queued call keeps its own share of the object, because m_dropTarget is reset
            // before it runs. If the view is destroyed first, Qt discards the call.
            const std::shared_ptr<mview::SceneObject> target = m_dropTarget;
            QMetaObject::invokeMethod(
                this, [this, material, target] { onMaterialDropped(material, target); }, Qt::QueuedConnection);
        }
        // Accepted even when no single material came out of the handler; nothing is assigned in
        // that case.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // The selection served as the drop marker, so it ends with the drag.
        if (m_editViewModel->scene())
            m_editViewModel->clearObjectSelection();
    }
    m_dropTarget.reset();
    m_rightButtonHeld = false;
}

mview::Scene* SceneRenderingEditView::insetScene()
{
    return m_editViewModel->scene();
}

void SceneRenderingEditView::drawOverlay()
{
    // The base overlay has to come first: the indicator clears the depth buffer, and anything
    // drawn afterwards would no longer be hidden by the scene.
    SceneRenderingNavigationView::drawOverlay();
    drawDirectionIndicator();
}

void SceneRenderingEditView::drawDirectionIndicator()
{
    mview::Scene* scene = m_editViewModel->scene();
    const int kind = m_editViewModel->directionIndicator();
    // Kind 0 draws nothing, 1 to 4 draw move arrows and 5 to 8 rotation rings. The first of each
    // group highlights none of its three axes.
    if (!scene || kind == 0)
        return;
    const auto selection = scene->selection();
    if (selection.size() != 1)
        return;
    const std::shared_ptr<mview::SceneObject> object = *selection.begin();
    if (!object)
        return;
    const mview::BoundingBox& local = object->getLocalBoundingBox();
    const base::Matrix33f& rotation = object->getRotation();
    // The centre of the local box, rotated and then moved with the object. Unrotated, a box from 0
    // to 2 in x at position 5 gives 6.
    const base::Vector3f origin = times(rotation, (local.min + local.max) * 0.5f) + object->getPosition();
    const mview::BoundingBox sceneBox = scene->sceneBounds();
    // The larger of 0.15 times the scene's diagonal and 0.25 times the object's, so a small object
    // still gets a visible indicator. With a scene diagonal of 10, an object diagonal of 2 gives
    // 1.5 and one of 8 gives 2.
    const float size = std::max(0.3f * 0.5f * (sceneBox.max - sceneBox.min).length(),
                                0.5f * 0.5f * (local.max - local.min).length());
    const double r = 0.01 * size;

    // In front of the scene.
    glClear(GL_DEPTH_BUFFER_BIT);
    if (kind >= 1 && kind <= 4) {
        const Colour normal[3] = {{0.7f, 0.0f, 0.0f}, {0.0f, 0.7f, 0.0f}, {0.0f, 0.0f, 0.7f}};
        const Colour highlighted[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.02f, 0.02f, 1.0f}};
        for (int axis = 0; axis < 3; ++axis) {
            // Kinds 2, 3 and 4 light x, y and z; kind 1 matches no axis.
            const bool lit = kind == axis + 2;
            const Colour& c = lit ? highlighted[axis] : normal[axis];
            glColor3f(c.r, c.g, c.b);
            base::Vector3f end = origin;
            // The arrows follow the world axes, not the object's own, since only one world
            // coordinate is moved.
            end[axis] += size;
            QGLViewer::drawArrow(toVec(origin), toVec(end), lit ? 1.1 * r : r, 12);
        }
    } else if (kind >= 5 && kind <= 8) {
        const float R = 0.6f * size;
        const std::array<double, 3> angles = SceneRenderingEditViewModel::objectRotationAngles(object);
        // The ring axes are nested: blue stays on world z, green is y turned by the third angle,
        // and red is x turned by the second and third. The first angle moves none of them.
        const double alpha = angles[2], beta = angles[1];
        const base::Matrix33f rz = SceneRenderingEditViewModel::rotationFromAngles({0.0, 0.0, alpha});
        const base::Matrix33f rzy = SceneRenderingEditViewModel::rotationFromAngles({0.0, beta, alpha});
        const base::Vector3f objectX = times(rotation, base::Vector3f(1.0f, 0.0f, 0.0f));
        const base::Vector3f objectY = times(rotation, base::Vector3f(0.0f, 1.0f, 0.0f));
        auto startOf = [&](const base::Vector3f& axis) {
            // The cross product is perpendicular to the axis, as drawRing needs, and turns with
            // the object. It vanishes when both directions are parallel, so the longer one is
            // taken: for axis x and an unrotated object, `a` is zero and `b` is z. An axis cannot
            // be parallel to both object directions.
            const base::Vector3f a = cross(axis, objectX), b = cross(axis, objectY);
            return a.length() >= b.length() ? a : b;
        };
        base::Vector3f green = times(rz, base::Vector3f(0.0f, 1.0f, 0.0f));
        const double secondAngle = m_editViewModel->objectAngles()[1];
        // Negating the axis reverses the ring's turning sense and so its arrow head. An angle of
        // 120 flips it, exactly 90 does not.
        if (secondAngle < -90.0 || secondAngle > 90.0)
            green = -green;
        const base::Vector3f red = times(rzy, base::Vector3f(1.0f, 0.0f, 0.0f));
        const base::Vector3f blue(0.0f, 0.0f, 1.0f);
        GLUquadric* quadric = gluNewQuadric();
        // Slightly smaller than the other two rings, so that it does not meet them at the same
        // radius. Kinds 8, 7 and 6 highlight blue, green and red, each with a tube 1.1 times as
        // thick.
        drawRing(quadric, origin, blue, startOf(blue), 0.99f * R, kind == 8 ? 1.1 * r : r,
                 kind == 8 ? Colour{0.02f, 0.02f, 1.0f} : Colour{0.0f, 0.0f, 0.7f});
        drawRing(quadric, origin, green, startOf(green), R, kind == 7 ? 1.1 * r : r,
                 kind == 7 ? Colour{0.0f, 1.0f, 0.0f} : Colour{0.0f, 0.7f, 0.0f});
        drawRing(quadric, origin, red, startOf(red), R, kind == 6 ? 1.1 * r : r,
                 kind == 6 ? Colour{1.0f, 0.0f, 0.0f} : Colour{0.7f, 0.0f, 0.0f});
        gluDeleteQuadric(quadric);
    }
    mview::checkGLError("Draw direction indicator");
}

} // namespace Libraries::ViewerLibrary::View::Rendering
