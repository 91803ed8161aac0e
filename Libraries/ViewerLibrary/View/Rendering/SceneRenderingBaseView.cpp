// GLEW before any header that brings Qt's or the system's gl.h.
#include <GL/glew.h>

#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingBaseView.h>

#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/ViewerLibrary/View/Basics/ExtendedCamera.h>
#include <Libraries/ViewerLibrary/View/Rendering/ToneMapper.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingBaseViewModel.h>

#include "detail/ContextHandOver.h"
#include "detail/ViewGeometry.h"

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/utils/GLError.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/Texture.h>

#include <base/Logging.h>

#include <QGLViewer/manipulatedCameraFrame.h>

#include <glsl/LineFragment.glsl.h>
#include <glsl/LineVertex.glsl.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace Libraries::ViewerLibrary::View::Rendering {

namespace mview = LUMERIX::mview;
namespace utils = LUMERIX::utils;
using Basics::ExtendedCamera;

namespace {

using detail::toVec;

base::Vector3f toVector(const qglviewer::Vec& v)
{
    return base::Vector3f(float(v.x), float(v.y), float(v.z));
}

// The larger of the largest component of the maximum corner and the smallest
// of the minimum corner, both taken absolutely.
float axesLength(const mview::BoundingBox& box)
{
    const float hi = std::max({box.max[0], box.max[1], box.max[2]});
    const float lo = std::min({box.min[0], box.min[1], box.min[2]});
    return std::max(std::abs(hi), std::abs(lo));
}

// Unlit, untextured lines of one colour, smoothed and blended.
void beginLines(float lineWidth, float r, float g, float b)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(lineWidth);
    glColor3f(r, g, b);
}

void drawAxes(float a, float lineWidth, float r, float g, float b)
{
    beginLines(lineWidth, r, g, b);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(lineWidth);
    glColor3f(r, g, b);
    const float l = a + 1.0f;
    glBegin(GL_LINES);
    glVertex3f(0, 0, 0), glVertex3f(a, 0, 0);
    glVertex3f(0, 0, 0), glVertex3f(0, a, 0);
    glVertex3f(0, 0, 0), glVertex3f(0, 0, a);
    // X: two crossing diagonals in the plane x = a + 1.
    glVertex3f(l, 1, 1), glVertex3f(l, -1, -1);
    glVertex3f(l, -1, 1), glVertex3f(l, 1, -1);
    // Y: three strokes from (0, a + 1, 0).
    glVertex3f(0, l, 0), glVertex3f(1, l, -1);
    glVertex3f(0, l, 0), glVertex3f(-1, l, -1);
    glVertex3f(0, l, 0), glVertex3f(0, l, 1);
    glEnd();
    // Z: one stroke through four corners in the plane z = a + 1.
    glBegin(GL_LINE_STRIP);
    glVertex3f(-1, 1, l), glVertex3f(1, 1, l), glVertex3f(-1, -1, l), glVertex3f(1, -1, l);
    glEnd();
    glPopAttrib();
}

void drawBox(const mview::BoundingBox& box, float lineWidth, float r, float g, float b)
{
    beginLines(lineWidth, r, g, b);
    const base::Vector3f& lo = box.min;
    const base::Vector3f& hi = box.max;
    auto corner = [&](int i) {
        return base::Vector3f(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
    };
    glBegin(GL_LINES);
    for (int i = 0; i < 8; ++i) {
        for (int bit : {1, 2, 4}) {
            if (i & bit)
                continue;
            const base::Vector3f p = corner(i), q = corner(i | bit);
            glVertex3f(p[0], p[1], p[2]);
            glVertex3f(q[0], q[1], q[2]);
        }
    }
    glEnd();
    glPopAttrib();
}

} // namespace

// The overlays' colour pass-through program.
struct SceneRenderingBaseView::LineShader {
    mview::GLSLShader vertex{GL_VERTEX_SHADER};
    mview::GLSLShader fragment{GL_FRAGMENT_SHADER};
    mview::GLSLShaderProgram program;

    void bind()
    {
        if (vertex.shaderId() == 0) {
            std::string log;
            vertex.source = glsl::LineVertex;
            fragment.source = glsl::LineFragment;
            try {
                vertex.compile(log);
            } catch (const std::exception&) {
                throw Libraries::Basics::Exceptions::InternalException(L"Cannot compile line vertex shader: " +
                                                            std::wstring(log.begin(), log.end()));
            }
            log.clear();
            try {
                fragment.compile(log);
            } catch (const std::exception&) {
                throw Libraries::Basics::Exceptions::InternalException(L"Cannot compile line fragment shader: " +
                                                            std::wstring(log.begin(), log.end()));
            }
            program.setVertexShader(&vertex);
            program.setFragmentShader(&fragment);
        }
        program.bind();
    }
    void release() { program.release(); }
    void releaseGL()
    {
        program.unlink();
        vertex.release();
        fragment.release();
    }
};

