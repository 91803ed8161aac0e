// The free physical memory the conversion's memory test compares against.

#include <LUMERIX/fitting/GaussianLobeConversion.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>

namespace LUMERIX::fitting::gaussian {

namespace {

// MemAvailable of /proc/meminfo: the kernel's estimate of what can be
// allocated without swapping (free memory plus reclaimable caches), which is
// what a large allocation can count on. 0 when it cannot be read.
std::uint64_t systemAvailableMemory()
{
    constexpr const char* kKey = "MemAvailable:";
    std::ifstream in("/proc/meminfo");
    std::string line;
    const std::size_t keyLength = std::strlen(kKey);
    while (std::getline(in, line)) {
        if (line.compare(0, keyLength, kKey) != 0)
            continue;
        std::istringstream value(line.substr(keyLength));
        value.imbue(std::locale::classic());
        std::uint64_t kiB = 0;
        value >> kiB;
        return value ? kiB * 1024u : 0u;
    }
    return 0;
}

std::atomic<AvailableMemoryQuery> g_query{&systemAvailableMemory};

} // namespace

std::uint64_t availablePhysicalMemory() { return g_query.load()(); }

AvailableMemoryQuery setAvailableMemoryQuery(AvailableMemoryQuery query) noexcept
{
    return g_query.exchange(query ? query : &systemAvailableMemory);
}

} // namespace LUMERIX::fitting::gaussian
