/*
 * Sets up the one QApplication of the process, reruns single tests of this suite as child
 * processes and answers modal message boxes. A parent test builds a ProgramFolder, which copies
 * the running executable into a temporary folder, and runChild starts that copy with an
 * environment variable that marks it as a child. The same variable makes ensureApplication leave
 * the child's settings location to its environment. The outcome comes back as an exit code and the
 * merged output.
 */
#include "DialogsTestSupport.h"

#include <TestPatience.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <cstdlib>
#include <vector>

namespace dialogstest {

namespace {

// The process's own command line, as the program entry would hand it to Qt.
std::vector<std::string>& commandLine()
{
    // Lives as long as the process, because argv points into these strings.
    static std::vector<std::string> arguments;
    return arguments;
}

} // namespace

bool isChildProcess()
{
    return qEnvironmentVariableIsSet("LX_DIALOGS_CHILD");
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // The last argument 0 keeps a platform that is already set. It has to happen before the
    // QApplication is made.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The words end in a NUL each, so splitting leaves an empty piece at the end, which is
    // skipped.
    QFile cmdline("/proc/self/cmdline");
    if (cmdline.open(QIODevice::ReadOnly))
        for (const QByteArray& argument : cmdline.readAll().split('\0'))
            if (!argument.isEmpty())
                commandLine().push_back(argument.toStdString());
    static std::vector<char*> argv;
    // Pointers are taken only now that the list is complete, as a growing vector may move its
    // strings.
    for (std::string& argument : commandLine())
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Static because QApplication keeps a reference to it. The closing null is not counted: three
    // arguments give four entries and an argc of 3.
    static int argc = int(argv.size()) - 1;
    static QApplication application(argc, argv.data());
    QCoreApplication::setOrganizationName("Orvex");
    QCoreApplication::setApplicationName("LUMERIX Vistrel");
    if (!isChildProcess()) {
        static QTemporaryDir settings;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    }
}

ProgramFolder::ProgramFolder()
{
    const QString executable = QFileInfo("/proc/self/exe").symLinkTarget();
    // Stops at the first failure. The order matters, since the copy needs the "bin" folder that
    // the first mkpath creates.
    m_valid = m_dir.isValid() && QDir().mkpath(binDir() + "/Translations") && QDir().mkpath(root() + "/config") &&
              QFile::copy(executable, program()) &&
              QFile::setPermissions(program(), QFile::permissions(executable));
}

QString ProgramFolder::program() const
{
    return binDir() + "/" + QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).fileName();
}

QStringList ProgramFolder::childArguments(const QString& fullTestName, const QStringList& extraArguments)
{
    return QStringList{"--gtest_also_run_disabled_tests", "--gtest_filter=" + fullTestName} + extraArguments;
}

ProgramFolder::Result ProgramFolder::runChild(const QString& fullTestName, const QStringList& environment,
                                              const QStringList& extraArguments) const
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both would take precedence over a LANG that a test passes in.
    env.remove("LC_ALL");
    env.remove("LANGUAGE");
    env.insert("LX_DIALOGS_CHILD", "1");
    env.insert("XDG_CONFIG_HOME", root() + "/config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Splits at the first "=" only, so a value may contain more of them. Coming last, these
    // entries override the ones above.
    for (const QString& entry : environment) {
        const int equals = entry.indexOf('=');
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Named relative to its working folder, as a user starting it from a shell.
    child.setWorkingDirectory(root());
    child.start("bin/" + QFileInfo(program()).fileName(), childArguments(fullTestName, extraArguments));
    Result result;
    // A child starts, under the sanitizers on a busy machine, in seconds,
    // and its own waits are bounded by the patience: twice that, and the
    // child is taken for stuck.
    if (!child.waitForFinished(2 * lxtest::kPatienceMs)) {
        // The exit code keeps its initial -1, so a stuck child counts as failed.
        child.kill();
        child.waitForFinished();
        result.output = "child did not finish: " + QString::fromLocal8Bit(child.readAll());
        return result;
    }
    result.output = QString::fromLocal8Bit(child.readAll());
    // A crash gives -1. An exit code of 0 without the line for one passed test becomes -2, which
    // also catches a child test that skipped itself.
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    // A filter that matches nothing passes as well: the child must have run it.
    if (!result.output.contains("[  PASSED  ] 1 test"))
        result.exitCode = result.exitCode == 0 ? -2 : result.exitCode;
    return result;
}

QStringList answeringMessageBoxes(int button, const std::function<void()>& action)
{
    QStringList texts;
    QTimer answerer;
    answerer.setInterval(10);
    // The timer fires only while the action runs an event loop, as a modal exec() does. It is
    // destroyed on return, so the reference to the texts stays valid.
    QObject::connect(&answerer, &QTimer::timeout, [&texts, button] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            texts << box->text();
            // A box without the wanted button is closed with that number as its result; otherwise
            // its exec() would never return.
            if (QAbstractButton* answer = box->button(QMessageBox::StandardButton(button)))
                answer->click();
            else
                box->done(button);
        }
    });
    answerer.start();
    action();
    return texts;
}

} // namespace dialogstest
