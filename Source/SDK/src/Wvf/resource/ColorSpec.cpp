/*
 * Builds immutable colour specs, each pairing a projection with a reconstruction, and derives
 * transforms from them. A conversion goes from the spec's channels to its canonical space, across
 * to the target's canonical space, and on to the target's channels; the middle step is skipped,
 * taken from a stored direct transform, or computed through spectra. Adapting a spec yields a new
 * object instead of changing the old one, so specs can be shared and cached. The functions at the
 * end create specs from colour spaces, matrices and metadata.
 */
#include <Wvf/resource/ColorSpec.h>

#include <Wvf/resource/ColorSpecFile.h>

#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfVersion.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/SpectralSampling.h>

namespace wvf::resource {

// Null arguments are replaced by defaults, so both members are non-null for the life of the object
// and the methods below use them unchecked.
ColorSpec::ColorSpec(std::string name, ProjectionSpecPtr projection, ReconstructionSpecPtr reconstruction)
    : m_name(std::move(name)),
      m_projection(projection ? std::move(projection) : SpectralProjectionSpec::XYZ_E()),
      m_reconstruction(reconstruction ? std::move(reconstruction) : defaultSpectralReconstructionSpec())
{
}

ColorSpecPtr ColorSpec::create(std::string name, ProjectionSpecPtr projection, ReconstructionSpecPtr reconstruction)
{
    return std::make_shared<const ColorSpec>(std::move(name), std::move(projection), std::move(reconstruction));
}

// Works only on an object owned by a shared_ptr, which create() ensures; otherwise
// shared_from_this() throws.
ColorSpecPtr ColorSpec::self() const { return std::static_pointer_cast<const ColorSpec>(shared_from_this()); }

void ColorSpec::registerInFile(WvfFile* file, const std::string& path) const
{
    if (!file) {
        return;
    }
    // The cache holds entries as mutable objects; a spec stays immutable, the
    // cache only sets the entry's owner and path.
    auto entry = std::const_pointer_cast<WvfFile::ColorSpecCacheEntry>(shared_from_this());
    file->storeColorSpecCacheEntry(path, entry);
}

// Compares the pointers first, which spares the comparison of shared parts. The name does not
// count: two specs that differ in name alone are equal.
bool ColorSpec::operator==(const ColorSpec& other) const
{
    return (m_projection == other.m_projection || *m_projection == *other.m_projection) &&
           (m_reconstruction == other.m_reconstruction || *m_reconstruction == *other.m_reconstruction);
}

// Same pattern with the isIdentical tests of the parts; the name is left out here too.
// ColorSpec::writeToFile uses it to decide whether an equal node must be rewritten.
bool ColorSpec::isIdentical(const ColorSpec& other) const
{
    return (m_projection == other.m_projection || m_projection->isIdentical(*other.m_projection)) &&
           (m_reconstruction == other.m_reconstruction || m_reconstruction->isIdentical(*other.m_reconstruction));
}

bool ColorSpec::isSupportedByFileVersion(const WvfVersion& version, std::wstring* message) const
{
    // Stops at the first part that refuses, so the message describes that part and the
    // reconstruction is not asked once the projection has failed.
    return m_projection->isSupportedByFileVersion(version, message) &&
           m_reconstruction->isSupportedByFileVersion(version, message);
}

// Returns this same spec when nothing needs adapting. A new one is made if there are no
// to-spectral data, if examples meet a default reconstruction, or if it is forced.
ColorSpecPtr ColorSpec::adaptedTo(const ReflectanceSpectra& examples, int mode, bool forceFlag) const
{
    // Forcing counts only together with examples; without them the flag has no effect.
    const bool force = forceFlag && !examples.empty();
    const SpectralReconstructionSpec& R = *m_reconstruction;
    const bool adapt = R.toSpectral.empty() || (!examples.empty() && R.isDefault) || force;
    if (!adapt) {
        return self();
    }
    const CanonicalSpectralProjectionSpec& canonical = *m_projection->canonical;
    // In this case nothing would enter the derivation that is particular to this spec, so the
    // ready-made XYZ reconstruction serves. Direct transforms rule it out because they would be
    // lost.
    if (canonical.isXyzE() && examples.empty() && mode == 1 && R.directTransforms.empty()) {
        return create(m_name, m_projection, defaultXyzSpectralReconstructionSpec());
    }
    ReconstructionSpecPtr derived = deriveSpectralReconstructionSpec(m_projection->canonical, examples, mode);
    // The derived spec is copied to get an object that can still be changed; the direct transforms
    // of the old reconstruction are then carried over.
    auto R2 = std::make_shared<SpectralReconstructionSpec>(*derived);
    for (const auto& [key, transform] : R.directTransforms) {
        R2->addDirectTransform(key, transform, !force);
    }
    return create(m_name, m_projection, std::move(R2));
}

ColorSpecPtr ColorSpec::adaptedTo(WvfRepresentationNode* representation) const
{
    ReflectanceSpectra examples;
    if (representation) {
        examples = readReflectanceSpectra(representation->exampleReflectanceSpectra());
    }
    return adaptedTo(examples, 1, false);
}

ColorTransformPtr ColorSpec::transformTo(const ProjectionSpecPtr& target, bool uniformGrid) const
{
    return target ? transformTo(*target, uniformGrid) : nullptr;
}

// Returns null when no route exists, so callers must test the result.
ColorTransformPtr ColorSpec::transformTo(const SpectralProjectionSpec& T, bool uniformGrid) const
{
    const SpectralProjectionSpec& P = *m_projection;
    const SpectralReconstructionSpec& R = *m_reconstruction;
    if (P.canonical == T.canonical || P.canonical->isEquivalent(*T.canonical)) {
        // Equal matrices on both sides would cancel out. Returning an identity directly avoids the
        // rounding of a matrix multiplied by its inverse.
        if (P.toCanonical && T.toCanonical && equalMatrices(P.toCanonical, T.toCanonical)) {
            if (isIdentityTransform(P.toCanonical)) {
                return P.toCanonical;
            }
            return std::make_shared<IdentityColorTransform>(P.channelCount());
        }
        return concatenate(P.toCanonical, T.fromCanonical);
    }
    if (!P.toCanonical || !T.fromCanonical) {
        return nullptr;
    }
    // A stored direct transform takes precedence over the route through spectra.
    if (const ColorTransformPtr direct = R.directTransform(T.canonical)) {
        return concatenate(concatenate(P.toCanonical, direct), T.fromCanonical);
    }
    // Both are copies, because aligning and normalizing work in place and the specs must keep
    // their own data.
    ReflectanceSpectra S = R.toSpectral;
    ReflectanceSpectra E = T.canonical->effectiveResponseData;
    if (S.empty() || E.empty()) {
        return nullptr;
    }
    // Both sets must share one wavelength grid before they can be multiplied, and integration
    // needs at least two samples.
    if (!alignWavelengths(S, E, uniformGrid) || S.size() < 2) {
        return nullptr;
    }
    // Normalized after the alignment, so that it is done on the same grid as the integration
    // below.
    T.canonical->normalize(E);
    const ReflectanceSpectra::Matrix W = E.integrationMatrix(uniformGrid);
    return makeProductTransform(P.toCanonical, Eigen::MatrixXf(S.values), Eigen::MatrixXf(W), T.fromCanonical);
}

ColorTransformPtr ColorSpec::toSpectralTransform(const std::vector<float>& wavelengths) const
{
    if (!m_projection->toCanonical) {
        return nullptr;
    }
    return m_reconstruction->toSpectralTransform(wavelengths, m_projection->toCanonical);
}

ColorTransformPtr ColorSpec::fromSpectralTransform(const std::vector<float>& wavelengths) const
{
    return m_projection->fromSpectralTransform(wavelengths);
}

// The out values may be used only if this returns true. Specs that are not trichromatic have no
// such matrix.
bool ColorSpec::xyzMatrix(float out[9]) const
{
    if (!m_projection->isTrichromatic()) {
        return false;
    }
    const SpectralProjectionSpec xyz(CanonicalSpectralProjectionSpec::XYZ(), std::vector<Chromaticity>{}, nullptr);
    const ColorTransformPtr t = transformTo(xyz, false);
    return t && t->getMatrix3x3(out);
}

ColorSpecPtr makeColorSpecFromColorSpace(const LUMERIX::utils::ColorSpaceLinear& space, bool withTransform,
                                         const std::string& name)
{
    return ColorSpec::create(space.toString(name), makeSpectralProjectionSpec(space, withTransform),
                             defaultSpectralReconstructionSpec());
}

ColorSpecPtr makeColorSpecFromMatrix(const float matrix[9], bool viaChromaticities, const std::string& name)
{
    // This route stores the colour space that fromMatrix() derives from the nine values; the other
    // builds the projection from the matrix itself.
    if (viaChromaticities) {
        LUMERIX::utils::ColorSpaceLinear space;
        std::copy(matrix, matrix + 9, space.matrix.m);
        space.fromMatrix();
        return makeColorSpecFromColorSpace(space, true, name);
    }
    return ColorSpec::create(name, makeSpectralProjectionSpecFromMatrix(matrix), defaultSpectralReconstructionSpec());
}

ColorSpecPtr makeXyzColorSpec()
{
    return ColorSpec::create("XYZ,E", SpectralProjectionSpec::XYZ_E(), defaultSpectralReconstructionSpec());
}

// Resamples the spectrum on a grid shared with the response and applies the transform to it. The
// values are replaced only on success.
bool projectSpectrum(const Spectrum& spectrum, const ColorSpecPtr& spec, std::vector<float>& values)
{
    if (spectrum.values.empty() || !spec || spectrum.size() < 2) {
        return false;
    }
    const ReflectanceSpectra& response = spec->projection()->canonical->effectiveResponseData;
    if (response.size() < 2) {
        return false;
    }
    const std::vector<float> S = LUMERIX::utils::commonSampling(spectrum, response.wavelengths);
    const Spectrum resampled = spectrum.resampled(S);
    const ColorTransformPtr t = spec->spectralTransform(S);
    if (!t) {
        return false;
    }
    const Eigen::MatrixXf M = t->matrix();
    if (static_cast<std::size_t>(M.rows()) != resampled.values.size()) {
        return false;
    }
    // A row of n samples times an n by c matrix gives c values: 31 samples and 3 channels give 3.
    // The row count was checked above because Eigen requires matching sizes.
    const Eigen::RowVectorXf row =
        Eigen::Map<const Eigen::RowVectorXf>(resampled.values.data(), static_cast<Eigen::Index>(resampled.size())) * M;
    values.assign(row.data(), row.data() + row.size());
    return true;
}

ColorSpecPtr createColorTransform(const LUMERIX::utils::ColorMetaData& meta, int dataType, bool adapt,
                                  const std::string& fallbackName)
{
    using LUMERIX::utils::ColorMetaData;
    // Keeps the part before the first underscore: "scan_01" gives "scan". Without an underscore,
    // find() returns npos and the whole description is kept; "_01" gives an empty name and so the
    // fallback.
    std::string name = meta.description.substr(0, meta.description.find('_'));
    if (name.empty()) {
        name = fallbackName;
    }
    if (meta.effectiveResponses.empty()) {
        ColorSpecPtr result;
        // A colour space is used unless a matrix contradicts it; in that case the matrix wins.
        if (meta.hasColorSpace && (!meta.hasXyzMatrix || meta.xyzMatrix == meta.colorSpace.matrix)) {
            result = makeColorSpecFromColorSpace(meta.colorSpace, true, name);
        } else if (meta.hasXyzMatrix) {
            result = makeColorSpecFromMatrix(meta.xyzMatrix.m, false, name);
        } else {
            const std::string text = dataType == ColorMetaData::Radiance ? "sRGB,D65" : "sRGB,E";
            result = makeColorSpecFromColorSpace(LUMERIX::utils::ColorSpaceLinear(text), false, text);
        }
        if (adapt) {
            // Reflectance data adapt to the material spectra in mode 1, all other types to the
            // general spectra in mode 2.
            result = dataType == ColorMetaData::Reflectance ? result->adaptedTo(meta.materialSpectra, 1, false)
                                                            : result->adaptedTo(meta.spectra, 2, false);
        }
        return result;
    }
    CanonicalSpecPtr canonical;
    ReconstructionSpecPtr reconstruction;
    if (dataType == ColorMetaData::Radiance) {
        canonical = std::make_shared<const CanonicalSpectralProjectionSpec>(meta.effectiveResponses, Spectrum{},
                                                                            std::vector<float>{});
        if (adapt) {
            reconstruction = makeSpectralReconstructionSpec(canonical, meta.spectra, 2);
        }
    } else if (dataType == ColorMetaData::Reflectance) {
        // The mean of the given spectra serves as the light; with none given it stays empty.
        const Spectrum light = meta.spectra.empty() ? Spectrum{} : meta.spectra.meanSpectrum();
        canonical = std::make_shared<const CanonicalSpectralProjectionSpec>(meta.effectiveResponses, light,
                                                                            std::vector<float>{});
        if (adapt) {
            reconstruction = makeSpectralReconstructionSpec(canonical, meta.materialSpectra, 1);
        }
    } else {
        canonical = std::make_shared<const CanonicalSpectralProjectionSpec>();
    }
    if (!reconstruction) {
        reconstruction = defaultSpectralReconstructionSpec();
    }
    return ColorSpec::create(name, std::make_shared<const SpectralProjectionSpec>(canonical), reconstruction);
}

} // namespace wvf::resource
