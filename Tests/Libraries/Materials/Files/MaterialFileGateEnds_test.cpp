// The file checker's processes end with the program however it ends and
// whatever it inherited, a checker that cannot start blames no file and the
// files it could not check are asked again once it works, and a checker that
// keeps failing is tried by one request at a time, backed off without
// counting one busy moment many times.

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>
#include <Libraries/Materials/Files/MaterialVerdictStore.h>

#include <LUMERIX/utils/core/Progress.h>

#include <base/Logging.h>

#include "FilesTestSupport.h"
#include "BuildPaths.h"
#include "TestPatience.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// One path whose status calls stall while a test holds it, as a folder on a
// network mount that stops answering does.
struct StalledPath {
    std::mutex mutex;
    std::condition_variable changed;
    std::string path;
    bool held = false;
    bool entered = false;
};

StalledPath& stalledPath()
{
    static StalledPath stalled;
    return stalled;
}

} // namespace

// Every status call of this test program goes through here (the program's
// own definition comes before the C library's), on to the C library's.
extern "C" int stat(const char* path, struct stat* status) noexcept
{
    using Real = int (*)(const char*, struct stat*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "stat"));
    StalledPath& stalled = stalledPath();
    {
        std::unique_lock<std::mutex> lock(stalled.mutex);
        if (stalled.held && stalled.path == path) {
            stalled.entered = true;
            stalled.changed.notify_all();
            stalled.changed.wait(lock, [&] { return !stalled.held; });
        }
    }
    return real(path, status);
}

namespace {

// Holds the status calls of `path` while it lives.
class StallPath {
public:
    explicit StallPath(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(stalledPath().mutex);
        stalledPath().path = path;
        stalledPath().entered = false;
        stalledPath().held = true;
    }
    ~StallPath()
    {
        std::lock_guard<std::mutex> lock(stalledPath().mutex);
        stalledPath().held = false;
        stalledPath().changed.notify_all();
    }
    StallPath(const StallPath&) = delete;
    StallPath& operator=(const StallPath&) = delete;
    // Whether a status call of the path stalls now.
    bool awaitStalled() const
    {
        std::unique_lock<std::mutex> lock(stalledPath().mutex);
        return stalledPath().changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs),
                                              [] { return stalledPath().entered; });
    }
};

using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialFileGateTesting;
using Admission = MaterialFileGate::Admission;
using filestest::wide;

using lxtest::noneRunning;

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kAuditArch = 0;
#endif

// In a child about to exec the checker: every later pidfd_open of this
// process and of those it starts fails with ENOSYS, as on a kernel older
// than 5.3. False where no filter could be set.
bool refusePidfdOpen()
{
    if (kAuditArch == 0)
        return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// Whether the process runs under a seccomp filter.
bool underSeccompFilter(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Seccomp:", 0) == 0)
            return line.find('2') != std::string::npos;
    return false;
}

// What a forked child wrote on the pipe's read end `answers` (closed
// after): up to `most` bytes, until the child closed its end or the tests'
// patience ran out.
std::string childSaid(int answers, std::size_t most)
{
    std::string said;
    char chunk[16];
    pollfd readable{answers, POLLIN, 0};
    while (said.size() < most && ::poll(&readable, 1, 2 * lxtest::kPatienceMs) == 1) {
        const ssize_t n = ::read(answers, chunk, std::min(sizeof chunk, most - said.size()));
        if (n <= 0)
            break;
        said.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(answers);
    return said;
}

// What a request's admission is, as a letter: a admitted, r refused, n not
// checked.
char letter(Admission admission)
{
    return admission == Admission::Admitted ? 'a' : admission == Admission::Refused ? 'r' : 'n';
}

// What `program` answered, run in a child forked from this process as a
// program of its own ("" when it said nothing within the tests' patience);
// `afterFork` runs here as soon as the child is forked.
std::string programSaid(const std::function<std::string()>& program, const std::function<void()>& afterFork = {})
{
    int answers[2];
    if (::pipe(answers) != 0)
        return std::string();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answers[0]);
        const std::string said = program();
        (void)!::write(answers[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(answers[1]);
    if (child < 0) {
        ::close(answers[0]);
        return std::string();
    }
    if (afterFork)
        afterFork();
    const std::string said = childSaid(answers[0], std::string::npos);
    if (said.empty())
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}

// A stand-in for the checker program: a script that does `failure` while the
// file `<script>.fail` exists and otherwise runs the real checker.
std::string failingWhileFlagged(const std::string& path, const std::string& failure)
{
    const std::string script = "#!/bin/sh\nif [ -e \"$0.fail\" ]; then\n  " + failure + "\nfi\nexec \"" +
                               lxbuild::materialProbeExe() + "\" \"$@\"\n";
    EXPECT_TRUE(lxtest::writeFileBytes(path, script));
    EXPECT_TRUE(lxtest::writeFileBytes(path + ".fail", ""));
    ::chmod(path.c_str(), 0700);
    return path;
}

// A hook held at each helper start: each start waits in it until the test
// lets it (by its number) go on, with those before it or alone.
struct HeldStarts {
    static std::mutex mutex;
    static std::condition_variable changed;
    static unsigned starts;
    static unsigned released;
    static std::set<unsigned> releasedAlone;

    HeldStarts()
    {
        std::lock_guard<std::mutex> lock(mutex);
        starts = 0;
        released = 0;
        releasedAlone.clear();
        MaterialFileGateTesting::setHelperStartHook([] {
            std::unique_lock<std::mutex> held(mutex);
            const unsigned start = ++starts;
            changed.notify_all();
            changed.wait_for(held, std::chrono::milliseconds(lxtest::kPatienceMs),
                             [start] { return released >= start || releasedAlone.count(start) != 0; });
        });
    }
    // Whatever a failure left waiting goes on.
    ~HeldStarts()
    {
        MaterialFileGateTesting::setHelperStartHook(nullptr);
        letGo(~0u);
    }
    unsigned startsSoFar() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return starts;
    }
    bool awaitStarts(unsigned count) const
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs),
                                [count] { return starts >= count; });
    }
    // Lets every start up to `start` go on.
    void letGo(unsigned start) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = start;
        changed.notify_all();
    }
    // Lets the start numbered `start` go on, and no other.
    void letGoAlone(unsigned start) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        releasedAlone.insert(start);
        changed.notify_all();
    }
};
std::mutex HeldStarts::mutex;
std::condition_variable HeldStarts::changed;
unsigned HeldStarts::starts = 0;
unsigned HeldStarts::released = 0;
std::set<unsigned> HeldStarts::releasedAlone;

class CheckerEnds : public ::testing::Test {
protected:
    // Each case starts from a quiet gate, and leaves one: no reader stuck in
    // a file, no retry of a file not checked, outlives the case that made it.
    void SetUp() override
    {
        ASSERT_TRUE(boost::filesystem::exists(lxbuild::materialProbeExe()));
        ASSERT_TRUE(MaterialFileGateTesting::endWork(lxtest::kPatienceMs)) << "work of an earlier case went on";
        MaterialFileGate::Settings settings;
        settings.helperPath = wide(lxbuild::materialProbeExe());
        settings.timeLimitMs = lxtest::kPatienceMs;
        // However slowly a busy machine starts a helper; the tests of
        // starts that fail set their own.
        settings.startLimitMs = lxtest::kPatienceMs;
        settings.memoryLimitMB = 1024;
        MaterialFileGate::configure(settings);
        MaterialFileGateTesting::forgetVerdicts();
    }
    void TearDown() override
    {
        MaterialFileGateTesting::setHelperStartHook(nullptr);
        EXPECT_TRUE(MaterialFileGateTesting::endWork(lxtest::kPatienceMs)) << "the case's work did not end";
        MaterialFileGate::configure({});
        MaterialFileGateTesting::forgetVerdicts();
    }

