#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <LUMERIX/utils/core/Progress.h>

#include <Libraries/Materials/Files/MaterialVerdictStore.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>

#include <Libraries/Basics/System/Trace.h>

#include <base/Paths/PathOperations.h>

#include <base/Logging.h>
#include <base/ReplaceFile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <malloc.h>

#include <QThread>

#include <boost/filesystem/path.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <system_error>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <pthread.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LX_GATE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LX_GATE_SANITIZED 1
#endif
#endif

namespace Libraries::Materials::Files {

namespace {

// The variable `name` ("TSAN_OPTIONS=") with `option` added to what the
// environment gives it (after it, so that it wins); the environment's own
// entry is taken out.
std::string withOption(std::vector<char*>& environment, const char* name, const char* option)
{
    const std::size_t length = std::strlen(name);
    for (std::size_t i = 0; i < environment.size(); ++i)
        if (std::strncmp(environment[i], name, length) == 0) {
            std::string value = std::string(environment[i]) + ":" + option;
            environment.erase(environment.begin() + static_cast<std::ptrdiff_t>(i));
            return value;
        }
    return std::string(name) + option;
}

using Clock = std::chrono::steady_clock;

// The helper's first line: "ready <identity of the files it maps>\n".
constexpr const char* kReady = "ready";
constexpr const char* kDone = "done\n";
// A reader that did not end normally: "failed signal <n>\n" or
// "failed exit <code>\n".
constexpr const char* kFailedSignal = "failed signal ";
constexpr const char* kFailedExit = "failed exit ";
constexpr const char* kReaderPrefix = "reader ";
// How often the reader's resident size is read while it works on a file.
constexpr int kWatchSliceMs = 25;
// How long a helper that answered before may take to hand a request to a
// reader (its first request counts against the start limit).
constexpr int kStartLimitMs = 30000;
// How much longer than the viewer's own limit the helper waits for a reader
// before it ends it by itself: the viewer ends it first, unless the viewer
// is stuck or gone.
constexpr int kHelperGraceMs = 5000;
// The least time between the gate's own tries to check a file that could not
// be checked, while no helper starts.
constexpr auto kRetryPause = std::chrono::seconds(1);
// The pause after failed helper starts in a row: none after the first (the
// next request tries again at once), then one second, doubling up to half a
// minute.
constexpr auto kLongestStartPause = std::chrono::seconds(30);
// The longest field of a request the helper takes (a path, a material name).
constexpr long long kLongestField = 65536;

// A file's size, times and inode: a verdict lasts while they stay.
using FileStamp = FileIdentity;

// How long a thread that reads files ahead waits for more before it ends
// (and its helper with it).
constexpr auto kAheadIdle = std::chrono::seconds(20);

// What one reader made of a file. Interrupted: the reader or its helper was
// ended from outside (the system's out-of-memory killer, a user's signal) or
// the helper said what it should not have: nothing was learnt of the file.
enum class Outcome { Admitted, Refused, TimedOut, Canceled, Interrupted, NotStarted };

// Whether the thread's helper runs; Unavailable: the checker program is
// missing or cannot be executed (files are read in this process);
// NotStarted: it did not start this time (the request is refused, as not
// checked).
enum class HelperState { Running, Unavailable, NotStarted };
enum class StartResult { Started, CannotExecute, Failed };

// Whether posix_spawn's error says the program cannot be executed at all,
// rather than that this start failed (no memory, too many processes).
bool cannotExecute(int error)
{
    switch (error) {
    case ENOENT:
    case EACCES:
    case ENOEXEC:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EPERM:
    case ELIBBAD:
        return true;
    default:
        return false;
    }
}

// Whether a reader that a signal ended ended by its own doing: a fault of
// its reads (bad memory, an abort of the library, a trap) or a limit of its
// own. Anything else (KILL, TERM, HUP, INT, ...) came from outside: the gate
// itself never signals a reader whose answer it still reads (at the memory
// limit it ends the helper's whole group and gives the verdict itself).
bool ownFault(int signal)
{
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGABRT:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
    case SIGXCPU:
    case SIGXFSZ:
        return true;
    default:
        return false;
    }
}

// The verdict on one set of reads of one file: the listing reads, or the
// reads of loading one material (named in the key).
struct Verdict {
    std::string path;
    FileStamp stamp;
    Outcome outcome = Outcome::Admitted;
    // A time-out is asked once more; the second one stands.
    bool retried = false;
};

bool stampOf(const std::string& path, FileStamp& stamp) { return identifyFile(path, stamp); }

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

long long residentMB(pid_t pid)
{
    const std::string file = "/proc/" + std::to_string(pid) + "/statm";
    FILE* f = std::fopen(file.c_str(), "r");
    if (!f)
        return 0;
    long long pages = 0, resident = 0;
    const int read = std::fscanf(f, "%lld %lld", &pages, &resident);
    std::fclose(f);
    if (read != 2)
        return 0;
    return resident * static_cast<long long>(::sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

// One request: what to read, as the helper's fields.
struct Request {
    bool load = false;
    std::string path;
    std::string materialName;
    int representation = -1;
    bool gaussianHighGloss = false;
    // Asked while the reader works; not part of the request's identity.
    LUMERIX::utils::ProgressListener* progress = nullptr;

    // The kind of reads, with the material of a load.
    std::string reads() const
    {
        if (!load)
            return "listing";
        return "load " + std::to_string(representation) + (gaussianHighGloss ? " gauss " : " plain ") +
               std::to_string(materialName.size()) + "\n" + materialName;
    }

    std::string key() const { return reads() + "\n" + path; }

    // Each field as "<byte count>\n<bytes>".
    std::string encoded() const
    {
        std::string out;
        for (const std::string& field : {std::string(load ? "load" : "list"), path, materialName,
                                          std::to_string(representation), std::string(gaussianHighGloss ? "1" : "0")})
            out += std::to_string(field.size()) + "\n" + field;
        return out;
    }
};

// Files asked for together ahead of the requests that will want their
// verdicts. Dropped: the files not yet started are left alone and the
// readers at work on them are ended.
struct AheadBatch {
    std::atomic<bool> dropped{false};
    // Its files a reader is at work on (under the state's mutex).
    unsigned reading = 0;
};

// Ends a reader once its batch is dropped.
class DroppedBatch final : public LUMERIX::utils::ProgressListener {
public:
    explicit DroppedBatch(const AheadBatch& batch) : m_batch(batch) {}
    bool isCanceled() override { return m_batch.dropped.load(); }
    void setProgress(double) override {}
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}

private:
    const AheadBatch& m_batch;
};

struct AheadItem {
    Request request;
    std::shared_ptr<AheadBatch> batch;
};

struct GateState {
    std::mutex mutex;
    MaterialFileGate::Settings settings;
    // Key: the reads ("listing", or "load" with the material), then the path.
    std::map<std::string, Verdict> verdicts;
    // Files a reader could not get through (crash, memory, a second
    // time-out), whatever reads it made: refused for every read.
    std::map<std::string, FileStamp> damaged;
    // The checker program is missing or cannot be executed (since the last
    // configure()): files are read in this process without asking again.
    bool helperUnavailable = false;
    // Helper starts that failed in a row otherwise (too slow, ended during
    // the start): one thread tries at a time, not before nextStartAt; the
    // requests that waited for a try that failed are refused with it.
    unsigned startFailures = 0;
    Clock::time_point nextStartAt{};
    // When the last failed start ended: a start that began before it
    // overlapped a failure already counted (a burst of starts that fail
    // together, on a busy moment) and does not count again.
    Clock::time_point lastFailureAt{};
    bool trialStarting = false;
    unsigned trialsEnded = 0;
    bool lastTrialFailed = false;
    std::atomic<void (*)()> startHook{nullptr};
    std::atomic<unsigned> helpersStarted{0};
    std::atomic<unsigned> checks{0};
    // Counts the configurations: a helper started under an earlier one is
    // replaced (it may map other libraries, or have another limit).
    std::atomic<unsigned> generation{0};
    // What the helper last started under this configuration maps (its
    // libraries): part of the kept verdicts' checker identity.
    std::string checkerLibraries;
    // A thread is starting its helper to learn them: the others wait for it;
    // counts the starts made to learn them that ended.
    bool learningLibraries = false;
    unsigned learnAttempts = 0;
    // The verdicts kept across runs; none without a verdict folder.
    std::shared_ptr<MaterialVerdictStore> store;
    // Signalled when a read ends and when files are asked for ahead.
    std::condition_variable changed;
    // The keys a reader is at work on: a second request for one waits for
    // its verdict instead of reading the file again.
    std::set<std::string> reading;
    // Files asked for ahead, in the order they were asked for, and the
    // threads that read them.
    std::deque<AheadItem> ahead;
    unsigned aheadThreads = 0;
    // Readers at work now, and the most there were at once.
    unsigned readersNow = 0;
    unsigned mostReaders = 0;
    // Files whose listing reads could not be checked because no helper
    // started: asked again once one works (the listeners list them again),
    // by a thread of the gate that tries after the pause while none asks.
    std::set<std::string> unchecked;
    bool retrying = false;
};

// Who is told when the checker works again; their calls hold the mutex, so
// that a listener dropped is never called after.
struct CheckerBackListeners {
    std::mutex mutex;
    std::map<unsigned, std::shared_ptr<MaterialFileGate::CheckerBackListener>> listeners;
    unsigned next = 0;
};

CheckerBackListeners& checkerBackListeners()
{
    static auto* listeners = new CheckerBackListeners(); // never destroyed: gate threads may call late
    return *listeners;
}

// Every helper process running, by its number (the leader of its group, its
// readers in it): the end of the run ends them all, whichever thread started
// them. A number leaves before its process is reaped, so a number here
// never names another process.
struct RunningHelpers {
    std::mutex mutex;
    std::set<pid_t> pids;
};

RunningHelpers& runningHelpers()
{
    static auto* helpers = new RunningHelpers(); // never destroyed: thread-local helpers stop late
    return *helpers;
}

GateState& state()
{
    static GateState* s = [] {
        auto* created = new GateState(); // never destroyed: helper threads may ask late
        // A fork while one of the gate's threads holds its lock would leave
        // the child a lock that no thread of it can release, and the child's
        // first question to the gate would wait for ever: a fork waits for
        // the lock, and both sides release it.
        // The child has only the forking thread: the waiters a condition
        // variable counts are threads it does not have, and its first notify
        // would wait for them for ever. It gets a new one.
        // The same for the list of running helpers, which a start holds
        // while it spawns. The gate's own threads are not in the child.
        ::pthread_atfork(
            [] {
                state().mutex.lock();
                runningHelpers().mutex.lock();
            },
            [] {
                runningHelpers().mutex.unlock();
                state().mutex.unlock();
            },
            [] {
                new (&state().changed) std::condition_variable();
                state().retrying = false;
                state().aheadThreads = 0;
                // The parent's helpers are not the child's to end.
                runningHelpers().pids.clear();
                runningHelpers().mutex.unlock();
                state().mutex.unlock();
            });
        return created;
    }();
    return *s;
}

// One helper process and the socket to it.
class Helper {
public:
    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { stop(); }

    // Running, and started as `program` with the same memory limit under
    // the current configuration.
    bool runningAs(const std::string& program, const MaterialFileGate::Settings& settings) const
    {
        return m_pid > 0 && m_program == program && m_memoryLimitMB == settings.memoryLimitMB &&
               m_generation == state().generation.load();
    }

    // What the running helper said it maps ("<count>:<hash>"); empty when
    // it could not tell.
    const std::string& libraries() const { return m_libraries; }

    // Whether the helper handed a request to a reader: until then it has
    // not shown that it works, whatever its ready line said.
    bool answered() const { return m_answered; }
    // When its start began.
    Clock::time_point startedAt() const { return m_startedAt; }
    // The configuration it was started under.
    unsigned generation() const { return m_generation; }

    // Starts the helper and waits for its ready line.
    StartResult start(const std::string& program, const MaterialFileGate::Settings& settings)
    {
        if (const auto hook = state().startHook.load())
            hook();
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return StartResult::Failed;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copies the helper keeps.
        posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A group of its own, so that a stop ends its reader too.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const std::string memory = std::to_string(settings.memoryLimitMB);
        // The helper ends with this process (it checks that it still has
        // this parent once it asked to be ended with it), and it never waits
        // for a reader longer than this process would.
        const std::string parent = std::to_string(::getpid());
        const std::string readerLimit =
            std::to_string(std::max(settings.timeLimitMs, settings.loadTimeLimitMs) + kHelperGraceMs);
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--memory-mb"),
                                   const_cast<char*>(memory.c_str()), const_cast<char*>("--parent"),
                                   const_cast<char*>(parent.c_str()), const_cast<char*>("--reader-limit-ms"),
                                   const_cast<char*>(readerLimit.c_str()), nullptr};
        // The linear algebra library would start a pool of threads when the
        // helper loads it: the helper forks its readers, which is safe only
        // with one thread, and the pool's reserved memory would count
        // against the reader's limit. The readers start the threads they need.
        std::vector<char*> environment;
        for (char** variable = environ; *variable; ++variable)
            if (std::strncmp(*variable, "OPENBLAS_NUM_THREADS=", 21) != 0 &&
                std::strncmp(*variable, "LD_BIND_NOW=", 12) != 0)
                environment.push_back(*variable);
        environment.push_back(const_cast<char*>("OPENBLAS_NUM_THREADS=1"));
        // Every library call bound once, at the helper's start: otherwise
        // each reader it forks binds the calls it makes anew, a symbol search
        // and a copied page of the library's table per call.
        environment.push_back(const_cast<char*>("LD_BIND_NOW=1"));
        // A reader's verdict must hold for the viewer's process, whose heap
        // holds what earlier files left, and HDF5 reads memory it never
        // wrote on some damaged files: the readers fill every block they
        // are given (see fillMemory), which only works without malloc's
        // per-thread cache, whose blocks go out unfilled. It can only be
        // switched off when a program starts.
        std::string mallocTunables = withOption(environment, "GLIBC_TUNABLES=", "glibc.malloc.tcache_count=0");
        environment.push_back(&mallocTunables[0]);
#ifdef LX_GATE_SANITIZED
        // The thread sanitizer keeps a thread of its own in the helper, and
        // would end every reader that starts a thread after the fork.
        std::string threadOptions = withOption(environment, "TSAN_OPTIONS=", "die_after_fork=0");
        environment.push_back(&threadOptions[0]);
        // A reader that the address sanitizer stops is a verdict like any
        // crash: nobody reads its report, and turning the report's addresses
        // into names starts a symbolizer, a second or more per damaged file.
        // Nor does anybody read the stacks of its blocks, or a leak report
        // (its readers end without one, the helper is killed): recording a
        // stack at every allocation, unwound in full where the caller's
        // leak suppressions need that, costs the readers a quarter of their
        // time. What the sanitizer detects stays the same.
        std::string addressOptions = withOption(
            environment, "ASAN_OPTIONS=",
            "symbolize=0:malloc_context_size=0:fast_unwind_on_malloc=1:detect_leaks=0"
            // The sanitizer's allocator ignores glibc's fill: its own, on
            // blocks up to the size glibc's readers fill (see fillMemory).
            ":malloc_fill_byte=165:max_malloc_fill_size=33554432");
        environment.push_back(&addressOptions[0]);
#endif
        environment.push_back(nullptr);
        m_startedAt = Clock::now();
        m_answered = false;
        pid_t pid = -1;
        int spawned = 0;
        {
            // Known as running before anyone could end the run without it.
            std::lock_guard<std::mutex> lock(runningHelpers().mutex);
            spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environment.data());
            if (spawned == 0)
                runningHelpers().pids.insert(pid);
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(sockets[1]);
        if (spawned != 0) {
            ::close(sockets[0]);
            return cannotExecute(spawned) ? StartResult::CannotExecute : StartResult::Failed;
        }
        m_pid = pid;
        m_owner = ::getpid();
        m_fd = sockets[0];
        m_program = program;
        m_memoryLimitMB = settings.memoryLimitMB;
        m_generation = state().generation.load();
        state().helpersStarted.fetch_add(1);
        // Starting may take long on a loaded machine.
        std::string line;
        const Wait ready = awaitLine(line, std::max(1, settings.startLimitMs), -1, 0);
        if (ready != Wait::Line || line.rfind(kReady, 0) != 0 || (line[5] != '\n' && line[5] != ' ')) {
            // The dynamic loader or a shell that cannot run the program ends
            // it with 127 (or 126) at once: as good as missing.
            const bool unrunnable = ready == Wait::Ended && endedUnrunnable();
            stop();
            return unrunnable ? StartResult::CannotExecute : StartResult::Failed;
        }
        m_libraries = line.size() > 7 ? line.substr(6, line.size() - 7) : std::string();
        if (m_libraries.size() > 64 || m_libraries.find_first_not_of("0123456789abcdef:") != std::string::npos)
            m_libraries.clear();
        std::lock_guard<std::mutex> lock(state().mutex);
        if (m_generation == state().generation.load())
            state().checkerLibraries = m_libraries;
        return StartResult::Started;
    }

    // Hands one request to the helper and waits for its reader's answer.
    // NotStarted: a helper that never handed a request to a reader did not
    // answer this one within the start limit (it said it was ready and then
    // hung, or ended): as good as a helper that did not start.
    Outcome check(const Request& request, const MaterialFileGate::Settings& settings)
    {
        const int limitMs = request.load ? settings.loadTimeLimitMs : settings.timeLimitMs;
        const std::string bytes = request.encoded();
        std::string line;
        // A helper that cannot take the request or does not start a reader
        // for it tells nothing of the file.
        const int handOverMs = m_answered ? std::max(limitMs, kStartLimitMs) : std::max(1, settings.startLimitMs);
        if (!writeAll(m_fd, bytes.data(), bytes.size()) ||
            awaitLine(line, handOverMs, -1, 0, request.progress) != Wait::Line ||
            line.rfind(kReaderPrefix, 0) != 0) {
            const bool canceled = request.progress && request.progress->isCanceled();
            stop();
            return canceled ? Outcome::Canceled : m_answered ? Outcome::Interrupted : Outcome::NotStarted;
        }
        m_answered = true;
        const pid_t reader = static_cast<pid_t>(std::atol(line.c_str() + std::strlen(kReaderPrefix)));
        const Wait wait = awaitLine(line, limitMs, reader, settings.memoryLimitMB, request.progress);
        if (wait == Wait::Line && line == kDone)
            return Outcome::Admitted;
        switch (wait) {
        case Wait::Canceled:
            // The reader may be anywhere in its reads: the helper goes with it.
            stop();
            return Outcome::Canceled;
        case Wait::TimedOut:
            // Stopped with its reader, of its group.
            stop();
            return Outcome::TimedOut;
        case Wait::OverMemory:
            // The gate measured the reader past the limit: the file's doing.
            stop();
            return Outcome::Refused;
        case Wait::Ended:
            // The helper went (ended from outside, or it said too much).
            stop();
            return Outcome::Interrupted;
        case Wait::Line:
            break;
        }
        // The helper answers how a reader that did not get through ended.
        if (line.rfind(kFailedExit, 0) == 0)
            return Outcome::Refused;
        if (line.rfind(kFailedSignal, 0) == 0)
            return ownFault(std::atoi(line.c_str() + std::strlen(kFailedSignal))) ? Outcome::Refused
                                                                                 : Outcome::Interrupted;
        // Anything else it should not have said.
        stop();
        return Outcome::Interrupted;
    }

    void stop()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        // A forked child of this process has a copy of the thread's helper
        // that is not its own (nor its child to reap): it only forgets it.
        if (m_pid > 0 && m_owner != ::getpid())
            m_pid = -1;
        if (m_pid > 0) {
            {
                std::lock_guard<std::mutex> lock(runningHelpers().mutex);
                runningHelpers().pids.erase(m_pid);
            }
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        m_buffer.clear();
    }

private:
    enum class Wait { Line, Ended, TimedOut, OverMemory, Canceled };

    // Whether the helper, whose socket closed, exited by itself with the
    // code of a program that could not be run (waits a moment for its end).
    bool endedUnrunnable()
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(500);
        while (true) {
            siginfo_t ended{};
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == m_pid)
                return ended.si_code == CLD_EXITED && (ended.si_status == 126 || ended.si_status == 127);
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Reads one line (with its end); watches the resident size of `watched`
    // against `memoryLimitMB` meanwhile when it is a process, and ends the
    // wait once `progress` (when given) is canceled.
    Wait awaitLine(std::string& line, int limitMs, pid_t watched, std::size_t memoryLimitMB,
                   LUMERIX::utils::ProgressListener* progress = nullptr)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (true) {
            if (progress && progress->isCanceled())
                return Wait::Canceled;
            // The limit first: an answer read after it came too late, even
            // when it waited in the buffer.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Wait::TimedOut;
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                line = m_buffer.substr(0, end + 1);
                m_buffer.erase(0, end + 1);
                return Wait::Line;
            }
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kWatchSliceMs)));
            if (ready < 0 && errno != EINTR)
                return Wait::Ended;
            if (ready > 0) {
                char chunk[256];
                const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return Wait::Ended;
                m_buffer.append(chunk, static_cast<std::size_t>(n));
                if (m_buffer.size() > 4096)
                    return Wait::Ended;
                continue;
            }
            if (watched > 0 && residentMB(watched) > static_cast<long long>(memoryLimitMB))
                return Wait::OverMemory;
        }
    }

    pid_t m_pid = -1;
    pid_t m_owner = -1;
    int m_fd = -1;
    std::string m_buffer;
    std::string m_program;
    std::size_t m_memoryLimitMB = 0;
    unsigned m_generation = 0;
    std::string m_libraries;
    bool m_answered = false;
    Clock::time_point m_startedAt{};
};

