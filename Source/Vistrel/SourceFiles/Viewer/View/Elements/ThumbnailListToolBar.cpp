/*
 * Lays out the bar in one grid row and switches it between the count and the busy display. A load
 * runs from startProgress to stopProgress; in between, status text either waits in m_pendingText
 * for the delay timer or goes straight to the label. The slider reports through
 * thumbnailSizeChanged, whose flag tells a passing drag position from a settled value.
 */
#include <Viewer/View/Elements/ThumbnailListToolBar.h>

#include <Libraries/View/Helpers/WidgetFactory.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVariant>

namespace Vistrel::Viewer::View {

namespace Helpers = Libraries::View::Helpers;
using Libraries::View::Widgets::IntegerSlider;
using Libraries::View::Widgets::ProgressIndicator;

ThumbnailListToolBar::ThumbnailListToolBar(int smallest, int largest, int initial)
    : QWidget(nullptr), m_smallest(smallest), m_largest(largest), m_delayTimer(this)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 12, 13, 0);
    layout->setHorizontalSpacing(2);

    m_menuButton = Helpers::addPushButton(QString(), layout, 0, 0, 1);
    m_menuButton->setProperty("style", "menuButton");
    layout->setColumnMinimumWidth(1, 9);
    m_busyIndicator = new ProgressIndicator;
    m_busyIndicator->setColor(QColor(255, 255, 255, 255));
    layout->addWidget(m_busyIndicator, 0, 2);
    // The count and the status overlap; the loading state picks one.
    m_countLabel = Helpers::addElideLabel(Qt::ElideRight, layout, 0, 2, 3, true);
    layout->setColumnMinimumWidth(3, 2);
    m_statusLabel = Helpers::addElideLabel(Qt::ElideRight, layout, 0, 4, 1, false);
    // Shown only while the busy display is.
    m_statusLabel->hide();
    layout->setColumnStretch(4, 1);
    // A count or "Loading..." is never cut in any language: the slider gives
    // up its room first.
    m_countLabel->setWholeTextCharacters(24);
    m_statusLabel->setWholeTextCharacters(24);
    m_smallThumbnailsLabel = Helpers::addLabel(QString(), layout, 0, 5, 1, false);
    m_smallThumbnailsLabel->setProperty("style", "smallThumbnailsLabel");
    layout->setColumnMinimumWidth(6, 2);
    m_thumbnailSlider = Helpers::addIntegerSlider(smallest, largest, 1, 10, initial, layout, 0, 7, 1);
    // Without tracking a drag sends only sliderMoved, forwarded as not final; valueChanged follows
    // once on release and is forwarded as final.
    m_thumbnailSlider->setTracking(false);
    m_thumbnailSlider->setMaximumWidth(200);
    layout->setColumnMinimumWidth(7, 25);
    layout->setColumnStretch(7, 1);
    layout->setColumnMinimumWidth(8, 4);
    m_largeThumbnailsLabel = Helpers::addLabel(QString(), layout, 0, 9, 1, false);
    m_largeThumbnailsLabel->setProperty("style", "largeThumbnailsLabel");

    // The slider already holds its initial value here, so making the bar announces no size.
    connect(m_menuButton, &QPushButton::clicked, this, &ThumbnailListToolBar::onMenuButtonClicked);
    connect(m_thumbnailSlider, &QSlider::sliderMoved, this, &ThumbnailListToolBar::onThumbnailSizeChanging);
    connect(m_thumbnailSlider, &QSlider::valueChanged, this, &ThumbnailListToolBar::onThumbnailSizeChanged);
    connect(&m_delayTimer, &QTimer::timeout, this, &ThumbnailListToolBar::onDelayTimerTimeout);
}

ThumbnailListToolBar::~ThumbnailListToolBar() = default;

int ThumbnailListToolBar::thumbnailSize() const
{
    // During a drag this is still the value from before it, as tracking is off.
    return m_thumbnailSlider->value();
}

void ThumbnailListToolBar::setThumbnailSize(int size)
{
    {
        // Unblocked, a changed value would be announced twice, through onThumbnailSizeChanged and
        // by the emit below. The explicit emit also covers an unchanged value, for which the
        // slider sends nothing. With limits 160 and 400, a size of 500 gives 160, not 400.
        const QSignalBlocker blocker(m_thumbnailSlider);
        m_thumbnailSlider->setIntegerValue(size >= m_smallest && size <= m_largest ? size : m_smallest);
    }
    emit thumbnailSizeChanged(m_thumbnailSlider->value(), true);
}

void ThumbnailListToolBar::setCountText(const QString& text)
{
    m_countLabel->setText(text);
}

void ThumbnailListToolBar::startProgress(int delay)
{
    m_loading = true;
    m_statusLabel->setText(QString());
    // Drops text left from an earlier load, so the first timeout cannot show it.
    m_pendingText.clear();
    if (delay < 1) {
        m_countLabel->hide();
        m_busyIndicator->startAnimation();
        m_statusLabel->show();
    } else {
        // The count stays visible until the first timeout; a load that ends sooner never shows the
        // busy display. The timer repeats, which drives the later text refreshes.
        m_delayTimer.start(delay);
    }
}

void ThumbnailListToolBar::onDelayTimerTimeout()
{
    m_statusLabel->setText(m_pendingText);
    // Only the first timeout switches the display; later ones just renew the text. With a delay of
    // 1000 the text appears after 1000 ms and is then renewed every 100 ms.
    if (!m_busyIndicator->isAnimated()) {
        m_countLabel->hide();
        m_busyIndicator->startAnimation();
        m_statusLabel->show();
    }
    // After the delay the timer refreshes the text every 100 ms at most.
    if (m_delayTimer.interval() > 100)
        m_delayTimer.setInterval(100);
}

void ThumbnailListToolBar::setProgressText(const QString& text)
{
    // Text that arrives after stopProgress must not reach the hidden status label.
    if (!m_loading)
        return;
    if (m_delayTimer.isActive())
        m_pendingText = text;
    else
        m_statusLabel->setText(text);
}

void ThumbnailListToolBar::stopProgress()
{
    m_loading = false;
    // Must stop even when the delay has not run out, or a later timeout would bring up the busy
    // display with no load running.
    m_delayTimer.stop();
    m_statusLabel->setText(QString());
    m_pendingText.clear();
    m_busyIndicator->stopAnimation();
    m_statusLabel->hide();
    m_countLabel->show();
    m_countLabel->update();
}

bool ThumbnailListToolBar::showLoadState(int state, const QString& loadingText)
{
    if (state == 0) {
        // startProgress has to come first: it sets m_loading, without which setProgressText
        // ignores the text, and it clears the pending text.
        startProgress(1000);
        setProgressText(loadingText);
        return true;
    }
    if (state == 2) {
        stopProgress();
        return true;
    }
    return false;
}

void ThumbnailListToolBar::onMenuButtonClicked()
{
    // The rectangle is in the bar's coordinates; a receiver has to map it before using it as a
    // global menu position.
    emit menuButtonClicked(m_menuButton->geometry());
}

void ThumbnailListToolBar::onThumbnailSizeChanging(int value)
{
    emit thumbnailSizeChanged(value, false);
}

void ThumbnailListToolBar::onThumbnailSizeChanged(int value)
{
    emit thumbnailSizeChanged(value, true);
}

} // namespace Vistrel::Viewer::View
