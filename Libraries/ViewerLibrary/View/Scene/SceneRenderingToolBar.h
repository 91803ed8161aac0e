#pragma once
// The strip above the 3-D view: a menu button, the current scene's name, a
// busy indicator with a progress text, and the exposure control. Progress
// reports of several sources meet in the tool bar's StatusDispatcher, which
// decides whose text is shown; the tool bar adds a start delay, so that short
// operations show nothing. GUI thread only.

#include <QString>
#include <QTimer>
#include <QWidget>

namespace Libraries::View::Status {
class StatusDispatcher;
}
namespace Libraries::View::Widgets {
class DoubleSlider;
class ElideLabel;
class IncompressiblePushButton;
class ProgressIndicator;
} // namespace Libraries::View::Widgets

namespace Libraries::ViewerLibrary::View::Scene {

class SceneRenderingToolBar : public QWidget {
    Q_OBJECT

public:
    // Made without a parent.
    SceneRenderingToolBar();
    ~SceneRenderingToolBar() override;

    // Passed on to the dispatcher: the source `id` starts, reports a text,
    // stops. The display starts delayMilliseconds after the first source
    // starts (at once below 1 ms); from then on its text is at most 100 ms old.
    void startProgress(int id, int delayMilliseconds);
    void setProgressText(int id, QString text);
    void stopProgress(int id);

    // The exposure control's value, 0 to 2.
    double exposure() const;
    // Sets slider and spin box without emitting exposureChanged.
    void setExposure(double exposure);
    void setSceneName(QString name);

    Libraries::View::Widgets::IncompressiblePushButton* menuButton() const noexcept { return m_menuButton; }
    Libraries::View::Widgets::ElideLabel* sceneNameLabel() const noexcept { return m_sceneNameLabel; }
    Libraries::View::Widgets::ElideLabel* progressLabel() const noexcept { return m_progressLabel; }
    Libraries::View::Widgets::ProgressIndicator* progressIndicator() const noexcept { return m_progressIndicator; }
    Libraries::View::Widgets::DoubleSlider* exposureSlider() const noexcept { return m_exposureSlider; }
    const QTimer& delayTimer() const noexcept { return m_delayTimer; }

signals:
    // The menu button's geometry in tool bar coordinates, to open a menu under it.
    void menuButtonClicked(QRect menuButtonRect);
    // The user changed the exposure; read it with exposure().
    void exposureChanged();

public slots:
    void onDelayTimerTimeout();
    void onMenuButtonClicked();
    void onProgressStarted(int delayMilliseconds);
    void onProgressTextChanged(QString progressText);
    void onProgressStopped();

private:
    Libraries::View::Widgets::IncompressiblePushButton* m_menuButton;
    Libraries::View::Widgets::ElideLabel* m_sceneNameLabel;
    Libraries::View::Widgets::ElideLabel* m_progressLabel;
    Libraries::View::Widgets::ProgressIndicator* m_progressIndicator;
    QTimer m_delayTimer;
    QString m_pendingText;
    bool m_progressActive = false;
    Libraries::View::Widgets::DoubleSlider* m_exposureSlider;
    Libraries::View::Status::StatusDispatcher* m_statusDispatcher;
};

} // namespace Libraries::ViewerLibrary::View::Scene
