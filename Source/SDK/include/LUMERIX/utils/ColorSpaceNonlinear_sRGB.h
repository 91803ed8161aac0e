#pragma once
// The sRGB display encoding (IEC 61966-2-1) of linear colour, and its reverse.
//
// Forward, a pixel v becomes encode(v * X * A * M^-1 - d') per channel, where
// M is the RGB-to-XYZ matrix of sRGB with the D65 white, A adapts the data's
// white to the display white (when the options ask for it), and the optional
// black offset d = 0.0125 maps linear values d .. 1 onto the full encoded
// range (d' = d / (1 - d), after scaling by 1 / (1 - d)). encode(x) is
// 1.055 * x^(1/2.4) - 0.055 above 0.0031308 and 12.92 * x below, in single
// precision; NaN encodes to 0 in the integer outputs.

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear.h>

namespace LUMERIX::utils {

class ColorSpaceNonlinear_sRGB final : public ColorSpaceNonlinearReversible {
public:
    static constexpr float kBlackOffset = 0.0125f;

    // `useBlackOffset` selects d = 0.0125 (else 0); the display white is `whitePoint`.
    ColorSpaceNonlinear_sRGB(bool useBlackOffset, AdaptationMethod method, const base::Vector2f& whitePoint);

    float getInputScale() const override { return 1.0f; }

    void convert(const StridedRange<float>& source, const StridedOutput<float>& destination, const base::Matrix33f* X,
                 const AdaptationOptions& options) const override;
    void convert(const StridedRange<float>& source, const StridedOutput<std::uint16_t>& destination,
                 const base::Matrix33f* X, const AdaptationOptions& options) const override;
    void convert(const StridedRange<float>& source, const StridedOutput<std::uint8_t>& destination,
                 const base::Matrix33f* X, const AdaptationOptions& options) const override;

    // Reverse: decode each value (integers divided by 255 or 65535 first), add
    // d', and multiply by M * A' * X * (1 - d), A' adapting the display white
    // to the data's white.
    void convertBack(const StridedRange<float>& source, const StridedOutput<float>& destination,
                     const base::Matrix33f* X, const AdaptationOptions& options) const override;
    void convertBack(const StridedRange<std::uint16_t>& source, const StridedOutput<float>& destination,
                     const base::Matrix33f* X, const AdaptationOptions& options) const override;
    void convertBack(const StridedRange<std::uint8_t>& source, const StridedOutput<float>& destination,
                     const base::Matrix33f* X, const AdaptationOptions& options) const override;

    const ColorSpaceLinear& linearSpace() const noexcept { return m_linearSpace; }
    float blackOffset() const noexcept { return m_blackOffset; }

private:
    template <class Out>
    void convertTo(const StridedRange<float>& source, const StridedOutput<Out>& destination, const base::Matrix33f* X,
                   const AdaptationOptions& options) const;
    template <class In>
    void convertFrom(const StridedRange<In>& source, const StridedOutput<float>& destination,
                     const base::Matrix33f* X, const AdaptationOptions& options) const;

    ColorSpaceLinear m_linearSpace;
    float m_blackOffset;
};

} // namespace LUMERIX::utils
