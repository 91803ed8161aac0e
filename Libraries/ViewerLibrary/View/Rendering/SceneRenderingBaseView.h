#pragma once
// The 3D view of a scene. Each frame converts the viewer camera into an
// engine camera, renders the scene into a multisample float frame buffer (a
// plain float texture for one sample), draws the overlays into it and
// tone-maps the result to the screen. Every
// change that needs new GL resources goes to the preparation thread with the
// widget's OpenGL context; meanwhile the scene is locked and the view neither
// paints nor resizes. Changes asked for during a preparation are remembered
// and prepared once more when it completes.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: the frame buffer, tone mapper, line shader and the scene's own GL
// objects are released with the widget's context current, when that context
// is about to be destroyed (re-parenting, full screen) and by the destructor;
// a new context makes them again and prepares the scene anew.
//
// While the view cannot draw (its context away on the preparation thread, or
// a new context whose scene is not prepared yet) it shows its last picture,
// read back when the scene was locked or the context went, painted by a
// raster widget over it: a resize or a window change meanwhile shows that
// picture, not an empty frame buffer, scaled alike in both directions (never
// stretched to the new shape).

#include <Libraries/ViewerLibrary/View/Basics/ExtendedQGLViewer.h>
#include <Libraries/ViewerLibrary/View/Rendering/PreparationStatus.h>
#include <Libraries/ViewerLibrary/View/Rendering/PreparationThread.h>

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/GeoDefs.h>
#include <LUMERIX/mview/RenderSettings.h>

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <array>
#include <memory>
#include <string>

class QShortcut;

namespace LUMERIX::mview {
class Scene;
}

namespace LUMERIX::utils {
template <typename T>
class Texture;
}

namespace Libraries::ViewerLibrary::ViewModel::Rendering {
class SceneRenderingBaseViewModel;
}

namespace Libraries::ViewerLibrary::View::Basics {
class ExtendedCamera;
}

namespace Libraries::ViewerLibrary::View::Rendering {

class ToneMapper;

class SceneRenderingBaseView : public Basics::ExtendedQGLViewer, public LUMERIX::mview::GeoDefs {
    Q_OBJECT

public:
    SceneRenderingBaseView(ViewModel::Rendering::SceneRenderingBaseViewModel* viewModel, QWidget* parent = nullptr);
    // The preparation thread is stopped first (PreparationThread::stop) by
    // whoever closes the view; the destructor stops it when it still runs.
    ~SceneRenderingBaseView() override;

    // Hands the context to the preparation thread for `type`. Nothing without
    // a scene or once the preparation thread was stopped; while the scene is locked the request is remembered and runs
    // when the running preparation completes (or the lock is released); a
    // drawn frame the window has not composed yet defers it until that.
    void startPreparation(PreparationType type);

    // The scene before tone mapping in linear sRGB primaries (white D65), top
    // row first; 0 x 0 without a frame buffer or while the scene is locked.
    std::shared_ptr<LUMERIX::utils::Texture<float>> grabHdrImage();
    // The displayed image, 8-bit RGB; empty while the scene is locked.
    std::shared_ptr<LUMERIX::utils::Texture<unsigned char>> grabImage();

    void toEngineCamera(const qglviewer::Camera& viewerCamera, LUMERIX::mview::Camera& engineCamera) const;
    LUMERIX::mview::Camera currentEngineCamera() const;
    void applyEngineCamera(const LUMERIX::mview::Camera& engineCamera);
    void restoreSceneCamera();
    void storeCameraInScene(const LUMERIX::mview::Camera& engineCamera);
    void fitCameraToScene();
    void updateSceneRadius();
    void centerPivotOnScene();

    PreparationThread& preparationThread() noexcept { return m_preparationThread; }
    const LUMERIX::mview::RenderSettings& renderSettings() const noexcept { return m_renderSettings; }
    QSize frameBufferSize() const noexcept { return m_frameBufferSize; }
    int frameBufferSamples() const noexcept { return m_frameBufferSamples; }
    // Whether the frame buffer holds a picture of a scene (drawn since it was
    // made): a view that never drew one looks the same once a scene is cleared.
    bool frameBufferHoldsScene() const noexcept { return m_frameBufferHoldsScene; }
    bool showAxes() const noexcept { return m_showAxes; }
    bool isPreparing() const noexcept { return m_preparing; }
    bool preparationPending() const noexcept { return m_pendingTypes != 0; }
    Basics::ExtendedCamera* viewerCamera() const noexcept { return m_camera; }
    // Whether the last picture is painted over the view now, and that picture.
    bool showsLastPicture() const;
    const QImage& lastPicture() const noexcept { return m_lastPicture; }

