#pragma once
// A display colour space driven by the screen's ICC profile. The conversion is
// a look-up-table object of the Chromadex library built from the profile; it
// expects linear XYZ relative to a D65 white and answers device values in
// [0, 1]. There is no reverse conversion.
//
// Forward, a pixel v becomes lut(v * X * A * inputScale): X the optional
// caller matrix, A the adaptation of the data's white to the display white
// (when the options ask for it). Pixels go to the library in batches of at
// most 42, through two fixed buffers on the caller's stack.

#include <LUMERIX/utils/ColorSpaceNonlinear.h>

#include <cstdint>
#include <memory>

struct CXLUTObject;

namespace LUMERIX::utils {

class ColorSpaceNonlinear_IccProfile final : public ColorSpaceNonlinear {
public:
    static constexpr int kBatchSize = 42;
    static constexpr int kGridSize = 64;

    // Builds a 64 x 64 x 64 table from the profile's bytes with the ICC
    // rendering intent (0 to 3), and, when `toneMap` is set, the library's
    // simple HSV tone map with the parameters (knee, white, desaturation).
    // Throws std::runtime_error "LUT object creation failed for given ICC
    // profile" (SDK error) when the profile cannot be used or the tone-map
    // parameters are refused.
    ColorSpaceNonlinear_IccProfile(const unsigned char* profile, std::uint32_t profileSize, int renderingIntent,
                                   bool toneMap, AdaptationMethod method, double hsvToneMap0, double hsvToneMap1,
                                   double hsvToneMap2, const base::Vector2f& whitePoint);
    ~ColorSpaceNonlinear_IccProfile() override;
    ColorSpaceNonlinear_IccProfile(const ColorSpaceNonlinear_IccProfile&) = delete;
    ColorSpaceNonlinear_IccProfile& operator=(const ColorSpaceNonlinear_IccProfile&) = delete;

    float getInputScale() const override { return inputScale; }

    void convert(const StridedRange<float>& source, const StridedOutput<float>& destination, const base::Matrix33f* X,
                 const AdaptationOptions& options) const override;
    void convert(const StridedRange<float>& source, const StridedOutput<std::uint16_t>& destination,
                 const base::Matrix33f* X, const AdaptationOptions& options) const override;
    void convert(const StridedRange<float>& source, const StridedOutput<std::uint8_t>& destination,
                 const base::Matrix33f* X, const AdaptationOptions& options) const override;

    // The library's table object, owned by this space.
    const CXLUTObject* lutObject() const noexcept { return m_lutObject.get(); }

    // Linear input is multiplied by this before the table; its owner may set
    // it right after construction (not while conversions run).
    float inputScale = 1.0f;

private:
    template <class Out>
    void convertTo(const StridedRange<float>& source, const StridedOutput<Out>& destination, const base::Matrix33f* X,
                   const AdaptationOptions& options) const;

    // Gives the table back to the library (defined where its header is included).
    struct LutRelease {
        void operator()(CXLUTObject* lut) const noexcept;
    };
    std::unique_ptr<CXLUTObject, LutRelease> m_lutObject;
};

} // namespace LUMERIX::utils
