#pragma once
// The materials list's tool bar: the menu and up buttons, the count of
// listed materials or, during a load that lasts longer than its delay, a busy
// indicator with a status text, and the thumbnail size slider.

#include <Libraries/Materials/MaterialListViews/NavigationType.h>

#include <QRect>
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

namespace Vistrel::Viewer::View::Materials {

class MaterialsListToolBar : public QWidget {
    Q_OBJECT

public:
    MaterialsListToolBar();

    // The busy display comes after `delay` ms (at once below 1).
    void startProgress(int delay);
    void setProgressText(const QString& text);
    void stopProgress();
    void setCountText(const QString& text);
    // Sizes outside 100 to 256 become 100; announces the size as final.
    void setThumbnailSize(int size);
    int thumbnailSize() const;
    void setUpNavigationEnabled(bool enabled);

    QPushButton* menuButton() const noexcept { return m_menuButton; }
    QPushButton* upButton() const noexcept { return m_upButton; }
    Libraries::View::Widgets::ElideLabel* countLabel() const noexcept { return m_countLabel; }
    Libraries::View::Widgets::ElideLabel* statusLabel() const noexcept { return m_statusLabel; }
    Libraries::View::Widgets::ProgressIndicator* progressIndicator() const noexcept { return m_progressIndicator; }
    Libraries::View::Widgets::IntegerSlider* thumbnailSlider() const noexcept { return m_thumbnailSlider; }
    bool loading() const noexcept { return m_loading; }

signals:
    void menuButtonClicked(QRect menuButtonRect);
    void navigationButtonClicked(Libraries::Materials::MaterialListViews::NavigationType navigationType);
    void thumbnailSizeChanged(int thumbnailSize, bool final);

public slots:
    void onDelayTimerTimeout();
    void onMenuButtonClicked();
    void onNavigationButtonClicked();
    void onThumbnailSizeChanging(int value);
    void onThumbnailSizeChanged(int value);

private:
    QPushButton* m_menuButton;
    QPushButton* m_upButton;
    Libraries::View::Widgets::ElideLabel* m_countLabel;
    Libraries::View::Widgets::ElideLabel* m_statusLabel;
    Libraries::View::Widgets::ProgressIndicator* m_progressIndicator;
    QTimer m_delayTimer;
    QString m_pendingText;
    bool m_loading = false;
    Libraries::View::Widgets::IntegerSlider* m_thumbnailSlider;
    QLabel* m_smallThumbnailsLabel;
    QLabel* m_largeThumbnailsLabel;
};

} // namespace Vistrel::Viewer::View::Materials
