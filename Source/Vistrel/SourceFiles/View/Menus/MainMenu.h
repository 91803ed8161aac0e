#pragma once
// The program's menu: a popup opened from the main view's menu button, living
// only while it is open. The popup offers the language, acknowledgements,
// about and exit entries; the documentation action is handled too, for
// callers that trigger it directly.

#include <QObject>

class QAction;
class QPoint;
class QWidget;

namespace Vistrel::View::Menus {

class MainMenu : public QObject {
    Q_OBJECT

public:
    MainMenu();

    // Runs the popup at the global position (blocking) and handles the chosen
    // entry, if any, once it has closed.
    void popup(QWidget* parent, const QPoint& position);
    // Carries out the action; null or a foreign action does nothing.
    void handleAction(QAction* action);

    QAction* languageAction() const noexcept { return m_language; }
    QAction* documentationAction() const noexcept { return m_documentation; }
    QAction* acknowledgementsAction() const noexcept { return m_acknowledgements; }
    QAction* aboutAction() const noexcept { return m_about; }
    QAction* exitAction() const noexcept { return m_exit; }

private:
    QAction* m_language;
    QAction* m_documentation;
    QAction* m_acknowledgements;
    QAction* m_about;
    QAction* m_exit;
};

} // namespace Vistrel::View::Menus
