#pragma once
// Small helpers shared by the test suites: scratch folders and running the
// independent command-line tools (h5dump, exrheader, identify, ...) that
// serve as oracles.

#include <functional>
#include <set>
#include <string>
#include <vector>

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

// glslangValidator's verdicts on several shader texts, in one run of the
// validator (a run spends most of its time setting up the language's built-in
// declarations, a text only a little more). `stage` is the file extension
// the validator takes the stage from ("vert", "frag", "tesc", "tese").
struct ShaderText {
    std::string text;
    std::string stage;
};
struct ShaderVerdict {
    bool ok = false;
    std::string log;
};
std::vector<ShaderVerdict> glslangVerdicts(const std::vector<ShaderText>& shaders);

// Whether a program is on the PATH.
bool haveProgram(const std::string& name);

// Whether a missing oracle (a tool or interpreter a test checks against) must
// fail the test instead of skipping it: so when the environment variable CI is
// set to anything but an empty text. On a developer's machine a missing
// package skips; on CI, where everything is installed, a lost package must not
// quietly turn the checks off.
bool oraclesRequired();

// For an oracle that serves only part of a test: true when `available`;
// otherwise false, and a non-fatal failure naming `what` when oracles are
// required.
bool oracleAvailable(bool available, const std::string& what);

// oracleAvailable for a program on the PATH.
bool haveOracleProgram(const std::string& name);

// The real ImageMagick `convert`, not a wrapper that may shadow it on the PATH.
std::string convertTool();

// What ImageMagick's `identify -format '<format>' '<file>'` prints; a failed
// run is a test failure.
std::string identify(const std::string& format, const std::string& file);

// The source tree's root (LX_SOURCE_DIR when set, else the tree this was built from).
std::string sourceDir();

// The build tree's root.
std::string binaryDir();

// The system's Python interpreter when there is one (/usr/bin/python3), else
// "python3" from the PATH: a python3 that comes first on the PATH may be a
// version manager's shim, which costs a second at every start.
std::string python3();

// A Python interpreter with numpy, scipy and h5py, or empty when there is none.
const std::string& pythonWithScience();

// The parent, state letter ('Z' for a zombie) and, when `name` is given,
// the command name of the process `pid`, from /proc; false once it is gone.
bool processStatus(int pid, int& parent, char& stateLetter, std::string* name = nullptr);

// The material file checker's processes below `parent`: its helpers
// (children of `parent` named like the checker program) and the readers
// they forked (their children), those that run no more (zombies) left out.
struct CheckerProcesses {
    std::set<int> helpers;
    std::set<int> readers;
};
CheckerProcesses checkerProcesses(int parent);

// Whether none of `pids` runs any more (a zombie that nobody reaps counts as
// gone).
bool noneRunning(const std::set<int>& pids);

// The processor time `pid` has used so far (user and system), in clock
// ticks; -1 once it is gone.
long long processorTicks(int pid);

// What runInBoundedChild saw of its child.
struct BoundedChildResult {
    bool finished = false;   // the child returned from `work` and exited
    std::string text;        // what `work` returned (or the exception it threw)
    std::string failure;     // how it failed otherwise: a signal, the time limit
};

// Runs `work` in a forked child of the test process whose address space may
// grow by at most `extraBytes` (in the sanitizer builds, whose shadow memory
// and quarantine make such a limit meaningless, it is left unbounded; under
// ThreadSanitizer the work runs in the test process itself): a regression
// that would take gigabytes, or crash, ends the child instead of the suite. The child is killed after `seconds` (a limit for a hang, not a
// speed check: choose it many times what the work takes on a busy machine).
// An exception thrown by `work` is its text prefixed "exception: ";
// std::bad_alloc is "out of memory".
BoundedChildResult runInBoundedChild(const std::function<std::string()>& work, std::size_t extraBytes, int seconds);

// Runs `work` and gives how far the process's resident memory rose above what
// it held when `work` began, at its highest, in bytes: the kernel's peak mark
// (VmHWM) is reset before (/proc/self/clear_refs) and read after. Memory that
// other threads touch meanwhile counts too. 0 when the system tells neither.
std::size_t peakResidentGrowth(const std::function<void()>& work);

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFileBytes(const std::string& path);

// Writes bytes to a file; false on failure.
bool writeFileBytes(const std::string& path, const std::string& bytes);

// A path made by a test (plain ASCII) in the wide form the SDK's file
// functions take.
inline std::wstring widePath(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

} // namespace lxtest

// Ends the current test (in a TEST body or SetUp) when an oracle is missing:
// skipped, or failed when oraclesRequired(). `available` tells whether it is
// there; `what` names it for the message.
#define LXTEST_REQUIRE_ORACLE(available, what)                                                  \
    do {                                                                                        \
        if (!(available)) {                                                                     \
            if (::lxtest::oraclesRequired())                                                    \
                GTEST_FAIL() << (what) << " is missing, and CI is set";                         \
            else                                                                                \
                GTEST_SKIP() << (what) << " is missing";                                        \
        }                                                                                       \
    } while (0)

// LXTEST_REQUIRE_ORACLE for a program on the PATH.
#define LXTEST_REQUIRE_PROGRAM(name) LXTEST_REQUIRE_ORACLE(::lxtest::haveProgram(name), std::string(name))

// LXTEST_REQUIRE_ORACLE for Debian's Python with numpy, SciPy and h5py.
#define LXTEST_REQUIRE_SCIENCE_PYTHON()                                                         \
    LXTEST_REQUIRE_ORACLE(!::lxtest::pythonWithScience().empty(), "python3 with numpy, scipy and h5py")
