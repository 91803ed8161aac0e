#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>

#include <LUMERIX/utils/core/Progress.h>

#include <Libraries/Materials/Files/MaterialFileCheckerProtocol.h>
#include <Libraries/Materials/Files/MaterialVerdictStore.h>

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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <pthread.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Libraries::Materials::Files {

namespace {

using checker::kDone;
using checker::kFailedExit;
using checker::kFailedSignal;
using checker::kReaderPrefix;
using checker::kReady;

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

// How often the reader's resident size is read while it works on a file.
constexpr int kWatchSliceMs = 25;
// How long a helper that answered before may take to hand a request to a
// reader (its first request counts against Settings::startLimitMs).
constexpr int kHandOverLimitMs = 30000;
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
// A file's size, times and inode: a verdict lasts while they stay.
using FileStamp = FileIdentity;

// How long a thread that reads files ahead waits for more before it ends
// (and its helper with it).
constexpr auto kAheadIdle = std::chrono::seconds(20);

// What one request to a helper made of a file. Interrupted: the reader or its
// helper was ended from outside (the system's out-of-memory killer, a user's
// signal) or the helper said what it should not have: nothing was learnt of
// the file. NoReader: the helper never handed the request to a reader (it
// did not start, or it said it was ready and then hung or ended): the
// checker does not work, and nothing was learnt of the file either.
enum class Outcome { Admitted, Refused, TimedOut, Canceled, Interrupted, NoReader };

// Whether the thread's helper runs; Unavailable: the checker program is
// missing or cannot be executed (files are read in this process);
// NotStarted: none runs for this request (its start failed, the pause after
// failed starts has not passed, or another request's trial start runs after
// a failure), which is not checked; Canceled: the request was canceled
// while it waited for another's start (nothing to tell of the checker).
enum class HelperState { Running, Unavailable, NotStarted, Canceled };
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

// Whether `path` names a regular file (through links): what the gate asks
// again by itself and hands to its listeners. A file replaced by a folder
// or a named pipe is no material file to list again, and a pipe would hold
// a reader until its time limit.
bool isRegularFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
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
    // the start, or the helper never handed its first request to a reader):
    // one thread tries at a time, not before nextStartAt.
    unsigned startFailures = 0;
    Clock::time_point nextStartAt{};
    // When the last failed start ended: a start that began before it
    // overlapped a failure already counted (a burst of starts that fail
    // together, on a busy moment) and does not count again.
    Clock::time_point lastFailureAt{};
    // A helper of this configuration handed a request to a reader: until one
    // has, and after failed starts, only one thread starts a helper at a time
    // (the trial) and holds it until its helper answers, fails, or its
    // request ends without asking. Meanwhile the other requests wait for the
    // first trial of a configuration, and are not checked while the trial
    // after a failure runs.
    bool checkerAnswered = false;
    std::optional<std::thread::id> trialHolder;
    unsigned trialsEnded = 0;
    unsigned waitingForTrial = 0;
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
    // Files asked for ahead, in the order they were asked for, the threads
    // that read them, and how many of each batch's files a reader is at
    // work on (a batch dropped waits for none to be left).
    std::deque<AheadItem> ahead;
    unsigned aheadThreads = 0;
    std::map<const AheadBatch*, unsigned> batchesReading;
    // Readers at work now, and the most there were at once.
    unsigned readersNow = 0;
    unsigned mostReaders = 0;
    // Files whose listing reads could not be checked because no helper
    // started: asked again once one works (the listeners list them again),
    // by a thread of the gate that tries after the pause while none asks.
    std::set<std::string> unchecked;
    bool retrying = false;
    // A request was not checked because no helper worked since one last
    // answered: the listeners are told once one answers again.
    bool uncheckedSinceAnswer = false;
    // finishRun() ran (until the gate is configured again): the files not
    // checked are not asked again, so that no retry starts a helper for a
    // program that is ending (a request that finishRun() ended may look
    // like one whose helper did not start).
    bool runFinished = false;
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
        // while it spawns. The gate's own threads are not in the child, nor
        // are the threads whose work is in flight: the files they read, the
        // trial they hold, the batches they read ahead and the files they
        // would ask again are theirs, and the child starts with none (a
        // request of its own would otherwise wait for ever for a verdict or
        // a trial that no thread of it will give).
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
                GateState& gate = state();
                gate.retrying = false;
                gate.aheadThreads = 0;
                gate.ahead.clear();
                gate.batchesReading.clear();
                gate.reading.clear();
                gate.readersNow = 0;
                gate.trialHolder.reset();
                gate.waitingForTrial = 0;
                gate.learningLibraries = false;
                gate.unchecked.clear();
                gate.uncheckedSinceAnswer = false;
                // The parent's helpers are not the child's to end.
                runningHelpers().pids.clear();
                runningHelpers().mutex.unlock();
                state().mutex.unlock();
            });
        return created;
    }();
    return *s;
}

