#pragma once
// The environment list's popup menu: View, Refresh and Abort.

#include <QObject>
#include <QPoint>

class QAction;
class QWidget;

namespace Vistrel::Viewer::View::Environments {

class EnvironmentsListPopupMenu : public QObject {
    Q_OBJECT

public:
    EnvironmentsListPopupMenu();

    // Runs the menu at the global position until it closes; with
    // `onlyEnabled` the disabled actions are left out, otherwise greyed.
    void popup(QWidget* parent, const QPoint& position, bool onlyEnabled);
    // Refresh stays enabled.
    void setActionsEnabled(bool view, bool abort);

    QAction* viewAction() const noexcept { return m_viewAction; }
    QAction* refreshAction() const noexcept { return m_refreshAction; }
    QAction* abortAction() const noexcept { return m_abortAction; }

signals:
    void viewActionTriggered();
    void refreshActionTriggered();
    void abortActionTriggered();

private:
    QAction* m_viewAction;
    QAction* m_refreshAction;
    QAction* m_abortAction;
};

} // namespace Vistrel::Viewer::View::Environments
