#pragma once
// The exceptions the application layer raises for failures a user should
// understand. Each class keeps the data of its failure and builds a finished
// English message when it is constructed; objects never change afterwards, so
// a clone may be handed to another thread and read there without a lock.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace Libraries::Basics::Exceptions {

class Exception : public std::exception {
public:
    Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;

    // The message narrowed to one byte per UTF-16 unit ('?' for units above
    // U+00FF); an empty string, never null, when no message was set.
    const char* what() const noexcept override;

    // A heap copy of the object's dynamic type, so that the receiver of an
    // error on another thread still sees the concrete class.
    virtual std::shared_ptr<Exception> clone() const = 0;

    const std::wstring& message() const noexcept { return m_message; }
    const std::wstring& detail() const noexcept { return m_detail; }

protected:
    // Stores the message and its narrow copy.
    void setMessage(const std::wstring& message);
    void setDetail(const std::wstring& detail) { m_detail = detail; }

private:
    std::wstring m_message;
    std::wstring m_detail;
    std::string m_narrowMessage;
};

// An exception identified by a code of the enumeration Code (stored as a
// 32-bit int, so codes outside the enumerators survive unchanged).
template <typename Code>
class UserException : public Exception {
public:
    Code code() const noexcept { return static_cast<Code>(m_code); }

protected:
    explicit UserException(Code code) : m_code(static_cast<std::int32_t>(code)) {}
    std::int32_t codeValue() const noexcept { return m_code; }

private:
    std::int32_t m_code;
};

// A stored path as messages show it: every backslash written as a slash.
std::wstring genericPathText(const std::wstring& path);

} // namespace Libraries::Basics::Exceptions