std::string narrow(const std::wstring& path) { return Libraries::Basics::toFileSystemPath(path).string(); }

std::string helperProgram(const MaterialFileGate::Settings& settings)
{
    if (!settings.helperPath.empty())
        return narrow(settings.helperPath);
    return narrow(Libraries::Basics::pathInExecutableDirectory(L"wvf_material_probe"));
}

// What the gate logs when it refuses a file after its reader's outcome.
std::string refusalMessage(const Request& request, Outcome outcome)
{
    if (outcome == Outcome::NotStarted)
        return "The material file " + request.path + " could not be checked: the file checker did not start" +
               (request.load ? " for loading a material" : "") + "; it is not opened this time.";
    if (outcome == Outcome::Interrupted)
        return "The material file " + request.path + " could not be checked: the file checker was ended" +
               (request.load ? " while loading a material" : "") + "; it is not opened this time.";
    return "The material file " + request.path +
           (outcome == Outcome::TimedOut ? " kept the file checker busy past its time limit"
                                         : " stopped the file checker") +
           (request.load ? " while loading a material" : "") + "; it is not opened.";
}

// Counts a helper start that failed (too slow, ended during its start, or
// it never handed its first request to a reader), under the state's lock:
// after failures in a row the next start waits for a pause that grows.
// Failures that overlap in time count once: starts made together on a busy
// moment (one per core for the files asked for ahead) fail together.
void countStartFailure(const std::string& program, Clock::time_point began)
{
    const Clock::time_point now = Clock::now();
    const bool overlapped = state().startFailures > 0 && began < state().lastFailureAt;
    state().lastFailureAt = std::max(state().lastFailureAt, now);
    if (overlapped)
        return;
    const unsigned failures = ++state().startFailures;
    const auto pause = failures < 2 ? Clock::duration::zero()
                                    : std::chrono::duration_cast<Clock::duration>(std::min<std::chrono::seconds>(
                                          kLongestStartPause, std::chrono::seconds(1LL << std::min(failures - 2, 5u))));
    state().nextStartAt = now + pause;
    if (failures == 1) {
        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::warning)
            << "The material file checker " << program
            << " did not start; the files it was asked about are not opened this time.";
    }
}

