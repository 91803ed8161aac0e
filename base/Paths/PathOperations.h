#pragma once
// The path operations that need no Qt: wide text and file-system paths at the
// operating-system boundary, files beside the executable, joining, quoting,
// comparing and splitting paths, localised documents, and the hidden and
// system tests of folder scans. Below the SDK, apart from the rest of the
// application basics (which need Qt), because the engine uses them too; the
// application's Libraries/Basics/FileSystem/Paths.h offers them together with
// the user's standard folders.
//
// Paths are POSIX paths held as wide text and handed to the operating system
// as UTF-8. Comparisons are case-sensitive; "hidden" means the name starts
// with a dot; no file is a "system" file. None of these functions throws for
// a path that does not exist.

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Libraries::Basics {

// Wide text and file-system paths at the operating-system boundary (UTF-8;
// bytes that are not UTF-8 read as Latin-1, values that are not Unicode
// characters write as U+FFFD).
boost::filesystem::path toFileSystemPath(const std::wstring& path);
std::wstring fromFileSystemPath(const boost::filesystem::path& path);

// The folder of the running executable (from /proc/self/exe), canonical and
// without a trailing separator; empty when it cannot be found.
std::wstring executableDirectory();
// executableDirectory() joined with a relative path such as "Data/Profiles".
std::wstring pathInExecutableDirectory(const std::wstring& relativePath);

// For an absolute path that exists: its canonical form. Otherwise the path
// without a trailing separator.
std::wstring normalizePath(const std::wstring& path);
// normalizePath() in the platform's own separators ('/' here).
std::wstring nativePath(const std::wstring& path);

// The path of `name` inside `folder` (one separator between them; the name
// alone when the folder is empty).
std::wstring joinPath(const std::wstring& folder, const std::wstring& name);

// A path as log texts show it: a space, a double quote, the whole path (or,
// with fullPath false, only its file name) and a double quote. Empty when the
// path cannot be taken apart.
std::wstring quotedPath(const std::wstring& path, bool fullPath);

// The elements of the normalised path, the root ("/") first; no element for
// an empty path.
std::vector<std::wstring> splitPath(const std::wstring& path);

// Whether two paths have the same elements (no normalisation: "/a/" has the
// extra element "." and "/a/../b" is not "/b").
bool comparePaths(const std::wstring& a, const std::wstring& b);

// Whether `path` lies inside `folder` at any depth (a folder is not inside
// itself).
bool isInsideFolder(const std::wstring& folder, const std::wstring& path);
// False for an empty path; otherwise whether the path is not inside the
// executable's folder.
bool isOutsideExecutableDirectory(const std::wstring& path);

// Whether the file's name starts with a dot. True, like isSystemFile, when
// the file's status cannot be read (a path that does not exist), so that
// folder scans skip such entries.
bool isHiddenFile(const std::wstring& path);
// No file is a system file here; true only when the status cannot be read.
bool isSystemFile(const std::wstring& path);

// The localised variant of a file for a language such as "de_DE": first
// "name<sep>de<sep>DE.ext", "name<sep>de.ext", then "de/DE/name.ext",
// "de/name.ext" in the same folder, the first one that exists; otherwise the
// path unchanged.
std::wstring localizedFilePath(const std::wstring& path, const std::wstring& language, const std::wstring& separator);

} // namespace Libraries::Basics
