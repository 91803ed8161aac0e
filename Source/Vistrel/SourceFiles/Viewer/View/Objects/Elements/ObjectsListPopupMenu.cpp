#include <Viewer/View/Objects/Elements/ObjectsListPopupMenu.h>

#include <QAction>
#include <QMenu>

namespace Vistrel::Viewer::View::Objects {

ObjectsListPopupMenu::ObjectsListPopupMenu()
    : m_viewAction(new QAction(tr("View"), this)),
      m_refreshAction(new QAction(tr("Refresh"), this)),
      m_abortAction(new QAction(tr("Abort"), this))
{
    m_viewAction->setEnabled(false);
    m_abortAction->setEnabled(false);
    connect(m_viewAction, &QAction::triggered, this, &ObjectsListPopupMenu::viewActionTriggered);
    connect(m_refreshAction, &QAction::triggered, this, &ObjectsListPopupMenu::refreshActionTriggered);
    connect(m_abortAction, &QAction::triggered, this, &ObjectsListPopupMenu::abortActionTriggered);
}

void ObjectsListPopupMenu::popup(QWidget* parent, const QPoint& position, bool onlyEnabled)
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

void ObjectsListPopupMenu::setActionsEnabled(bool view, bool abort)
{
    m_viewAction->setEnabled(view);
    m_abortAction->setEnabled(abort);
}

} // namespace Vistrel::Viewer::View::Objects
