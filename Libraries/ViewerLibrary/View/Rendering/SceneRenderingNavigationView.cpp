/*
 * Turns mouse input on the 3D view into object selection, a new rotation centre, or rigid moves of
 * scene objects and of the point light. The viewer changes a manipulated frame during a drag, the
 * frame reports it, and the slot here compares the new placement with the one stored from last
 * time and applies the difference to the scene. The stored placement must therefore match the
 * frame whenever code, not the user, moves it, and such moves are made with the frame's signals
 * blocked. Picking, moving objects and changing the light do nothing without a scene or while it
 * is locked.
 */
#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingNavigationView.h>

#include "detail/ViewGeometry.h"

#include <Libraries/ViewerLibrary/View/Basics/ScrollableNavigationBar.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingBaseViewModel.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingEditViewModel.h>

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/utils/ColorMatrix.h>

#include <QGLViewer/manipulatedFrame.h>

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <set>

namespace Libraries::ViewerLibrary::View::Rendering {

namespace mview = LUMERIX::mview;
using ViewModel::Rendering::SceneRenderingBaseViewModel;
using ViewModel::Rendering::SceneRenderingEditViewModel;

namespace {

using detail::times;

// The scene transform's rotation S and translation t.
void sceneTransform(const mview::Scene& scene, base::Matrix33f& rotation, base::Vector3f& translation)
{
    // The translation is read from the last column, so the transform acts on column vectors: a
    // scene point p lands at S * p + t in world space. The moves below rely on this form.
    const base::Matrix44f transform = scene.getTransform();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rotation(i, j) = transform(i, j);
        translation[i] = transform(i, 3);
    }
}

// A frame's rotation and translation from its OpenGL (column-major) matrix.
void framePlacement(const qglviewer::Frame& frame, base::Matrix33f& rotation, base::Vector3f& translation)
{
    // In column-major order the element of row i and column j is at j * 4 + i, so row 1, column 2
    // is m[9], and the translation fills m[12] to m[14]. The pointer refers to storage the next
    // matrix() call overwrites, so the values are copied out at once.
    const GLdouble* m = frame.matrix();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rotation(i, j) = float(m[j * 4 + i]);
        translation[i] = float(m[12 + i]);
    }
}

// Places a frame without letting it report the change.
void placeFrame(qglviewer::Frame& frame, const base::Matrix33f& rotation, const base::Vector3f& translation)
{
    // Without the block, placing the scene frame would run onSceneFrameChanged and drag the
    // objects along with it. The earlier state is put back at the end rather than plain false, so
    // a block set by a caller stays in force.
    const bool blocked = frame.blockSignals(true);
    qreal m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = rotation(i, j);
    qglviewer::Quaternion orientation;
    orientation.setFromRotationMatrix(m);
    frame.setPositionAndOrientation(qglviewer::Vec(translation[0], translation[1], translation[2]), orientation);
    frame.blockSignals(blocked);
}

} // namespace

SceneRenderingNavigationView::SceneRenderingNavigationView(SceneRenderingBaseViewModel* viewModel, QWidget* parent)
    : SceneRenderingBaseView(viewModel, parent), m_sceneFrame(std::make_shared<qglviewer::ManipulatedFrame>()),
      m_pointLightFrame(std::make_shared<qglviewer::ManipulatedFrame>()),
      m_sceneFrameRotation(base::Matrix33f::identity()), m_pointLightRotation(base::Matrix33f::identity())
{
    connect(m_sceneFrame.get(), &qglviewer::Frame::modified, this,
            &SceneRenderingNavigationView::onSceneFrameChanged);
    connect(m_pointLightFrame.get(), &qglviewer::Frame::modified, this,
            &SceneRenderingNavigationView::onPointLightFrameChanged);
    // The frames move only as the target mode says. In the viewer's pool of
    // mouse grabbers a frame would take over the mouse whenever the pointer
    // comes near its projected origin (the middle of the view, where the
    // objects are), and the wheel, the middle and the right button, bound
    // to the camera alone, would then do nothing.
    m_sceneFrame->removeFromMouseGrabberPool();
    m_pointLightFrame->removeFromMouseGrabberPool();
    setManipulatedFrame(m_sceneFrame.get());
    setAcceptDrops(false);
    connect(viewModel, &SceneRenderingBaseViewModel::sceneLoaded, this,
            &SceneRenderingNavigationView::onSceneLoaded);
    connect(viewModel, &SceneRenderingBaseViewModel::sceneCleared, this,
            &SceneRenderingNavigationView::onSceneCleared);
    connect(viewModel, &SceneRenderingBaseViewModel::objectsSelectionChanged, this,
            &SceneRenderingNavigationView::onObjectsSelectionChanged);
    connect(viewModel, &SceneRenderingBaseViewModel::protectionModeChanged, this,
            &SceneRenderingNavigationView::onProtectionModeChanged);
}

