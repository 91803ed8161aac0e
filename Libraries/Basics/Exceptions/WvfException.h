#pragma once
// Failures of the application's material-file handling: files that are not
// material files or too old, and materials that are missing or cannot be
// added, renamed or removed.

#include <Libraries/Basics/Exceptions/Exception.h>

namespace Libraries::Basics::Exceptions {

enum class WvfExceptionCode : std::int32_t {
    InvalidFile = 0,
    FileNotCreated = 1,
    FormatNotSupported = 2,
    VersionNotEditable = 3,
    MaterialNotFound = 4,
    NoRepresentation = 5,
    MaterialNameExists = 6,
    MaterialNotAdded = 7,
    MaterialNotRenamed = 8,
    MaterialNotRemoved = 9,
    PreviewNotCreated = 10
};

class WvfException : public UserException<WvfExceptionCode> {
public:
    // Texts that do not apply to the code are passed empty.
    WvfException(WvfExceptionCode code, const std::wstring& filePath, const std::wstring& materialName,
                 const std::wstring& newMaterialName, const std::wstring& version);
    WvfException(const WvfException&) = default;
    ~WvfException() override;

    std::shared_ptr<Exception> clone() const override;

    const std::wstring& filePath() const noexcept { return m_filePath; }
    const std::wstring& materialName() const noexcept { return m_materialName; }
    const std::wstring& newMaterialName() const noexcept { return m_newMaterialName; }
    const std::wstring& version() const noexcept { return m_version; }

private:
    void updateMessage();

    std::wstring m_filePath;
    std::wstring m_materialName;
    std::wstring m_newMaterialName;
    std::wstring m_version;
};

} // namespace Libraries::Basics::Exceptions
