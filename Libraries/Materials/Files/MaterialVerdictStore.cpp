#include <Libraries/Materials/Files/MaterialVerdictStore.h>

#include <Libraries/Basics/System/FileVersion.h>

#include <base/Logging.h>
#include <base/ReplaceFile.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace Libraries::Materials::Files {

namespace {

using Clock = std::chrono::steady_clock;

// "LXVERDS" and the format's number.
constexpr char kMagic[8] = {'L', 'X', 'V', 'E', 'R', 'D', 'S', '\n'};
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 8;
// The longest fields an entry may hold: a path and a material name are
// bounded by what the checker takes, an identity and a message are short.
constexpr std::size_t kLongestPath = 65536;
constexpr std::size_t kLongestReads = 65536 + 64;
constexpr std::size_t kLongestChecker = 256;
constexpr std::size_t kLongestMessage = 4096 + kLongestPath;
constexpr std::uint8_t kAdmitted = 1;
constexpr std::uint8_t kRefused = 2;
// How often verdicts are saved while files keep being checked.
constexpr auto kSaveInterval = std::chrono::seconds(1);
// A mark file: its mark, then one record per file ("<u32 size><path>").
constexpr char kMarksMagic[8] = {'L', 'X', 'M', 'A', 'R', 'K', 'S', '\n'};
// The mark files beside the store: "<store>-reading.<pid>.<random>", made
// as "<store>-marking.<random>" and renamed once locked, so that no other
// instance ever finds one that is not yet locked.
constexpr const char* kMarksInfix = "-reading.";
constexpr const char* kMarkingInfix = "-marking.";
// A "-marking." file this old whose lock is free was left by a process that
// ended between making and renaming it (it holds no mark).
constexpr long long kMarkingLeftoverNs = 60LL * 1000000000LL;

// xxHash64: a checksum of the entries and the hash of the checker's bytes.
class Hash64 {
public:
    explicit Hash64(std::uint64_t seed = 0)
        : m_lanes{seed + kP1 + kP2, seed + kP2, seed, seed - kP1}, m_seed(seed)
    {
    }

    void add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_total += size;
        if (m_buffered > 0) {
            const std::size_t take = std::min(size, sizeof m_buffer - m_buffered);
            std::memcpy(m_buffer + m_buffered, bytes, take);
            m_buffered += take;
            bytes += take;
            size -= take;
            if (m_buffered < sizeof m_buffer)
                return;
            stripe(m_buffer);
            m_buffered = 0;
        }
        for (; size >= sizeof m_buffer; bytes += sizeof m_buffer, size -= sizeof m_buffer)
            stripe(bytes);
        std::memcpy(m_buffer, bytes, size);
        m_buffered = size;
    }

    std::uint64_t value() const
    {
        std::uint64_t h;
        if (m_total >= sizeof m_buffer) {
            h = rotl(m_lanes[0], 1) + rotl(m_lanes[1], 7) + rotl(m_lanes[2], 12) + rotl(m_lanes[3], 18);
            for (const std::uint64_t lane : m_lanes)
                h = (h ^ round(0, lane)) * kP1 + kP4;
        } else {
            h = m_seed + kP5;
        }
        h += m_total;
        std::size_t i = 0;
        for (; i + 8 <= m_buffered; i += 8)
            h = rotl(h ^ round(0, word64(m_buffer + i)), 27) * kP1 + kP4;
        if (i + 4 <= m_buffered) {
            h = rotl(h ^ (std::uint64_t(word32(m_buffer + i)) * kP1), 23) * kP2 + kP3;
            i += 4;
        }
        for (; i < m_buffered; ++i)
            h = rotl(h ^ (m_buffer[i] * kP5), 11) * kP1;
        h ^= h >> 33;
        h *= kP2;
        h ^= h >> 29;
        h *= kP3;
        h ^= h >> 32;
        return h;
    }

private:
    static constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ULL;
    static constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4FULL;
    static constexpr std::uint64_t kP3 = 0x165667B19E3779F9ULL;
    static constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ULL;
    static constexpr std::uint64_t kP5 = 0x27D4EB2F165667C5ULL;

