#pragma once
// The files that scene files carry for their materials (Wvf files, legacy
// measurement files) are restored into the process's own temporary folder
// (mode 0700, made once in the system's temporary folder), each under a new
// name created exclusively and without following links, so a material name
// with "../" or "/" never leaves that folder and nothing planted there is
// written through. The stored size is checked before anything is allocated
// or written, and the compressed bytes are inflated chunk by chunk straight
// into the file. A full temporary folder (no space, or the user's quota
// spent) is reported as std::filesystem::filesystem_error "The temporary
// folder is full" with the file's path and the system's error code.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace LUMERIX::mview::embedded {

// The folder of the restored files, created on first use (again when it was
// removed meanwhile).
std::wstring folder();
// Creates a new empty file in folder(), exclusively and without following
// links, and answers its descriptor and byte path. Its name is "tmp_" + the
// first valid of: the name, its stem, the name without forbidden characters
// and surrounding blanks or trailing dots; when that name is taken, "_2",
// "_3", ... follow it. Throws "temporary file could not be created".
int createFile(const std::wstring& name, std::string& path);
// createFile, closed at once; the wide path.
std::wstring createFilePath(const std::wstring& name);

// The largest file a scene file may restore (2 GiB unless set).
std::uint64_t limit() noexcept;
void setLimit(std::uint64_t bytes) noexcept;

// Whether a stored file size can be genuine for the rest of `in`: not 0,
// within limit(), and at most the 1032 bytes per byte left that deflate can
// give.
bool plausibleSize(std::uint64_t bytes, std::istream& in);

// Inflates one compressed block of `bytes` bytes from `in` into a new file of
// createFile(name) and answers its wide path; the file is removed again when
// the block or the write fails, and the error propagates.
std::wstring restore(std::istream& in, std::uint64_t bytes, const std::wstring& name);

// Removes the file, quietly (a file already gone is no failure).
void removeQuietly(const std::wstring& path) noexcept;

} // namespace LUMERIX::mview::embedded
