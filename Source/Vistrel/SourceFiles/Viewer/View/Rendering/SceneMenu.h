#pragma once
// The rendering pane's menu: anti-aliasing, flipping the texture coordinates
// of the selected objects, and the screenshot. The actions live as long as
// the menu; each popup shows them in a QMenu of its own. GUI thread only.

#include <QObject>

class QAction;
class QPoint;
class QWidget;

namespace Vistrel::Viewer::View::Rendering {

class SceneMenu : public QObject {
    Q_OBJECT

public:
    SceneMenu();
    ~SceneMenu() override;

    bool isAntiAliasingChecked() const;
    // Without toggled, so without antiAliasingOptionChanged.
    void setAntiAliasingChecked(bool checked);
    void setFlipEnabled(bool enabled);
    // A screenshot needs a scene that no one holds.
    void setSceneState(bool hasScene, bool locked);
    // Shows the actions (disabled ones greyed) at `globalPosition`; returns
    // when the menu closes.
    void popup(QWidget* parent, const QPoint& globalPosition);

    QAction* antiAliasingAction() const noexcept { return m_antiAliasingAction; }
    QAction* flipAction() const noexcept { return m_flipAction; }
    QAction* screenshotAction() const noexcept { return m_screenshotAction; }

signals:
    void antiAliasingOptionChanged();
    void flipTextureCoordinatesActionTriggered();
    void screenshotActionTriggered();

private:
    QAction* m_antiAliasingAction;
    QAction* m_flipAction;
    QAction* m_screenshotAction;
};

} // namespace Vistrel::Viewer::View::Rendering