SceneRenderingNavigationView::~SceneRenderingNavigationView()
{
    // The viewer must not keep a frame that goes before it.
    setManipulatedFrame(nullptr);
    m_navigationBar.reset();
    m_pointLightFrame.reset();
    m_sceneFrame.reset();
}

void SceneRenderingNavigationView::setNavigationBar(const std::shared_ptr<Basics::ScrollableNavigationBar>& navigationBar)
{
    // A null bar is accepted and detaches the current one; overNavigationBar then answers false
    // for every position.
    m_navigationBar = navigationBar;
    if (m_navigationBar)
        m_navigationBar->setPosition(20, 20);
}

std::array<float, 16> SceneRenderingNavigationView::sceneFrameMatrix() const
{
    // The floats keep the frame's column-major order, so the translation is in elements 12 to 14.
    std::array<float, 16> result{};
    const GLdouble* m = m_sceneFrame->matrix();
    for (int i = 0; i < 16; ++i)
        result[std::size_t(i)] = float(m[i]);
    return result;
}

std::vector<std::shared_ptr<mview::SceneObject>> SceneRenderingNavigationView::manipulableObjects() const
{
    std::vector<std::shared_ptr<mview::SceneObject>> result;
    mview::Scene* scene = viewModel()->scene();
    if (!scene || viewModel()->isSceneLocked())
        return result;
    // The loop runs over the scene's objects and not over the selection, so the result keeps the
    // scene's order, and a selected object that the scene no longer holds is left out.
    const std::vector<std::shared_ptr<mview::SceneObject>> objects = scene->objects();
    const std::set<std::shared_ptr<mview::SceneObject>> selection = scene->selection();
    for (const auto& object : objects) {
        if (!selection.empty() && selection.count(object) == 0)
            continue;
        // An object without a descriptor passes. Only a descriptor that exists and is not listed
        // excludes its object, and pickListedObject applies the same test, so what can be clicked
        // and what can be moved agree.
        const auto descriptor = viewModel()->objectDescriptorOf(object);
        if (descriptor && !viewModel()->isListedObject(descriptor))
            continue;
        result.push_back(object);
    }
    return result;
}

std::shared_ptr<mview::SceneObject> SceneRenderingNavigationView::pickListedObject(const QPoint& position,
                                                                                   base::Vector3f* hitPoint) const
{
    mview::Scene* scene = viewModel()->scene();
    if (!scene || viewModel()->isSceneLocked())
        return nullptr;
    const mview::Camera engineCamera = currentEngineCamera();
    // Mouse positions come in logical pixels while the ray is asked for in device pixels: at a
    // ratio of 2, position (100, 50) becomes (200, 100). Without the factor, picks would drift
    // away from the cursor on scaled displays.
    const double ratio = devicePixelRatioF();
    const mview::Ray ray = engineCamera.getRay(float(position.x() * ratio), float(position.y() * ratio));
    mview::SurfacePoint hit;
    std::shared_ptr<mview::SceneObject> object = scene->pickObject(ray, hit, 0.0f, 1e10f);
    if (!object)
        return nullptr;
    // Only the object returned by the pick is tested. When it is not listed the result is null,
    // and no second ray looks for a listed object behind it.
    const auto descriptor = viewModel()->objectDescriptorOf(object);
    if (descriptor && !viewModel()->isListedObject(descriptor))
        return nullptr;
    // Written on success only; after a null result the caller's point is unchanged.
    if (hitPoint)
        *hitPoint = hit.position;
    return object;
}

