/*
 * Builds the button column and keeps it in step with the 3-D view in both directions. A click runs
 * a slot that asks the view for a mode, and the view's mode signals run slots that set the check
 * marks. Those slots use setChecked, which emits no clicked signal, so a reported mode is not sent
 * back as a new request. Full screen is only announced through fullScreenModeChanged, and the
 * Escape shortcut shares the button's path.
 */
#include <Viewer/View/Rendering/NavigationBar.h>

#include <Libraries/ViewerLibrary/View/Basics/ExtendedQGLViewer.h>

#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace Vistrel::Viewer::View::Rendering {

using Libraries::ViewerLibrary::View::Basics::NavigationModeType;
using Libraries::ViewerLibrary::View::Basics::TargetModeType;

NavigationBar::NavigationBar(QWidget* parent, Libraries::ViewerLibrary::View::Basics::ExtendedQGLViewer* view)
    : ScrollableNavigationBar(parent), m_view(view)
{
    // An explicit group is needed because the point light button sits in its own holder: the
    // automatic exclusion of radio buttons works only among siblings. It also keeps these three
    // apart from the navigation modes, so one of each set can be checked.
    auto* targetGroup = new QButtonGroup(parent);
    targetGroup->setExclusive(true);
    m_cameraButton = createRadioButton("cameraModeButton", tr("Manipulate camera"));
    m_objectButton = createRadioButton("objectModeButton", tr("Manipulate object (Ctrl)"));
    m_pointLightButton = createRadioButton("spotLightModeButton", tr("Manipulate point light source"));
    targetGroup->addButton(m_cameraButton);
    targetGroup->addButton(m_objectButton);
    targetGroup->addButton(m_pointLightButton);
    // The holder stays enabled when setPointLightModeEnabled disables the button inside it, and so
    // keeps its arrow cursor.
    m_pointLightHolder = new QWidget(parent);
    m_pointLightHolder->setCursor(Qt::ArrowCursor);
    auto* holderBox = new QVBoxLayout(m_pointLightHolder);
    holderBox->setContentsMargins(0, 0, 0, 0);
    m_pointLightButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    holderBox->addWidget(m_pointLightButton);
    addWidget(m_cameraButton);
    addWidget(m_objectButton);
    addWidget(m_pointLightHolder);
    markLastWidget();
    for (QRadioButton* button : {m_cameraButton, m_objectButton, m_pointLightButton})
        connect(button, &QRadioButton::clicked, this, &NavigationBar::onTargetModeButtonClicked);

    auto* navigationGroup = new QButtonGroup(parent);
    navigationGroup->setExclusive(true);
    m_rollButton = createRadioButton("rollButton", tr("Roll (Left mouse button)"));
    m_turnButton = createRadioButton("turnButton", tr("Turn (Shift + left mouse button)"));
    m_moveButton = createRadioButton("moveButton", tr("Move (Right mouse button)"));
    m_selectButton = createRadioButton("selectButton", tr("Select (Alt + left mouse button)"));
    m_zoomButton = createRadioButton("zoomButton", tr("Zoom (Wheel or middle mouse button)"));
    // The order here is also the order in which the buttons are added to the bar.
    for (QRadioButton* button : {m_rollButton, m_turnButton, m_moveButton, m_selectButton, m_zoomButton}) {
        navigationGroup->addButton(button);
        addWidget(button);
        connect(button, &QRadioButton::clicked, this, &NavigationBar::onNavigationModeButtonClicked);
    }
    markLastWidget();

    m_homeButton = createPushButton("homeButton", tr("Restore initial state"));
    connect(m_homeButton, &QPushButton::clicked, this, &NavigationBar::onHomePositionButtonClicked);
    addWidget(m_homeButton);

    // Checkable and in no group, so that it toggles.
    m_fullScreenButton = createRadioButton("fullScreenButton", tr("Full Screen Mode"));
    // With auto-exclusion left on, clicking the checked button would not uncheck it, and full
    // screen could not be left by the button.
    m_fullScreenButton->setAutoExclusive(false);
    connect(m_fullScreenButton, &QRadioButton::clicked, this, &NavigationBar::onFullScreenButtonClicked);
    addWidget(m_fullScreenButton);
    m_escapeShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), m_fullScreenButton, nullptr, nullptr,
                                     Qt::ApplicationShortcut);
    // The shortcut is application-wide, so it is enabled only during full screen and leaves Escape
    // to other widgets otherwise.
    m_escapeShortcut->setEnabled(false);
    connect(m_escapeShortcut, &QShortcut::activated, this, &NavigationBar::onFullScreenShortcutActivated);

    updateButtonSizes();

    // The bar can be built without a view; the slots that use m_view test it as well.
    if (m_view) {
        connect(m_view, &Libraries::ViewerLibrary::View::Basics::ExtendedQGLViewer::targetModeChanged, this,
                &NavigationBar::onTargetModeChanged);
        connect(m_view, &Libraries::ViewerLibrary::View::Basics::ExtendedQGLViewer::navigationModeChanged, this,
                &NavigationBar::onNavigationModeChanged);
    }
}