    // `count` small good material files, good0.wvf onwards.
    std::vector<std::wstring> goodFiles(int count)
    {
        std::vector<std::wstring> files;
        for (int i = 0; i < count; ++i)
            files.push_back(wide(filestest::writeMaterials(m_dir.file("good" + std::to_string(i) + ".wvf"), {"Good"})));
        return files;
    }

    // A file whose reader never ends: opening a named pipe waits for a
    // writer that never comes.
    std::string neverEndingFile()
    {
        const std::string path = m_dir.file("waits.wvf");
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }

    lxtest::TempDir m_dir;
};

// However the program ends while a reader is stuck in a file, neither the
// helper nor the reader outlives it: at a clean end the gate ends them
// (while the program still runs); a program ended by KILL or by a TERM it
// does not handle leaves them to end by themselves, also when a child of
// the program outlives it with a copy of the helper's socket (so that the
// helper never sees the socket close: only the kernel's end with the
// parent ends it).
TEST_F(CheckerEnds, NoProcessOfTheCheckerOutlivesTheProgram)
{
    const std::string stuck = neverEndingFile();
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.timeLimitMs = 600000;
    MaterialFileGate::configure(settings);

    {
        SCOPED_TRACE("a clean end");
        auto asked = std::async(std::launch::async, [&] { return MaterialFileGate::admission(wide(stuck)); });
        filestest::HelperProcesses processes;
        ASSERT_TRUE(filestest::waitUntil([&] {
            processes = filestest::helperProcesses(::getpid());
            return !processes.readers.empty();
        })) << "no reader at work";
        base::logging::CaptureSink quiet;
        MaterialFileGate::finishRun(false, 0);
        EXPECT_TRUE(filestest::waitUntil([&] { return noneRunning(processes.helpers) && noneRunning(processes.readers); }))
            << "a process of the checker outlived the end of the run";
        ASSERT_EQ(asked.wait_for(std::chrono::milliseconds(lxtest::kPatienceMs)), std::future_status::ready);
        // Not the file's doing: nothing is held against it.
        EXPECT_EQ(asked.get(), Admission::NotChecked);
    }

    const struct {
        const char* name;
        int signal;
        bool childHoldsSocket;
    } ends[] = {{"ended by KILL", SIGKILL, false},
                {"ended by TERM", SIGTERM, false},
                {"ended by KILL while a child of it holds the helper's socket", SIGKILL, true}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        std::fflush(nullptr);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // The program: its request waits for the stuck reader until the end.
            ::signal(SIGTERM, SIG_DFL);
            ::close(report[0]);
            MaterialFileGate::configure(settings);
            if (!end.childHoldsSocket) {
                (void)MaterialFileGate::admit(wide(stuck));
                ::_exit(0);
            }
            std::thread asking([&] { (void)MaterialFileGate::admit(wide(stuck)); });
            // Once the reader is at work, a child takes copies of the
            // program's descriptors and outlives it.
            pid_t child = -1;
            if (filestest::waitUntil([] { return !filestest::helperProcesses().readers.empty(); })) {
                child = ::fork();
                if (child == 0)
                    while (true)
                        ::pause();
            }
            (void)!::write(report[1], &child, sizeof child);
            asking.join();
            ::_exit(0);
        }
        ::close(report[1]);
        pid_t holder = -1;
        if (end.childHoldsSocket) {
            pollfd reported{report[0], POLLIN, 0};
            if (::poll(&reported, 1, 2 * lxtest::kPatienceMs) == 1 &&
                ::read(report[0], &holder, sizeof holder) != static_cast<ssize_t>(sizeof holder))
                holder = -1;
        }
        ::close(report[0]);
        filestest::HelperProcesses processes;
        const bool reading = filestest::waitUntil([&] {
            processes = filestest::helperProcesses(program);
            return !processes.readers.empty();
        });
        ::kill(program, end.signal);
        int status = 0;
        ::waitpid(program, &status, 0);
        ASSERT_TRUE(reading) << "no reader at work";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == end.signal);
        EXPECT_TRUE(filestest::waitUntil([&] { return noneRunning(processes.helpers) && noneRunning(processes.readers); }))
            << "a process of the checker outlived the program";
        if (end.childHoldsSocket) {
            EXPECT_GT(holder, 0) << "the program's child did not start";
            // The helper's socket stayed open all along.
            EXPECT_FALSE(holder > 0 && noneRunning({holder})) << "the program's child ended too soon";
            if (holder > 0)
                ::kill(holder, SIGKILL);
        }
        // Whatever a failure left.
        for (const std::set<int>& left : {processes.helpers, processes.readers})
            for (const int pid : left)
                ::kill(pid, SIGKILL);
    }
}

// The helper's own wait for a reader has a limit, and ends with the viewer:
// driven here through its protocol, as the viewer does, with a reader that
// never ends. Past its limit it ends the reader and answers (as a reader
// ended from outside: nothing is held against the file); once the viewer's
// end of its socket closes, it ends the reader and itself. The same where
// the kernel offers no descriptor for a process's end (pidfd_open refused),
// which the helper then awaits in short slices. A good file is asked first
// of the helper with the long limit only: it shows that a reader that gets
// through is told, whatever the machine's speed, and a short limit would be
// one that its reads have to meet.
TEST_F(CheckerEnds, TheHelpersWaitForAReaderHasALimitAndEndsWithTheViewer)
{
    const std::string stuck = neverEndingFile();
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    for (const bool pidfdRefused : {false, true})
    for (const bool viewerGoes : {false, true}) {
        if (pidfdRefused && kAuditArch == 0)
            continue;
        SCOPED_TRACE(std::string(viewerGoes ? "the viewer goes" : "past the limit") +
                     (pidfdRefused ? ", pidfd_open refused" : ""));
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // As the gate starts it: the linear algebra library's pool of threads
        // would not fit the memory limit.
        std::vector<char*> environment;
        for (char** variable = environ; *variable; ++variable)
            if (std::strncmp(*variable, "OPENBLAS_NUM_THREADS=", 21) != 0)
                environment.push_back(*variable);
        environment.push_back(const_cast<char*>("OPENBLAS_NUM_THREADS=1"));
        environment.push_back(nullptr);
        const std::string parent = std::to_string(::getpid());
        const char* const argv[] = {lxbuild::materialProbeExe(), "--memory-mb", "1024", "--parent", parent.c_str(),
                                    "--reader-limit-ms", viewerGoes ? "600000" : "300", nullptr};
        std::fflush(nullptr);
        const pid_t helper = ::fork();
        ASSERT_GE(helper, 0);
        if (helper == 0) {
            ::dup2(ends[1], 0);
            ::dup2(ends[1], 1);
            if (pidfdRefused && !refusePidfdOpen())
                ::_exit(126);
            ::execve(argv[0], const_cast<char* const*>(argv), environment.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        // Reads one line, with the tests' patience.
        std::string buffer;
        const auto line = [&](std::string& out) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lxtest::kPatienceMs);
            while (buffer.find('\n') == std::string::npos) {
                pollfd p{ends[0], POLLIN, 0};
                if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 100) < 0)
                    return false;
                char chunk[256];
                const ssize_t n = (p.revents & POLLIN) ? ::recv(ends[0], chunk, sizeof chunk, 0) : 0;
                if ((p.revents & POLLIN) && n <= 0)
                    return false;
                buffer.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            }
            out = buffer.substr(0, buffer.find('\n'));
            buffer.erase(0, out.size() + 1);
            return true;
        };
        std::string ready, reader, answer;
        ASSERT_TRUE(line(ready)) << "the helper did not start";
        EXPECT_EQ(ready.rfind("ready", 0), 0u) << ready;
        if (pidfdRefused) {
            ASSERT_TRUE(underSeccompFilter(helper)) << "the helper runs without the filter";
        }
        const auto ask = [&](const std::string& file) {
            std::string request;
            for (const std::string& field : {std::string("list"), file, std::string(), std::string("-1"), std::string("0")})
                request += std::to_string(field.size()) + "\n" + field;
            return ::send(ends[0], request.data(), request.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(request.size());
        };
        // A reader that gets through is awaited and told, long before the
        // helper's limit.
        if (viewerGoes) {
            ASSERT_TRUE(ask(good));
            ASSERT_TRUE(line(reader));
            ASSERT_EQ(reader.rfind("reader ", 0), 0u) << reader;
            ASSERT_TRUE(line(answer));
            EXPECT_EQ(answer, "done");
        }
        ASSERT_TRUE(ask(stuck));
        ASSERT_TRUE(line(reader));
        ASSERT_EQ(reader.rfind("reader ", 0), 0u) << reader;
        const int readerPid = std::atoi(reader.c_str() + 7);
        if (viewerGoes) {
            ::close(ends[0]);
            EXPECT_TRUE(filestest::waitUntil([&] { return noneRunning({readerPid}); })) << "the reader outlived its viewer";
            int status = 0;
            EXPECT_TRUE(filestest::waitUntil([&] { return ::waitpid(helper, &status, WNOHANG) == helper; }))
                << "the helper outlived its viewer";
        } else {
            ASSERT_TRUE(line(answer));
            EXPECT_EQ(answer, "failed signal " + std::to_string(SIGKILL));
            EXPECT_TRUE(filestest::waitUntil([&] { return noneRunning({readerPid}); }));
            ::close(ends[0]);
            int status = 0;
            EXPECT_TRUE(filestest::waitUntil([&] { return ::waitpid(helper, &status, WNOHANG) == helper; }));
        }
    }
}