    static std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    static std::uint64_t round(std::uint64_t lane, std::uint64_t input)
    {
        return rotl(lane + input * kP2, 31) * kP1;
    }
    static std::uint64_t word64(const unsigned char* p)
    {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | p[i];
        return v;
    }
    static std::uint32_t word32(const unsigned char* p)
    {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    void stripe(const unsigned char* p)
    {
        for (int i = 0; i < 4; ++i)
            m_lanes[i] = round(m_lanes[i], word64(p + 8 * i));
    }

    std::uint64_t m_lanes[4];
    std::uint64_t m_seed;
    std::uint64_t m_total = 0;
    unsigned char m_buffer[32] = {};
    std::size_t m_buffered = 0;
};

std::uint64_t checksumOf(const char* data, std::size_t size, std::uint32_t count)
{
    Hash64 hash(count);
    hash.add(data, size);
    return hash.value();
}

void putU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void putU64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void putText(std::string& out, const std::string& text)
{
    putU32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Reads the fields of a store file, every read checked against its end.
class Reader {
public:
    Reader(const std::string& bytes, std::size_t at) : m_bytes(bytes), m_at(at) {}

    bool u8(std::uint8_t& v)
    {
        if (m_bytes.size() - m_at < 1)
            return false;
        v = static_cast<std::uint8_t>(m_bytes[m_at++]);
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        if (m_bytes.size() - m_at < 4)
            return false;
        v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(m_bytes[m_at + static_cast<std::size_t>(i)]);
        m_at += 4;
        return true;
    }
    bool u64(std::uint64_t& v)
    {
        if (m_bytes.size() - m_at < 8)
            return false;
        v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(m_bytes[m_at + static_cast<std::size_t>(i)]);
        m_at += 8;
        return true;
    }
    bool i64(long long& v)
    {
        std::uint64_t u = 0;
        if (!u64(u))
            return false;
        v = static_cast<long long>(u);
        return true;
    }
    bool text(std::string& v, std::size_t longest)
    {
        std::uint32_t size = 0;
        if (!u32(size) || size > longest || m_bytes.size() - m_at < size)
            return false;
        v.assign(m_bytes, m_at, size);
        m_at += size;
        return true;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    const std::string& m_bytes;
    std::size_t m_at;
};

// The bytes an entry takes in the file.
std::size_t bytesOf(const MaterialVerdictStore::Entry& entry)
{
    return 4 * 4 + entry.path.size() + entry.reads.size() + entry.checker.size() + entry.message.size() + 5 * 8 + 1;
}

bool fits(const MaterialVerdictStore::Entry& entry)
{
    return !entry.path.empty() && entry.path.size() <= kLongestPath && !entry.reads.empty() &&
           entry.reads.size() <= kLongestReads && !entry.checker.empty() && entry.checker.size() <= kLongestChecker &&
           entry.message.size() <= kLongestMessage && (!entry.admitted || entry.message.empty());
}

long long nowNs() { return wallClockNs(); }

// The coarsest granularity of file times among the file systems the
// program may read from: FAT's two seconds (ext4 with small inodes, exFAT
// and others stamp whole seconds).
constexpr long long kSettleNs = 2000000000LL;

std::atomic<long long> g_clockOffsetNs{0};

// Whether `path` lies in `folder` (given without a trailing separator).
bool inFolder(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path[folder.size()] == '/' || folder.empty() || folder.back() == '/');
}

using Key = std::pair<std::string, std::string>;
using EntryMap = std::map<Key, MaterialVerdictStore::Entry>;
// Entries to forget: a folder (refusals) or a file (admissions), with when.
using Forgets = std::vector<std::pair<std::string, long long>>;

// Drops the refusals of the `refusals` folders and the admissions of the
// `admissions` files (every admission for an empty path) given before they
// were forgotten.
template <typename Map>
void forget(Map& entries, const Forgets& refusals, const Forgets& admissions)
{
    if (refusals.empty() && admissions.empty())
        return;
    std::map<std::string, long long> files;
    long long every = -1;
    for (const auto& [file, ns] : admissions) {
        if (file.empty())
            every = std::max(every, ns);
        else
            files[file] = std::max(files[file], ns);
    }
    const auto goes = [&](const MaterialVerdictStore::Entry& entry) {
        if (entry.admitted) {
            if (entry.storedNs <= every)
                return true;
            const auto found = files.find(entry.path);
            return found != files.end() && entry.storedNs <= found->second;
        }
        for (const auto& [folder, ns] : refusals)
            if (entry.storedNs <= ns && inFolder(entry.path, folder))
                return true;
        return false;
    };
    for (auto it = entries.begin(); it != entries.end();)
        it = goes(it->second) ? entries.erase(it) : std::next(it);
}

// Keeps `entry` unless the map holds a newer one of the same file and reads.
void merge(EntryMap& entries, MaterialVerdictStore::Entry entry)
{
    Key key(entry.path, entry.reads);
    const auto found = entries.find(key);
    if (found == entries.end())
        entries.emplace(std::move(key), std::move(entry));
    else if (found->second.storedNs <= entry.storedNs)
        found->second = std::move(entry);
}

// Drops the oldest entries until the rest fit the limits.
void trim(EntryMap& entries, const MaterialVerdictStore::Limits& limits)
{
    std::size_t bytes = kHeaderSize;
    for (const auto& [key, entry] : entries)
        bytes += bytesOf(entry);
    if (entries.size() <= limits.entries && bytes <= limits.bytes)
        return;
    std::vector<EntryMap::iterator> byAge;
    byAge.reserve(entries.size());
    for (auto it = entries.begin(); it != entries.end(); ++it)
        byAge.push_back(it);
    std::stable_sort(byAge.begin(), byAge.end(),
                     [](const auto& a, const auto& b) { return a->second.storedNs < b->second.storedNs; });
    for (const auto& it : byAge) {
        if (entries.size() <= limits.entries && bytes <= limits.bytes)
            break;
        bytes -= bytesOf(it->second);
        entries.erase(it);
    }
}

// Reads a whole small file from an open descriptor; false when it is not a
// plain file, is larger than `limit` or cannot be read whole.
bool readOpenFile(int fd, std::size_t limit, std::string& bytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > limit)
        return false;
    bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, &bytes[done], bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // Cut short: a file that changed size under the read is not whole.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The bytes of the store file; empty when it is missing, not a plain file or
// larger than the limit.
std::string readStoreFile(const std::string& path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::string();
    std::string bytes;
    if (!readOpenFile(fd, limit, bytes))
        bytes.clear();
    ::close(fd);
    return bytes;
}

EntryMap readStore(const std::string& path, const MaterialVerdictStore::Limits& limits)
{
    std::vector<MaterialVerdictStore::Entry> read;
    EntryMap entries;
    if (MaterialVerdictStore::parse(readStoreFile(path, limits.bytes), limits, read))
        for (auto& entry : read)
            merge(entries, std::move(entry));
    return entries;
}

// This process's descriptors that hold a lock of the store's (its lock file,
// mark files), or are about to take one. An flock lock belongs to the open
// file description, which a child forked without exec shares through its
// copy of the descriptor: the lock would stay held, by a process that knows
// nothing of it, until the child ends. So a release unlocks before it
// closes, and a forked child closes its copies at the fork, without
// unlocking them (that would release its parent's lock).
class LockDescriptors {
public:
    // One registration of a descriptor: after a fork its number may be
    // another's in the child.
    struct Held {
        int fd = -1;
        unsigned long long serial = 0;
    };

    // Opens a descriptor with `opener` (which answers one, or -1) and
    // registers it, before any lock is taken on it. A fork between the open
    // and the registration left a copy of its description in the child,
    // which the fork's handler did not know of: it is closed and `opener`
    // called again, for a description of its own (`opener` removes what its
    // last call made, should it make a file).
    template <typename Open>
    static Held open(Open&& opener)
    {
        Registry& r = registry();
        while (true) {
            unsigned long long forks;
            {
                std::lock_guard<std::mutex> lock(r.mutex);
                forks = r.forks;
            }
            const int fd = opener();
            if (fd < 0)
                return Held();
            {
                std::lock_guard<std::mutex> lock(r.mutex);
                if (r.forks == forks) {
                    const Held held{fd, ++r.serial};
                    r.fds[fd] = held.serial;
                    return held;
                }
            }
            ::close(fd);
        }
    }
    // Whether `held` is still this process's (a forked child's copy was
    // closed at the fork).
    static bool here(const Held& held)
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto found = r.fds.find(held.fd);
        return held.fd >= 0 && found != r.fds.end() && found->second == held.serial;
    }
    // Unlocks and closes `held` when it is this process's; a forked child
    // leaves alone what it inherited (closed at the fork, its number may be
    // another descriptor's now).
    static void release(Held& held) { end(held, true); }
    // As a process that ends closes it: without unlocking (for tests).
    static void closeOnly(Held& held) { end(held, false); }
    // Registers the fork's handlers now.
    static void prepare() { registry(); }

private:
    struct Registry {
        std::mutex mutex;
        std::map<int, unsigned long long> fds;
        unsigned long long serial = 0;
        unsigned long long forks = 0;
    };

    static Registry& registry()
    {
        static Registry* const made = [] {
            auto* registry = new Registry(); // never destroyed: stores may end late
            // The lock is held for no other lock and across no call that
            // waits (flock's unlock and a plain file's close do not): a fork
            // waits for it, and both sides release it.
            ::pthread_atfork(
                [] {
                    Registry& r = LockDescriptors::registry();
                    r.mutex.lock();
                    ++r.forks;
                },
                [] { LockDescriptors::registry().mutex.unlock(); },
                [] {
                    // The child's copies, closed without unlocking them.
                    Registry& r = LockDescriptors::registry();
                    for (const auto& [fd, serial] : r.fds)
                        ::close(fd);
                    r.fds.clear();
                    r.mutex.unlock();
                });
            return registry;
        }();
        return *made;
    }

    static void end(Held& held, bool unlock)
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto found = r.fds.find(held.fd);
        if (held.fd >= 0 && found != r.fds.end() && found->second == held.serial) {
            if (unlock)
                ::flock(held.fd, LOCK_UN);
            r.fds.erase(found);
            ::close(held.fd);
        }
        held = Held();
    }
};

