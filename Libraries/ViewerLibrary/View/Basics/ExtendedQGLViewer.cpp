// GLEW before any header that brings Qt's or the system's gl.h.
#include <GL/glew.h>

#include <Libraries/ViewerLibrary/View/Basics/ExtendedQGLViewer.h>

#include <Libraries/View/Styles/StyleResources.h>
#include <Libraries/ViewerLibrary/View/Rendering/ViewMetaTypes.h>

#include <LUMERIX/mview/core/HiddenContext.h>

#include <base/Logging.h>

#include <QGLViewer/manipulatedCameraFrame.h>
#include <QGLViewer/manipulatedFrame.h>

#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPixmap>

#include <algorithm>
#include <cmath>

// The library's own style sheet is registered with the viewer (no widget
// applies it); Q_INIT_RESOURCE declares its function in the global namespace.
static void initViewerLibraryStyleBundle()
{
    Q_INIT_RESOURCE(ViewerLibraryStyle);
}

namespace Libraries::ViewerLibrary::View::Basics {

namespace {

// The order is relied on twice: m_cursors lists its images in the same order, and the first nine
// form three groups of three (camera, object, light), so updateCursor() finds a cursor as the
// camera's index plus three per group.
enum CursorIndex { RollCamera, TurnCamera, MoveCamera, RollObject, TurnObject, MoveObject, RollLight, TurnLight,
                   MoveLight, SetCenterCursor, ZoomCursor };

// A negative hotX puts the hot spot at the middle of the image, and hotY is then ignored too.
QCursor loadCursor(const char* name, int hotX = -1, int hotY = -1)
{
    const QPixmap pixmap(QStringLiteral(":/Libraries/View/Images/Cursors/%1.png").arg(QLatin1String(name)));
    if (hotX < 0) {
        hotX = pixmap.width() / 2;
        hotY = pixmap.height() / 2;
    }
    return QCursor(pixmap, hotX, hotY);
}

// QGLViewer works in device pixels.
QMouseEvent inDevicePixels(const QMouseEvent& event, qreal ratio)
{
    // Local and window positions are scaled, the screen position is not: at ratio 2 a local (100,
    // 50) becomes (200, 100). The result is a separate event, so accepting or ignoring it does not
    // change the one the toolkit delivered.
    return QMouseEvent(event.type(), event.localPos() * ratio, event.windowPos() * ratio, event.screenPos(),
                       event.button(), event.buttons(), event.modifiers());
}

} // namespace

ExtendedQGLViewer::ExtendedQGLViewer(QWidget* parent) : QGLViewer(parent, Qt::WindowFlags())
{
    // Has to come before the loadCursor() calls below, which read the images from these resources.
    Libraries::View::initCursorResources();
    initViewerLibraryStyleBundle();
    Rendering::registerViewMetaTypes();
    // No state file: the program keeps its views' state itself.
    setStateFileName(QString());
    // The viewer's default keys and mouse bindings go first, so that just the ones set by this
    // class remain.
    clearShortcuts();
    clearMouseBindings();
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier)})
        setWheelBinding(modifiers, CAMERA, ZOOM, true);
    // Same order as CursorIndex. The hot spot of SetCenterCursor is given explicitly, as it is not
    // at the middle of the image.
    m_cursors = {loadCursor("RollCursor"),          loadCursor("TurnCursor"),
                 loadCursor("MoveCursor"),          loadCursor("RollObjectCursor"),
                 loadCursor("TurnObjectCursor"),    loadCursor("MoveObjectCursor"),
                 loadCursor("RollPointLightCursor"), loadCursor("TurnPointLightCursor"),
                 loadCursor("MovePointLightCursor"), loadCursor("SetCenterCursor", 5, 26),
                 loadCursor("ZoomCursor")};
    // Ends in updateCursor(), which indexes m_cursors, so the list must be filled by now.
    updateMouseBindings();
    // Moves now arrive with no button down as well, which lets mouseMoveEvent() take the focus and
    // refresh the cursor on mere hovering.
    setMouseTracking(true);
}

ExtendedQGLViewer::~ExtendedQGLViewer() = default;

