/*
 * Turns a spectral colour description into the transform that takes sampled spectra to colour
 * channels. The canonical spec combines an observer response with a light spectrum; its
 * constructors run finalize(), which checks the combination and caches the weighted response and a
 * hash. The projection spec adds an optional linear step between its own channels and the
 * canonical ones, and init() settles that step from chromaticities, a given matrix or the
 * identity, then inverts it. fromSpectralTransform() resamples the cached response, normalises it,
 * integrates it to a matrix and appends the inverted step. If finalize() or init() gave up early,
 * the cache or the inverse is missing and the result is null.
 */
#include <Wvf/resource/SpectralProjectionSpec.h>
#include "ResourceWarning.h"

#include <Wvf/WvfVersion.h>

#include <LUMERIX/utils/SpectralData.h>
#include <LUMERIX/utils/SpectralSampling.h>

#include <base/Logging.h>

#include <cmath>
#include <mutex>

namespace wvf::resource {

namespace {

// Observer index whose response is taken from customResponse; indices 0 to 2 select an entry of
// the built-in observer table instead.
constexpr int kObserverAddedCode = 3;
// Illuminant index handled as a constant spectrum of 1, so weighting by it changes nothing.
constexpr int kIlluminantE = 3;

EIlluminant illuminantE() { return EIlluminant::fromIndex(kIlluminantE); }

std::wstring versionText(const WvfVersion& version) { return L"Wvf " + version.toString(true); }

// The bound is inclusive, and a NaN on either side gives false.
bool near(float a, float b, float tolerance) { return std::abs(a - b) <= tolerance; }

bool sameChromaticities(const std::vector<Chromaticity>& a, const std::vector<Chromaticity>& b)
{
    // Compares the floats exactly, including count and order; isEquivalent() applies a tolerance
    // of its own instead.
    return a == b;
}

} // namespace

// ------------------------------------------------------------ canonical spec

CanonicalSpectralProjectionSpec::CanonicalSpectralProjectionSpec(EObserver obs, std::vector<float> obsParameters,
                                                                 ReflectanceSpectra response, ETristimulusMethod m,
                                                                 EIlluminant ill, Spectrum light,
                                                                 std::vector<float> norm)
    : observer(obs),
      observerParameters(std::move(obsParameters)),
      customResponse(std::move(response)),
      method(m),
      illuminant(ill),
      lightSpectrum(std::move(light)),
      normalization(std::move(norm))
{
    // The result is not kept: a refused combination still yields an object, but one without
    // effective response data, for which fromSpectralTransform() returns null.
    finalize();
}

CanonicalSpectralProjectionSpec::CanonicalSpectralProjectionSpec(ReflectanceSpectra response, Spectrum light,
                                                                 std::vector<float> norm)
    : customResponse(std::move(response)), lightSpectrum(std::move(light)), normalization(std::move(norm))
{
    // Without a method effectiveIlluminant() reports illuminant E and the given light would be
    // ignored. Setting one lets the unset illuminant through, so illuminantSpectrum() falls back
    // to lightSpectrum.
    if (!lightSpectrum.empty()) {
        method = ETristimulusMethod::fromIndex(0);
    }
    finalize();
}

std::size_t CanonicalSpectralProjectionSpec::channelCount() const
{
    // The built-in observers have three channels. For the added code, or with no observer at all,
    // each row of the custom response is one channel.
    if (observer && observer.index() != kObserverAddedCode) {
        return 3;
    }
    return customResponse.rows();
}

bool CanonicalSpectralProjectionSpec::isTrichromatic() const
{
    return (observer && observer.index() != kObserverAddedCode) || customResponse.rows() == 3;
}

ETristimulusMethod CanonicalSpectralProjectionSpec::effectiveMethod() const
{
    // An unset method counts as index 0, so equalSteps() does not tell the two apart, while
    // isIdentical() compares the stored values and does.
    return method ? method : ETristimulusMethod::fromIndex(0);
}

EIlluminant CanonicalSpectralProjectionSpec::effectiveIlluminant() const
{
    // With no method there is no light to weight by, and E is reported even if an illuminant is
    // stored. With a method the result can be unset, which means that lightSpectrum applies.
    return method ? illuminant : illuminantE();
}

bool CanonicalSpectralProjectionSpec::isXyzE() const
{
    // Uses the effective illuminant, so a spec with observer 0 and no method, such as XYZ(),
    // qualifies as well.
    return observer == EObserver::fromIndex(0) && effectiveIlluminant() == illuminantE();
}

// Fills out on the requested sampling, or on the wavelengths of the source when sampling is empty.
// Returns false if no spectrum results.
bool CanonicalSpectralProjectionSpec::illuminantSpectrum(const std::vector<float>& sampling, Spectrum& out) const
{
    const EIlluminant e = effectiveIlluminant();
    const int code = e ? e.index() : -1;
    switch (code) {
    case 0:
        LUMERIX::utils::builtInSpectrum(0, out);
        break;
    // Illuminant indices and built-in spectrum numbers are not the same: 1 maps to spectrum 2 and
    // 2 to spectrum 1, so the code cannot be passed through directly.
    case 1:
        LUMERIX::utils::builtInSpectrum(2, out);
        break;
    case 2:
        LUMERIX::utils::builtInSpectrum(1, out);
        break;
    case kIlluminantE:
        // The constant spectrum is written straight onto the sampling, which keeps the values at
        // exactly 1 and needs no resampling.
        if (!sampling.empty()) {
            out.wavelengths = sampling;
            out.values.assign(sampling.size(), 1.0f);
            return true;
        }
        // Two end points are enough to describe a constant.
        out.wavelengths = {360.0f, 830.0f};
        out.values = {1.0f, 1.0f};
        return true;
    // Reached with -1 when no illuminant is set, and for indices not listed above. lightSpectrum
    // may be empty, in which case the function returns false.
    default:
        out = lightSpectrum;
        break;
    }
    if (!sampling.empty() && !out.empty()) {
        out.resampleTo(sampling);
    }
    return !out.empty();
}

Spectrum CanonicalSpectralProjectionSpec::illuminantSpectrum(const std::vector<float>& sampling) const
{
    Spectrum s;
    illuminantSpectrum(sampling, s);
    return s;
}

bool CanonicalSpectralProjectionSpec::observerResponse(const std::vector<float>& sampling,
                                                       ReflectanceSpectra& out) const
{
    // -1 stands for no observer and, like the added code 3, leads to the custom response.
    const int code = observer ? observer.index() : -1;
    if (code >= 0 && code < 3) {
        LUMERIX::utils::cieObserverTable[code](out);
    } else {
        out = customResponse;
    }
    if (!sampling.empty() && !out.empty()) {
        out.resampleTo(sampling);
    }
    return !out.empty();
}

ReflectanceSpectra CanonicalSpectralProjectionSpec::observerResponse(const std::vector<float>& sampling) const
{
    ReflectanceSpectra r;
    observerResponse(sampling, r);
    return r;
}

// Multiplies the observer response by the light, wavelength by wavelength. On failure out is left
// empty, so a caller cannot mistake an unweighted response for a finished one.
bool CanonicalSpectralProjectionSpec::effectiveResponse(const std::vector<float>& sampling,
                                                        ReflectanceSpectra& out) const
{
    // Weighting by a constant 1 would change nothing, so the observer response is returned on its
    // own wavelengths and no alignment is needed.
    if (effectiveIlluminant() == illuminantE()) {
        return observerResponse(sampling, out);
    }
    if (!observerResponse(sampling, out)) {
        return false;
    }
    Spectrum light;
    if (!illuminantSpectrum(sampling, light)) {
        out.clear();
        return false;
    }
    // With a sampling both spectra are already on the same wavelengths. Without one each still has
    // those of its source, and they must be brought onto a common set before they can be
    // multiplied.
    if (sampling.empty() && !alignWavelengths(out, light, false)) {
        out.clear();
        return false;
    }
    // weightBy() needs one light value per wavelength of the response.
    if (light.values.size() != out.size() || out.empty()) {
        out.clear();
        return false;
    }
    out.weightBy(light);
    return !out.empty();
}

ReflectanceSpectra CanonicalSpectralProjectionSpec::effectiveResponse(const std::vector<float>& sampling) const
{
    ReflectanceSpectra r;
    effectiveResponse(sampling, r);
    return r;
}

// Scales the response in place, either row by row with the explicit factors or by one common
// factor that makes the elements of the integration matrix sum to the channel count.
void CanonicalSpectralProjectionSpec::normalize(ReflectanceSpectra& response) const
{
    const auto C = static_cast<Eigen::Index>(response.rows());
    if (C == 0) {
        return;
    }
    if (!normalization.empty()) {
        // The second bound matters because finalize() refuses a wrong number of factors but leaves
        // them stored in the object.
        for (Eigen::Index k = 0; k < C && static_cast<std::size_t>(k) < normalization.size(); ++k) {
            response.values.row(k) *= normalization[static_cast<std::size_t>(k)];
        }
        // Explicit factors replace the common scaling; they are not combined with it.
        return;
    }
    const ReflectanceSpectra::Matrix W = response.integrationMatrix(false);
    const float total = W.sum();
    // A response that integrates to nothing cannot be normalised; scaling it
    // by C / 0 would only spread infinities.
    if (!(total != 0.0f) || !std::isfinite(total)) {
        return;
    }
    // With 3 channels and a total of 2.0 the factor is 1.5, after which the total is 3. One factor
    // for all rows keeps the ratios between the channels.
    response.values *= static_cast<float>(C) / total;
}

// Checks the fields first and sets the cache and hash last, so a false return leaves both
// untouched. Refused are a spec without any response, a method without any light, a factor count
// that differs from the channel count, and a response that cannot be weighted.
bool CanonicalSpectralProjectionSpec::finalize()
{
    if (!observer && customResponse.empty()) {
        return false;
    }
    if (method && !illuminant && lightSpectrum.empty()) {
        return false;
    }
    // An empty list is valid and selects the common scaling in normalize().
    if (!normalization.empty() && normalization.size() != channelCount()) {
        return false;
    }
    ReflectanceSpectra eff;
    if (!effectiveResponse({}, eff)) {
        return false;
    }
    effectiveResponseData = std::move(eff);
    // The hash is taken from the unweighted response and the light separately, not from their
    // product. The calls nest: the innermost starts with seed 0 and each result seeds the next, so
    // their order is part of the hash value.
    const ReflectanceSpectra obs = observerResponse({});
    const Spectrum ill = illuminantSpectrum({});
    hash = quantizedHash(ill.values, kValueScale,
                         quantizedHash(ill.wavelengths, kWavelengthScale,
                                       quantizedHash(obs.values, kValueScale,
                                                     quantizedHash(obs.wavelengths, kWavelengthScale, 0))));
    return true;
}

ColorTransformPtr CanonicalSpectralProjectionSpec::fromSpectralTransform(const std::vector<float>& wavelengths,
                                                                         const ColorTransformPtr& then) const
{
    if (effectiveResponseData.empty() || wavelengths.size() < 2) {
        return nullptr;
    }
    // Works on a resampled copy and leaves the cache alone. Normalising has to follow the
    // resampling, because the total it divides by depends on the wavelengths in use.
    ReflectanceSpectra R = effectiveResponseData.resampled(wavelengths);
    normalize(R);
    const ReflectanceSpectra::Matrix W = R.integrationMatrix(false);
    return transformFromMatrixThen(Eigen::MatrixXf(W), then);
}

bool CanonicalSpectralProjectionSpec::isIdentical(const CanonicalSpectralProjectionSpec& other) const
{
    // The hash comes first as a cheap rejection. The rest compares the fields as stored, so a
    // custom response holding the same data as a named observer is not identical to it.
    return hash == other.hash && observer == other.observer && observerParameters == other.observerParameters &&
           customResponse == other.customResponse && method == other.method && illuminant == other.illuminant &&
           lightSpectrum == other.lightSpectrum;
}

// Shared by operator== and isEquivalent(): quantised only chooses between exact and stepwise
// comparison of spectra. Observers and illuminants named on both sides are compared by index,
// without loading their spectra.
bool CanonicalSpectralProjectionSpec::equalSteps(const CanonicalSpectralProjectionSpec& other, bool quantised) const
{
    // Also binding for the quantised comparison: specs whose hashes differ are not equivalent,
    // however close their values are.
    if (hash != other.hash) {
        return false;
    }
    if (effectiveMethod() != other.effectiveMethod()) {
        return false;
    }
    if (observer && other.observer) {
        if (observer != other.observer || observerParameters != other.observerParameters) {
            return false;
        }
    } else {
        // At least one side has no named observer, so the responses themselves decide. A custom
        // response can thus equal a built-in one.
        const ReflectanceSpectra a = observerResponse({});
        const ReflectanceSpectra b = other.observerResponse({});
        if (quantised ? !a.isEquivalent(b, kValueScale, kWavelengthScale) : a != b) {
            return false;
        }
    }
    const EIlluminant ea = effectiveIlluminant();
    const EIlluminant eb = other.effectiveIlluminant();
    // Two named illuminants settle the question here; otherwise the spectra are compared below.
    if (ea && eb) {
        return ea == eb;
    }
    const Spectrum a = illuminantSpectrum({});
    const Spectrum b = other.illuminantSpectrum({});
    return quantised ? a.isEquivalent(b, kValueScale, kWavelengthScale) : a == b;
}

bool CanonicalSpectralProjectionSpec::operator==(const CanonicalSpectralProjectionSpec& other) const
{
    return equalSteps(other, false);
}

bool CanonicalSpectralProjectionSpec::isEquivalent(const CanonicalSpectralProjectionSpec& other) const
{
    return equalSteps(other, true);
}

bool CanonicalSpectralProjectionSpec::isSupportedByFileVersion(const WvfVersion& version, std::wstring* message) const
{
    if (!observerParameters.empty()) {
        if (message) {
            *message = versionText(version) + L" does not support CIE-observer-specific parameters.";
        }
        return false;
    }
    // Only a notice: the message is filled in but the result stays true. Callers must go by the
    // return value, not by whether a message is present.
    if (!normalization.empty() && message) {
        *message = versionText(version) +
                   L" does not support explicit specification of illuminant normalization (as used for reflectance "
                   L"specs with CIE observer).";
    }
    return true;
}

// Observer 0 with no method, hence under illuminant E. Every call returns the same object, which
// lets comparisons succeed on the pointer alone and makes it usable as a shared map key.
CanonicalSpecPtr CanonicalSpectralProjectionSpec::XYZ()
{
    static std::once_flag once;
    static CanonicalSpecPtr spec;
    std::call_once(once, [] {
        spec = std::make_shared<const CanonicalSpectralProjectionSpec>(
            EObserver::fromIndex(0), std::vector<float>{}, ReflectanceSpectra{}, ETristimulusMethod{}, EIlluminant{},
            Spectrum{}, std::vector<float>{});
    });
    return spec;
}

// ----------------------------------------------------------- projection spec

SpectralProjectionSpec::SpectralProjectionSpec(CanonicalSpecPtr c, std::vector<Chromaticity> chroma,
                                               ColorTransformPtr to)
    : canonical(c ? std::move(c) : std::make_shared<const CanonicalSpectralProjectionSpec>()),
      chromaticities(std::move(chroma)),
      toCanonical(std::move(to))
{
    // A null canonical spec has been replaced by an empty one at this point, so init() and the
    // other methods can dereference canonical without a check.
    m_valid = init();
}

SpectralProjectionSpec::SpectralProjectionSpec(CanonicalSpecPtr c, ColorTransformPtr to)
    : SpectralProjectionSpec(std::move(c), {}, std::move(to))
{
}

// Copies the spec into shared ownership, so the argument need not outlive the new object.
SpectralProjectionSpec::SpectralProjectionSpec(const CanonicalSpectralProjectionSpec& c)
    : SpectralProjectionSpec(std::make_shared<const CanonicalSpectralProjectionSpec>(c), {}, nullptr)
{
}

// Leaves toCanonical and its inverse set on success. Chromaticities take precedence over a given
// matrix, which is kept only where it agrees with them; without either the identity is used.
bool SpectralProjectionSpec::init()
{
    if (!chromaticities.empty()) {
        // The four entries are red, green, blue and white, in that order, and they make sense only
        // for three channels.
        if (!canonical->isTrichromatic() || chromaticities.size() != 4) {
            return false;
        }
        LUMERIX::utils::ColorSpaceLinear space;
        space.red = base::Vector2f(chromaticities[0].first, chromaticities[0].second);
        space.green = base::Vector2f(chromaticities[1].first, chromaticities[1].second);
        space.blue = base::Vector2f(chromaticities[2].first, chromaticities[2].second);
        space.white = base::Vector2f(chromaticities[3].first, chromaticities[3].second);
        space.updateMatrix();
        if (canonical->isXyzE() && toCanonical) {
            // A white point written as 0.3333 matches and the matrix is rebuilt from the
            // chromaticities. A white of 1/3 is about 3.3e-5 away, more than the 5e-6 allowed, and
            // goes through the consistency check instead.
            if (near(space.white[0], 0.3333f, 5e-6f) && near(space.white[1], 0.3333f, 5e-6f)) {
                toCanonical.reset();
            } else {
                float m[9];
                bool consistent = toCanonical->getMatrix3x3(m);
                if (consistent) {
                    // The check runs backwards: chromaticities are derived from the given matrix
                    // and compared with the specified ones.
                    LUMERIX::utils::ColorSpaceLinear derived;
                    std::copy(m, m + 9, derived.matrix.m);
                    derived.fromMatrix();
                    consistent = derived == space;
                }
                if (!consistent) {
                    warn("XYZ color matrix of Wvf color spec inconsistent with chromaticity specification. Ignored.");
                    toCanonical.reset();
                }
            }
        } else {
            toCanonical.reset();
        }
        // Covers both a matrix that was dropped above and one that was never given.
        if (!toCanonical) {
            toCanonical = makeTrichromaticTransform(space.matrix.m);
        }
    }
    const std::size_t n = channelCount();
    // The step has to map n channels to n channels, since it is applied in both directions.
    if (toCanonical && (toCanonical->numInputChannels() != n || toCanonical->numOutputChannels() != n)) {
        return false;
    }
    if (!toCanonical) {
        // With an identity in place the inversion below needs no special case.
        toCanonical = std::make_shared<IdentityColorTransform>(n);
    }
    fromCanonical = toCanonical->inverse();
    return fromCanonical != nullptr;
}

bool equalMatrices(const ColorTransformPtr& a, const ColorTransformPtr& b)
{
    // Two null pointers are not equal here; sameOrEqualTransforms() accepts them through its
    // pointer comparison.
    if (!a || !b) {
        return false;
    }
    const Eigen::MatrixXf ma = a->matrix();
    const Eigen::MatrixXf mb = b->matrix();
    // The sizes are checked first because Eigen requires equal dimensions for comparing two
    // matrices.
    return ma.rows() == mb.rows() && ma.cols() == mb.cols() && ma == mb;
}

namespace {

bool sameOrEqualTransforms(const ColorTransformPtr& a, const ColorTransformPtr& b)
{
    return a == b || equalMatrices(a, b);
}

bool approxTransforms(const ColorTransformPtr& a, const ColorTransformPtr& b)
{
    if (a == b) {
        return true;
    }
    if (!a || !b) {
        return false;
    }
    const Eigen::MatrixXf ma = a->matrix();
    const Eigen::MatrixXf mb = b->matrix();
    if (ma.rows() != mb.rows() || ma.cols() != mb.cols()) {
        return false;
    }
    // Relative Frobenius distance. Two matrices near the 3x3 identity have a norm of about 1.73
    // and may differ by about 1.7e-5; using the smaller norm makes the result independent of the
    // argument order.
    return (ma - mb).norm() <= 1e-5f * std::min(ma.norm(), mb.norm());
}

} // namespace

bool SpectralProjectionSpec::isIdentical(const SpectralProjectionSpec& other) const
{
    if (canonical != other.canonical && !canonical->isIdentical(*other.canonical)) {
        return false;
    }
    if (!sameChromaticities(chromaticities, other.chromaticities)) {
        return false;
    }
    return sameOrEqualTransforms(toCanonical, other.toCanonical);
}

bool SpectralProjectionSpec::operator==(const SpectralProjectionSpec& other) const
{
    if (canonical != other.canonical && !(*canonical == *other.canonical)) {
        return false;
    }
    // The counts differ when, for example, one spec was made from four chromaticities and the
    // other from a matrix. They can still be equal, and the transforms decide.
    if (chromaticities.size() != other.chromaticities.size()) {
        if (!toCanonical || !other.toCanonical) {
            return false;
        }
    } else if (!sameChromaticities(chromaticities, other.chromaticities)) {
        return false;
    }
    return sameOrEqualTransforms(toCanonical, other.toCanonical);
}

bool SpectralProjectionSpec::isEquivalent(const SpectralProjectionSpec& other) const
{
    if (canonical != other.canonical && !canonical->isEquivalent(*other.canonical)) {
        return false;
    }
    if (chromaticities.size() == other.chromaticities.size()) {
        for (std::size_t i = 0; i < chromaticities.size(); ++i) {
            if (!near(chromaticities[i].first, other.chromaticities[i].first, 5e-5f) ||
                !near(chromaticities[i].second, other.chromaticities[i].second, 5e-5f)) {
                return false;
            }
        }
        // Four matching chromaticities settle the comparison, and the matrices are not looked at.
        // With none on either side the loop above checks nothing and the transforms decide.
        if (isTrichromatic() && chromaticities.size() == 4) {
            return true;
        }
    } else if (!toCanonical || !other.toCanonical) {
        return false;
    }
    return approxTransforms(toCanonical, other.toCanonical);
}

bool SpectralProjectionSpec::isSupportedByFileVersion(const WvfVersion& version, std::wstring* message) const
{
    if (!canonical->isSupportedByFileVersion(version, message)) {
        return false;
    }
    // Without a real linear step only the canonical part has to be supported.
    if (!toCanonical || isIdentityTransform(toCanonical)) {
        return true;
    }
    if (isTrichromatic()) {
        // A matrix without chromaticities is accepted only on top of observer 0 under illuminant
        // E.
        if (chromaticities.size() == 4 || canonical->isXyzE()) {
            return true;
        }
        if (message) {
            *message = versionText(version) +
                       L" requires the given linear transform to be specified via chromaticities rather than via "
                       L"matrix.";
        }
        return false;
    }
    if (message) {
        *message = versionText(version) + L" does not support linear transforms for non-trichromatic color spaces.";
    }
    return false;
}

ColorTransformPtr SpectralProjectionSpec::fromSpectralTransform(const std::vector<float>& wavelengths) const
{
    if (!fromCanonical) {
        return nullptr;
    }
    // The canonical spec takes spectra to canonical channels, and fromCanonical then takes those
    // to the channels of this spec.
    return canonical->fromSpectralTransform(wavelengths, fromCanonical);
}

ProjectionSpecPtr makeSpectralProjectionSpec(const LUMERIX::utils::ColorSpaceLinear& space, bool withTransform)
{
    std::vector<Chromaticity> chroma = {{space.red[0], space.red[1]},
                                        {space.green[0], space.green[1]},
                                        {space.blue[0], space.blue[1]},
                                        {space.white[0], space.white[1]}};
    // When the matrix is passed along, init() checks it against the chromaticities; when it is
    // not, init() builds it from them.
    ColorTransformPtr to = withTransform ? makeTrichromaticTransform(space.matrix.m) : nullptr;
    return std::make_shared<const SpectralProjectionSpec>(CanonicalSpectralProjectionSpec::XYZ(), std::move(chroma),
                                                          std::move(to));
}

// With no chromaticities init() takes the nine values as they are, provided that the matrix can be
// inverted.
ProjectionSpecPtr makeSpectralProjectionSpecFromMatrix(const float matrix[9])
{
    return std::make_shared<const SpectralProjectionSpec>(CanonicalSpectralProjectionSpec::XYZ(),
                                                          std::vector<Chromaticity>{},
                                                          makeTrichromaticTransform(matrix));
}

ProjectionSpecPtr SpectralProjectionSpec::XYZ_E()
{
    static std::once_flag once;
    static ProjectionSpecPtr spec;
    // Initialising this calls CanonicalSpectralProjectionSpec::XYZ(), which has a once_flag of its
    // own, so the nested call_once does not wait on itself.
    std::call_once(once, [] { spec = makeSpectralProjectionSpec(LUMERIX::utils::ColorSpaceLinear::XYZ_E(), false); });
    return spec;
}

ProjectionSpecPtr SpectralProjectionSpec::sRGB_E()
{
    static std::once_flag once;
    static ProjectionSpecPtr spec;
    std::call_once(once,
                   [] { spec = makeSpectralProjectionSpec(LUMERIX::utils::ColorSpaceLinear::sRGB_E(), false); });
    return spec;
}

ProjectionSpecPtr xyzSpectralProjectionSpec() { return SpectralProjectionSpec::XYZ_E(); }

} // namespace wvf::resource
