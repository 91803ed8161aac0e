#pragma once
// What the program's GUI suite shares: running one of its own (disabled)
// tests in a child process with a settings file of its own, from another
// working folder; and dealing with modal dialogs and popups that a test opens.

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <functional>
#include <map>

class QMenu;
class QProcess;
class QTemporaryDir;
class QWidget;

namespace programtest {

// Whether this process is a child started by runChild.
bool isChildProcess();

struct ChildResult {
    int exitCode = -1;
    QString output;
};
// Runs this suite with only the given test (named DISABLED_...), with a fresh
// settings folder whose program settings hold the given keys, in the given
// working folder and with the given user data folder (XDG_DATA_HOME, where
// the program keeps its caches: filtered environments, thumbnails), each a
// scratch one when not given.
ChildResult runChild(const QString& fullTestName, const std::map<QString, QString>& settings,
                     const QString& workingFolder = QString(), const QString& dataFolder = QString());

// Starts the built program `programFile` as a user would, with folders of
// its own under `scratch`: its configuration, data, cache and runtime
// folders, a temporary folder whose content after the run is this run's
// ("tmp"), a working folder ("work"), and the materials pane on an empty
// folder ("materials"); tracing on, output and errors merged. False when the
// program did not start.
// `launcher` (when given): the program and its arguments that start the
// program (the program's path is its last argument).
bool startIsolated(QProcess& program, const QString& programFile, const QTemporaryDir& scratch,
                   const QStringList& launcher = {});

// Runs `action` while every modal dialog that opens is recorded (class name
// and the texts of its labels) and rejected.
struct DialogSeen {
    QString className;
    QWidget* parent = nullptr;
    QStringList texts;
};
QList<DialogSeen> rejectingDialogs(const std::function<void()>& action);

// Runs `open`, which opens a popup menu and returns once it has closed;
// `inPopup` gets the open menu and must close it. False when none opened.
bool withPopup(const std::function<void()>& open, const std::function<void(QMenu*)>& inPopup);

// The texts of a menu's entries, separators as "|".
QStringList entries(const QMenu* menu);

// A translator holding the program's German catalogue that notes every text
// of the program's own contexts (Qt's begin with "Q") asked for at run time
// that the catalogue does not translate, as "context: text". Installed, it
// is asked before the translators installed earlier; one that only observes
// answers nothing itself, so that it can be installed before the program's
// own translator and still sees every text that one leaves untranslated.
class CatalogueMisses : public QTranslator {
public:
    explicit CatalogueMisses(bool observeOnly = false) : m_observeOnly(observeOnly) {}
    // Loads Vistrel_de.qm from the Translations folder beside the program.
    bool loadGerman();
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    QStringList misses() const;

private:
    bool m_observeOnly;
    mutable QMutex m_mutex;
    mutable QSet<QString> m_misses;
};

} // namespace programtest
