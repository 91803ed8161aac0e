#pragma once
// The tool bar of the material navigation: Back, Forward and Up, the name of
// the open catalog, the count of listed materials, a busy indicator with a
// status text for loads that last longer than their delay, the thumbnail
// size slider and the background switches (dark, light, checkerboard).
//
// Progress comes from several sources (loading and reloading) through the
// tool bar's status dispatcher, whose signals drive the progress slots.
// GUI thread only.

#include <Libraries/Materials/MaterialListViews/BackgroundType.h>
#include <Libraries/Materials/MaterialListViews/NavigationType.h>
#include <Libraries/View/Status/StatusDispatcher.h>

#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace Libraries::View::Widgets {
class ElideLabel;
class IntegerSlider;
class ProgressIndicator;
} // namespace Libraries::View::Widgets

namespace Libraries::Materials::NavigationView {

class NavigationToolBar : public QWidget {
    Q_OBJECT

public:
    // The progress sources of the navigation: reading a catalog, reloading
    // changed files.
    static constexpr int kNavigationProgressId = 3;
    static constexpr int kReloadProgressId = 4;
    static constexpr int kProgressDelayMs = 1000;

    explicit NavigationToolBar(QWidget* parent = nullptr);
    ~NavigationToolBar() override;

    void setNavigationEnabled(bool back, bool forward, bool up);
    // Shows the open catalog's name (with its separator); hideLevel empties
    // and hides both.
    void showLevel(const QString& name);
    void hideLevel();
    void setCountText(const QString& text);

    void startProgress(int id, int delayMilliseconds) { m_statusDispatcher.startProgress(id, delayMilliseconds); }
    void setProgressText(int id, const QString& text) { m_statusDispatcher.setProgressText(id, text); }
    void stopProgress(int id) { m_statusDispatcher.stopProgress(id); }

    QPushButton* backButton() const noexcept { return m_backButton; }
    QPushButton* forwardButton() const noexcept { return m_forwardButton; }
    QPushButton* upButton() const noexcept { return m_upButton; }
    Libraries::View::Widgets::ElideLabel* levelLabel() const noexcept { return m_levelLabel; }
    QLabel* levelSeparator() const noexcept { return m_levelSeparator; }
    Libraries::View::Widgets::ElideLabel* countLabel() const noexcept { return m_countLabel; }
    Libraries::View::Widgets::ElideLabel* progressLabel() const noexcept { return m_progressLabel; }
    Libraries::View::Widgets::ProgressIndicator* progressIndicator() const noexcept { return m_progressIndicator; }
    const QTimer& delayTimer() const noexcept { return m_delayTimer; }
    Libraries::View::Widgets::IntegerSlider* thumbnailSlider() const noexcept { return m_thumbnailSlider; }
    QPushButton* darkBackgroundButton() const noexcept { return m_darkBackgroundButton; }
    QPushButton* lightBackgroundButton() const noexcept { return m_lightBackgroundButton; }
    QPushButton* checkerboardButton() const noexcept { return m_checkerboardButton; }
    int backgroundColor() const noexcept { return m_backgroundColor; }
    int backgroundImage() const noexcept { return m_backgroundImage; }
    Libraries::View::Status::StatusDispatcher& statusDispatcher() noexcept { return m_statusDispatcher; }

signals:
    void navigationButtonClicked(Libraries::Materials::MaterialListViews::NavigationType navigationType);
    void thumbnailSizeChanged(int thumbnailSize, bool final);
    void backgroundColorChanged(Libraries::Materials::MaterialListViews::BackgroundColorType backgroundColor);
    void backgroundImageChanged(Libraries::Materials::MaterialListViews::BackgroundImageType backgroundImage);

public slots:
    void onDelayTimerTimeout();
    void onNavigationButtonClicked();
    void onThumbnailSizeChanging(int value);
    void onThumbnailSizeChanged(int value);
    void onBackgroundColorChanged();
    void onBackgroundImageChanged();
    void onProgressStarted(int delayMilliseconds);
    void onProgressTextChanged(QString progressText);
    void onProgressStopped();

private:
    QPushButton* m_backButton;
    QPushButton* m_forwardButton;
    QPushButton* m_upButton;
    Libraries::View::Widgets::ElideLabel* m_levelLabel;
    QLabel* m_levelSeparator;
    Libraries::View::Widgets::ElideLabel* m_countLabel;
    Libraries::View::Widgets::ElideLabel* m_progressLabel;
    Libraries::View::Widgets::ProgressIndicator* m_progressIndicator;
    QTimer m_delayTimer;
    bool m_progressRunning = false;
    QString m_pendingProgressText;
    Libraries::View::Widgets::IntegerSlider* m_thumbnailSlider;
    QPushButton* m_darkBackgroundButton;
    QPushButton* m_lightBackgroundButton;
    QPushButton* m_checkerboardButton;
    int m_backgroundColor = MaterialListViews::DarkBackgroundColor;
    int m_backgroundImage = MaterialListViews::NoBackgroundImage;
    Libraries::View::Status::StatusDispatcher m_statusDispatcher;
};

} // namespace Libraries::Materials::NavigationView
