#pragma once
// The strip above a pane's thumbnail list: the menu button, the entry count
// or, while a load lasts longer than its start delay, a busy indicator with
// the latest status text (refreshed at most every 100 ms), and the thumbnail
// size slider between a small and a large thumbnail icon. Each pane derives
// its own bar, which gives the slider's limits and the menu button's tool tip
// (so that its texts keep the pane's translation context). GUI thread only.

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

namespace Vistrel::Viewer::View {

class ThumbnailListToolBar : public QWidget {
    Q_OBJECT

public:
    ~ThumbnailListToolBar() override;

    int thumbnailSize() const;
    // Sets the slider quietly to `size` when it lies in [smallest, largest],
    // else to smallest, then announces the slider's value as final.
    void setThumbnailSize(int size);
    void setCountText(const QString& text);
    // Shows the busy state after `delay` ms (at once below 1 ms).
    void startProgress(int delay);
    void stopProgress();
    // Only while loading: shown at the next refresh while the delay timer
    // runs, else at once.
    void setProgressText(const QString& text);
    // A load's start (state 0: the busy state after 1 s, with `loadingText`)
    // or end (state 2); false, changing nothing, for any other state.
    bool showLoadState(int state, const QString& loadingText);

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

protected:
    // Made without a parent; the slider spans [smallest, largest] and starts
    // at `initial`.
    ThumbnailListToolBar(int smallest, int largest, int initial);

private:
    const int m_smallest;
    const int m_largest;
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

} // namespace Vistrel::Viewer::View
