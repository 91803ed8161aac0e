#pragma once
// The application's progress listener: it turns an operation's reports into
// signals for the user interface and holds the request to stop.
//
// The operation calls the listener on its worker thread, so the signals are
// emitted there; slots that touch the user interface forward to its thread.
// cancel() may be called from any thread. The owner connects its slots before
// handing the handler to an operation.

#include <LUMERIX/utils/core/Progress.h>

#include <boost/signals2/signal.hpp>

#include <mutex>
#include <string>

namespace Libraries::Basics::Progress {

class ProgressHandler final : public LUMERIX::utils::ProgressListener {
public:
    using ProgressSignal = boost::signals2::signal<void(double)>;
    using StatusSignal = boost::signals2::signal<void(std::wstring)>;

    ProgressHandler() = default;
    ~ProgressHandler() = default;
    ProgressHandler(const ProgressHandler&) = delete;
    ProgressHandler& operator=(const ProgressHandler&) = delete;

    // Asks the operation to stop. The request stays: a handler belongs to work
    // that is stopped for good.
    void cancel();

    bool isCanceled() override;
    // Emits the progress signal with the fraction.
    void setProgress(double fraction) override;
    // Emits the status signal with a copy of the text.
    void setStatusText(const std::wstring& text) override;
    // Log text is not shown by the application; it is dropped.
    void addLogText(const std::wstring& text) override;

    ProgressSignal& progressChanged() noexcept { return m_progressChanged; }
    StatusSignal& statusChanged() noexcept { return m_statusChanged; }

private:
    ProgressSignal m_progressChanged;
    StatusSignal m_statusChanged;
    std::mutex m_cancelMutex;
    bool m_canceled = false;
};

} // namespace Libraries::Basics::Progress
