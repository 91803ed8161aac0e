// The file checker's processes end with the program however it ends, a
// checker that cannot start blames no file and the files it could not check
// are asked again once it works, and a checker that keeps failing is backed
// off without counting one busy moment many times.

#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <base/Logging.h>

#include "FilesTestSupport.h"
#include "BuildPaths.h"
#include "TestPatience.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Libraries::Materials::Files::MaterialFileGate;
using Admission = MaterialFileGate::Admission;
using filestest::wide;

// Whether none of `pids` is left (a zombie that nobody reaps counts as gone:
// it runs no more).
bool noneLeft(const std::set<int>& pids)
{
    for (const int pid : pids) {
        int parent = 0;
        char stateLetter = 0;
        if (filestest::processStatus(pid, parent, stateLetter) && stateLetter != 'Z')
            return false;
    }
    return true;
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
// does not handle leaves them to end by themselves.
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
        EXPECT_TRUE(filestest::waitUntil([&] { return noneLeft(processes.helpers) && noneLeft(processes.readers); }))
            << "a process of the checker outlived the end of the run";
        ASSERT_EQ(asked.wait_for(std::chrono::milliseconds(lxtest::kPatienceMs)), std::future_status::ready);
        // Not the file's doing: nothing is held against it.
        EXPECT_EQ(asked.get(), Admission::NotChecked);
    }

    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "ended by KILL" : "ended by TERM");
        std::fflush(nullptr);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // The program: its request waits for the stuck reader until the end.
            ::signal(SIGTERM, SIG_DFL);
            MaterialFileGate::configure(settings);
            (void)MaterialFileGate::admit(wide(stuck));
            ::_exit(0);
        }
        filestest::HelperProcesses processes;
        const bool reading = filestest::waitUntil([&] {
            processes = filestest::helperProcesses(program);
            return !processes.readers.empty();
        });
        ::kill(program, signal);
        int status = 0;
        ::waitpid(program, &status, 0);
        ASSERT_TRUE(reading) << "no reader at work";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_TRUE(filestest::waitUntil([&] { return noneLeft(processes.helpers) && noneLeft(processes.readers); }))
            << "a process of the checker outlived the program";
    }
}

// The helper's own wait for a reader has a limit, and ends with the viewer:
// driven here through its protocol, as the viewer does, with a reader that
// never ends. Past its limit it ends the reader and answers (as a reader
// ended from outside: nothing is held against the file); once the viewer's
// end of its socket closes, it ends the reader and itself.
TEST_F(CheckerEnds, TheHelpersWaitForAReaderHasALimitAndEndsWithTheViewer)
{
    const std::string stuck = neverEndingFile();
    for (const bool viewerGoes : {false, true}) {
        SCOPED_TRACE(viewerGoes ? "the viewer goes" : "past the limit");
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
        ASSERT_TRUE(line(ready));
        EXPECT_EQ(ready.rfind("ready", 0), 0u) << ready;
        std::string request;
        for (const std::string& field : {std::string("list"), stuck, std::string(), std::string("-1"), std::string("0")})
            request += std::to_string(field.size()) + "\n" + field;
        ASSERT_EQ(::send(ends[0], request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        ASSERT_TRUE(line(reader));
        ASSERT_EQ(reader.rfind("reader ", 0), 0u) << reader;
        const int readerPid = std::atoi(reader.c_str() + 7);
        if (viewerGoes) {
            ::close(ends[0]);
            EXPECT_TRUE(filestest::waitUntil([&] { return noneLeft({readerPid}); })) << "the reader outlived its viewer";
            int status = 0;
            EXPECT_TRUE(filestest::waitUntil([&] { return ::waitpid(helper, &status, WNOHANG) == helper; }))
                << "the helper outlived its viewer";
        } else {
            ASSERT_TRUE(line(answer));
            EXPECT_EQ(answer, "failed signal " + std::to_string(SIGKILL));
            EXPECT_TRUE(filestest::waitUntil([&] { return noneLeft({readerPid}); }));
            ::close(ends[0]);
            int status = 0;
            EXPECT_TRUE(filestest::waitUntil([&] { return ::waitpid(helper, &status, WNOHANG) == helper; }));
        }
    }
}

// A checker that cannot start refuses the files it was asked about as not
// checked, never as damaged, and once it works again the gate asks about
// them by itself and hands them to its listeners, which list them again:
// no request of the program's is needed.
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

// A helper that says it is ready and then never hands a request to a reader
// failed to start, and is backed off as such: after two in a row, requests
// are refused without a start until the pause has passed.
TEST_F(CheckerEnds, AHelperThatNeverAnswersIsBackedOffLikeAFailedStart)
{
    const std::string standIn = failingWhileFlagged(m_dir.file("checker"), "echo ready; exec sleep 600");
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.helperPath = wide(standIn);
    settings.startLimitMs = 500;
    MaterialFileGate::configure(settings);
    std::vector<std::wstring> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(wide(filestest::writeMaterials(m_dir.file("good" + std::to_string(i) + ".wvf"), {"Good"})));
    base::logging::CaptureSink quiet;
    const unsigned before = MaterialFileGate::helpersStartedForTesting();
    EXPECT_EQ(MaterialFileGate::admission(files[0]), Admission::NotChecked);
    EXPECT_EQ(MaterialFileGate::admission(files[1]), Admission::NotChecked);
    const unsigned afterTwo = MaterialFileGate::helpersStartedForTesting();
    EXPECT_EQ(afterTwo, before + 2);
    // Within the pause (a second after the second failure): no start, and
    // no wait for one.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(MaterialFileGate::admission(files[2]), Admission::NotChecked);
    if (std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(900)) {
        EXPECT_EQ(MaterialFileGate::helpersStartedForTesting(), afterTwo) << "started again within the pause";
    }
}

// Starts that fail together (one per core for the files asked for ahead, on
// a moment when the machine is too busy for any to start in time) count as
// one failure: the next request starts a helper at once.
TEST_F(CheckerEnds, StartsThatFailTogetherCountOnce)
{
    const std::string standIn = failingWhileFlagged(m_dir.file("checker"), "exit 1");
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.helperPath = wide(standIn);
    MaterialFileGate::configure(settings);
    constexpr int kTogether = 4;
    std::vector<std::wstring> files;
    for (int i = 0; i <= kTogether; ++i)
        files.push_back(wide(filestest::writeMaterials(m_dir.file("good" + std::to_string(i) + ".wvf"), {"Good"})));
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
    ASSERT_TRUE(boost::filesystem::remove(standIn + ".fail"));
    EXPECT_EQ(MaterialFileGate::admission(files[kTogether]), Admission::Admitted)
        << "refused for a pause earned by one busy moment";
}

} // namespace
