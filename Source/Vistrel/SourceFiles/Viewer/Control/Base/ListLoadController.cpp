/*
 * Answers the file-system questions of a list pane's scan: what kind a path is, which entries a
 * folder holds, and whether a sub-folder may be listed. Each entry's kind is read while listing,
 * so the scan can pick files and folders from the result alone.
 */
#include <Viewer/Control/Base/ListLoadController.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <base/Paths/PathOperations.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace Vistrel::Viewer::Control::Base::detail {

namespace fs = boost::filesystem;
using Libraries::Basics::fromFileSystemPath;
using Libraries::Basics::toFileSystemPath;

std::vector<FolderEntry> folderEntries(const std::wstring& folder)
{
    std::vector<FolderEntry> entries;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(toFileSystemPath(folder))) {
            FolderEntry e;
            e.path = fromFileSystemPath(entry.path());
            e.name = fromFileSystemPath(entry.path().filename());
            boost::system::error_code error;
            // With an error code, an entry whose status cannot be read does not end the listing:
            // both flags stay false and loadFolder passes over it.
            const fs::file_status status = fs::status(entry.path(), error);
            e.regularFile = !error && fs::is_regular_file(status);
            e.folder = !error && fs::is_directory(status);
            entries.push_back(std::move(e));
        }
    } catch (const fs::filesystem_error& error) {
        throw Libraries::Basics::Exceptions::FilesystemException(
            Libraries::Basics::Exceptions::FilesystemExceptionCode::SystemError, &error);
    }
    // Directory iteration has no guaranteed order. The comparison is by character code, so "B"
    // sorts before "a" and "map10" before "map2".
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

bool isListableFolder(const std::wstring& path)
{
    return !Libraries::Basics::isSystemFile(path) && !Libraries::Basics::isHiddenFile(path);
}

int pathKind(const std::wstring& path)
{
    // Links are followed, so a link to a folder gives 2.
    const fs::file_status status = fs::status(toFileSystemPath(path));
    if (fs::is_directory(status))
        return 2;
    if (fs::is_regular_file(status))
        return 1;
    return 0;
}

} // namespace Vistrel::Viewer::Control::Base::detail
