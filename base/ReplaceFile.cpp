#include <base/ReplaceFile.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {
namespace {

namespace fs = std::filesystem;

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

// At most this many bytes of the target's name go into the temporary's, so
// that the decorated name stays within the usual limit of 255 bytes.
constexpr std::size_t kNameBytes = 200;

// The first `limit` bytes of a name, cut at the start of a UTF-8 sequence so
// that a temporary name is never made of broken characters.
std::string shortened(const std::string& name, std::size_t limit)
{
    if (name.size() <= limit) {
        return name;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end);
}

std::string randomSuffix()
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 generator{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::uniform_int_distribution<int> pick(0, 35);
    std::string suffix(8, '0');
    for (char& c : suffix) {
        c = kDigits[pick(generator)];
    }
    return suffix;
}

// The path whose content is replaced: a symbolic link is followed to the file
// it names, so that the link itself survives the save.
std::string replacedPathOf(const std::string& target)
{
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) {
            return resolved.string();
        }
    }
    return target;
}

// A pending temporary is marked as in use by a lock on a descriptor that
// stays open until it is committed or discarded: an open-file-description
// lock, which the system releases when the process ends, however it ends. A
// temporary of the same target that nobody holds locked was left by a save
// that was killed, and the next save of that target removes it.
//
// The writers (HDF5 among them) take flock() locks of their own on the
// temporary; where a file system lets the two kinds of lock meet (NFS emulates
// flock() with byte-range locks), ours would stop the writer, so there the
// temporaries are not marked and nothing is removed.
std::mutex g_heldMutex;
std::map<std::string, int> g_held;   // temporary path -> descriptor holding its lock

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool lockWholeFile(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether a writer's flock() on `path` is kept apart from our lock held on it.
bool flockStaysApart(const std::string& path)
{
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (other < 0)
        return false;
    const bool apart = ::flock(other, LOCK_EX | LOCK_NB) == 0;
    if (apart)
        ::flock(other, LOCK_UN);
    ::close(other);
    return apart;
}

// Marks the new temporary at `path` (open for writing as `fd`) as in use.
// False when a removal of left-overs that ran meanwhile took it for one (it
// holds the lock, or has removed the file already): the caller makes another.
bool holdTemporary(const std::string& path, int fd, bool& marked)
{
    marked = lockWholeFile(fd, F_WRLCK);
    if (!marked && (errno == EAGAIN || errno == EACCES))
        return false;
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || !sameFile(opened, named))
        return false;
    if (marked && !flockStaysApart(path)) {
        lockWholeFile(fd, F_UNLCK);
        marked = false;
    }
    return true;
}