// The view's last picture, painted with the raster engine (no context needed)
// over the view while it cannot draw. The pointer and the keys go to the view.
class SceneRenderingBaseView::PictureCover : public QWidget {
public:
    explicit PictureCover(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    QImage picture;

    // Where the picture goes in a cover of `size`: scaled alike in both
    // directions to the cover's height and centred across. The camera keeps
    // its vertical field of view when the view's shape changes, so this is
    // the middle of the frame the view will draw at that size; a wider cover
    // leaves strips at the sides, a narrower one cuts the sides off.
    static QRectF pictureRect(const QSizeF& picture, const QSizeF& size)
    {
        if (picture.isEmpty() || size.isEmpty())
            return QRectF(QPointF(0.0, 0.0), size);
        const double width = picture.width() * size.height() / picture.height();
        return QRectF((size.width() - width) / 2.0, 0.0, width, size.height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QSizeF logical = QSizeF(picture.size()) / picture.devicePixelRatioF();
        const QRectF target = pictureRect(logical, QSizeF(size()));
        if (target.left() > 0.0) {
            // The strips in the mean colour of the picture's edge column on
            // their side: the scene's background goes on there, plainly.
            painter.fillRect(QRectF(0.0, 0.0, target.left(), height()), edgeColour(0));
            painter.fillRect(QRectF(target.right(), 0.0, width() - target.right(), height()),
                             edgeColour(picture.width() - 1));
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    }

private:
    QColor edgeColour(int column) const
    {
        if (picture.isNull())
            return Qt::black;
        double r = 0.0, g = 0.0, b = 0.0;
        for (int y = 0; y < picture.height(); ++y) {
            const QRgb pixel = picture.pixel(column, y);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
        }
        const double n = picture.height();
        return QColor(int(r / n + 0.5), int(g / n + 0.5), int(b / n + 0.5));
    }
};

SceneRenderingBaseView::SceneRenderingBaseView(ViewModel::Rendering::SceneRenderingBaseViewModel* viewModel,
                                               QWidget* parent)
    : ExtendedQGLViewer(parent), m_viewModel(viewModel), m_viewModelAlive(viewModel), m_preparationThread(this),
      m_toneMapper(std::make_unique<ToneMapper>()), m_lineShader(std::make_unique<LineShader>())
{
    // The viewer deletes the camera it has at its end, not one it is given
    // instead of its first.
    qglviewer::Camera* first = camera();
    m_camera = new ExtendedCamera();
    setCamera(m_camera);
    delete first;
    // The first child: overlays made later (the navigation bar) stay above it.
    m_pictureCover = new PictureCover(this);
    m_axesShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X), this);
    m_axesShortcut->setContext(Qt::ApplicationShortcut);
    connect(m_axesShortcut, &QShortcut::activated, this, &SceneRenderingBaseView::onShowAxes);

    applyRenderSettings();
    onPointLightModeChanged();
    onAntiAliasingChanged();
    onTessellationQualityChanged();

    connect(&m_preparationThread, &PreparationThread::preparationCompleted, this,
            &SceneRenderingBaseView::onPreparationCompleted);
    connect(&m_preparationThread, &PreparationThread::preparationStatusChanged, this,
            &SceneRenderingBaseView::preparationStatusChanged);
    // A request posted just before the stop is never served and never
    // completes (its completion would come before the thread's end): the
    // lock it set is released here.
    connect(
        &m_preparationThread, &QThread::finished, this,
        [this] {
            if (!m_preparing)
                return;
            m_preparing = false;
            m_runningTypes = 0;
            m_viewModel->setSceneLocked(false);
        },
        Qt::QueuedConnection);
    m_preparationThread.start(QThread::InheritPriority);
    m_delayTimer.setSingleShot(true);
    connect(&m_delayTimer, &QTimer::timeout, this, &SceneRenderingBaseView::onDelayTimerTimeout);
    using VM = ViewModel::Rendering::SceneRenderingBaseViewModel;
    connect(viewModel, &VM::contextRequested, this, &SceneRenderingBaseView::onContextRequested);
    connect(viewModel, &VM::toneMappingSettingsChanged, this, &SceneRenderingBaseView::onToneMappingSettingsChanged);
    connect(viewModel, &VM::sceneAboutToBeSaved, this, &SceneRenderingBaseView::onSceneAboutToBeSaved);
    connect(viewModel, &VM::pointLightModeChanged, this, &SceneRenderingBaseView::onPointLightModeChanged);
    connect(viewModel, &VM::antiAliasingChanged, this, &SceneRenderingBaseView::onAntiAliasingChanged);
    connect(viewModel, &VM::tessellationQualityChanged, this, &SceneRenderingBaseView::onTessellationQualityChanged);
    connect(viewModel, &VM::sceneLockStateChanged, this, &SceneRenderingBaseView::onSceneLockStateChanged);
    connect(this, &QOpenGLWidget::aboutToCompose, this, [this] { m_composePending = false; });
    // Every frame covers the whole target (the tone-mapped quad, the grey of
    // an empty view or the error screen): the widget need not clear it first.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        if (m_pendingTypes != 0 && !m_preparing)
            QTimer::singleShot(0, this, &SceneRenderingBaseView::startPendingPreparation);
    });
}

