/*
 * Gives the monitoring tests a folder of their own on the real disk and the means to change it. A
 * Scratch makes its folder when constructed and removes it when destroyed, so it has to outlive
 * the work done in it. Paths stay wide strings as in the reports and become bytes just before a
 * system call. The helpers finish their change before they return, so a test can start waiting for
 * reports straight away.
 */
#pragma once
// Scratch folders and file operations for the monitoring tests: folders made
// with mkdtemp (canonical paths, removed with their contents), files written
// and folders made through the system, and reports as readable text.

#include <base/Paths/PathOperations.h>
#include <Libraries/Monitoring/FileSystemMonitoringReport.h>

#include <TestSupport.h>

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace monitortest {

// Two distinct receivers: the monitors only compare and hand back these
// addresses.
inline const int kFirstReceiver = 1;
inline const int kSecondReceiver = 2;
inline const void* const r1 = &kFirstReceiver;
inline const void* const r2 = &kSecondReceiver;

inline std::string bytes(const std::wstring& path)
{
    return Libraries::Basics::toFileSystemPath(path).string();
}

inline std::wstring wide(const std::string& path)
{
    return Libraries::Basics::fromFileSystemPath(boost::filesystem::path(path));
}

class Scratch {
public:
    explicit Scratch(const std::wstring& base = L"/tmp")
    {
        // mkdtemp overwrites the six X in place, so the pattern has to be a writable string, and
        // it holds the real name afterwards.
        std::string pattern = bytes(base) + "/lx-monitor-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed in " + bytes(base));
        // Tests compare this string with the paths in reports and in watchingPaths(), so it is
        // normalized once here.
        m_path = Libraries::Basics::normalizePath(wide(pattern));
    }
    ~Scratch()
    {
        // With an error code remove_all does not throw on a file system error, which must not
        // happen in a destructor.
        boost::system::error_code ec;
        boost::filesystem::remove_all(Libraries::Basics::toFileSystemPath(m_path), ec);
    }
    // A copy would remove the folder while the other object still uses it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::wstring& path() const noexcept { return m_path; }
    std::wstring file(const std::wstring& relative) const { return m_path + L"/" + relative; }

private:
    std::wstring m_path;
};

inline std::wstring buildFolder()
{
    return wide(lxtest::binaryDir());
}

inline void writeFile(const std::wstring& path, const std::string& content)
{
    // An existing file is truncated. The stream closes on return, so creation, write and close
    // have all happened by then.
    std::ofstream out(bytes(path), std::ios::binary);
    out << content;
}

inline void makeFolder(const std::wstring& path)
{
    boost::filesystem::create_directories(Libraries::Basics::toFileSystemPath(path));
}

inline void removeAll(const std::wstring& path)
{
    boost::filesystem::remove_all(Libraries::Basics::toFileSystemPath(path));
}

inline void makeLink(const std::wstring& target, const std::wstring& link)
{
    boost::filesystem::create_symlink(Libraries::Basics::toFileSystemPath(target),
                                      Libraries::Basics::toFileSystemPath(link));
}

inline long readNumber(const std::string& file)
{
    std::ifstream in(file);
    long value = -1;
    in >> value;
    // A failed extraction may have set the value to 0, so the state of the stream decides, and a
    // missing or unreadable file gives -1.
    return in ? value : -1;
}

// A file kept open for many small writes.
class FileHandle {
public:
    // There is no O_TRUNC, so the content of an existing file stays. A failed open leaves a
    // negative descriptor, which the destructor skips.
    explicit FileHandle(const std::wstring& path) : m_fd(open(bytes(path).c_str(), O_CREAT | O_WRONLY, 0644)) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    void writeByte()
    {
        const char byte = 'x';
        // Writing at offset 0 each time keeps the file from growing, while each successful write
        // still counts as a modification.
        [[maybe_unused]] const ssize_t written = pwrite(m_fd, &byte, 1, 0);
    }

private:
    int m_fd;
};

inline std::string describe(const Libraries::Monitoring::FileSystemMonitoringReportList& reports)
{
    std::ostringstream text;
    for (const auto& report : reports) {
        // A rename reads like "2 /tmp/dir/a.txt -> /tmp/dir/b.txt"; the arrow is left out when
        // there is no new path.
        text << report->kind << " " << bytes(report->path);
        if (!report->newPath.empty())
            text << " -> " << bytes(report->newPath);
        text << "\n";
    }
    return text.str();
}

} // namespace monitortest
