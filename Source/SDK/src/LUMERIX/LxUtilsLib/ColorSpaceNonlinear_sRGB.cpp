/*
 * Converts blocks of pixels between a linear colour space and gamma-encoded sRGB, in both
 * directions. The convert and convertBack overloads only pick the element type; convertTo and
 * convertFrom check the ranges, fold white point adaptation, the caller's matrix X and the black
 * offset into one matrix and one offset, and hand a MatrixJob to display::runBlocks. That runs
 * encodeBlock or decodeBlock over separate pixel ranges, possibly on several threads, so the
 * kernels only read the job.
 */
#include <LUMERIX/utils/ColorSpaceNonlinear_sRGB.h>

#include "DisplayConversion.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace LUMERIX::utils {

namespace {

// Everything a block of pixels needs, fixed before the loop.
template <class In, class Out>
struct MatrixJob {
    // Applied as row vector times matrix, so the leftmost factor of the product acts on the colour
    // first.
    base::Matrix33f T;
    // Equals d / (1 - d), or 0 without a black offset; encodeBlock subtracts it after the matrix,
    // decodeBlock adds it before.
    float offset; // d'
    const In* source;
    // Strides count elements, not bytes.
    std::size_t sourceStride;
    Out* destination;
    std::size_t destinationStride;
};

template <class Out>
void encodeBlock(std::size_t first, std::size_t last, const void* context)
{
    // The void pointer hides the job's type from the compiler, so convertTo must pair
    // MatrixJob<float, Out> with encodeBlock of the same Out.
    const auto& job = *static_cast<const MatrixJob<float, Out>*>(context);
    const base::Matrix33f& T = job.T;
    const bool grey = job.sourceStride < 3;
    const float* in = job.source + first * job.sourceStride;
    Out* out = job.destination + first * job.destinationStride;
    for (std::size_t i = first; i < last; ++i, in += job.sourceStride, out += job.destinationStride) {
        const base::Vector3f v = display::sourcePixel(in, grey);
        base::Vector3f c;
        base::vectorTimesMatrix(v, T, c);
        for (int j = 0; j < 3; ++j) {
            const float x = c[j] - job.offset;
            // The table look-up gives the same byte as the formula without a pow call for nearly
            // all values.
            if constexpr (std::is_same_v<Out, std::uint8_t>) {
                out[j] = display::srgbEncodeToByte(x);
            } else {
                display::store(display::srgbEncode(x), out[j]);
            }
        }
    }
}

// Brings a stored value to 0..1 and removes the sRGB curve. Integers are divided and decoded in
// double and narrowed last: byte 10 gives 0.0392, still on the linear segment, while byte 11 gives
// 0.0431 and takes the power branch.
template <class In>
float normalised(In value)
{
    if constexpr (std::is_same_v<In, float>) {
        return display::srgbDecode(value);
    } else {
        constexpr double kMaximum = std::is_same_v<In, std::uint8_t> ? 255.0 : 65535.0;
        return static_cast<float>(display::srgbDecode(static_cast<double>(value) / kMaximum));
    }
}

template <class In>
void decodeBlock(std::size_t first, std::size_t last, const void* context)
{
    const auto& job = *static_cast<const MatrixJob<In, float>*>(context);
    const In* in = job.source + first * job.sourceStride;
    float* out = job.destination + first * job.destinationStride;
    // A destination with fewer than three elements per pixel has room for one value, so it gets
    // the mean of the three channels.
    const bool mean = job.destinationStride < 3;
    for (std::size_t i = first; i < last; ++i, in += job.sourceStride, out += job.destinationStride) {
        const base::Vector3f v(normalised(in[0]) + job.offset, normalised(in[1]) + job.offset,
                               normalised(in[2]) + job.offset);
        base::Vector3f c;
        base::vectorTimesMatrix(v, job.T, c);
        if (mean) {
            out[0] = (c[0] + c[1] + c[2]) / 3.0f;
        } else {
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
        }
    }
}

// Passed to forEachBlock as both the chunk size and the least work per thread, in pixels.
constexpr std::size_t kMatrixBlock = 16384;

} // namespace

ColorSpaceNonlinear_sRGB::ColorSpaceNonlinear_sRGB(bool useBlackOffset, AdaptationMethod method,
                                                   const base::Vector2f& whitePoint)
    : ColorSpaceNonlinearReversible(method, whitePoint), m_linearSpace(ColorSpaceLinear::sRGB_D65()),
      m_blackOffset(useBlackOffset ? kBlackOffset : 0.0f)
{
}

