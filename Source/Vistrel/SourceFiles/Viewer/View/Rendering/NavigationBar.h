#pragma once
// The 3-D view's column of navigation buttons: what the mouse moves (camera,
// selected objects, point light), how the left button moves it (roll, turn,
// move, select, zoom), the initial view, and full screen on and off (also
// left with Escape). The buttons only ask the view for a mode; their check
// marks follow the mode the view reports, which may differ from the one
// asked for. GUI thread only.

#include <Libraries/ViewerLibrary/View/Basics/ScrollableNavigationBar.h>

class QButtonGroup;
class QShortcut;

namespace Libraries::ViewerLibrary::View::Basics {
class ExtendedQGLViewer;
enum TargetModeType : int;
enum NavigationModeType : int;
} // namespace Libraries::ViewerLibrary::View::Basics

namespace Vistrel::Viewer::View::Rendering {

class NavigationBar : public Libraries::ViewerLibrary::View::Basics::ScrollableNavigationBar {
    Q_OBJECT

public:
    // `parent` is the view whose events the bar filters and whose children
    // the buttons are; `view` is the 3-D view whose modes it shows and sets
    // (the same widget in the program).
    NavigationBar(QWidget* parent, Libraries::ViewerLibrary::View::Basics::ExtendedQGLViewer* view);
    ~NavigationBar() override;

    // The point light can be manipulated only while the scene is lit by it:
    // disabling the button while it is checked returns the mouse to the
    // camera.
    void setPointLightModeEnabled(bool enabled);

    QRadioButton* cameraButton() const noexcept { return m_cameraButton; }
    QRadioButton* objectButton() const noexcept { return m_objectButton; }
    QRadioButton* pointLightButton() const noexcept { return m_pointLightButton; }
    QWidget* pointLightHolder() const noexcept { return m_pointLightHolder; }
    QRadioButton* rollButton() const noexcept { return m_rollButton; }
    QRadioButton* turnButton() const noexcept { return m_turnButton; }
    QRadioButton* moveButton() const noexcept { return m_moveButton; }
    QRadioButton* selectButton() const noexcept { return m_selectButton; }
    QRadioButton* zoomButton() const noexcept { return m_zoomButton; }
    QPushButton* homeButton() const noexcept { return m_homeButton; }
    QRadioButton* fullScreenButton() const noexcept { return m_fullScreenButton; }
    QShortcut* escapeShortcut() const noexcept { return m_escapeShortcut; }

signals:
    void fullScreenModeChanged(bool fullScreenMode);

public slots:
    void onTargetModeButtonClicked();
    void onNavigationModeButtonClicked();
    void onHomePositionButtonClicked();
    void onFullScreenButtonClicked();
    void onFullScreenShortcutActivated();
    void onTargetModeChanged(Libraries::ViewerLibrary::View::Basics::TargetModeType newTargetMode);
    void onNavigationModeChanged(Libraries::ViewerLibrary::View::Basics::NavigationModeType newNavigationMode);

private:
    Libraries::ViewerLibrary::View::Basics::ExtendedQGLViewer* m_view;
    QRadioButton* m_cameraButton = nullptr;
    QRadioButton* m_objectButton = nullptr;
    QRadioButton* m_pointLightButton = nullptr;
    QWidget* m_pointLightHolder = nullptr;
    QRadioButton* m_rollButton = nullptr;
    QRadioButton* m_turnButton = nullptr;
    QRadioButton* m_moveButton = nullptr;
    QRadioButton* m_selectButton = nullptr;
    QRadioButton* m_zoomButton = nullptr;
    QPushButton* m_homeButton = nullptr;
    QRadioButton* m_fullScreenButton = nullptr;
    QShortcut* m_escapeShortcut = nullptr;
};

} // namespace Vistrel::Viewer::View::Rendering