// Made as the program starts: the fork's handlers registered before those of
// the other locks a fork takes (the gate's, made at its first use), so that
// a fork takes this lock last, whatever a thread holds when it asks for it.
[[maybe_unused]] const bool g_lockDescriptorsReady = (LockDescriptors::prepare(), true);

// The store's lock file, held exclusively while it lives (not held when
// `held()` is false).
class StoreLock {
public:
    StoreLock(const std::string& path, int patienceMs)
    {
        const std::string file = path + ".lock";
        m_fd = LockDescriptors::open([&file] { return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); });
        if (m_fd.fd < 0)
            return;
        const auto deadline = Clock::now() + std::chrono::milliseconds(patienceMs);
        while (::flock(m_fd.fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() > deadline) {
                LockDescriptors::release(m_fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_held = true;
    }
    ~StoreLock() { LockDescriptors::release(m_fd); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_held; }

private:
    LockDescriptors::Held m_fd;
    bool m_held = false;
};

// Removes the temporaries that saves of earlier versions left (named
// "<store>.XXXXXX" by mkstemp) when they were killed before their rename;
// called under the store's lock, so no save of them is writing one now.
// (base::FileReplacement removes its own.)
// The folder of the store file `path`, and the names of the entries in it
// that begin with the store's name followed by `infix` and something more.
std::string filesBeside(const std::string& path, const std::string& infix, std::vector<std::string>& names)
{
    const std::filesystem::path file(path);
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    const std::string stem = file.filename().string() + infix;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return folder;
}

void removeOldTemporaries(const std::string& path)
{
    std::vector<std::string> names;
    const std::string folder = filesBeside(path, ".", names);
    const std::size_t stem = std::filesystem::path(path).filename().string().size() + 1;
    for (const std::string& name : names) {
        if (name.size() != stem + 6 || name.compare(stem, std::string::npos, "lock.") == 0 ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            continue;
        const std::string leftover = folder + "/" + name;
        struct stat st {};
        if (::lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(leftover.c_str());
    }
}

// The mark files of processes that ended without withdrawing them: their
// lock is free. Held locked (and so left alone by other instances that
// start now) while this lives.
struct DeadMarks {
    std::vector<LockDescriptors::Held> fds;
    std::vector<std::string> files;
    std::set<std::string> paths;
    // A mark file that could not be read: which files it marked is unknown.
    bool every = false;

    DeadMarks() = default;
    DeadMarks(const DeadMarks&) = delete;
    DeadMarks& operator=(const DeadMarks&) = delete;
    ~DeadMarks()
    {
        for (LockDescriptors::Held& fd : fds)
            LockDescriptors::release(fd);
    }
    bool empty() const { return files.empty(); }
    void remove() const
    {
        for (const std::string& file : files)
            ::unlink(file.c_str());
    }
};

void findDeadMarks(const std::string& store, const MaterialVerdictStore::Limits& limits, DeadMarks& dead)
{
    std::vector<std::string> names;
    const std::string folder = filesBeside(store, kMarksInfix, names);
    filesBeside(store, kMarkingInfix, names);
    const std::string marking = std::filesystem::path(store).filename().string() + kMarkingInfix;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // Only this user's plain files are marks. Anything else of the name
        // (a folder, a pipe, another user's file in a shared folder) is left
        // alone: read as marks that cannot be read it would cost every start
        // every kept admission, and it is not ours to remove. What is plainly
        // no file is not even opened (opening a pipe or a device acts on it);
        // the open descriptor's status decides.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        LockDescriptors::Held held = LockDescriptors::open(
            [&path] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
        const int fd = held.fd;
        if (fd < 0)
            continue;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            LockDescriptors::release(held);
            continue;
        }
        // Held: its process lives (this one's own marks among them).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            LockDescriptors::release(held);
            continue;
        }
        if (name.compare(0, marking.size(), marking) == 0) {
            // Not yet renamed: it marks nothing. Removed once surely left.
            if (static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec <
                wallClockNs() - kMarkingLeftoverNs)
                ::unlink(path.c_str());
            LockDescriptors::release(held);
            continue;
        }
        dead.fds.push_back(held);
        dead.files.push_back(path);
        std::string bytes;
        std::vector<std::string> paths;
        if (!readOpenFile(fd, limits.bytes, bytes) ||
            (!bytes.empty() && !MaterialVerdictStore::parseMarks(bytes, limits, paths))) {
            dead.every = true;
            continue;
        }
        dead.paths.insert(paths.begin(), paths.end());
    }
}

} // namespace

