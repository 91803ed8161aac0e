#pragma once
// One helper process of the material file checker and the socket to it: its
// start (posix_spawn, with the environment its readers need), the requests
// handed to it and how their readers ended, and its end. What both sides
// say lies in MaterialFileCheckerProtocol.h.

#include <Libraries/Materials/Files/MaterialFileGateState.h>

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace Libraries::Materials::Files::gate {

// One helper process and the socket to it.
class Helper {
public:
    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { stop(); }

    // Running, and started as `program` with the same memory limit under
    // the current configuration.
    bool runningAs(const std::string& program, const MaterialFileGate::Settings& settings) const;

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
    StartResult start(const std::string& program, const MaterialFileGate::Settings& settings);

    // Hands one request to the helper and waits for its reader's answer.
    // NoReader: a helper that never handed a request to a reader did not
    // answer this one within the start limit (it said it was ready and then
    // hung, or ended): as good as a helper that did not start.
    Outcome check(const Request& request, const MaterialFileGate::Settings& settings);

    // Ends the helper with its readers (its whole group) and reaps it; a
    // forked child's copy of another process's helper is only forgotten.
    void stop();

private:
    enum class Wait { Line, Ended, TimedOut, OverMemory, Canceled };

    // Whether the helper, whose socket closed before it said it was ready,
    // exited by itself with the code of a program that could not be run
    // (waits a moment for its end). In a process that lets the kernel reap
    // its children (SIGCHLD ignored, or SA_NOCLDWAIT) the code is gone once
    // the helper ended: posix_spawn told already that the program itself
    // could be executed, and a helper that ends before its first line,
    // by itself (this process never ended it), cannot run here.
    bool endedUnrunnable();

    // Whether the kernel reaps this process's children as they end.
    static bool childrenReapedByKernel();

    // Reads one line (with its end); watches the resident size of `watched`
    // against `memoryLimitMB` meanwhile when it is a process, and ends the
    // wait once `progress` (when given) is canceled.
    Wait awaitLine(std::string& line, int limitMs, pid_t watched, std::size_t memoryLimitMB,
                   LUMERIX::utils::ProgressListener* progress = nullptr);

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

} // namespace Libraries::Materials::Files::gate
