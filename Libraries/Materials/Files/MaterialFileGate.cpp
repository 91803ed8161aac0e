// The gate's requests (MaterialFileGate.h says what the gate does): the
// shared state and its fork handler, the verdicts of this run and those kept
// across runs, the files read ahead, the files that could not be checked and
// the gate's own retries of them, the listeners told once the checker works
// again, and the run's end. A helper process is MaterialFileHelper.cpp's,
// the trial and back-off of its starts MaterialFileTrial.cpp's.

#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <LUMERIX/utils/core/Progress.h>

#include <Libraries/Materials/Files/MaterialFileGateState.h>
#include <Libraries/Materials/Files/MaterialFileHelper.h>
#include <Libraries/Materials/Files/MaterialFileTrial.h>
#include <Libraries/Materials/Files/MaterialVerdictStore.h>

#include <Libraries/Basics/System/Trace.h>

#include <base/Paths/PathOperations.h>

#include <base/Logging.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <QThread>

#include <boost/filesystem/path.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <set>
#include <signal.h>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <thread>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace Libraries::Materials::Files::gate {

RunningHelpers& runningHelpers()
{
    static auto* helpers = new RunningHelpers(); // never destroyed: thread-local helpers stop late
    return *helpers;
}

void killRunningHelpers()
{
    std::lock_guard<std::mutex> lock(runningHelpers().mutex);
    for (const pid_t pid : runningHelpers().pids) {
        runningHelpers().ended.insert(pid);
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
}

bool endedHere(pid_t pid)
{
    std::lock_guard<std::mutex> lock(runningHelpers().mutex);
    return runningHelpers().ended.count(pid) != 0;
}

CheckerBackListeners& checkerBackListeners()
{
    static auto* listeners = new CheckerBackListeners(); // never destroyed: gate threads may call late
    return *listeners;
}

GateState& state()
{
    static GateState* s = [] {
        auto* created = new GateState(); // never destroyed: helper threads may ask late
        created->storeOwner = ::getpid();
        // A fork while another thread holds one of the gate's locks would
        // leave the child a lock that no thread of it can release, and the
        // child's first question to the gate would wait for ever: a fork
        // waits for the locks (none is held across a file-system call or a
        // listener's call), and both sides release them.
        // The child has only the forking thread: the waiters a condition
        // variable counts are threads it does not have, and its first notify
        // would wait for them for ever. It gets new ones.
        // The gate's own threads are not in the child, nor are the threads
        // whose work is in flight: the files they read, the trial they hold,
        // the batches they read ahead, the files they would ask again and
        // the listeners' calls they make are theirs, and the child starts
        // with none (a request of its own would otherwise wait for ever for
        // a verdict, a trial or a call that no thread of it will end). The
        // parent's helpers are not the child's either (Helper::runningAs()),
        // nor is its store of kept verdicts, whose lock a thread of the
        // parent may hold across a file-system call: the child makes one of
        // its own at its first use (currentStore()).
        ::pthread_atfork(
            [] {
                checkerBackListeners().mutex.lock();
                state().mutex.lock();
                runningHelpers().mutex.lock();
            },
            [] {
                runningHelpers().mutex.unlock();
                state().mutex.unlock();
                checkerBackListeners().mutex.unlock();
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
                gate.waitingForTrial.clear();
                gate.learningLibraries = false;
                gate.unchecked.clear();
                gate.uncheckedSinceAnswer = false;
                // The parent's helpers are not the child's to end.
                runningHelpers().pids.clear();
                runningHelpers().ended.clear();
                CheckerBackListeners& listeners = checkerBackListeners();
                new (&listeners.callEnded) std::condition_variable();
                listeners.calling.clear();
                runningHelpers().mutex.unlock();
                state().mutex.unlock();
                listeners.mutex.unlock();
            });
        return created;
    }();
    return *s;
}

std::shared_ptr<MaterialVerdictStore> currentStore()
{
    GateState& gate = state();
    if (gate.store && gate.storeOwner != ::getpid()) {
        // Never destroyed: a thread of the parent may have held its lock.
        static auto* const parents = new std::vector<std::shared_ptr<MaterialVerdictStore>>();
        parents->push_back(gate.store);
        gate.store = std::make_shared<MaterialVerdictStore>(gate.store->path());
    }
    gate.storeOwner = ::getpid();
    return gate.store;
}

std::string narrow(const std::wstring& path) { return Libraries::Basics::toFileSystemPath(path).string(); }

std::string helperProgram(const MaterialFileGate::Settings& settings)
{
    if (!settings.helperPath.empty())
        return narrow(settings.helperPath);
    return narrow(Libraries::Basics::pathInExecutableDirectory(L"wvf_material_probe"));
}

namespace {

// The listeners' calls this thread is making now.
thread_local unsigned t_listenerCalls = 0;

} // namespace

bool insideListenerCall() { return t_listenerCalls != 0; }

void tellListeners(const std::vector<std::wstring>& paths)
{
    // Each listener is called without a lock held (it may take its own,
    // drop a handle or fork), unless it was dropped before its turn.
    CheckerBackListeners& listeners = checkerBackListeners();
    std::vector<unsigned> ids;
    {
        std::lock_guard<std::mutex> lock(listeners.mutex);
        for (const auto& entry : listeners.listeners)
            ids.push_back(entry.first);
    }
    for (const unsigned id : ids) {
        std::shared_ptr<MaterialFileGate::CheckerBackListener> listener;
        {
            std::lock_guard<std::mutex> lock(listeners.mutex);
            const auto found = listeners.listeners.find(id);
            if (found == listeners.listeners.end())
                continue;
            listener = found->second;
            ++listeners.calling[id];
        }
        ++t_listenerCalls;
        try {
            listener->checkerWorksAgain(paths);
        } catch (const std::exception&) {
            // A listener that cannot list them now: the user's Refresh can.
        }
        --t_listenerCalls;
        {
            std::lock_guard<std::mutex> lock(listeners.mutex);
            const auto call = listeners.calling.find(id);
            if (call != listeners.calling.end() && --call->second == 0)
                listeners.calling.erase(call);
        }
        listeners.callEnded.notify_all();
    }
}

} // namespace Libraries::Materials::Files::gate

