/*
 * Gives a test a tmpfs of a chosen size and can use its space up. The constructor works step by
 * step: a step that fails stores its reason in m_why and returns with m_mounted still false. The
 * destructor undoes what m_mounted and m_ownFolder record, so a half-built object is cleaned up
 * too.
 */
#include "SmallFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lxtest {

SmallFileSystem::SmallFileSystem(std::size_t bytes, const std::string& at)
{
    if (::geteuid() != 0) {
        m_why = "mounting a small file system needs root";
        return;
    }
    if (at.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "lx-small-fs-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) {
            m_why = std::string("no mount point: ") + std::strerror(errno);
            return;
        }
        m_path = buffer.data();
        m_ownFolder = true;
    } else {
        m_path = at;
    }
    // The mount's own root hides the folder's permissions, so the mode is set here.
    const std::string options = "size=" + std::to_string(bytes) + (m_ownFolder ? ",mode=0777" : ",mode=0700");
    if (::mount("lx-small-fs", m_path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        m_why = std::string("tmpfs could not be mounted: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // Detaching works even while files are still open, and it must come first: rmdir refuses a
    // mount point.
    if (m_mounted)
        ::umount2(m_path.c_str(), MNT_DETACH);
    if (m_ownFolder)
        ::rmdir(m_path.c_str());
}

void SmallFileSystem::fill(std::size_t leaveFree) const
{
    struct statvfs info {};
    if (::statvfs(m_path.c_str(), &info) != 0)
        return;
    // f_bavail counts units of f_frsize: 1000 units of 4096 give 4096000 bytes.
    const std::size_t available = static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
    if (available <= leaveFree)
        return;
    std::ofstream out(file("filler"), std::ios::binary | std::ios::app);
    const std::string block(available - leaveFree, '\0');
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

} // namespace lxtest
