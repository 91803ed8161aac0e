#pragma once
// Progress reporting of long SDK operations. An operation receives a
// ProgressListener pointer (which may be null), reports a fraction of its work,
// a status line and log text to it, and asks it whether to stop. SubProgress
// hands a slice of an operation's range to one of its sub-steps; StepProgress
// counts fixed-size steps and makes the SubProgress of the next ones.
//
// Listeners are called on the thread that runs the operation. SubProgress adds
// no lock of its own: it forwards to its parent on the calling thread.

#include <string>

namespace LUMERIX::utils {

// What an operation reports to. Objects are never deleted through this
// interface, so it has no virtual destructor.
class ProgressListener {
public:
    // Whether the operation should stop as soon as it can.
    virtual bool isCanceled() = 0;
    // The fraction of the work done, 0 to 1.
    virtual void setProgress(double fraction) = 0;
    // One status line.
    virtual void setStatusText(const std::wstring& text) = 0;
    // A piece of log text, possibly several lines separated by line feeds.
    virtual void addLogText(const std::wstring& text) = 0;

protected:
    ProgressListener() = default;
    ProgressListener(const ProgressListener&) = default;
    ProgressListener& operator=(const ProgressListener&) = default;
    ~ProgressListener() = default;
};

// The slice [start, end] of a parent's progress range. Progress x is passed on
// as start + (end - start) * x; status text gets the status prefix and every
// line of log text the log prefix. Without a parent it is never canceled and
// swallows every report. It lives on the stack of the operation that made it
// and must not outlive its parent.
class SubProgress final : public ProgressListener {
public:
    SubProgress() = default;
    SubProgress(ProgressListener* parent, double start, double end, std::wstring statusPrefix = std::wstring(),
                std::wstring logPrefix = std::wstring());
    SubProgress(const SubProgress&) = default;
    SubProgress& operator=(const SubProgress&) = default;
    ~SubProgress() = default;

    bool isCanceled() override;
    void setProgress(double fraction) override;
    void setStatusText(const std::wstring& text) override;
    // Passes each line (with its line feed) and a last piece without one as a
    // separate call, each with the log prefix in front; an empty text passes
    // nothing.
    void addLogText(const std::wstring& text) override;

    ProgressListener* parent() const noexcept { return m_parent; }
    double start() const noexcept { return m_start; }
    double end() const noexcept { return m_end; }
    const std::wstring& statusPrefix() const noexcept { return m_statusPrefix; }
    const std::wstring& logPrefix() const noexcept { return m_logPrefix; }

private:
    ProgressListener* m_parent = nullptr;
    double m_start = 0.0;
    double m_end = 1.0;
    std::wstring m_statusPrefix;
    std::wstring m_logPrefix;
};

// A counter of fixed-size steps kept by an operation that runs `steps` steps.
// The caller advances `done` itself and reports done / steps to the parent.
struct StepProgress {
    ProgressListener* parent = nullptr; // not owned, may be null
    int steps = 0;
    int done = 0;
};

// Makes `sub` the slice of the counter's parent that covers the counter's next
// `stepCount` steps: from done / steps to (done + stepCount) / steps, with
// empty prefixes. The counter itself is not advanced.
void makeStepProgress(const StepProgress& counter, SubProgress& sub, int stepCount);

} // namespace LUMERIX::utils
