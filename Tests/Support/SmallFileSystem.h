#pragma once
// A file system of a few megabytes of its own (tmpfs), for tests of what
// happens when a disk is full. Mounting needs root (as CI runs); elsewhere
// mounted() is false and why() says so, and the test skips.

#include <cstddef>
#include <string>

namespace lxtest {

class SmallFileSystem {
public:
    // Mounted on a new folder, or over the folder `at` (whose files are
    // hidden until the object goes).
    explicit SmallFileSystem(std::size_t bytes, const std::string& at = std::string());
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& why() const { return m_why; }
    // The mount point; files made in it count against its size.
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes the file "filler" until the file system is full but for about
    // `leaveFree` bytes.
    void fill(std::size_t leaveFree) const;

private:
    std::string m_path;
    std::string m_why;
    bool m_mounted = false;
    bool m_ownFolder = false;
};

} // namespace lxtest
