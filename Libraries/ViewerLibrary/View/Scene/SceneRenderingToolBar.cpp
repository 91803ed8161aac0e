/*
 * Lays out the strip above the 3-D view and paces its progress display. A progress call goes to
 * the status dispatcher, whose signals come back to the progress slots here; these share
 * m_progressActive, m_pendingText and the delay timer. While the timer runs, a new text waits in
 * m_pendingText until the next timeout puts it on the label; without the timer it goes there at
 * once. Menu clicks and slider changes leave as the tool bar's own signals.
 */
#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingToolBar.h>

#include <Libraries/View/Helpers/WidgetFactory.h>
#include <Libraries/View/Status/StatusDispatcher.h>
#include <Libraries/View/Widgets/DoubleSlider.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <QGridLayout>
#include <QLabel>
#include <QVariant>

namespace Libraries::ViewerLibrary::View::Scene {

namespace Helpers = Libraries::View::Helpers;
using Libraries::View::Status::StatusDispatcher;
using Libraries::View::Widgets::DoubleSlider;

// The timer is a member that also has a parent: it is destroyed before the QWidget base and leaves
// the child list by itself, so it is not deleted twice.
SceneRenderingToolBar::SceneRenderingToolBar()
    : QWidget(nullptr), m_delayTimer(this), m_statusDispatcher(new StatusDispatcher(this))
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 6, 0, 4);
    layout->setHorizontalSpacing(2);

    // Even columns hold the widgets, odd ones are gaps. Columns 6 and 10 share the spare width, so
    // the progress text and the slider grow with the window, the slider to 150 pixels at most.
    m_menuButton = Helpers::addPushButton(QString(), layout, 0, 0, 1);
    m_menuButton->setProperty("style", "menuButtonDefault");
    m_menuButton->setToolTip(tr("Show menu"));
    layout->setColumnMinimumWidth(1, 6);
    m_sceneNameLabel = Helpers::addElideLabel(Qt::ElideRight, layout, 0, 2, 1, true);
    layout->setColumnMinimumWidth(3, 1);
    m_progressIndicator = new Libraries::View::Widgets::ProgressIndicator;
    m_progressIndicator->setColor(QColor(255, 255, 255, 255));
    layout->addWidget(m_progressIndicator, 0, 4);
    layout->setColumnMinimumWidth(5, 2);
    m_progressLabel = Helpers::addElideLabel(Qt::ElideRight, layout, 0, 6, 1, false);
    layout->setColumnStretch(6, 1);
    layout->setColumnMinimumWidth(7, 10);
    Helpers::addLabel(tr("Exposure:"), layout, 0, 8, 1, false);
    layout->setColumnMinimumWidth(9, 7);
    m_exposureSlider = Helpers::addDoubleSlider(0.0, 2.0, 0.01, 0.1, 1.0, layout, 0, 10, 1);
    m_exposureSlider->setMaximumWidth(150);
    layout->setColumnMinimumWidth(10, 50);
    layout->setColumnStretch(10, 1);
    layout->setColumnMinimumWidth(11, 6);
    Helpers::addSliderSpinBox(m_exposureSlider, 2, layout, 0, 12);
    layout->setColumnMinimumWidth(13, 2);

    connect(m_menuButton, &QPushButton::clicked, this, &SceneRenderingToolBar::onMenuButtonClicked);
    connect(m_exposureSlider, &DoubleSlider::sliderValueChanged, this, &SceneRenderingToolBar::exposureChanged);
    connect(&m_delayTimer, &QTimer::timeout, this, &SceneRenderingToolBar::onDelayTimerTimeout);
    connect(m_statusDispatcher, &StatusDispatcher::progressStarted, this, &SceneRenderingToolBar::onProgressStarted);
    connect(m_statusDispatcher, &StatusDispatcher::progressTextChanged, this,
            &SceneRenderingToolBar::onProgressTextChanged);
    connect(m_statusDispatcher, &StatusDispatcher::progressStopped, this, &SceneRenderingToolBar::onProgressStopped);
}

SceneRenderingToolBar::~SceneRenderingToolBar() = default;

void SceneRenderingToolBar::startProgress(int id, int delayMilliseconds)
{
    m_statusDispatcher->startProgress(id, delayMilliseconds);
}

void SceneRenderingToolBar::setProgressText(int id, QString text)
{
    m_statusDispatcher->setProgressText(id, std::move(text));
}

void SceneRenderingToolBar::stopProgress(int id)
{
    m_statusDispatcher->stopProgress(id);
}

double SceneRenderingToolBar::exposure() const
{
    return m_exposureSlider->doubleValue();
}

void SceneRenderingToolBar::setExposure(double exposure)
{
    m_exposureSlider->setDoubleValue(exposure);
}

void SceneRenderingToolBar::setSceneName(QString name)
{
    m_sceneNameLabel->setText(name);
}

// With a delay of 1000 ms the first timeout comes after one second, shows the last text received
// and starts the indicator; the interval then drops to 100 ms and the repeating timer carries
// later texts over. A delay of 50 ms keeps its interval.
void SceneRenderingToolBar::onDelayTimerTimeout()
{
    m_progressLabel->setText(m_pendingText);
    if (!m_progressIndicator->isAnimated())
        m_progressIndicator->startAnimation();
    // After the delay the timer refreshes the text every 100 ms at most.
    if (m_delayTimer.interval() > 100)
        m_delayTimer.setInterval(100);
}

void SceneRenderingToolBar::onMenuButtonClicked()
{
    emit menuButtonClicked(m_menuButton->geometry());
}

// start() sets the interval anew, which the previous progress may have left at 100 ms, so the
// whole delay applies again. Below 1 ms the timer stays off and texts go straight to the label.
void SceneRenderingToolBar::onProgressStarted(int delayMilliseconds)
{
    m_progressActive = true;
    m_progressLabel->clear();
    m_pendingText.clear();
    if (delayMilliseconds < 1)
        m_progressIndicator->startAnimation();
    else
        m_delayTimer.start(delayMilliseconds);
}

void SceneRenderingToolBar::onProgressTextChanged(QString progressText)
{
    // A text that arrives after the stop must not reappear on the cleared label.
    if (!m_progressActive)
        return;
    if (m_delayTimer.isActive())
        m_pendingText = std::move(progressText);
    else
        m_progressLabel->setText(progressText);
}

void SceneRenderingToolBar::onProgressStopped()
{
    m_progressActive = false;
    // The timer repeats; left running, it would start the indicator again at its next timeout.
    m_delayTimer.stop();
    m_progressLabel->clear();
    m_pendingText.clear();
    m_progressIndicator->stopAnimation();
}

} // namespace Libraries::ViewerLibrary::View::Scene
