#pragma once
// What the application does with paths: files beside the executable (data,
// profiles, licences, documentation), caches in the user's data folder, a
// writable default folder for saving, localised documents, comparing and
// splitting paths, and the hidden and system tests of folder scans.
//
// The operations that need no Qt live in base/Paths (used by the engine as
// well) and are offered here unchanged; this header adds the user's
// standard folders, which Qt knows.

#include <base/Paths/PathOperations.h>

#include <string>

namespace Libraries::Basics {

// The per-user writable folder for application data (Qt's application-local
// data location, scoped by the organisation and application names).
std::wstring dataDirectory();
// dataDirectory() joined with a relative path such as "Cache/Thumbnails/Objects".
std::wstring pathInDataLocation(const std::wstring& relativePath);

// The user's documents folder.
std::wstring documentsDirectory();
// A save path that is not inside the program's folder: the path itself when
// it is outside, otherwise its file name in the documents folder (the
// documents folder itself for an empty path).
std::wstring pathInDocumentsLocation(const std::wstring& path);

} // namespace Libraries::Basics