void SceneRenderingNavigationView::updateSceneFrameFromSelection()
{
    mview::Scene* scene = viewModel()->scene();
    if (!scene)
        return;
    base::Matrix33f S;
    base::Vector3f t;
    sceneTransform(*scene, S, t);
    const std::vector<std::shared_ptr<mview::SceneObject>> objects = manipulableObjects();
    base::Matrix33f rotation;
    base::Vector3f translation;
    if (objects.empty()) {
        // With nothing to move, the frame takes over the scene transform itself, rotation
        // included.
        rotation = S;
        translation = t;
    } else {
        base::Vector3f ignored;
        // The frame keeps the orientation the user has turned it to; only its origin is
        // recomputed.
        framePlacement(*m_sceneFrame, rotation, ignored);
        base::Vector3f mean;
        for (const auto& object : objects) {
            const mview::BoundingBox& box = object->getLocalBoundingBox();
            const base::Vector3f centre = (box.min + box.max) * 0.5f;
            // Each box centre is taken from the object's own space to scene space, and the centres
            // are averaged with equal weight whatever the size of the object. Two unrotated
            // objects at (0, 0, 0) and (4, 0, 0) with boxes centred on their origins give (2, 0,
            // 0), which the scene transform then takes to world space.
            mean = mean + times(object->getRotation(), centre) + object->getPosition();
        }
        mean = mean * (1.0f / float(objects.size()));
        translation = times(S, mean) + t;
    }
    placeFrame(*m_sceneFrame, rotation, translation);
    // Stored together with the silent placement, so that the next drag is measured from here. A
    // stale value would make the objects jump by the difference at the first mouse move.
    m_sceneFrameRotation = rotation;
    m_sceneFrameTranslation = translation;
}

void SceneRenderingNavigationView::moveObjectsWithSceneFrame(const base::Matrix33f& oldRotationIn,
                                                             const base::Vector3f& oldTranslationIn,
                                                             const base::Matrix33f& newRotationIn,
                                                             const base::Vector3f& newTranslationIn)
{
    // Copies: each object's update places the frame anew (with the stored
    // placement), which the arguments may refer to.
    const base::Matrix33f oldRotation = oldRotationIn, newRotation = newRotationIn;
    const base::Vector3f oldTranslation = oldTranslationIn, newTranslation = newTranslationIn;
    mview::Scene* scene = viewModel()->scene();
    if (!scene || viewModel()->isSceneLocked())
        return;
    base::Matrix33f S;
    base::Vector3f t;
    sceneTransform(*scene, S, t);
    const base::Matrix33f inverseS = LUMERIX::utils::invert3x3(S);
    const base::Matrix33f inverseA = LUMERIX::utils::invert3x3(oldRotation);
    // Null when the view model is not an editing one. The objects then still move, but no object
    // frame is passed on.
    auto* editModel = qobject_cast<SceneRenderingEditViewModel*>(viewModel());
    // The list is returned by value and evaluated once, so updates triggered inside the loop
    // cannot change which objects this move covers.
    for (const auto& object : manipulableObjects()) {
        // W and P are the object's world placement, and L and q are the same placement seen from
        // the old frame. Applying the new frame to L and q gives the moved world placement, which
        // the inverse scene transform takes back to scene space. With identity rotations and a
        // zero scene translation, a frame moved from (0, 0, 0) to (1, 0, 0) takes an object at (3,
        // 0, 0) to (4, 0, 0).
        const base::Matrix33f W = times(S, object->getRotation());
        const base::Vector3f P = times(S, object->getPosition()) + t;
        const base::Matrix33f L = times(inverseA, W);
        const base::Vector3f q = times(inverseA, P - oldTranslation);
        const base::Matrix33f movedW = times(newRotation, L);
        const base::Vector3f movedP = times(newRotation, q) + newTranslation;
        const base::Matrix33f rotation = times(inverseS, movedW);
        const base::Vector3f position = times(inverseS, movedP - t);
        object->setRotation(rotation);
        object->setPosition(position);
        if (editModel)
            editModel->setObjectFrame(object, position, rotation);
    }
    // Done once after the loop, when all objects have their new places, because the light distance
    // is computed from the scene's bounds.
    scene->updateBoundingBox();
    updateSceneRadius();
    updatePointLightDistance();
}

