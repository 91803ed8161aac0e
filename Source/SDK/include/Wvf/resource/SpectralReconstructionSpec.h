#pragma once
// How channel values become spectra again: one spectrum per channel on a
// wavelength grid, and a cache of direct transforms from the channels into
// other canonical projections (CIE 1931 XYZ above all), so that frequent
// conversions need no detour through spectra.

#include <Wvf/resource/SpectralProjectionSpec.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace wvf::resource {

class SpectralReconstructionSpec;
using ReconstructionSpecPtr = std::shared_ptr<const SpectralReconstructionSpec>;

class SpectralReconstructionSpec {
public:
    struct KeyHash {
        std::size_t operator()(const CanonicalSpecPtr& key) const noexcept
        {
            return key ? static_cast<std::size_t>(key->hash) : 0;
        }
    };
    struct KeyEqual {
        bool operator()(const CanonicalSpecPtr& a, const CanonicalSpecPtr& b) const
        {
            return a == b || (a && b && a->isEquivalent(*b));
        }
    };
    using TransformMap = std::unordered_map<CanonicalSpecPtr, ColorTransformPtr, KeyHash, KeyEqual>;

    SpectralReconstructionSpec() = default;
    explicit SpectralReconstructionSpec(ReflectanceSpectra toSpectralMatrix, bool isDefaultSpec = false)
        : toSpectral(std::move(toSpectralMatrix)), isDefault(isDefaultSpec)
    {
    }

    ReflectanceSpectra toSpectral;
    TransformMap directTransforms;
    bool isDefault = false;

    ColorTransformPtr directTransform(const CanonicalSpecPtr& canonical) const;
    // Nothing for an empty transform; with replace the entry is set,
    // otherwise only inserted when the key is new.
    void addDirectTransform(const CanonicalSpecPtr& canonical, const ColorTransformPtr& transform, bool replace);
    // pre's input channels to spectral samples at `wavelengths`; empty when
    // there is no to-spectral matrix.
    ColorTransformPtr toSpectralTransform(const std::vector<float>& wavelengths, const ColorTransformPtr& pre) const;
    bool hasChannelCount(std::size_t n) const;
    bool isSupportedByFileVersion(const WvfVersion& version, std::wstring* errorText = nullptr) const;
    // Writes "ToSpectralMatrix" under the node unless the reconstruction is empty or
    // default; false for a null node or a child that cannot be made.
    bool write(WvfColorSpecNode* node, bool invalidateCache = false) const;

    bool operator==(const SpectralReconstructionSpec& other) const { return equals(other, false); }
    bool operator!=(const SpectralReconstructionSpec& other) const { return !(*this == other); }
    bool isIdentical(const SpectralReconstructionSpec& other) const { return equals(other, true); }

private:
    bool equals(const SpectralReconstructionSpec& other, bool identical) const;
};

// Fits a reconstruction to the canonical projection and example spectra
// (mode as for computeReconstructionMatrix: 1 reflectances, 2 lights, ...).
ReconstructionSpecPtr deriveSpectralReconstructionSpec(const CanonicalSpecPtr& canonical,
                                                       const ReflectanceSpectra& examples, int mode);
// The same under its older name.
ReconstructionSpecPtr makeSpectralReconstructionSpec(const CanonicalSpecPtr& canonical,
                                                     const ReflectanceSpectra& examples, int mode);
// The shared empty spec.
ReconstructionSpecPtr defaultSpectralReconstructionSpec();
// The shared spec derived for CIE 1931 XYZ without examples in mode 1.
ReconstructionSpecPtr defaultXyzSpectralReconstructionSpec();
// The "ToSpectralMatrix" child of a colour-spec node; empty pointer for null.
ReconstructionSpecPtr readSpectralReconstructionSpec(WvfColorSpecNode* node);

} // namespace wvf::resource
