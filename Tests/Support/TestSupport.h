#pragma once
// Small helpers shared by the test suites: scratch folders and running the
// independent command-line tools (h5dump, exrheader, identify, ...) that
// serve as oracles.

#include <string>

namespace lxtest {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const noexcept { return m_path; }
    // Path of a file named `name` inside the folder (not created).
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct CommandResult {
    int exitCode = -1;
    std::string output;   // standard output and standard error, merged
};

// Runs a shell command line made by the test itself (never from outside input).
CommandResult runCommand(const std::string& commandLine);

// Whether a program is on the PATH.
bool haveProgram(const std::string& name);

// The real ImageMagick `convert`, not a wrapper that may shadow it on the PATH.
std::string convertTool();

// What ImageMagick's `identify -format '<format>' '<file>'` prints; a failed
// run is a test failure.
std::string identify(const std::string& format, const std::string& file);

// The source tree's root (LX_SOURCE_DIR when set, else the tree this was built from).
std::string sourceDir();

// The build tree's root.
std::string binaryDir();

// A Python interpreter with numpy, scipy and h5py, or empty when there is none.
const std::string& pythonWithScience();

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFileBytes(const std::string& path);

// Writes bytes to a file; false on failure.
bool writeFileBytes(const std::string& path, const std::string& bytes);

} // namespace lxtest