// Runs with the GL context current, which glewInit() and the extension checks need. The checks
// form one chain, so the first missing feature is the one reported, as a fatal error; the GLEW
// result comes first because the later flags mean nothing without it.
void ExtendedQGLViewer::init()
{
    QGLViewer::init();
    const GLenum result = glewInit();
    m_glewReady = result == GLEW_OK;
    // The engine takes its GL state from this context too.
    if (m_glewReady)
        LUMERIX::mview::ensureContext();
    const QString drivers = tr("Please make sure that the latest graphics drivers are installed.");
    QString failure;
    if (!m_glewReady) {
        failure = tr("OpenGL/GLEW initialization error: %1")
                      .arg(QString::fromLatin1(reinterpret_cast<const char*>(glewGetErrorString(result))));
    } else if (!GLEW_VERSION_4_0) {
        failure = tr("No OpenGL-%1-capable graphics hardware available.\nPlease make sure that your primary "
                     "display device supports OpenGL version %1\nor higher and that the latest graphics drivers "
                     "are installed.")
                      .arg(QStringLiteral("4.0"));
    } else if (!GLEW_ARB_multitexture) {
        failure = tr("Graphics hardware does not support multi-texturing.\n") + drivers;
    } else if (!GLEW_ARB_depth_texture) {
        failure = tr("Graphics hardware does not support depth textures.\n") + drivers;
    } else if (!GLEW_EXT_texture3D && !GLEW_VERSION_1_2) {
        // Either condition is enough, since 3D textures are part of the core from OpenGL 1.2 on.
        failure = tr("Graphics hardware does not support 3D textures.\n") + drivers;
    } else if (!GLEW_ARB_texture_cube_map) {
        failure = tr("Graphics hardware does not support cube map textures.\n") + drivers;
    } else if (!GLEW_ARB_vertex_buffer_object) {
        failure = tr("Graphics hardware does not support vertex buffer objects.\n") + drivers;
    } else if (!GLEW_ARB_texture_multisample) {
        failure = tr("Graphics hardware does not support multi-sample textures.\n") + drivers;
    } else if (glGetString(GL_SHADING_LANGUAGE_VERSION) == nullptr) {
        failure = tr("Graphics hardware does not support GLSL.\n") + drivers;
    }
    if (!failure.isEmpty())
        reportError(failure, true);
    // glGetString() can return null, hence the test before the text is used. Upper-casing makes
    // the comparison independent of how the driver spells the vendor.
    const auto* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    m_isIntelGpu = vendor && QString::fromLatin1(vendor).toUpper().startsWith(QLatin1String("INTEL"));
}

// Once a fatal error is recorded, later reports are dropped, so the error screen keeps showing the
// cause. A non-fatal error is replaced by the next report.
void ExtendedQGLViewer::reportError(const QString& text, bool fatal)
{
    if (m_fatal)
        return;
    m_errorRecorded = true;
    m_fatal = fatal;
    // A full stop is added unless the text ends in punctuation: "No context" becomes "No
    // context.", while "Error (5)" stays as it is because the bracket counts as punctuation.
    QString shown = text.trimmed();
    if (!shown.isEmpty() && !shown.back().isPunct())
        shown += QLatin1Char('.');
    m_errorText = shown;
    BASE_LOG(base::logging::lumerixLogger(), base::logging::SeverityLevel::error)
        << "[3D Viewer] GL error: " << shown.toStdString();
    // Emitted last, so that a slot already finds the text and the fatal flag stored.
    if (fatal)
        emit fatalError(shown);
}

// The limit is queried on the first call and then kept, so that call needs the current context and
// a finished glewInit(): with the function pointer still null, 1 would be kept as the limit. With
// a limit of 4 and 8 requested the result is 4; with anti-aliasing off it is 1.
int ExtendedQGLViewer::sampleCount()
{
    if (m_maximumSamples < 1) {
        m_maximumSamples = 1;
        if (glGetInternalformativ) {
            GLint samples = 1;
            // GL_SAMPLES lists the supported counts in descending order, so asking for a single
            // value yields the largest.
            glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA32F, GL_SAMPLES, 1, &samples);
            m_maximumSamples = samples;
        }
    }
    return std::min(m_maximumSamples, m_requestedSamples);
}

