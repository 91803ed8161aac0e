#include "DisplayConversion.h"

#include <LUMERIX/utils/core/ParallelFor.h>

#include <LUMERIX/utils/core/Error.h>

#include <array>
#include <cstring>
#include <string>

namespace LUMERIX::utils::display {

namespace {

// Pixels whose `read` channels all lie inside a range of `elements` values: a
// trailing partial pixel is left out rather than read past the range's end.
std::size_t wholePixels(std::size_t elements, std::size_t stride, std::size_t read)
{
    return elements < read ? 0 : (elements - read) / stride + 1;
}

} // namespace

std::size_t checkForward(const StridedRange<float>& source, const void* destination, std::size_t destinationStride)
{
    const std::size_t stride = source.strideOrDefault();
    if (stride == 0) {
        LX_THROW_INVALID_ARGUMENT("Display conversion: the source stride must not be 0");
    }
    if (destinationStride < 3) {
        LX_THROW_INVALID_ARGUMENT("Display conversion: destination stride " + std::to_string(destinationStride) +
                                  " is below 3, the number of channels written per pixel");
    }
    if (source.begin == nullptr || source.end == nullptr || source.end <= source.begin) {
        return 0;
    }
    if (destination == nullptr) {
        LX_THROW_INVALID_ARGUMENT("Display conversion: no destination");
    }
    const std::size_t elements = static_cast<std::size_t>(source.end - source.begin);
    return wholePixels(elements, stride, stride < 3 ? 1 : 3);
}

std::size_t checkReverse(const void* sourceBegin, const void* sourceEnd, std::size_t elementSize,
                         std::size_t sourceStride, const void* destination)
{
    if (sourceStride < 3) {
        LX_THROW_INVALID_ARGUMENT("Display conversion: source stride " + std::to_string(sourceStride) +
                                  " is below 3, the number of channels read per pixel");
    }
    if (sourceBegin == nullptr || sourceEnd == nullptr || sourceEnd <= sourceBegin) {
        return 0;
    }
    if (destination == nullptr) {
        LX_THROW_INVALID_ARGUMENT("Display conversion: no destination");
    }
    const std::size_t elements = static_cast<std::size_t>(static_cast<const char*>(sourceEnd) -
                                                          static_cast<const char*>(sourceBegin)) /
                                 elementSize;
    return wholePixels(elements, sourceStride, 3);
}

namespace {

std::int32_t bitsOf(float x)
{
    std::int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

float floatOf(std::int32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The reference: what the formula gives for one value.
std::uint8_t encodeToByteDirect(float x)
{
    std::uint8_t out;
    store(srgbEncode(x), out);
    return out;
}

// The 8-bit code of the encoding rises by at most one step within 1/256 of an
// octave (its steepest part, just above 0.0031308, moves 0.03 codes there).
// So the positive floats from 2^-13 (still code 0) to 1 are cut into buckets
// of 2^15 consecutive bit patterns, each with its code at the start and the
// first bit pattern of the next code, found with the formula itself. A value
// then costs a table look-up and one comparison and gives the formula's result
// bit for bit (the formula rises monotonically). A bucket that would need two
// steps is marked and computed directly.
struct ByteTable {
    static constexpr int kShift = 15;
    std::int32_t low = bitsOf(1.0f / 8192.0f);
    std::int32_t one = bitsOf(1.0f);
    struct Bucket {
        std::int32_t nextBits;
        std::uint8_t code;
        bool direct;
    };
    std::array<Bucket, ((0x3f800000 - 0x39000000) >> kShift)> buckets{};

    ByteTable()
    {
        static_assert(((0x3f800000 - 0x39000000) >> kShift) * (1 << kShift) == 0x3f800000 - 0x39000000);
        for (std::size_t b = 0; b < buckets.size(); ++b) {
            const std::int32_t first = low + static_cast<std::int32_t>(b << kShift);
            const std::int32_t last = first + (1 << kShift) - 1;
            const std::uint8_t startCode = encodeToByteDirect(floatOf(first));
            const std::uint8_t endCode = encodeToByteDirect(floatOf(last));
            Bucket& bucket = buckets[b];
            bucket.code = startCode;
            bucket.direct = false;
            bucket.nextBits = last + 1;
            if (endCode == startCode) {
                continue;
            }
            if (endCode != startCode + 1) {
                bucket.direct = true;
                continue;
            }
            std::int32_t lo = first; // code startCode
            std::int32_t hi = last;  // code startCode + 1
            while (hi - lo > 1) {
                const std::int32_t mid = lo + (hi - lo) / 2;
                if (encodeToByteDirect(floatOf(mid)) == startCode) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            bucket.nextBits = hi;
        }
    }
};

const ByteTable& byteTable()
{
    static const ByteTable table;
    return table;
}

} // namespace

std::uint8_t srgbEncodeToByte(float x)
{
    const ByteTable& table = byteTable();
    const std::int32_t bits = bitsOf(x);
    if (bits < table.low) {
        return 0; // negative, NaN with the sign bit, or below the first step
    }
    if (bits >= table.one) {
        return bits > 0x7f800000 ? 0 : 255; // NaN, or 1 and above
    }
    const ByteTable::Bucket& bucket = table.buckets[static_cast<std::size_t>((bits - table.low) >> ByteTable::kShift)];
    if (bucket.direct) {
        return encodeToByteDirect(x);
    }
    return static_cast<std::uint8_t>(bucket.code + (bits >= bucket.nextBits ? 1 : 0));
}

void forEachBlock(std::size_t count, std::size_t block, void (*kernel)(std::size_t, std::size_t, const void*),
                  const void* context)
{
    // Block by block, at least one block per thread: the blocks are whole
    // batches of the kernels, so the split changes nothing about a pixel.
    detail::LoopSplit split;
    split.minItemsPerThread = static_cast<std::ptrdiff_t>(block);
    split.chunk = static_cast<std::ptrdiff_t>(block);
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(count), split,
                        [kernel, context](std::ptrdiff_t first, std::ptrdiff_t last) {
                            kernel(static_cast<std::size_t>(first), static_cast<std::size_t>(last), context);
                        });
}

} // namespace LUMERIX::utils::display