SceneRenderingBaseView::~SceneRenderingBaseView()
{
    // Normally stopped already by whoever closes the view; a running QThread
    // must not be destroyed. A canceled preparation that outlasts the stop's
    // limit still holds the context, which the widget's own destructor makes
    // current: wait for it to hand the context back rather than abort.
    if (m_preparationThread.isRunning() && !m_preparationThread.stop())
        m_preparationThread.wait();
    // The completion of a preparation still in flight will never reach this
    // view: the lock it set goes with it, or the view model stays locked.
    // Quietly: the page around this view, which hears the view model, is
    // being destroyed too.
    if (m_preparing && m_viewModelAlive) {
        const QSignalBlocker quiet(m_viewModel);
        m_viewModel->setSceneLocked(false);
    }
    m_preparing = false;
    if (context()) {
        detail::forgetContext(this, this);
        if (detail::contextBelongsTo(this, thread())) {
            makeCurrent();
            releaseFrameBuffer();
            m_lineShader->releaseGL();
            m_toneMapper->releaseGL();
            doneCurrent();
        }
    }
    m_lineShader.reset();
    m_toneMapper.reset();
}

bool SceneRenderingBaseView::sceneLocked() const
{
    return m_viewModel->isSceneLocked();
}

void SceneRenderingBaseView::applyRenderSettings()
{
    mview::RenderSettings settings;
    settings.tessellationGranularity = m_renderSettings.tessellationGranularity;
    settings.tessellationContourFactor = m_renderSettings.tessellationContourFactor;
    settings.showEnvironment = m_renderSettings.showEnvironment;
    settings.renderingToXYZ = utils::ColorSpaceLinear::sRGB_E().matrix;
    if (m_viewModel->pointLightMode()) {
        settings.environmentLighting = false;
        settings.environmentLightCount = 0;
    } else {
        settings.environmentLighting = true;
        settings.environmentLightCount = 16;
        settings.showEnvironment = m_viewModel->settings().environmentObjectsFile.empty();
    }
    settings.silhouetteSelection = !isIntelGpu();
    m_renderSettings = settings;
}

// Light entry 0 is on exactly in point-light mode.
void SceneRenderingBaseView::syncPointLight()
{
    mview::Scene* scene = m_viewModel->scene();
    if (!scene || scene->lightCount() < 1)
        return;
    const bool filed = scene->lightEntry(0).type != mview::Scene::kUnfiled;
    if (filed != m_viewModel->pointLightMode())
        scene->fileLightAt(0, m_viewModel->pointLightMode());
}

void SceneRenderingBaseView::startPreparation(PreparationType type)
{
    // After the stop the thread serves nothing: the context it would be
    // given could never come back.
    if (!m_viewModel->scene() || !m_preparationThread.acceptsRequests())
        return;
    if (sceneLocked() || !context()) {
        // Prepared once the running preparation, a save or the first
        // context is done.
        m_pendingTypes |= 1u << type;
        return;
    }
    if (m_composePending && isVisible()) {
        // Started once the window has composed the last frame.
        m_pendingTypes |= 1u << type;
        update();
        return;
    }
    const std::shared_ptr<mview::Scene> scene = m_viewModel->sharedScene();
    m_viewModel->setSceneLocked(true);
    m_preparing = true;
    m_runningTypes |= 1u << type;
    clearError();
    doneCurrent();
    detail::moveContextTo(this, &m_preparationThread);
    m_preparationThread.requestPreparation(type, scene, m_renderSettings);
}

void SceneRenderingBaseView::startPendingPreparation()
{
    if (m_pendingTypes == 0 || m_preparing || sceneLocked() || !context() || !m_viewModel->scene() ||
        !m_preparationThread.acceptsRequests())
        return;
    if (m_composePending && isVisible()) {
        update();
        return;
    }
    const unsigned int types = m_pendingTypes;
    m_pendingTypes = 0;
    applyRenderSettings();
    makeCurrent();
    syncPointLight();
    m_needsPreparation = false;
    int first = 0;
    while (!(types & (1u << first)))
        ++first;
    m_runningTypes = types;
    startPreparation(static_cast<PreparationType>(first));
}

void SceneRenderingBaseView::onPreparationCompleted(PreparationType preparationType, bool success,
                                                    std::wstring errorMessage, bool warning)
{
    const unsigned int types = m_runningTypes | (1u << preparationType);
    m_runningTypes = 0;
    m_preparing = false;
    m_viewModel->setSceneLocked(false);
    m_toneMapDirty = true;
    // The resizes skipped while locked. Only then: the widget's resize makes
    // its frame buffer anew and draws a whole frame, which the update below
    // draws again.
    if (std::exchange(m_resizeSkipped, false)) {
        QResizeEvent resize(size(), QSize(-1, -1));
        QApplication::sendEvent(this, &resize);
    }
    if (!success) {
        const QString message = QString::fromStdWString(errorMessage);
        if (!warning) {
            reportError(message, false);
        } else {
            BASE_LOG(base::logging::lumerixLogger(), base::logging::SeverityLevel::warning)
                << "[3D Viewer] " << message.toStdString();
        }
    }
    if (types & ((1u << ObjectsAdded) | (1u << ObjectsRemoved))) {
        fitCameraToScene();
        updateSceneRadius();
    }
    if (types & (1u << ObjectsAdded))
        m_viewModel->onScenePrepared();
    m_viewModel->updateTessellationEnabled();
    if (types & (1u << SceneLoaded))
        resetView();
    update();
    repaint();
    updatePictureCover();
    emit preparationHandedBack();
    startPendingPreparation();
}

void SceneRenderingBaseView::onDelayTimerTimeout()
{
    if (sceneLocked())
        setBusy(true);
}

