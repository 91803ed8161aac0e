/*
 * Shows a popup menu and carries out the entry chosen from it. The actions belong to the MainMenu
 * object, not to the QMenu, so the chosen one is still valid once the popup is destroyed. popup()
 * passes it to handleAction(), which recognises it by its pointer and runs the dialogs modally,
 * returning after they close.
 */
#include <View/Menus/MainMenu.h>

#include <View/Dialogs/AboutDialog.h>
#include <View/Dialogs/AcknowledgementsDialog.h>
#include <View/Dialogs/LanguageDialog.h>

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/View/Helpers/DesktopHelper.h>
#include <Libraries/View/Helpers/Language.h>
#include <Libraries/View/Helpers/WindowHelpers.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPoint>

#include <boost/filesystem/path.hpp>

namespace Vistrel::View::Menus {

MainMenu::MainMenu()
    : m_language(new QAction(tr("Language..."), this))
    , m_documentation(new QAction(tr("Documentation..."), this))
    , m_acknowledgements(new QAction(tr("Patents and Acknowledgements..."), this))
    , m_about(new QAction(tr("About..."), this))
    , m_exit(new QAction(tr("Exit"), this))
{
}

void MainMenu::popup(QWidget* parent, const QPoint& position)
{
    QAction* chosen = nullptr;
    {
        QMenu menu(parent);
        menu.addAction(m_language);
        menu.addAction(m_acknowledgements);
        menu.addAction(m_about);
        menu.addSeparator();
        menu.addAction(m_exit);
        chosen = menu.exec(position);
    }
    // Called only after the block above has destroyed the menu, so no popup is left open while a
    // dialog runs.
    handleAction(chosen);
}

void MainMenu::handleAction(QAction* action)
{
    using namespace Libraries::View::Helpers;
    if (!action)
        return;
    QWidget* window = mainWindow();
    if (action == m_language) {
        Dialogs::LanguageDialog dialog(window);
        dialog.exec();
    } else if (action == m_documentation) {
        const std::wstring guide = Libraries::Basics::localizedFilePath(
            Libraries::Basics::pathInExecutableDirectory(L"Documentation/LUMERIX Vistrel User Guide.pdf"),
            currentLanguage(), L"_");
        DesktopHelper::openFile(window, boost::filesystem::path(guide));
    } else if (action == m_acknowledgements) {
        Dialogs::AcknowledgementsDialog dialog(window);
        dialog.exec();
    } else if (action == m_about) {
        Dialogs::AboutDialog dialog(window);
        dialog.exec();
    } else if (action == m_exit) {
        // Goes through the windows' close events instead of quitting outright, so the main window
        // still saves its state and stops its threads.
        QApplication::closeAllWindows();
    }
}

} // namespace Vistrel::View::Menus
