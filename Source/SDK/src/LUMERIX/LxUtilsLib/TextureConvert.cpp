// Bulk element conversions between the texture element types.

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "CpuFeatures.h"
#include "TextureConvertImpl.h"
#include <LUMERIX/utils/core/ParallelFor.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LX_HAVE_X86_F16C_PATH 1
#endif

namespace LUMERIX::utils {
namespace {

// No thread converts fewer elements than this: below it a parallel region
// costs more than it saves.
constexpr std::ptrdiff_t kMinElementsPerThread = std::ptrdiff_t(1) << 16;
// Elements per call of the body: large enough for the loop body to vectorise
// and to keep each thread on its own cache lines, small enough that a thread
// the system deschedules holds up little.
constexpr std::ptrdiff_t kChunk = 16384;

// Runs body(first, last) over [0, n) in chunks, in parallel for large arrays.
template <typename Body>
void forChunks(std::ptrdiff_t n, Body&& body)
{
    detail::LoopSplit split;
    split.minItemsPerThread = kMinElementsPerThread;
    split.chunk = kChunk;
    split.maxThreads = detail::kMemoryBoundThreads;
    detail::parallelFor(0, n, split, body);
}

template <typename D, typename S, bool kScale>
void convertRange(D* dst, const S* src, std::ptrdiff_t first, std::ptrdiff_t last)
{
    for (std::ptrdiff_t i = first; i < last; ++i)
        dst[i] = detail::convertValue<D, kScale>(src[i]);
}

#ifdef LX_HAVE_X86_F16C_PATH
// The F16C instructions convert with IEEE round-to-nearest-even, the same
// result as Imath's half(float); they only make it eight at a time.
__attribute__((target("avx,f16c"))) void floatToHalfF16c(half* dst, const float* src, std::ptrdiff_t first,
                                                          std::ptrdiff_t last)
{
    std::ptrdiff_t i = first;
    for (; i + 8 <= last; i += 8) {
        const __m256 v = _mm256_loadu_ps(src + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    for (; i < last; ++i)
        dst[i] = half(src[i]);
}

__attribute__((target("avx,f16c"))) void halfToFloatF16c(float* dst, const half* src, std::ptrdiff_t first,
                                                          std::ptrdiff_t last)
{
    std::ptrdiff_t i = first;
    for (; i + 8 <= last; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(v));
    }
    for (; i < last; ++i)
        dst[i] = static_cast<float>(src[i]);
}

// Scaled float -> unsigned char / unsigned short, eight at a time. Same
// arithmetic as the scalar rule: clamp to 0..1 in float (NaN -> 0; MAXPS
// returns its second operand when the first is NaN), then v * N + 0.5 in
// double, which is exact, truncated.
template <typename D>
__attribute__((target("avx2"))) void floatToUnsignedScaledAvx2(D* dst, const float* src, std::ptrdiff_t first,
                                                                std::ptrdiff_t last)
{
    constexpr double kMax = std::is_same_v<D, unsigned char> ? 255.0 : 65535.0;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256d scale = _mm256_set1_pd(kMax);
    const __m256d rounding = _mm256_set1_pd(0.5);
    std::ptrdiff_t i = first;
    for (; i + 8 <= last; i += 8) {
        __m256 v = _mm256_loadu_ps(src + i);
        v = _mm256_min_ps(_mm256_max_ps(v, zero), one);
        const __m256d lo = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), scale), rounding);
        const __m256d hi = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), scale), rounding);
        const __m128i words = _mm_packus_epi32(_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi));
        if constexpr (std::is_same_v<D, unsigned char>)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(words, words));
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), words);
    }
    for (; i < last; ++i)
        dst[i] = detail::convertValue<D, true>(src[i]);
}
#endif

} // namespace

template <typename D, typename S>
void convertElements(D* dst, const S* src, std::size_t n, bool scale)
{
    if (n == 0)
        return;
    const auto count = static_cast<std::ptrdiff_t>(n);
    if constexpr (std::is_same_v<D, S>) {
        forChunks(count, [&](std::ptrdiff_t a, std::ptrdiff_t b) {
            std::memcpy(dst + a, src + a, static_cast<std::size_t>(b - a) * sizeof(D));
        });
        return;
    } else {
#ifdef LX_HAVE_X86_F16C_PATH
        if constexpr (std::is_same_v<D, half> && std::is_same_v<S, float>) {
            if (detail::cpuHasAvxF16c()) {
                forChunks(count, [&](std::ptrdiff_t a, std::ptrdiff_t b) { floatToHalfF16c(dst, src, a, b); });
                return;
            }
        }
        if constexpr (std::is_same_v<D, float> && std::is_same_v<S, half>) {
            if (detail::cpuHasAvxF16c()) {
                forChunks(count, [&](std::ptrdiff_t a, std::ptrdiff_t b) { halfToFloatF16c(dst, src, a, b); });
                return;
            }
        }
        if constexpr ((std::is_same_v<D, unsigned char> || std::is_same_v<D, unsigned short>) &&
                      std::is_same_v<S, float>) {
            if (scale && detail::cpuHasAvx2()) {
                forChunks(count,
                          [&](std::ptrdiff_t a, std::ptrdiff_t b) { floatToUnsignedScaledAvx2<D>(dst, src, a, b); });
                return;
            }
        }
#endif
        if (scale)
            forChunks(count, [&](std::ptrdiff_t a, std::ptrdiff_t b) { convertRange<D, S, true>(dst, src, a, b); });
        else
            forChunks(count, [&](std::ptrdiff_t a, std::ptrdiff_t b) { convertRange<D, S, false>(dst, src, a, b); });
    }
}

#define LX_CONVERT_FROM(D, S) template void convertElements<D, S>(D*, const S*, std::size_t, bool);
#define LX_CONVERT_TO(D)                                                                                           \
    LX_CONVERT_FROM(D, bool)                                                                                       \
    LX_CONVERT_FROM(D, unsigned char)                                                                              \
    LX_CONVERT_FROM(D, unsigned short)                                                                             \
    LX_CONVERT_FROM(D, float)                                                                                      \
    LX_CONVERT_FROM(D, half)                                                                                       \
    LX_CONVERT_FROM(D, int)                                                                                        \
    LX_CONVERT_FROM(D, double)

LX_CONVERT_TO(bool)
LX_CONVERT_TO(unsigned char)
LX_CONVERT_TO(unsigned short)
LX_CONVERT_TO(float)
LX_CONVERT_TO(half)
LX_CONVERT_TO(int)
LX_CONVERT_TO(double)

#undef LX_CONVERT_TO
#undef LX_CONVERT_FROM

} // namespace LUMERIX::utils
