#pragma once
// Shared pieces of the display colour spaces: argument checks, the sRGB
// transfer functions, storing a channel in each output type, reading a source
// pixel, and running a per-pixel kernel over blocks of pixels on several
// threads.

#include <LUMERIX/utils/ColorSpaceNonlinear.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace LUMERIX::utils::display {

// Number of source pixels of a forward conversion; refuses arguments that
// would make it loop forever or write past three elements per pixel.
std::size_t checkForward(const StridedRange<float>& source, const void* destination, std::size_t destinationStride);

// Number of source pixels of a reverse conversion, which reads three elements
// per pixel.
std::size_t checkReverse(const void* sourceBegin, const void* sourceEnd, std::size_t elementSize,
                         std::size_t sourceStride, const void* destination);

// IEC 61966-2-1 encoding in single precision.
inline float srgbEncode(float x)
{
    return x > 0.0031308f ? 1.055f * std::pow(x, 0.41666666f) - 0.055f : 12.92f * x;
}

// The reverse, in the precision of T.
template <class T>
T srgbDecode(T f)
{
    return f > T(0.04045) ? std::pow((f + T(0.055)) * T(0.94786733), T(2.4)) : f * T(0.07739938);
}

// clamp(srgbEncode(x), 0, 1) * 255 + 0.5, truncated; NaN gives 0. Exactly the
// formula's result, found through a table of thresholds (see the .cpp).
std::uint8_t srgbEncodeToByte(float x);

inline void store(float value, float& out)
{
    out = value;
}
inline void store(double value, float& out)
{
    out = static_cast<float>(value);
}
inline void store(double value, std::uint16_t& out)
{
    if (std::isnan(value)) {
        out = 0;
        return;
    }
    out = static_cast<std::uint16_t>(std::clamp(value, 0.0, 1.0) * 65535.0 + 0.5);
}
inline void store(double value, std::uint8_t& out)
{
    if (std::isnan(value)) {
        out = 0;
        return;
    }
    out = static_cast<std::uint8_t>(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5);
}
inline void store(float value, std::uint16_t& out)
{
    store(static_cast<double>(value), out);
}
inline void store(float value, std::uint8_t& out)
{
    if (std::isnan(value)) {
        out = 0;
        return;
    }
    out = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Runs kernel(first, last) over [0, count) in blocks of `block` pixels, on
// several threads when there is enough work. The kernel must not throw.
void forEachBlock(std::size_t count, std::size_t block, void (*kernel)(std::size_t, std::size_t, const void*),
                  const void* context);

// Points the job (a struct with source, sourceStride, destination and
// destinationStride) at the conversion's pixels and runs the kernel over the
// `count` of them with the job as its context; nothing when there are none.
template <class Job, class In, class Out>
void runBlocks(Job& job, std::size_t count, std::size_t block, const StridedRange<In>& source,
               const StridedOutput<Out>& destination, void (*kernel)(std::size_t, std::size_t, const void*))
{
    if (count == 0) {
        return;
    }
    job.source = source.begin;
    job.sourceStride = source.strideOrDefault();
    job.destination = destination.begin;
    job.destinationStride = destination.strideOrDefault();
    forEachBlock(count, block, kernel, &job);
}

// The source pixel at `in` as a colour; a grey source (stride below 3)
// repeats its one value.
inline base::Vector3f sourcePixel(const float* in, bool grey)
{
    return grey ? base::Vector3f(in[0], in[0], in[0]) : base::Vector3f(in[0], in[1], in[2]);
}

} // namespace LUMERIX::utils::display
