/*
 * Derives and holds the way back from colour channels to spectra: a matrix with one spectrum per
 * channel, plus optional direct colour transforms keyed by canonical spec.
 * deriveSpectralReconstructionSpec() fits the matrix to the cached response of a canonical spec,
 * scales it so that a round trip keeps the overall level, and for three-channel specs other than
 * XYZ under E adds a direct transform to XYZ. toSpectralTransform() later resamples the matrix to
 * the wavelengths asked for. A derivation that fails returns an object without the failed part,
 * not null.
 */
#include <Wvf/resource/SpectralReconstructionSpec.h>

#include <Wvf/WvfVersion.h>

#include <LUMERIX/utils/SpectralEstimation.h>
#include <LUMERIX/utils/SpectralSampling.h>

#include <cmath>
#include <mutex>

namespace wvf::resource {

namespace {

// The fit and the sums checked for cancellation run in double; the results go back to float when
// they are stored.
LUMERIX::utils::DenseMatrix toDense(const ReflectanceSpectra::Matrix& m) { return m.cast<double>(); }

// Whether a sum of the elements of a fitted matrix is 0: exactly, or lost in
// the rounding of its elements (a fit of a rank-deficient response sums to 0
// only up to the last bits), or not a number at all.
bool vanishes(double sum, double magnitude)
{
    // With magnitudes summing to 9, a sum up to 9e-9 counts as zero. An all-zero matrix vanishes
    // too, because the bound is inclusive.
    return !std::isfinite(sum) || std::abs(sum) <= 1e-9 * magnitude;
}

} // namespace

ColorTransformPtr SpectralReconstructionSpec::directTransform(const CanonicalSpecPtr& canonical) const
{
    const auto it = directTransforms.find(canonical);
    return it == directTransforms.end() ? nullptr : it->second;
}

void SpectralReconstructionSpec::addDirectTransform(const CanonicalSpecPtr& canonical,
                                                    const ColorTransformPtr& transform, bool replace)
{
    // Null transforms are kept out, which is why hasChannelCount() can dereference every entry
    // added here.
    if (!transform || !canonical) {
        return;
    }
    if (replace) {
        directTransforms[canonical] = transform;
    } else {
        // emplace() leaves an existing entry as it is.
        directTransforms.emplace(canonical, transform);
    }
}

ColorTransformPtr SpectralReconstructionSpec::toSpectralTransform(const std::vector<float>& wavelengths,
                                                                  const ColorTransformPtr& pre) const
{
    if (toSpectral.empty() || wavelengths.empty()) {
        return nullptr;
    }
    const ReflectanceSpectra resampled = toSpectral.resampled(wavelengths);
    // pre is applied first and the spectral matrix after it, so the channels that pre delivers
    // must be those of toSpectral.
    return transformThenMatrix(pre, Eigen::MatrixXf(resampled.values));
}

// Checks the matrix rows and the input side of each direct transform. A spec that holds neither
// fits any n.
bool SpectralReconstructionSpec::hasChannelCount(std::size_t n) const
{
    if (!toSpectral.empty() && toSpectral.rows() != n) {
        return false;
    }
    for (const auto& [key, transform] : directTransforms) {
        if (transform->numInputChannels() != n) {
            return false;
        }
    }
    return true;
}

bool SpectralReconstructionSpec::isSupportedByFileVersion(const WvfVersion& version, std::wstring* errorText) const
{
    if (directTransforms.empty() || hasChannelCount(3)) {
        return true;
    }
    if (errorText) {
        *errorText = L"Wvf " + version.toString(true) +
                     L" does not support direct transform maps for non-trichromatic color spaces.";
    }
    return false;
}

// identical selects how the keys are compared, by stored fields or by effective meaning; matrices
// are compared exactly in both cases.
bool SpectralReconstructionSpec::equals(const SpectralReconstructionSpec& other, bool identical) const
{
    // If both sides are default or empty, their matrices are not compared.
    const bool bothDefaultOrEmpty =
        (isDefault || toSpectral.empty()) && (other.isDefault || other.toSpectral.empty());
    if (!bothDefaultOrEmpty && toSpectral != other.toSpectral) {
        return false;
    }
    // With equal counts, finding every key of one map in the other is enough, and no reverse
    // lookup is needed.
    if (directTransforms.size() != other.directTransforms.size()) {
        return false;
    }
    for (const auto& [key, transform] : directTransforms) {
        const auto it = other.directTransforms.find(key);
        if (it == other.directTransforms.end()) {
            return false;
        }
        // A key found through the ordering of the map must still pass the comparison that was
        // asked for.
        const bool keysMatch = key == it->first || (identical ? key->isIdentical(*it->first) : *key == *it->first);
        if (!keysMatch) {
            return false;
        }
        if (transform != it->second && !equalMatrices(transform, it->second)) {
            return false;
        }
    }
    return true;
}

ReconstructionSpecPtr deriveSpectralReconstructionSpec(const CanonicalSpecPtr& canonical,
                                                       const ReflectanceSpectra& examples, int mode)
{
    auto result = std::make_shared<SpectralReconstructionSpec>();
    if (!canonical || canonical->effectiveResponseData.empty()) {
        return result;
    }
    ReflectanceSpectra R = canonical->effectiveResponseData;
    ReflectanceSpectra E = examples;
    // Zero example spectra, but with wavelengths: the empty set still determines the sampling to
    // which the response is aligned.
    if (E.empty()) {
        E.wavelengths = LUMERIX::utils::spectralSampling(380.0f, 730.0f, 10.0f);
        E.values.resize(0, static_cast<Eigen::Index>(E.wavelengths.size()));
    }
    if (!alignWavelengths(R, E, false) || R.size() < 2) {
        return result;
    }
    // Has to follow the alignment, since the common scale depends on the wavelengths in use.
    canonical->normalize(R);
    const ReflectanceSpectra::Matrix W = R.integrationMatrix(false);
    const LUMERIX::utils::DenseMatrix Wt = toDense(W).transpose();
    const LUMERIX::utils::DenseMatrix X = E.empty() ? LUMERIX::utils::DenseMatrix(0, Wt.cols()) : toDense(E.values);
    LUMERIX::utils::DenseMatrix T = LUMERIX::utils::computeReconstructionMatrix(R.wavelengths, Wt, X, mode);

    // The round trip from channels to a spectrum and back; a perfect fit gives the identity.
    const LUMERIX::utils::DenseMatrix P = T * toDense(W);
    double U = 0.0;
    if (canonical->normalization.empty()) {
        U = P.sum();
    } else {
        // finalize() caches no response when the factor count is wrong, and a spec without one was
        // returned above, so the factors can be indexed by channel.
        const auto& n = canonical->normalization;
        for (Eigen::Index c = 0; c < P.cols(); ++c) {
            double s = 0.0;
            for (Eigen::Index r = 0; r < P.rows(); ++r) {
                s += P(r, c) * n[static_cast<std::size_t>(r)];
            }
            // Undoes the factors, so that an identity P contributes 1 per channel here as well and
            // U again equals the channel count. A zero factor makes U non-finite, and the matrix
            // then stays empty.
            U += s / n[static_cast<std::size_t>(c)];
        }
    }
    // A fit that reconstructs nothing (U = 0) has no scale to correct; a
    // to-spectral matrix of infinities would poison every transform made from
    // it, so the reconstruction stays empty instead.
    const bool scalable = !vanishes(U, P.cwiseAbs().sum()) && U != 0.0;
    if (scalable) {
        // For three channels and U = 2.4 the factor is 1.25, which brings the round-trip sum back
        // to 3.
        T *= static_cast<double>(T.rows()) / U;
        if (T.allFinite()) {
            result->toSpectral.wavelengths = R.wavelengths;
            result->toSpectral.values = T.cast<float>();
        }
    }
    // Marks the built-in choice, which equals() uses to skip the matrix comparison.
    result->isDefault = examples.empty() && mode == 1;

    if (canonical->isTrichromatic() && !canonical->isXyzE()) {
        // Starts again from the cached response on its own wavelengths; this time the examples are
        // resampled to it, not the other way round.
        ReflectanceSpectra Pr = canonical->effectiveResponseData;
        if (!canonical->normalization.empty()) {
            canonical->normalize(Pr);
        }
        LUMERIX::utils::DenseMatrix Xr(0, static_cast<Eigen::Index>(Pr.size()));
        if (!examples.empty()) {
            Xr = toDense(examples.resampled(Pr.wavelengths).values);
        }
        const LUMERIX::utils::DenseMatrix G =
            LUMERIX::utils::computeResponseToXYZMatrix(Pr.wavelengths, toDense(Pr.values), Xr, mode);
        // Elements that sum to 0 give no colour matrix (toColorMatrix3 refuses
        // them); then there is simply no direct transform.
        if (G.rows() == 3 && G.cols() == 3 && G.allFinite() && !vanishes(G.sum(), G.cwiseAbs().sum()) &&
            G.sum() != 0.0) {
            std::array<float, 9> M = toColorMatrix3(G);
            bool ok = true;
            if (canonical->normalization.size() == 3) {
                const auto& n = canonical->normalization;
                // d is the matrix sum with each row weighted by its factor. Scaling by 3 / d
                // brings it to 3: with d = 6 every element is halved.
                double d = 0.0;
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) {
                        d += n[static_cast<std::size_t>(r)] * M[static_cast<std::size_t>(r * 3 + c)];
                    }
                }
                ok = d != 0.0 && std::isfinite(d);
                if (ok) {
                    for (float& m : M) {
                        m = static_cast<float>(m * 3.0 / d);
                    }
                }
            }
            if (ok) {
                result->addDirectTransform(CanonicalSpectralProjectionSpec::XYZ(), makeTrichromaticTransform(M.data()),
                                           true);
            }
        }
    }
    return result;
}

ReconstructionSpecPtr makeSpectralReconstructionSpec(const CanonicalSpecPtr& canonical,
                                                     const ReflectanceSpectra& examples, int mode)
{
    return deriveSpectralReconstructionSpec(canonical, examples, mode);
}

ReconstructionSpecPtr defaultSpectralReconstructionSpec()
{
    static std::once_flag once;
    static ReconstructionSpecPtr spec;
    std::call_once(once, [] { spec = std::make_shared<const SpectralReconstructionSpec>(); });
    return spec;
}

ReconstructionSpecPtr defaultXyzSpectralReconstructionSpec()
{
    static std::once_flag once;
    static ReconstructionSpecPtr spec;
    std::call_once(once, [] {
        // Mode 1 without examples sets isDefault. The XYZ spec is already under E, so no direct
        // transform is added.
        spec = deriveSpectralReconstructionSpec(CanonicalSpectralProjectionSpec::XYZ(), ReflectanceSpectra{}, 1);
    });
    return spec;
}

} // namespace wvf::resource
