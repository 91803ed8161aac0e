#include <Viewer/View/Environments/Elements/EnvironmentsListPopupMenu.h>

#include <QAction>
#include <QMenu>

namespace Vistrel::Viewer::View::Environments {

EnvironmentsListPopupMenu::EnvironmentsListPopupMenu()
    : m_viewAction(new QAction(tr("View"), this)),
      m_refreshAction(new QAction(tr("Refresh"), this)),
      m_abortAction(new QAction(tr("Abort"), this))
{
    m_viewAction->setEnabled(false);
    m_abortAction->setEnabled(false);
    connect(m_viewAction, &QAction::triggered, this, &EnvironmentsListPopupMenu::viewActionTriggered);
    connect(m_refreshAction, &QAction::triggered, this, &EnvironmentsListPopupMenu::refreshActionTriggered);
    connect(m_abortAction, &QAction::triggered, this, &EnvironmentsListPopupMenu::abortActionTriggered);
}

void EnvironmentsListPopupMenu::popup(QWidget* parent, const QPoint& position, bool onlyEnabled)
{
    QMenu menu(parent);
    const auto add = [&](QAction* action) {
        if (!onlyEnabled || action->isEnabled())
            menu.addAction(action);
    };
    add(m_viewAction);
    menu.addSeparator();
    add(m_refreshAction);
    add(m_abortAction);
    menu.exec(position);
}

void EnvironmentsListPopupMenu::setActionsEnabled(bool view, bool abort)
{
    m_viewAction->setEnabled(view);
    m_abortAction->setEnabled(abort);
}

} // namespace Vistrel::Viewer::View::Environments
