#pragma once
// Thread count of the texture kernels' parallel loops.

#include <omp.h>

#include <algorithm>

namespace LUMERIX::utils::detail {

// The texture kernels (conversions, arithmetic, resampling) move a few bytes
// per operation, so a handful of threads already saturates the memory
// bandwidth; more only add synchronisation and suffer most when the machine is
// busy with other work. Never more than OpenMP would use anyway.
inline int memoryBoundThreads()
{
    return std::max(1, std::min(omp_get_max_threads(), 4));
}

} // namespace LUMERIX::utils::detail