// Starts the thread's helper unless it runs as `program` under the current
// configuration. Unavailable when the program is missing or cannot be
// executed: that is logged once, and files are read in this process until
// the gate is configured again. NotStarted when this start failed otherwise,
// or failed starts in a row earned a pause that has not passed: the request
// is refused, and a later one starts a helper again.
HelperState helperRunning(Helper& helper, const std::string& program, const MaterialFileGate::Settings& current)
{
    if (helper.runningAs(program, current))
        return HelperState::Running;
    bool trial = false;
    {
        std::unique_lock<std::mutex> lock(state().mutex);
        const unsigned generation = state().generation.load();
        if (state().helperUnavailable)
            return HelperState::Unavailable;
        if (state().startFailures > 0) {
            if (state().trialStarting) {
                // Another thread tries: its outcome is this request's too.
                const unsigned trials = state().trialsEnded;
                state().changed.wait(lock, [&] {
                    return state().trialsEnded != trials || state().generation.load() != generation;
                });
                if (state().helperUnavailable)
                    return HelperState::Unavailable;
                if (state().generation.load() == generation && state().lastTrialFailed)
                    return HelperState::NotStarted;
            } else if (Clock::now() < state().nextStartAt) {
                return HelperState::NotStarted;
            } else {
                state().trialStarting = trial = true;
            }
        }
    }
    // The outcome is recorded however the start ends, an exception included:
    // the threads waiting for a try would otherwise wait until the gate is
    // configured again.
    StartResult result = StartResult::Failed;
    struct Record {
        const std::string& program;
        const StartResult& result;
        const bool trial;
        const Clock::time_point began = Clock::now();
        ~Record()
        {
            {
                std::lock_guard<std::mutex> lock(state().mutex);
                switch (result) {
                case StartResult::Started:
                    // The failures in a row end once it answered a request.
                    break;
                case StartResult::CannotExecute:
                    if (!state().helperUnavailable) {
                        state().helperUnavailable = true;
                        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::error)
                            << "The material file checker " << program
                            << " could not be started; material files are read without it.";
                    }
                    break;
                case StartResult::Failed:
                    countStartFailure(program, began);
                    break;
                }
                if (trial) {
                    state().trialStarting = false;
                    state().lastTrialFailed = result != StartResult::Started;
                    ++state().trialsEnded;
                }
            }
            state().changed.notify_all();
        }
    } record{program, result, trial};
    helper.stop();
    result = helper.start(program, current);
    switch (result) {
    case StartResult::Started:
        return HelperState::Running;
    case StartResult::CannotExecute:
        return HelperState::Unavailable;
    case StartResult::Failed:
        break;
    }
    return HelperState::NotStarted;
}

