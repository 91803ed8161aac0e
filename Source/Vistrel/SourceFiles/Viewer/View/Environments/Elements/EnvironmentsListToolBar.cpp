#include <Viewer/View/Environments/Elements/EnvironmentsListToolBar.h>

#include <Libraries/View/Helpers/WidgetFactory.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVariant>

namespace Vistrel::Viewer::View::Environments {

namespace Helpers = Libraries::View::Helpers;
using Libraries::View::Widgets::IntegerSlider;
using Libraries::View::Widgets::ProgressIndicator;

namespace {

constexpr int kSmallest = 160;
constexpr int kLargest = 400;

} // namespace

EnvironmentsListToolBar::EnvironmentsListToolBar() : QWidget(nullptr), m_delayTimer(this)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 12, 13, 0);
    layout->setHorizontalSpacing(2);

    m_menuButton = Helpers::addPushButton(QString(), layout, 0, 0, 1);
    m_menuButton->setProperty("style", "menuButton");
    m_menuButton->setToolTip(tr("Show menu"));
    layout->setColumnMinimumWidth(1, 9);
    m_busyIndicator = new ProgressIndicator;
    m_busyIndicator->setColor(QColor(255, 255, 255, 255));
    layout->addWidget(m_busyIndicator, 0, 2);
    // The count and the status overlap; the loading state picks one.
    m_countLabel = Helpers::addElideLabel(Qt::ElideRight, layout, 0, 2, 3, true);
    layout->setColumnMinimumWidth(3, 2);
    m_statusLabel = Helpers::addElideLabel(Qt::ElideRight, layout, 0, 4, 1, false);
    m_statusLabel->hide();
    layout->setColumnStretch(4, 1);
    m_smallThumbnailsLabel = Helpers::addLabel(QString(), layout, 0, 5, 1, false);
    m_smallThumbnailsLabel->setProperty("style", "smallThumbnailsLabel");
    layout->setColumnMinimumWidth(6, 2);
    m_thumbnailSlider = Helpers::addIntegerSlider(kSmallest, kLargest, 1, 10, 280, layout, 0, 7, 1);
    m_thumbnailSlider->setTracking(false);
    m_thumbnailSlider->setMaximumWidth(200);
    layout->setColumnMinimumWidth(7, 25);
    layout->setColumnStretch(7, 1);
    layout->setColumnMinimumWidth(8, 4);
    m_largeThumbnailsLabel = Helpers::addLabel(QString(), layout, 0, 9, 1, false);
    m_largeThumbnailsLabel->setProperty("style", "largeThumbnailsLabel");

    connect(m_menuButton, &QPushButton::clicked, this, &EnvironmentsListToolBar::onMenuButtonClicked);
    connect(m_thumbnailSlider, &QSlider::sliderMoved, this, &EnvironmentsListToolBar::onThumbnailSizeChanging);
    connect(m_thumbnailSlider, &QSlider::valueChanged, this, &EnvironmentsListToolBar::onThumbnailSizeChanged);
    connect(&m_delayTimer, &QTimer::timeout, this, &EnvironmentsListToolBar::onDelayTimerTimeout);
}

EnvironmentsListToolBar::~EnvironmentsListToolBar() = default;

int EnvironmentsListToolBar::thumbnailSize() const
{
    return m_thumbnailSlider->value();
}

void EnvironmentsListToolBar::setThumbnailSize(int size)
{
    {
        const QSignalBlocker blocker(m_thumbnailSlider);
        m_thumbnailSlider->setIntegerValue(size >= kSmallest && size <= kLargest ? size : kSmallest);
    }
    emit thumbnailSizeChanged(m_thumbnailSlider->value(), true);
}

void EnvironmentsListToolBar::setCountText(const QString& text)
{
    m_countLabel->setText(text);
}

QString EnvironmentsListToolBar::countText(int count)
{
    // The context is spelt out in each call: the catalogue tool reads only
    // literal contexts.
    if (count <= 0)
        return QCoreApplication::translate("Vistrel::Viewer::View::Environments::EnvironmentsListView",
                                           "No environments");
    if (count == 1)
        return QCoreApplication::translate("Vistrel::Viewer::View::Environments::EnvironmentsListView",
                                           "%1 environment")
            .arg(count);
    return QCoreApplication::translate("Vistrel::Viewer::View::Environments::EnvironmentsListView", "%1 environments")
        .arg(count);
}

void EnvironmentsListToolBar::startProgress(int delay)
{
    m_loading = true;
    m_statusLabel->setText(QString());
    m_pendingText.clear();
    if (delay < 1) {
        m_countLabel->hide();
        m_busyIndicator->startAnimation();
        m_statusLabel->show();
    } else {
        m_delayTimer.start(delay);
    }
}

void EnvironmentsListToolBar::onDelayTimerTimeout()
{
    m_statusLabel->setText(m_pendingText);
    if (!m_busyIndicator->isAnimated()) {
        m_countLabel->hide();
        m_busyIndicator->startAnimation();
        m_statusLabel->show();
    }
    // After the delay the timer refreshes the text every 100 ms at most.
    if (m_delayTimer.interval() > 100)
        m_delayTimer.setInterval(100);
}

void EnvironmentsListToolBar::setProgressText(const QString& text)
{
    if (!m_loading)
        return;
    if (m_delayTimer.isActive())
        m_pendingText = text;
    else
        m_statusLabel->setText(text);
}

void EnvironmentsListToolBar::stopProgress()
{
    m_loading = false;
    m_delayTimer.stop();
    m_statusLabel->setText(QString());
    m_pendingText.clear();
    m_busyIndicator->stopAnimation();
    m_statusLabel->hide();
    m_countLabel->show();
    m_countLabel->update();
}

void EnvironmentsListToolBar::onMenuButtonClicked()
{
    emit menuButtonClicked(m_menuButton->geometry());
}

void EnvironmentsListToolBar::onThumbnailSizeChanging(int value)
{
    emit thumbnailSizeChanged(value, false);
}

void EnvironmentsListToolBar::onThumbnailSizeChanged(int value)
{
    emit thumbnailSizeChanged(value, true);
}

} // namespace Vistrel::Viewer::View::Environments
