#pragma once
// What the engine's OBJ reader finds wrong with a file, told to the user: a
// format error of the file with a detail in the user's language (a face
// index past the vertices, texture coordinates or normals; a vertex, normal
// or texture coordinate that is no finite number; no object at all).
// The reader's own text, with its source location, goes to the log only.

#include <Libraries/Basics/Exceptions/FileFormatException.h>

#include <exception>
#include <string>

namespace Libraries::ViewerLibrary::Control::Controllers {

// The error of `file` for the reader's `readerError`. Needs the translators
// of the running application (none: English).
Basics::Exceptions::FileFormatException objectFileError(const std::wstring& file, const std::exception& readerError);

} // namespace Libraries::ViewerLibrary::Control::Controllers
