#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <Libraries/Materials/Files/WvfMaterialHandler.h>

#include <Libraries/Basics/Paths/PathOperations.h>

#include <base/Logging.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>

#include <boost/filesystem/path.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

using Clock = std::chrono::steady_clock;

constexpr const char* kReady = "ready\n";
constexpr const char* kDone = "done\n";
// How often the helper's resident size is read while it works on a file.
constexpr int kWatchSliceMs = 25;
// How long a helper may take to start.
constexpr int kStartLimitMs = 30000;

struct FileStamp {
    long long size = -1;
    long long modifiedNs = -1;
    bool operator==(const FileStamp& other) const { return size == other.size && modifiedNs == other.modifiedNs; }
};

struct Verdict {
    FileStamp stamp;
    bool admitted = true;
};

struct GateState {
    std::mutex mutex;
    MaterialFileGate::Settings settings;
    std::map<std::string, Verdict> verdicts;
    // A helper could not be started since the last configure(): files are
    // read in this process without asking again (a helper that starts but
    // never answers would otherwise hold every file up).
    bool helperUnavailable = false;
    std::atomic<unsigned> helpersStarted{0};
};

GateState& state()
{
    static GateState* s = new GateState(); // never destroyed: helper threads may ask late
    return *s;
}

bool stampOf(const std::string& path, FileStamp& stamp)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    stamp.size = static_cast<long long>(st.st_size);
    stamp.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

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

// One helper process and the socket to it.
class Helper {
public:
    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { stop(); }

    // Running, and started as `program` with the same memory limit.
    bool runningAs(const std::string& program, const MaterialFileGate::Settings& settings) const
    {
        return m_pid > 0 && m_program == program && m_memoryLimitMB == settings.memoryLimitMB;
    }

    // Starts the helper and waits for its ready line.
    bool start(const std::string& program, const MaterialFileGate::Settings& settings)
    {
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copies the helper keeps.
        posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string memory = std::to_string(settings.memoryLimitMB);
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--memory-mb"),
                                   const_cast<char*>(memory.c_str()), nullptr};
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(sockets[1]);
        if (spawned != 0) {
            ::close(sockets[0]);
            return false;
        }
        m_pid = pid;
        m_fd = sockets[0];
        m_program = program;
        m_memoryLimitMB = settings.memoryLimitMB;
        state().helpersStarted.fetch_add(1);
        // Starting may take long on a loaded machine; only the reads are timed.
        MaterialFileGate::Settings starting = settings;
        starting.timeLimitMs = std::max(settings.timeLimitMs, kStartLimitMs);
        if (awaitLine(kReady, starting) != Answer::Done) {
            stop();
            return false;
        }
        return true;
    }

    enum class Answer { Done, Failed };

    // Hands one file to the helper and waits for its answer.
    Answer check(const std::string& path, const MaterialFileGate::Settings& settings)
    {
        const std::string request = std::to_string(path.size()) + "\n" + path;
        if (!writeAll(m_fd, request.data(), request.size())) {
            stop();
            return Answer::Failed;
        }
        const Answer answer = awaitLine(kDone, settings);
        if (answer != Answer::Done)
            stop();
        return answer;
    }

    void stop()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        m_buffer.clear();
    }

private:
    // Reads until `line` arrives; Failed when the helper ends, says anything
    // else, runs out of time or passes the memory limit.
    Answer awaitLine(const std::string& line, const MaterialFileGate::Settings& settings)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(settings.timeLimitMs);
        while (true) {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                const std::string got = m_buffer.substr(0, end + 1);
                m_buffer.erase(0, end + 1);
                return got == line ? Answer::Done : Answer::Failed;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Answer::Failed;
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kWatchSliceMs)));
            if (ready < 0 && errno != EINTR)
                return Answer::Failed;
            if (ready > 0) {
                char chunk[256];
                const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return Answer::Failed;
                m_buffer.append(chunk, static_cast<std::size_t>(n));
                if (m_buffer.size() > 4096)
                    return Answer::Failed;
                continue;
            }
            if (residentMB(m_pid) > static_cast<long long>(settings.memoryLimitMB))
                return Answer::Failed;
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buffer;
    std::string m_program;
    std::size_t m_memoryLimitMB = 0;
};

std::string narrow(const std::wstring& path) { return Libraries::Basics::toFileSystemPath(path).string(); }

std::string helperProgram(const MaterialFileGate::Settings& settings)
{
    if (!settings.helperPath.empty())
        return narrow(settings.helperPath);
    return narrow(Libraries::Basics::pathInExecutableDirectory(L"wvf_material_probe"));
}

} // namespace

void MaterialFileGate::configure(const Settings& settings)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().settings = settings;
    state().helperUnavailable = false;
}

MaterialFileGate::Settings MaterialFileGate::settings()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().settings;
}

void MaterialFileGate::forgetVerdictsForTesting()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().verdicts.clear();
}

unsigned MaterialFileGate::helpersStartedForTesting() { return state().helpersStarted.load(); }

bool MaterialFileGate::admit(const std::wstring& path)
{
    const Settings current = settings();
    if (!current.enabled)
        return true;
    const std::string file = narrow(path);
    FileStamp stamp;
    if (!stampOf(file, stamp))
        return true;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        const auto found = state().verdicts.find(file);
        if (found != state().verdicts.end() && found->second.stamp == stamp)
            return found->second.admitted;
    }

    // One helper per asking thread, kept for the thread's next files.
    thread_local Helper helper;
    const std::string program = helperProgram(current);
    if (!helper.runningAs(program, current)) {
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            if (state().helperUnavailable)
                return true;
        }
        helper.stop();
        if (!helper.start(program, current)) {
            std::lock_guard<std::mutex> lock(state().mutex);
            if (!state().helperUnavailable) {
                state().helperUnavailable = true;
                BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::error)
                    << "The material file checker " << program
                    << " could not be started; material files are read without it.";
            }
            return true;
        }
    }
    const bool admitted = helper.check(file, current) == Helper::Answer::Done;
    if (!admitted) {
        BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning)
            << "The material file " << file << " stopped the file checker; it is not opened.";
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    state().verdicts[file] = Verdict{stamp, admitted};
    return admitted;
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

int MaterialFileGate::runHelper(int argc, char** argv)
{
    Settings own;
    own.enabled = false;
    configure(own);
    // A file that crashes the library ends this process by design: no core
    // dump of it (with the file's contents) in the viewer's working folder.
    rlimit noCore{};
    ::setrlimit(RLIMIT_CORE, &noCore);
    [[maybe_unused]] long long memoryMB = 0; // unused where the sanitizers run
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--memory-mb") == 0)
            memoryMB = std::atoll(argv[i + 1]);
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
    const auto answer = [answers](const char* text) {
        for (std::size_t done = 0, size = std::strlen(text); done < size;) {
            const ssize_t n = ::write(answers, text + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    if (!answer(kReady))
        return 1;
    std::string header;
    while (std::getline(std::cin, header)) {
        const long long size = std::atoll(header.c_str());
        if (size < 0 || size > 65536)
            return 1;
        std::string path(static_cast<std::size_t>(size), '\0');
        if (!std::cin.read(&path[0], size))
            return 1;
        probe(Libraries::Basics::fromFileSystemPath(boost::filesystem::path(path)));
        if (!answer(kDone))
            return 1;
    }
    return 0;
}

} // namespace Libraries::Materials::Files

// The unit shares its batch with others.
#undef LX_GATE_SANITIZED
