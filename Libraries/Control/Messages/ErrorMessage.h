#pragma once
// A failure caught on a worker thread on its way to the user, and the user's
// answer on its way back.
//
// The message holds its own copy of the exception, made while the caught
// object still exists, so that the error display on the GUI thread can test
// the exception's type and read its data: the application's exceptions and
// the file-system library's errors keep their full type; any other standard
// exception becomes a std::runtime_error with the same what() text.
//
// The worker emits the message and waits until the receiver returns; the
// receiver (on the GUI thread, through a blocking call) writes the answer
// flags, which the worker reads after the emission. The exception is never
// changed after construction.

#include <exception>
#include <memory>

namespace Libraries::Control::Messages {

class ErrorMessage {
public:
    // Copies `caught`. `abortable`: the user may abort the work; `suppressible`:
    // the user may silence further errors of the same run.
    ErrorMessage(const std::exception& caught, bool abortable, bool suppressible);
    ErrorMessage(const ErrorMessage&) = default;
    ErrorMessage& operator=(const ErrorMessage&) = default;
    ~ErrorMessage();

    // The copy of the caught exception; never null.
    const std::shared_ptr<const std::exception>& exception() const noexcept { return m_exception; }

    bool isAbortable() const noexcept { return m_abortable; }
    bool isSuppressible() const noexcept { return m_suppressible; }
    // The user chose to abort the work.
    bool isAborted() const noexcept { return m_aborted; }
    void setAborted(bool aborted) noexcept { m_aborted = aborted; }
    // The user asked not to be shown further errors of this run.
    bool isSuppressed() const noexcept { return m_suppressed; }
    void setSuppressed(bool suppressed) noexcept { m_suppressed = suppressed; }

private:
    std::shared_ptr<const std::exception> m_exception;
    bool m_abortable;
    bool m_aborted = false;
    bool m_suppressible;
    bool m_suppressed = false;
};

using ErrorMessagePtr = std::shared_ptr<ErrorMessage>;

} // namespace Libraries::Control::Messages