NavigationBar::~NavigationBar() = default;

void NavigationBar::setPointLightModeEnabled(bool enabled)
{
    m_pointLightButton->setEnabled(enabled);
    // Reads the button's real state, which is also disabled under a disabled parent, whatever the
    // argument says.
    if (!m_pointLightButton->isEnabled() && m_pointLightButton->isChecked()) {
        // setChecked does not emit clicked, so the view has to be told of the camera mode
        // separately.
        m_cameraButton->setChecked(true);
        if (m_view)
            m_view->setTargetMode(TargetModeType::Camera);
    }
}

void NavigationBar::onTargetModeButtonClicked()
{
    if (!m_view)
        return;
    // sender() identifies the button, so the slot works only when run by a signal; called directly
    // it finds a null sender and changes nothing.
    const QObject* button = sender();
    if (button == m_cameraButton)
        m_view->setTargetMode(TargetModeType::Camera);
    else if (button == m_objectButton)
        m_view->setTargetMode(TargetModeType::Object);
    else if (button == m_pointLightButton && !m_pointLightButton->isHidden())
        m_view->setTargetMode(TargetModeType::PointLight);
}

void NavigationBar::onNavigationModeButtonClicked()
{
    if (!m_view)
        return;
    const QObject* button = sender();
    if (button == m_rollButton)
        m_view->setNavigationMode(NavigationModeType::Roll);
    else if (button == m_turnButton)
        m_view->setNavigationMode(NavigationModeType::Turn);
    else if (button == m_moveButton)
        m_view->setNavigationMode(NavigationModeType::Move);
    else if (button == m_selectButton && !m_selectButton->isHidden())
        m_view->setNavigationMode(NavigationModeType::Select);
    else if (button == m_zoomButton)
        m_view->setNavigationMode(NavigationModeType::Zoom);
}

// Checking one button unchecks the others through the exclusive group. A mode without a button
// leaves the marks alone.
void NavigationBar::onTargetModeChanged(TargetModeType newTargetMode)
{
    switch (newTargetMode) {
    case TargetModeType::Camera: m_cameraButton->setChecked(true); break;
    case TargetModeType::Object: m_objectButton->setChecked(true); break;
    case TargetModeType::PointLight: m_pointLightButton->setChecked(true); break;
    default: break;
    }
}

// Also corrects the mark when the view reports another mode than the clicked one: if Select was
// clicked and Roll is reported, Roll ends up checked.
void NavigationBar::onNavigationModeChanged(NavigationModeType newNavigationMode)
{
    switch (newNavigationMode) {
    case NavigationModeType::Roll: m_rollButton->setChecked(true); break;
    case NavigationModeType::Turn: m_turnButton->setChecked(true); break;
    case NavigationModeType::Move: m_moveButton->setChecked(true); break;
    case NavigationModeType::Select: m_selectButton->setChecked(true); break;
    case NavigationModeType::Zoom: m_zoomButton->setChecked(true); break;
    default: break;
    }
}

void NavigationBar::onHomePositionButtonClicked()
{
    if (m_view)
        m_view->resetView();
}

void NavigationBar::onFullScreenButtonClicked()
{
    // Qt toggles the button before emitting clicked, so this is already the new state. Tooltip and
    // shortcut are set before the signal, so receivers find the bar up to date.
    const bool fullScreen = m_fullScreenButton->isChecked();
    m_fullScreenButton->setToolTip(fullScreen ? tr("Normal Mode (ESC)") : tr("Full Screen Mode"));
    m_escapeShortcut->setEnabled(fullScreen);
    emit fullScreenModeChanged(fullScreen);
}

void NavigationBar::onFullScreenShortcutActivated()
{
    // Must come before the call below, which reads the check mark: with the mark still set it
    // would announce full screen again. The call is made by hand because setChecked emits no
    // clicked signal.
    m_fullScreenButton->setChecked(false);
    onFullScreenButtonClicked();
}

} // namespace Vistrel::Viewer::View::Rendering