// A program started by a launcher that ignores SIGCHLD hands that on to
// what it starts: its checker still awaits each reader, admits good files
// and then waits for the next request without using the processor, as in a
// program started with the default.
TEST_F(CheckerEnds, AProgramThatIgnoresSigchldHasItsFilesChecked)
{
    // (The fixture's limits: a reader's wait that spins shows in the
    // helper's processor time below, not as a time-out.)
    const MaterialFileGate::Settings settings = MaterialFileGate::settings();
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(filestest::writeMaterials(m_dir.file("good" + std::to_string(i) + ".wvf"), {"Good"}));
    long long ticks[2] = {-1, -1};
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGCHLD ignored" : "SIGCHLD at its default");
        int answers[2], done[2];
        ASSERT_EQ(::pipe(answers), 0);
        ASSERT_EQ(::pipe(done), 0);
        std::fflush(nullptr);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            ::close(answers[0]);
            ::close(done[1]);
            if (ignored)
                ::signal(SIGCHLD, SIG_IGN);
            MaterialFileGate::configure(settings);
            std::string said;
            for (const std::string& file : files)
                said += letter(MaterialFileGate::admission(wide(file)));
            (void)!::write(answers[1], said.data(), said.size());
            ::close(answers[1]);
            // Its helper waits for the next request until the test looked.
            char go = 0;
            (void)!::read(done[0], &go, 1);
            ::_exit(0);
        }
        ::close(answers[1]);
        ::close(done[0]);
        const std::string said = childSaid(answers[0], files.size());
        EXPECT_EQ(said, "aaa") << "a: admitted, r: refused, n: not checked";
        const std::set<int> helpers = filestest::helperProcesses(program).helpers;
        EXPECT_EQ(helpers.size(), 1u);
        if (helpers.size() == 1)
            ticks[ignored] = lxtest::processorTicks(*helpers.begin());
        ::close(done[1]);
        int status = 0;
        ::waitpid(program, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(filestest::waitUntil([&] { return noneRunning(helpers); }));
    }
    // Its helper's processor time is that of an ordinary start (with room
    // for a second of a busy machine's noise): a wait that spins takes all
    // it can get.
    ASSERT_GE(ticks[0], 0);
    ASSERT_GE(ticks[1], 0);
    EXPECT_LE(ticks[1], 2 * ticks[0] + ::sysconf(_SC_CLK_TCK))
        << "ticks with SIGCHLD ignored: " << ticks[1] << ", at its default: " << ticks[0];
}

