/*
 * Reads the CPUID flags on first use and answers both public queries from that stored result; on
 * processors other than x86 both answers are false.
 */
#include "CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace LUMERIX::utils::detail {
namespace {

#if defined(__x86_64__) || defined(__i386__)
struct Features {
    bool avxF16c = false;
    bool avx2 = false;
};

Features query() noexcept
{
    Features f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    const bool osxsave = (c & bit_OSXSAVE) != 0;
    const bool avx = (c & bit_AVX) != 0;
    const bool f16c = (c & bit_F16C) != 0;
    // xgetbv is an invalid instruction unless OSXSAVE is set, so this test must come before it.
    if (!osxsave || !avx)
        return f;
    // The OS must save the SSE and AVX register state (XCR0 bits 1 and 2).
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 0x6u) != 0x6u)
        return f;
    f.avxF16c = f16c;
    // Leaf 7 is read only if the processor reports it; otherwise avx2 stays false.
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        f.avx2 = (b & bit_AVX2) != 0;
    }
    return f;
}
#else
struct Features {
    bool avxF16c = false;
    bool avx2 = false;
};
Features query() noexcept { return {}; }
#endif

const Features& features() noexcept
{
    // The language runs this initialiser once, even when several threads arrive together.
    static const Features kFeatures = query();
    return kFeatures;
}

} // namespace

bool cpuHasAvxF16c() noexcept { return features().avxF16c; }
bool cpuHasAvx2() noexcept { return features().avx2; }

} // namespace LUMERIX::utils::detail
