#pragma once
// The material file checker as the harnesses that read through it set it up:
// the replay's time limit (checkerTimeLimitMs) for the checker's listing
// reads, and for its load reads too where the harness loads. A helper's start
// tells nothing of the input, whatever its time limit: it gets the tests'
// patience, so that a busy machine under the sanitizers never leaves a good
// input not checked.

#include "FuzzTargets.h"

#include "../Support/TestPatience.h"

#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <mutex>
#include <string>
#include <utility>

namespace lxfuzz {

// Configures the checker (with the helper program at `helperPath`) when the
// limit or what it applies to differs from the last configuration made here:
// a harness that runs after another one with other settings configures it
// again.
inline void configureChecker(const std::string& helperPath, bool limitLoads)
{
    static std::mutex mutex;
    static std::pair<int, bool> applied{-1, false};
    std::lock_guard<std::mutex> lock(mutex);
    const std::pair<int, bool> wanted{checkerTimeLimitMs(), limitLoads};
    if (applied == wanted)
        return;
    applied = wanted;
    Libraries::Materials::Files::MaterialFileGate::Settings settings;
    settings.helperPath = std::wstring(helperPath.begin(), helperPath.end());
    settings.timeLimitMs = wanted.first;
    if (limitLoads)
        settings.loadTimeLimitMs = wanted.first;
    settings.startLimitMs = lxtest::kPatienceMs;
    Libraries::Materials::Files::MaterialFileGate::configure(settings);
}

} // namespace lxfuzz
