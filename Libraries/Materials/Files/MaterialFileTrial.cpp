#include <Libraries/Materials/Files/MaterialFileTrial.h>

#include <base/Logging.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace Libraries::Materials::Files::gate {

namespace {

// The pause after failed helper starts in a row: none after the first (the
// next request tries again at once), then one second, doubling up to half a
// minute.
constexpr auto kLongestStartPause = std::chrono::seconds(30);

} // namespace

void endTrial(TrialEnd end)
{
    if (state().trialHolder != std::this_thread::get_id())
        return;
    state().trialHolder.reset();
    state().lastTrialFailed = end == TrialEnd::Failed;
    ++state().trialsEnded;
    state().changed.notify_all();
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
    endTrial(TrialEnd::Undecided);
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
// the gate is configured again. NotNow when this start failed otherwise,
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
    bool reconfigured = false;
    // Whose turn it is, under the state's lock; an answer when the request
    // starts no helper.
    const std::optional<HelperState> turn = [&]() -> std::optional<HelperState> {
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
                if (!current.enabled)
                    return HelperState::Unavailable;
                reconfigured = true;
                continue;
            }
            if (state().checkerAnswered && state().startFailures == 0)
                return std::nullopt;
            if (!state().trialHolder || state().trialHolder == std::this_thread::get_id()) {
                if (state().startFailures > 0 && Clock::now() < state().nextStartAt)
                    return HelperState::NotNow;
                state().trialHolder = std::this_thread::get_id();
                trial = true;
                return std::nullopt;
            }
            if (state().startFailures > 0)
                return HelperState::NotNow;
            // The first start of this configuration runs: its outcome is
            // this request's too, unless the request is canceled first.
            const unsigned trials = state().trialsEnded;
            ++state().waitingForTrial[generation];
            const bool waited = waitUnlessCanceled(lock, progress, [&] {
                return state().trialsEnded != trials || state().generation.load() != generation;
            });
            const auto waiting = state().waitingForTrial.find(generation);
            if (waiting != state().waitingForTrial.end() && --waiting->second == 0)
                state().waitingForTrial.erase(waiting);
            if (!waited)
                return HelperState::Canceled;
            if (state().generation.load() == generation && !state().helperUnavailable && state().lastTrialFailed)
                return HelperState::NotNow;
        }
        return std::nullopt;
    }();
    // The new configuration's program, named outside the lock (it may be
    // looked up beside the executable).
    if (reconfigured)
        program = helperProgram(current);
    if (turn)
        return *turn;
    // The outcome is recorded however the start ends, an exception included:
    // the threads waiting for a try would otherwise wait until the gate is
    // configured again.
    StartResult result = StartResult::Failed;
    struct StartRecorder {
        const std::string& program;
        const StartResult& result;
        const bool trial;
        const Clock::time_point began = Clock::now();
        const unsigned generation = state().generation.load();
        ~StartRecorder()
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
                    endTrial(TrialEnd::Failed);
            }
            state().changed.notify_all();
        }
    } recorder{program, result, trial};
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
    return HelperState::NotNow;
}

// The asking thread's helper, kept for the thread's next files.
Helper& threadHelper()
{
    thread_local Helper helper;
    return helper;
}

TrialRelease::~TrialRelease()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    endTrial(TrialEnd::Undecided);
}

// Under the state's lock: `helper` never handed its first request to a
// reader. It failed to start, like one that never said it was ready
// (counted under the configuration it was started under), and the trial
// this thread held failed with it.
void countNoReader(const Helper& helper, const std::string& program, Clock::time_point startedAt)
{
    if (helper.generation() == state().generation.load())
        countStartFailure(program, startedAt);
    endTrial(TrialEnd::Failed);
}

} // namespace Libraries::Materials::Files::gate
