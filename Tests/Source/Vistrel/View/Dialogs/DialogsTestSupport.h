#pragma once
// What the dialogs' suite shares: the process's QApplication, made with the
// process's real command line (the restart passes it on) and with settings
// of its own; a copy of the program folder in which a test runs this suite
// again as a child process; and answering modal boxes.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QMessageBox;

namespace dialogstest {

// Creates the QApplication on first use (organisation "Orvex", application
// "LUMERIX Vistrel"); the parent process keeps its settings in a temporary
// folder, a child in the XDG_CONFIG_HOME its parent gave it.
void ensureApplication();

struct Application {
    Application() { ensureApplication(); }
};

// Whether this process is a child run by ProgramFolder::runChild.
bool isChildProcess();

// A copy of the program folder: a copy of this suite's executable in
// "<root>/bin" with an empty "Translations" folder beside it, and a settings
// folder "<root>/config" for its children.
class ProgramFolder {
public:
    ProgramFolder();
    bool valid() const { return m_valid; }
    QString root() const { return m_dir.path(); }
    QString binDir() const { return m_dir.path() + "/bin"; }
    QString program() const;

    struct Result {
        int exitCode = -1;
        QString output;
    };
    // Runs the copied program with only the given (disabled) test, from the
    // working folder with the program named relative to it, with the given
    // NAME=value entries in its environment and the extra arguments after
    // the test's.
    Result runChild(const QString& fullTestName, const QStringList& environment,
                    const QStringList& extraArguments = {}) const;
    // The arguments runChild gives the program.
    static QStringList childArguments(const QString& fullTestName, const QStringList& extraArguments);

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Answers every message box that shows up while `action` runs with the given
// button and returns the texts they showed.
QStringList answeringMessageBoxes(int button, const std::function<void()>& action);

} // namespace dialogstest
