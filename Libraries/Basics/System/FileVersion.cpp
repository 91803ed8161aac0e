/*
 * Decides whether a path names the running executable and, if so, fills in the numbers compiled
 * into it; any other path keeps the zeros.
 */
#include "FileVersion.h"

#include <Libraries/Basics/FileSystem/Paths.h>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <algorithm>

namespace Libraries::Basics {

std::wstring FileVersion::versionText() const
{
    if (!text.empty())
        return text;
    return (boost::wformat(L"%d.%d.%d.%d") % major % minor % build % revision).str();
}

FileVersion readFileVersion(std::wstring path)
{
    path.erase(std::remove(path.begin(), path.end(), L'"'), path.end());

    bool running = path.empty();
    if (!running) {
        boost::system::error_code ec;
        // Compares the files themselves, so a symbolic link or relative path to the executable
        // also matches; a path that cannot be resolved counts as another file.
        running = boost::filesystem::equivalent(toFileSystemPath(path), "/proc/self/exe", ec) && !ec;
    }

    FileVersion version;
    if (running) {
        version.major = LX_VERSION_MAJOR;
        version.minor = LX_VERSION_MINOR;
        version.build = LX_VERSION_PATCH;
        version.revision = LX_VERSION_TWEAK;
    }
    return version;
}

} // namespace Libraries::Basics