    // Drawn in world space during the scene pass (line shader bound).
    virtual void drawOverlay();
    // Called inside the inset viewport of the scene pass.
    virtual LUMERIX::mview::Scene* insetScene();
    // The scene's manipulated frame, column by column (for the debug axes).
    virtual std::array<float, 16> sceneFrameMatrix() const = 0;

public slots:
    virtual void onPreparationCompleted(Libraries::ViewerLibrary::View::Rendering::PreparationType preparationType,
                                        bool success, std::wstring errorMessage, bool warning);
    void onDelayTimerTimeout();
    void onContextRequested();
    void onToneMappingSettingsChanged();
    void onSceneAboutToBeSaved();
    void onPointLightModeChanged();
    void onAntiAliasingChanged();
    void onTessellationQualityChanged();
    void onSceneLockStateChanged();
    void onShowAxes();

signals:
    void fieldOfViewChanged(double fieldOfView);
    // A preparation completed and the context is back on the GUI thread,
    // before one asked for meanwhile takes it again: the moment for window
    // operations put off while it ran (they destroy and re-create the
    // context, which must then be here).
    void preparationHandedBack();
    void preparationStatusChanged(Libraries::ViewerLibrary::View::Rendering::PreparationStatusPtr preparationStatus);

protected:
    // Window changes (re-parenting, full screen, another screen) destroy or
    // re-create the context, making it current here: they wait until a
    // running preparation has handed it back.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void init() override;
    void preDraw() override;
    void draw() override;

    ViewModel::Rendering::SceneRenderingBaseViewModel* viewModel() const noexcept { return m_viewModel; }
    // Deletes the frame buffer and its textures (context current); the next
    // frame makes them anew.
    void releaseFrameBuffer();

private slots:
    void onContextAboutToBeDestroyed();
    void startPendingPreparation();

private:
    struct LineShader;
    class PictureCover;

    bool sceneLocked() const;
    void applyRenderSettings();
    void syncPointLight();
    void ensureFrameBuffer(const LUMERIX::mview::Camera& camera);
    void renderScene(LUMERIX::mview::Camera& camera);
    void drawDebugAxes(LUMERIX::mview::Camera& camera);
    void drawToneMapped();
    void releaseGL();
    // Reads the frame the widget shows into m_lastPicture (context here and a
    // frame of the scene drawn); otherwise the picture stays as it was.
    void keepLastPicture();
    // Shows the last picture over the view exactly while the view cannot draw.
    void updatePictureCover();

    ViewModel::Rendering::SceneRenderingBaseViewModel* m_viewModel;
    // Whether the view model still lives when the view goes.
    QPointer<QObject> m_viewModelAlive;
    PreparationThread m_preparationThread;
    QTimer m_delayTimer;
    Basics::ExtendedCamera* m_camera = nullptr;
    unsigned int m_frameBuffer = 0;
    unsigned int m_depthTexture = 0;
    unsigned int m_colorTexture = 0;
    QSize m_frameBufferSize{0, 0};
    int m_frameBufferSamples = 0;
    bool m_frameBufferHoldsScene = false;
    LUMERIX::mview::RenderSettings m_renderSettings;
    std::unique_ptr<ToneMapper> m_toneMapper;
    bool m_toneMapDirty = false;
    bool m_showAxes = false;
    QShortcut* m_axesShortcut = nullptr;
    std::unique_ptr<LineShader> m_lineShader;
    // The preparation in flight, and the kinds asked for meanwhile (one bit
    // per PreparationType); the types whose completion work is still due.
    bool m_preparing = false;
    unsigned int m_pendingTypes = 0;
    unsigned int m_runningTypes = 0;
    // The scene's GL objects went with a destroyed context.
    bool m_needsPreparation = false;
    // A frame was drawn that the window has not composed yet (composing makes
    // the context current, so it must not be away then).
    bool m_composePending = false;
    // A resize came while the scene was locked; it is sent again at the end
    // of the preparation.
    bool m_resizeSkipped = false;
    // The widget's frame in device pixels when it last showed the scene (or
    // the view without a scene); empty when it has not since its context came.
    QSize m_drawnSize{0, 0};
    QImage m_lastPicture;
    PictureCover* m_pictureCover = nullptr;
};

} // namespace Libraries::ViewerLibrary::View::Rendering
