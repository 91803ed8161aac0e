#include <Libraries/Materials/Files/MaterialFileHelper.h>

#include <Libraries/Materials/Files/MaterialFileCheckerProtocol.h>
#include <Libraries/Materials/Files/MaterialFileTrial.h>

#include <base/ReplaceFile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Libraries::Materials::Files::gate {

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

// How long a helper that answered before may take to hand a request to a
// reader (its first request counts against Settings::startLimitMs).
constexpr int kHandOverLimitMs = 30000;
// How much longer than the viewer's own limit the helper waits for a reader
// before it ends it by itself: the viewer ends it first, unless the viewer
// is stuck or gone.
constexpr int kHelperGraceMs = 5000;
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

} // namespace

bool Helper::runningAs(const std::string& program, const MaterialFileGate::Settings& settings) const
{
    // A forked child's copy of its parent's helper is the parent's: the
    // child's requests would go down the parent's socket and meet the
    // parent's answers.
    return m_pid > 0 && m_owner == ::getpid() && m_program == program && m_memoryLimitMB == settings.memoryLimitMB &&
           m_generation == state().generation.load();
}

StartResult Helper::start(const std::string& program, const MaterialFileGate::Settings& settings)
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
        // it with 127 (or 126) at once: as good as missing. A helper this
        // process ended itself (the end of the run) tells nothing of the
        // program.
        const bool unrunnable = ready == Wait::Ended && !endedHere(pid) && endedUnrunnable();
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

Outcome Helper::check(const Request& request, const MaterialFileGate::Settings& settings)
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

void Helper::stop()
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
            runningHelpers().ended.erase(m_pid);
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

bool Helper::endedUnrunnable()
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

bool Helper::childrenReapedByKernel()
{
    struct sigaction action {};
    return ::sigaction(SIGCHLD, nullptr, &action) == 0 &&
           (action.sa_handler == SIG_IGN || (action.sa_flags & SA_NOCLDWAIT) != 0);
}

Helper::Wait Helper::awaitLine(std::string& line, int limitMs, pid_t watched, std::size_t memoryLimitMB,
                               LUMERIX::utils::ProgressListener* progress)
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

} // namespace Libraries::Materials::Files::gate