void SceneRenderingNavigationView::resetFrames()
{
    for (qglviewer::ManipulatedFrame* frame : {m_sceneFrame.get(), m_pointLightFrame.get()}) {
        // Blocked because the jump to the origin is no drag; the objects must not follow it.
        const bool blocked = frame->blockSignals(true);
        frame->setPositionAndOrientation(qglviewer::Vec(0.0, 0.0, 0.0), qglviewer::Quaternion());
        frame->blockSignals(blocked);
    }
    m_sceneFrameRotation = base::Matrix33f::identity();
    m_sceneFrameTranslation = base::Vector3f();
}

void SceneRenderingNavigationView::updatePointLightDistance()
{
    mview::Scene* scene = viewModel()->scene();
    if (!scene || viewModel()->isSceneLocked())
        return;
    const mview::BoundingBox box = scene->sceneBounds();
    // The radius is measured from the origin, not from the centre of the box: corners (0, 0, 0)
    // and (3, 4, 0) give lengths 0 and 5 and so a distance of 7.5. The light is written again only
    // when this value changes.
    const float distance = 1.5f * std::max(box.min.length(), box.max.length());
    if (distance != m_pointLightDistance) {
        m_pointLightDistance = distance;
        updatePointLight();
    }
}

void SceneRenderingNavigationView::updatePointLight()
{
    mview::Scene* scene = viewModel()->scene();
    if (!scene || viewModel()->isSceneLocked() || scene->lightCount() < 1)
        return;
    const std::shared_ptr<mview::Light> current = scene->getLight(0);
    if (!current)
        return;
    // The light is changed on a clone that then replaces the original in slot 0. A first light
    // that is not a point light is left as it is.
    const std::shared_ptr<mview::Light> light = current->clone();
    auto* point = dynamic_cast<mview::AbstractPointLight*>(light.get());
    if (!point)
        return;
    // The light sits on the frame's turned y axis: with no rotation, a distance of 7.5 and a frame
    // at (1, 0, 0), it is at (1, 7.5, 0).
    point->position = times(m_pointLightRotation, base::Vector3f(0.0f, m_pointLightDistance, 0.0f)) +
                      m_pointLightTranslation;
    scene->setLight(0, light);
}

void SceneRenderingNavigationView::resetView()
{
    if (viewModel()->isSceneLocked()) {
        restoreSceneCamera();
    } else {
        // The order matters. The reset gives the scene frame an identity rotation, which
        // updateSceneFrameFromSelection keeps, and the selection is cleared before that call so
        // that the frame is centred on all listed objects.
        resetFrames();
        viewModel()->clearObjectSelection();
        updateSceneFrameFromSelection();
        // The reset was silent, so the stored light placement is read back from the frame by a
        // direct call.
        onPointLightFrameChanged();
        restoreSceneCamera();
        fitCameraToScene();
        centerPivotOnScene();
    }
    update();
    emit fieldOfViewChanged(camera()->fieldOfView());
}

void SceneRenderingNavigationView::onSceneLoaded()
{
    updateSceneRadius();
    updatePointLightDistance();
    startPreparation(SceneLoaded);
}

void SceneRenderingNavigationView::onSceneCleared()
{
    // A view that never drew a scene (the start's, before its first scene)
    // shows nothing a clear would take away: its frame buffer stays and its
    // next frame comes in turn, instead of a frame buffer made and drawn at
    // once while the scene to load waits to be asked for.
    if (!frameBufferHoldsScene() && !viewModel()->isSceneLocked()) {
        resetFrames();
        update();
        return;
    }
    if (!viewModel()->isSceneLocked()) {
        // Releasing the frame buffer needs this view's context to be current, and there is none
        // before OpenGL has been set up.
        if (context()) {
            makeCurrent();
            releaseFrameBuffer();
        }
        resetFrames();
    }
    update();
    // Draws at once instead of waiting for the event loop, so the cleared scene does not linger on
    // the screen.
    repaint();
}

void SceneRenderingNavigationView::onObjectsSelectionChanged()
{
    updateSceneFrameFromSelection();
    update();
    repaint();
}

