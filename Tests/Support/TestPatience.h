#pragma once
// How long a test waits for a signal or a condition that must come: long
// enough for the slowest stage (the sanitizer builds on a busy machine), so
// that a test fails only when the event never comes. A passing test waits
// only as long as the event takes; the program's own limits (join limits,
// delays) stay the program's.

namespace lxtest {

constexpr int kPatienceMs = 120000;

} // namespace lxtest