long long wallClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec + g_clockOffsetNs.load();
}

void setClockOffsetForTesting(long long offsetNs) { g_clockOffsetNs = offsetNs; }

bool settledAt(const FileIdentity& file, long long statNs)
{
    // Both times: on a file system of whole seconds a write within the
    // second that stamped them leaves both, and the change time too, as
    // they were. A time later than the check's start (a modification time
    // set into the future, a clock set back) tells nothing either.
    return file.changedNs < statNs - kSettleNs && file.modifiedNs < statNs - kSettleNs;
}

std::string mappedFilesIdentity()
{
    std::ifstream maps("/proc/self/maps");
    if (!maps)
        return std::string();
    std::set<std::string> paths;
    std::string line;
    while (std::getline(maps, line)) {
        // "address perms offset dev inode   path": the path from its first '/'.
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos)
            paths.insert(line.substr(slash));
    }
    if (paths.empty())
        return std::string();
    Hash64 hash;
    for (const std::string& path : paths) {
        hash.add(path.data(), path.size() + 1);
        FileIdentity file;
        // A file that is gone (" (deleted)") counts by its name alone.
        if (identifyFile(path, file)) {
            const long long fields[] = {file.size, file.modifiedNs, static_cast<long long>(file.inode),
                                        file.changedNs};
            hash.add(fields, sizeof fields);
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%zu:%016llx", paths.size(), static_cast<unsigned long long>(hash.value()));
    return text;
}

bool identifyFile(const std::string& path, FileIdentity& identity)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    identity.size = static_cast<long long>(st.st_size);
    identity.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    identity.inode = static_cast<unsigned long long>(st.st_ino);
    identity.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return true;
}

