/*
 * Keeps three actions for the life of the object and wraps them in a fresh QMenu at each popup, so
 * an enabled state set between popups shows the next time. A chosen action comes out as this
 * class's own signal, which lets a pane connect once and not care about the short-lived menu.
 */
#include <Viewer/View/Elements/ThumbnailListPopupMenu.h>

#include <QAction>
#include <QMenu>

namespace Vistrel::Viewer::View {

ThumbnailListPopupMenu::ThumbnailListPopupMenu(const QString& viewText, const QString& refreshText,
                                               const QString& abortText)
    : m_viewAction(new QAction(viewText, this)),
      m_refreshAction(new QAction(refreshText, this)),
      m_abortAction(new QAction(abortText, this))
{
    m_viewAction->setEnabled(false);
    m_abortAction->setEnabled(false);
    connect(m_viewAction, &QAction::triggered, this, &ThumbnailListPopupMenu::viewActionTriggered);
    connect(m_refreshAction, &QAction::triggered, this, &ThumbnailListPopupMenu::refreshActionTriggered);
    connect(m_abortAction, &QAction::triggered, this, &ThumbnailListPopupMenu::abortActionTriggered);
}

void ThumbnailListPopupMenu::popup(QWidget* parent, const QPoint& position, bool onlyEnabled)
{
    // QMenu::addAction does not take over an existing action, so the actions outlive this local
    // menu.
    QMenu menu(parent);
    const auto add = [&](QAction* action) {
        if (!onlyEnabled || action->isEnabled())
            menu.addAction(action);
    };
    add(m_viewAction);
    menu.addSeparator();
    add(m_refreshAction);
    add(m_abortAction);
    // Blocks in a nested event loop.
    menu.exec(position);
}

void ThumbnailListPopupMenu::setActionsEnabled(bool view, bool abort)
{
    m_viewAction->setEnabled(view);
    m_abortAction->setEnabled(abort);
}

} // namespace Vistrel::Viewer::View