template <class Out>
void ColorSpaceNonlinear_sRGB::convertTo(const StridedRange<float>& source, const StridedOutput<Out>& destination,
                                         const base::Matrix33f* X, const AdaptationOptions& options) const
{
    // Throws on unusable strides before anything is written. Ten floats at stride 4 count as (10 -
    // 3) / 4 + 1 = 2 pixels, as a third would need element 10.
    const std::size_t count = display::checkForward(source, destination.begin, destination.strideOrDefault());
    MatrixJob<float, Out> job;
    // Later factors are multiplied in from the left, so a colour meets X first, then the
    // adaptation, then this inverse.
    job.T = invert3x3(m_linearSpace.matrix);
    if (options.enabled) {
        multiply3x3(job.T, chromaticAdaptationMatrix(options.whitePoint, m_whitePoint, m_adaptationMethod), job.T);
    }
    if (X != nullptr) {
        multiply3x3(job.T, *X, job.T);
    }
    job.offset = 0.0f;
    const float d = m_blackOffset;
    if (d != 0.0f) {
        // Together with the offset this computes (c - d) / (1 - d) at no extra cost per pixel.
        // With d = 0.2, a linear 0.2 becomes 0.25 - 0.25 = 0 and 1 becomes 1.25 - 0.25 = 1.
        for (float& e : job.T.m) {
            e /= 1.0f - d;
        }
        job.offset = d / (1.0f - d);
    }
    display::runBlocks(job, count, kMatrixBlock, source, destination, &encodeBlock<Out>);
}

template <class In>
void ColorSpaceNonlinear_sRGB::convertFrom(const StridedRange<In>& source, const StridedOutput<float>& destination,
                                           const base::Matrix33f* X, const AdaptationOptions& options) const
{
    // Unlike the forward direction, a source stride below 3 is refused here.
    const std::size_t count = display::checkReverse(source.begin, source.end, sizeof(In), source.strideOrDefault(),
                                                    destination.begin);
    MatrixJob<In, float> job;
    job.T = m_linearSpace.matrix;
    if (options.enabled) {
        // Mirrors convertTo: factors are appended on the right and the white points swap places,
        // so X acts last.
        multiply3x3(job.T, job.T, chromaticAdaptationMatrix(m_whitePoint, options.whitePoint, m_adaptationMethod));
    }
    if (X != nullptr) {
        multiply3x3(job.T, job.T, *X);
    }
    job.offset = 0.0f;
    const float d = m_blackOffset;
    if (d != 0.0f) {
        // Undoes the forward offset: (c + d / (1 - d)) * (1 - d) = c * (1 - d) + d. With d = 0.2,
        // 0 returns to 0.2 and 1 stays 1.
        scale3x3(job.T, 1.0f - d);
        job.offset = d / (1.0f - d);
    }
    display::runBlocks(job, count, kMatrixBlock, source, destination, &decodeBlock<In>);
}

// Float results are not clamped, so values outside 0..1 are kept.
void ColorSpaceNonlinear_sRGB::convert(const StridedRange<float>& source, const StridedOutput<float>& destination,
                                       const base::Matrix33f* X, const AdaptationOptions& options) const
{
    convertTo(source, destination, X, options);
}

void ColorSpaceNonlinear_sRGB::convert(const StridedRange<float>& source,
                                       const StridedOutput<std::uint16_t>& destination, const base::Matrix33f* X,
                                       const AdaptationOptions& options) const
{
    convertTo(source, destination, X, options);
}

// Clamps to 0..1 and rounds: linear 0.5 encodes to about 0.7354, which is stored as 188.
void ColorSpaceNonlinear_sRGB::convert(const StridedRange<float>& source,
                                       const StridedOutput<std::uint8_t>& destination, const base::Matrix33f* X,
                                       const AdaptationOptions& options) const
{
    convertTo(source, destination, X, options);
}

void ColorSpaceNonlinear_sRGB::convertBack(const StridedRange<float>& source, const StridedOutput<float>& destination,
                                           const base::Matrix33f* X, const AdaptationOptions& options) const
{
    convertFrom(source, destination, X, options);
}

void ColorSpaceNonlinear_sRGB::convertBack(const StridedRange<std::uint16_t>& source,
                                           const StridedOutput<float>& destination, const base::Matrix33f* X,
                                           const AdaptationOptions& options) const
{
    convertFrom(source, destination, X, options);
}

void ColorSpaceNonlinear_sRGB::convertBack(const StridedRange<std::uint8_t>& source,
                                           const StridedOutput<float>& destination, const base::Matrix33f* X,
                                           const AdaptationOptions& options) const
{
    convertFrom(source, destination, X, options);
}

} // namespace LUMERIX::utils