// Under the state's lock: the trial this thread holds, if any, ends;
// `failed`: its helper failed (the requests that waited for it are not
// checked), otherwise it answered or ended undecided (a waiting request may
// take the next trial).
void endTrial(bool failed)
{
    if (state().trialHolder != std::this_thread::get_id())
        return;
    state().trialHolder.reset();
    state().lastTrialFailed = failed;
    ++state().trialsEnded;
    state().changed.notify_all();
}

// Waits on the gate's condition, under its lock, until `done` holds; false
// when `progress` (when given) is canceled first. The cancel is looked at
// as often as a reader's wait looks at it, outside the lock (a listener may
// take locks of its own).
template <typename Done>
bool waitUnlessCanceled(std::unique_lock<std::mutex>& lock, LUMERIX::utils::ProgressListener* progress, Done done)
{
    if (!progress) {
        state().changed.wait(lock, done);
        return true;
    }
    while (!done()) {
        lock.unlock();
        const bool canceled = progress->isCanceled();
        lock.lock();
        if (canceled)
            return false;
        state().changed.wait_for(lock, std::chrono::milliseconds(kWatchSliceMs), done);
    }
    return true;
}

// A helper started under configuration `generation` handed a request to a
// reader: the checker works, the failures in a row end (and with them the
// trial this thread held).
void noteHelperAnswered(unsigned generation)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (generation != state().generation.load())
        return;
    state().checkerAnswered = true;
    state().startFailures = 0;
    endTrial(false);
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
        // Every signal at its default and none blocked, whatever this
        // process inherited from the program that started it (a launcher
        // that ignores SIGCHLD would have the kernel reap the helper's
        // readers before the helper could await them).
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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
        // are given (see the checker's fillMemory), which only works without malloc's
        // per-thread cache, whose blocks go out unfilled. It can only be
        // switched off when a program starts.
        std::string mallocTunables = withOption(environment, "GLIBC_TUNABLES=", "glibc.malloc.tcache_count=0");
        environment.push_back(&mallocTunables[0]);