void ExtendedQGLViewer::setAntiAliasingSamples(bool on)
{
    // A wish rather than a promise: sampleCount() lowers it to what the hardware supports.
    m_requestedSamples = on ? 8 : 1;
    update();
}

void ExtendedQGLViewer::setBusy(bool busy)
{
    m_busy = busy;
    updateCursor();
}

TargetModeType ExtendedQGLViewer::effectiveTargetMode() const noexcept
{
    return m_targetOverride != NoTarget ? m_targetOverride : m_targetMode;
}

NavigationModeType ExtendedQGLViewer::effectiveNavigationMode() const noexcept
{
    return m_navigationOverride != NoNavigation ? m_navigationOverride : m_navigationMode;
}

// The arguments are the effective modes read before a change. A signal goes out when the effective
// mode differs, not when a stored one does: changing the set mode beneath an active override stays
// silent.
void ExtendedQGLViewer::emitModeChanges(TargetModeType target, NavigationModeType navigation)
{
    if (effectiveTargetMode() != target)
        emit targetModeChanged(effectiveTargetMode());
    if (effectiveNavigationMode() != navigation)
        emit navigationModeChanged(effectiveNavigationMode());
}

void ExtendedQGLViewer::setTargetMode(int mode)
{
    // Must be read before the assignment, or emitModeChanges() would compare the new mode with
    // itself.
    const TargetModeType before = effectiveTargetMode();
    m_targetMode = static_cast<TargetModeType>(mode);
    emitModeChanges(before, effectiveNavigationMode());
    updateMouseBindings();
}

void ExtendedQGLViewer::setNavigationMode(int mode)
{
    const NavigationModeType before = effectiveNavigationMode();
    m_navigationMode = static_cast<NavigationModeType>(mode);
    emitModeChanges(effectiveTargetMode(), before);
    updateMouseBindings();
}

void ExtendedQGLViewer::setSpinningEnabled(bool enabled)
{
    // Reaches the frames at the next mouse press, when updateSpinningSensitivity() runs.
    m_spinningEnabled = enabled;
}

// The orientation is set before showEntireScene(), which then moves the camera along that viewing
// direction until the scene fits; the distance of 4 is therefore just a starting point.
void ExtendedQGLViewer::resetView()
{
    camera()->setOrientation(0.0, 0.0);
    camera()->setPosition(qglviewer::Vec(0.0, 0.0, 4.0));
    if (qglviewer::ManipulatedFrame* frame = manipulatedFrame()) {
        frame->setPosition(qglviewer::Vec(0.0, 0.0, 0.0));
        frame->setOrientation(qglviewer::Quaternion(0.0, 0.0, 0.0, 1.0));
    }
    showEntireScene();
    update();
}

void ExtendedQGLViewer::drawErrorScreen()
{
    // The red is cleared before the validity test, so a failed GLEW start still gives a visible
    // error screen, without text.
    glClearColor(0.5f, 0.0f, 0.0f, 1.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!isValid() || !m_glewReady)
        return;
    // Depth test, lighting and texturing left on by earlier drawing could hide or tint the text,
    // so they are turned off for it.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    if (glActiveTexture)
        glActiveTexture(GL_TEXTURE0);
    for (GLenum target : {GLenum(GL_TEXTURE_1D), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_3D),
                          GLenum(GL_TEXTURE_CUBE_MAP)})
        glDisable(target);
    try {
        // Baselines are 16 pixels apart: the third line of a message is drawn at y = 72.
        int y = 40;
        for (const QString& line : m_errorText.split(QLatin1Char('\n'))) {
            drawText(90, y, line, QFont());
            y += 16;
        }
    } catch (...) {
        // The screen is red already; the text is a courtesy.
    }
    // These three are switched on regardless of their state before the call.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_LIGHTING);
}

bool ExtendedQGLViewer::event(QEvent* event)
{
    // A show while the surface exists would make QGLViewer start over.
    if (event->type() == QEvent::Show && isValid())
        return true;
    return QOpenGLWidget::event(event);
}

