#pragma once
// The popup menu of a pane's thumbnail list: View, a separator, Refresh and
// Abort. Each pane derives its own menu, which gives the action texts (so
// that they keep the pane's translation context).

#include <QObject>
#include <QPoint>

class QAction;
class QString;
class QWidget;

namespace Vistrel::Viewer::View {

class ThumbnailListPopupMenu : public QObject {
    Q_OBJECT

public:
    // Runs the menu at the global position until it closes; with
    // `onlyEnabled` the disabled actions are left out, otherwise greyed. The
    // separator before Refresh is always there.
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

protected:
    // View and Abort start disabled, Refresh enabled.
    ThumbnailListPopupMenu(const QString& viewText, const QString& refreshText, const QString& abortText);

private:
    QAction* m_viewAction;
    QAction* m_refreshAction;
    QAction* m_abortAction;
};

} // namespace Vistrel::Viewer::View