// The asking thread's helper, kept for the thread's next files.
Helper& threadHelper()
{
    thread_local Helper helper;
    return helper;
}

// The verdicts kept across runs and the identity of the checker that gives
// them now; no store when none is kept or the checker cannot be read.
struct KeptVerdicts {
    std::shared_ptr<MaterialVerdictStore> store;
    std::string checker;
    // How the helper started to learn what the checker maps did, when one
    // was started.
    HelperState started = HelperState::Running;
};

// What the checker maps, learnt from the first helper started under this
// configuration: one thread starts its helper, the others asking meanwhile
// wait for its ready line instead of each starting a helper of its own (a
// later start whose verdicts are all kept starts no other helper; the files
// asked for ahead ask on as many threads as there are cores). Empty when no
// helper could tell.
std::string learnCheckerLibraries(const std::string& program, const MaterialFileGate::Settings& current,
                                  HelperState& started)
{
    started = HelperState::Running;
    {
        std::unique_lock<std::mutex> lock(state().mutex);
        const unsigned generation = state().generation.load();
        const unsigned attempts = state().learnAttempts;
        state().changed.wait(lock, [&] {
            return !state().learningLibraries || !state().checkerLibraries.empty() ||
                   state().generation.load() != generation;
        });
        if (!state().checkerLibraries.empty())
            return state().checkerLibraries;
        // The start this thread waited for did not tell them: its outcome is
        // this request's too (rather than one more start per waiting thread).
        if (state().learnAttempts != attempts && state().generation.load() == generation) {
            started = state().helperUnavailable ? HelperState::Unavailable : HelperState::NotStarted;
            return std::string();
        }
        state().learningLibraries = true;
    }
    // Released however the start ends, an exception included: the threads
    // waiting for it would otherwise wait until the gate is configured again.
    struct Learning {
        ~Learning()
        {
            {
                std::lock_guard<std::mutex> lock(state().mutex);
                state().learningLibraries = false;
                ++state().learnAttempts;
            }
            state().changed.notify_all();
        }
    } learning;
    Helper& helper = threadHelper();
    started = helperRunning(helper, program, current);
    return started == HelperState::Running ? helper.libraries() : std::string();
}

// Read before the gate's lock is taken: the first look-up reads the store's
// file, and the checker is hashed once. The checker reads through the shared
// libraries it maps (HDF5, the image libraries, zlib, ...): another copy or
// version of one may judge a file otherwise, so their identity, as the
// checker reports it when it starts, is part of the checker's. It is known
// once a helper started under this configuration; the first request starts
// its thread's helper to learn it (learnCheckerLibraries()).
KeptVerdicts keptVerdicts(const MaterialFileGate::Settings& current)
{
    KeptVerdicts kept;
    std::string libraries;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        kept.store = state().store;
        libraries = state().checkerLibraries;
    }
    if (!kept.store)
        return kept;
    const std::string program = helperProgram(current);
    if (libraries.empty())
        libraries = learnCheckerLibraries(program, current, kept.started);
    kept.checker = checkerIdentity(program, current.memoryLimitMB);
    if (kept.checker.empty() || libraries.empty()) {
        kept.store.reset();
        return kept;
    }
    kept.checker += " " + libraries;
    kept.store->load();
    return kept;
}

// Keeps a reader's admission or refusal of the listing's reads for later
// runs (a time-out is asked again, a canceled or interrupted read taught
// nothing), when the file did not change while it was read and had settled
// before (`statNs`: when its status was read); saved once the gate has no
// reader at work and nothing asked for ahead, or a while after the last save.
// A load's verdict is never kept: the load is where the viewer meets the
// bytes, which may have changed beneath an unchanged stamp (a failing disk,
// writes through a shared mapping), and one check costs far less than the
// load the user waits for.
void keepVerdict(const KeptVerdicts& kept, const Request& request, const FileStamp& stamp, long long statNs,
                 Outcome outcome)
{
    if (!kept.store || request.load || (outcome != Outcome::Admitted && outcome != Outcome::Refused) ||
        !settledAt(stamp, statNs))
        return;
    FileStamp after;
    if (!stampOf(request.path, after) || after != stamp)
        return;
    MaterialVerdictStore::Entry entry;
    entry.path = request.path;
    entry.reads = request.reads();
    entry.file = stamp;
    entry.checker = kept.checker;
    entry.admitted = outcome == Outcome::Admitted;
    if (!entry.admitted)
        entry.message = refusalMessage(request, outcome);
    kept.store->put(std::move(entry));
}