void SceneRenderingNavigationView::onProtectionModeChanged()
{
    onObjectsSelectionChanged();
}

void SceneRenderingNavigationView::onSceneFrameChanged()
{
    base::Matrix33f rotation;
    base::Vector3f translation;
    framePlacement(*m_sceneFrame, rotation, translation);
    moveObjectsWithSceneFrame(m_sceneFrameRotation, m_sceneFrameTranslation, rotation, translation);
    // Stored after the move, which needs the old values. Object updates during the move may also
    // have stored intermediate placements, and this overwrites them with the placement the drag
    // asked for.
    m_sceneFrameRotation = rotation;
    m_sceneFrameTranslation = translation;
}

void SceneRenderingNavigationView::onPointLightFrameChanged()
{
    framePlacement(*m_pointLightFrame, m_pointLightRotation, m_pointLightTranslation);
    updatePointLight();
}

bool SceneRenderingNavigationView::overNavigationBar(const QPoint& position) const
{
    return m_navigationBar && m_navigationBar->occupiedRect().contains(position);
}

void SceneRenderingNavigationView::mousePressEvent(QMouseEvent* event)
{
    // True only for the first button that goes down. A further button pressed during a drag leaves
    // the overrides as they were chosen at its start.
    if (event->buttons() == event->button()) {
        const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
        updateTargetOverride(modifiers);
        updateNavigationOverride(modifiers);
    }
    const bool locked = viewModel()->isSceneLocked();
    if (viewModel()->scene() && !locked) {
        base::Vector3f hitPoint;
        const std::shared_ptr<mview::SceneObject> hit = pickListedObject(event->pos(), &hitPoint);
        switch (effectiveNavigationMode()) {
        case Basics::Select:
            // Without Ctrl, a press on empty space clears the selection. With Ctrl, a press on an
            // object flips its state, and one on empty space changes nothing, so a missed click
            // does not lose a selection being built up.
            if (!(event->modifiers() & Qt::ControlModifier)) {
                if (hit)
                    viewModel()->setObjectSelected(hit, true, true);
                else
                    viewModel()->clearObjectSelection();
            } else if (hit) {
                viewModel()->setObjectSelected(hit, !viewModel()->isObjectSelected(hit), false);
            }
            break;
        case Basics::SetCenter:
            // Choosing a centre is a single action: a hit sets the pivot and goes back to rolling,
            // while a miss stays in this mode so that the user can try again.
            if (hit) {
                camera()->setPivotPoint(qglviewer::Vec(hitPoint[0], hitPoint[1], hitPoint[2]));
                setNavigationMode(Basics::Roll);
            }
            break;
        default:
            break;
        }
    }
    // Set before the viewer handles the press, so that the drag it starts acts on the light. The
    // release handler puts the scene frame back.
    if (effectiveTargetMode() == Basics::PointLight && !locked)
        setManipulatedFrame(m_pointLightFrame.get());
    // While locked, the viewer's own handler is passed over, so the press starts no camera or
    // frame drag.
    if (locked)
        QWidget::mousePressEvent(event);
    else
        ExtendedQGLViewer::mousePressEvent(event);
}

void SceneRenderingNavigationView::mouseReleaseEvent(QMouseEvent* event)
{
    // The viewer finishes the drag first, while the frame that was dragged is still its
    // manipulated frame; only then is the scene frame restored.
    ExtendedQGLViewer::mouseReleaseEvent(event);
    if (!viewModel()->isSceneLocked())
        setManipulatedFrame(m_sceneFrame.get());
    if (overNavigationBar(event->pos()))
        m_navigationBar->setArrowCursor();
}

void SceneRenderingNavigationView::mouseMoveEvent(QMouseEvent* event)
{
    // Only plain hovering is kept from the viewer. With a button held the move goes on to it, so a
    // drag that crosses the bar is not interrupted.
    if (event->buttons() == Qt::NoButton && overNavigationBar(event->pos())) {
        m_navigationBar->setArrowCursor();
        return;
    }
    ExtendedQGLViewer::mouseMoveEvent(event);
}

} // namespace Libraries::ViewerLibrary::View::Rendering