// Control swaps the target while it is held: Object becomes Camera, any other mode becomes Object.
// Callers run this before they update the navigation override, so the mode tested here is the one
// left by the previous event.
void ExtendedQGLViewer::updateTargetOverride(Qt::KeyboardModifiers modifiers)
{
    const TargetModeType before = effectiveTargetMode();
    const NavigationModeType navigation = effectiveNavigationMode();
    if (modifiers.testFlag(Qt::ControlModifier) && navigation != Select && navigation != SetCenter)
        m_targetOverride = m_targetMode == Object ? Camera : Object;
    else
        m_targetOverride = NoTarget;
    emitModeChanges(before, effectiveNavigationMode());
}

// Shift wins when Alt is held too. With neither, the override is cleared and the set mode applies
// again.
void ExtendedQGLViewer::updateNavigationOverride(Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::ShiftModifier))
        setNavigationOverride(Turn);
    else if (modifiers.testFlag(Qt::AltModifier))
        setNavigationOverride(Select);
    else
        setNavigationOverride(NoNavigation);
}

void ExtendedQGLViewer::setNavigationOverride(NavigationModeType mode)
{
    const NavigationModeType before = effectiveNavigationMode();
    m_navigationOverride = mode;
    emitModeChanges(effectiveTargetMode(), before);
}

// Builds the bindings from the set modes, not from the overrides; the Control variant is bound to
// the opposite handler instead. Modes other than Move get ROTATE, but mouseMoveEvent() keeps Turn
// drags, Select and SetCenter away from the base class.
void ExtendedQGLViewer::updateMouseBindings()
{
    const MouseHandler handler = m_targetMode == Camera ? CAMERA : FRAME;
    const MouseHandler other = handler == CAMERA ? FRAME : CAMERA;
    const MouseAction action = m_navigationMode == Move ? TRANSLATE : ROTATE;
    setMouseBinding(Qt::NoModifier, Qt::LeftButton, handler, action, true);
    setMouseBinding(Qt::ControlModifier, Qt::LeftButton, other, action, true);
    // Set after the left-button bindings because in Zoom mode these use the same button and
    // replace them. Zooming acts on the camera whatever the target is.
    const Qt::MouseButton zoomButton = m_navigationMode == Zoom ? Qt::LeftButton : Qt::MiddleButton;
    setMouseBinding(Qt::NoModifier, zoomButton, CAMERA, ZOOM, true);
    setMouseBinding(Qt::ControlModifier, zoomButton, CAMERA, ZOOM, true);
    updateCursor();
}

