#include <View/TerminationSignals.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Vistrel::View {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));

// The pipe's write end as the handler sees it; -1 while no instance exists.
volatile std::sig_atomic_t g_writeEnd = -1;

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int writeEnd = g_writeEnd;
    if (writeEnd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signalNumber);
        // Non-blocking: when the pipe is full, a wake-up already waits in it.
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
    }
    errno = savedErrno;
}

// Rejects a dialog once the event loop it is shown with runs: rejected while
// it is being shown, before QDialog::exec has entered its loop, the dialog
// would hide and leave that loop waiting for ever.
void rejectSoon(QDialog* dialog)
{
    QTimer::singleShot(0, dialog, [dialog = QPointer<QDialog>(dialog)] {
        if (dialog && dialog->isVisible())
            dialog->reject();
    });
}

// Rejects every dialog that is shown while it is installed.
class DialogDismisser final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(watched))
                rejectSoon(dialog);
        return false;
    }
};

} // namespace

struct TerminationSignals::PreviousHandlers {
    struct sigaction actions[kSignalCount];
    bool replaced[kSignalCount] = {};
};

TerminationSignals::TerminationSignals() : m_previous(std::make_unique<PreviousHandlers>())
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    g_writeEnd = m_writeEnd;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: no code elsewhere sees EINTR for these signals. Reset
    // on delivery: the second signal takes the default way.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    m_installed = true;
    for (int i = 0; i < kSignalCount; ++i) {
        m_previous->replaced[i] = ::sigaction(kSignals[i], &action, &m_previous->actions[i]) == 0;
        m_installed = m_installed && m_previous->replaced[i];
    }
}

TerminationSignals::~TerminationSignals()
{
    for (int i = 0; i < kSignalCount; ++i)
        if (m_previous->replaced[i])
            ::sigaction(kSignals[i], &m_previous->actions[i], nullptr);
    // Only now, with no handler of ours left, may the pipe go.
    g_writeEnd = -1;
    m_notifier.reset();
    if (m_readEnd >= 0)
        ::close(m_readEnd);
    if (m_writeEnd >= 0)
        ::close(m_writeEnd);
}

void TerminationSignals::watch(std::function<void(int signalNumber)> onSignal)
{
    m_onSignal = std::move(onSignal);
    if (m_readEnd < 0 || m_notifier)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
}

void TerminationSignals::closeAndQuit()
{
    dismissDialogs();
    // The main window's close stops the workers; quitting before it would
    // take the window down with its workers still running.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void TerminationSignals::dismissDialogs()
{
    if (!m_dialogDismisser) {
        m_dialogDismisser = std::make_unique<DialogDismisser>();
        if (QCoreApplication* application = QCoreApplication::instance())
            application->installEventFilter(m_dialogDismisser.get());
    }
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            rejectSoon(dialog);
}

void TerminationSignals::onReadable()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t count = ::read(m_readEnd, numbers, sizeof(numbers));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            if (m_onSignal)
                m_onSignal(numbers[i]);
    }
}

} // namespace Vistrel::View
