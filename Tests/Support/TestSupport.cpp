/*
 * Reaches the system outside a test mainly by three routes: a shell command read through a pipe, a
 * forked child that reports back through a pipe, and the text files of /proc. runCommand carries
 * the first; the program lookups, the image query, the shader validator and the Python search
 * judge by its exit code or output. The /proc readers answer 0, -1 or false when a line or a
 * process is missing, which their callers take as "unknown" or "gone". Between calls,
 * pythonWithScience keeps the interpreter it found.
 */
#include "TestSupport.h"

#include <BuildPaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <sstream>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer by these macros, Clang through __has_feature. The inner #if stands on
// a line of its own because a compiler without __has_feature could not parse the call, even behind
// a defined() test.
#define LXTEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LXTEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
// Told apart from the address sanitizer because runInBoundedChild still forks under that one, but
// without a memory limit.
#define LXTEST_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LXTEST_THREAD_SANITIZED 1
#endif
#endif

namespace lxtest {

TempDir::TempDir()
{
    std::random_device rd;
    std::mt19937_64 gen(rd());
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        // create_directory answers false for a name that exists already, so another number is
        // drawn. The folder kept is thus one made here, which matters because the destructor
        // deletes it with all its contents.
        auto candidate = base / ("lxtest-" + std::to_string(gen()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            m_path = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir()
{
    // With an error code remove_all reports a failure instead of throwing, which would end the
    // program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

CommandResult runCommand(const std::string& commandLine)
{
    CommandResult result;
    // The redirection stands last, so in haveProgram's "... >/dev/null 2>&1" both streams are
    // discarded, while a line without a redirection of its own sends both to the pipe.
    const std::string full = commandLine + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose waits for the shell; a command with more output than the pipe
    // holds would otherwise block on its write.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A shell ended by a signal gives -1, the same as when popen fails. A program the shell cannot
    // find gives the shell's own 127.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool haveProgram(const std::string& name)
{
    // "command -v" is the shell's own lookup, so it needs no further program. The name goes into
    // the line unquoted and must be a plain word.
    return runCommand("command -v " + name + " >/dev/null").exitCode == 0;
}

bool oraclesRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

bool oracleAvailable(bool available, const std::string& what)
{
    // ADD_FAILURE marks the test failed but lets it run on, so the caller still gets false and can
    // leave out the part that needs the oracle.
    if (!available && oraclesRequired())
        ADD_FAILURE() << what << " is missing, and CI is set";
    return available;
}

bool haveOracleProgram(const std::string& name)
{
    return oracleAvailable(haveProgram(name), name);
}

std::string python3()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

std::string convertTool()
{
    return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}

std::string identify(const std::string& format, const std::string& file)
{
    const CommandResult r = runCommand("identify -format '" + format + "' '" + file + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

std::string sourceDir()
{
    const char* dir = std::getenv("LX_SOURCE_DIR");
    return dir ? dir : lxbuild::sourceDir();
}

std::vector<ShaderVerdict> glslangVerdicts(const std::vector<ShaderText>& shaders)
{
    std::vector<ShaderVerdict> verdicts(shaders.size());
    if (shaders.empty())
        return verdicts;
    TempDir dir;
    std::vector<std::string> paths;
    std::string command = "glslangValidator";
    for (std::size_t i = 0; i < shaders.size(); ++i) {
        // The index keeps the paths distinct even for equal stages, which the search for each
        // output line among the paths relies on.
        paths.push_back(dir.file("shader" + std::to_string(i) + "." + shaders[i].stage));
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the validator starts.
        std::ofstream(paths.back()) << shaders[i].text;
        command += " '" + paths.back() + "'";
    }
    const auto r = runCommand(command + " 2>&1");
    // Alone, a text that compiles cleanly is not named at all.
    if (shaders.size() == 1) {
        verdicts[0] = {r.exitCode == 0, r.output};
        return verdicts;
    }
    // The validator names each file on a line of its own and prints that
    // file's messages after it; a file whose messages hold no error compiled.
    std::vector<bool> named(shaders.size(), false);
    // An index past the end means that no file has been named yet; lines printed before the first
    // name go into no log.
    std::size_t current = shaders.size();
    std::size_t begin = 0;
    while (begin < r.output.size()) {
        std::size_t end = r.output.find('\n', begin);
        if (end == std::string::npos)
            end = r.output.size();
        const std::string line = r.output.substr(begin, end - begin);
        begin = end + 1;
        const auto it = std::find(paths.begin(), paths.end(), line);
        if (it != paths.end()) {
            current = static_cast<std::size_t>(it - paths.begin());
            named[current] = true;
            // Being named counts as success until an "ERROR:" line follows under the same name.
            // Warnings go to the log and leave the verdict alone.
            verdicts[current].ok = true;
        } else if (current < shaders.size()) {
            verdicts[current].log += line + "\n";
            if (line.rfind("ERROR:", 0) == 0)
                verdicts[current].ok = false;
        }
    }
    // A file the validator never named, or a failed run without an error
    // under any file, is not judged: every verdict fails with the whole output.
    const bool anyError = std::any_of(verdicts.begin(), verdicts.end(), [](const ShaderVerdict& v) { return !v.ok; });
    // The exit code and the parsed errors must agree. A run that exits with 2 while no file shows
    // an "ERROR:" line, or exits with 0 although one does, means the output was not understood.
    const bool allNamed = std::all_of(named.begin(), named.end(), [](bool b) { return b; });
    if (!allNamed || (r.exitCode != 0) != anyError)
        for (ShaderVerdict& v : verdicts)
            v = {false, "glslangValidator's output does not name every file's result (exit " +
                            std::to_string(r.exitCode) + "):\n" + r.output};
    return verdicts;
}

std::string binaryDir()
{
    const char* dir = std::getenv("LX_BINARY_DIR");
    return dir ? dir : lxbuild::binaryDir();
}

const std::string& pythonWithScience()
{
    // Debian's interpreter carries python3-numpy/scipy/h5py; a python3 that
    // comes first on PATH (pyenv and the like) may not. Looked up once.
    static const std::string python = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"})
            if (runCommand(std::string(candidate) + " -c 'import numpy, scipy, h5py' >/dev/null").exitCode == 0)
                return std::string(candidate);
        // The empty answer is kept as well, so a machine without the modules pays for the search
        // once.
        return std::string();
    }();
    return python;
}

std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that did not open yields no characters here, so a missing file and an empty one both
    // give an empty string.
    ss << in.rdbuf();
    return ss.str();
}

bool writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

namespace {

// The process's address space now, in bytes (0 when unknown).
std::size_t addressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::size_t(std::strtoull(line.c_str() + 7, nullptr, 10)) * 1024u;
    return 0;
}

} // namespace

namespace {

// A "<key>   <n> kB" line of /proc/self/status, in bytes (0 when missing).
std::size_t statusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(key);
    // The key must include its colon, since the number is read from right behind it.
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0)
            return std::size_t(std::strtoull(line.c_str() + length, nullptr, 10)) * 1024u;
    return 0;
}

} // namespace

std::size_t peakResidentGrowth(const std::function<void()>& work)
{
    // "5" sets the peak mark to what is resident now.
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const std::size_t before = statusBytes("VmRSS:");
    work();
    const std::size_t peak = statusBytes("VmHWM:");
    // The values are unsigned, so a peak at or below the start, or a missing one read as 0, must
    // not be subtracted.
    return peak > before ? peak - before : 0;
}

// The child sends one tag byte, 'R' for a result or 'E' for an exception, followed by the text,
// then exits. The parent collects bytes until the pipe ends or the time is up, kills a late child,
// reaps it, and then works out the verdict from the time limit, the wait status and the tag, in
// that order.
BoundedChildResult runInBoundedChild(const std::function<std::string()>& work, std::size_t extraBytes, int seconds)
{
    BoundedChildResult result;
#ifdef LXTEST_THREAD_SANITIZED
    // ThreadSanitizer's run time does not follow a fork of a process with
    // threads reliably: the work runs in this process, unbounded.
    static_cast<void>(extraBytes);
    static_cast<void>(seconds);
    try {
        result.text = work();
        result.finished = true;
    } catch (const std::bad_alloc&) {
        result.failure = result.text = "out of memory";
    } catch (const std::exception& e) {
        result.failure = result.text = std::string("exception: ") + e.what();
    }
    return result;
#endif
    int ends[2];
    if (::pipe(ends) != 0) {
        result.failure = "no pipe";
        return result;
    }
    // Output still buffered would be copied into the child and could appear twice if `work`
    // flushes it.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        result.failure = "no child";
        return result;
    }
    if (child == 0) {
        ::close(ends[0]);
#ifndef LXTEST_SANITIZED
        // RLIMIT_AS bounds the whole address space, so the allowance is added to what the fork
        // inherited: 300 MB now and 100 MB extra make a limit of 400 MB. When the size is unknown
        // no limit is set.
        const std::size_t now = addressSpaceBytes();
        if (now > 0) {
            const rlimit limit{rlim_t(now + extraBytes), rlim_t(now + extraBytes)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
#else
        static_cast<void>(extraBytes);
#endif
        std::string text;
        try {
            // Thanks to the tag an empty result still sends one byte, which the parent can tell
            // from a child that sent nothing.
            text = "R" + work();
        } catch (const std::bad_alloc&) {
            text = "Eout of memory";
        } catch (const std::exception& e) {
            text = std::string("Eexception: ") + e.what();
        } catch (...) {
            text = "Eexception: unknown";
        }
        std::size_t written = 0;
        while (written < text.size()) {
            // A write may take just part of the text, so the rest is sent in further rounds; the
            // parent reads meanwhile, so a text larger than the pipe gets through.
            const ssize_t n = ::write(ends[1], text.data() + written, text.size() - written);
            if (n <= 0)
                break;
            written += std::size_t(n);
        }
        // No exit handlers: they belong to the test process (and its leak check).
        ::_exit(0);
    }
    ::close(ends[1]);
    // The parent's copy of the write end had to be closed first: read reports the end only when no
    // process holds that end open.
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd entry{ends[0], POLLIN, 0};
        // Waits at most a second at a time, which also keeps the value within an int; the time
        // left is worked out anew each round, so interruptions do not extend the limit.
        const int ready = ::poll(&entry, 1, int(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buffer, std::size_t(n));
    }
    ::close(ends[0]);
    if (timedOut)
        ::kill(child, SIGKILL);
    // Reaps the child in every case, so no zombie stays behind, and repeats the wait when a signal
    // interrupts it.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The time limit is checked first because the SIGKILL sent above would otherwise show as
    // "ended by signal 9".
    if (timedOut) {
        result.failure = "no result within " + std::to_string(seconds) + " s";
    } else if (WIFSIGNALED(status)) {
        result.failure = "ended by signal " + std::to_string(WTERMSIG(status));
    } else if (received.empty()) {
        result.failure = "no result";
    } else {
        result.finished = true;
        // Drops the tag: "Eout of memory" becomes "out of memory", which then stands in both text
        // and failure.
        result.text = received.substr(1);
        if (received[0] == 'E')
            result.failure = result.text;
    }
    return result;
}

bool processStatus(int pid, int& parent, char& stateLetter, std::string* name)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    // "pid (name) state parent ...": the name may hold spaces and brackets.
    const std::size_t open = text.find('(');
    // Searching from the end finds the bracket that closes the name. In "42 (my (x) app) S 7 1"
    // the name is "my (x) app", the state two places after the bracket is 'S', and the parent two
    // places further is 7.
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size())
        return false;
    stateLetter = text[close + 2];
    parent = std::atoi(text.c_str() + close + 4);
    if (name)
        *name = text.substr(open + 1, close - open - 1);
    return true;
}

CheckerProcesses checkerProcesses(int of)
{
    // Every match is gathered with its parent before any is sorted, because /proc may list a
    // reader ahead of the helper it belongs to.
    std::map<int, int> parents;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Folders of processes have names made of digits alone; this also keeps std::stoi from
        // throwing on the other entries.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string command;
        int parent = 0;
        char stateLetter = 0;
        // (The kernel keeps the first 15 bytes of the command's name.)
        if (processStatus(std::stoi(name), parent, stateLetter, &command) && stateLetter != 'Z' &&
            command.rfind("wvf_material_pr", 0) == 0)
            parents[std::stoi(name)] = parent;
    }
    CheckerProcesses found;
    for (const auto& [pid, parent] : parents)
        if (parent == of)
            found.helpers.insert(pid);
    // A second pass, since the helpers must be complete before their children can be recognised.
    for (const auto& [pid, parent] : parents)
        if (found.helpers.count(parent))
            found.readers.insert(pid);
    return found;
}

bool noneRunning(const std::set<int>& pids)
{
    for (const int pid : pids) {
        int parent = 0;
        char stateLetter = 0;
        // An unreadable status means the process is gone, so it does not count as running; an
        // empty set gives true.
        if (processStatus(pid, parent, stateLetter) && stateLetter != 'Z')
            return false;
    }
    return true;
}

long long processorTicks(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return -1;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // After the name: state, then fields 4 to 13; utime and stime are the
    // 14th and 15th fields of the line.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Starting at -1 makes a line that ends too early give -1 instead of half a sum.
    long long utime = -1, stime = -1;
    // The text begins at the state, the line's third field, so counting starts at 3. With 120 in
    // field 14 and 30 in field 15 the result is 150.
    for (int index = 3; index <= 15 && (fields >> field); ++index) {
        if (index == 14)
            utime = std::atoll(field.c_str());
        else if (index == 15)
            stime = std::atoll(field.c_str());
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

} // namespace lxtest
