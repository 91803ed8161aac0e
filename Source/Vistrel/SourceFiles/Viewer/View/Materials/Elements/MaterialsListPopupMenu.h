#pragma once
// The materials list's popup menu: Open, Up, Refresh and Abort.

#include <QObject>
#include <QPoint>

class QAction;
class QWidget;

namespace Vistrel::Viewer::View::Materials {

class MaterialsListPopupMenu : public QObject {
    Q_OBJECT

public:
    MaterialsListPopupMenu();

    // Runs the menu at the global position until it closes; with
    // `onlyEnabled` the disabled actions are left out, otherwise greyed.
    void popup(QWidget* parent, const QPoint& position, bool onlyEnabled);
    void setActionsEnabled(bool open, bool abort);
    void setUpEnabled(bool enabled);

    QAction* openAction() const noexcept { return m_openAction; }
    QAction* upAction() const noexcept { return m_upAction; }
    QAction* refreshAction() const noexcept { return m_refreshAction; }
    QAction* abortAction() const noexcept { return m_abortAction; }

signals:
    void openActionTriggered();
    void upActionTriggered();
    void refreshActionTriggered();
    void abortActionTriggered();

private:
    QAction* m_openAction;
    QAction* m_upAction;
    QAction* m_refreshAction;
    QAction* m_abortAction;
};

} // namespace Vistrel::Viewer::View::Materials