bool isLeftOverName(const std::string& name, const std::string& stem)
{
    // stem + 8 characters of [0-9a-z] + ".tmp"
    if (name.size() != stem.size() + 12 || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    for (std::size_t i = stem.size(); i < stem.size() + 8; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// Removes the temporaries of earlier saves into `folder` whose names begin
// with `stem` and that nobody holds, but `own`.
void removeLeftOvers(const fs::path& folder, const std::string& stem, const std::string& own)
{
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = (folder / name).string();
        if (path == own || !isLeftOverName(name, stem))
            continue;
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && lockWholeFile(fd, F_WRLCK) &&
            ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

void releaseHold(const std::string& temporary) noexcept
{
    std::lock_guard<std::mutex> guard(g_heldMutex);
    const auto it = g_held.find(temporary);
    if (it != g_held.end()) {
        ::close(it->second);
        g_held.erase(it);
    }
}

} // namespace

FileReplacement::FileReplacement(const std::string& target)
    : m_target(target), m_replaced(replacedPathOf(target))
{
    std::error_code error;
    create(error);
    if (error) {
        throw std::system_error(error, "Cannot write a temporary file beside " + m_target);
    }
}

FileReplacement::FileReplacement(const std::string& target, std::error_code& error)
    : m_target(target), m_replaced(replacedPathOf(target))
{
    create(error);
}

void FileReplacement::create(std::error_code& error)
{
    error.clear();
    const fs::path replaced(m_replaced);
    if (m_replaced.empty() || !replaced.has_filename()) {
        error = std::make_error_code(std::errc::is_a_directory);
        return;
    }

    // A new file gets the mode a plain create would give it; an existing one
    // keeps its own. A file we may not write is not replaced either.
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat existing {};
    if (::stat(m_replaced.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            error = std::make_error_code(std::errc::is_a_directory);
            return;
        }
        if (::access(m_replaced.c_str(), W_OK) != 0) {
            error = lastError();
            return;
        }
        if (S_ISREG(existing.st_mode)) {
            mode = existing.st_mode & 07777;
            keepMode = true;
        }
    }

    const fs::path folder = replaced.parent_path();
    const std::string stem = "." + shortened(replaced.filename().string(), kNameBytes) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = (folder / (stem + randomSuffix() + ".tmp")).string();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            error = lastError();
            return;
        }
        const bool modeSet = !keepMode || ::fchmod(fd, mode) == 0;
        const std::error_code modeError = modeSet ? std::error_code() : lastError();
        if (!modeSet) {
            ::close(fd);
            ::unlink(candidate.c_str());
            error = modeError;
            return;
        }
        bool marked = false;
        if (!holdTemporary(candidate, fd, marked)) {
            ::close(fd);
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(g_heldMutex);
            g_held[candidate] = fd;
        }
        m_temporary = candidate;
        if (marked)
            removeLeftOvers(folder, stem, candidate);
        return;
    }
    error = std::make_error_code(std::errc::file_exists);
}

FileReplacement::~FileReplacement()
{
    discard();
}

void FileReplacement::commit()
{
    std::error_code error;
    if (!commit(error)) {
        throw std::system_error(error, "Cannot replace " + m_target);
    }
}

bool FileReplacement::commit(std::error_code& error) noexcept
{
    error.clear();
    if (m_temporary.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // The data reaches the disk before the name does; otherwise a crash just
    // after the rename could leave an empty file where the old one was.
    const int fd = ::open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)) {
        error = lastError();
        if (fd >= 0) {
            ::close(fd);
        }
        discard();
        return false;
    }
    ::close(fd);
    if (::rename(m_temporary.c_str(), m_replaced.c_str()) != 0) {
        error = lastError();
        discard();
        return false;
    }
    releaseHold(m_temporary);
    m_temporary.clear();
    return true;
}

void FileReplacement::discard() noexcept
{
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        releaseHold(m_temporary);
        m_temporary.clear();
    }
}

bool replaceFileContents(const std::string& target, std::string_view bytes, std::error_code& error)
{
    FileReplacement replacement(target, error);
    if (error) {
        return false;
    }
    const int fd = ::open(replacement.temporaryPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return false;
    }
    errno = 0;
    if (!writeAll(fd, bytes)) {
        error = errno != 0 ? lastError() : std::make_error_code(std::errc::io_error);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        error = lastError();
        return false;
    }
    return replacement.commit(error);
}

namespace {

// Hands `bytes` to `write` (one system call, given the bytes left and how
// many went before) until all went, going on after interruptions and short
// writes; false once one fails.
template <typename Write>
bool writeEvery(std::string_view bytes, Write write)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(bytes.data() + done, bytes.size() - done, done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool writeAll(int fd, std::string_view bytes)
{
    return writeEvery(bytes, [fd](const char* data, std::size_t size, std::size_t) { return ::write(fd, data, size); });
}

bool writeAllAt(int fd, std::string_view bytes, long long at)
{
    return writeEvery(bytes, [fd, at](const char* data, std::size_t size, std::size_t done) {
        return ::pwrite(fd, data, size, static_cast<off_t>(at + static_cast<long long>(done)));
    });
}

bool sendAll(int fd, std::string_view bytes)
{
    return writeEvery(bytes, [fd](const char* data, std::size_t size, std::size_t) {
        return ::send(fd, data, size, MSG_NOSIGNAL);
    });
}

} // namespace base