namespace {

// Per executable path, the state it was hashed in and the hash, trusted once
// that state had settled when it was hashed.
struct HashedChecker {
    FileIdentity file;
    long long hashedNs = 0;
    std::string hash;
};

struct HashedCheckers {
    std::mutex mutex;
    std::map<std::string, HashedChecker> byPath;
};

HashedCheckers& hashedCheckers()
{
    static HashedCheckers* const hashed = [] {
        auto* made = new HashedCheckers(); // never destroyed: gate threads may ask late
        // The lock is held for look-ups only, never across the hash's
        // reads; a fork waits for it, and both sides release it, so that a
        // forked child never finds it held by a thread it does not have.
        ::pthread_atfork([] { hashedCheckers().mutex.lock(); }, [] { hashedCheckers().mutex.unlock(); },
                         [] { hashedCheckers().mutex.unlock(); });
        return made;
    }();
    return *hashed;
}

// "<size>:<hash>" of the bytes of the file `fd`; empty when they cannot be read.
std::string hashOfFile(int fd)
{
    Hash64 hash;
    std::vector<char> chunk(std::size_t(1) << 20);
    long long total = 0;
    while (true) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string();
        if (n == 0)
            break;
        hash.add(chunk.data(), static_cast<std::size_t>(n));
        total += n;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%016llx", total, static_cast<unsigned long long>(hash.value()));
    return text;
}

} // namespace

std::string checkerIdentity(const std::string& program, std::size_t memoryLimitMB)
{
    FileIdentity file;
    if (program.empty() || !identifyFile(program, file))
        return std::string();
    static const std::string version = [] {
        const std::wstring text = Libraries::Basics::readFileVersion(std::wstring()).versionText();
        return std::string(text.begin(), text.end());
    }();
    const auto identity = [&](const std::string& hash) {
        return version + " " + hash + " " + std::to_string(memoryLimitMB) + "MB";
    };
    HashedCheckers& hashed = hashedCheckers();
    {
        std::lock_guard<std::mutex> lock(hashed.mutex);
        const auto known = hashed.byPath.find(program);
        if (known != hashed.byPath.end() && !known->second.hash.empty() && known->second.file == file &&
            settledAt(file, known->second.hashedNs))
            return identity(known->second.hash);
    }
    // Hashed without the lock: the program may be large, or lie on a slow
    // disk, and two threads that hash it at once agree.
    const long long hashedNs = wallClockNs();
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    const std::string hash = hashOfFile(fd);
    ::close(fd);
    if (hash.empty())
        return std::string();
    std::lock_guard<std::mutex> lock(hashed.mutex);
    hashed.byPath[program] = HashedChecker{file, hashedNs, hash};
    return identity(hash);
}

struct MaterialVerdictStore::State {
    std::string path;
    Limits limits;
    mutable std::mutex mutex;
    bool loaded = false;
    EntryMap entries;
    // Kept since the last save.
    std::vector<Entry> pending;
    // Folders whose refusals were forgotten since the last save, with when.
    Forgets forgotten;
    // Files whose admissions a run that ended uncleanly may have met changed
    // (an empty path: every file), with when, until the store's file is
    // written without them.
    Forgets distrusted;
    // This process's mark file (locked while open), the length of its whole
    // records, and the files marked.
    LockDescriptors::Held markFd;
    std::string markFile;
    off_t markLength = 0;
    std::set<std::string> marked;
    // A record that could not be written whole could not be cut off either:
    // one written after it would be read as part of it, so none is written.
    bool marksUnusable = false;
    bool marksWithdrawn = false;
    Clock::time_point lastSave;
    // A save is being made; another was asked for meanwhile.
    bool saving = false;
    bool saveAgain = false;
    bool failureReported = false;
    // Called in each save under the store's lock (set before saves begin).
    void (*holdSaveForTesting)(void* context) = nullptr;
    void* holdSaveContext = nullptr;

    void loadLocked()
    {
        if (loaded)
            return;
        loaded = true;
        for (auto& [key, entry] : readStore(path, limits))
            merge(entries, std::move(entry));
        distrustDeadMarks();
    }