// A checker that cannot start refuses the files it was asked about as not
// checked, never as damaged, and once it works again the gate asks about
// them by itself and hands them to its listeners, which list them again:
// no request of the program's is needed. A short start limit makes the
// failures quick; once the checker works the limit is long again, however
// long the real checker takes to start.
TEST_F(CheckerEnds, FilesThatCouldNotBeCheckedAreAskedAgainOnceTheCheckerWorks)
{
    const struct {
        const char* name;
        const char* failure;
    } cases[] = {{"exits at once", "exit 1"},
                 {"never says it is ready", "exec sleep 600"},
                 {"says it is ready and never answers", "echo ready; exec sleep 600"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string standIn = failingWhileFlagged(m_dir.file("checker" + std::to_string(n)), c.failure);
        MaterialFileGate::Settings settings = MaterialFileGate::settings();
        settings.helperPath = wide(standIn);
        settings.startLimitMs = 1000;
        MaterialFileGate::configure(settings);
        struct Listed final : MaterialFileGate::CheckerBackListener {
            void checkerWorksAgain(const std::vector<std::wstring>& paths) override
            {
                std::lock_guard<std::mutex> lock(mutex);
                files.insert(files.end(), paths.begin(), paths.end());
                told.notify_all();
            }
            std::mutex mutex;
            std::condition_variable told;
            std::vector<std::wstring> files;
        };
        const auto listener = std::make_shared<Listed>();
        std::mutex& mutex = listener->mutex;
        std::condition_variable& told = listener->told;
        std::vector<std::wstring>& listed = listener->files;
        const std::shared_ptr<void> listening = MaterialFileGate::whenCheckerBack(listener);
        const std::string good = filestest::writeMaterials(m_dir.file("good" + std::to_string(n++) + ".wvf"), {"Good"});
        {
            base::logging::CaptureSink sink;
            EXPECT_EQ(MaterialFileGate::admission(wide(good)), Admission::NotChecked);
            for (const auto& record : sink.records()) {
                EXPECT_EQ(record.message.find("stopped the file checker"), std::string::npos) << record.message;
                EXPECT_EQ(record.message.find("busy past"), std::string::npos) << record.message;
            }
        }
        // The checker works again.
        MaterialFileGateTesting::setStartLimit(lxtest::kPatienceMs);
        ASSERT_TRUE(boost::filesystem::remove(standIn + ".fail"));
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(told.wait_for(lock, std::chrono::milliseconds(2 * lxtest::kPatienceMs),
                                  [&] { return !listed.empty(); }))
            << "the file was not asked about again";
        EXPECT_EQ(listed, std::vector<std::wstring>{wide(good)});
        lock.unlock();
        EXPECT_EQ(MaterialFileGate::admission(wide(good)), Admission::Admitted);
    }
}

// The gate's own retries go round the files it could not check, and forget
// those that can no longer be found: files deleted meanwhile (the first the
// gate would ask about) hold up the recovery of no other. When every such
// file is gone (the copy of a scene's material that could not be loaded)
// the gate asks the checker without a file, and tells its listeners all the
// same once it works: the scene can be loaded again.
TEST_F(CheckerEnds, FilesThatVanishedHoldUpTheRecoveryOfNoOther)
{
    // Each file's fate while the checker is down: k kept, d deleted,
    // p replaced by a named pipe, f replaced by a folder, l replaced by a
    // link to a device. Held: the fates come while the gate's retry that
    // finds the checker back is held in its helper's start, so that every
    // file is still among those to tell when it is told (else the retries'
    // round may forget the files gone before it).
    const struct {
        const char* name;
        const char* fates;
        bool load;
        bool held;
    } cases[] = {{"two of five listed files deleted", "ddkkk", false, false},
                 {"three of five deleted, after one that is left", "kddkd", false, false},
                 {"one replaced by a named pipe, one by a folder", "pfkkk", false, false},
                 {"the file of a load deleted", "d", true, false},
                 {"deleted, replaced by a folder and by a link to a device while the retry that finds the checker "
                  "back starts",
                  "kdfl", false, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string standIn = failingWhileFlagged(m_dir.file("checker" + std::to_string(n)), "exit 1");
        MaterialFileGate::Settings settings = MaterialFileGate::settings();
        settings.helperPath = wide(standIn);
        MaterialFileGate::configure(settings);
        struct Listed final : MaterialFileGate::CheckerBackListener {
            void checkerWorksAgain(const std::vector<std::wstring>& paths) override
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++calls;
                files.insert(paths.begin(), paths.end());
                told.notify_all();
            }
            std::mutex mutex;
            std::condition_variable told;
            int calls = 0;
            std::set<std::wstring> files;
        };
        const auto listener = std::make_shared<Listed>();
        const std::shared_ptr<void> listening = MaterialFileGate::whenCheckerBack(listener);
        const std::size_t count = std::strlen(c.fates);
        std::vector<std::string> files;
        for (std::size_t i = 0; i < count; ++i)
            files.push_back(filestest::writeMaterials(
                m_dir.file("case" + std::to_string(n) + "-good" + std::to_string(i) + ".wvf"), {"Good"}));
        {
            base::logging::CaptureSink quiet;
            for (const std::string& file : files)
                EXPECT_EQ(c.load ? MaterialFileGate::loadAdmission(wide(file), "Good", -1, false)
                                 : MaterialFileGate::admission(wide(file)),
                          Admission::NotChecked);
        }
        std::optional<HeldStarts> held;
        if (c.held) {
            held.emplace();
            ASSERT_TRUE(held->awaitStarts(1)) << "the gate did not try again";
        }
        std::set<std::wstring> left;
        for (std::size_t i = 0; i < count; ++i) {
            const char fate = c.fates[i];
            if (fate == 'k') {
                left.insert(wide(files[i]));
                continue;
            }
            ASSERT_TRUE(boost::filesystem::remove(files[i]));
            if (fate == 'p') {
                ASSERT_EQ(::mkfifo(files[i].c_str(), 0600), 0);
            } else if (fate == 'f') {
                ASSERT_TRUE(boost::filesystem::create_directory(files[i]));
            } else if (fate == 'l') {
                ASSERT_EQ(::symlink("/dev/null", files[i].c_str()), 0);
            }
        }
        ASSERT_TRUE(boost::filesystem::remove(standIn + ".fail"));
        if (held)
            held->letGo(~0u);
        std::unique_lock<std::mutex> lock(listener->mutex);
        ASSERT_TRUE(listener->told.wait_for(lock, std::chrono::milliseconds(2 * lxtest::kPatienceMs),
                                            [&] { return listener->calls > 0; }))
            << "the listeners were not told that the checker works again";
        // Only the material files still there are listed again.
        EXPECT_EQ(listener->files, left);
        ++n;
    }
}

// Listeners may drop handles from inside their calls, their own or one
// another's, while other calls run on other threads: no such drop waits for
// a call that may wait for it (for its thread's call to end, or for a lock
// that thread holds). Each case runs in a child of its own, whose threads
// either all end or are found stuck.
TEST_F(CheckerEnds, ListenersThatDropHandlesInTheirCallsHoldUpNoThread)
{
    // Where the calls meet.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
        void arrive()
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++arrived;
            changed.notify_all();
        }
        void awaitArrived(int count)
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [&] { return arrived >= count; });
        }
    };
    // Two listeners on two threads at once, each dropping the other's handle
    // from its call: the first thread's call of the first listener waits
    // until the second thread (whose own call of the first listener returns
    // at once) is in the second listener's call.
    const auto crossing = [&] {
        struct Crossing final : MaterialFileGate::CheckerBackListener {
            Meeting& meeting;
            std::shared_ptr<void>& other;
            std::atomic<bool> taken{false};
            Crossing(Meeting& m, std::shared_ptr<void>& o) : meeting(m), other(o) {}
            void checkerWorksAgain(const std::vector<std::wstring>&) override
            {
                if (taken.exchange(true))
                    return;
                meeting.arrive();
                meeting.awaitArrived(2);
                other.reset();
            }
        };
        Meeting meeting;
        std::shared_ptr<void> first;
        std::shared_ptr<void> second;
        first = MaterialFileGate::whenCheckerBack(std::make_shared<Crossing>(meeting, second));
        second = MaterialFileGate::whenCheckerBack(std::make_shared<Crossing>(meeting, first));
        std::thread one([&] { MaterialFileGateTesting::tellListeners(); });
        meeting.awaitArrived(1);
        std::thread two([&] { MaterialFileGateTesting::tellListeners(); });
        one.join();
        two.join();
        return std::string(first || second ? "?" : "d");
    };
    // A listener told once: it drops its own handle while it holds its own
    // lock, which a second call of it, overlapping on another thread, waits
    // for.
    const auto toldOnce = [&] {
        struct Once final : MaterialFileGate::CheckerBackListener {
            Meeting& meeting;
            std::shared_ptr<void>& own;
            std::mutex mutex;
            bool told = false;
            std::atomic<int> calls{0};
            Once(Meeting& m, std::shared_ptr<void>& o) : meeting(m), own(o) {}
            void checkerWorksAgain(const std::vector<std::wstring>&) override
            {
                const bool first = calls.fetch_add(1) == 0;
                if (!first)
                    meeting.arrive();
                std::lock_guard<std::mutex> lock(mutex);
                if (told)
                    return;
                // The second call is on its way to this lock.
                meeting.awaitArrived(1);
                told = true;
                own.reset();
            }
        };
        Meeting meeting;
        std::shared_ptr<void> own;
        auto listener = std::make_shared<Once>(meeting, own);
        own = MaterialFileGate::whenCheckerBack(listener);
        std::thread one([&] { MaterialFileGateTesting::tellListeners(); });
        filestest::waitUntil([&] { return listener->calls.load() == 1; });
        std::thread two([&] { MaterialFileGateTesting::tellListeners(); });
        one.join();
        two.join();
        return std::string(own ? "?" : "d");
    };
    const struct {
        const char* name;
        std::function<std::string()> run;
    } cases[] = {{"each drops the other's, on two threads at once", crossing},
                 {"a listener told once drops its own while a second call waits for its lock", toldOnce}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(programSaid(c.run), "d") << "d: every drop returned and every thread ended";
    }
}

