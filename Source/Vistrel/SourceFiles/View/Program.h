#pragma once
// The program's start-up and shutdown. The entry prepares the process,
// makes the application object, then lets a Program bring the viewer up
// (splash on the saved screen, the chosen language, the main window and the
// viewer's loads), runs the event loop and lets the Program take it down.

#include <View/Translations.h>

#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

namespace Vistrel::View {

namespace Dialogs {
class SplashScreen;
}
class MainWindow;

// Before the application object exists: Qt's messages are discarded (unless
// VISTREL_QT_MESSAGES=1, for tests and the headless run), the settings'
// identity is set, high-DPI scaling and shared OpenGL contexts are switched on.
void prepareApplication();

class Program {
public:
    Program();
    // finish() when it has not run.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Splash, translations, main window, viewer start. Needs the application.
    void start();
    // Destroys the main window (its views, view models and controls, whose
    // threads its closing stopped), then empties the engine's class registries
    // and unregisters the image library's attribute types: no worker can still
    // read a registry entry when it is freed. When closing gave up on a worker
    // thread that still runs, the registries stay as they are and the answer
    // is false: the process must then end without its static destructors.
    bool finish();

    MainWindow* mainWindow() const noexcept { return m_mainWindow.get(); }
    Dialogs::SplashScreen* splashScreen() const noexcept { return m_splash.get(); }
    // The splash messages in the order shown.
    const QStringList& splashMessages() const noexcept { return m_splashMessages; }
    // The language this run shows, and what was loaded for it.
    const QString& language() const noexcept { return m_language; }
    const TranslationLoad& translationLoad() const noexcept { return m_translationLoad; }

private:
    void showSplashMessage(const QString& message);

    std::unique_ptr<Dialogs::SplashScreen> m_splash;
    QString m_language;
    std::unique_ptr<QTranslator> m_applicationTranslator;
    std::unique_ptr<QTranslator> m_qtTranslator;
    TranslationLoad m_translationLoad;
    std::unique_ptr<MainWindow> m_mainWindow;
    QStringList m_splashMessages;
    bool m_finished = false;
};

// The whole run after prepareApplication and the application object: start,
// event loop, finish; the event loop's result. TERM and INT end the event
// loop as "Exit" does (TerminationSignals.h), with the result 0.
int runProgram();

} // namespace Vistrel::View
