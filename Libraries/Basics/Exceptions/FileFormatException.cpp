/*
 * Composes the finished sentence about a badly formatted file once, in the constructor, from a
 * path and a detail that may each be empty.
 */
#include "FileFormatException.h"

#include <boost/format.hpp>

namespace Libraries::Basics::Exceptions {

FileFormatException::FileFormatException(const std::wstring& filePath, const std::wstring& detail)
    : m_filePath(filePath)
{
    // updateMessage reads detail(), so the detail has to be stored first.
    setDetail(detail);
    updateMessage();
}

FileFormatException::~FileFormatException() = default;

std::shared_ptr<Exception> FileFormatException::clone() const
{
    return std::make_shared<FileFormatException>(*this);
}

void FileFormatException::updateMessage()
{
    std::wstring text = m_filePath.empty()
        ? std::wstring(L"The file has an invalid format")
        : (boost::wformat(L"The file \"%s\" has an invalid format") % genericPathText(m_filePath)).str();
    // Without a detail no empty parentheses appear.
    if (!detail().empty())
        text += L" (" + detail() + L")";
    text += L".";
    setMessage(text);
}

} // namespace Libraries::Basics::Exceptions
