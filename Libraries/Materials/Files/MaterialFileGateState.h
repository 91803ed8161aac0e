#pragma once
// What the units of the material file gate share (MaterialFileGate.h says
// what the gate does), each under a lock of its own: the gate's state (the
// requests and their verdicts, the files asked for ahead, the trial of
// helper starts, the files not checked and the store of kept verdicts), the
// helper processes running, and the listeners told when the checker works
// again with their calls in progress. None of these locks is held across a
// listener's call or a file-system call of the gate's own (a log line may
// be written under the state's); a fork waits for all three. The requests, retries and listeners lie in
// MaterialFileGate.cpp, a helper process in MaterialFileHelper.cpp, the
// trial and back-off of its starts in MaterialFileTrial.cpp. Nothing
// outside the gate uses them.

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialVerdictStore.h>

#include <LUMERIX/utils/core/Progress.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace Libraries::Materials::Files::gate {

using Clock = std::chrono::steady_clock;

// How often the reader's resident size is read while it works on a file.
constexpr int kWatchSliceMs = 25;
// A file's size, times and inode: a verdict lasts while they stay.
using FileStamp = FileIdentity;

// What one request to a helper made of a file. Interrupted: the reader or its
// helper was ended from outside (the system's out-of-memory killer, a user's
// signal) or the helper said what it should not have: nothing was learnt of
// the file. NoReader: the helper never handed the request to a reader (it
// did not start, or it said it was ready and then hung or ended): the
// checker does not work, and nothing was learnt of the file either.
enum class Outcome { Admitted, Refused, TimedOut, Canceled, Interrupted, NoReader };

// Whether the thread's helper runs; Unavailable: the checker program is
// missing or cannot be executed (files are read in this process);
// NotNow: none runs for this request (its start failed, the pause after
// failed starts has not passed, or another request's trial start runs after
// a failure), which is not checked; Canceled: the request was canceled
// while it waited for another's start (nothing to tell of the checker).
enum class HelperState { Running, Unavailable, NotNow, Canceled };
enum class StartResult { Started, CannotExecute, Failed };

// The verdict on one set of reads of one file: the listing reads, or the
// reads of loading one material (named in the key).
struct Verdict {
    std::string path;
    FileStamp stamp;
    Outcome outcome = Outcome::Admitted;
    // A time-out is asked once more; the second one stands.
    bool retried = false;
};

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
    // The requests waiting for a trial, by the configuration they wait under.
    std::map<unsigned, unsigned> waitingForTrial;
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
    // The verdicts kept across runs; none without a verdict folder. Taken
    // through currentStore(): a forked child makes one of its own.
    std::shared_ptr<MaterialVerdictStore> store;
    pid_t storeOwner = -1;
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
    // Files that could not be checked because no helper worked, for their
    // listing or for a load: their listing reads are asked again by a
    // thread of the gate that tries after the pause while none asks, and
    // they go to the listeners once a helper works (which list or load them
    // again).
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

// Every helper process running, by its number (the leader of its group, its
// readers in it): the end of the run ends them all, whichever thread started
// them. A number leaves before its process is reaped, so a number here
// never names another process.
struct RunningHelpers {
    std::mutex mutex;
    std::set<pid_t> pids;
    // Those of them this process ended (killRunningHelpers()): a helper
    // whose start they cut short is no program that cannot run.
    std::set<pid_t> ended;
};

// Who is told when the checker works again (MaterialFileGate::
// whenCheckerBack()). Each call is made without a lock held, and is counted
// while it runs, so that a listener dropped from outside the calls is never
// called after its drop returns.
struct CheckerBackListeners {
    std::mutex mutex;
    std::map<unsigned, std::shared_ptr<MaterialFileGate::CheckerBackListener>> listeners;
    unsigned next = 0;
    // The calls in progress, by listener number.
    std::map<unsigned, unsigned> calling;
    std::condition_variable callEnded;
};

// The gate's state, its running helpers and its listeners: made once, never
// destroyed (helper threads may ask late, thread-local helpers stop late).
GateState& state();
RunningHelpers& runningHelpers();
CheckerBackListeners& checkerBackListeners();
// Under the state's lock: the store of kept verdicts (none without a
// verdict folder), this process's own.
std::shared_ptr<MaterialVerdictStore> currentStore();
// Calls every listener of whenCheckerBack() with `paths`, on this thread.
void tellListeners(const std::vector<std::wstring>& paths);
// Whether this thread is inside a listener's call now.
bool insideListenerCall();
// Ends every running helper with its readers (its whole group); each is
// reaped by the thread that owns it, whose request ends as not checked.
void killRunningHelpers();
// Whether this process ended the helper `pid` (killRunningHelpers()).
bool endedHere(pid_t pid);

// A path in the file system's bytes.
std::string narrow(const std::wstring& path);
// The checker program the settings name.
std::string helperProgram(const MaterialFileGate::Settings& settings);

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

} // namespace Libraries::Materials::Files::gate
