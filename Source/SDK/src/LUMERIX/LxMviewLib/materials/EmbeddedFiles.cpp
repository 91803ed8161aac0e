// The files scene files carry for their materials, restored into the
// process's own temporary folder.
#include "EmbeddedFiles.h"

#include <LUMERIX/mview/TemporaryFolder.h>

#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/utils/core/Error.h>

#include <base/Paths/PathOperations.h>
#include <base/Text/Utf8.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <istream>
#include <locale>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LUMERIX::mview::embedded {

namespace {

// The name the throw sites carry: the files were first the Wvf material's.
const char* const kSourceName = "LxMviewLib\\materials\\WvfMaterial";
// Sizes a stored file may announce at all.
constexpr std::uint64_t kMaxStoredFileBytes = std::uint64_t(1) << 34;
// Deflate gives at most about 1032 bytes per payload byte: a size beyond that
// many times the bytes left cannot be genuine.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Longest file name part (in bytes) taken from a display name, well within
// the 255 bytes of common file systems with room for a suffix.
constexpr std::size_t kMaxNameBytes = 200;

std::atomic<std::uint64_t> g_limit{std::uint64_t(2) << 30};

bool isForbidden(wchar_t c)
{
    return (c >= 0 && c < 0x20) || std::wcschr(L"<>:\"/\\|*?", c) != nullptr;
}

// The byte form of a candidate: UTF-8, with what it cannot hold as "?".
std::string candidateBytes(const std::wstring& text)
{
    std::string out;
    for (const wchar_t c : text) {
        const unsigned long code = static_cast<unsigned long>(c);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            out += '?';
        else
            Libraries::Basics::text::appendUtf8(out, code);
    }
    return out;
}

// The file name rule of Windows that the names were first made for: no
// forbidden character, not empty, no blank at either end, no final dot but in
// "." and "..".
bool isValidCandidate(const std::wstring& candidate)
{
    for (const wchar_t c : candidate)
        if (isForbidden(c))
            return false;
    std::string bytes = candidateBytes(candidate);
    for (char& c : bytes)
        if (c == '?')
            c = '_';
    if (bytes.empty() || bytes.front() == ' ' || bytes.back() == ' ')
        return false;
    if (bytes.back() == '.' && bytes != "." && bytes != "..")
        return false;
    return true;
}

// The stem as a Windows path gives it: the last component without its last
// extension ("." and ".." stay).
std::wstring windowsStem(const std::wstring& name)
{
    std::wstring last = name;
    const std::size_t slash = last.find_last_of(L"/\\");
    if (slash != std::wstring::npos)
        last = last.substr(slash + 1);
    else if (last.size() >= 2 && last[1] == L':')
        last = last.substr(2);
    if (last == L"." || last == L"..")
        return last;
    const std::size_t dot = last.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return last;
    return last.substr(0, dot);
}

std::wstring cleaned(const std::wstring& name)
{
    std::wstring out;
    for (const wchar_t c : name)
        if (!isForbidden(c))
            out += c;
    const std::locale locale;
    std::size_t first = 0, last = out.size();
    while (first < last && std::isspace(out[first], locale))
        ++first;
    while (last > first && std::isspace(out[last - 1], locale))
        --last;
    out = out.substr(first, last - first);
    while (!out.empty() && (out.back() == L' ' || out.back() == L'.'))
        out.pop_back();
    return out;
}

// The first valid of the three candidates, or empty.
std::wstring chooseCandidate(const std::wstring& name)
{
    for (const std::wstring& candidate : {L"tmp_" + name, L"tmp_" + windowsStem(name), L"tmp_" + cleaned(name)})
        if (isValidCandidate(candidate))
            return candidate;
    return std::wstring();
}

// The name part cut to kMaxNameBytes at a character boundary.
std::string boundedName(const std::string& utf8)
{
    if (utf8.size() <= kMaxNameBytes)
        return utf8;
    std::size_t end = kMaxNameBytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return utf8.substr(0, end);
}

[[noreturn]] void noTemporaryFile()
{
    utils::throwRuntimeError(kSourceName, 98, "temporary file could not be created");
}

bool isFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// A full temporary folder is no fault of the scene file: the failure says
// which file could not be written and why, so that the user can be told.
[[noreturn]] void temporaryFolderFull(const std::string& path, int error)
{
    throw std::filesystem::filesystem_error("The temporary folder is full", std::filesystem::path(path),
                                            std::error_code(error, std::generic_category()));
}

// The process's own folder for restored files, made once with mkdtemp (mode
// 0700) in the system's temporary folder and removed at exit when empty.
class PrivateFolder {
public:
    ~PrivateFolder()
    {
        if (!m_path.empty())
            ::rmdir(m_path.c_str());
    }
    std::string path()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A folder removed behind our back is made again.
        struct stat info;
        if (!m_path.empty() && (::lstat(m_path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
            m_path.clear();
        if (m_path.empty()) {
            boost::system::error_code ec;
            const boost::filesystem::path base = boost::filesystem::temp_directory_path(ec);
            std::string pattern = (ec ? std::string("/tmp") : base.string()) + "/lx-scene-XXXXXX";
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back('\0');
            if (!::mkdtemp(buffer.data())) {
                if (isFull(errno))
                    temporaryFolderFull(pattern, errno);
                noTemporaryFile();
            }
            m_path = buffer.data();
        }
        return m_path;
    }
    // The folder and what it holds, gone; made again on the next use.
    void removeAll() noexcept
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_path.empty())
            return;
        boost::system::error_code ignored;
        boost::filesystem::remove_all(boost::filesystem::path(m_path), ignored);
        m_path.clear();
    }

private:
    std::mutex m_mutex;
    std::string m_path;
};

PrivateFolder& privateFolder()
{
    static PrivateFolder folder;
    return folder;
}

void writeAll(int fd, const std::string& path, const unsigned char* data, std::size_t bytes)
{
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && isFull(errno))
            temporaryFolderFull(path, errno);
        if (n <= 0)
            throw std::runtime_error("IO error");
        data += n;
        bytes -= static_cast<std::size_t>(n);
    }
}

