#pragma once
// The file checker's verdicts kept across runs, in one file of the program's
// cache folder, so that a folder seen before lists without sending its files
// to the checker again.
//
// An entry holds the verdict on one kind of reads of one file (the listing's,
// or a load with its material, representation and gloss setting), keyed by
// what identifies the file's bytes on disk without reading them: its path,
// size, modification time, inode and change time (which no user can set
// back), and by the checker that gave it: the program's version, a hash of
// the checker's executable and of the files its process maps (the libraries
// it reads through), and its memory limit. An entry whose key differs in
// anything counts as absent. A refusal refuses the file for every read, as
// in the gate. Only verdicts the checker's reader gave are stored: admissions
// and refusals the file itself caused, never a time-out.
//
// The file is outside input: a file that is damaged, cut short, of another
// format or larger than the bound counts as empty, never as admitted (a
// checksum covers its entries). Writes replace the file at once (a temporary
// file in the same folder, flushed to disk and renamed over it; temporaries
// that a killed save left are removed), under a lock file, so that two
// instances of the program that save at the same time merge their entries;
// verdicts that could not be written (the lock held too long by another
// instance) wait for the next save; the oldest entries go first when the
// store passes its bound.
//
// A file's bytes can change beneath an unchanged stamp (blocks rewritten
// beneath the file system by a failing disk, writes through a shared mapping
// on a file system that stamps no new times), so a kept admission may admit
// bytes that crash the library in this process, at every start. Before the
// program reads a file under a kept admission, the store marks the file on
// disk, in a mark file of this process's that it holds locked while it lives
// and removes at a clean end (withdrawMarks()). A later run that finds the
// mark file of a process that ended otherwise (its lock is free) takes no
// kept admission of the files marked there: they are checked again (their
// admissions leave the store's file), so such bytes end the program once at
// most. Only plain files of this user count as mark files; anything else of
// such a name is left alone.
//
// Its locks (flock's, which belong to the open file, shared with a child
// forked without exec) go with their work, whatever children this process
// forked: each is unlocked before its descriptor is closed, and a child
// closes its copies at the fork, without unlocking them (that would release
// this process's). So a save's lock is free once the save is done, and the
// marks of a run that ended without withdrawing them are a dead run's even
// while a child of it lives. A child that reads under a store it inherited
// marks in a mark file of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Libraries::Materials::Files {

