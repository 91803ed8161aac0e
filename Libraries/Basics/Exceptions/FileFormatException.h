#pragma once
// A file whose content cannot be understood. Readers that do not know the file
// pass an empty path; a caller that knows it throws a new exception with the
// path and the caught detail.

#include <Libraries/Basics/Exceptions/Exception.h>

namespace Libraries::Basics::Exceptions {

class FileFormatException : public Exception {
public:
    FileFormatException(const std::wstring& filePath, const std::wstring& detail);
    FileFormatException(const FileFormatException&) = default;
    ~FileFormatException() override;

    std::shared_ptr<Exception> clone() const override;

    const std::wstring& filePath() const noexcept { return m_filePath; }

private:
    void updateMessage();

    std::wstring m_filePath;
};

} // namespace Libraries::Basics::Exceptions
