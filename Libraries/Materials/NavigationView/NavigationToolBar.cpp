/*
 * Lays out one row of navigation buttons, labels, a thumbnail slider and background buttons, and
 * turns user input into signals. It decides nothing about navigation itself: its state is set from
 * outside through setNavigationEnabled(), showLevel(), hideLevel() and setCountText(). Progress
 * comes from the status dispatcher and runs from started through text changes to stopped, with a
 * timer that holds back the display so that an operation ending within the delay shows nothing.
 */
#include <Libraries/Materials/NavigationView/NavigationToolBar.h>

#include <Libraries/View/Helpers/WidgetFactory.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/View/Widgets/ProgressIndicator.h>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVariant>

namespace Libraries::Materials::NavigationView {

using Libraries::Materials::MaterialListViews::BackgroundColorType;
using Libraries::Materials::MaterialListViews::BackgroundImageType;
using Libraries::Materials::MaterialListViews::NavigationType;
using Libraries::View::Widgets::ProgressIndicator;

namespace {

constexpr int kMinimumThumbnailSize = 100;
constexpr int kMaximumThumbnailSize = 256;
// Midway between the limits: (100 + 256) / 2 = 178.
constexpr int kDefaultThumbnailSize = 178;

// The button has no parent yet; adding it to the bar's grid gives it one, and with it an owner. It
// takes no focus, so a click leaves the keyboard with the widget that had it.
QPushButton* styledButton(const char* style, const QString& toolTip, bool checkable)
{
    auto* button = new QPushButton();
    button->setProperty("style", style);
    button->setToolTip(toolTip);
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

NavigationToolBar::NavigationToolBar(QWidget* parent) : QWidget(parent)
{
    setProperty("style", "navigationToolBar");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 13, 0);
    grid->setHorizontalSpacing(2);

    m_backButton = styledButton("backNavigationButton", tr("Back"), false);
    m_forwardButton = styledButton("forwardNavigationButton", tr("Forward"), false);
    m_upButton = styledButton("upNavigationButton", tr("Up to the folder"), false);
    grid->addWidget(m_backButton, 0, 0);
    grid->addWidget(m_forwardButton, 0, 1);
    grid->addWidget(m_upButton, 0, 2);
    // Columns 3, 6, 10 and 14 stay empty and act as gaps of at least 9 pixels between the groups.
    grid->setColumnMinimumWidth(3, 9);

    m_levelSeparator = new QLabel();
    m_levelSeparator->setProperty("style", "pathSeparator");
    grid->addWidget(m_levelSeparator, 0, 4);
    m_levelLabel = Libraries::View::Helpers::addElideLabel(Qt::ElideMiddle, grid, 0, 5, 1, true);
    grid->setColumnMinimumWidth(6, 9);
    m_progressIndicator = new ProgressIndicator();
    grid->addWidget(m_progressIndicator, 0, 7);
    m_countLabel = Libraries::View::Helpers::addElideLabel(Qt::ElideRight, grid, 0, 8, 1, false);
    m_progressLabel = Libraries::View::Helpers::addElideLabel(Qt::ElideRight, grid, 0, 9, 1, false);
    // This column takes the spare width, which pushes the slider and the background buttons
    // towards the right edge.
    grid->setColumnStretch(9, 1);
    grid->setColumnMinimumWidth(10, 9);

    auto* small = new QLabel();
    small->setProperty("style", "smallThumbnailsLabel");
    grid->addWidget(small, 0, 11);
    m_thumbnailSlider = Libraries::View::Helpers::addIntegerSlider(kMinimumThumbnailSize, kMaximumThumbnailSize, 1, 10,
                                                                   kDefaultThumbnailSize, grid, 0, 12, 1);
    // With tracking off, valueChanged waits until the handle is released while sliderMoved follows
    // the drag. Dragging from 178 to 200 thus reports passing sizes with false and then 200 once
    // with true.
    m_thumbnailSlider->setTracking(false);
    m_thumbnailSlider->setMaximumWidth(200);
    auto* large = new QLabel();
    large->setProperty("style", "largeThumbnailsLabel");
    grid->addWidget(large, 0, 13);
    grid->setColumnMinimumWidth(14, 9);

    m_darkBackgroundButton = styledButton("darkBackgroundButton", tr("Dark background"), true);
    m_lightBackgroundButton = styledButton("lightBackgroundButton", tr("Light background"), true);
    m_checkerboardButton = styledButton("checkerboardBackgroundButton", tr("Checkerboard behind the thumbnails"), true);
    grid->addWidget(m_darkBackgroundButton, 0, 15);
    grid->addWidget(m_lightBackgroundButton, 0, 16);
    grid->addWidget(m_checkerboardButton, 0, 17);

    // The handlers do not run for the initial state, so the checked button and the matching white
    // indicator are set by hand.
    m_darkBackgroundButton->setChecked(true);
    m_progressIndicator->setColor(QColor(255, 255, 255, 255));
    setNavigationEnabled(false, false, false);
    hideLevel();

    // Repeating, because the same timer first waits out the delay and then keeps refreshing the
    // text.
    m_delayTimer.setSingleShot(false);
    connect(&m_delayTimer, &QTimer::timeout, this, &NavigationToolBar::onDelayTimerTimeout);
    for (QPushButton* button : {m_backButton, m_forwardButton, m_upButton})
        connect(button, &QPushButton::clicked, this, &NavigationToolBar::onNavigationButtonClicked);
    connect(m_thumbnailSlider, &QSlider::sliderMoved, this, &NavigationToolBar::onThumbnailSizeChanging);
    connect(m_thumbnailSlider, &QSlider::valueChanged, this, &NavigationToolBar::onThumbnailSizeChanged);
    connect(m_darkBackgroundButton, &QPushButton::clicked, this, &NavigationToolBar::onBackgroundColorChanged);
    connect(m_lightBackgroundButton, &QPushButton::clicked, this, &NavigationToolBar::onBackgroundColorChanged);
    connect(m_checkerboardButton, &QPushButton::clicked, this, &NavigationToolBar::onBackgroundImageChanged);
    connect(&m_statusDispatcher, &Libraries::View::Status::StatusDispatcher::progressStarted, this,
            &NavigationToolBar::onProgressStarted);
    connect(&m_statusDispatcher, &Libraries::View::Status::StatusDispatcher::progressTextChanged, this,
            &NavigationToolBar::onProgressTextChanged);
    connect(&m_statusDispatcher, &Libraries::View::Status::StatusDispatcher::progressStopped, this,
            &NavigationToolBar::onProgressStopped);
}

NavigationToolBar::~NavigationToolBar() = default;

void NavigationToolBar::setNavigationEnabled(bool back, bool forward, bool up)
{
    m_backButton->setEnabled(back);
    m_forwardButton->setEnabled(forward);
    m_upButton->setEnabled(up);
}

void NavigationToolBar::showLevel(const QString& name)
{
    m_levelLabel->setText(name);
    m_levelLabel->show();
    m_levelSeparator->show();
}

void NavigationToolBar::hideLevel()
{
    m_levelLabel->setText(QString());
    m_levelLabel->hide();
    m_levelSeparator->hide();
}

void NavigationToolBar::setCountText(const QString& text)
{
    m_countLabel->setText(text);
}

void NavigationToolBar::onNavigationButtonClicked()
{
    // sender() tells the three buttons apart, so this slot has to be reached through a signal
    // connection.
    const QObject* button = sender();
    if (button == m_backButton)
        emit navigationButtonClicked(NavigationType::Back);
    else if (button == m_forwardButton)
        emit navigationButtonClicked(NavigationType::Forward);
    else if (button == m_upButton)
        emit navigationButtonClicked(NavigationType::Up);
}

void NavigationToolBar::onThumbnailSizeChanging(int value)
{
    emit thumbnailSizeChanged(value, false);
}

void NavigationToolBar::onThumbnailSizeChanged(int value)
{
    emit thumbnailSizeChanged(value, true);
}

void NavigationToolBar::onBackgroundColorChanged()
{
    const int color = sender() == m_lightBackgroundButton ? MaterialListViews::LightBackgroundColor
                                                          : MaterialListViews::DarkBackgroundColor;
    m_backgroundColor = color;
    // The click has already toggled the button, so clicking the active one has just unchecked it.
    // Setting both leaves exactly one checked, and setChecked() does not emit clicked, so the slot
    // is not entered again.
    m_darkBackgroundButton->setChecked(color != MaterialListViews::LightBackgroundColor);
    m_lightBackgroundButton->setChecked(color == MaterialListViews::LightBackgroundColor);
    // The indicator stays visible on either background.
    m_progressIndicator->setColor(color == MaterialListViews::LightBackgroundColor ? QColor(0, 0, 0, 255)
                                                                                   : QColor(255, 255, 255, 255));
    emit backgroundColorChanged(static_cast<BackgroundColorType>(color));
}

void NavigationToolBar::onBackgroundImageChanged()
{
    // The click has toggled the button before this runs, so isChecked() gives the new state.
    const int image = m_checkerboardButton->isChecked() ? MaterialListViews::CheckerboardBackgroundImage
                                                        : MaterialListViews::NoBackgroundImage;
    m_backgroundImage = image;
    m_checkerboardButton->setChecked(image == MaterialListViews::CheckerboardBackgroundImage);
    emit backgroundImageChanged(static_cast<BackgroundImageType>(image));
}

void NavigationToolBar::onProgressStarted(int delayMilliseconds)
{
    m_progressRunning = true;
    m_progressLabel->clear();
    m_pendingProgressText.clear();
    // Without a delay the timer is not started here, and text can go directly to the label. With
    // 500 ms, an operation that ends after 300 ms shows neither animation nor text.
    if (delayMilliseconds < 1)
        m_progressIndicator->startAnimation();
    else
        m_delayTimer.start(delayMilliseconds);
}

void NavigationToolBar::onDelayTimerTimeout()
{
    // Each tick copies the newest text, so several changes between two ticks cost one label
    // update.
    m_progressLabel->setText(m_pendingProgressText);
    if (!m_progressIndicator->isAnimated())
        m_progressIndicator->startAnimation();
    // From now on the text is refreshed every 100 ms until progress stops.
    if (m_delayTimer.interval() > 100)
        m_delayTimer.setInterval(100);
}

void NavigationToolBar::onProgressTextChanged(QString progressText)
{
    // Text that arrives after the stop is dropped; with the timer idle it would otherwise go
    // straight to the label and stay there.
    if (!m_progressRunning)
        return;
    // After a delayed start the timer stays active until progress stops, so the text waits for the
    // next tick.
    if (m_delayTimer.isActive())
        m_pendingProgressText = progressText;
    else
        m_progressLabel->setText(progressText);
}

void NavigationToolBar::onProgressStopped()
{
    m_progressRunning = false;
    // Being a repeating timer, it would start the animation again at its next tick if it were left
    // running.
    m_delayTimer.stop();
    m_progressLabel->clear();
    m_pendingProgressText.clear();
    m_progressIndicator->stopAnimation();
}

} // namespace Libraries::Materials::NavigationView
