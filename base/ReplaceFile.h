#pragma once
// Saving over a file without ever destroying it: the new content is written to
// a temporary file beside the target (same folder, so the same file system)
// and renamed over the target only once it is complete. A save that fails or
// throws leaves the old file as it was and no temporary behind; readers never
// see a half-written file, because rename replaces the name in one step.
//
// The temporary is created empty with a unique hidden name
// (".<target name>.<random>.tmp") and the permissions the target has, or, for a
// new file, those a new file gets (0666 less the umask). The writer opens it
// by name and may truncate it. A target that is a symbolic link has the file
// it points to replaced; the link stays. An existing target that is not
// writable is refused, as writing into it would be. Temporaries of the same
// target that earlier saves left behind (a process killed while writing) are
// removed when a new one is made; one that another save is still writing is
// known by a lock it holds and left alone.
//
// Usable by any code that writes a file through a path (streams, FreeImage,
// OpenEXR, HDF5); it needs no Qt.

#include <string>
#include <string_view>
#include <system_error>

namespace base {

class FileReplacement {
public:
    // Creates the temporary for `target`. Throws std::system_error (naming the
    // target) when it cannot, for example when the folder does not exist or
    // an existing target is not writable.
    explicit FileReplacement(const std::string& target);
    // As above, reporting through `error`; on failure temporaryPath() is empty.
    FileReplacement(const std::string& target, std::error_code& error);
    // Removes the temporary unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The path as given and the path that is replaced (symbolic links resolved).
    const std::string& target() const noexcept { return m_target; }
    const std::string& replacedPath() const noexcept { return m_replaced; }
    // Where the writer writes; empty after a failed creation, commit or discard.
    const std::string& temporaryPath() const noexcept { return m_temporary; }
    bool isPending() const noexcept { return !m_temporary.empty(); }

    // Flushes the temporary to disk and renames it over the target. On failure
    // the temporary is removed, the target left as it was, and the call throws
    // std::system_error (or returns false with `error` set).
    void commit();
    bool commit(std::error_code& error) noexcept;
    // Removes the temporary; the target stays as it was.
    void discard() noexcept;

private:
    void create(std::error_code& error);

    std::string m_target;
    std::string m_replaced;
    std::string m_temporary;
};

// For writers that report success as a bool: creates the temporary, calls
// write(temporaryPath) and, when it returns true, renames the temporary over
// `target`. Returns false, with the target untouched and no temporary left,
// when the temporary cannot be created, `write` returns false or the rename
// fails; an exception from `write` propagates after the temporary is removed.
template <class Write>
bool replaceFile(const std::string& target, Write&& write)
{
    std::error_code error;
    FileReplacement replacement(target, error);
    if (error) {
        return false;
    }
    if (!write(replacement.temporaryPath())) {
        return false;
    }
    return replacement.commit(error);
}

// Writes every byte of `bytes` to the open descriptor `fd`, going on after
// interruptions and short writes; false once a write fails (errno tells).
bool writeAll(int fd, std::string_view bytes);
// The same from the file offset `at` on (the descriptor's own offset stays).
bool writeAllAt(int fd, std::string_view bytes, long long at);
// The same to a connected socket, without the SIGPIPE that a peer that
// closed its end would raise (the write fails with EPIPE instead).
bool sendAll(int fd, std::string_view bytes);

// Replaces the target's content by `bytes` in the same way. False, with
// `error` set, on any failure.
bool replaceFileContents(const std::string& target, std::string_view bytes, std::error_code& error);

} // namespace base
