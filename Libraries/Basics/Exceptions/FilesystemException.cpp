/*
 * Builds the message of a file-system failure from a code, up to two paths and an optional error
 * of boost::filesystem. The shorter constructors delegate to the longest, which copies the error
 * and calls updateMessage() once the members are set. updateMessage() combines the sentence from
 * codeText() with the system's text; code 0 with an error uses the system's text and the error's
 * own paths instead.
 */
#include "FilesystemException.h"

#include <base/Text/Strings.h>

#include <boost/filesystem/exception.hpp>
#include <boost/format.hpp>

namespace Libraries::Basics::Exceptions {
namespace {

// The exception can outlive the handler that caught the error, so it keeps a copy instead of the
// pointer. Null gives an empty pointer, which updateMessage() reads as no system error.
std::shared_ptr<const boost::filesystem::filesystem_error> copyError(const boost::filesystem::filesystem_error* error)
{
    if (!error)
        return {};
    return std::make_shared<const boost::filesystem::filesystem_error>(*error);
}

// Paths of the file-system library hold the operating system's bytes (UTF-8).
std::wstring pathText(const boost::filesystem::path& path)
{
    return genericPathText(toUtf16(path.string()));
}

} // namespace

FilesystemException::FilesystemException(FilesystemExceptionCode code, const std::wstring& path,
                                         const boost::filesystem::filesystem_error* error)
    : FilesystemException(code, path, std::wstring(), error)
{
}

FilesystemException::FilesystemException(FilesystemExceptionCode code,
                                         const boost::filesystem::filesystem_error* error)
    : FilesystemException(code, std::wstring(), std::wstring(), error)
{
}

FilesystemException::FilesystemException(FilesystemExceptionCode code, const std::wstring& path,
                                         const std::wstring& secondPath,
                                         const boost::filesystem::filesystem_error* error)
    : UserException(code), m_path(path), m_secondPath(secondPath), m_error(copyError(error))
{
    updateMessage();
}

FilesystemException::~FilesystemException() = default;

std::shared_ptr<Exception> FilesystemException::clone() const
{
    return std::make_shared<FilesystemException>(*this);
}

std::wstring FilesystemException::codeText() const
{
    // A case that ends in break leaves a pattern with exactly one %s, filled with m_path at the
    // end. boost::format throws by default when arguments and placeholders differ in number, so
    // the sentence with two paths and the one with the code return on their own.
    const wchar_t* pattern = nullptr;
    switch (codeValue()) {
    case 1: pattern = L"The file \"%s\" was not found."; break;
    case 2: pattern = L"The folder \"%s\" was not found."; break;
    case 3: pattern = L"The file or folder \"%s\" was not found."; break;
    case 4: pattern = L"The file \"%s\" is write protected."; break;
    case 5: pattern = L"The file \"%s\" could not be read."; break;
    case 6: pattern = L"The file \"%s\" could not be written."; break;
    case 7:
        return (boost::wformat(L"The file \"%s\" could not be copied to \"%s\".") % genericPathText(m_path)
                % genericPathText(m_secondPath)).str();
    case 8: pattern = L"The file \"%s\" could not be deleted."; break;
    case 9: pattern = L"The file or folder \"%s\" could not be deleted."; break;
    case 10: pattern = L"The folder \"%s\" could not be created."; break;
    case 11: pattern = L"No unique filename found for \"%s\"."; break;
    case 12: pattern = L"The file \"%s\" is too large to open."; break;
    case 13: pattern = L"The file \"%s\" could not be checked this time and was not opened."; break;
    default:
        return (boost::wformat(L"File system exception %d.") % codeValue()).str();
    }
    return (boost::wformat(pattern) % genericPathText(m_path)).str();
}

void FilesystemException::updateMessage()
{
    if (!m_error) {
        setMessage(codeText());
        return;
    }
    const std::wstring systemText = toUtf16(m_error->code().message());
    // For example, code 5 with the path a.txt and the system text "Permission denied" gives: The
    // file "a.txt" could not be read. Permission denied.
    if (codeValue() != 0) {
        setMessage((boost::wformat(L"%s %s.") % codeText() % systemText).str());
        return;
    }
    std::wstring text = systemText;
    // An error of the library carries no, one or two paths, and an empty one is left out. With
    // both, the text ends in: "a", "b".
    if (!m_error->path1().empty())
        text += L": \"" + pathText(m_error->path1()) + L"\"";
    if (!m_error->path2().empty())
        text += L", \"" + pathText(m_error->path2()) + L"\"";
    setMessage(text);
}

} // namespace Libraries::Basics::Exceptions
