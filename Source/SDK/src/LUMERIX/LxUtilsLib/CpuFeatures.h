#pragma once
// Run-time CPU feature queries for the vectorised texture kernels. Read from
// CPUID directly because g++ and clang accept different feature names in
// __builtin_cpu_supports (clang 14 knows no "f16c").

namespace LUMERIX::utils::detail {

// AVX with F16C (half <-> float conversion in vector registers), usable by
// the operating system (YMM state enabled).
bool cpuHasAvxF16c() noexcept;

// AVX2, usable by the operating system.
bool cpuHasAvx2() noexcept;

} // namespace LUMERIX::utils::detail
