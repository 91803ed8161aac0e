#pragma once
// The strip above the object list: the menu button, the entry count
// or, while a load lasts longer than its start delay, a busy indicator with
// the latest status text (refreshed at most every 100 ms), and the thumbnail
// size slider between a small and a large thumbnail icon. GUI thread only.

#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace Libraries::View::Widgets {
class ElideLabel;
class IncompressiblePushButton;
class IntegerSlider;
class ProgressIndicator;
} // namespace Libraries::View::Widgets

namespace Vistrel::Viewer::View::Objects {

class ObjectsListToolBar : public QWidget {
    Q_OBJECT

public:
    // Made without a parent; the slider starts at 178.
    ObjectsListToolBar();
    ~ObjectsListToolBar() override;

    int thumbnailSize() const;
    // Sets the slider quietly to `size` when it lies in [100, 256], else to
    // 100, then announces the slider's value as final.
    void setThumbnailSize(int size);
    void setCountText(const QString& text);
    // The pane's count text for `count` entries: "1 object", "%1 objects",
    // or "No objects" for none (translated in the pane's context).
    static QString countText(int count);
    // Shows the busy state after `delay` ms (at once below 1 ms).
    void startProgress(int delay);
    void stopProgress();
    // Only while loading: shown at the next refresh while the delay timer
    // runs, else at once.
    void setProgressText(const QString& text);

    // For tests and style sheets.
    Libraries::View::Widgets::ElideLabel* countLabel() const noexcept { return m_countLabel; }
    Libraries::View::Widgets::ElideLabel* statusLabel() const noexcept { return m_statusLabel; }
    Libraries::View::Widgets::ProgressIndicator* busyIndicator() const noexcept { return m_busyIndicator; }
    Libraries::View::Widgets::IntegerSlider* thumbnailSlider() const noexcept { return m_thumbnailSlider; }
    Libraries::View::Widgets::IncompressiblePushButton* menuButton() const noexcept { return m_menuButton; }

signals:
    void menuButtonClicked(QRect menuButtonRect);
    void thumbnailSizeChanged(int thumbnailSize, bool final);

public slots:
    void onMenuButtonClicked();
    void onThumbnailSizeChanging(int value);
    void onThumbnailSizeChanged(int value);
    void onDelayTimerTimeout();

private:
    Libraries::View::Widgets::IncompressiblePushButton* m_menuButton = nullptr;
    Libraries::View::Widgets::ElideLabel* m_countLabel = nullptr;
    Libraries::View::Widgets::ElideLabel* m_statusLabel = nullptr;
    Libraries::View::Widgets::ProgressIndicator* m_busyIndicator = nullptr;
    QTimer m_delayTimer;
    QString m_pendingText;
    bool m_loading = false;
    Libraries::View::Widgets::IntegerSlider* m_thumbnailSlider = nullptr;
    QLabel* m_smallThumbnailsLabel = nullptr;
    QLabel* m_largeThumbnailsLabel = nullptr;
};

} // namespace Vistrel::Viewer::View::Objects