// What identifies a file's bytes on disk, from its status alone.
struct FileIdentity {
    long long size = -1;
    long long modifiedNs = -1;
    unsigned long long inode = 0;
    long long changedNs = -1;
    bool operator==(const FileIdentity& other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode &&
               changedNs == other.changedNs;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file at `path`; false when its status cannot be read.
bool identifyFile(const std::string& path, FileIdentity& identity);

// Now, as file times count (nanoseconds since the epoch).
long long wallClockNs();
// For tests: wallClockNs() runs `offsetNs` ahead of the system's clock (as
// if that much time had passed since the files were written).
void setClockOffsetForTesting(long long offsetNs);
// Whether a verdict on the file, whose status was read at `statNs`
// (wallClockNs()), may be kept across runs: some file systems stamp times in
// whole seconds (FAT in two), so a file changed within that before, or
// stamped later than the check began, could change again, in the same size,
// without new times.
bool settledAt(const FileIdentity& file, long long statNs);

// The checker program's identity: this program's version, the checker's size
// and a hash of its bytes, and the memory limit it runs under. Hashed once per
// process and state of the executable; empty when it cannot be read. The
// gate adds the identity of the libraries the running checker maps
// (mappedFilesIdentity()).
std::string checkerIdentity(const std::string& program, std::size_t memoryLimitMB);

// The identity of the files this process maps (its executable and the shared
// libraries it loaded): a hash of each one's path, size, modification and
// change times and inode, with their count ("<count>:<hash>"); empty when
// the maps cannot be read. Another build or copy of a library the checker
// reads through gives another identity.
std::string mappedFilesIdentity();

class MaterialVerdictStore {
public:
    struct Entry {
        std::string path;
        // The kind of reads ("listing", or a load with its material).
        std::string reads;
        FileIdentity file;
        std::string checker;
        bool admitted = false;
        // A refusal's message, as the gate logged it.
        std::string message;
        // When the verdict was stored (nanoseconds since the epoch): the
        // oldest entries go first.
        long long storedNs = 0;
    };
    struct Verdict {
        bool admitted = false;
        std::string message;
    };
    struct Limits {
        std::size_t entries = 65536;
        std::size_t bytes = std::size_t(24) << 20;
        // How long a save waits for another instance's save to end.
        int lockPatienceMs = 5000;
    };

    // The store in the file `path` (its folder is made when first saved).
    explicit MaterialVerdictStore(std::string path);
    MaterialVerdictStore(std::string path, Limits limits);
    ~MaterialVerdictStore();
    MaterialVerdictStore(const MaterialVerdictStore&) = delete;
    MaterialVerdictStore& operator=(const MaterialVerdictStore&) = delete;

    const std::string& path() const;

    // The stored verdict on `reads` of the file, when one matches the file's
    // identity and the checker: a refusal of any reads of the same file
    // first. Reads the file at the first look-up.
    std::optional<Verdict> find(const std::string& path, const std::string& reads, const FileIdentity& file,
                                const std::string& checker);
    // Reads the file now unless it was read.
    void load();
    // Keeps a verdict (its time set now when zero); written at the next save.
    void put(Entry entry);
    // Verdicts kept since the last save, which was a second or more ago.
    bool due() const;
    // Merges the verdicts kept since the last save into the file as it is now
    // (another instance may have saved meanwhile). False when the file could
    // not be written: the verdicts then wait for the next save. A save that
    // another thread is making now takes them.
    bool save();
    // Forgets the refusals of the files in `folder` (its files and those of
    // its subfolders), here and in the file at the next save, so that they
    // are checked again.
    void forgetRefusalsIn(const std::string& folder);
    // Marks `path` as read in this process under a kept admission, on disk
    // before it returns (once per file while the store lives). False when
    // the mark could not be written whole (what was written of it is cut off
    // again; when that fails too, every later mark is false), or after
    // withdrawMarks(): the kept admission must not be taken then.
    bool markReading(const std::string& path);
    // At a clean end, once nothing reads under the kept admissions any more:
    // the marks go (and none is written after).
    void withdrawMarks();
    // As save(), waiting at most `lockPatienceMs` for another instance's
    // save (the program's end waits only a short while).
    bool save(int lockPatienceMs);
    // Saves, then forgets what was read: the next look-up reads the file
    // again, as a new process would (which first withdrew its marks).
    void reloadForTesting();
    // For tests: this process's marks are left on disk as a process that
    // crashed leaves them (their descriptor closed, not unlocked first);
    // none is written after.
    void abandonMarksForTesting();
    // For tests: each save calls `hold(context)` while it holds the store's
    // lock, before it replaces the file (set before any save begins).
    void holdSavesForTesting(void (*hold)(void* context), void* context);
    // The entries known here (read or kept).
    std::size_t size() const;

    // The entries of a store file's bytes; false (and no entries) for bytes
    // that are not a whole, sound store within the limits.
    static bool parse(const std::string& bytes, const Limits& limits, std::vector<Entry>& entries);
    // A store file's bytes holding `entries`.
    static std::string serialize(const std::vector<Entry>& entries);
    // The paths of a mark file's bytes; false (and no paths) for bytes that
    // are not marks within the limits. A last record cut short (a write the
    // process did not finish) is left out.
    static bool parseMarks(const std::string& bytes, const Limits& limits, std::vector<std::string>& paths);
    // A mark file's bytes holding `paths`.
    static std::string serializeMarks(const std::vector<std::string>& paths);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Libraries::Materials::Files
