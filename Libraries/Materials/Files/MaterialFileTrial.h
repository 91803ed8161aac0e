#pragma once
// The trial and back-off of the checker's helper starts: until a helper of
// the configuration has handed a request to a reader, and again after a
// failed start, one request at a time starts a helper (the trial) while the
// others wait for the first trial or are not checked; failed starts in a
// row earn a pause that grows, failures that overlap count once. Each
// asking thread keeps its own helper.

#include <Libraries/Materials/Files/MaterialFileHelper.h>

#include <string>

namespace Libraries::Materials::Files::gate {

// How a trial ended: Failed when its helper failed to start (the requests
// that waited for it are not checked), Undecided when it answered or its
// request ended without asking (a waiting request may take the next trial).
enum class TrialEnd { Undecided, Failed };

// Under the state's lock: the trial this thread holds, if any, ends.
void endTrial(TrialEnd end);

// A helper started under configuration `generation` handed a request to a
// reader: the checker works, the failures in a row end (and with them the
// trial this thread held).
void noteHelperAnswered(unsigned generation);

// Under the state's lock: counts a helper start that failed, begun at `began`.
void countStartFailure(const std::string& program, Clock::time_point began);

// Under the state's lock: `helper` never handed its first request to a
// reader, which counts as a failed start.
void countNoReader(const Helper& helper, const std::string& program, Clock::time_point startedAt);

// Starts `helper` unless it runs as `program` under the current
// configuration, taking its turn in the trial (MaterialFileTrial.cpp says
// how). `program` and `current` become the new ones when the gate is
// configured anew while it waits.
HelperState helperRunning(Helper& helper, std::string& program, MaterialFileGate::Settings& current,
                          LUMERIX::utils::ProgressListener* progress);

// The asking thread's helper, kept for the thread's next files.
Helper& threadHelper();

// Ends the trial start its thread holds, if any, when it goes.
struct TrialRelease {
    TrialRelease() = default;
    TrialRelease(const TrialRelease&) = delete;
    TrialRelease& operator=(const TrialRelease&) = delete;
    ~TrialRelease();
};

} // namespace Libraries::Materials::Files::gate
