/*
 * Holds the actions behind the pane's menu button and turns their Qt signals into signals of its
 * own, so that the page never connects to a QAction. The page pushes the enabled and checked
 * states in beforehand, and popup only shows them.
 */
#include <Viewer/View/Rendering/SceneMenu.h>

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>

namespace Vistrel::Viewer::View::Rendering {

SceneMenu::SceneMenu()
    : m_antiAliasingAction(new QAction(tr("Anti-Aliasing"), this)),
      m_flipAction(new QAction(tr("Flip Texture Coordinates"), this)),
      m_screenshotAction(new QAction(tr("Screenshot..."), this))
{
    m_antiAliasingAction->setCheckable(true);
    // Set before toggled is connected, so building the menu reports no change.
    m_antiAliasingAction->setChecked(false);
    m_flipAction->setEnabled(false);
    m_screenshotAction->setEnabled(false);
    connect(m_antiAliasingAction, &QAction::toggled, this, &SceneMenu::antiAliasingOptionChanged);
    connect(m_flipAction, &QAction::triggered, this, &SceneMenu::flipTextureCoordinatesActionTriggered);
    connect(m_screenshotAction, &QAction::triggered, this, &SceneMenu::screenshotActionTriggered);
}

SceneMenu::~SceneMenu() = default;

bool SceneMenu::isAntiAliasingChecked() const
{
    return m_antiAliasingAction->isChecked();
}

void SceneMenu::setAntiAliasingChecked(bool checked)
{
    const QSignalBlocker blocker(m_antiAliasingAction);
    m_antiAliasingAction->setChecked(checked);
}

void SceneMenu::setFlipEnabled(bool enabled)
{
    m_flipAction->setEnabled(enabled);
}

void SceneMenu::setSceneState(bool hasScene, bool locked)
{
    // Both conditions are needed: a scene that is present but locked still leaves the action
    // disabled.
    m_screenshotAction->setEnabled(hasScene && !locked);
}

void SceneMenu::popup(QWidget* parent, const QPoint& globalPosition)
{
    // addAction takes no ownership of an existing action, so the actions outlast this local menu
    // and keep their states for the next popup.
    QMenu menu(parent);
    menu.addAction(m_antiAliasingAction);
    menu.addAction(m_flipAction);
    menu.addSeparator();
    menu.addAction(m_screenshotAction);
    menu.exec(globalPosition);
}

} // namespace Vistrel::Viewer::View::Rendering