void SceneRenderingBaseView::onContextRequested()
{
    // While locked the context may belong to the preparation thread.
    if (sceneLocked())
        return;
    makeCurrent();
}

void SceneRenderingBaseView::onToneMappingSettingsChanged()
{
    m_toneMapDirty = true;
    update();
}

void SceneRenderingBaseView::onSceneAboutToBeSaved()
{
    if (m_viewModel->currentSceneData())
        storeCameraInScene(currentEngineCamera());
}

void SceneRenderingBaseView::onPointLightModeChanged()
{
    applyRenderSettings();
    if (!m_viewModel->scene())
        return;
    if (sceneLocked()) {
        m_pendingTypes |= 1u << LightingChanged;
        return;
    }
    if (context())
        makeCurrent();
    syncPointLight();
    startPreparation(LightingChanged);
}

void SceneRenderingBaseView::onAntiAliasingChanged()
{
    setAntiAliasingSamples(m_viewModel->antiAliasing());
}

void SceneRenderingBaseView::onTessellationQualityChanged()
{
    switch (m_viewModel->tessellationQuality()) {
    case 0:
        m_renderSettings.tessellationGranularity = 30.0f;
        m_renderSettings.tessellationContourFactor = 5.0f;
        break;
    case 2:
        m_renderSettings.tessellationGranularity = 1.0f;
        m_renderSettings.tessellationContourFactor = 1.0f;
        break;
    default:
        m_renderSettings.tessellationGranularity = 15.0f;
        m_renderSettings.tessellationContourFactor = 10.0f;
        break;
    }
    applyRenderSettings();
    if (!m_viewModel->scene())
        return;
    if (sceneLocked())
        m_pendingTypes |= 1u << TessellationChanged;
    else
        startPreparation(TessellationChanged);
}

void SceneRenderingBaseView::onSceneLockStateChanged()
{
    if (sceneLocked()) {
        // The picture of now, while the context is still here (a preparation
        // locks the scene before it hands the context over).
        keepLastPicture();
        updatePictureCover();
        m_delayTimer.start(1000);
        return;
    }
    updatePictureCover();
    setBusy(false);
    m_delayTimer.stop();
    // A save held the lock: what was asked meanwhile runs now.
    if (!m_preparing && m_pendingTypes != 0)
        QTimer::singleShot(0, this, &SceneRenderingBaseView::startPendingPreparation);
}

void SceneRenderingBaseView::onShowAxes()
{
    m_showAxes = !m_showAxes;
    update();
}

bool SceneRenderingBaseView::event(QEvent* event)
{
    switch (event->type()) {
    // (A show while the surface exists is consumed by the viewer, and one
    // before makes a first context: neither touches a context away.)
    case QEvent::WindowChangeInternal:
    case QEvent::ScreenChangeInternal:
        // The widget's frame buffer goes before its context does: its picture
        // is kept now, to show until the new context has drawn the scene.
        keepLastPicture();
        if (m_preparing && context() && !detail::contextBelongsTo(this, thread())) {
            m_preparationThread.waitForContext();
            // The window composes the new frame buffer before the next
            // hand-over.
            m_composePending = true;
        }
        break;
    default:
        break;
    }
    const bool handled = ExtendedQGLViewer::event(event);
    // A new frame buffer (another screen's pixel ratio) is composed, which
    // makes the context current, before the next hand-over.
    if (event->type() == QEvent::ScreenChangeInternal && context())
        m_composePending = true;
    return handled;
}

void SceneRenderingBaseView::paintEvent(QPaintEvent* event)
{
    if (sceneLocked())
        return;
    QOpenGLWidget::paintEvent(event);
}

void SceneRenderingBaseView::resizeEvent(QResizeEvent* event)
{
    m_pictureCover->setGeometry(rect());
    if (sceneLocked()) {
        m_resizeSkipped = true;
        return;
    }
    QOpenGLWidget::resizeEvent(event);
    // The new frame buffer is composed, which makes the context current,
    // before the next hand-over.
    if (context())
        m_composePending = true;
}

void SceneRenderingBaseView::init()
{
    ExtendedQGLViewer::init();
    // A new context: its frame buffer, made right after this, is composed
    // (making the context current) before the first hand-over.
    m_composePending = true;
    applyRenderSettings();
    // A new context (re-parenting, full screen) after the old one went.
    detail::whenContextDestroyed(this, this, [this] { onContextAboutToBeDestroyed(); });
    if (m_needsPreparation && m_viewModel->scene())
        m_pendingTypes |= 1u << LightingChanged;
    if (m_pendingTypes != 0)
        QTimer::singleShot(0, this, &SceneRenderingBaseView::startPendingPreparation);
    updatePictureCover();
}

void SceneRenderingBaseView::onContextAboutToBeDestroyed()
{
    if (!detail::contextBelongsTo(this, thread()))
        return;
    makeCurrent();
    releaseGL();
    doneCurrent();
    // Until the new context's scene is prepared and drawn.
    updatePictureCover();
}