// Expects updateTargetOverride() to have run for the same event, since the right button's handler
// follows the effective target: in Camera mode, Control with the right button moves the frame. The
// comparison is with exactly one button, so right and left together fall into the last branch.
void ExtendedQGLViewer::bindPressedButtons(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    const bool plain = modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier;
    if (buttons == Qt::RightButton && plain) {
        setNavigationOverride(Move);
        const MouseHandler handler = effectiveTargetMode() == Camera ? CAMERA : FRAME;
        setMouseBinding(Qt::NoModifier, Qt::RightButton, handler, TRANSLATE, true);
        setMouseBinding(Qt::ControlModifier, Qt::RightButton, handler, TRANSLATE, true);
    } else if (buttons == Qt::MiddleButton && plain) {
        setNavigationOverride(Zoom);
        setMouseBinding(Qt::NoModifier, Qt::MiddleButton, CAMERA, ZOOM, true);
        setMouseBinding(Qt::ControlModifier, Qt::MiddleButton, CAMERA, ZOOM, true);
    } else {
        updateNavigationOverride(modifiers);
        for (Qt::KeyboardModifiers m :
             {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            // NO_MOUSE_ACTION removes a binding. What an earlier right or middle press bound is
            // dropped here and bound again at the next such press.
            setMouseBinding(m, Qt::RightButton, CAMERA, NO_MOUSE_ACTION, true);
            setMouseBinding(m, Qt::RightButton, FRAME, NO_MOUSE_ACTION, true);
            setMouseBinding(m, Qt::MiddleButton, CAMERA, NO_MOUSE_ACTION, true);
        }
    }
}

// A released frame keeps spinning when the mouse was faster than this threshold, in pixels per
// millisecond. No hand reaches 100000, which in effect turns spinning off.
void ExtendedQGLViewer::updateSpinningSensitivity()
{
    const qreal sensitivity = m_spinningEnabled ? 5.0 : 100000.0;
    camera()->frame()->setSpinningSensitivity(sensitivity);
    if (qglviewer::ManipulatedFrame* frame = manipulatedFrame())
        frame->setSpinningSensitivity(sensitivity);
}

void ExtendedQGLViewer::updateCursor()
{
    if (m_busy) {
        setCursor(Qt::WaitCursor);
        return;
    }
    const TargetModeType target = effectiveTargetMode();
    // Targets other than Camera and Object use the light cursors. Turn with Object gives 1 + 3 * 1
    // = 4, which is TurnObject.
    const int column = target == Camera ? 0 : target == Object ? 1 : 2;
    switch (effectiveNavigationMode()) {
    case Roll:
        setCursor(m_cursors[RollCamera + 3 * column]);
        break;
    case Turn:
        setCursor(m_cursors[TurnCamera + 3 * column]);
        break;
    case Move:
        setCursor(m_cursors[MoveCamera + 3 * column]);
        break;
    case SetCenter:
        setCursor(m_cursors[SetCenterCursor]);
        break;
    case Zoom:
        setCursor(m_cursors[ZoomCursor]);
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

// The overrides and bindings must be settled before the base class sees the press, because it
// picks the action for the whole drag from them.
void ExtendedQGLViewer::mousePressEvent(QMouseEvent* event)
{
    updateTargetOverride(event->modifiers());
    bindPressedButtons(event->buttons(), event->modifiers());
    updateSpinningSensitivity();
    updateCursor();
    // Kept in the widget's own pixels, not device pixels; turnInScreenPlane() measures from here.
    m_lastMousePosition = event->pos();
    m_mousePressed = true;
    QMouseEvent converted = inDevicePixels(*event, devicePixelRatioF());
    QGLViewer::mousePressEvent(&converted);
}

void ExtendedQGLViewer::mouseMoveEvent(QMouseEvent* event)
{
    // Key events go to the widget with the focus, so without this the modifier keys would not
    // change modes while the mouse is over the view.
    setFocus();
    updateCursor();
    const NavigationModeType navigation = effectiveNavigationMode();
    // Turn drags are done here and not passed on, otherwise the base class would apply its own
    // rotation as well.
    if (m_mousePressed && navigation == Turn) {
        turnInScreenPlane(event->pos());
    } else if (navigation != Select && navigation != SetCenter) {
        QMouseEvent converted = inDevicePixels(*event, devicePixelRatioF());
        QGLViewer::mouseMoveEvent(&converted);
    }
    m_lastMousePosition = event->pos();
}

void ExtendedQGLViewer::mouseReleaseEvent(QMouseEvent* event)
{
    QMouseEvent converted = inDevicePixels(*event, devicePixelRatioF());
    // The base class ends the drag first, while the overrides of the press still hold. They are
    // then worked out anew from the modifiers, which drops the Move or Zoom of a right or middle
    // drag.
    QGLViewer::mouseReleaseEvent(&converted);
    m_mousePressed = false;
    updateTargetOverride(event->modifiers());
    updateNavigationOverride(event->modifiers());
    updateCursor();
}

void ExtendedQGLViewer::wheelEvent(QWheelEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // At most one of Shift, Control and Alt is accepted; with a combination the event is ignored
    // and can go on to the parent widget.
    if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier && modifiers != Qt::ControlModifier &&
        modifiers != Qt::AltModifier) {
        event->ignore();
        return;
    }
    // With Alt held the toolkit reports the wheel as a horizontal one.
    const QPoint angle = event->angleDelta();
    const int eighths = angle.y() != 0 ? angle.y() : angle.x();
    if (eighths == 0) {
        event->ignore();
        return;
    }
    // A click (15 degrees, 120 eighths) towards the screen zooms in.
    constexpr double kStepPerClick = 0.9;
    // One click gives 0.9, two give 0.81, and one click back gives 1 / 0.9, about 1.11.
    // Fine-grained wheels get a matching fraction of a step.
    const double factor = std::pow(kStepPerClick, eighths / 120.0);
    qglviewer::ManipulatedCameraFrame* frame = camera()->frame();
    // The step is a share of the pivot's depth: from depth 10 one click moves 1 forward to 9, and
    // one click back moves 1 again, to 10. The lower limit of a fifth of the scene radius keeps
    // the steps from dying out near the pivot.
    const double pivotDepth = std::abs(frame->coordinatesOf(camera()->pivotPoint()).z);
    const double depth = std::max(pivotDepth, 0.2 * camera()->sceneRadius());
    // The camera looks down its negative z axis.
    frame->translate(frame->inverseTransformOf(qglviewer::Vec(0.0, 0.0, -depth * (1.0 - factor))));
    event->accept();
    update();
}

void ExtendedQGLViewer::keyPressEvent(QKeyEvent* event)
{
    QGLViewer::keyPressEvent(event);

    // Overrides stay frozen while a button is down, so pressing a modifier in the middle of a drag
    // does not switch its mode.
    if (!m_mousePressed) {
        updateTargetOverride(event->modifiers());
        updateNavigationOverride(event->modifiers());
    }
    updateCursor();
}

void ExtendedQGLViewer::keyReleaseEvent(QKeyEvent* event)
{
    QGLViewer::keyReleaseEvent(event);
    // The modifiers of a release no longer contain the released key, so letting go of Control or
    // Shift clears its override here.
    if (!m_mousePressed) {
        updateTargetOverride(event->modifiers());
        updateNavigationOverride(event->modifiers());
    }
    updateCursor();
}

// Turns the target by the angle the mouse has swept around a centre since the last event. The
// caller updates m_lastMousePosition afterwards, so each call adds just its own increment.
void ExtendedQGLViewer::turnInScreenPlane(const QPoint& position)
{
    const qreal ratio = devicePixelRatioF();
    QPoint centre(0, 0);
    qglviewer::ManipulatedFrame* frame = manipulatedFrame();
    // The camera turns about the middle of the widget, (400, 300) for 801 by 601. Otherwise the
    // centre is the frame's position on screen, divided by the ratio because the camera projects
    // to device pixels.
    if (effectiveTargetMode() == Camera) {
        centre = QPoint(qRound((width() - 1) / 2.0), qRound((height() - 1) / 2.0));
    } else if (frame) {
        const qglviewer::Vec projected = camera()->projectedCoordinatesOf(frame->position());
        centre = QPoint(qRound(projected.x / ratio), qRound(projected.y / ratio));
    }
    const QPointF v = position - centre;
    const QPointF w = m_lastMousePosition - centre;
    const double lv = std::hypot(v.x(), v.y());
    const double lw = std::hypot(w.x(), w.y());
    // On the centre itself no direction exists, and the division below would be by zero.
    if (lv == 0.0 || lw == 0.0)
        return;
    // Rounding can push the quotient slightly past 1, where acos() gives NaN, hence the clamp.
    // acos() has no sign, so the cross product supplies it: from (10, 0) to (0, 10) it is 100,
    // thus +90 degrees, clockwise on screen as y points down.
    double angle = std::acos(std::clamp((v.x() * w.x() + v.y() * w.y()) / (lw * lv), -1.0, 1.0));
    // The z component of w x v.
    if (w.x() * v.y() - w.y() * v.x() < 0.0)
        angle = -angle;
    // Also filters out an angle of zero, when the mouse moved straight towards or away from the
    // centre.
    if (!std::isnormal(angle))
        return;
    if (effectiveTargetMode() == Camera) {
        camera()->frame()->rotate(qglviewer::Quaternion(qglviewer::Vec(0.0, 0.0, 1.0), angle));
    } else if (frame) {
        // The same pixel at a much smaller depth lies on the line of sight towards the viewer. In
        // the frame's coordinates, whose origin is the frame's position, that point is itself the
        // direction of the axis.
        qglviewer::Vec projected = camera()->projectedCoordinatesOf(frame->position());
        projected.z -= 1000.0;
        qglviewer::Vec axis = frame->coordinatesOf(camera()->unprojectedCoordinatesOf(projected));
        axis.normalize();
        // Negative because the axis points at the viewer, where a positive rotation looks
        // counterclockwise while a positive angle is clockwise. The camera takes the angle
        // unchanged, as turning it one way makes the picture turn the other.
        frame->rotate(qglviewer::Quaternion(axis, -angle));
    }
    update();
}

} // namespace Libraries::ViewerLibrary::View::Basics