void saveKeptVerdicts(const KeptVerdicts& kept, bool quiet)
{
    if (kept.store && (quiet || kept.store->due()))
        kept.store->save();
}

using Admission = MaterialFileGate::Admission;

Admission ask(Request request, bool aheadOfUse = false);

// The gate's own tries while files wait that could not be checked and no
// request asks: one of them is asked again once the pause after the failed
// starts has passed (and a second at least after the last try), until a
// helper works again (the listeners then list them all again), the files
// are forgotten or the gate is configured anew.
void retryUnchecked(unsigned generation)
{
    std::unique_lock<std::mutex> lock(state().mutex);
    auto lastTry = Clock::now();
    while (true) {
        const auto ended = [&] {
            return state().unchecked.empty() || state().generation.load() != generation;
        };
        state().changed.wait_until(lock, std::max(state().nextStartAt, lastTry + kRetryPause), ended);
        if (ended()) {
            state().retrying = false;
            state().changed.notify_all();
            return;
        }
        if (Clock::now() < std::max(state().nextStartAt, lastTry + kRetryPause))
            continue;
        Request request;
        request.path = *state().unchecked.begin();
        lock.unlock();
        try {
            ask(std::move(request), true);
        } catch (const std::exception&) {
            // Out of memory here: the next try asks again.
        }
        lock.lock();
        lastTry = Clock::now();
    }
}

// Under the state's lock: the listing reads of `path` could not be checked
// because no helper started; they are asked again once one works.
void rememberUnchecked(const std::string& path)
{
    state().unchecked.insert(path);
    if (state().retrying)
        return;
    try {
        std::thread(&retryUnchecked, state().generation.load()).detach();
        state().retrying = true;
    } catch (const std::system_error&) {
        // Without a thread of its own, the next request that starts a
        // helper lists them again.
    }
}

// The checker works again (a helper handed a request to a reader, or the
// program is gone and files are read here): the failures in a row end, and
// the files that could not be checked go to the listeners.
void checkerWorks()
{
    std::set<std::string> files;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().startFailures = 0;
        files.swap(state().unchecked);
    }
    if (files.empty())
        return;
    state().changed.notify_all();
    std::vector<std::wstring> paths;
    paths.reserve(files.size());
    for (const std::string& file : files)
        paths.push_back(Libraries::Basics::fromFileSystemPath(boost::filesystem::path(file)));
    CheckerBackListeners& listeners = checkerBackListeners();
    std::lock_guard<std::mutex> lock(listeners.mutex);
    for (const auto& [id, listener] : listeners.listeners) {
        try {
            listener->checkerWorksAgain(paths);
        } catch (const std::exception&) {
            // A listener that cannot list them now: the user's Refresh can.
        }
    }
}

// The request could not be checked because no helper started: the message
// says so, and a listing's file is asked again once a helper works.
Admission notStarted(const Request& request)
{
    BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning)
        << refusalMessage(request, Outcome::NotStarted);
    std::lock_guard<std::mutex> lock(state().mutex);
    if (!request.load)
        rememberUnchecked(request.path);
    return Admission::NotChecked;
}

// The verdict on the request's reads, from the cache or from a reader.
// `aheadOfUse`: asked for ahead by a gate thread, which leaves a file that
// another thread is reading alone rather than wait for it.
Admission ask(Request request, bool aheadOfUse)
{
    const MaterialFileGate::Settings current = MaterialFileGate::settings();
    if (!current.enabled)
        return Admission::Admitted;
    const long long statNs = wallClockNs();
    FileStamp stamp;
    if (!stampOf(request.path, stamp))
        return Admission::Admitted;
    const std::string key = request.key();
    // Only the listing's verdicts are kept across runs.
    const KeptVerdicts kept = request.load ? KeptVerdicts() : keptVerdicts(current);
    // The helper started to learn what the checker maps did not start: no
    // kept verdict can be taken, nor can the file be checked now.
    if (kept.started == HelperState::NotStarted)
        return notStarted(request);
    if (kept.started == HelperState::Unavailable)
        checkerWorks();
    std::optional<MaterialVerdictStore::Verdict> earlier;
    bool retry = false;
    {
        std::unique_lock<std::mutex> lock(state().mutex);
        while (true) {
            const auto damaged = state().damaged.find(request.path);
            if (damaged != state().damaged.end() && damaged->second == stamp) {
                state().unchecked.erase(request.path);
                return Admission::Refused;
            }
            const auto found = state().verdicts.find(key);
            retry = false;
            // (A load's admission is never remembered: every load is checked.)
            if (found != state().verdicts.end() && found->second.stamp == stamp) {
                const Verdict& verdict = found->second;
                if (verdict.outcome != Outcome::TimedOut || verdict.retried) {
                    state().unchecked.erase(request.path);
                    return verdict.outcome == Outcome::Admitted ? Admission::Admitted : Admission::Refused;
                }
                retry = true;
            }
            // An earlier run's verdict on the same bytes by the same checker.
            // An admission is taken only once the file is marked as read
            // under it: the bytes may have changed beneath the stamp, and a
            // run that they end leaves the mark for the next to see.
            if (!retry && kept.store &&
                (earlier = kept.store->find(request.path, request.reads(), stamp, kept.checker)) &&
                earlier->admitted && !kept.store->markReading(request.path))
                earlier.reset();
            if (earlier) {
                state().verdicts[key] =
                    Verdict{request.path, stamp, earlier->admitted ? Outcome::Admitted : Outcome::Refused, false};
                if (!earlier->admitted)
                    state().damaged[request.path] = stamp;
                break;
            }
            // One reader per file at a time: a request for a file that
            // another thread's reader is at work on takes its verdict. A file
            // asked for ahead and not started yet goes first to the next gate
            // thread free, so that the readers stay as many as the gate's
            // threads.
            if (state().reading.count(key) == 0) {
                if (aheadOfUse || request.load)
                    break;
                auto& ahead = state().ahead;
                const auto queued = std::find_if(ahead.begin(), ahead.end(), [&](const AheadItem& item) {
                    return item.request.path == request.path;
                });
                if (queued == ahead.end())
                    break;
                if (queued != ahead.begin())
                    std::rotate(ahead.begin(), queued, std::next(queued));
            } else if (aheadOfUse) {
                return Admission::Admitted;
            }
            state().changed.wait(lock);
        }
        if (!earlier)
            state().reading.insert(key);
        else
            state().unchecked.erase(request.path);
    }
    if (earlier) {
        if (!earlier->admitted) {
            BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning) << earlier->message;
        }
        return earlier->admitted ? Admission::Admitted : Admission::Refused;
    }
    // However the read ends, the file is free for the next request.
    struct Done {
        const std::string& key;
        ~Done()
        {
            {
                std::lock_guard<std::mutex> lock(state().mutex);
                state().reading.erase(key);
            }
            state().changed.notify_all();
        }
    } done{key};

    // One helper per asking thread, kept for the thread's next files.
    Helper& helper = threadHelper();
    const std::string program = helperProgram(current);
    switch (helperRunning(helper, program, current)) {
    case HelperState::Running:
        break;
    case HelperState::Unavailable:
        checkerWorks();
        return Admission::Admitted;
    case HelperState::NotStarted:
        return notStarted(request);
    }
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().mostReaders = std::max(state().mostReaders, ++state().readersNow);
    }
    state().checks.fetch_add(1);
    // For scripts and tests that watch the program from outside.
    if (Libraries::Basics::traceEnabled())
        Libraries::Basics::trace(std::string("material file checked: ") + (request.load ? "load " : "listing ") +
                                 request.path);
    const Clock::time_point helperStartedAt = helper.startedAt();
    const Outcome outcome = helper.check(request, current);
    keepVerdict(kept, request, stamp, statNs, outcome);
    bool quiet = false;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        --state().readersNow;
        quiet = state().readersNow == 0 && state().ahead.empty();
        // A helper that never handed its first request to a reader failed
        // to start, like one that never said it was ready.
        if (outcome == Outcome::NotStarted && helper.generation() == state().generation.load())
            countStartFailure(program, helperStartedAt);
    }
    saveKeptVerdicts(kept, quiet);
    if (outcome == Outcome::NotStarted)
        return notStarted(request);
    if (helper.answered())
        checkerWorks();
    // Nothing was learnt of the file: the next request asks again.
    if (outcome == Outcome::Canceled)
        return Admission::NotChecked;
    if (outcome != Outcome::Admitted) {
        BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning) << refusalMessage(request, outcome);
    }
    if (outcome == Outcome::Interrupted)
        return Admission::NotChecked;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().unchecked.erase(request.path);
    if (request.load && outcome == Outcome::Admitted)
        return Admission::Admitted;
    state().verdicts[key] = Verdict{request.path, stamp, outcome, retry};
    if (outcome == Outcome::Refused || (outcome == Outcome::TimedOut && retry))
        state().damaged[request.path] = stamp;
    return outcome == Outcome::Admitted ? Admission::Admitted : Admission::Refused;
}

