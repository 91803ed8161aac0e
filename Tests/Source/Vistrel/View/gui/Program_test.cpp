// The whole start-up and shutdown in a child process, from another working
// folder, per language: the splash messages (German under de_DE, with Qt's
// own texts), no translation file looked for under en_GB, "Exit" ending the
// event loop with 0, and the engine's registries emptied only after the main
// window has gone. The built program ended by TERM or INT, after its first
// frame and in the middle of its start: the same shutdown, exit code 0, and
// the private folder of the default scene's restored material gone.

#include "ProgramGuiSupport.h"

#include <BuildPaths.h>

#include <View/Dialogs/SplashScreen.h>
#include <View/MainWindow.h>
#include <View/Menus/MainMenu.h>
#include <View/Program.h>
#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/Control/Materials/MaterialsControl.h>
#include <Viewer/Control/Objects/ObjectsControl.h>
#include <Viewer/Control/ViewerControl.h>
#include <Viewer/View/Rendering/RenderingView.h>
#include <Viewer/View/Rendering/SceneRenderingView.h>
#include <Viewer/View/ViewerMainView.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>
#include <Viewer/ViewModel/ViewerViewModel.h>

#include <Libraries/Control/Base/ControlThread.h>
#include <Libraries/Monitoring/DataMonitor.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <LUMERIX/mview/ClassRegistry.h>

#include <HostileXml.h>
#include <TestPatience.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <utility>

#include <signal.h>
#include <unistd.h>

using Vistrel::View::Program;

namespace {

TEST(ProgramTest, StartsInTheStoredLanguageAndExitsCleanly)
{
    // Both starts in one working folder and with one user data folder: the
    // second finds the environment filtered by the first in the program's
    // cache there, as a user's second start does (and skips filtering all
    // but the finest level again).
    QTemporaryDir workingFolder;
    QTemporaryDir dataFolder;
    ASSERT_TRUE(workingFolder.isValid());
    ASSERT_TRUE(dataFolder.isValid());
    bool first = true;
    for (const char* language : {"de_DE", "en_GB"}) {
        SCOPED_TRACE(language);
        const programtest::ChildResult child = programtest::runChild(
            "ProgramTest.DISABLED_StartAndExit", {{"Language", language}}, workingFolder.path(), dataFolder.path());
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
        if (std::exchange(first, false)) {
            QDirIterator cached(dataFolder.path(), {"*.exr"}, QDir::Files, QDirIterator::Subdirectories);
            bool environmentCached = false;
            while (!environmentCached && cached.hasNext())
                environmentCached = cached.next().contains("/Cache/Environments/");
            EXPECT_TRUE(environmentCached) << "the first start left no filtered environment for the second";
        }
    }
}

TEST(ProgramTest, DISABLED_StartAndExit)
{
    if (!programtest::isChildProcess())
        GTEST_SKIP() << "runs as a child of StartsInTheStoredLanguageAndExitsCleanly";
    const QString translations = QCoreApplication::applicationDirPath() + "/Translations";
    ASSERT_NE(QDir::currentPath(), QCoreApplication::applicationDirPath());
    const bool german = QSettings().value("Language").toString().startsWith("de");

    // Every text of the program's own that the start asks for must be in the
    // German catalogue: installed first, this observer is asked after the
    // program's translator and notes what that one did not translate.
    programtest::CatalogueMisses missing(true);
    if (german) {
        ASSERT_TRUE(missing.loadGerman());
        ASSERT_TRUE(QCoreApplication::installTranslator(&missing));
    }

    auto program = std::make_unique<Program>();
    program->start();
    QPointer<Vistrel::View::MainWindow> window = program->mainWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());

    const QStringList messages = program->splashMessages();
    ASSERT_EQ(messages.size(), 2);
    // The first message is shown before any translation is loaded.
    EXPECT_EQ(messages[0], "Loading translation files...");
    if (german) {
        // The oracle: the German catalogue beside the program.
        QTranslator catalogue;
        ASSERT_TRUE(catalogue.load("Vistrel_de", translations));
        const QString expected = catalogue.translate("Vistrel::View::Program", "Initializing user interface...");
        EXPECT_FALSE(expected.isEmpty()) << "the German catalogue has no start-up message";
        EXPECT_EQ(messages[1], expected);
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
        EXPECT_EQ(program->translationLoad().lookups, 3);
        EXPECT_TRUE(program->translationLoad().application);
    } else {
        EXPECT_EQ(messages[1], "Initializing user interface...");
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
        EXPECT_EQ(program->translationLoad().lookups, 0);
    }
    EXPECT_FALSE(program->splashScreen()->isVisible());