namespace Libraries::Materials::Files {

namespace {

using namespace gate;

// The least time between the gate's own tries to check a file that could not
// be checked, while no helper starts.
constexpr auto kRetryPause = std::chrono::seconds(1);
// How long a thread that reads files ahead waits for more before it ends
// (and its helper with it).
constexpr auto kAheadIdle = std::chrono::seconds(20);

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
            started = state().helperUnavailable ? HelperState::Unavailable : HelperState::NotNow;
            return std::string();
        }
        state().learningLibraries = true;
    }
    // Released however the start ends, an exception included: the threads
    // waiting for it would otherwise wait until the gate is configured again.
    struct LearningRelease {
        ~LearningRelease()
        {
            {
                std::lock_guard<std::mutex> lock(state().mutex);
                state().learningLibraries = false;
                ++state().learnAttempts;
            }
            state().changed.notify_all();
        }
    } learningRelease;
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
        kept.store = currentStore();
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

// Who asks: the request of a caller that will use the verdict, or a gate
// thread that asks ahead of that use (the files asked for ahead, the retries
// of files not checked).
enum class Asked { ForUse, AheadOfUse };

Admission ask(Request request, Asked asked = Asked::ForUse);
void pingChecker();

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
        // Looked at without the lock: a folder that stops answering (a
        // network mount) holds this thread only.
        lock.unlock();
        if (!isRegularFile(lastPath)) {
            lock.lock();
            state().unchecked.erase(lastPath);
            continue;
        }
        Request request;
        request.path = lastPath;
        try {
            ask(std::move(request), Asked::AheadOfUse);
        } catch (const std::exception&) {
            // Out of memory here: the next try asks again.
        }
        lock.lock();
        lastTry = Clock::now();
    }
}

// Under the state's lock: `path` could not be checked, for its listing or
// for a load, because no helper worked; its listing reads are asked again
// (which tells whether a helper works again), and it goes to the listeners
// once one does.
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
    tellListeners(paths);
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

// The verdict on the request's reads, from the cache or from a reader.
// A gate thread that asks ahead of use leaves a file that another thread is
// reading alone rather than wait for it.
Admission ask(Request request, Asked asked)
{
    const bool aheadOfUse = asked == Asked::AheadOfUse;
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
    if (kept.started == HelperState::NotNow)
        return notStarted(request);
    if (kept.started == HelperState::Canceled)
        return Admission::NotChecked;
    if (kept.started == HelperState::Unavailable)
        tellCheckerBack();
    std::optional<MaterialVerdictStore::Verdict> earlier;
    bool storeAsked = false;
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
                // A time-out of this run's is asked once more, whatever
                // the store said.
                retry = true;
                earlier.reset();
            }
            // An earlier run's verdict on the same bytes by the same checker.
            // An admission is taken only once the file is marked as read
            // under it: the bytes may have changed beneath the stamp, and a
            // run that they end leaves the mark for the next to see. The
            // store reads and writes files: it is asked without the gate's
            // lock, and this run's verdicts are looked at again after.
            if (!retry && kept.store && !storeAsked) {
                storeAsked = true;
                lock.unlock();
                earlier = kept.store->find(request.path, request.reads(), stamp, kept.checker);
                if (earlier && earlier->admitted && !kept.store->markReading(request.path))
                    earlier.reset();
                lock.lock();
                continue;
            }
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
            endTrial(TrialEnd::Undecided);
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
    struct ReadingRelease {
        const std::string& key;
        ~ReadingRelease()
        {
            {
                std::lock_guard<std::mutex> lock(state().mutex);
                state().reading.erase(key);
            }
            state().changed.notify_all();
        }
    } readingRelease{key};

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
            ask(std::move(item.request), Asked::AheadOfUse);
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
            previous = currentStore();
            state().store.reset();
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

void MaterialFileGate::finishRun(bool readsEnded, int lockPatienceMs)
{
    std::shared_ptr<MaterialVerdictStore> store;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        store = currentStore();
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
    killRunningHelpers();
    if (!store)
        return;
    // A batch that waited for another instance's lock (or could not be
    // written) would be lost with the process.
    store->save(lockPatienceMs);
    if (readsEnded)
        store->withdrawMarks();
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
        store = currentStore();
    }
    if (store)
        store->forgetRefusalsIn(prefix);
}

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
            // From outside the listeners' calls: waits for those of this
            // listener in progress, so that none is made after the drop.
            // From inside one (a listener dropping itself or another): a
            // wait could be for a call that waits for this one, for a lock
            // this thread holds, or for this very call.
            CheckerBackListeners& all = checkerBackListeners();
            std::unique_lock<std::mutex> lock(all.mutex);
            all.listeners.erase(id);
            if (!insideListenerCall())
                all.callEnded.wait(lock, [&] { return all.calling.count(id) == 0; });
        }
        delete static_cast<char*>(token);
    });
}

} // namespace Libraries::Materials::Files

