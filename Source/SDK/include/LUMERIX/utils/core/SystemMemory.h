#pragma once
// The machine's memory as the kernel reports it in /proc/meminfo: the one
// reader for every place that sizes work by the memory at hand.

#include <cstdint>

namespace LUMERIX::utils {

// The value of the /proc/meminfo line "<key>: <n> kB" in bytes, for a key such
// as "MemAvailable" (the kernel's estimate of what can be allocated without
// swapping) or "MemTotal". 0 when the file cannot be read or has no such line.
std::uint64_t memInfoBytes(const char* key);

} // namespace LUMERIX::utils
