#include <Wvf/FileAccessRegistry.h>

#include <base/Text/Utf8.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

namespace wvf {

// Who holds a ticket: a token that lives as long as the thread that took the
// ticket. Thread ids are reused once a thread has ended, so they cannot tell
// whether the taker is still around; the token dies with its thread, and a
// ticket whose taker has ended (or that was handed to another thread and
// given back there) no longer counts as held by anyone in particular.
using ThreadToken = std::shared_ptr<const char>;

const ThreadToken& thisThreadToken()
{
    thread_local const ThreadToken token = std::make_shared<const char>('\0');
    return token;
}

// One path's state. Holders are remembered by ticket with the thread that
// took them, so a thread can tell that it would wait for itself, while any
// thread may give a ticket back. Waiting writers are counted apart, because
// readers that arrive while a writer waits queue behind it.
struct PathEntry {
    int readers = 0;            // read-only opens, holding or waiting
    int writers = 0;            // writable opens, holding or waiting
    int waitingWriters = 0;
    int sharedHeld = 0;
    bool exclusiveHeld = false;
    std::map<std::uint64_t, std::weak_ptr<const char>> holders;

    bool heldBy(const ThreadToken& self) const
    {
        return std::any_of(holders.begin(), holders.end(), [&self](const auto& holder) {
            const ThreadToken taker = holder.second.lock();
            return taker && taker == self;
        });
    }
};

struct FileAccessRegistry::Impl {
    mutable std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, PathEntry> entries;
    std::map<std::uint64_t, std::string> keyOfTicket;   // the key a ticket was taken under
    std::chrono::milliseconds waitLimit{30000};
    std::uint64_t nextTicket = 1;
};

FileAccessRegistry::FileAccessRegistry() : m_impl(std::make_unique<Impl>()) {}
FileAccessRegistry::~FileAccessRegistry() = default;

FileAccessRegistry& FileAccessRegistry::instance()
{
    static FileAccessRegistry registry;
    return registry;
}

namespace {
// Made before main, like the other process-wide tables of the material files.
FileAccessRegistry& kAccessTableAtStartup = FileAccessRegistry::instance();
} // namespace

std::string FileAccessRegistry::normalise(const std::wstring& path)
{
    std::string utf8;
    if (!Libraries::Basics::text::encodeUtf8(path, utf8)) {
        utf8.clear();
        for (wchar_t c : path)
            utf8.push_back(static_cast<char>(c));
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::path(utf8), ec);
    if (!ec)
        return canonical.string();
    fs::path absolute = fs::absolute(fs::path(utf8), ec);
    return ec ? fs::path(utf8).lexically_normal().string() : absolute.lexically_normal().string();
}

std::uint64_t FileAccessRegistry::acquire(const std::wstring& path, bool readOnly)
{
    const std::string key = normalise(path);
    const ThreadToken& self = thisThreadToken();
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    PathEntry& entry = m_impl->entries[key];

    // A thread that holds the path in a conflicting mode would wait for itself.
    // (When the path is held exclusively, the one holder is that writer.)
    const bool selfHolds = entry.heldBy(self);
    if (selfHolds && (!readOnly || entry.exclusiveHeld))
        return 0;

    // Writers go first: a reader that arrives while a writer waits queues
    // behind it, so that overlapping readers cannot keep a save out. A thread
    // that already reads the path is let in beside the others, since the
    // waiting writer waits for that thread too.
    auto grantable = [&entry, readOnly, selfHolds] {
        if (readOnly)
            return !entry.exclusiveHeld && (entry.waitingWriters == 0 || selfHolds);
        return !entry.exclusiveHeld && entry.sharedHeld == 0;
    };
    (readOnly ? entry.readers : entry.writers) += 1;
    if (!readOnly)
        ++entry.waitingWriters;
    const bool granted = m_impl->released.wait_for(lock, m_impl->waitLimit, grantable);
    if (!readOnly)
        --entry.waitingWriters;
    if (!granted) {
        (readOnly ? entry.readers : entry.writers) -= 1;
        if (entry.readers == 0 && entry.writers == 0)
            m_impl->entries.erase(key);
        if (!readOnly) {
            // Readers queued behind this writer may go now.
            lock.unlock();
            m_impl->released.notify_all();
        }
        return 0;
    }
    if (readOnly)
        ++entry.sharedHeld;
    else
        entry.exclusiveHeld = true;
    const std::uint64_t ticket = m_impl->nextTicket++;
    entry.holders.emplace(ticket, self);
    m_impl->keyOfTicket.emplace(ticket, key);
    return ticket;
}

void FileAccessRegistry::release(const std::wstring& /*path*/, bool readOnly, std::uint64_t ticket)
{
    {
        // The key is the one the ticket was taken under: the file may have
        // come into existence since, which can change its canonical path.
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        const auto keyIt = m_impl->keyOfTicket.find(ticket);
        if (keyIt == m_impl->keyOfTicket.end())
            return;
        const std::string key = std::move(keyIt->second);
        m_impl->keyOfTicket.erase(keyIt);
        const auto it = m_impl->entries.find(key);
        if (it == m_impl->entries.end() || it->second.holders.erase(ticket) == 0)
            return;
        PathEntry& entry = it->second;
        if (readOnly) {
            --entry.sharedHeld;
            --entry.readers;
        } else {
            entry.exclusiveHeld = false;
            --entry.writers;
        }
        if (entry.readers == 0 && entry.writers == 0)
            m_impl->entries.erase(it);
    }
    m_impl->released.notify_all();
}

void FileAccessRegistry::setWaitLimit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->waitLimit = limit;
}

std::chrono::milliseconds FileAccessRegistry::waitLimit() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->waitLimit;
}

FileAccessRegistry::Counts FileAccessRegistry::counts(const std::wstring& path) const
{
    const std::string key = normalise(path);
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    const auto it = m_impl->entries.find(key);
    if (it == m_impl->entries.end())
        return Counts();
    return Counts{it->second.readers, it->second.writers};
}

} // namespace wvf
