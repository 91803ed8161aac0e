/*
 * Keeps an exception's wide message and its narrow copy in step.
 */
#include "Exception.h"

#include <base/Text/Strings.h>

#include <algorithm>

namespace Libraries::Basics::Exceptions {

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    // The pointer refers to a member, so it lives no longer than this object.
    return m_narrowMessage.c_str();
}

void Exception::setMessage(const std::wstring& message)
{
    m_message = message;
    m_narrowMessage = toLatin1(message);
}

std::wstring genericPathText(const std::wstring& path)
{
    std::wstring text = path;
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return text;
}

} // namespace Libraries::Basics::Exceptions
