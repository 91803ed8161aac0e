#include <View/Program.h>

#include <View/Dialogs/SplashScreen.h>
#include <View/MainWindow.h>
#include <View/TerminationSignals.h>
#include <View/Translations.h>

#include <Viewer/View/ViewerViewMetaTypes.h>

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Basics/System/Trace.h>
#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/View/Helpers/Language.h>

#include <Libraries/Monitoring/DataMonitor.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/TemporaryFolder.h>
#include <LUMERIX/utils/OpenExrImage.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vistrel::View {

namespace {

void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

bool qtMessagesWanted()
{
    const char* value = std::getenv("VISTREL_QT_MESSAGES");
    return value && std::strcmp(value, "1") == 0;
}

} // namespace

void prepareApplication()
{
    // With VISTREL_QT_MESSAGES=1 Qt's own handler stays, so a failed
    // connection or meta-call shows on the standard error.
    if (!qtMessagesWanted())
        qInstallMessageHandler(discardMessage);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvex"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvex.com"));
    QCoreApplication::setApplicationName(QStringLiteral("LUMERIX Vistrel"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // The busy indicators are native child windows (their steps are then
    // shown without recomposing the whole window with OpenGL); without this
    // every sibling of theirs and of their ancestors would become one too.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
}

Program::Program() = default;

Program::~Program()
{
    finish();
}

void Program::showSplashMessage(const QString& message)
{
    m_splashMessages.append(message);
    m_splash->showMessage(message, Qt::AlignLeft, Qt::black);
    Libraries::Basics::trace("splash message: " + message.toStdString());
}

void Program::start()
{
    m_splash = std::make_unique<Dialogs::SplashScreen>(MainWindow::savedScreenNumber());
    m_splash->show();
    QApplication::processEvents();
    Libraries::Basics::trace("splash");

    showSplashMessage(QStringLiteral("Loading translation files..."));
    m_language = QString::fromStdWString(Libraries::View::Helpers::currentLanguage());
    m_applicationTranslator = std::make_unique<QTranslator>();
    m_qtTranslator = std::make_unique<QTranslator>();
    m_translationLoad = loadTranslations(m_language, QCoreApplication::applicationDirPath() + QStringLiteral("/Translations"),
                     *m_applicationTranslator, *m_qtTranslator);

    QApplication::processEvents();
    showSplashMessage(QCoreApplication::translate("Vistrel::View::Program", "Initializing user interface..."));

    // The file checker's verdicts are kept in the per-user cache: a folder
    // listed before lists at the next start without the checker, which then
    // reads only new or changed files.
    {
        using Libraries::Materials::Files::MaterialFileGate;
        MaterialFileGate::Settings gate = MaterialFileGate::settings();
        gate.verdictFolder = Libraries::Basics::pathInDataLocation(L"Cache/Verdicts");
        MaterialFileGate::configure(gate);
    }

    // Every type a queued signal or call of the viewer carries, before the
    // first control thread starts.
    Viewer::View::registerViewerViewMetaTypes();
    m_mainWindow = std::make_unique<MainWindow>();
    // Shown first: the splash waits (up to a second) for the window it hands
    // over to to appear, and a window not yet shown never does.
    m_mainWindow->show();
    m_splash->finish(m_mainWindow.get());
    Libraries::Basics::trace("main window");
    m_mainWindow->startViewer();
}

bool Program::finish()
{
    if (m_finished)
        return true;
    m_finished = true;
    const bool threadsEnded = !m_mainWindow || m_mainWindow->threadsEnded();
    // The window first: its views, view models and controls go, and with the
    // controls their (already stopped) threads. Only then may the registries
    // that those threads read without a lock be emptied.
    m_mainWindow.reset();
    // The file system monitor's thread ends before the exit, whichever way
    // it goes.
    Libraries::Monitoring::DataMonitor::shutdownInstance();
    // The file checker's verdicts still waiting are saved (a save that met
    // another instance's lock would otherwise be lost); once no thread reads
    // material files, the marks of the files read under kept admissions go:
    // left, they make the next start check those files again.
    Libraries::Materials::Files::MaterialFileGate::finishRun(threadsEnded);
    if (!threadsEnded)
        return false;
    LUMERIX::mview::SceneObjectRegistry::clear();
    LUMERIX::mview::MaterialRegistry::clear();
    LUMERIX::utils::unregisterOpenEXRAttributes();
    m_qtTranslator.reset();
    m_applicationTranslator.reset();
    m_language.clear();
    m_splash.reset();
    return true;
}

int runProgram()
{
    // Before the start, so that a TERM or INT during it is not lost. During
    // the start a signal only dismisses the dialogs it shows (each runs an
    // event loop of its own, the one the signal reaches), so that the start
    // runs to its end; closing the windows halfway through it would leave it
    // to go on with a window that is gone. The program then ends as by "Exit"
    // as soon as its own loop runs.
    TerminationSignals termination;
    Program program;
    bool starting = true;
    bool endWhenStarted = false;
    termination.watch([&termination, &starting, &endWhenStarted](int) {
        if (!starting) {
            termination.closeAndQuit();
            return;
        }
        endWhenStarted = true;
        termination.dismissDialogs();
    });
    program.start();
    starting = false;
    if (endWhenStarted)
        QTimer::singleShot(0, [&termination] { termination.closeAndQuit(); });
    const int result = QApplication::exec();
    if (!program.finish()) {
        // A worker that outlived its stop still runs and may read anything
        // the static destructors would free: the settings are written now and
        // the process ends here, with the program's result.
        // The scene's restored files are this process's alone: they go
        // with it, as the static destructors would have removed them.
        QSettings().sync();
        LUMERIX::mview::removeTemporaryFolder();
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}

} // namespace Vistrel::View
