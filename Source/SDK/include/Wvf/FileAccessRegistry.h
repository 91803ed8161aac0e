#pragma once
// The process-wide table of open material files.
//
// A file is taken shared by read-only opens and exclusively by writable ones,
// from the open until the WvfFile object is destroyed. Files are keyed by
// their identity (the canonical path where the file or its folder exists), so
// two spellings of one file share an entry. A conflicting open waits up to the
// wait limit and then fails. Waiting writers go first: a read-only open that
// arrives while a writable open waits queues behind it (unless its thread
// already reads the path), so overlapping readers cannot keep a writer out.
//
// A thread that would wait for a path it holds itself fails at once. A thread
// holds what it took until the path is given back or the thread ends, so a
// file opened on a thread that has ended never counts as the new thread's;
// a file handed on to another thread still counts as its opener's while that
// thread runs. A path may be given back from any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace wvf {

class FileAccessRegistry {
public:
    static FileAccessRegistry& instance();
    ~FileAccessRegistry();
    FileAccessRegistry(const FileAccessRegistry&) = delete;
    FileAccessRegistry& operator=(const FileAccessRegistry&) = delete;

    // Takes the path; returns a non-zero ticket for release(), or 0 when the
    // path could not be taken (wait limit reached, or the calling thread holds
    // the path itself in a conflicting mode).
    std::uint64_t acquire(const std::wstring& path, bool readOnly);
    // Gives the path back; any thread may call it. Unknown tickets are ignored.
    void release(const std::wstring& path, bool readOnly, std::uint64_t ticket);

    // The key of a path: the canonical path, resolved as far as it exists,
    // else the absolute, lexically normal path (UTF-8).
    static std::string normalise(const std::wstring& path);

    // How long a conflicting open waits (30 s unless changed).
    void setWaitLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds waitLimit() const;

    // Opens registered for the path, holders and waiters; zeros when none.
    struct Counts {
        int readers = 0;
        int writers = 0;
    };
    Counts counts(const std::wstring& path) const;

private:
    FileAccessRegistry();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace wvf