void SceneRenderingBaseView::keepLastPicture()
{
    if (!context() || !detail::contextBelongsTo(this, thread()) || m_drawnSize.isEmpty())
        return;
    makeCurrent();
    // None while the widget makes or destroys its frame buffer.
    if (defaultFramebufferObject() == 0)
        return;
    QImage picture(m_drawnSize, QImage::Format_RGBA8888);
    GLint readBinding = 0, packBuffer = 0, packAlignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glGetError();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, defaultFramebufferObject());
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, m_drawnSize.width(), m_drawnSize.height(), GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
    // (A multisample frame buffer cannot be read directly: the picture then
    // stays as it was.)
    const bool read = glGetError() == GL_NO_ERROR;
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readBinding));
    if (!read)
        return;
    // Bottom row first as read.
    m_lastPicture = picture.mirrored();
    m_lastPicture.setDevicePixelRatio(devicePixelRatioF());
    m_pictureCover->picture = m_lastPicture;
}

bool SceneRenderingBaseView::showsLastPicture() const
{
    return m_pictureCover->isVisible();
}

void SceneRenderingBaseView::updatePictureCover()
{
    const bool cover =
        !m_lastPicture.isNull() && (sceneLocked() || (m_needsPreparation && m_viewModel->scene() != nullptr));
    if (!cover) {
        m_pictureCover->hide();
        return;
    }
    m_pictureCover->setGeometry(rect());
    m_pictureCover->lower();
    m_pictureCover->show();
    m_pictureCover->update();
}

void SceneRenderingBaseView::releaseGL()
{
    // The next context's frame buffer shows nothing until it draws.
    m_drawnSize = QSize(0, 0);
    releaseFrameBuffer();
    m_toneMapper->releaseGL();
    m_lineShader->releaseGL();
    m_toneMapDirty = true;
    if (mview::Scene* scene = m_viewModel->scene()) {
        scene->releaseGL();
        m_needsPreparation = true;
    }
}

void SceneRenderingBaseView::preDraw()
{
    if (sceneLocked())
        return;
    const qreal ratio = devicePixelRatioF();
    camera()->setScreenWidthAndHeight(qRound(width() * ratio), qRound(height() * ratio));
    if (hasError() || hasFatalError())
        QGLViewer::preDraw();
    else
        emit drawNeeded();
}

void SceneRenderingBaseView::draw()
{
    if (sceneLocked())
        return;
    // The frame is composed into the window later, and the composition makes
    // the context current: no hand-over before it.
    m_composePending = true;
    // The widget's frame buffer, as large as the viewer's screen (preDraw).
    const QSize frameSize(camera()->screenWidth(), camera()->screenHeight());
    if (hasError() || hasFatalError()) {
        drawErrorScreen();
        m_drawnSize = frameSize;
        return;
    }
    try {
        mview::Camera engineCamera;
        toEngineCamera(*camera(), engineCamera);
        ensureFrameBuffer(engineCamera);
        renderScene(engineCamera);
        drawToneMapped();
        // A frame without the scene that it should show is no picture to keep.
        if (!m_needsPreparation || !m_viewModel->scene())
            m_drawnSize = frameSize;
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()), false);
        drawErrorScreen();
        m_drawnSize = frameSize;
    }
}

void SceneRenderingBaseView::ensureFrameBuffer(const mview::Camera& camera)
{
    const QSize size(camera.screenWidth, camera.screenHeight);
    const int samples = sampleCount();
    if (m_frameBuffer != 0 && m_frameBufferSamples == samples && m_frameBufferSize == size)
        return;
    releaseFrameBuffer();
    glGetError();
    glGenFramebuffers(1, &m_frameBuffer);
    mview::checkGLError("Generate frame buffer object");
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
    mview::checkGLError("Bind frame buffer object");
    glGenTextures(1, &m_colorTexture);
    mview::checkGLError("Create color texture");
    glGenTextures(1, &m_depthTexture);
    mview::checkGLError("Create depth texture");
    // One sample is a plain texture: a driver may round a multisample
    // texture of one sample up to its smallest multisample count (llvmpipe:
    // four), which rasterises every frame four times over and shows only the
    // first sample, off the pixel centre.
    const GLenum target = samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glBindTexture(target, m_colorTexture);
    mview::checkGLError("Cannot bind color texture");
    if (target == GL_TEXTURE_2D_MULTISAMPLE) {
        glTexImage2DMultisample(target, samples, GL_RGBA32F, size.width(), size.height(), GL_FALSE);
        mview::checkGLError("Cannot create color texture multi sample image");
    } else {
        glTexImage2D(target, 0, GL_RGBA32F, size.width(), size.height(), 0, GL_RGBA, GL_FLOAT, nullptr);
        mview::checkGLError("Cannot create color texture image");
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        mview::checkGLError("Cannot set color texture parameters");
    }
    glBindTexture(target, m_depthTexture);
    mview::checkGLError("Cannot bind depth texture");
    if (target == GL_TEXTURE_2D_MULTISAMPLE) {
        glTexImage2DMultisample(target, samples, GL_DEPTH24_STENCIL8, size.width(), size.height(), GL_FALSE);
        mview::checkGLError("Cannot create depth texture multi sample image");
    } else {
        glTexImage2D(target, 0, GL_DEPTH24_STENCIL8, size.width(), size.height(), 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
        mview::checkGLError("Cannot create depth texture image");
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        mview::checkGLError("Cannot set depth texture parameters");
    }
    glBindTexture(target, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colorTexture, 0);
    mview::checkGLError("Attach color texture to frame buffer object");
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, m_depthTexture, 0);
    mview::checkGLError("Attach depth texture to frame buffer object");
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, target, m_depthTexture, 0);
    mview::checkGLError("Attach stencil texture to frame buffer object");
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    mview::checkGLError("Unbind frame buffer object");
    m_frameBufferSize = size;
    m_frameBufferSamples = samples;
}

