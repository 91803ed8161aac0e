#pragma once
// A colour specification: the named statement of what a resource's channel
// values mean. It pairs a spectral projection (how spectra become the values)
// with a spectral reconstruction (how values become plausible spectra), gives
// the transform between two specifications, and adapts itself to example
// spectra. Specs are immutable, made only through the shared-pointer
// factories, and are the entries of an open file's colour-spec cache.

#include <Wvf/resource/SpectralReconstructionSpec.h>

#include <Wvf/WvfFile.h>

#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::utils {
class ColorMetaData;
}

namespace wvf {
class WvfRepresentationNode;
class WvfBaseNode;
}

namespace wvf::resource {

class ColorSpec;
using ColorSpecPtr = std::shared_ptr<const ColorSpec>;

class ColorSpec : public WvfFile::ColorSpecCacheEntry {
public:
    ColorSpec(std::string name, ProjectionSpecPtr projection, ReconstructionSpecPtr reconstruction);

    static ColorSpecPtr create(std::string name, ProjectionSpecPtr projection, ReconstructionSpecPtr reconstruction);

    const std::string& name() const noexcept { return m_name; }
    const ProjectionSpecPtr& projection() const noexcept { return m_projection; }
    const ReconstructionSpecPtr& reconstruction() const noexcept { return m_reconstruction; }
    std::size_t channelCount() const { return m_projection->channelCount(); }

    // Puts this spec into the file's cache under the path, detaching the
    // entry cached there before.
    void registerInFile(WvfFile* file, const std::string& path) const;

    bool operator==(const ColorSpec& other) const;
    bool operator!=(const ColorSpec& other) const { return !(*this == other); }
    bool isIdentical(const ColorSpec& other) const;
    bool isSupportedByFileVersion(const WvfVersion& version, std::wstring* message = nullptr) const;

    ColorSpecPtr adaptedTo(const ReflectanceSpectra& examples, int mode, bool force) const;
    ColorSpecPtr adaptedTo() const { return adaptedTo(ReflectanceSpectra{}, 1, false); }
    // Adapted to the representation's "ExampleReflectanceSpectra" (mode 1).
    ColorSpecPtr adaptedTo(WvfRepresentationNode* representation) const;

    // From this spec's channels into the target's; empty when none can be formed.
    ColorTransformPtr transformTo(const SpectralProjectionSpec& target, bool uniformGrid) const;
    ColorTransformPtr transformTo(const ProjectionSpecPtr& target, bool uniformGrid) const;
    ColorTransformPtr toSpectralTransform(const std::vector<float>& wavelengths) const;
    ColorTransformPtr fromSpectralTransform(const std::vector<float>& wavelengths) const;
    // Spectral samples to channels (the older name of fromSpectralTransform).
    ColorTransformPtr spectralTransform(const std::vector<float>& wavelengths) const
    {
        return fromSpectralTransform(wavelengths);
    }
    // The channels-to-XYZ matrix (row-major, row vectors); false when the
    // spec is not trichromatic or no 3 x 3 transform exists.
    bool xyzMatrix(float out[9]) const;

    // Stores this colour space in the file (reusing an equal node); the node, or null.
    WvfColorSpecNode* writeToFile(WvfFile* file, const WvfVersion& version) const;

    // A shared pointer to this spec.
    ColorSpecPtr self() const;

private:
    std::string m_name;
    ProjectionSpecPtr m_projection;
    ReconstructionSpecPtr m_reconstruction;
};

ColorSpecPtr makeColorSpecFromColorSpace(const LUMERIX::utils::ColorSpaceLinear& space, bool withTransform,
                                         const std::string& name);
ColorSpecPtr makeColorSpecFromMatrix(const float matrix[9], bool viaChromaticities, const std::string& name);
// A new spec "XYZ,E" on the XYZ_E projection with the empty reconstruction.
ColorSpecPtr makeXyzColorSpec();

// The channel values of one spectrum under a colour space; false when the spectrum
// has no samples or the colour space cannot project.
bool projectSpectrum(const Spectrum& spectrum, const ColorSpecPtr& spec, std::vector<float>& values);
// The spectrum's own spelling of projectSpectrum (Spectrum lives below the
// colour specifications, so its conversion to colour lives here).
inline bool toColor(const Spectrum& spectrum, const ColorSpecPtr& spec, std::vector<float>& values)
{
    return projectSpectrum(spectrum, spec, values);
}

// The colour specification of a colour meta data (ColorMetaData's own
// createColorTransform, which lives here because it needs ColorSpec): named
// after the description up to its first underscore (else fallbackName); a
// linear space or camera matrix, or the camera's channel responses; adapted
// to the meta data's example spectra when `adapt` is set. dataType is a
// ColorMetaData::DataType.
ColorSpecPtr createColorTransform(const LUMERIX::utils::ColorMetaData& metaData, int dataType, bool adapt,
                                  const std::string& fallbackName);

} // namespace wvf::resource

// The colour science code's spellings of the two operations that need a
// colour spec and therefore live here, above the utilities.
namespace LUMERIX::utils {
using wvf::resource::makeXyzColorSpec;
using wvf::resource::projectSpectrum;
using wvf::resource::toColor;
inline wvf::resource::ColorSpecPtr xyzColorSpec() { return wvf::resource::makeXyzColorSpec(); }
} // namespace LUMERIX::utils
