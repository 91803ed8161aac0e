/*
 * Holds four long-lived actions and builds a new QMenu from them for each popup. Enabled states
 * set between popups therefore persist, and triggers are passed on as the object's own signals.
 */
#include <Viewer/View/Materials/Elements/MaterialsListPopupMenu.h>

#include <QAction>
#include <QMenu>

namespace Vistrel::Viewer::View::Materials {

MaterialsListPopupMenu::MaterialsListPopupMenu()
    : m_openAction(new QAction(tr("Open"), this)),
      m_upAction(new QAction(tr("Up"), this)),
      m_refreshAction(new QAction(tr("Refresh"), this)),
      m_abortAction(new QAction(tr("Abort"), this))
{
    // Refresh alone starts enabled; the others wait for setActionsEnabled() or setUpEnabled().
    m_openAction->setEnabled(false);
    m_upAction->setEnabled(false);
    m_abortAction->setEnabled(false);
    connect(m_openAction, &QAction::triggered, this, &MaterialsListPopupMenu::openActionTriggered);
    connect(m_upAction, &QAction::triggered, this, &MaterialsListPopupMenu::upActionTriggered);
    connect(m_refreshAction, &QAction::triggered, this, &MaterialsListPopupMenu::refreshActionTriggered);
    connect(m_abortAction, &QAction::triggered, this, &MaterialsListPopupMenu::abortActionTriggered);
}

void MaterialsListPopupMenu::popup(QWidget* parent, const QPoint& position, bool onlyEnabled)
{
    // The menu lives only for this call. The actions belong to this object, so they outlive it.
    QMenu menu(parent);
    const auto add = [&](QAction* action) {
        if (!onlyEnabled || action->isEnabled())
            menu.addAction(action);
    };
    add(m_openAction);
    add(m_upAction);
    // QMenu collapses a leading separator by default, so a menu left with Refresh alone shows no
    // stray line.
    menu.addSeparator();
    add(m_refreshAction);
    add(m_abortAction);
    menu.exec(position);
}

void MaterialsListPopupMenu::setActionsEnabled(bool open, bool abort)
{
    m_openAction->setEnabled(open);
    m_abortAction->setEnabled(abort);
}

void MaterialsListPopupMenu::setUpEnabled(bool enabled)
{
    m_upAction->setEnabled(enabled);
}

} // namespace Vistrel::Viewer::View::Materials
