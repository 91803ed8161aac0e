/*
 * Lets tests read, reset and quiet the gate that the whole process shares through state(). The
 * plain fields are touched under the state's mutex, while the atomic counters and the start hook
 * need no lock. Work on the verdict store runs after that mutex is released, on a shared pointer
 * taken under it.
 */
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>

#include <Libraries/Materials/Files/MaterialFileGateState.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace Libraries::Materials::Files {

using namespace gate;

void MaterialFileGateTesting::forgetVerdicts()
{
    std::shared_ptr<MaterialVerdictStore> store;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().verdicts.clear();
        state().damaged.clear();
        // Readers still at work count toward the new maximum: with 3 reading now it restarts at 3,
        // not 0.
        state().mostReaders = state().readersNow;
        store = currentStore();
    }
    if (store)
        store->reloadForTesting();
}

unsigned MaterialFileGateTesting::startFailures()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().startFailures;
}

unsigned MaterialFileGateTesting::waitingForTrial()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    const auto waiting = state().waitingForTrial.find(state().generation.load());
    // A lookup with [] would insert an entry, and endWork() waits for this map to be empty.
    return waiting == state().waitingForTrial.end() ? 0 : waiting->second;
}

void MaterialFileGateTesting::setStartLimit(int startLimitMs)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().settings.startLimitMs = startLimitMs;
}

int MaterialFileGateTesting::startPauseMs()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // An answering helper resets the failures but not the two times below, which would still give
    // the old pause.
    if (state().startFailures == 0)
        return 0;
    // One failure gives 0, two give 1000, three 2000, and seven or more 30000.
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(state().nextStartAt - state().lastFailureAt).count());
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
               !gate.trialHolder && gate.waitingForTrial.empty() && !gate.learningLibraries;
    };
    const auto deadline = Clock::now() + std::chrono::milliseconds(patienceMs);
    std::unique_lock<std::mutex> lock(state().mutex);
    while (!quiet()) {
        if (Clock::now() > deadline)
            return false;
        // Requests whose helpers end need this mutex to record their outcome, so holding it would
        // keep quiet() false.
        lock.unlock();
        // Also those that requests start meanwhile.
        killRunningHelpers();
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
        store = currentStore();
    }
    if (store)
        store->abandonMarksForTesting();
}

unsigned MaterialFileGateTesting::mostReadersAtOnce()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().mostReaders;
}

unsigned MaterialFileGateTesting::checks() { return state().checks.load(); }

// Counted once spawned, so a helper that never says it is ready counts too.
unsigned MaterialFileGateTesting::helpersStarted() { return state().helpersStarted.load(); }

void MaterialFileGateTesting::tellListeners() { gate::tellListeners({}); }

void MaterialFileGateTesting::setHelperStartHook(void (*hook)()) { state().startHook = hook; }

} // namespace Libraries::Materials::Files