#ifdef LX_CHECKER_SANITIZED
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
    // NoReader: a helper that never handed a request to a reader did not
    // answer this one within the start limit (it said it was ready and then
    // hung, or ended): as good as a helper that did not start.
    Outcome check(const Request& request, const MaterialFileGate::Settings& settings)
    {
        const int limitMs = request.load ? settings.loadTimeLimitMs : settings.timeLimitMs;
        const std::string bytes = request.encoded();
        std::string line;
        // A helper that cannot take the request or does not start a reader
        // for it tells nothing of the file.
        const int handOverMs = m_answered ? std::max(limitMs, kHandOverLimitMs) : std::max(1, settings.startLimitMs);
        if (!base::sendAll(m_fd, bytes) ||
            awaitLine(line, handOverMs, -1, 0, request.progress) != Wait::Line ||
            line.rfind(kReaderPrefix, 0) != 0) {
            const bool canceled = request.progress && request.progress->isCanceled();
            stop();
            return canceled ? Outcome::Canceled : m_answered ? Outcome::Interrupted : Outcome::NoReader;
        }
        noteHelperAnswered(m_generation);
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

    // Whether the helper, whose socket closed before it said it was ready,
    // exited by itself with the code of a program that could not be run
    // (waits a moment for its end). In a process that lets the kernel reap
    // its children (SIGCHLD ignored, or SA_NOCLDWAIT) the code is gone once
    // the helper ended: posix_spawn told already that the program itself
    // could be executed, and a helper that ends before its first line,
    // by itself (this process never ended it), cannot run here.
    bool endedUnrunnable()
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(500);
        while (true) {
            siginfo_t ended{};
            const int waited = ::waitid(P_PID, static_cast<id_t>(m_pid), &ended, WEXITED | WNOHANG | WNOWAIT);
            if (waited == 0 && ended.si_pid == m_pid)
                return ended.si_code == CLD_EXITED && (ended.si_status == 126 || ended.si_status == 127);
            if (waited < 0 && errno == ECHILD)
                return childrenReapedByKernel();
            if ((waited < 0 && errno != EINTR) || Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Whether the kernel reaps this process's children as they end.
    static bool childrenReapedByKernel()
    {
        struct sigaction action {};
        return ::sigaction(SIGCHLD, nullptr, &action) == 0 &&
               (action.sa_handler == SIG_IGN || (action.sa_flags & SA_NOCLDWAIT) != 0);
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
    if (outcome == Outcome::NoReader)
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
    if (!overlapped)
        ++state().startFailures;
    const unsigned failures = state().startFailures;
    const auto pause = failures < 2 ? Clock::duration::zero()
                                    : std::chrono::duration_cast<Clock::duration>(std::min<std::chrono::seconds>(
                                          kLongestStartPause, std::chrono::seconds(1LL << std::min(failures - 2, 5u))));
    // The pause runs from the last failure, also from one that overlapped
    // a failure already counted.
    state().nextStartAt = std::max(state().nextStartAt, now + pause);
    if (overlapped)
        return;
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
// when failed starts in a row earned a pause that has not passed, or when
// another thread's trial start runs after a failure: the request is not
// checked, and a later one starts a helper again.
//
// Until a helper of this configuration has answered, and again after a
// failed start, one thread at a time starts a helper (holding the trial
// until that helper answers, fails, or its request ends): a checker that
// says it is ready and never answers costs one start per pause, not one
// per thread that asks. The others wait for the first trial of a
// configuration (a checker that works has not failed yet), and are not
// checked at once while a trial after a failure runs, as during the pause.
HelperState helperRunning(Helper& helper, std::string& program, MaterialFileGate::Settings& current,
                          LUMERIX::utils::ProgressListener* progress)
{
    if (helper.runningAs(program, current))
        return HelperState::Running;
    bool trial = false;
    {
        std::unique_lock<std::mutex> lock(state().mutex);
        unsigned generation = state().generation.load();
        while (true) {
            if (state().helperUnavailable)
                return HelperState::Unavailable;
            if (state().generation.load() != generation) {
                // Configured anew meanwhile: the request goes on under the
                // new configuration, which has its own first trial.
                generation = state().generation.load();
                current = state().settings;
                program = helperProgram(current);
                continue;
            }
            if (state().checkerAnswered && state().startFailures == 0)
                break;
            if (!state().trialHolder || state().trialHolder == std::this_thread::get_id()) {
                if (state().startFailures > 0 && Clock::now() < state().nextStartAt)
                    return HelperState::NotStarted;
                state().trialHolder = std::this_thread::get_id();
                trial = true;
                break;
            }
            if (state().startFailures > 0)
                return HelperState::NotStarted;
            // The first start of this configuration runs: its outcome is
            // this request's too, unless the request is canceled first.
            const unsigned trials = state().trialsEnded;
            ++state().waitingForTrial;
            const bool waited = waitUnlessCanceled(lock, progress, [&] {
                return state().trialsEnded != trials || state().generation.load() != generation;
            });
            --state().waitingForTrial;
            if (!waited)
                return HelperState::Canceled;
            if (state().generation.load() == generation && !state().helperUnavailable && state().lastTrialFailed)
                return HelperState::NotStarted;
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
        const unsigned generation = state().generation.load();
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
                    // (A start under an earlier configuration tells nothing
                    // of the current one.)
                    if (generation == state().generation.load())
                        countStartFailure(program, began);
                    break;
                }
                // A trial whose helper started is held until the helper
                // answers or fails, or its request ends.
                if (trial && result != StartResult::Started)
                    endTrial(true);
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
                                  LUMERIX::utils::ProgressListener* progress, HelperState& started)
{
    started = HelperState::Running;
    {
        std::unique_lock<std::mutex> lock(state().mutex);
        const unsigned generation = state().generation.load();
        const unsigned attempts = state().learnAttempts;
        if (!waitUnlessCanceled(lock, progress, [&] {
                return !state().learningLibraries || !state().checkerLibraries.empty() ||
                       state().generation.load() != generation;
            })) {
            started = HelperState::Canceled;
            return std::string();
        }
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
    std::string startedProgram = program;
    MaterialFileGate::Settings startedUnder = current;
    started = helperRunning(helper, startedProgram, startedUnder, progress);
    return started == HelperState::Running ? helper.libraries() : std::string();
}

// Read before the gate's lock is taken: the first look-up reads the store's
// file, and the checker is hashed once. The checker reads through the shared
// libraries it maps (HDF5, the image libraries, zlib, ...): another copy or
// version of one may judge a file otherwise, so their identity, as the
// checker reports it when it starts, is part of the checker's. It is known
// once a helper started under this configuration; the first request starts
// its thread's helper to learn it (learnCheckerLibraries()).
KeptVerdicts keptVerdicts(const MaterialFileGate::Settings& current, LUMERIX::utils::ProgressListener* progress)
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
        libraries = learnCheckerLibraries(program, current, progress, kept.started);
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
void pingChecker();

// Ends the trial start its thread holds, if any, when it goes.
struct TrialRelease {
    TrialRelease() = default;
    TrialRelease(const TrialRelease&) = delete;
    TrialRelease& operator=(const TrialRelease&) = delete;
    ~TrialRelease()
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        endTrial(false);
    }
};

// The gate's own tries while files wait that could not be checked and no
// request asks: one of them is asked again once the pause after the failed
// starts has passed (and a second at least after the last try), until a
// helper works again (the listeners then list them all again), the files
// are forgotten or the gate is configured anew. The tries go round the
// files, and a file that can no longer be found is forgotten: the request
// for it would answer without starting a helper. Once all are gone (the
// copies of a scene's materials, say) the checker itself is asked, until
// the listeners can be told that it works.
void retryUnchecked(unsigned generation)
{
    std::unique_lock<std::mutex> lock(state().mutex);
    auto lastTry = Clock::now();
    std::string lastPath;
    while (true) {
        const auto ended = [&] {
            return (state().unchecked.empty() && !state().uncheckedSinceAnswer) ||
                   state().generation.load() != generation;
        };
        state().changed.wait_until(lock, std::max(state().nextStartAt, lastTry + kRetryPause), ended);
        if (ended()) {
            state().retrying = false;
            state().changed.notify_all();
            return;
        }
        if (Clock::now() < std::max(state().nextStartAt, lastTry + kRetryPause))
            continue;
        if (state().unchecked.empty()) {
            lock.unlock();
            try {
                pingChecker();
            } catch (const std::exception&) {
                // Out of memory here: the next try asks again.
            }
            lock.lock();
            lastTry = Clock::now();
            continue;
        }
        auto next = state().unchecked.upper_bound(lastPath);
        if (next == state().unchecked.end())
            next = state().unchecked.begin();
        lastPath = *next;
        if (!isRegularFile(lastPath)) {
            state().unchecked.erase(next);
            continue;
        }
        Request request;
        request.path = lastPath;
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

// Under the state's lock: `path` could not be checked because no helper
// worked; its listing reads are asked again (which tells whether a helper
// works again), and it goes to the listeners once one does.
void rememberUnchecked(const std::string& path)
{
    if (state().runFinished)
        return;
    state().uncheckedSinceAnswer = true;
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

// Tells the listeners that the checker works again (a helper answered, or
// the program is gone and files are read here) when a request could not be
// checked since it last did, with the files that could not be checked.
void tellCheckerBack()
{
    std::set<std::string> files;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().uncheckedSinceAnswer && state().unchecked.empty())
            return;
        state().uncheckedSinceAnswer = false;
        files.swap(state().unchecked);
    }
    state().changed.notify_all();
    // Those gone meanwhile are not listed again.
    std::vector<std::wstring> paths;
    paths.reserve(files.size());
    for (const std::string& file : files)
        if (isRegularFile(file))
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

// The request could not be checked because no helper worked: the message
// says so, and the file is asked about again (its listing reads) until a
// helper works, when it goes to the listeners.
Admission notStarted(const Request& request)
{
    BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning)
        << refusalMessage(request, Outcome::NoReader);
    std::lock_guard<std::mutex> lock(state().mutex);
    rememberUnchecked(request.path);
    return Admission::NotChecked;
}

// The thread's helper running as `program`, started when needed; null when
// none runs, `started` saying why (Unavailable: the listeners were told that
// files are read here). `program` and `current` become the new ones when the
// gate is configured anew while the request waits for a start.
Helper* threadHelperRunning(std::string& program, MaterialFileGate::Settings& current,
                            LUMERIX::utils::ProgressListener* progress, HelperState& started)
{
    Helper& helper = threadHelper();
    started = helperRunning(helper, program, current, progress);
    if (started == HelperState::Unavailable)
        tellCheckerBack();
    return started == HelperState::Running ? &helper : nullptr;
}

// Under the state's lock: `helper` never handed its first request to a
// reader. It failed to start, like one that never said it was ready
// (counted under the configuration it was started under), and the trial
// this thread held failed with it.
void countNoReader(const Helper& helper, const std::string& program, Clock::time_point startedAt)
{
    if (helper.generation() == state().generation.load())
        countStartFailure(program, startedAt);
    endTrial(true);
}

// The verdict on the request's reads, from the cache or from a reader.
// `aheadOfUse`: asked for ahead by a gate thread, which leaves a file that
// another thread is reading alone rather than wait for it.
Admission ask(Request request, bool aheadOfUse)
{
    MaterialFileGate::Settings current = MaterialFileGate::settings();
    if (!current.enabled)
        return Admission::Admitted;
    const long long statNs = wallClockNs();
    FileStamp stamp;
    if (!stampOf(request.path, stamp))
        return Admission::Admitted;
    const std::string key = request.key();
    // A trial start this request holds ends with it, also when it asked no
    // helper (a kept verdict, a file another thread reads): another request
    // takes the next.
    const TrialRelease trialRelease;
    // Only the listing's verdicts are kept across runs.
    const KeptVerdicts kept = request.load ? KeptVerdicts() : keptVerdicts(current, request.progress);
    // The helper started to learn what the checker maps did not start: no
    // kept verdict can be taken, nor can the file be checked now.
    if (kept.started == HelperState::NotStarted)
        return notStarted(request);
    if (kept.started == HelperState::Canceled)
        return Admission::NotChecked;
    if (kept.started == HelperState::Unavailable)
        tellCheckerBack();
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
            // The thread reading the file may wait for this one's trial.
            endTrial(false);
            // A canceled request does not wait for the verdict it no longer wants.
            if (!request.progress) {
                state().changed.wait(lock);
                continue;
            }
            lock.unlock();
            const bool canceled = request.progress->isCanceled();
            lock.lock();
            if (canceled)
                return Admission::NotChecked;
            state().changed.wait_for(lock, std::chrono::milliseconds(kWatchSliceMs));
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
    std::string program = helperProgram(current);
    HelperState started = HelperState::Running;
    Helper* const running = threadHelperRunning(program, current, request.progress, started);
    if (!running) {
        if (started == HelperState::Unavailable)
            return Admission::Admitted;
        return started == HelperState::Canceled ? Admission::NotChecked : notStarted(request);
    }
    Helper& helper = *running;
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
        if (outcome == Outcome::NoReader)
            countNoReader(helper, program, helperStartedAt);
    }
    saveKeptVerdicts(kept, quiet);
    if (outcome == Outcome::NoReader)
        return notStarted(request);
    if (helper.answered())
        tellCheckerBack();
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

// Whether the checker works, asked without a file: a reader of the thread's
// helper is handed a path that cannot exist, and answers at once. No verdict
// is taken; a helper that answers tells the listeners, one that never does
// failed to start.
void pingChecker()
{
    MaterialFileGate::Settings current = MaterialFileGate::settings();
    if (!current.enabled)
        return;
    const TrialRelease trialRelease;
    std::string program = helperProgram(current);
    HelperState started = HelperState::Running;
    Helper* const helper = threadHelperRunning(program, current, nullptr, started);
    if (!helper)
        return;
    Request request;
    request.path = "/dev/null/no such file";
    const Clock::time_point helperStartedAt = helper->startedAt();
    if (helper->check(request, current) == Outcome::NoReader) {
        std::lock_guard<std::mutex> lock(state().mutex);
        countNoReader(*helper, program, helperStartedAt);
        return;
    }
    if (helper->answered())
        tellCheckerBack();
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
        const AheadBatch* const batch = item.batch.get();
        ++state().batchesReading[batch];
        lock.unlock();
        DroppedBatch dropped(*item.batch);
        item.request.progress = &dropped;
        try {
            ask(std::move(item.request), true);
        } catch (const std::exception&) {
            // Out of memory here: the request that wants the verdict asks itself.
        }
        lock.lock();
        const auto reading = state().batchesReading.find(batch);
        if (reading != state().batchesReading.end() && --reading->second == 0)
            state().batchesReading.erase(reading);
        state().changed.notify_all();
    }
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
        state().nextStartAt = Clock::time_point{};
        state().lastFailureAt = Clock::time_point{};
        state().runFinished = false;
        state().checkerAnswered = false;
        state().trialHolder.reset();
        ++state().trialsEnded;
        state().unchecked.clear();
        state().uncheckedSinceAnswer = false;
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

void MaterialFileGateTesting::forgetVerdicts()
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

unsigned MaterialFileGateTesting::checks() { return state().checks.load(); }

void MaterialFileGateTesting::setHelperStartHook(void (*hook)()) { state().startHook = hook; }

unsigned MaterialFileGateTesting::startFailures()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().startFailures;
}

unsigned MaterialFileGateTesting::waitingForTrial()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().waitingForTrial;
}

void MaterialFileGateTesting::setStartLimit(int startLimitMs)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().settings.startLimitMs = startLimitMs;
}

int MaterialFileGateTesting::startPauseMs()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (state().startFailures == 0)
        return 0;
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(state().nextStartAt - state().lastFailureAt).count()));
}

