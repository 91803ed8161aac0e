// The file checker's processes end with the program however it ends and
// whatever it inherited, a checker that cannot start blames no file and the
// files it could not check are asked again once it works, and a checker that
// keeps failing is tried by one request at a time, backed off without
// counting one busy moment many times.

#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <base/Logging.h>

#include "FilesTestSupport.h"
#include "BuildPaths.h"
#include "TestPatience.h"

#include <boost/filesystem/operations.hpp>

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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Libraries::Materials::Files::MaterialFileGate;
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

class CheckerEnds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(boost::filesystem::exists(lxbuild::materialProbeExe()));
        MaterialFileGate::Settings settings;
        settings.helperPath = wide(lxbuild::materialProbeExe());
        settings.timeLimitMs = lxtest::kPatienceMs;
        settings.memoryLimitMB = 1024;
        MaterialFileGate::configure(settings);
        MaterialFileGate::forgetVerdictsForTesting();
    }
    void TearDown() override
    {
        MaterialFileGate::setHelperStartHookForTesting(nullptr);
        MaterialFileGate::configure({});
        MaterialFileGate::forgetVerdictsForTesting();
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
// driven here through its protocol, as the viewer does, with a good file and
// then a reader that never ends. Past its limit it ends the reader and
// answers (as a reader ended from outside: nothing is held against the
// file); once the viewer's end of its socket closes, it ends the reader and
// itself. The same where the kernel offers no descriptor for a process's end
// (pidfd_open refused), which the helper then awaits in short slices.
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
        if (pidfdRefused)
            ASSERT_TRUE(underSeccompFilter(helper)) << "the helper runs without the filter";
        const auto ask = [&](const std::string& file) {
            std::string request;
            for (const std::string& field : {std::string("list"), file, std::string(), std::string("-1"), std::string("0")})
                request += std::to_string(field.size()) + "\n" + field;
            return ::send(ends[0], request.data(), request.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(request.size());
        };
        // A reader that gets through is awaited and told at once.
        ASSERT_TRUE(ask(good));
        ASSERT_TRUE(line(reader));
        ASSERT_EQ(reader.rfind("reader ", 0), 0u) << reader;
        ASSERT_TRUE(line(answer));
        EXPECT_EQ(answer, "done");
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
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    // Past it a reader's wait that spins would show as a time-out.
    settings.timeLimitMs = 30000;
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
            for (const std::string& file : files) {
                const Admission admission = MaterialFileGate::admission(wide(file));
                said += admission == Admission::Admitted ? 'a' : admission == Admission::Refused ? 'r' : 'n';
            }
            (void)!::write(answers[1], said.data(), said.size());
            ::close(answers[1]);
            // Its helper waits for the next request until the test looked.
            char go = 0;
            (void)!::read(done[0], &go, 1);
            ::_exit(0);
        }
        ::close(answers[1]);
        ::close(done[0]);
        std::string said;
        char chunk[16];
        pollfd readable{answers[0], POLLIN, 0};
        while (said.size() < files.size() && ::poll(&readable, 1, 2 * lxtest::kPatienceMs) == 1) {
            const ssize_t n = ::read(answers[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            said.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(answers[0]);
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
        MaterialFileGate::setStartLimitForTesting(lxtest::kPatienceMs);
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
    const struct {
        const char* name;
        int files;
        int deleted;
        bool load;
    } cases[] = {{"two of five listed files deleted", 5, 2, false}, {"the file of a load deleted", 1, 1, true}};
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
        std::vector<std::string> files;
        for (int i = 0; i < c.files; ++i)
            files.push_back(filestest::writeMaterials(
                m_dir.file("case" + std::to_string(n) + "-good" + std::to_string(i) + ".wvf"), {"Good"}));
        {
            base::logging::CaptureSink quiet;
            for (const std::string& file : files)
                EXPECT_EQ(c.load ? MaterialFileGate::loadAdmission(wide(file), "Good", -1, false)
                                 : MaterialFileGate::admission(wide(file)),
                          Admission::NotChecked);
        }
        std::set<std::wstring> left;
        for (int i = 0; i < c.files; ++i) {
            if (i < c.deleted)
                ASSERT_TRUE(boost::filesystem::remove(files[i]));
            else
                left.insert(wide(files[i]));
        }
        ASSERT_TRUE(boost::filesystem::remove(standIn + ".fail"));
        std::unique_lock<std::mutex> lock(listener->mutex);
        ASSERT_TRUE(listener->told.wait_for(lock, std::chrono::milliseconds(2 * lxtest::kPatienceMs),
                                            [&] { return listener->calls > 0; }))
            << "the listeners were not told that the checker works again";
        EXPECT_EQ(listener->files, left);
        ++n;
    }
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
    std::vector<std::wstring> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(wide(filestest::writeMaterials(m_dir.file("good" + std::to_string(i) + ".wvf"), {"Good"})));
    // Each start waits in the hook until the test lets it (by its number) go on.
    static std::mutex mutex;
    static std::condition_variable changed;
    static unsigned starts = 0;
    static unsigned released = 0;
    starts = 0;
    released = 0;
    MaterialFileGate::setHelperStartHookForTesting([] {
        std::unique_lock<std::mutex> lock(mutex);
        const unsigned start = ++starts;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [start] { return released >= start; });
    });
    const auto startsSoFar = [] {
        std::lock_guard<std::mutex> lock(mutex);
        return starts;
    };
    const auto awaitStarts = [](unsigned count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs),
                                [count] { return starts >= count; });
    };
    const auto letGo = [](unsigned start) {
        std::lock_guard<std::mutex> lock(mutex);
        released = start;
        changed.notify_all();
    };
    // Whatever a failure left waiting goes on.
    struct LetAllGo {
        std::function<void(unsigned)> letGo;
        ~LetAllGo() { letGo(~0u); }
    } letAllGo{letGo};
    base::logging::CaptureSink quiet;

    {
        SCOPED_TRACE("the first start");
        auto trial = std::async(std::launch::async, [&] { return MaterialFileGate::admission(files[0]); });
        ASSERT_TRUE(awaitStarts(1));
        std::vector<std::future<Admission>> others;
        for (std::size_t i = 1; i < files.size(); ++i)
            others.push_back(std::async(std::launch::async, [&, i] { return MaterialFileGate::admission(files[i]); }));
        EXPECT_TRUE(filestest::waitUntil([&] { return MaterialFileGate::waitingForTrialForTesting() == files.size() - 1; }))
            << "the other requests did not wait for the first start";
        letGo(1);
        EXPECT_EQ(trial.get(), Admission::NotChecked);
        for (auto& other : others)
            EXPECT_EQ(other.get(), Admission::NotChecked);
        EXPECT_EQ(startsSoFar(), 1u) << "ten requests together started more than one helper";
        EXPECT_EQ(MaterialFileGate::startFailuresForTesting(), 1u);
        EXPECT_EQ(MaterialFileGate::startPauseMsForTesting(), 0);
    }
    // The gate tries again by itself after each pause.
    for (unsigned failures = 2; failures <= 4; ++failures) {
        SCOPED_TRACE("trial " + std::to_string(failures));
        ASSERT_TRUE(awaitStarts(failures)) << "the gate did not try again";
        // The trial holds its start here: requests for other files (one for
        // the file it tries would wait for its verdict) are not checked, at once.
        for (int i = 0; i < 10; ++i) {
            const std::string other = m_dir.file("other" + std::to_string(failures) + "-" + std::to_string(i) + ".wvf");
            EXPECT_EQ(MaterialFileGate::admission(wide(filestest::writeMaterials(other, {"Good"}))),
                      Admission::NotChecked);
        }
        EXPECT_EQ(startsSoFar(), failures) << "a request started a helper while a trial ran";
        letGo(failures);
        EXPECT_TRUE(filestest::waitUntil([&] { return MaterialFileGate::startFailuresForTesting() == failures; }));
        EXPECT_EQ(MaterialFileGate::startPauseMsForTesting(), 1000 << (failures - 2));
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
    std::vector<std::wstring> files;
    for (int i = 0; i <= kTogether + 1; ++i)
        files.push_back(wide(filestest::writeMaterials(m_dir.file("good" + std::to_string(i) + ".wvf"), {"Good"})));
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
    MaterialFileGate::setHelperStartHookForTesting([] {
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
    MaterialFileGate::setHelperStartHookForTesting(nullptr);
    EXPECT_EQ(MaterialFileGate::startFailuresForTesting(), 1u);
    ASSERT_TRUE(boost::filesystem::remove(standIn + ".fail"));
    EXPECT_EQ(std::async(std::launch::async, [&] { return MaterialFileGate::admission(files[kTogether]); }).get(),
              Admission::Admitted)
        << "refused for a pause earned by one busy moment";
}

} // namespace
