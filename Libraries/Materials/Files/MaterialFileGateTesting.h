#pragma once
// What tests may learn of the material file gate (MaterialFileGate.h) and do
// to it: its counts, a hook at each helper start, its start limit, its kept
// marks left as by an unclean end, its listeners' calls, and a quiet gate
// between cases. The program itself calls none of it.

namespace Libraries::Materials::Files {

class MaterialFileGateTesting {
public:
    // Forgets every verdict. The verdicts kept across runs are saved and
    // read again at the next request, as by a new process.
    static void forgetVerdicts();
    // The helpers started so far, and the requests handed to their readers.
    static unsigned helpersStarted();
    static unsigned checks();
    // The most readers at work at once since verdicts were last forgotten.
    static unsigned mostReadersAtOnce();
    // Called as each helper start begins (null: none); what it throws
    // leaves the start as an exception there would.
    static void setHelperStartHook(void (*hook)());
    // The failed helper starts in a row, and the pause the next start waits
    // for after the last of them.
    static unsigned startFailures();
    static int startPauseMs();
    // The requests that wait for the first trial start of this configuration
    // (not those that still wait under an earlier one).
    static unsigned waitingForTrial();
    // The start limit of the helpers started from now on, set without
    // configuring the gate anew (which forgets the files not checked).
    static void setStartLimit(int startLimitMs);
    // The kept store's marks left on disk as by a process that ended
    // uncleanly; the next run (forgetVerdicts()) finds them.
    static void abandonMarks();
    // Calls the listeners of whenCheckerBack() on this thread, as the gate
    // does once the checker works again (here with no files).
    static void tellListeners();
    // A quiet gate: ends every helper and its readers (their requests end
    // as not checked), forgets the files not checked, the files asked for
    // ahead and the trial under way, and waits until no request of the gate
    // is at work and its retries have ended. The configuration stays. False
    // when work was still left after `patienceMs`.
    static bool endWork(int patienceMs);
};

} // namespace Libraries::Materials::Files