    // The files that a run which ended without withdrawing its marks read
    // under kept admissions: their admissions are not taken (the bytes may
    // have changed beneath the stamp and ended that run) and leave the file;
    // the mark files go once the store's file is written without them.
    void distrustDeadMarks()
    {
        DeadMarks dead;
        findDeadMarks(path, limits, dead);
        if (dead.empty())
            return;
        const long long now = nowNs();
        if (dead.every)
            distrusted.emplace_back(std::string(), now);
        else
            for (const std::string& file : dead.paths)
                distrusted.emplace_back(file, now);
        forget(entries, Forgets(), distrusted);
        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::warning)
            << "A run of the program ended while reading material files under the file checker's kept verdicts; "
            << (dead.every ? std::string("every file") : std::to_string(dead.paths.size()) + " file(s)")
            << " will be checked again.";
        std::optional<EntryMap> written = write(std::vector<Entry>(), Forgets(), distrusted, limits.lockPatienceMs);
        if (!written)
            return; // Written at the next save; the marks stay for the next run meanwhile.
        entries = std::move(*written);
        for (const Entry& entry : pending)
            merge(entries, entry);
        forget(entries, forgotten, Forgets());
        distrusted.clear();
        dead.remove();
    }

    // A mark file opened in the process this one was forked from is not
    // this process's: the fork closed its copy here (its number may name
    // another file now), and the marks are the parent's to withdraw.
    void leaveInheritedMarks()
    {
        if (markFd.fd < 0 || LockDescriptors::here(markFd))
            return;
        markFd = LockDescriptors::Held();
        markFile.clear();
        markLength = 0;
        marked.clear();
        marksUnusable = false;
    }

    // Opens this process's mark file, locked, under its final name.
    bool openMarks()
    {
        std::error_code error;
        const std::filesystem::path file(path);
        if (file.has_parent_path())
            std::filesystem::create_directories(file.parent_path(), error);
        std::string making;
        LockDescriptors::Held held = LockDescriptors::open([&] {
            if (!making.empty())
                ::unlink(making.c_str()); // made anew (see LockDescriptors::open())
            making = path + kMarkingInfix + "XXXXXX";
            const int made = ::mkostemp(&making[0], O_CLOEXEC);
            if (made < 0)
                making.clear();
            return made;
        });
        const int fd = held.fd;
        if (fd < 0)
            return false;
        const std::string final = path + kMarksInfix + std::to_string(::getpid()) + "." +
                                  making.substr(making.size() - 6);
        const std::string magic(kMarksMagic, sizeof kMarksMagic);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !base::writeAll(fd, magic) ||
            ::rename(making.c_str(), final.c_str()) != 0) {
            ::unlink(making.c_str());
            LockDescriptors::release(held);
            return false;
        }
        markFd = held;
        markFile = final;
        markLength = static_cast<off_t>(magic.size());
        marksUnusable = false;
        return true;
    }


    // Merges `batch` into the file under the lock; answers the file's new
    // entries, or nothing when it could not be written.
    std::optional<EntryMap> write(const std::vector<Entry>& batch, const Forgets& forgets,
                                  const Forgets& distrusts, int patienceMs)
    {
        std::error_code error;
        const std::filesystem::path file(path);
        if (file.has_parent_path())
            std::filesystem::create_directories(file.parent_path(), error);
        const StoreLock lock(path, patienceMs);
        if (!lock.held())
            return std::nullopt;
        removeOldTemporaries(path);
        EntryMap merged = readStore(path, limits);
        forget(merged, forgets, distrusts);
        for (const Entry& entry : batch)
            merge(merged, entry);
        trim(merged, limits);
        std::vector<Entry> all;
        all.reserve(merged.size());
        for (const auto& [key, entry] : merged)
            all.push_back(entry);
        if (holdSaveForTesting)
            holdSaveForTesting(holdSaveContext);
        // Flushed to disk before the rename: after a crash of the system the
        // store holds the old entries or the new, never a file cut short.
        if (!base::replaceFileContents(path, serialize(all), error))
            return std::nullopt;
        return merged;
    }
};

MaterialVerdictStore::MaterialVerdictStore(std::string path) : MaterialVerdictStore(std::move(path), Limits()) {}

MaterialVerdictStore::MaterialVerdictStore(std::string path, Limits limits) : m_state(std::make_unique<State>())
{
    m_state->path = std::move(path);
    m_state->limits = limits;
}

MaterialVerdictStore::~MaterialVerdictStore()
{
    // Its marks stay on disk, unlocked, unless they were withdrawn: whatever
    // was read under its admissions may still be read.
    LockDescriptors::release(m_state->markFd);
}

const std::string& MaterialVerdictStore::path() const { return m_state->path; }

void MaterialVerdictStore::load()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->loadLocked();
}

