#pragma once
// The version of a program file, as the about dialog and the splash screen
// show it.

#include <cstdint>
#include <string>

namespace Libraries::Basics {

struct FileVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    std::int32_t revision = 0;
    // A free version text (such as "2.3 beta"); empty when the file has none.
    std::wstring text;

    // `text` when it is set, otherwise "major.minor.build.revision".
    std::wstring versionText() const;
};

// The version of a program file; an empty path (double quotes around the path
// are ignored) means the running executable. Executables here carry no version
// resource: the running program reports the version it was built with, every
// other file four zeros and no text.
FileVersion readFileVersion(std::wstring path);

} // namespace Libraries::Basics