// Readers at work at once: one per core the program may use, at least two.
// (Qt counts the machine's cores, also when the program may run on fewer.)
unsigned readersAtOnce()
{
    int cores = QThread::idealThreadCount();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = std::min(cores, CPU_COUNT(&allowed));
    return static_cast<unsigned>(std::max(2, cores));
}

// A thread that reads the files asked for ahead, each with a reader of its
// own helper, until none has been asked for in a while.
void readAhead()
{
    std::unique_lock<std::mutex> lock(state().mutex);
    while (true) {
        if (!state().changed.wait_for(lock, kAheadIdle, [] { return !state().ahead.empty(); })) {
            --state().aheadThreads;
            return;
        }
        AheadItem item = std::move(state().ahead.front());
        state().ahead.pop_front();
        if (item.batch->dropped.load())
            continue;
        ++item.batch->reading;
        lock.unlock();
        DroppedBatch dropped(*item.batch);
        item.request.progress = &dropped;
        try {
            ask(std::move(item.request), true);
        } catch (const std::exception&) {
            // Out of memory here: the request that wants the verdict asks itself.
        }
        lock.lock();
        --item.batch->reading;
        state().changed.notify_all();
    }
}

// The reader's side, first thing after the fork: new memory for the reads.
// A forked reader pays for every page it writes: a page the helper has
// (its heap's free chunks) is copied, a new one is mapped, each with a page
// fault, which costs tens of microseconds on some virtual machines. The
// library's file cache alone is half a megabyte, zeroed at each open. So the
// reader takes its memory from a heap extension of its own, in huge pages
// where the system offers them (one fault per 2 MB), large blocks included;
// the helper's free chunks stay the helper's. The reads are the same: only
// where their memory lies changes.
void freshHeapForReader()
{
#ifndef LX_GATE_SANITIZED
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    constexpr std::size_t kExtension = std::size_t(64) << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, static_cast<int>(kExtension));
    // The heap's end moved to a huge page's start first (the gap is never
    // touched), so that the extension is all huge pages.
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t start = (end + kHugePage - 1) & ~(kHugePage - 1);
    if (end == static_cast<std::uintptr_t>(-1) ||
        ::sbrk(static_cast<intptr_t>(start - end)) == reinterpret_cast<void*>(-1))
        return;
    // Larger than the top the helper left (trimmed): the heap grows by the
    // block and the pad, all of it new to this process. (Volatile: an unused
    // block would not be allocated at all.)
    void* volatile block = std::malloc(std::size_t(1) << 20);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (after <= start + 2 * kHugePage)
        return;
    ::madvise(reinterpret_cast<void*>(start), after - start, MADV_HUGEPAGE);
    // The heap's first huge page was touched in small pages before the
    // advice (the block's bounds): a block kept to its end puts the next
    // allocations in the huge pages after it.
    std::free(block);
    void* volatile filler = std::malloc(kHugePage);
    (void)filler;
#endif
}

// What a reader's memory holds where HDF5 reads it without having written
// it. On some damaged files HDF5 1.10 reads blocks it never filled (a table
// of links freed with entries it never decoded). A reader forked from this
// process meets fresh, zeroed memory there and gets through, while the
// viewer, which has read other files, meets what they left and crashes: a
// verdict from such a reader would not hold for the viewer. So every block
// malloc hands a reader is filled with a pattern (0xa5: a pointer of it
// points nowhere, a length of it is absurd), which ends the reader wherever
// an unwritten value decides. The fill is glibc's malloc perturbation (its
// byte is the fill's complement): with malloc's per-thread cache off (the
// helper is started so) and blocks up to the reader's mapping threshold
// (freshHeapForReader) taken from its heap, it covers every block malloc
// hands out but those of calloc and realloc's growth; HDF5's own free lists,
// which hand blocks out again without malloc, are off in the helper program.
// Under AddressSanitizer, whose allocator fills blocks itself, the helper is
// started with the same pattern.
//
// One pass: a second reader with zeroed blocks (a fresh process's memory)
// doubled the checker's time on every file and changed no verdict on the
// damaged files the project keeps.
constexpr int kPerturbation = 0x5a;

void fillMemory()
{
#ifndef LX_GATE_SANITIZED
    mallopt(M_PERTURB, kPerturbation);
#endif
}

// The helper's side, once before its first reader: the free chunks that
// malloc keeps between the helper's blocks are taken (and kept) here, so that
// a reader's small blocks come from the heap extension of its own too rather
// than from the helper's pages, each of which the reader's first write would
// copy, with a page fault. A few hundred kilobytes at most stay unused.
#ifndef LX_GATE_SANITIZED
void takeFreeChunks()
{
    const struct mallinfo2 before = ::mallinfo2();
    // The top chunk starts where the heap ends less its size; a block at or
    // after that start came from the top, and no free chunk of the requested
    // size was left.
    const auto topStart = reinterpret_cast<std::uintptr_t>(::sbrk(0)) - before.keepcost;
    // Room for every block up front: a list that grew would free its old room.
    const std::size_t most = (before.fordblks - before.keepcost) / 32 + 65 * 7 + 64;
    std::vector<void*> taken;
    taken.reserve(most);
    for (std::size_t size = std::size_t(1) << 16; size >= 16; size /= 4) {
        while (taken.size() + 65 * 7 < most) {
            void* block = std::malloc(size);
            if (!block)
                return;
            if (reinterpret_cast<std::uintptr_t>(block) >= topStart) {
                std::free(block);
                break;
            }
            taken.push_back(block);
        }
    }
    // The per-thread cache keeps a few freed blocks of each small size apart
    // from the bins: taken too.
    for (std::size_t size = 8; size <= 1032; size += 16)
        for (int i = 0; i < 7; ++i)
            taken.push_back(std::malloc(size));
    // Kept for the helper's life (the list itself too).
    static std::vector<void*>* const kept = new std::vector<void*>(std::move(taken));
    (void)kept;
}
#endif