std::optional<MaterialVerdictStore::Verdict> MaterialVerdictStore::find(const std::string& path,
                                                                       const std::string& reads,
                                                                       const FileIdentity& file,
                                                                       const std::string& checker)
{
    if (checker.empty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->loadLocked();
    const auto matches = [&](const Entry& entry) { return entry.file == file && entry.checker == checker; };
    std::optional<Verdict> found;
    for (auto it = m_state->entries.lower_bound(Key(path, std::string()));
         it != m_state->entries.end() && it->first.first == path; ++it) {
        const Entry& entry = it->second;
        if (!matches(entry))
            continue;
        if (!entry.admitted)
            return Verdict{false, entry.message};
        if (entry.reads == reads)
            found = Verdict{true, std::string()};
    }
    return found;
}

void MaterialVerdictStore::put(Entry entry)
{
    if (entry.storedNs == 0)
        entry.storedNs = nowNs();
    if (entry.admitted)
        entry.message.clear();
    if (entry.message.size() > kLongestMessage)
        entry.message.resize(kLongestMessage);
    if (!fits(entry))
        return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pending.push_back(entry);
    merge(m_state->entries, std::move(entry));
}

bool MaterialVerdictStore::due() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return !m_state->pending.empty() && Clock::now() - m_state->lastSave >= kSaveInterval;
}

bool MaterialVerdictStore::save() { return save(m_state->limits.lockPatienceMs); }

bool MaterialVerdictStore::save(int lockPatienceMs)
{
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.saving) {
            s.saveAgain = true;
            return true;
        }
        if (s.pending.empty() && s.forgotten.empty() && s.distrusted.empty())
            return true;
        s.saving = true;
    }
    bool saved = true;
    while (true) {
        std::vector<Entry> batch;
        Forgets forgets, distrusts;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            batch.swap(s.pending);
            forgets.swap(s.forgotten);
            distrusts.swap(s.distrusted);
            s.lastSave = Clock::now();
        }
        if (!batch.empty() || !forgets.empty() || !distrusts.empty()) {
            std::optional<EntryMap> written = s.write(batch, forgets, distrusts, lockPatienceMs);
            std::lock_guard<std::mutex> lock(s.mutex);
            if (written) {
                // What the file holds now, other instances' verdicts among
                // them, and what was kept meanwhile.
                s.entries = std::move(*written);
                s.loaded = true;
                for (const Entry& entry : s.pending)
                    merge(s.entries, entry);
                forget(s.entries, s.forgotten, s.distrusted);
            } else {
                saved = false;
                // Written at the next save, before what was kept meanwhile
                // (the newer verdict wins either way), within the bound.
                batch.insert(batch.end(), std::make_move_iterator(s.pending.begin()),
                             std::make_move_iterator(s.pending.end()));
                if (batch.size() > s.limits.entries)
                    batch.erase(batch.begin(), batch.end() - static_cast<std::ptrdiff_t>(s.limits.entries));
                s.pending = std::move(batch);
                forgets.insert(forgets.end(), s.forgotten.begin(), s.forgotten.end());
                s.forgotten = std::move(forgets);
                distrusts.insert(distrusts.end(), s.distrusted.begin(), s.distrusted.end());
                s.distrusted = std::move(distrusts);
                if (!s.failureReported) {
                    s.failureReported = true;
                    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::warning)
                        << "The file checker's verdicts could not be saved in " << s.path
                        << "; they last for this run.";
                }
            }
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.saveAgain) {
            s.saving = false;
            return saved;
        }
        s.saveAgain = false;
    }
}

bool MaterialVerdictStore::markReading(const std::string& path)
{
    State& s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.leaveInheritedMarks();
    if (s.marksWithdrawn || s.marksUnusable || path.empty() || path.size() > kLongestPath)
        return false;
    if (s.marked.count(path) != 0)
        return true;
    if (s.markFd.fd < 0 && !s.openMarks())
        return false;
    std::string record;
    putText(record, path);
    // Right after the last whole record: a process that ends halfway leaves
    // a record cut short at the end at most, which a reader of the marks
    // leaves out (that file's read had not begun).
    if (!base::writeAllAt(s.markFd.fd, record, static_cast<long long>(s.markLength))) {
        // Cut short (a full disk, a file size limit): the part written goes,
        // else a reader would take the next record's bytes for its path and
        // so miss that mark. Should it stay, no record may follow it.
        while (::ftruncate(s.markFd.fd, s.markLength) != 0) {
            if (errno != EINTR) {
                s.marksUnusable = true;
                break;
            }
        }
        return false;
    }
    s.markLength += static_cast<off_t>(record.size());
    s.marked.insert(path);
    return true;
}

void MaterialVerdictStore::withdrawMarks()
{
    State& s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.marksWithdrawn = true;
    s.leaveInheritedMarks();
    if (s.markFd.fd < 0)
        return;
    ::unlink(s.markFile.c_str());
    LockDescriptors::release(s.markFd);
    s.marksUnusable = false;
    s.marked.clear();
}

void MaterialVerdictStore::holdSavesForTesting(void (*hold)(void* context), void* context)
{
    m_state->holdSaveForTesting = hold;
    m_state->holdSaveContext = context;
}

void MaterialVerdictStore::abandonMarksForTesting()
{
    State& s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.marksWithdrawn = true;
    s.leaveInheritedMarks();
    // Closed as the end of a process closes it: not unlocked first.
    LockDescriptors::closeOnly(s.markFd);
    s.marksUnusable = false;
    s.marked.clear();
}

