#include <Libraries/Basics/System/Trace.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Libraries::Basics {

namespace {

// Taken during static initialisation, so the times count from the process's
// start rather than from the first milestone.
const auto g_start = std::chrono::steady_clock::now();

bool readTraceSetting()
{
    const char* value = std::getenv("VISTREL_TRACE");
    return value && std::strcmp(value, "1") == 0;
}

} // namespace

bool traceEnabled()
{
    static const bool enabled = readTraceSetting();
    return enabled;
}

void trace(const std::string& text)
{
    if (!traceEnabled())
        return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
    // One call per line: stdio locks the stream, so lines of several threads
    // never interleave.
    std::fprintf(stderr, "[trace %.3f] %s\n", seconds, text.c_str());
    std::fflush(stderr);
}

} // namespace Libraries::Basics