// The helper's side: reads one field of a request from the standard input.
bool readField(std::string& field)
{
    std::string header;
    if (!std::getline(std::cin, header))
        return false;
    const long long size = std::atoll(header.c_str());
    if (size < 0 || size > kLongestField || (size == 0 && header != "0"))
        return false;
    field.assign(static_cast<std::size_t>(size), '\0');
    return size == 0 || static_cast<bool>(std::cin.read(&field[0], size));
}

// The helper's side, after a reader ended: LLVM's OpenMP run time (the one
// clang's builds link; GCC's has no such entry) registers every process that
// uses it, and every process forked from one that did, as a file
// /dev/shm/__KMP_REGISTERED_LIB_<pid>_<uid>, and removes it only in its own
// end-of-process code, which a reader never runs: it ends by _exit, or a
// crash or the sanitizer ends it. The helper knows the reader's number, and
// removes the file while the ended reader still holds that number.
void forgetReaderRegistration([[maybe_unused]] pid_t reader)
{
#if defined(__clang__)
    const std::string name =
        "/__KMP_REGISTERED_LIB_" + std::to_string(reader) + "_" + std::to_string(::getuid());
    ::shm_unlink(name.c_str());
#endif
}

// The helper's side: asks the kernel to end this process with a KILL once
// its parent (the thread that started it) ends, whichever way; false when
// that parent, `expectedParent` (when known), is already gone.
bool endWithParent(pid_t expectedParent)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return true;
    // Gone before the request took effect: the process was handed to
    // another parent.
    return expectedParent <= 0 || ::getppid() == expectedParent;
}

// How the helper's wait for its reader ended.
enum class ReaderWait { Ended, ViewerGone, TimedOut };

// The helper's side: waits for the reader's end (without reaping it), at
// most `limitMs`, and no longer than the viewer listens on `requests` (its
// socket): a viewer that ended, however, leaves the reader to be ended.
ReaderWait awaitReader(pid_t reader, int requests, long long limitMs)
{
    // The reader's end as a descriptor to poll beside the socket, where the
    // kernel offers one; otherwise the wait looks in short slices.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, reader, 0));
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    ReaderWait result = ReaderWait::TimedOut;
    while (true) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(reader), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == reader) {
            result = ReaderWait::Ended;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd watched[2] = {{requests, POLLRDHUP, 0}, {ended, POLLIN, 0}};
        const int slice = static_cast<int>(std::min<long long>(left, ended >= 0 ? 1000 : 20));
        if (::poll(watched, ended >= 0 ? 2 : 1, slice) > 0 &&
            (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            result = ReaderWait::ViewerGone;
            break;
        }
    }
    if (ended >= 0)
        ::close(ended);
    return result;
}

} // namespace

void MaterialFileGate::configure(const Settings& settings)
{
    std::shared_ptr<MaterialVerdictStore> previous;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (settings.verdictFolder != state().settings.verdictFolder) {
            previous = std::move(state().store);
            if (!settings.verdictFolder.empty())
                state().store = std::make_shared<MaterialVerdictStore>(
                    (Libraries::Basics::toFileSystemPath(settings.verdictFolder) / "material-verdicts").string());
        }
        state().settings = settings;
        state().helperUnavailable = false;
        state().startFailures = 0;
        state().unchecked.clear();
        // Helpers start anew, and tell again what they map.
        state().generation.fetch_add(1);
        state().checkerLibraries.clear();
    }
    // Whoever waits for a start under the old configuration asks again.
    state().changed.notify_all();
    // What the store of the folder left kept is written there.
    if (previous)
        previous->save();
}

MaterialFileGate::Settings MaterialFileGate::settings()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().settings;
}

void MaterialFileGate::forgetVerdictsForTesting()
{
    std::shared_ptr<MaterialVerdictStore> store;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().verdicts.clear();
        state().damaged.clear();
        state().mostReaders = state().readersNow;
        store = state().store;
    }
    if (store)
        store->reloadForTesting();
}

unsigned MaterialFileGate::checksForTesting() { return state().checks.load(); }

void MaterialFileGate::setHelperStartHookForTesting(void (*hook)()) { state().startHook = hook; }

void MaterialFileGate::abandonMarksForTesting()
{
    std::shared_ptr<MaterialVerdictStore> store;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        store = state().store;
    }
    if (store)
        store->abandonMarksForTesting();
}

void MaterialFileGate::finishRun(bool readsEnded, int lockPatienceMs)
{
    std::shared_ptr<MaterialVerdictStore> store;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        store = state().store;
    }
    // No helper, nor any reader of one, outlives the run: those of threads
    // that are still at work (their requests end as not checked) too. The
    // files that could not be checked are not asked about any more.
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().unchecked.clear();
    }
    state().changed.notify_all();
    {
        std::lock_guard<std::mutex> lock(runningHelpers().mutex);
        for (const pid_t pid : runningHelpers().pids) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
    }
    if (!store)
        return;
    // A batch that waited for another instance's lock (or could not be
    // written) would be lost with the process.
    store->save(lockPatienceMs);
    if (readsEnded)
        store->withdrawMarks();
}

unsigned MaterialFileGate::mostReadersAtOnceForTesting()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().mostReaders;
}

std::shared_ptr<void> MaterialFileGate::admitAhead(const std::vector<std::wstring>& paths)
{
    auto batch = std::make_shared<AheadBatch>();
    // Dropped: no reader of the batch is left at work when this returns.
    std::shared_ptr<void> handle(batch.get(), [batch](void*) {
        batch->dropped = true;
        std::unique_lock<std::mutex> lock(state().mutex);
        auto& ahead = state().ahead;
        ahead.erase(std::remove_if(ahead.begin(), ahead.end(),
                                   [&](const AheadItem& item) { return item.batch == batch; }),
                    ahead.end());
        // Requests that wait for a file left alone read it themselves.
        state().changed.notify_all();
        state().changed.wait(lock, [&] { return batch->reading == 0; });
    });
    if (paths.empty() || !settings().enabled)
        return handle;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().helperUnavailable)
            return handle;
        for (const std::wstring& path : paths) {
            AheadItem item;
            item.request.path = narrow(path);
            item.batch = batch;
            state().ahead.push_back(std::move(item));
        }
        const unsigned threads = std::min<unsigned>(readersAtOnce(), static_cast<unsigned>(paths.size()));
        while (state().aheadThreads < threads) {
            try {
                std::thread(&readAhead).detach();
            } catch (const std::system_error&) {
                break;
            }
            ++state().aheadThreads;
        }
        // Without a thread to read them, the files are read when asked for.
        if (state().aheadThreads == 0)
            state().ahead.clear();
    }
    state().changed.notify_all();
    return handle;
}

void MaterialFileGate::checkRefusalsAgain(const std::wstring& folder)
{
    std::string prefix = narrow(folder);
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    if (prefix.empty())
        return;
    const auto inFolder = [&prefix](const std::string& path) {
        return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
               (path[prefix.size()] == '/' || prefix.back() == '/');
    };
    std::shared_ptr<MaterialVerdictStore> store;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        for (auto it = state().damaged.begin(); it != state().damaged.end();)
            it = inFolder(it->first) ? state().damaged.erase(it) : std::next(it);
        for (auto it = state().verdicts.begin(); it != state().verdicts.end();)
            it = it->second.outcome != Outcome::Admitted && inFolder(it->second.path) ? state().verdicts.erase(it)
                                                                                     : std::next(it);
        store = state().store;
    }
    if (store)
        store->forgetRefusalsIn(prefix);
}

unsigned MaterialFileGate::helpersStartedForTesting() { return state().helpersStarted.load(); }

bool MaterialFileGate::admit(const std::wstring& path)
{
    return admission(path) == Admission::Admitted;
}

