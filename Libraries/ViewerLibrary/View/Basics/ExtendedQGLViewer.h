#pragma once
// The interactive OpenGL widget under every 3D view: libQGLViewer's viewer
// with the program's own mouse and key scheme. A target mode (what the left
// button moves: camera, selected objects or point light) and a navigation
// mode (roll, turn, move, select, set centre, zoom), each overridden while a
// modifier or a button is held. It checks the graphics hardware at start-up,
// records rendering errors for a dark red error screen, and owns the sample
// count of the scene view's frame buffer.

#include <QGLViewer/qglviewer.h>

#include <QCursor>
#include <QPoint>
#include <QString>

#include <array>

namespace Libraries::ViewerLibrary::View::Basics {

enum TargetModeType : int { NoTarget = 0, Camera = 1, Object = 2, PointLight = 3 };

enum NavigationModeType : int { NoNavigation = 0, Roll = 1, Turn = 2, Move = 3, Select = 4, SetCenter = 5, Zoom = 6 };

class ExtendedQGLViewer : public QGLViewer {
    Q_OBJECT

public:
    explicit ExtendedQGLViewer(QWidget* parent = nullptr);
    ~ExtendedQGLViewer() override;

    // Records an error shown instead of the scene: the text trimmed, with a
    // full stop when it ends in no punctuation. A fatal error is final: later
    // reports are ignored.
    void reportError(const QString& text, bool fatal);
    bool hasError() const noexcept { return m_errorRecorded; }
    bool hasFatalError() const noexcept { return m_fatal; }
    const QString& errorText() const noexcept { return m_errorText; }
    // The flag only: a fatal error stays.
    void clearError() noexcept { m_errorRecorded = false; }

    // The multisample count for the scene's frame buffer: the requested count
    // capped by the driver's maximum for GL_RGBA32F multisample textures
    // (queried once, context current).
    int sampleCount();
    // 8 samples when on, else 1.
    void setAntiAliasingSamples(bool on);
    int requestedSamples() const noexcept { return m_requestedSamples; }

    // The wait cursor while busy.
    void setBusy(bool busy);
    bool isBusy() const noexcept { return m_busy; }

    TargetModeType targetMode() const noexcept { return m_targetMode; }
    NavigationModeType navigationMode() const noexcept { return m_navigationMode; }
    TargetModeType effectiveTargetMode() const noexcept;
    NavigationModeType effectiveNavigationMode() const noexcept;

    bool glewReady() const noexcept { return m_glewReady; }
    bool isIntelGpu() const noexcept { return m_isIntelGpu; }

    // Dark red with the error text in white (context current).
    void drawErrorScreen();

    virtual void setTargetMode(int mode);
    virtual void setNavigationMode(int mode);
    virtual void setSpinningEnabled(bool enabled);
    virtual void resetView();

signals:
    void fatalError(QString errorMessage);
    void targetModeChanged(Libraries::ViewerLibrary::View::Basics::TargetModeType newTargetMode);
    void navigationModeChanged(Libraries::ViewerLibrary::View::Basics::NavigationModeType newNavigationMode);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Camera zoom for no modifier, Shift, Ctrl and Alt: each click takes the
    // camera a fixed fraction of its distance towards the pivot (along the
    // view direction), or as far back, so that clicks in and as many out
    // give back the same view.
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void init() override;

    void updateTargetOverride(Qt::KeyboardModifiers modifiers);
    void updateNavigationOverride(Qt::KeyboardModifiers modifiers);
    void updateCursor();

private:
    void updateMouseBindings();
    void bindPressedButtons(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void updateSpinningSensitivity();
    void turnInScreenPlane(const QPoint& position);
    void setNavigationOverride(NavigationModeType mode);
    void emitModeChanges(TargetModeType target, NavigationModeType navigation);

    bool m_errorRecorded = false;
    bool m_fatal = false;
    QString m_errorText;
    TargetModeType m_targetMode = NoTarget;
    TargetModeType m_targetOverride = NoTarget;
    NavigationModeType m_navigationMode = NoNavigation;
    NavigationModeType m_navigationOverride = NoNavigation;
    bool m_spinningEnabled = false;
    QPoint m_lastMousePosition;
    bool m_mousePressed = false;
    // Roll, turn and move for camera, object and point light; set centre; zoom.
    std::array<QCursor, 11> m_cursors;
    bool m_busy = false;
    bool m_glewReady = false;
    bool m_isIntelGpu = false;
    int m_requestedSamples = 1;
    int m_maximumSamples = 0;
};

} // namespace Libraries::ViewerLibrary::View::Basics

Q_DECLARE_METATYPE(Libraries::ViewerLibrary::View::Basics::TargetModeType)
Q_DECLARE_METATYPE(Libraries::ViewerLibrary::View::Basics::NavigationModeType)
