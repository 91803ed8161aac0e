#pragma once
// File-system failures: a missing, unreadable or unwritable file or folder, or
// a failure reported by the file-system library.

#include <Libraries/Basics/Exceptions/Exception.h>

#include <memory>
#include <string>

namespace boost::filesystem {
class filesystem_error;
}

namespace Libraries::Basics::Exceptions {

enum class FilesystemExceptionCode : std::int32_t {
    SystemError = 0,
    FileNotFound = 1,
    FolderNotFound = 2,
    FileOrFolderNotFound = 3,
    FileWriteProtected = 4,
    FileNotReadable = 5,
    FileNotWritable = 6,
    FileNotCopied = 7,
    FileNotDeleted = 8,
    FileOrFolderNotDeleted = 9,
    FolderNotCreated = 10,
    NoUniqueFileName = 11,
    // An image that declares more than its use allows (refused before it is read).
    FileTooLarge = 12,
    // A file that could not be checked before it is read (its checker could
    // not run): not opened this time, and nothing is known against it.
    FileNotChecked = 13
};

class FilesystemException : public UserException<FilesystemExceptionCode> {
public:
    // `error`, when given, is copied; the copy is shared by copies of this
    // exception and never changed.
    FilesystemException(FilesystemExceptionCode code, const std::wstring& path,
                        const boost::filesystem::filesystem_error* error = nullptr);
    // The form for a failure caught from the file-system library (code 0).
    explicit FilesystemException(FilesystemExceptionCode code,
                                 const boost::filesystem::filesystem_error* error = nullptr);
    // A failed copy names its target as well.
    FilesystemException(FilesystemExceptionCode code, const std::wstring& path, const std::wstring& secondPath,
                        const boost::filesystem::filesystem_error* error = nullptr);
    FilesystemException(const FilesystemException&) = default;
    ~FilesystemException() override;

    std::shared_ptr<Exception> clone() const override;

    const std::wstring& path() const noexcept { return m_path; }
    const std::wstring& secondPath() const noexcept { return m_secondPath; }
    const std::shared_ptr<const boost::filesystem::filesystem_error>& error() const noexcept { return m_error; }

    // The sentence of a code with the paths filled in; "File system
    // exception <code>." for a code without a sentence of its own.
    std::wstring codeText() const;

private:
    void updateMessage();

    std::wstring m_path;
    std::wstring m_secondPath;
    std::shared_ptr<const boost::filesystem::filesystem_error> m_error;
};

} // namespace Libraries::Basics::Exceptions
