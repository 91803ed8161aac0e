/*
 * Starts other processes on folders of their own and deals with dialogs, popups and untranslated
 * texts inside this one. Both ways of starting a process write a settings file below a scratch
 * folder first and then point XDG_CONFIG_HOME at it. The dialog and popup helpers poll with a
 * timer, since the code they run may not return until its dialog or menu has closed. The
 * translator gathers its misses under a lock for a test to read later.
 */
#include "ProgramGuiSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <TestPatience.h>

#include <gtest/gtest.h>

namespace programtest {

namespace {
// Only its presence counts, not its value: the suite's main asks for it too, and then leaves the
// folders set by runChild as they are.
const char* const kChildVariable = "LX_PROGRAM_GUI_CHILD";
// How long a child may run before it is taken for stuck and ended: a child
// waits up to twice the patience for its start's loads to settle
// (ProgramTest.DISABLED_StartAndExit), and its start and exit may take as
// long again under the sanitizers on a busy machine.
constexpr int kChildLimitMs = 4 * lxtest::kPatienceMs;
}

bool isChildProcess()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

ChildResult runChild(const QString& fullTestName, const std::map<QString, QString>& settings,
                     const QString& workingFolder, const QString& dataFolder)
{
    ChildResult result;
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return result;
    const QString config = scratch.filePath("config");
    {
        // The block ends before the child starts because QSettings writes its pending values out
        // when destroyed. A caller's own "Materials/Path" replaces the empty folder, being set
        // later.
        QSettings file(config + "/Orvex/LUMERIX Vistrel.conf", QSettings::IniFormat);
        // The materials pane browses an empty folder, not the user's.
        QDir().mkpath(scratch.filePath("materials"));
        file.setValue("Materials/Path", scratch.filePath("materials"));
        for (const auto& [key, value] : settings)
            file.setValue(key, value);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildVariable, "1");
    environment.insert("XDG_CONFIG_HOME", config);
    environment.insert("XDG_DATA_HOME", dataFolder.isEmpty() ? scratch.filePath("data") : dataFolder);
    environment.insert("XDG_CACHE_HOME", scratch.filePath("cache"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(workingFolder.isEmpty() ? scratch.path() : workingFolder);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=" + fullTestName});
    if (!child.waitForFinished(kChildLimitMs)) {
        child.kill();
        child.waitForFinished();
    }
    result.output = QString::fromLocal8Bit(child.readAll());
    // A crash and a kill at the time limit both give -1, the same as when no scratch folder could
    // be made, so 0 means that the child ended normally.
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return result;
}

QList<DialogSeen> rejectingDialogs(const std::function<void()>& action)
{
    QList<DialogSeen> seen;
    QTimer watcher;
    watcher.setInterval(20);
    // The timer fires inside the nested event loop of a modal dialog, while `action` is still
    // blocked in it. A dialog opened after a rejected one is met at a later tick.
    QObject::connect(&watcher, &QTimer::timeout, [&seen] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The texts are copied before the dialog is rejected, as it may not outlive that; the
        // parent is a bare pointer, good only while that widget lives.
        DialogSeen record{dialog->metaObject()->className(), dialog->parentWidget(), {}};
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            record.texts << label->text();
        seen << record;
        dialog->reject();
    });
    watcher.start();
    action();
    return seen;
}

bool withPopup(const std::function<void()>& open, const std::function<void(QMenu*)>& inPopup)
{
    bool reached = false;
    QTimer poller;
    poller.setInterval(10);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Only the first menu seen is handed over; a second one gets no call.
        if (!popup || reached)
            return;
        reached = true;
        inPopup(popup);
    });
    poller.start();
    open();
    return reached;
}

QStringList entries(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

bool CatalogueMisses::loadGerman()
{
    return load(QStringLiteral("Vistrel_de"), QCoreApplication::applicationDirPath() + QStringLiteral("/Translations"));
}

QString CatalogueMisses::translate(const char* context, const char* sourceText, const char* disambiguation,
                                   int n) const
{
    const QString found = QTranslator::translate(context, sourceText, disambiguation, n);
    // A null result means no entry was found. The disambiguation is not part of the note, so texts
    // that differ only in it count once.
    if (found.isNull() && context && sourceText && *sourceText && context[0] != 'Q') {
        const QMutexLocker lock(&m_mutex);
        m_misses.insert(QString::fromUtf8(context) + QStringLiteral(": ") + QString::fromUtf8(sourceText));
    }
    // Qt takes a null string as no answer and asks the next translator.
    return m_observeOnly ? QString() : found;
}

QStringList CatalogueMisses::misses() const
{
    const QMutexLocker lock(&m_mutex);
    QStringList sorted = m_misses.values();
    sorted.sort();
    return sorted;
}

bool startIsolated(QProcess& program, const QString& programFile, const QTemporaryDir& scratch,
                   const QStringList& launcher)
{
    // mkpath also succeeds on an existing folder, so a test may fill "materials" beforehand or
    // start again on the same scratch folder and find its data kept.
    for (const char* name : {"work", "config", "data", "cache", "runtime", "tmp", "materials"})
        if (!QDir().mkpath(scratch.filePath(name)))
            return false;
    QFile::setPermissions(scratch.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QSettings settings(scratch.filePath("config") + "/Orvex/LUMERIX Vistrel.conf", QSettings::IniFormat);
        settings.setValue("Materials/Path", scratch.filePath("materials"));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VISTREL_TRACE", "1");
    environment.insert("XDG_CONFIG_HOME", scratch.filePath("config"));
    environment.insert("XDG_DATA_HOME", scratch.filePath("data"));
    environment.insert("XDG_CACHE_HOME", scratch.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", scratch.filePath("runtime"));
    environment.insert("TMPDIR", scratch.filePath("tmp"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(scratch.filePath("work"));
    program.setProcessChannelMode(QProcess::MergedChannels);
    // With {"/bin/bash", "-c", script} bash gets "-c", script and the program's path, which the
    // script sees as $0. The wait below then tells only that the launcher started.
    if (launcher.isEmpty())
        program.start(programFile, QStringList());
    else
        program.start(launcher.front(), launcher.mid(1) << programFile);
    return program.waitForStarted(60000);
}

} // namespace programtest
