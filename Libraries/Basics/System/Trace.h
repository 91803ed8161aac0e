#pragma once
// Start-up milestones printed for scripts and tests that drive the program
// from outside (the headless run waits for the first frame): one line each on
// the standard error, "[trace <seconds since start>] <text>", only when the
// environment sets VISTREL_TRACE=1. Callable from any thread.

#include <string>

namespace Libraries::Basics {

// Whether VISTREL_TRACE=1 was set when the process started.
bool traceEnabled();

// Prints the line when tracing is enabled; nothing otherwise.
void trace(const std::string& text);

} // namespace Libraries::Basics