std::wstring widePath(const std::string& path)
{
    return Libraries::Basics::fromFileSystemPath(boost::filesystem::path(path));
}

} // namespace

int createFile(const std::wstring& name, std::string& path)
{
    const std::wstring candidate = chooseCandidate(name);
    if (candidate.empty())
        noTemporaryFile();
    const std::string directory = privateFolder().path();
    const std::string stem = boundedName(candidateBytes(candidate));
    for (unsigned k = 1; k < 100000; ++k) {
        path = directory + "/" + stem + (k == 1 ? std::string() : "_" + std::to_string(k));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (isFull(errno))
            temporaryFolderFull(path, errno);
        if (errno != EEXIST)
            break;
    }
    noTemporaryFile();
}

std::wstring folder()
{
    return widePath(privateFolder().path());
}

std::wstring createFilePath(const std::wstring& name)
{
    std::string path;
    const int fd = createFile(name, path);
    ::close(fd);
    return widePath(path);
}

std::uint64_t limit() noexcept
{
    return g_limit.load();
}

void setLimit(std::uint64_t bytes) noexcept
{
    g_limit.store(bytes);
}

bool plausibleSize(std::uint64_t bytes, std::istream& in)
{
    const std::uint64_t left = bytesLeft(in);
    const bool fits = left == UINT64_MAX || bytes / kMaxInflateRatio <= left;
    return bytes != 0 && bytes <= kMaxStoredFileBytes && bytes <= limit() && fits;
}

std::wstring restore(std::istream& in, std::uint64_t bytes, const std::wstring& name)
{
    // Inflated straight into the new file: the whole file is never in memory.
    std::string path;
    const int fd = createFile(name, path);
    try {
        readCompressedBlockTo(in, bytes,
                              [fd, &path](const unsigned char* data, std::size_t n) { writeAll(fd, path, data, n); });
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        if (isFull(error))
            temporaryFolderFull(path, error);
        throw std::runtime_error("IO error");
    }
    return widePath(path);
}

void removeQuietly(const std::wstring& path) noexcept
{
    if (path.empty())
        return;
    boost::system::error_code ignored;
    boost::filesystem::remove(Libraries::Basics::toFileSystemPath(path), ignored);
}

} // namespace LUMERIX::mview::embedded

namespace LUMERIX::mview {

void removeTemporaryFolder() noexcept
{
    embedded::privateFolder().removeAll();
}

} // namespace LUMERIX::mview
