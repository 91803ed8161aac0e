#pragma once
// TERM and INT end the program as its "Exit" does, through the same ordered
// shutdown: the window's geometry is saved, the window leaves the screen (a
// dialog open in it too), the workers stop, the main window and with it the
// scene go, and with the scene the files that its materials restored into a
// private temporary folder. A handler may do next to nothing safely, so it
// only writes the signal's number into a pipe; a socket notifier on the
// pipe's other end hands it to the event loop.
//
// Each handler is installed for one delivery: a second signal of the same
// kind, while the first one's shutdown still runs, ends the process as the
// system's default does (a shutdown that hangs can still be interrupted).
// One instance at a time.

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace Vistrel::View {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers of TERM and INT. A signal that comes before
    // watch() waits in the pipe until then.
    TerminationSignals();
    // Puts back the handlers found at construction.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when no pipe could be made or no handler installed: the signals
    // then keep the handling they had.
    bool installed() const noexcept { return m_installed; }

    // From now on the event loop of the calling thread calls `onSignal` with
    // the signal's number for each signal received, one that came earlier
    // too.
    void watch(std::function<void(int signalNumber)> onSignal);

    // What the program does on a signal: closes every window as "Exit" does,
    // then quits the event loops, nested ones too; a dialog that opens after
    // that is rejected as soon as its event loop runs (dismissDialogs).
    void closeAndQuit();

    // Rejects every dialog that is open, and every dialog that opens while
    // this instance lives, as soon as its event loop runs: a modal dialog's
    // loop runs until it is answered, so a signal that comes while the
    // program's start shows one (a definition file it refuses, say) ends the
    // dialog instead of waiting for its OK.
    void dismissDialogs();

private:
    void onReadable();

    int m_readEnd = -1;
    int m_writeEnd = -1;
    bool m_installed = false;
    struct PreviousHandlers;
    std::unique_ptr<PreviousHandlers> m_previous;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(int)> m_onSignal;
    std::unique_ptr<QObject> m_dialogDismisser;
};

} // namespace Vistrel::View
