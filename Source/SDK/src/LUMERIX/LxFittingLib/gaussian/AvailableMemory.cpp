// The free physical memory the conversion's memory test compares against.

#include <LUMERIX/fitting/GaussianLobeConversion.h>

#include <LUMERIX/utils/core/SystemMemory.h>

#include <atomic>
#include <cstdint>

namespace LUMERIX::fitting::gaussian {

namespace {

// MemAvailable of /proc/meminfo: the kernel's estimate of what can be
// allocated without swapping (free memory plus reclaimable caches), which is
// what a large allocation can count on. 0 when it cannot be read.
std::uint64_t systemAvailableMemory()
{
    return utils::memInfoBytes("MemAvailable");
}

std::atomic<AvailableMemoryQuery> g_query{&systemAvailableMemory};

} // namespace

std::uint64_t availablePhysicalMemory() { return g_query.load()(); }

AvailableMemoryQuery setAvailableMemoryQuery(AvailableMemoryQuery query) noexcept
{
    return g_query.exchange(query ? query : &systemAvailableMemory);
}

} // namespace LUMERIX::fitting::gaussian