void MaterialVerdictStore::forgetRefusalsIn(const std::string& folder)
{
    std::string prefix = folder;
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->loadLocked();
    const long long now = nowNs();
    m_state->forgotten.emplace_back(prefix, now);
    const auto forgets = [&](const Entry& entry) {
        return !entry.admitted && entry.storedNs <= now && inFolder(entry.path, prefix);
    };
    for (auto it = m_state->entries.begin(); it != m_state->entries.end();)
        it = forgets(it->second) ? m_state->entries.erase(it) : std::next(it);
    m_state->pending.erase(std::remove_if(m_state->pending.begin(), m_state->pending.end(), forgets),
                           m_state->pending.end());
}

void MaterialVerdictStore::reloadForTesting()
{
    save();
    withdrawMarks();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->entries.clear();
    m_state->loaded = false;
    m_state->marksWithdrawn = false;
}

std::size_t MaterialVerdictStore::size() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->entries.size();
}

bool MaterialVerdictStore::parse(const std::string& bytes, const Limits& limits, std::vector<Entry>& entries)
{
    entries.clear();
    if (bytes.size() < kHeaderSize || bytes.size() > limits.bytes || bytes.compare(0, 8, kMagic, 8) != 0)
        return false;
    Reader header(bytes, 8);
    std::uint32_t format = 0, count = 0;
    std::uint64_t checksum = 0;
    if (!header.u32(format) || !header.u32(count) || !header.u64(checksum) || format != kFormat ||
        count > limits.entries)
        return false;
    if (checksumOf(bytes.data() + kHeaderSize, bytes.size() - kHeaderSize, count) != checksum)
        return false;
    Reader in(bytes, kHeaderSize);
    std::vector<Entry> read;
    read.reserve(std::min<std::size_t>(count, bytes.size() / 64));
    std::map<Key, bool> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry entry;
        std::uint8_t outcome = 0;
        std::uint64_t inode = 0;
        if (!in.text(entry.path, kLongestPath) || !in.text(entry.reads, kLongestReads) ||
            !in.text(entry.checker, kLongestChecker) || !in.i64(entry.file.size) || !in.i64(entry.file.modifiedNs) ||
            !in.u64(inode) || !in.i64(entry.file.changedNs) || !in.i64(entry.storedNs) || !in.u8(outcome) ||
            !in.text(entry.message, kLongestMessage))
            return false;
        entry.file.inode = inode;
        if (outcome != kAdmitted && outcome != kRefused)
            return false;
        entry.admitted = outcome == kAdmitted;
        // Each file's reads once; a writer of this format never writes more.
        if (!fits(entry) || !seen.emplace(Key(entry.path, entry.reads), true).second)
            return false;
        read.push_back(std::move(entry));
    }
    if (!in.atEnd())
        return false;
    entries = std::move(read);
    return true;
}

std::string MaterialVerdictStore::serialize(const std::vector<Entry>& entries)
{
    std::string body;
    std::size_t size = 0;
    for (const Entry& entry : entries)
        size += bytesOf(entry);
    body.reserve(size);
    for (const Entry& entry : entries) {
        putText(body, entry.path);
        putText(body, entry.reads);
        putText(body, entry.checker);
        putU64(body, static_cast<std::uint64_t>(entry.file.size));
        putU64(body, static_cast<std::uint64_t>(entry.file.modifiedNs));
        putU64(body, entry.file.inode);
        putU64(body, static_cast<std::uint64_t>(entry.file.changedNs));
        putU64(body, static_cast<std::uint64_t>(entry.storedNs));
        body.push_back(static_cast<char>(entry.admitted ? kAdmitted : kRefused));
        putText(body, entry.admitted ? std::string() : entry.message);
    }
    const auto count = static_cast<std::uint32_t>(entries.size());
    std::string out(kMagic, 8);
    putU32(out, kFormat);
    putU32(out, count);
    putU64(out, checksumOf(body.data(), body.size(), count));
    return out + body;
}

bool MaterialVerdictStore::parseMarks(const std::string& bytes, const Limits& limits, std::vector<std::string>& paths)
{
    paths.clear();
    if (bytes.size() < sizeof kMarksMagic || bytes.size() > limits.bytes ||
        bytes.compare(0, sizeof kMarksMagic, kMarksMagic, sizeof kMarksMagic) != 0)
        return false;
    Reader in(bytes, sizeof kMarksMagic);
    std::vector<std::string> read;
    while (!in.atEnd()) {
        std::string path;
        if (!in.text(path, kLongestPath))
            break; // cut short: its read had not begun
        if (path.empty())
            return false;
        read.push_back(std::move(path));
    }
    paths = std::move(read);
    return true;
}

std::string MaterialVerdictStore::serializeMarks(const std::vector<std::string>& paths)
{
    std::string out(kMarksMagic, sizeof kMarksMagic);
    for (const std::string& path : paths)
        putText(out, path);
    return out;
}

} // namespace Libraries::Materials::Files
