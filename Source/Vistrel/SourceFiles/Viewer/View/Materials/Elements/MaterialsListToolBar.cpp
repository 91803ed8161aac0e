/*
 * Shows either the item count or a busy display, and turns button and slider input into signals.
 * startProgress() begins a load, setProgressText() feeds it text and stopProgress() brings the
 * count back. One repeating timer first delays the busy display and then paces its text updates,
 * with m_pendingText holding the newest text between ticks. Slider moves are announced as passing
 * sizes, settled values as final ones.
 */
#include <Viewer/View/Materials/Elements/MaterialsListToolBar.h>

#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <QVariant>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace Vistrel::Viewer::View::Materials {

using Libraries::View::Widgets::ElideLabel;
using Libraries::View::Widgets::IntegerSlider;
using Libraries::View::Widgets::ProgressIndicator;

namespace {

// These bounds serve both as the slider's range and as the test for sizes given to
// setThumbnailSize().
constexpr int minimumThumbnailSize = 100;
constexpr int maximumThumbnailSize = 256;

ElideLabel* textLabel(bool bold)
{
    auto* label = new ElideLabel(Qt::ElideRight);
    label->setProperty("style", "textLabel");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (bold) {
        // QWidget hands out its font read-only, so a copy is changed and set back.
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

} // namespace

MaterialsListToolBar::MaterialsListToolBar()
    : m_menuButton(new QPushButton()),
      m_upButton(new QPushButton()),
      m_countLabel(textLabel(true)),
      m_statusLabel(textLabel(false)),
      m_progressIndicator(new ProgressIndicator()),
      m_thumbnailSlider(new IntegerSlider(minimumThumbnailSize, maximumThumbnailSize, 1, 10, 178, Qt::Horizontal)),
      m_smallThumbnailsLabel(new QLabel()),
      m_largeThumbnailsLabel(new QLabel())
{
    m_menuButton->setProperty("style", "menuButton");
    m_menuButton->setToolTip(tr("Show menu"));
    m_upButton->setProperty("style", "upNavigationButton");
    m_upButton->setToolTip(tr("Navigate one level up"));
    m_upButton->setEnabled(false);
    m_progressIndicator->setColor(QColor(255, 255, 255, 255));
    m_statusLabel->hide();
    // A count or "Loading..." is never cut in any language: the slider gives
    // up its room first.
    m_countLabel->setWholeTextCharacters(24);
    m_statusLabel->setWholeTextCharacters(24);
    // Without tracking, a drag sends only sliderMoved, and valueChanged follows on release. This
    // is what separates passing sizes from final ones in the two slots below; with tracking on,
    // each step of a drag would also be announced as final.
    m_thumbnailSlider->setTracking(false);
    m_thumbnailSlider->setMaximumWidth(200);
    m_smallThumbnailsLabel->setAlignment(Qt::AlignRight);
    m_smallThumbnailsLabel->setProperty("style", "smallThumbnailsLabel");
    m_largeThumbnailsLabel->setAlignment(Qt::AlignRight);
    m_largeThumbnailsLabel->setProperty("style", "largeThumbnailsLabel");

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 13, 0);
    grid->setHorizontalSpacing(2);
    grid->addWidget(m_menuButton, 0, 0);
    grid->setColumnMinimumWidth(1, 2);
    grid->addWidget(m_upButton, 0, 2);
    grid->setColumnMinimumWidth(3, 9);
    grid->addWidget(m_progressIndicator, 0, 4);
    // Spans columns 4 to 6, the same cells as the indicator and the status text. The two displays
    // take turns there, so showing one goes with hiding or stopping the other.
    grid->addWidget(m_countLabel, 0, 4, 1, 3);
    grid->setColumnMinimumWidth(5, 2);
    grid->addWidget(m_statusLabel, 0, 6);
    grid->setColumnStretch(6, 1);
    grid->addWidget(m_smallThumbnailsLabel, 0, 7);
    grid->setColumnMinimumWidth(8, 2);
    grid->addWidget(m_thumbnailSlider, 0, 9);
    grid->setColumnMinimumWidth(9, 25);
    grid->setColumnStretch(9, 1);
    grid->setColumnMinimumWidth(10, 4);
    grid->addWidget(m_largeThumbnailsLabel, 0, 11);

    // Has to repeat: the first tick reveals the busy display, and later ticks refresh its text
    // until stopProgress().
    m_delayTimer.setSingleShot(false);
    connect(&m_delayTimer, &QTimer::timeout, this, &MaterialsListToolBar::onDelayTimerTimeout);
    connect(m_menuButton, &QPushButton::clicked, this, &MaterialsListToolBar::onMenuButtonClicked);
    connect(m_upButton, &QPushButton::clicked, this, &MaterialsListToolBar::onNavigationButtonClicked);
    connect(m_thumbnailSlider, &QSlider::sliderMoved, this, &MaterialsListToolBar::onThumbnailSizeChanging);
    connect(m_thumbnailSlider, &QSlider::valueChanged, this, &MaterialsListToolBar::onThumbnailSizeChanged);
}

// With a delay of 1000 the count stays visible for the first second, and a stopProgress() within
// that time means the busy display never appears. With 0 the display is swapped at once and the
// timer is not started, so later texts go straight to the label.
void MaterialsListToolBar::startProgress(int delay)
{
    m_loading = true;
    m_statusLabel->clear();
    m_pendingText.clear();
    if (delay < 1) {
        m_countLabel->hide();
        m_progressIndicator->startAnimation();
        m_statusLabel->show();
    } else {
        m_delayTimer.start(delay);
    }
}

void MaterialsListToolBar::setProgressText(const QString& text)
{
    // Text that arrives outside a load is dropped, so startProgress() has to come first.
    if (!m_loading)
        return;
    // While the timer runs, only the newest text is kept and the next tick shows it, however often
    // this is called.
    if (m_delayTimer.isActive())
        m_pendingText = text;
    else
        m_statusLabel->setText(text);
}

void MaterialsListToolBar::onDelayTimerTimeout()
{
    m_statusLabel->setText(m_pendingText);
    // True only on the first tick of a delayed load; later ticks just update the text.
    if (!m_progressIndicator->isAnimated()) {
        m_countLabel->hide();
        m_progressIndicator->startAnimation();
        m_statusLabel->show();
    }
    // The start delay has done its work, so 1000 becomes 100 for the text updates. A delay already
    // at or below 100, such as 50, is kept.
    if (m_delayTimer.interval() > 100)
        m_delayTimer.setInterval(100);
}

void MaterialsListToolBar::stopProgress()
{
    m_loading = false;
    // A tick after this point would hide the count and start the busy display again.
    m_delayTimer.stop();
    m_statusLabel->clear();
    m_pendingText.clear();
    m_progressIndicator->stopAnimation();
    m_statusLabel->hide();
    m_countLabel->show();
}

void MaterialsListToolBar::setCountText(const QString& text)
{
    // The label may be hidden by a load; the new text then shows once stopProgress() reveals it.
    m_countLabel->setText(text);
}

void MaterialsListToolBar::setThumbnailSize(int size)
{
    {
        // The slider's own valueChanged is held back so that the size is announced once, by the
        // emit below. That emit also covers a slider already at the value, where valueChanged
        // would not come. For example, 0 is out of range, so the slider goes to 100 and 100 is
        // announced.
        const QSignalBlocker blocker(m_thumbnailSlider);
        m_thumbnailSlider->setValue(size >= minimumThumbnailSize && size <= maximumThumbnailSize ? size
                                                                                                 : minimumThumbnailSize);
    }
    emit thumbnailSizeChanged(m_thumbnailSlider->value(), true);
}

int MaterialsListToolBar::thumbnailSize() const
{
    // During a drag this is still the last settled value, since tracking is off.
    return m_thumbnailSlider->value();
}

void MaterialsListToolBar::setUpNavigationEnabled(bool enabled)
{
    m_upButton->setEnabled(enabled);
}

void MaterialsListToolBar::onMenuButtonClicked()
{
    // The geometry is relative to the tool bar, so receivers have to map it from there to reach
    // global coordinates.
    emit menuButtonClicked(m_menuButton->geometry());
}

void MaterialsListToolBar::onNavigationButtonClicked()
{
    // sender() is null when the slot is called directly, and then nothing is announced.
    if (sender() == m_upButton)
        emit navigationButtonClicked(Libraries::Materials::MaterialListViews::NavigationType::Up);
}

void MaterialsListToolBar::onThumbnailSizeChanging(int value)
{
    emit thumbnailSizeChanged(value, false);
}

void MaterialsListToolBar::onThumbnailSizeChanged(int value)
{
    emit thumbnailSizeChanged(value, true);
}

} // namespace Vistrel::Viewer::View::Materials
