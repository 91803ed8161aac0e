#pragma once
// Display colour spaces: they turn linear colour into the encoded values a
// screen expects (and, where reversible, back). On the way the data can be
// re-expressed for the display's white point and passed through an extra
// caller-supplied 3 x 3 matrix X (row-vector convention of ColorMatrix.h).
//
// Pixels are packed values: a source pixel starts every `stride` elements of a
// StridedRange (3 when no stride is given) and pixels are taken while their
// start lies before the end; the destination advances by its own stride.
// Conversions do not change the object and may run on several threads at once.

#include <LUMERIX/utils/ColorMatrix.h>

#include <base/Matrix.h>
#include <base/Vector.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace LUMERIX::utils {

// The source of a conversion: [begin, end) with an optional stride in elements.
template <class T>
struct StridedRange {
    const T* begin = nullptr;
    const T* end = nullptr;
    std::optional<std::size_t> stride;

    StridedRange() = default;
    StridedRange(const T* first, const T* last) : begin(first), end(last) {}
    StridedRange(const T* first, const T* last, std::size_t elementStride)
        : begin(first), end(last), stride(elementStride)
    {
    }
    std::size_t strideOrDefault() const noexcept { return stride ? *stride : 3; }
};

// The destination of a conversion: its first element and an optional stride.
template <class T>
struct StridedOutput {
    T* begin = nullptr;
    std::optional<std::size_t> stride;

    StridedOutput() = default;
    explicit StridedOutput(T* first) : begin(first) {}
    StridedOutput(T* first, std::size_t elementStride) : begin(first), stride(elementStride) {}
    std::size_t strideOrDefault() const noexcept { return stride ? *stride : 3; }
};

// Whether to adapt the data, and the white point (x, y) the data has.
struct AdaptationOptions {
    bool enabled = false;
    base::Vector2f whitePoint;
};

// The display's white point and how data is adapted to it.
class ChromaticAdaptation {
public:
    ChromaticAdaptation(AdaptationMethod method, const base::Vector2f& displayWhite)
        : m_adaptationMethod(method), m_whitePoint(displayWhite)
    {
    }

    AdaptationMethod adaptationMethod() const noexcept { return m_adaptationMethod; }
    const base::Vector2f& whitePoint() const noexcept { return m_whitePoint; }

protected:
    // Display spaces are deleted through ColorSpaceNonlinear, never through this base.
    ~ChromaticAdaptation() = default;
    ChromaticAdaptation(const ChromaticAdaptation&) = default;
    ChromaticAdaptation& operator=(const ChromaticAdaptation&) = default;

    AdaptationMethod m_adaptationMethod;
    base::Vector2f m_whitePoint;
};

// Forward conversions of linear colour into display values.
//
// A source stride below 3 means one grey value per pixel, used for all three
// channels. Each destination pixel receives three values, so the destination
// stride must be at least 3; a smaller one, a zero source stride or a null
// destination for a non-empty source is refused with std::invalid_argument
// (SDK error) before anything is written. Integer outputs are clamped to
// [0, 1], scaled, rounded half up; float output is not clamped.
class ColorSpaceNonlinear : public ChromaticAdaptation {
public:
    using ChromaticAdaptation::ChromaticAdaptation;
    virtual ~ColorSpaceNonlinear() = default;

    // The factor by which the space scales linear input before converting.
    virtual float getInputScale() const = 0;

    virtual void convert(const StridedRange<float>& source, const StridedOutput<float>& destination,
                         const base::Matrix33f* X, const AdaptationOptions& options) const = 0;
    virtual void convert(const StridedRange<float>& source, const StridedOutput<std::uint16_t>& destination,
                         const base::Matrix33f* X, const AdaptationOptions& options) const = 0;
    virtual void convert(const StridedRange<float>& source, const StridedOutput<std::uint8_t>& destination,
                         const base::Matrix33f* X, const AdaptationOptions& options) const = 0;

protected:
    ColorSpaceNonlinear(const ColorSpaceNonlinear&) = default;
    ColorSpaceNonlinear& operator=(const ColorSpaceNonlinear&) = default;
};

// A display space that can also turn display values back into linear colour.
//
// Each source pixel provides three values, so the source stride must be at
// least 3 (std::invalid_argument otherwise). A destination stride below 3
// stores the mean of the three linear channels as one float per pixel.
class ColorSpaceNonlinearReversible : public ColorSpaceNonlinear {
public:
    using ColorSpaceNonlinear::ColorSpaceNonlinear;

    using ColorSpaceNonlinear::convert;
    virtual void convertBack(const StridedRange<float>& source, const StridedOutput<float>& destination,
                             const base::Matrix33f* X, const AdaptationOptions& options) const = 0;
    virtual void convertBack(const StridedRange<std::uint16_t>& source, const StridedOutput<float>& destination,
                             const base::Matrix33f* X, const AdaptationOptions& options) const = 0;
    virtual void convertBack(const StridedRange<std::uint8_t>& source, const StridedOutput<float>& destination,
                             const base::Matrix33f* X, const AdaptationOptions& options) const = 0;
};

} // namespace LUMERIX::utils