// A drop made outside the listeners' calls waits for the dropped listener's
// calls in progress on other threads: once it returned, the listener is not
// called again.
TEST_F(CheckerEnds, AListenerDroppedFromOutsideItsCallsIsNotCalledAfterTheDrop)
{
    struct Blocking final : MaterialFileGate::CheckerBackListener {
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        bool dropping = false;
        bool dropped = false;
        bool droppedDuringTheCall = false;
        void checkerWorksAgain(const std::vector<std::wstring>&) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++calls;
            changed.notify_all();
            // Once the drop has begun, a while for it to return (which it
            // must not do before this call ends).
            changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [&] { return dropping; });
            changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return dropped; });
            droppedDuringTheCall = dropped;
        }
    };
    const auto listener = std::make_shared<Blocking>();
    std::shared_ptr<void> listening = MaterialFileGate::whenCheckerBack(listener);
    std::thread telling([] { MaterialFileGateTesting::tellListeners(); });
    {
        std::unique_lock<std::mutex> lock(listener->mutex);
        ASSERT_TRUE(listener->changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs),
                                               [&] { return listener->calls == 1; }));
    }
    std::thread dropping([&] {
        {
            std::lock_guard<std::mutex> lock(listener->mutex);
            listener->dropping = true;
        }
        listener->changed.notify_all();
        listening.reset();
        std::lock_guard<std::mutex> lock(listener->mutex);
        listener->dropped = true;
        listener->changed.notify_all();
    });
    dropping.join();
    telling.join();
    EXPECT_FALSE(listener->droppedDuringTheCall) << "the drop returned while a call was in progress";
    MaterialFileGateTesting::tellListeners();
    EXPECT_EQ(listener->calls, 1) << "called after its drop";
}

// A checker that says it is ready and then never hands a request to a reader
// failed to start, and only one request at a time tries it: the others wait
// for the first start of a configuration, and while a later trial runs they
// are not checked at once, without a start of their own. Each failed trial
// lengthens the pause before the next. Ten files asked for together so cost
// one start, however slow the machine.
TEST_F(CheckerEnds, AHelperThatNeverAnswersIsTriedByOneRequestAtATime)
{
    const std::string standIn = failingWhileFlagged(m_dir.file("checker"), "echo ready; exec sleep 600");
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.helperPath = wide(standIn);
    settings.startLimitMs = 500;
    MaterialFileGate::configure(settings);
    const std::vector<std::wstring> files = goodFiles(10);
    HeldStarts held;
    base::logging::CaptureSink quiet;

    {
        SCOPED_TRACE("the first start");
        auto trial = std::async(std::launch::async, [&] { return MaterialFileGate::admission(files[0]); });
        ASSERT_TRUE(held.awaitStarts(1));
        std::vector<std::future<Admission>> others;
        for (std::size_t i = 1; i < files.size(); ++i)
            others.push_back(std::async(std::launch::async, [&, i] { return MaterialFileGate::admission(files[i]); }));
        EXPECT_TRUE(filestest::waitUntil([&] { return MaterialFileGateTesting::waitingForTrial() == files.size() - 1; }))
            << "the other requests did not wait for the first start";
        held.letGo(1);
        EXPECT_EQ(trial.get(), Admission::NotChecked);
        for (auto& other : others)
            EXPECT_EQ(other.get(), Admission::NotChecked);
        EXPECT_EQ(held.startsSoFar(), 1u) << "ten requests together started more than one helper";
        EXPECT_EQ(MaterialFileGateTesting::startFailures(), 1u);
        EXPECT_EQ(MaterialFileGateTesting::startPauseMs(), 0);
    }
    // The gate tries again by itself after each pause.
    for (unsigned failures = 2; failures <= 4; ++failures) {
        SCOPED_TRACE("trial " + std::to_string(failures));
        ASSERT_TRUE(held.awaitStarts(failures)) << "the gate did not try again";
        // The trial holds its start here: requests for other files (one for
        // the file it tries would wait for its verdict) are not checked, at once.
        for (int i = 0; i < 10; ++i) {
            const std::string other = m_dir.file("other" + std::to_string(failures) + "-" + std::to_string(i) + ".wvf");
            EXPECT_EQ(MaterialFileGate::admission(wide(filestest::writeMaterials(other, {"Good"}))),
                      Admission::NotChecked);
        }
        EXPECT_EQ(held.startsSoFar(), failures) << "a request started a helper while a trial ran";
        held.letGo(failures);
        EXPECT_TRUE(filestest::waitUntil([&] { return MaterialFileGateTesting::startFailures() == failures; }));
        EXPECT_EQ(MaterialFileGateTesting::startPauseMs(), 1000 << (failures - 2));
    }
}

// Starts that fail together (helpers of a checker that worked, lost on a
// moment when the machine is too busy for any to start again in time) count
// as one failure: the next request starts a helper at once.
TEST_F(CheckerEnds, StartsThatFailTogetherCountOnce)
{
    const std::string standIn = failingWhileFlagged(m_dir.file("checker"), "exit 1");
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.helperPath = wide(standIn);
    MaterialFileGate::configure(settings);
    constexpr int kTogether = 4;
    const std::vector<std::wstring> files = goodFiles(kTogether + 2);
    // The checker worked (on a thread of its own, whose helper goes with it).
    ASSERT_TRUE(boost::filesystem::remove(standIn + ".fail"));
    EXPECT_EQ(std::async(std::launch::async, [&] { return MaterialFileGate::admission(files[kTogether + 1]); }).get(),
              Admission::Admitted);
    ASSERT_TRUE(lxtest::writeFileBytes(standIn + ".fail", ""));
    // Every start begins before any of them fails.
    static std::mutex mutex;
    static std::condition_variable arrived;
    static int starting = 0;
    starting = 0;
    MaterialFileGateTesting::setHelperStartHook([] {
        std::unique_lock<std::mutex> lock(mutex);
        ++starting;
        arrived.notify_all();
        arrived.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [] { return starting >= kTogether; });
    });
    base::logging::CaptureSink quiet;
    std::vector<std::future<Admission>> asked;
    for (int i = 0; i < kTogether; ++i)
        asked.push_back(std::async(std::launch::async, [&, i] { return MaterialFileGate::admission(files[i]); }));
    for (auto& answer : asked)
        EXPECT_EQ(answer.get(), Admission::NotChecked);
    MaterialFileGateTesting::setHelperStartHook(nullptr);
    EXPECT_EQ(MaterialFileGateTesting::startFailures(), 1u);
    // The one failure earned no pause, however the four ended.
    EXPECT_EQ(MaterialFileGateTesting::startPauseMs(), 0);
    ASSERT_TRUE(boost::filesystem::remove(standIn + ".fail"));
    EXPECT_EQ(std::async(std::launch::async, [&] { return MaterialFileGate::admission(files[kTogether]); }).get(),
              Admission::Admitted)
        << "refused for a pause earned by one busy moment";
}


// A progress listener that a test cancels.
class Cancel final : public LUMERIX::utils::ProgressListener {
public:
    bool isCanceled() override { return canceled.load(); }
    void setProgress(double) override {}
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}
    std::atomic<bool> canceled{false};
};

// A request that waits for the first trial of a configuration still ends on
// its cancel, while the trial runs on: a listing dropped while the checker
// hangs, or a load canceled, does not hold up its thread until the trial's
// start limit.
TEST_F(CheckerEnds, ARequestWaitingForTheTrialEndsOnItsCancel)
{
    const std::vector<std::wstring> files = goodFiles(4);
    HeldStarts held;
    auto trial = std::async(std::launch::async, [&] { return MaterialFileGate::admission(files[0]); });
    ASSERT_TRUE(held.awaitStarts(1));
    {
        SCOPED_TRACE("a listing dropped");
        std::shared_ptr<void> ahead = MaterialFileGate::admitAhead({files[1], files[2]});
        ASSERT_TRUE(filestest::waitUntil([] { return MaterialFileGateTesting::waitingForTrial() == 2; }))
            << "the files asked for ahead did not wait for the trial";
        auto dropped = std::async(std::launch::async, [&] { ahead.reset(); });
        EXPECT_EQ(dropped.wait_for(std::chrono::milliseconds(lxtest::kPatienceMs)), std::future_status::ready)
            << "the drop waited for the trial";
    }
    {
        SCOPED_TRACE("a load canceled");
        Cancel cancel;
        auto load = std::async(std::launch::async, [&] {
            return MaterialFileGate::loadAdmission(files[3], "Good", -1, false, &cancel);
        });
        ASSERT_TRUE(filestest::waitUntil([] { return MaterialFileGateTesting::waitingForTrial() == 1; }))
            << "the load did not wait for the trial";
        cancel.canceled = true;
        ASSERT_EQ(load.wait_for(std::chrono::milliseconds(lxtest::kPatienceMs)), std::future_status::ready)
            << "the canceled load waited for the trial";
        EXPECT_EQ(load.get(), Admission::NotChecked);
    }
    // All that while the trial was held.
    EXPECT_EQ(held.startsSoFar(), 1u);
    held.letGo(1);
    EXPECT_EQ(trial.get(), Admission::Admitted);
}