bool MaterialFileGateTesting::endWork(int patienceMs)
{
    MaterialFileGate::configure(MaterialFileGate::settings());
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().ahead.clear();
    }
    const auto quiet = [] {
        const GateState& gate = state();
        return gate.readersNow == 0 && gate.reading.empty() && gate.batchesReading.empty() && !gate.retrying &&
               !gate.trialHolder && gate.waitingForTrial == 0 && !gate.learningLibraries;
    };
    const auto deadline = Clock::now() + std::chrono::milliseconds(patienceMs);
    std::unique_lock<std::mutex> lock(state().mutex);
    while (!quiet()) {
        if (Clock::now() > deadline)
            return false;
        lock.unlock();
        {
            // Also those that requests start meanwhile.
            std::lock_guard<std::mutex> helpers(runningHelpers().mutex);
            for (const pid_t pid : runningHelpers().pids) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
            }
        }
        lock.lock();
        state().changed.wait_for(lock, std::chrono::milliseconds(kWatchSliceMs), quiet);
    }
    return true;
}

void MaterialFileGateTesting::abandonMarks()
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
        state().uncheckedSinceAnswer = false;
        state().runFinished = true;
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

unsigned MaterialFileGateTesting::mostReadersAtOnce()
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
        state().changed.wait(lock, [&] { return state().batchesReading.count(batch.get()) == 0; });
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

unsigned MaterialFileGateTesting::helpersStarted() { return state().helpersStarted.load(); }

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

} // namespace Libraries::Materials::Files

