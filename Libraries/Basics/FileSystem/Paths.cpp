/*
 * Asks Qt for the user's standard folders and joins paths to them. Qt's strings become
 * std::wstring at once, and joining goes through boost paths.
 */
#include "Paths.h"

#include <QStandardPaths>
#include <QString>

#include <boost/filesystem/path.hpp>

namespace fs = boost::filesystem;

namespace Libraries::Basics {
namespace {

std::wstring fromQString(const QString& text)
{
    return text.toStdWString();
}

} // namespace

std::wstring dataDirectory()
{
    // Qt may name a folder that does not exist yet, so its existence cannot be assumed before
    // writing.
    return fromQString(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

std::wstring pathInDataLocation(const std::wstring& relativePath)
{
    return fromFileSystemPath(toFileSystemPath(dataDirectory()) / toFileSystemPath(relativePath));
}

std::wstring documentsDirectory()
{
    return fromQString(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

std::wstring pathInDocumentsLocation(const std::wstring& path)
{
    if (isOutsideExecutableDirectory(path))
        return path;
    fs::path result = toFileSystemPath(documentsDirectory());
    // Just the last component is kept: "Sub/a.txt" becomes "a.txt" directly in the documents
    // folder.
    if (!path.empty())
        result /= toFileSystemPath(path).filename();
    return fromFileSystemPath(result);
}

} // namespace Libraries::Basics
