#pragma once
// A stand-in for the material file checker's helper that a test points the
// gate at (MaterialFileGate::Settings::helperPath): while the file `flag`
// exists the helper is ended as it starts (as by the out-of-memory killer),
// which tells nothing of a file; otherwise it is the real checker. So a test
// makes the checker fail and work again when it wants.

#include "TestSupport.h"

#include <BuildPaths.h>

#include <string>

#include <sys/stat.h>

namespace lxtest {

// Writes the stand-in at `path`; false on failure.
inline bool writeCheckerFailingWhile(const std::string& path, const std::string& flag)
{
    const std::string script = "#!/bin/sh\nif [ -e \"" + flag + "\" ]; then kill -KILL $$; fi\nexec \"" +
                               lxbuild::materialProbeExe() + "\" \"$@\"\n";
    return writeFileBytes(path, script) && ::chmod(path.c_str(), 0700) == 0;
}

} // namespace lxtest