// A progress listener whose cancel question stalls while the test holds it:
// a request that waits for a trial asks it outside the gate's lock, so it
// stays among the waiters it was counted with until the test lets it go.
class HeldCancelQuestions final : public LUMERIX::utils::ProgressListener {
public:
    bool isCanceled() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_asking;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [&] { return m_released; });
        --m_asking;
        return false;
    }
    void setProgress(double) override {}
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}
    // Whether `count` questions stall at once.
    bool awaitAsking(unsigned count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs),
                                  [&] { return m_asking == count; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_asking = 0;
    bool m_released = false;
};

// A configuration changed while a trial runs gets one trial of its own: the
// requests that waited for the old one wait for the new one, rather than
// each starting a helper.
TEST_F(CheckerEnds, AConfigurationChangedDuringATrialMakesOneTrial)
{
    const std::vector<std::wstring> files = goodFiles(5);
    HeldStarts held;
    HeldCancelQuestions questions;
    std::vector<std::future<Admission>> asked;
    asked.push_back(std::async(std::launch::async, [&] { return MaterialFileGate::admission(files[0]); }));
    ASSERT_TRUE(held.awaitStarts(1));
    // Loads, whose cancel the wait for the trial asks: each stays counted
    // under the old configuration while its question stalls.
    for (std::size_t i = 1; i < files.size(); ++i)
        asked.push_back(std::async(std::launch::async, [&, i] {
            return MaterialFileGate::loadAdmission(files[i], "Good", -1, false, &questions);
        }));
    ASSERT_TRUE(filestest::waitUntil([] { return MaterialFileGateTesting::waitingForTrial() == 4; }));
    ASSERT_TRUE(questions.awaitAsking(4)) << "the waiting loads did not ask for their cancel";
    MaterialFileGate::configure(MaterialFileGate::settings());
    // The four still wait under the old configuration: none waits for the
    // new one's trial yet.
    EXPECT_EQ(MaterialFileGateTesting::waitingForTrial(), 0u) << "the waiters of the old configuration counted";
    questions.release();
    // Each of the four, once it saw the new configuration, either started a
    // helper (held in its start) or waits for the new trial: one of them
    // takes the new trial and the others wait for it; with a start each,
    // all four would start.
    ASSERT_TRUE(filestest::waitUntil([&] {
        return MaterialFileGateTesting::waitingForTrial() + held.startsSoFar() - 1 == 4;
    })) << "the four requests did not go on under the new configuration";
    EXPECT_EQ(held.startsSoFar(), 2u);
    EXPECT_EQ(MaterialFileGateTesting::waitingForTrial(), 3u);
    held.letGo(~0u);
    for (auto& answer : asked)
        EXPECT_EQ(answer.get(), Admission::Admitted);
}

// The pause after failed starts runs from the last failure, also from one
// that overlapped a failure already counted and so did not count itself: a
// start that began before the first of two failures and fails after them
// both still earns the next start the whole pause.
TEST_F(CheckerEnds, ThePauseRunsFromTheLastFailureAlsoOneThatOverlapped)
{
    const std::string standIn = failingWhileFlagged(m_dir.file("checker"), "exit 1");
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.helperPath = wide(standIn);
    MaterialFileGate::configure(settings);
    const std::vector<std::wstring> files = goodFiles(4);
    // The checker worked (on a thread of its own, whose helper goes with it):
    // helpers then start without a trial, several at once.
    ASSERT_TRUE(boost::filesystem::remove(standIn + ".fail"));
    EXPECT_EQ(std::async(std::launch::async, [&] { return MaterialFileGate::admission(files[3]); }).get(),
              Admission::Admitted);
    ASSERT_TRUE(lxtest::writeFileBytes(standIn + ".fail", ""));
    HeldStarts held;
    base::logging::CaptureSink quiet;
    std::vector<std::future<Admission>> together;
    for (int i = 0; i < 2; ++i)
        together.push_back(std::async(std::launch::async, [&, i] { return MaterialFileGate::admission(files[i]); }));
    ASSERT_TRUE(held.awaitStarts(2));
    // The first of the two fails: one failure, no pause yet.
    held.letGoAlone(1);
    ASSERT_TRUE(filestest::waitUntil([] { return MaterialFileGateTesting::startFailures() == 1; }));
    // The trial after it (this request's, or the gate's own retry's) fails
    // too: a pause of a second from its end.
    auto trial = std::async(std::launch::async, [&] { return MaterialFileGate::admission(files[2]); });
    ASSERT_TRUE(held.awaitStarts(3));
    held.letGoAlone(3);
    ASSERT_TRUE(filestest::waitUntil([] { return MaterialFileGateTesting::startFailures() == 2; }));
    EXPECT_EQ(MaterialFileGateTesting::startPauseMs(), 1000);
    // The second of the two began before the first failure and ends last.
    held.letGoAlone(2);
    for (auto& answer : together)
        EXPECT_EQ(answer.get(), Admission::NotChecked);
    EXPECT_EQ(MaterialFileGateTesting::startFailures(), 2u) << "a failure that overlapped counted again";
    EXPECT_EQ(MaterialFileGateTesting::startPauseMs(), 1000) << "the pause did not run from the last failure";
    held.letGo(~0u);
    EXPECT_EQ(trial.get(), Admission::NotChecked);
}