void SceneRenderingBaseView::releaseFrameBuffer()
{
    if (m_frameBuffer != 0) {
        glDeleteTextures(1, &m_colorTexture);
        glDeleteTextures(1, &m_depthTexture);
        glDeleteFramebuffers(1, &m_frameBuffer);
        m_colorTexture = m_depthTexture = m_frameBuffer = 0;
    }
    m_frameBufferSize = QSize(0, 0);
    m_frameBufferSamples = 0;
    m_frameBufferHoldsScene = false;
}

void SceneRenderingBaseView::renderScene(mview::Camera& camera)
{
    glGetError();
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    try {
        glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
        mview::checkGLError("Cannot enable frame buffer target");
        glViewport(0, 0, m_frameBufferSize.width(), m_frameBufferSize.height());
        glStencilMask(255);
        glClearStencil(0);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadTransposeMatrixf(camera.getProjectionMatrix(0).data());
        glMatrixMode(GL_MODELVIEW);
        glLoadTransposeMatrixf(camera.getViewMatrix(0).data());
        mview::Scene* scene = m_viewModel->scene();
        if (scene && !m_needsPreparation) {
            scene->drawBackground(camera);
            scene->draw(camera);
            m_frameBufferHoldsScene = true;
        }
        if (m_showAxes && scene) {
            // In their own colours, whatever texturing the scene left enabled.
            glMatrixMode(GL_MODELVIEW);
            glLoadTransposeMatrixf(camera.getViewMatrix(0).data());
            m_lineShader->bind();
            drawDebugAxes(camera);
            m_lineShader->release();
        }

        // Overlays in world space.
        m_lineShader->bind();
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glEnable(GL_LINE_SMOOTH);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadTransposeMatrixf(camera.getViewMatrix(0).data());
        drawOverlay();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        m_lineShader->release();

        // The inset: the view's rotation only, seen from the front.
        m_lineShader->bind();
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glEnable(GL_LINE_SMOOTH);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        const int s = std::min(width(), height()) / 3;
        glViewport(0, 0, s, s);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // gluPerspective(45, 1, 1, 5) and gluLookAt from (0, 0, 3) to the origin.
        const double top = std::tan(45.0 / 2.0 * 3.14159265358979323846 / 180.0);
        glFrustum(-top, top, -top, top, 1.0, 5.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(0.0f, 0.0f, -3.0f);
        base::Matrix44f rotation = camera.getViewMatrix(0);
        rotation(0, 3) = rotation(1, 3) = rotation(2, 3) = 0.0f;
        glMultTransposeMatrixf(rotation.data());
        insetScene();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        m_lineShader->release();
    } catch (...) {
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        glPopAttrib();
        throw;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    glPopAttrib();
}

void SceneRenderingBaseView::drawDebugAxes(mview::Camera&)
{
    mview::Scene* scene = m_viewModel->scene();
    if (!scene)
        return;
    const mview::BoundingBox box = scene->sceneBounds();
    const float e = axesLength(box);
    drawAxes(0.5f * e, 2.0f, 1.0f, 0.0f, 0.0f);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const qglviewer::Vec pivot = camera()->pivotPoint();
    glTranslated(pivot.x, pivot.y, pivot.z);
    drawAxes(0.4f * e, 2.0f, 0.0f, 0.0f, 1.0f);
    glPopMatrix();

    glPushMatrix();
    const std::array<float, 16> frame = sceneFrameMatrix();
    glMultMatrixf(frame.data());
    drawAxes(0.8f * e, 2.0f, 1.0f, 0.0f, 1.0f);
    glPopMatrix();

    glPushMatrix();
    glMultTransposeMatrixf(scene->getTransform().data());
    drawAxes(1.0f * e, 1.0f, 0.0f, 1.0f, 0.0f);
    glPopMatrix();

    for (const auto& object : scene->objects()) {
        const std::array<float, 16> model = object->getModelMatrix(*scene);
        glPushMatrix();
        glMultMatrixf(model.data());
        drawAxes(1.2f * axesLength(object->getLocalBoundingBox()), 1.0f, 1.0f, 1.0f, 0.0f);
        drawBox(object->getLocalBoundingBox(), 1.0f, 0.0f, 1.0f, 1.0f);
        glPopMatrix();
    }
    drawBox(box, 2.0f, 1.0f, 0.0f, 0.0f);

    if (m_viewModel->pointLightMode() && scene->lightCount() > 0) {
        const std::shared_ptr<mview::Light> light = scene->getLight(0);
        if (auto point = std::dynamic_pointer_cast<mview::PointLight>(light)) {
            beginLines(4.0f, 1.0f, 1.0f, 1.0f);
            glBegin(GL_LINES);
            glVertex3f(0.0f, 0.0f, 0.0f);
            glVertex3f(point->position[0], point->position[1], point->position[2]);
            glEnd();
            glPopAttrib();
        }
    }
}

void SceneRenderingBaseView::drawToneMapped()
{
    mview::Scene* scene = m_viewModel->scene();
    if (!scene || m_needsPreparation) {
        glClearColor(0.20784314f, 0.20784314f, 0.20784314f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    if (m_toneMapDirty) {
        const QSize viewSize(qRound(width() * devicePixelRatioF()), qRound(height() * devicePixelRatioF()));
        m_toneMapper->setSettings(
            m_viewModel->renderToneMappingSettings(m_viewModel->sharedScene(), m_renderSettings, viewSize));
        m_toneMapDirty = false;
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A single-sample frame buffer is a plain texture (ensureFrameBuffer).
    m_toneMapper->bind(m_colorTexture, m_frameBufferSamples > 1 ? m_frameBufferSamples : 0,
                       m_renderSettings.renderingToXYZ, true);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    m_toneMapper->release();
    // The colour texture is the scene pass's target: not left bound for it.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(m_frameBufferSamples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, 0);
}

void SceneRenderingBaseView::drawOverlay() {}

mview::Scene* SceneRenderingBaseView::insetScene()
{
    return nullptr;
}

std::shared_ptr<utils::Texture<float>> SceneRenderingBaseView::grabHdrImage()
{
    auto image = std::make_shared<utils::Texture<float>>();
    if (m_frameBuffer == 0 || sceneLocked()) {
        image->resize(0, 0, 1, 3);
        return image;
    }
    makeCurrent();
    const int w = m_frameBufferSize.width(), h = m_frameBufferSize.height();
    GLuint target = 0, targetTexture = 0;
    auto cleanUp = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        if (target)
            glDeleteFramebuffers(1, &target);
        if (targetTexture)
            glDeleteTextures(1, &targetTexture);
    };
    try {
        glGetError();
        // A single-sample float target the samples are resolved into.
        glGenTextures(1, &targetTexture);
        glBindTexture(GL_TEXTURE_2D, targetTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, w, h, 0, GL_RGB, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &target);
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetTexture, 0);
        mview::checkGLError("Create target frame buffer");
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_frameBuffer);
        mview::checkGLError("Bind source frame buffer");
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
        mview::checkGLError("Bind target frame buffer");
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        mview::checkGLError("Blit frame buffer");
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
        mview::checkGLError("Unbind target frame buffer");
        glBindFramebuffer(GL_READ_FRAMEBUFFER, defaultFramebufferObject());
        mview::checkGLError("Unbind source frame buffer");

        image->resize(std::size_t(w), std::size_t(h), 1, 3);
        glBindTexture(GL_TEXTURE_2D, targetTexture);
        mview::checkGLError("Bind target frame buffer color texture");
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        mview::checkGLError("Set pixel pack alignment");
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, image->data());
        mview::checkGLError("Get texture image content");
        glBindTexture(GL_TEXTURE_2D, 0);
        mview::checkGLError("Unbind target frame buffer color texture");
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();

    // Top row first.
    const std::size_t rowFloats = std::size_t(w) * 3;
    std::vector<float> row(rowFloats);
    for (int y = 0; y < h / 2; ++y) {
        float* a = image->data() + std::size_t(y) * rowFloats;
        float* b = image->data() + std::size_t(h - 1 - y) * rowFloats;
        std::copy(a, a + rowFloats, row.begin());
        std::copy(b, b + rowFloats, a);
        std::copy(row.begin(), row.end(), b);
    }
    // Rendering space to linear sRGB primaries, white D65.
    base::Matrix33f toSrgb;
    utils::multiply3x3(toSrgb, m_renderSettings.renderingToXYZ,
                       utils::invert3x3(utils::ColorSpaceLinear::sRGB_D65().matrix));
    float* p = image->data();
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i, p += 3) {
        const float r = p[0], g = p[1], b = p[2];
        for (int j = 0; j < 3; ++j)
            p[j] = r * toSrgb(0, j) + g * toSrgb(1, j) + b * toSrgb(2, j);
    }
    return image;
}

std::shared_ptr<utils::Texture<unsigned char>> SceneRenderingBaseView::grabImage()
{
    auto image = std::make_shared<utils::Texture<unsigned char>>();
    if (sceneLocked())
        return image;
    const QImage shot = grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    image->resize(std::size_t(shot.width()), std::size_t(shot.height()), 1, 3);
    for (int y = 0; y < shot.height(); ++y)
        std::copy(shot.constScanLine(y), shot.constScanLine(y) + 3 * shot.width(),
                  image->data() + std::size_t(y) * 3 * std::size_t(shot.width()));
    return image;
}

void SceneRenderingBaseView::toEngineCamera(const qglviewer::Camera& viewerCamera, mview::Camera& engineCamera) const
{
    engineCamera.position = toVector(viewerCamera.position());
    engineCamera.upVector = toVector(viewerCamera.upVector());
    engineCamera.rightVector = toVector(viewerCamera.rightVector());
    engineCamera.viewDirection = toVector(viewerCamera.viewDirection());
    engineCamera.horizontalFieldOfView = float(viewerCamera.horizontalFieldOfView());
    engineCamera.fieldOfView = float(viewerCamera.fieldOfView());
    engineCamera.zNear = float(viewerCamera.zNear());
    engineCamera.zFar = float(viewerCamera.zFar());
    engineCamera.IODistance = float(viewerCamera.IODistance());
    engineCamera.physicalScreenWidth = float(viewerCamera.physicalScreenWidth());
    engineCamera.screenWidth = viewerCamera.screenWidth();
    engineCamera.screenHeight = viewerCamera.screenHeight();
    engineCamera.filmWidth = viewerCamera.property("filmWidth").toFloat();
    engineCamera.filmHeight = viewerCamera.property("filmHeight").toFloat();
    engineCamera.focalLength = viewerCamera.property("focalLength").toFloat();
    engineCamera.pivotPoint = toVector(viewerCamera.pivotPoint());
}

mview::Camera SceneRenderingBaseView::currentEngineCamera() const
{
    mview::Camera engineCamera;
    toEngineCamera(*camera(), engineCamera);
    return engineCamera;
}

void SceneRenderingBaseView::applyEngineCamera(const mview::Camera& engineCamera)
{
    qglviewer::Camera* viewerCamera = camera();
    viewerCamera->setPosition(toVec(engineCamera.position));
    viewerCamera->setViewDirection(toVec(engineCamera.viewDirection));
    viewerCamera->setUpVector(toVec(engineCamera.upVector), true);
    viewerCamera->setFieldOfView(engineCamera.fieldOfView);
    viewerCamera->setIODistance(engineCamera.IODistance);
    viewerCamera->setPhysicalScreenWidth(engineCamera.physicalScreenWidth);
    emit fieldOfViewChanged(viewerCamera->fieldOfView());
}

void SceneRenderingBaseView::restoreSceneCamera()
{
    const Scenes::Descriptor::SceneDataDescriptorPtr sceneData = m_viewModel->currentSceneData();
    if (!sceneData) {
        applyEngineCamera(mview::Camera());
    } else if (sceneData->camera.screenWidth < 1 || sceneData->camera.screenHeight < 1) {
        ExtendedCamera fresh;
        mview::Camera engineCamera;
        toEngineCamera(fresh, engineCamera);
        applyEngineCamera(engineCamera);
        storeCameraInScene(engineCamera);
    } else {
        applyEngineCamera(sceneData->camera);
    }
    camera()->setPivotPoint(qglviewer::Vec(0.0, 0.0, 0.0));
}

void SceneRenderingBaseView::storeCameraInScene(const mview::Camera& engineCamera)
{
    const Scenes::Descriptor::SceneDataDescriptorPtr sceneData = m_viewModel->currentSceneData();
    if (!sceneData)
        return;
    mview::Camera& stored = sceneData->camera;
    stored.position = engineCamera.position;
    stored.viewDirection = engineCamera.viewDirection;
    stored.upVector = engineCamera.upVector;
    stored.rightVector = engineCamera.rightVector;
    stored.zNear = engineCamera.zNear;
    stored.zFar = engineCamera.zFar;
    stored.screenWidth = engineCamera.screenWidth;
    stored.screenHeight = engineCamera.screenHeight;
    stored.horizontalFieldOfView = engineCamera.horizontalFieldOfView;
    stored.fieldOfView = engineCamera.fieldOfView;
    stored.IODistance = engineCamera.IODistance;
    stored.physicalScreenWidth = engineCamera.physicalScreenWidth;
    stored.filmWidth = engineCamera.filmWidth;
    stored.filmHeight = engineCamera.filmHeight;
    stored.focalLength = engineCamera.focalLength;
    stored.pivotPoint = engineCamera.pivotPoint;
}

void SceneRenderingBaseView::fitCameraToScene()
{
    mview::Scene* scene = m_viewModel->scene();
    if (!scene)
        return;
    const mview::BoundingBox box = scene->sceneBounds();
    qglviewer::Camera* viewerCamera = camera();
    viewerCamera->fitBoundingBox(toVec(box.min), toVec(box.max));
    viewerCamera->computeModelViewMatrix();
    viewerCamera->computeProjectionMatrix();
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (int i = 0; i < 8; ++i) {
        const qglviewer::Vec corner(i & 1 ? box.max[0] : box.min[0], i & 2 ? box.max[1] : box.min[1],
                                    i & 4 ? box.max[2] : box.min[2]);
        const qglviewer::Vec p = viewerCamera->projectedCoordinatesOf(corner);
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const double w = x1 - x0, h = y1 - y0;
    x0 -= 0.15 * w, x1 += 0.15 * w;
    y0 -= 0.15 * h, y1 += 0.15 * h;
    viewerCamera->fitScreenRegion(QRect(QPoint(int(std::lround(x0)), int(std::lround(y0))),
                                        QPoint(int(std::lround(x1)), int(std::lround(y1)))));
}

void SceneRenderingBaseView::updateSceneRadius()
{
    mview::Scene* scene = m_viewModel->scene();
    if (!scene)
        return;
    const float extent = scene->sceneRadius();
    camera()->setSceneRadius(std::max(1.0, 0.5 * double(extent)));
    m_camera->sceneExtent = extent;
}

void SceneRenderingBaseView::centerPivotOnScene()
{
    mview::Scene* scene = m_viewModel->scene();
    if (!scene)
        return;
    const mview::BoundingBox box = scene->sceneBounds();
    camera()->setPivotPoint(toVec((box.min + box.max) * 0.5f));
}

} // namespace Libraries::ViewerLibrary::View::Rendering