    // Exit once the start's loads have settled: a machine under load may
    // still be rendering thumbnails, and a worker busy beyond its stop's
    // limit is given up on (and the registries kept), which is not what this
    // start-and-exit is about.
    const auto control = window->mainView()->viewModel()->control();
    auto idle = [&] {
        const auto* view = window->mainView()->renderingView()->sceneRenderingView();
        return window->mainView()->viewModel()->renderingViewModel()->scene() && !view->isPreparing() &&
               !view->preparationPending() && !control->scenesControl()->controlThread().currentController() &&
               !control->materialsControl()->controlThread().currentController() &&
               !control->objectsControl()->controlThread().currentController() &&
               !control->environmentsControl()->controlThread().currentController();
    };
    int quietChecks = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() ? ++quietChecks >= 5 : (quietChecks = 0, false); }, 240000));
    EXPECT_EQ(missing.misses(), QStringList()) << missing.misses().join('\n').toStdString();

    // "Exit" once the event loop runs; the loop's result is the exit code.
    QTimer::singleShot(0, [] {
        Vistrel::View::Menus::MainMenu menu;
        menu.handleAction(menu.exitAction());
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(QSettings().contains("MainWindowSize"));
    EXPECT_TRUE(QSettings().contains("MainWindowState"));

    // The window's last moment (its views, view models and controls gone):
    // the registries that their threads read must still be filled then.
    bool filledAtWindowEnd = false;
    QObject::connect(window.data(), &QObject::destroyed, [&filledAtWindowEnd] {
        filledAtWindowEnd = LUMERIX::mview::MaterialRegistry::head() && LUMERIX::mview::SceneObjectRegistry::head();
    });
    ASSERT_NE(LUMERIX::mview::MaterialRegistry::head(), nullptr);
    const auto monitor = Libraries::Monitoring::DataMonitor::instance();
    ASSERT_TRUE(monitor->isRunning());
    program->finish();
    EXPECT_FALSE(monitor->isRunning()) << "the file system monitor's thread ends with the program";
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(filledAtWindowEnd);
    EXPECT_EQ(LUMERIX::mview::MaterialRegistry::head(), nullptr);
    EXPECT_EQ(LUMERIX::mview::SceneObjectRegistry::head(), nullptr);
}

// The private folders that the program's scenes restore their embedded
// files into, in the given temporary folder.
QStringList sceneFolders(const QString& temporaryFolder)
{
    return QDir(temporaryFolder).entryList({"lx-scene-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

TEST(ProgramTest, TermAndIntEndTheProgramAsExitDoes)
{
    const QString programFile = QString::fromUtf8(lxbuild::unsanitizedProgramFile());
    if (programFile.isEmpty())
        GTEST_SKIP() << "no program to signal in this build (none, or a sanitizer build)";
    struct Case {
        const char* name;
        int signalNumber;
        // Signalled at the first frame; else as soon as the default scene's
        // material has been restored, in the middle of the 3-D view's
        // preparation.
        bool atFirstFrame;
    };
    for (const Case& c : {Case{"TERM after the first frame", SIGTERM, true},
                          Case{"INT during the start", SIGINT, false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        QProcess program;
        ASSERT_TRUE(programtest::startIsolated(program, programFile, scratch));
        QByteArray output;
        auto ready = [&] {
            output += program.readAll();
            if (c.atFirstFrame)
                return output.contains("] first frame ");
            return !sceneFolders(scratch.filePath("tmp")).isEmpty();
        };
        QElapsedTimer clock;
        clock.start();
        while (!ready() && program.state() == QProcess::Running && clock.elapsed() < 300000)
            program.waitForReadyRead(50);
        ASSERT_EQ(program.state(), QProcess::Running) << output.toStdString();
        ASSERT_TRUE(ready()) << "not ready to be signalled: " << output.toStdString();
        // The check below means something only while the folder is there.
        ASSERT_EQ(sceneFolders(scratch.filePath("tmp")).size(), 1);
        ASSERT_EQ(::kill(pid_t(program.processId()), c.signalNumber), 0);
        const bool ended = program.waitForFinished(120000);
        output += program.readAll();
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        ASSERT_TRUE(ended) << output.toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
        EXPECT_EQ(sceneFolders(scratch.filePath("tmp")), QStringList());
        // Closed as by "Exit": the window's geometry was saved.
        QSettings settings(scratch.filePath("config") + "/Orvex/LUMERIX Vistrel.conf", QSettings::IniFormat);
        EXPECT_TRUE(settings.contains("MainWindowSize"));
    }
}

// A folder from which `programFile` runs as from its own, with the given
// definition files instead of its own: the program and the definitions are
// its own, everything else beside the program (its data, translations,
// licences, samples, helpers) is linked. The program looks for its folder
// through /proc/self/exe, so it is a hard link (or a copy), not a link.
bool makeProgramFolder(const QString& programFile, const QString& folder, const QString& definitions)
{
    const QFileInfo program(programFile);
    const QDir source = program.absoluteDir();
    if (!QDir().mkpath(folder + "/Data/Wvf"))
        return false;
    const QString copy = folder + "/" + program.fileName();
    if (::link(QFile::encodeName(programFile).constData(), QFile::encodeName(copy).constData()) != 0 &&
        !QFile::copy(programFile, copy))
        return false;
    // Each entry of `from` except the named ones, linked into `to`.
    auto linkAll = [](const QDir& from, const QString& to, const QStringList& except) {
        for (const QString& name : from.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            if (!except.contains(name) && !QFile::link(from.filePath(name), to + "/" + name))
                return false;
        return true;
    };
    return linkAll(source, folder, {program.fileName(), "Data"}) &&
           linkAll(QDir(source.filePath("Data")), folder + "/Data", {"Wvf"}) &&
           linkAll(QDir(source.filePath("Data/Wvf")), folder + "/Data/Wvf", {"Definitions"}) &&
           QFile::link(definitions, folder + "/Data/Wvf/Definitions");
}

// Whether the process has a visible window of that title on the display.
bool hasVisibleWindow(qint64 pid, const QString& title)
{
    QProcess search;
    search.start("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
                             "^" + title + "$"});
    return search.waitForFinished(lxtest::kPatienceMs) && search.exitStatus() == QProcess::NormalExit && search.exitCode() == 0 &&
           !search.readAllStandardOutput().trimmed().isEmpty();
}

// The built program with a definition file that has a document type: the
// user is shown the refusal naming the file (the reader stops at the
// DOCTYPE, whatever its declarations would cost: the stack, gigabytes,
// minutes), in the dialog the start opens before the program's event loop
// runs. TERM while that dialog waits for its OK ends the program as "Exit"
// does, with 0.
TEST(ProgramDefinitions, ADocumentTypeIsRefusedByNameAndTermEndsTheDialog)
{
    const QString programFile = QString::fromUtf8(lxbuild::unsanitizedProgramFile());
    if (programFile.isEmpty())
        GTEST_SKIP() << "no program to start in this build (none, or a sanitizer build)";
    LXTEST_REQUIRE_PROGRAM("xdotool");
    QTemporaryDir folders;
    ASSERT_TRUE(folders.isValid());
    const QString definitions = folders.filePath("definitions");
    ASSERT_TRUE(QDir().mkpath(definitions));
    const QString file = definitions + "/Typed.xml";
    ASSERT_TRUE(makeProgramFolder(programFile, folders.filePath("program"), definitions));
    const QString program = folders.filePath("program/") + QFileInfo(programFile).fileName();

    for (const lxtest::HostileDocument& d : lxtest::documentTypeAttacks("WvfMetaDataDefinitions")) {
        SCOPED_TRACE(d.name);
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(d.text.data(), qint64(d.text.size())), qint64(d.text.size()));
        }
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        QProcess run;
        ASSERT_TRUE(programtest::startIsolated(run, program, scratch));
        QByteArray output;
        const QByteArray shown = "error dialog: ";
        QElapsedTimer clock;
        clock.start();
        auto dialogOpen = [&] {
            output += run.readAll();
            return output.contains(shown) && hasVisibleWindow(run.processId(), "Error");
        };
        while (!dialogOpen() && run.state() == QProcess::Running && clock.elapsed() < lxtest::kPatienceMs)
            run.waitForReadyRead(100);
        ASSERT_EQ(run.state(), QProcess::Running) << output.toStdString();
        ASSERT_TRUE(dialogOpen()) << "no error dialog: " << output.toStdString();
        const QByteArray line = output.mid(output.indexOf(shown)).split('\n').front();
        // Named as the program found it, in its own folder.
        EXPECT_TRUE(line.contains(folders.filePath("program/Data/Wvf/Definitions/Typed.xml").toUtf8()))
            << line.toStdString();
        EXPECT_TRUE(line.contains("Document type declarations (DOCTYPE) are not accepted")) << line.toStdString();

        ASSERT_EQ(::kill(pid_t(run.processId()), SIGTERM), 0);
        const bool ended = run.waitForFinished(lxtest::kPatienceMs);
        output += run.readAll();
        if (!ended) {
            run.kill();
            run.waitForFinished();
        }
        ASSERT_TRUE(ended) << "still running with the dialog open: " << output.toStdString();
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        // Closed as by "Exit": the window's geometry was saved.
        QSettings settings(scratch.filePath("config") + "/Orvex/LUMERIX Vistrel.conf", QSettings::IniFormat);
        EXPECT_TRUE(settings.contains("MainWindowSize"));
    }
}

} // namespace