// A child forked while the gate has work in flight (a reader at work on a
// file, a trial start held, files read ahead) starts with none: that work
// is its parent's threads', which the child does not have. Its own request
// for the same file is answered, and dropping its copy of the batch
// returns.
TEST_F(CheckerEnds, AChildForkedWhileWorkIsInFlightStartsWithNone)
{
    const std::string stuck = neverEndingFile();
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    const std::string other = filestest::writeMaterials(m_dir.file("other.wvf"), {"Other"});
    enum class Work { Reading, Trial, Ahead };
    const struct {
        const char* name;
        Work work;
    } cases[] = {{"a reader at work", Work::Reading}, {"a trial start held", Work::Trial}, {"files read ahead", Work::Ahead}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialFileGate::Settings settings = MaterialFileGate::settings();
        settings.timeLimitMs = 600000;
        MaterialFileGate::configure(settings);
        std::optional<HeldStarts> held;
        std::future<Admission> asked;
        std::shared_ptr<void> ahead;
        if (c.work == Work::Trial) {
            held.emplace();
            asked = std::async(std::launch::async, [&] { return MaterialFileGate::admission(wide(good)); });
            ASSERT_TRUE(held->awaitStarts(1));
        } else {
            if (c.work == Work::Reading)
                asked = std::async(std::launch::async, [&] { return MaterialFileGate::admission(wide(stuck)); });
            else
                ahead = MaterialFileGate::admitAhead({wide(stuck)});
            ASSERT_TRUE(filestest::waitUntil([] { return !filestest::helperProcesses().readers.empty(); }))
                << "no reader at work";
        }
        const std::string answer = programSaid([&] {
            if (c.work == Work::Ahead) {
                ahead.reset();
                return std::string("d");
            }
            MaterialFileGateTesting::setHelperStartHook(nullptr);
            MaterialFileGate::Settings own = MaterialFileGate::settings();
            // Its own reader of the stuck file ends soon (a time-out is the
            // answer expected of it).
            own.timeLimitMs = 1000;
            if (c.work == Work::Reading)
                MaterialFileGate::configure(own);
            return std::string(1, letter(MaterialFileGate::admission(wide(c.work == Work::Reading ? stuck : other))));
        });
        const bool answered = !answer.empty();
        const char said = answered ? answer[0] : '\0';
        EXPECT_TRUE(answered) << "the child waited for its parent's work";
        // The child's request is answered as any: a time-out of the stuck
        // file, the other file admitted.
        EXPECT_EQ(said, c.work == Work::Reading ? 'r' : c.work == Work::Trial ? 'a' : 'd')
            << "a: admitted, r: refused, n: not checked, d: dropped";
        // The parent's own work ends as ever.
        if (held) {
            held->letGo(~0u);
            EXPECT_EQ(asked.get(), Admission::Admitted);
        }
        ahead.reset();
        if (c.work == Work::Reading) {
            base::logging::CaptureSink quiet;
            MaterialFileGate::finishRun(false, 0);
            EXPECT_EQ(asked.get(), Admission::NotChecked);
        }
    }
}

// A program that lets the kernel reap its children (SIGCHLD ignored) cannot
// read how a helper ended: a checker that cannot run still turns the
// checker off, and its files are read here, rather than each left not
// checked for the whole run.
TEST_F(CheckerEnds, AProgramThatIgnoresSigchldTurnsOffACheckerThatCannotRun)
{
    // What the dynamic loader says of a program whose library is missing.
    const std::string unrunnable = m_dir.file("unrunnable");
    ASSERT_TRUE(lxtest::writeFileBytes(unrunnable, "#!/bin/sh\nexit 127\n"));
    ::chmod(unrunnable.c_str(), 0700);
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(filestest::writeMaterials(m_dir.file("good" + std::to_string(i) + ".wvf"), {"Good"}));
    const std::string said = programSaid([&] {
        ::signal(SIGCHLD, SIG_IGN);
        MaterialFileGate::Settings settings = MaterialFileGate::settings();
        settings.helperPath = wide(unrunnable);
        MaterialFileGate::configure(settings);
        base::logging::CaptureSink quiet;
        const unsigned startedBefore = MaterialFileGateTesting::helpersStarted();
        std::string letters;
        for (const std::string& file : files)
            letters += letter(MaterialFileGate::admission(wide(file)));
        return letters + std::to_string(MaterialFileGateTesting::helpersStarted() - startedBefore);
    });
    // Every file read here, after one start.
    EXPECT_EQ(said, "aaa1") << "a: admitted, r: refused, n: not checked; then the helpers started";
}


// A child forked from a thread whose helper runs starts a helper of its own:
// parent and child asking at once, the parent about files that crash the
// library and the child about good ones, each gets its own verdicts, never
// the other's (over a shared helper their requests and answers would
// cross).
TEST_F(CheckerEnds, AParentAndItsForkedChildEachGetTheirOwnVerdicts)
{
    const boost::filesystem::path crashing = boost::filesystem::path(lxbuild::sourceDir()) /
                                             "Tests/fuzz/regressions/materialhandler/type-attribute-heap-segv.wvf";
    ASSERT_TRUE(boost::filesystem::exists(crashing));
    base::logging::CaptureSink quiet;
    constexpr int kRounds = 2;
    constexpr int kFiles = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string prefix = "round" + std::to_string(round) + "-";
        std::vector<std::string> crashes, goods;
        for (int i = 0; i < kFiles; ++i) {
            crashes.push_back(m_dir.file(prefix + "crash" + std::to_string(i) + ".wvf"));
            boost::filesystem::copy_file(crashing, crashes.back());
            goods.push_back(filestest::writeMaterials(m_dir.file(prefix + "good" + std::to_string(i) + ".wvf"), {"Good"}));
        }
        const std::string first = filestest::writeMaterials(m_dir.file(prefix + "first.wvf"), {"Good"});
        char firstSaid = '?';
        std::string parentSaid, childAnswer;
        std::thread asking([&] {
            // This thread's helper runs when the child is forked from it.
            firstSaid = letter(MaterialFileGate::admission(wide(first)));
            childAnswer = programSaid(
                [&] {
                    const unsigned startedBefore = MaterialFileGateTesting::helpersStarted();
                    std::string said;
                    for (const std::string& good : goods)
                        said += letter(MaterialFileGate::admission(wide(good)));
                    return said + std::to_string(MaterialFileGateTesting::helpersStarted() - startedBefore);
                },
                // At the same time as the child.
                [&] {
                    for (const std::string& crash : crashes)
                        parentSaid += letter(MaterialFileGate::admission(wide(crash)));
                });
        });
        asking.join();
        EXPECT_EQ(firstSaid, 'a');
        EXPECT_EQ(parentSaid, std::string(kFiles, 'r')) << "a: admitted, r: refused, n: not checked";
        // Every good file admitted, by the one helper the child started.
        EXPECT_EQ(childAnswer, std::string(kFiles, 'a') + "1")
            << "a: admitted, r: refused, n: not checked; then the helpers the child started";
    }
}

// The descriptors of this process open on `path`.
int descriptorsOn(const std::string& path)
{
    int count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    while (const dirent* entry = ::readdir(folder)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path)
            ++count;
    }
    ::closedir(folder);
    return count;
}