MaterialFileGate::Admission MaterialFileGate::admission(const std::wstring& path)
{
    Request request;
    request.path = narrow(path);
    return ask(std::move(request));
}

bool MaterialFileGate::admitLoad(const std::wstring& path, const std::string& materialName, int representation,
                                 bool gaussianHighGloss, LUMERIX::utils::ProgressListener* progress)
{
    return loadAdmission(path, materialName, representation, gaussianHighGloss, progress) == Admission::Admitted;
}

MaterialFileGate::Admission MaterialFileGate::loadAdmission(const std::wstring& path, const std::string& materialName,
                                                            int representation, bool gaussianHighGloss,
                                                            LUMERIX::utils::ProgressListener* progress)
{
    Request request;
    request.load = true;
    request.path = narrow(path);
    request.materialName = materialName;
    request.representation = representation < 0 ? -1 : representation;
    request.gaussianHighGloss = gaussianHighGloss;
    request.progress = progress;
    return ask(std::move(request));
}

std::shared_ptr<void> MaterialFileGate::whenCheckerBack(std::shared_ptr<CheckerBackListener> listener)
{
    if (!listener)
        return nullptr;
    CheckerBackListeners& listeners = checkerBackListeners();
    unsigned id = 0;
    {
        std::lock_guard<std::mutex> lock(listeners.mutex);
        id = listeners.next++;
        listeners.listeners.emplace(id, std::move(listener));
    }
    return std::shared_ptr<void>(new char(0), [id](void* token) {
        {
            CheckerBackListeners& all = checkerBackListeners();
            std::lock_guard<std::mutex> lock(all.mutex);
            all.listeners.erase(id);
        }
        delete static_cast<char*>(token);
    });
}

void MaterialFileGate::probe(const std::wstring& path)
{
    try {
        WvfMaterialHandler handler(path, true, true);
        if (handler.isObsoleteVersion())
            return;
        if (handler.materialCount() > 1) {
            try {
                if (handler.isMultiLayeredFile())
                    handler.createMaterialDescriptor();
            } catch (const std::exception&) {
            }
            try {
                handler.createCatalogDescriptor();
            } catch (const std::exception&) {
            }
            for (const std::string& name : handler.materialNames()) {
                try {
                    handler.newMaterialDescriptorFor(name);
                } catch (const std::exception&) {
                }
            }
        } else if (handler.selectFirstMaterial()) {
            handler.newMaterialDescriptor();
        }
    } catch (const std::exception&) {
        // A file the handler refuses is refused the same way in the viewer.
    }
}

int MaterialFileGate::runHelper(int argc, char** argv, LoadReader loadReader)
{
    Settings own;
    own.enabled = false;
    configure(own);
    // A file that crashes the library ends a reader by design: no core dump
    // of it (with the file's contents) in the viewer's working folder.
    rlimit noCore{};
    ::setrlimit(RLIMIT_CORE, &noCore);
    [[maybe_unused]] long long memoryMB = 0; // unused where the sanitizers run
    long long parent = 0;
    // The longest the viewer waits for a reader, when it does not say.
    long long readerLimitMs = 125000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--memory-mb") == 0)
            memoryMB = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--parent") == 0)
            parent = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--reader-limit-ms") == 0 && std::atoll(argv[i + 1]) > 0)
            readerLimitMs = std::atoll(argv[i + 1]);
    }
    // No helper outlives the viewer, even one ended by KILL: its readers end
    // with it in turn.
    if (!endWithParent(static_cast<pid_t>(parent)))
        return 1;
#ifndef LX_GATE_SANITIZED
    // The sanitizers reserve a large address space for their shadow memory;
    // there the parent watches the resident size instead.
    if (memoryMB > 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(memoryMB) * 1024 * 1024;
        ::setrlimit(RLIMIT_AS, &limit);
    }
#endif
    // Answers go to a private copy of the standard output, which itself is
    // pointed at nothing: whatever a library prints cannot pass for an answer.
    const int answers = ::dup(1);
    const int nothing = ::open("/dev/null", O_WRONLY);
    if (answers < 0 || nothing < 0 || ::dup2(nothing, 1) < 0)
        return 1;
    ::close(nothing);
    const auto answer = [answers](const std::string& text) { return base::writeAll(answers, text); };
    // The definitions, read once here rather than by every reader (they are
    // the program's own files, not material files).
    try {
        (void)MetaData::WvfMetaDataDefinitionSets::instance();
    } catch (...) {
        // Reported by the viewer; the readers go without approvals.
    }
    // The reads of the definitions leave free chunks all over the heap: given
    // back here once, they are not copied into every reader that reuses them.
#ifndef LX_GATE_SANITIZED
    ::malloc_trim(0);
    takeFreeChunks();
#endif
    // What this process maps, the libraries it reads through among them: a
    // copy of the same checker that maps another build of one gives other
    // verdicts, and the viewer keeps none across them.
    const std::string maps = mappedFilesIdentity();
    if (!answer(std::string(kReady) + (maps.empty() ? "" : " " + maps) + "\n"))
        return 1;
    // This process reads no material file: each request goes to a reader
    // forked from it, which starts from the state of a process that has read
    // nothing, whatever was asked before. The helper has one thread, and no
    // file of the library open, so the fork is safe here.
    while (true) {
        std::string kind, path, materialName, representation, gaussian;
        if (!readField(kind))
            return 0;
        if (!readField(path) || !readField(materialName) || !readField(representation) || !readField(gaussian) ||
            (kind != "list" && kind != "load"))
            return 1;
        std::cout.flush();
        const pid_t helper = ::getpid();
        const pid_t reader = ::fork();
        if (reader < 0)
            return 1;
        if (reader == 0) {
            // A reader stuck in a file ends with its helper, whatever ends that.
            if (!endWithParent(helper))
                ::_exit(1);
            ::close(answers);
            freshHeapForReader();
            fillMemory();
            const std::wstring file = Libraries::Basics::fromFileSystemPath(boost::filesystem::path(path));
            if (kind == "load" && loadReader)
                loadReader(file, materialName, std::atoi(representation.c_str()), gaussian == "1");
            else
                probe(file);
            // No exit handlers: what the reader leaves behind is not cleaned
            // up, and no library's end-of-process code runs on damaged state.
            ::_exit(0);
        }
        if (!answer(kReaderPrefix + std::to_string(reader) + "\n"))
            return 1;
        // Its end awaited before it is reaped: until then no other process
        // can take its number. Never for longer than the viewer would wait,
        // nor once the viewer is gone: the reader is ended then.
        const ReaderWait wait = awaitReader(reader, 0, readerLimitMs);
        if (wait != ReaderWait::Ended) {
            ::kill(reader, SIGKILL);
            siginfo_t ended{};
            while (::waitid(P_PID, static_cast<id_t>(reader), &ended, WEXITED | WNOWAIT) < 0) {
                if (errno != EINTR)
                    return 1;
            }
        }
        forgetReaderRegistration(reader);
        int status = 0;
        while (::waitpid(reader, &status, 0) < 0) {
            if (errno != EINTR)
                return 1;
        }
        // How a reader that did not get through ended: the viewer keeps a
        // refusal only when the reader ended by its own doing.
        if (wait == ReaderWait::ViewerGone)
            return 0;
        const std::string how = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::string(kDone)
                                : WIFSIGNALED(status) ? kFailedSignal + std::to_string(WTERMSIG(status)) + "\n"
                                                      : kFailedExit + std::to_string(WEXITSTATUS(status)) + "\n";
        if (!answer(how))
            return 1;
    }
}

} // namespace Libraries::Materials::Files

// The unit shares its batch with others.
#undef LX_GATE_SANITIZED
