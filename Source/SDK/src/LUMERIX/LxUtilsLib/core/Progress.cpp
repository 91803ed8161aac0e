/*
 * Passes progress, status and log text from one part of a job to a parent listener, squeezing the
 * part's 0 to 1 range into its slice of the parent's. Without a parent, reports are dropped and
 * the job never counts as canceled.
 */
#include <LUMERIX/utils/core/Progress.h>

#include <utility>

namespace LUMERIX::utils {

SubProgress::SubProgress(ProgressListener* parent, double start, double end, std::wstring statusPrefix,
                         std::wstring logPrefix)
    : m_parent(parent), m_start(start), m_end(end), m_statusPrefix(std::move(statusPrefix)),
      m_logPrefix(std::move(logPrefix))
{
}

bool SubProgress::isCanceled()
{
    return m_parent != nullptr && m_parent->isCanceled();
}

void SubProgress::setProgress(double fraction)
{
    if (m_parent != nullptr) {
        // With a slice from 0.2 to 0.6, a fraction of 0.5 reaches the parent as 0.4.
        m_parent->setProgress(m_start + (m_end - m_start) * fraction);
    }
}

void SubProgress::setStatusText(const std::wstring& text)
{
    if (m_parent != nullptr) {
        m_parent->setStatusText(m_statusPrefix + text);
    }
}

void SubProgress::addLogText(const std::wstring& text)
{
    if (m_parent == nullptr) {
        return;
    }
    const std::size_t length = text.size();
    std::size_t begin = 0;
    while (begin < length) {
        std::size_t last = text.find(L'\n', begin);
        if (last == std::wstring::npos) {
            last = length - 1;
        }
        // Each line gets its own prefix and keeps its newline: "a\nb" is forwarded as "a\n" and
        // then "b".
        m_parent->addLogText(m_logPrefix + text.substr(begin, last - begin + 1));
        begin = last + 1;
    }
}

// With 4 steps, 1 done and stepCount 2, sub covers 0.25 to 0.75.
void makeStepProgress(const StepProgress& counter, SubProgress& sub, int stepCount)
{
    const double steps = static_cast<double>(counter.steps);
    sub = SubProgress(counter.parent, static_cast<double>(counter.done) / steps,
                      static_cast<double>(counter.done + stepCount) / steps);
}

} // namespace LUMERIX::utils