// A child forked while another thread of its parent holds one of the
// gate's locks, in a call that lasts (a listener told that the checker
// works again, the hash of the checker program, the kept verdicts' store
// waiting for another instance's lock), does not wait for that thread,
// which it does not have: its own requests and listeners are answered.
TEST_F(CheckerEnds, AChildForkedWhileAnotherThreadHoldsAGateLockIsAnswered)
{
    enum class Held { ListenerCall, CheckerHash, StoreLock };
    const struct {
        const char* name;
        Held held;
    } cases[] = {{"a listener's call", Held::ListenerCall},
                 {"the checker's hash", Held::CheckerHash},
                 {"the kept verdicts' store", Held::StoreLock}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = "case" + std::to_string(n++) + "-";
        const std::string good = filestest::writeMaterials(m_dir.file(prefix + "good.wvf"), {"Good"});
        const std::string other = filestest::writeMaterials(m_dir.file(prefix + "other.wvf"), {"Other"});
        base::logging::CaptureSink quiet;

        // What holds the lock, and how it is let go after the fork.
        std::function<void()> letGo;
        std::function<void()> inChild = [] {};
        bool heldAtFork = true;
        std::function<bool()> stillHeld = [] { return true; };

        struct Blocking final : MaterialFileGate::CheckerBackListener {
            void checkerWorksAgain(const std::vector<std::wstring>&) override
            {
                std::unique_lock<std::mutex> lock(mutex);
                entered = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::milliseconds(2 * lxtest::kPatienceMs), [&] { return released; });
            }
            std::mutex mutex;
            std::condition_variable changed;
            bool entered = false;
            bool released = false;
        };
        std::shared_ptr<Blocking> listener;
        std::shared_ptr<void> listening;
        std::thread hashing;
        std::string hashed = "?";
        int writer = -1;
        int lockFd = -1;
        std::future<Admission> asked;

        if (c.held == Held::ListenerCall) {
            const std::string standIn = failingWhileFlagged(m_dir.file(prefix + "checker"), "exit 1");
            MaterialFileGate::Settings settings = MaterialFileGate::settings();
            settings.helperPath = wide(standIn);
            MaterialFileGate::configure(settings);
            listener = std::make_shared<Blocking>();
            listening = MaterialFileGate::whenCheckerBack(listener);
            EXPECT_EQ(MaterialFileGate::admission(wide(good)), Admission::NotChecked);
            ASSERT_TRUE(boost::filesystem::remove(standIn + ".fail"));
            std::unique_lock<std::mutex> lock(listener->mutex);
            ASSERT_TRUE(listener->changed.wait_for(lock, std::chrono::milliseconds(2 * lxtest::kPatienceMs),
                                                   [&] { return listener->entered; }))
                << "the listener was not told";
            letGo = [&] {
                {
                    std::lock_guard<std::mutex> released(listener->mutex);
                    listener->released = true;
                }
                listener->changed.notify_all();
                listening.reset();
            };
        } else if (c.held == Held::CheckerHash) {
            // A checker program that is a named pipe: its hash reads until
            // the test closes the pipe.
            const std::string program = m_dir.file(prefix + "checker.fifo");
            ASSERT_EQ(::mkfifo(program.c_str(), 0600), 0);
            hashing = std::thread([&, program] {
                hashed = Libraries::Materials::Files::checkerIdentity(program, 1024);
            });
            // Opened once the hash opened it to read.
            writer = ::open(program.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            // The child's copy of the pipe's end would keep the hash reading.
            inChild = [writer] { ::close(writer); };
            letGo = [&] {
                ::close(writer);
                hashing.join();
            };
        } else {
            // The store finds the marks of a run that ended uncleanly and
            // waits for another instance's lock to write without them.
            const std::string folder = m_dir.file(prefix + "verdicts");
            const std::string store = folder + "/material-verdicts";
            ASSERT_TRUE(boost::filesystem::create_directories(folder));
            {
                Libraries::Materials::Files::MaterialVerdictStore marks(store);
                ASSERT_TRUE(marks.markReading(other));
                marks.abandonMarksForTesting();
            }
            lockFd = ::open((store + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(lockFd, 0);
            ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
            MaterialFileGate::Settings settings = MaterialFileGate::settings();
            settings.verdictFolder = wide(folder);
            MaterialFileGate::configure(settings);
            asked = std::async(std::launch::async, [&] { return MaterialFileGate::admission(wide(good)); });
            // The request's store waits for the lock: it opened the lock file too.
            const std::string lockFile = store + ".lock";
            ASSERT_TRUE(filestest::waitUntil([&] { return descriptorsOn(lockFile) >= 2; }))
                << "the store did not wait for the lock";
            stillHeld = [lockFile] { return descriptorsOn(lockFile) >= 2; };
            // The child's store waits for no lock of its parent's.
            inChild = [lockFd] { ::close(lockFd); };
            letGo = [&] {
                ::close(lockFd);
                EXPECT_EQ(asked.get(), Admission::Admitted);
            };
        }

        // The child answers while the lock is still held here.
        const std::string answer = programSaid(
            [&] {
                inChild();
                std::string said;
                if (c.held == Held::ListenerCall) {
                    struct Silent final : MaterialFileGate::CheckerBackListener {
                        void checkerWorksAgain(const std::vector<std::wstring>&) override {}
                    };
                    std::shared_ptr<void> own = MaterialFileGate::whenCheckerBack(std::make_shared<Silent>());
                    own.reset();
                    said += 'l';
                }
                if (c.held == Held::CheckerHash)
                    return said + (Libraries::Materials::Files::checkerIdentity(lxbuild::materialProbeExe(), 1024)
                                           .empty()
                                       ? 'e'
                                       : 'h');
                return said + letter(MaterialFileGate::admission(wide(other)));
            },
            // Still held after the fork: the child was forked while it was.
            [&] { heldAtFork = stillHeld(); });
        letGo();
        EXPECT_TRUE(heldAtFork) << "the lock was let go before the fork";
        EXPECT_FALSE(answer.empty()) << "the child waited for a lock its parent's thread held";
        EXPECT_EQ(answer, c.held == Held::ListenerCall ? "la" : c.held == Held::CheckerHash ? "h" : "a")
            << "l: listened, h: hashed, a: admitted, r: refused, n: not checked";
        if (c.held == Held::CheckerHash)
            EXPECT_FALSE(hashed.empty());
        MaterialFileGate::Settings settings = MaterialFileGate::settings();
        settings.verdictFolder.clear();
        MaterialFileGate::configure(settings);
    }
}

// A request whose helper the end of the run ends during its start ends as
// not checked, also in a program that lets the kernel reap its children
// (where the helper's exit cannot be read): the helper ended here tells
// nothing of the checker, and the file is not read here unchecked.
TEST_F(CheckerEnds, ARequestWhoseHelperTheRunsEndEndsIsNotChecked)
{
    // A checker that marks its start and then waits to be ended.
    const std::string standIn = m_dir.file("starting");
    ASSERT_TRUE(lxtest::writeFileBytes(standIn, "#!/bin/sh\n: > \"$0.started\"\nexec sleep 600\n"));
    ::chmod(standIn.c_str(), 0700);
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGCHLD ignored" : "SIGCHLD at its default");
        boost::filesystem::remove(standIn + ".started");
        const std::string said = programSaid([&] {
            if (ignored)
                ::signal(SIGCHLD, SIG_IGN);
            MaterialFileGate::Settings settings = MaterialFileGate::settings();
            settings.helperPath = wide(standIn);
            MaterialFileGate::configure(settings);
            base::logging::CaptureSink quiet;
            const unsigned checksBefore = MaterialFileGateTesting::checks();
            auto asked = std::async(std::launch::async, [&] { return MaterialFileGate::admission(wide(good)); });
            if (!filestest::waitUntil([&] { return boost::filesystem::exists(standIn + ".started"); }))
                return std::string("the helper did not start");
            MaterialFileGate::finishRun(false, 0);
            return letter(asked.get()) + std::to_string(MaterialFileGateTesting::checks() - checksBefore);
        });
        EXPECT_EQ(said, "n0") << "a: admitted, r: refused, n: not checked; then the checks made";
    }
}

// A folder that stops answering (a network mount) holds no request: the
// gate's retry of a file it could not check looks at the file without the
// gate's lock, and while that look hangs other requests are answered.
TEST_F(CheckerEnds, AFileSystemThatStopsAnsweringHoldsNoRequest)
{
    const std::string standIn = failingWhileFlagged(m_dir.file("checker"), "exit 1");
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.helperPath = wide(standIn);
    MaterialFileGate::configure(settings);
    const std::string unchecked = filestest::writeMaterials(m_dir.file("unchecked.wvf"), {"Good"});
    const std::string other = filestest::writeMaterials(m_dir.file("other.wvf"), {"Good"});
    base::logging::CaptureSink quiet;
    ASSERT_EQ(MaterialFileGate::admission(wide(unchecked)), Admission::NotChecked);
    // (Ended after the file answers again.)
    std::future<Admission> answered;
    StallPath stalled(unchecked);
    ASSERT_TRUE(stalled.awaitStalled()) << "the gate did not look at the file again";
    answered = std::async(std::launch::async, [&] { return MaterialFileGate::admission(wide(other)); });
    ASSERT_EQ(answered.wait_for(std::chrono::milliseconds(lxtest::kPatienceMs)), std::future_status::ready)
        << "a request waited for a file system that stopped answering";
    EXPECT_EQ(answered.get(), Admission::NotChecked);
}

} // namespace
