#pragma once
// How spectra become channel values. A canonical projection names an
// observer's colour-matching functions (or a measured response per channel),
// an optional illuminant and a normalisation; a projection adds the linear
// transform from the projection's own channels (e.g. sRGB) to the canonical ones
// (e.g. CIE XYZ), given by chromaticities or by a matrix. Both are immutable
// once constructed and shared as pointers to const.

#include <Wvf/resource/ColorTransform.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/Spectra.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wvf {
class WvfColorSpecNode;
struct WvfVersion;
}

namespace wvf::resource {

// Scales of the quantised comparisons: values to 1e-8, wavelengths to 0.1 nm.
constexpr float kValueScale = 1e8f;
constexpr float kWavelengthScale = 10.0f;

class CanonicalSpectralProjectionSpec;
using CanonicalSpecPtr = std::shared_ptr<const CanonicalSpectralProjectionSpec>;

class CanonicalSpectralProjectionSpec {
public:
    // Everything empty and not finalised.
    CanonicalSpectralProjectionSpec() = default;
    CanonicalSpectralProjectionSpec(EObserver observer, std::vector<float> observerParameters,
                                    ReflectanceSpectra customResponse, ETristimulusMethod method,
                                    EIlluminant illuminant, Spectrum lightSpectrum, std::vector<float> normalization);
    // A measured response: no observer, no illuminant; method "Default" when
    // the light spectrum has samples.
    CanonicalSpectralProjectionSpec(ReflectanceSpectra customResponse, Spectrum lightSpectrum,
                                    std::vector<float> normalization);

    // Computes the effective response and the hash; false (hash unchanged)
    // for an incomplete or contradictory description.
    bool finalize();

    EObserver observer;
    std::vector<float> observerParameters;
    ReflectanceSpectra customResponse;
    ETristimulusMethod method;
    EIlluminant illuminant;
    Spectrum lightSpectrum;
    std::vector<float> normalization;
    ReflectanceSpectra effectiveResponseData;
    std::uint64_t hash = 0;

    // 3 for a standard observer, else the rows of the custom response.
    std::size_t channelCount() const;
    bool isTrichromatic() const;
    ETristimulusMethod effectiveMethod() const;
    EIlluminant effectiveIlluminant() const;
    // Observer CIE 1931 2 degree under E: the canonical channels are CIE XYZ.
    bool isXyzE() const;

    // The illuminant, observer response and effective response, resampled to
    // `sampling` unless it is empty.
    Spectrum illuminantSpectrum(const std::vector<float>& sampling) const;
    ReflectanceSpectra observerResponse(const std::vector<float>& sampling) const;
    ReflectanceSpectra effectiveResponse(const std::vector<float>& sampling) const;
    bool illuminantSpectrum(const std::vector<float>& sampling, Spectrum& out) const;
    bool observerResponse(const std::vector<float>& sampling, ReflectanceSpectra& out) const;
    bool effectiveResponse(const std::vector<float>& sampling, ReflectanceSpectra& out) const;

    // Scales a response: by the explicit factors, or so that the mean
    // channel integral is 1.
    void normalize(ReflectanceSpectra& response) const;

    // Spectral samples at `wavelengths` to the canonical channels, then `then`.
    ColorTransformPtr fromSpectralTransform(const std::vector<float>& wavelengths, const ColorTransformPtr& then) const;

    bool isIdentical(const CanonicalSpectralProjectionSpec& other) const;
    bool operator==(const CanonicalSpectralProjectionSpec& other) const;
    bool operator!=(const CanonicalSpectralProjectionSpec& other) const { return !(*this == other); }
    bool isEquivalent(const CanonicalSpectralProjectionSpec& other) const;

    bool isSupportedByFileVersion(const WvfVersion& version, std::wstring* message = nullptr) const;
    bool writeToNode(WvfColorSpecNode* node, bool invalidateCache) const;

    // Observer CIE 1931 2 degree, nothing else; built once.
    static CanonicalSpecPtr XYZ();

private:
    bool equalSteps(const CanonicalSpectralProjectionSpec& other, bool quantised) const;
};

class SpectralProjectionSpec;
using ProjectionSpecPtr = std::shared_ptr<const SpectralProjectionSpec>;
using Chromaticity = std::pair<float, float>;

class SpectralProjectionSpec {
public:
    SpectralProjectionSpec(CanonicalSpecPtr canonical, std::vector<Chromaticity> chromaticities,
                           ColorTransformPtr toCanonical);
    SpectralProjectionSpec(CanonicalSpecPtr canonical, ColorTransformPtr toCanonical = nullptr);
    explicit SpectralProjectionSpec(const CanonicalSpectralProjectionSpec& canonical);

    // Completes the transforms; false when no inverse could be formed or the
    // parts do not fit (the projection is still usable for comparison).
    bool init();
    bool isValid() const { return m_valid; }

    CanonicalSpecPtr canonical;
    std::vector<Chromaticity> chromaticities;
    ColorTransformPtr toCanonical;
    ColorTransformPtr fromCanonical;

    std::size_t channelCount() const { return canonical->channelCount(); }
    bool isTrichromatic() const { return canonical->isTrichromatic(); }

    bool operator==(const SpectralProjectionSpec& other) const;
    bool operator!=(const SpectralProjectionSpec& other) const { return !(*this == other); }
    bool isIdentical(const SpectralProjectionSpec& other) const;
    bool isEquivalent(const SpectralProjectionSpec& other) const;
    bool isSupportedByFileVersion(const WvfVersion& version, std::wstring* message = nullptr) const;

    ColorTransformPtr fromSpectralTransform(const std::vector<float>& wavelengths) const;
    bool writeToNode(WvfColorSpecNode* node, bool invalidateCache) const;

    static ProjectionSpecPtr XYZ_E();
    static ProjectionSpecPtr sRGB_E();

private:
    bool m_valid = false;
};

ProjectionSpecPtr makeSpectralProjectionSpec(const LUMERIX::utils::ColorSpaceLinear& space, bool withTransform);
ProjectionSpecPtr makeSpectralProjectionSpecFromMatrix(const float matrix[9]);
// The shared "XYZ,E" projection (same as SpectralProjectionSpec::XYZ_E).
ProjectionSpecPtr xyzSpectralProjectionSpec();

// Exact equality of two transforms' matrices (same sizes, equal elements).
bool equalMatrices(const ColorTransformPtr& a, const ColorTransformPtr& b);

} // namespace wvf::resource
