/*
 * Reads colour specs and spectra from the nodes of a Wvf file and writes them back. readColorSpec
 * is the centre: it asks the file's cache, otherwise assembles projection, reconstruction and
 * colour matrices from the node, and registers the result under the node's path. Since the cache
 * answers first, a change to a node must drop its entry, which the setters do when asked to
 * invalidate. ColorSpec::writeToFile goes the other way and reuses an equal node where it can. The
 * look-ups at the end find the spec node that applies to a resource.
 */
#include <Wvf/resource/ColorSpecFile.h>
#include "ResourceWarning.h"

#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfBaseNode.h>
#include <Wvf/WvfContainerNodes.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfVersion.h>
#include <LUMERIX/utils/Texture.h>

#include <base/Text/Utf8.h>

#include <base/Logging.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>
#include <stdexcept>

namespace wvf::resource {

namespace {

const char* const kTristimulus = "com.orvex.TristimulusSpec";
const char* const kChromaticities = "com.orvex.Chromaticities";
const char* const kColorMatrices = "com.orvex.ColorMatrices";
const char* const kSpectralSpec = "com.orvex.SpectralSpec";
// Nodes of this name are still found and used, but new ones are created under the name above.
const char* const kLegacySpectralSpec = "SpectralSpec";
const char* const kLightSpectrum = "com.orvex.LightSpectrum";
const char* const kSpectralResponse = "com.orvex.SpectralResponse";
const char* const kToSpectralMatrix = "ToSpectralMatrix";
const char* const kWavelengths = "Wavelengths";
const char* const kData = "Data";

std::string narrow(const std::wstring& text)
{
    std::string out;
    Libraries::Basics::text::encodeUtf8(text, out);
    return out;
}

std::string lower(std::string text)
{
    // Goes through unsigned char because tolower is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Passes a null node on as null, so callers need to test only the result.
WvfRegularNode* regularChild(WvfBaseNode* node, const char* name, bool create)
{
    return node ? node->getOrCreateChildAs<WvfRegularNode>(name, create) : nullptr;
}

// A missing child gives the unset value E(). A missing dataset is read as an empty string and left
// to fromString.
template <class E>
E readName(WvfColorSpecNode* node, const char* dataset)
{
    WvfRegularNode* child = regularChild(node, kTristimulus, false);
    if (!child) {
        return E();
    }
    const std::wstring text = child->readWStringOr(dataset, std::wstring());
    return E::fromString(text);
}

template <class E>
bool writeName(WvfColorSpecNode* node, const char* dataset, E value, bool invalidate)
{
    if (!node) {
        return false;
    }
    // Dropped before the write: readColorSpec would otherwise keep returning the cached spec and
    // never see the new value.
    if (invalidate) {
        invalidateCachedColorSpec(node);
    }
    // An unset value is stored as the absence of the dataset. If there is none to remove, that
    // already is the wanted state and counts as success, and no child is created for it.
    if (!value) {
        WvfRegularNode* child = regularChild(node, kTristimulus, false);
        if (child && child->hasDataset(dataset)) {
            return child->removeDataset(dataset);
        }
        return true;
    }
    WvfRegularNode* child = regularChild(node, kTristimulus, true);
    return child && child->writeWString(dataset, value.name());
}

bool readPair(WvfColorSpecNode* node, const char* dataset, float out[2])
{
    WvfRegularNode* child = regularChild(node, kChromaticities, false);
    return child && child->readFloatArray(dataset, out, 2);
}

// The child must not be null; the callers test it before the first call.
bool writePair(WvfRegularNode* child, const char* dataset, const Chromaticity& c)
{
    const float v[2] = {c.first, c.second};
    const std::uint64_t dims[1] = {2};
    return child->writeFloatArray(dataset, v, 1, dims);
}

// Strictly ascending and finite: the only wavelengths a spectrum can be
// interpolated on.
bool strictlyAscending(const std::vector<float>& w)
{
    for (std::size_t i = 0; i < w.size(); ++i) {
        // The test is written as a negated "greater" and so rejects equal neighbours too: 400, 400
        // fails while 400, 410 passes. An empty list passes.
        if (!std::isfinite(w[i]) || (i > 0 && !(w[i] > w[i - 1]))) {
            return false;
        }
    }
    return true;
}

// Expects a non-null node, and n must be the number of data samples. After a failure w may be
// resized or partly filled, so the callers read into a local vector.
bool readWavelengths(WvfBaseNode* node, std::uint64_t n, std::vector<float>& w)
{
    // Each sample needs its own wavelength. A differing count rejects the spectrum before anything
    // is allocated.
    if (node->datasetElementCount(kWavelengths) != n) {
        return false;
    }
    try {
        w.resize(static_cast<std::size_t>(n));
    } catch (const std::exception&) {
        warn("Spectrum '" + node->path() + "' in Wvf file ignored: too large to be read.");
        return false;
    }
    if (!node->readFloatArray(kWavelengths, w.data(), n)) {
        return false;
    }
    if (!strictlyAscending(w)) {
        warn("Spectrum '" + node->path() + "' in Wvf file ignored: its wavelengths do not ascend strictly.");
        return false;
    }
    return true;
}

} // namespace

// ----------------------------------------------------- colour-spec node access

void invalidateCachedColorSpec(WvfColorSpecNode* node)
{
    if (node && node->file()) {
        node->file()->releaseColorSpecCacheEntry(node->path());
    }
}

EObserver observer(WvfColorSpecNode* node) { return readName<EObserver>(node, "Observer"); }
ETristimulusMethod method(WvfColorSpecNode* node) { return readName<ETristimulusMethod>(node, "Method"); }
EIlluminant illuminant(WvfColorSpecNode* node) { return readName<EIlluminant>(node, "Illuminant"); }

bool setObserver(WvfColorSpecNode* node, EObserver value, bool invalidate)
{
    return writeName(node, "Observer", value, invalidate);
}
bool setMethod(WvfColorSpecNode* node, ETristimulusMethod value, bool invalidate)
{
    return writeName(node, "Method", value, invalidate);
}
bool setIlluminant(WvfColorSpecNode* node, EIlluminant value, bool invalidate)
{
    return writeName(node, "Illuminant", value, invalidate);
}

bool redPrimary(WvfColorSpecNode* node, float out[2]) { return readPair(node, "RedPrimary", out); }
bool greenPrimary(WvfColorSpecNode* node, float out[2]) { return readPair(node, "GreenPrimary", out); }
bool bluePrimary(WvfColorSpecNode* node, float out[2]) { return readPair(node, "BluePrimary", out); }
bool whitePoint(WvfColorSpecNode* node, float out[2]) { return readPair(node, "WhitePoint", out); }

// Red, green and blue in this order. The output is reset at once and filled step by step, so after
// false it can hold a mixture of read values and zeros and must not be used.
bool primaries(WvfColorSpecNode* node, std::vector<Chromaticity>& out)
{
    out.assign(3, Chromaticity{0.0f, 0.0f});
    float v[2];
    if (!redPrimary(node, v)) {
        return false;
    }
    out[0] = {v[0], v[1]};
    if (!greenPrimary(node, v)) {
        return false;
    }
    out[1] = {v[0], v[1]};
    if (!bluePrimary(node, v)) {
        return false;
    }
    out[2] = {v[0], v[1]};
    return true;
}

// Uses the first three entries and ignores further ones. The writes stop at the first failure,
// which leaves the earlier primaries in the file.
bool setPrimaries(WvfColorSpecNode* node, const std::vector<Chromaticity>& rgb, bool invalidate)
{
    if (!node || rgb.size() < 3) {
        return false;
    }
    if (invalidate) {
        invalidateCachedColorSpec(node);
    }
    WvfRegularNode* child = regularChild(node, kChromaticities, true);
    return child && writePair(child, "RedPrimary", rgb[0]) && writePair(child, "GreenPrimary", rgb[1]) &&
           writePair(child, "BluePrimary", rgb[2]);
}

bool setWhitePoint(WvfColorSpecNode* node, const Chromaticity& white, bool invalidate)
{
    if (!node) {
        return false;
    }
    if (invalidate) {
        invalidateCachedColorSpec(node);
    }
    WvfRegularNode* child = regularChild(node, kChromaticities, true);
    return child && writePair(child, "WhitePoint", white);
}

// Returns false also when the child exists but holds no usable matrix, so true means at least one
// entry.
bool colorMatrices(WvfColorSpecNode* node, ColorMatrixMap& out)
{
    out.clear();
    WvfRegularNode* child = regularChild(node, kColorMatrices, false);
    if (!child) {
        return false;
    }
    std::vector<std::string> names;
    child->datasetNames(names, false);
    for (const std::string& name : names) {
        // Only a dataset of exactly nine values is a colour matrix; anything
        // else is skipped rather than read past its end.
        if (child->datasetElementCount(name) != 9) {
            continue;
        }
        std::array<float, 9> m{};
        if (child->readFloatArray(name, m.data(), 9)) {
            out[name] = m;
        }
    }
    return !out.empty();
}

bool setColorMatrix(WvfColorSpecNode* node, const std::string& name, const float m[9], bool replace, bool invalidate)
{
    if (!node) {
        return false;
    }
    if (invalidate) {
        invalidateCachedColorSpec(node);
    }
    WvfRegularNode* child = regularChild(node, kColorMatrices, true);
    if (!child) {
        return false;
    }
    // An existing matrix is removed before the new one is written. Without replace it stays and
    // the call fails, though a requested invalidation has already taken place by then.
    if (child->hasDataset(name)) {
        if (!replace || !child->removeDataset(name)) {
            return false;
        }
    }
    const std::uint64_t dims[2] = {3, 3};
    return child->writeFloatArray(name, m, 2, dims);
}

// The current name is tried first and the older one second. A new node is created only if neither
// exists, so a node keeps its older child instead of getting a second one beside it.
WvfSpectralSpecNode* spectralSpec(WvfColorSpecNode* node, bool create)
{
    if (!node) {
        return nullptr;
    }
    if (auto* s = node->getChildAs<WvfSpectralSpecNode>(kSpectralSpec)) {
        return s;
    }
    if (auto* s = node->getChildAs<WvfSpectralSpecNode>(kLegacySpectralSpec)) {
        return s;
    }
    return create ? node->getOrCreateChildAs<WvfSpectralSpecNode>(kSpectralSpec, true) : nullptr;
}

WvfSpectrumArrayNode* toSpectralMatrix(WvfColorSpecNode* node, bool create)
{
    return node ? node->getOrCreateChildAs<WvfSpectrumArrayNode>(kToSpectralMatrix, create) : nullptr;
}

WvfSpectrumNode* lightSpectrum(WvfSpectralSpecNode* node, bool create)
{
    return node ? node->getOrCreateChildAs<WvfSpectrumNode>(kLightSpectrum, create) : nullptr;
}

WvfSpectrumArrayNode* spectralResponse(WvfSpectralSpecNode* node, bool create)
{
    return node ? node->getOrCreateChildAs<WvfSpectrumArrayNode>(kSpectralResponse, create) : nullptr;
}

// --------------------------------------------------------- spectrum datasets

Spectrum readSpectrum(WvfBaseNode* node)
{
    Spectrum s;
    if (!node) {
        return s;
    }
    // The data decide the sample count; readWavelengths then demands the same count.
    const std::uint64_t n = node->datasetElementCount(kData);
    if (n == 0) {
        return s;
    }
    std::vector<float> w;
    std::vector<float> v;
    if (!readWavelengths(node, n, w)) {
        return s;
    }
    try {
        v.resize(static_cast<std::size_t>(n));
    } catch (const std::exception&) {
        warn("Spectrum '" + node->path() + "' in Wvf file ignored: too large to be read.");
        return s;
    }
    if (!node->readFloatArray(kData, v.data(), n)) {
        return s;
    }
    // The result is filled only after both reads succeeded, so callers see either a complete
    // spectrum or an empty one.
    s.wavelengths = std::move(w);
    s.values = std::move(v);
    return s;
}

// Expects a matrix with one spectrum per row: a shape of {3, 31} means three spectra of 31 samples
// on a common grid. Any failure gives an empty set.
ReflectanceSpectra readReflectanceSpectra(WvfBaseNode* node)
{
    ReflectanceSpectra r;
    if (!node) {
        return r;
    }
    const std::vector<std::uint64_t> shape = node->datasetShape(kData);
    if (shape.size() != 2 || shape[0] == 0 || shape[1] == 0) {
        return r;
    }
    const std::uint64_t rows = shape[0];
    const std::uint64_t n = shape[1];
    // The extents come from the file: a sparse dataset may claim more
    // elements than any buffer (or than an index) can hold.
    constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 40;
    // Dividing avoids an overflow in the product: 2^33 rows of 2^33 samples would wrap to 0 in 64
    // bits and pass a plain comparison. n is not zero here, as the shape was checked above.
    if (n > kMaxElements || rows > kMaxElements / n) {
        warn("Spectra '" + node->path() + "' in Wvf file ignored: too large to be read.");
        return r;
    }
    std::vector<float> w;
    // The wavelengths come first, so a bad grid is refused before the much larger matrix is
    // allocated.
    if (!readWavelengths(node, n, w)) {
        return r;
    }
    ReflectanceSpectra read;
    try {
        read.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc&) {
        warn("Spectra '" + node->path() + "' in Wvf file ignored: too large to be read.");
        return r;
    }
    if (!node->readFloatArray(kData, read.values.data(), rows * n)) {
        return r;
    }
    read.wavelengths = std::move(w);
    return read;
}

// Accepts a null node and returns false, as do the two writers below.
bool writeWavelengths(WvfBaseNode* node, const float* values, std::size_t n)
{
    const std::uint64_t dims[1] = {n};
    return node && node->writeFloatArray(kWavelengths, values, 1, dims);
}

bool writeSpectrumValues(WvfBaseNode* node, const float* values, std::size_t n)
{
    const std::uint64_t dims[1] = {n};
    return node && node->writeFloatArray(kData, values, 1, dims);
}

bool writeSpectraValues(WvfBaseNode* node, const float* values, std::size_t rows, std::size_t n)
{
    const std::uint64_t dims[2] = {rows, n};
    return node && node->writeFloatArray(kData, values, 2, dims);
}

bool readSpectrumResource(WvfBaseNode* node, ColorSpecPtr& spec, std::vector<LUMERIX::utils::Texture<float>>& textures,
                          ReflectanceSpectra* examples)
{
    if (!node) {
        return false;
    }
    Spectrum S = readSpectrum(node);
    // The caller's spec is filled in when it is null and stays set even if the projection then
    // fails.
    if (!spec) {
        spec = makeXyzColorSpec();
    }
    std::vector<float> values;
    if (!projectSpectrum(S, spec, values)) {
        return false;
    }
    // The result is a single texture of one pixel with one channel per projected value.
    textures.resize(1);
    textures[0].resize(1, 1, 1, values.size());
    std::copy(values.begin(), values.end(), textures[0].data());
    if (examples) {
        if (!examples->empty()) {
            // Aligning comes after the projection, because it may change S. The spectrum joins the
            // examples only if its sample count then matches theirs; an empty set starts with this
            // spectrum instead.
            alignWavelengths(*examples, S, false);
            if (S.values.size() == examples->size()) {
                examples->appendRow(S.values);
            }
        } else {
            *examples = ReflectanceSpectra(S);
        }
    }
    return true;
}

// ------------------------------------------------------------ reading specs

CanonicalSpecPtr readCanonicalSpectralProjectionSpec(WvfColorSpecNode* node)
{
    if (!node) {
        return nullptr;
    }
    // Starts as a mutable object so that the fields can be set one by one; the defaults depend on
    // the spectra, which are therefore read first.
    auto spec = std::make_shared<CanonicalSpectralProjectionSpec>();
    if (WvfSpectralSpecNode* s = spectralSpec(node, false)) {
        spec->customResponse = readReflectanceSpectra(spectralResponse(s, false));
        spec->lightSpectrum = readSpectrum(lightSpectrum(s, false));
    }
    spec->observer = observer(node);
    // A spec with neither an observer nor its own response falls back to the first observer. With
    // a custom response the observer stays unset.
    if (!spec->observer && spec->customResponse.empty()) {
        spec->observer = EObserver::fromIndex(0);
    }
    spec->method = method(node);
    // A light spectrum implies the first method when none is stored.
    // CanonicalSpectralProjectionSpec::writeToNode relies on this and leaves that method out.
    if (!spec->method && !spec->lightSpectrum.empty()) {
        spec->method = ETristimulusMethod::fromIndex(0);
    }
    // The illuminant is read only when there is a method; a stored one is otherwise passed over.
    if (spec->method) {
        spec->illuminant = illuminant(node);
    }
    // Runs last, once all fields are set. A failure is only reported: the spec is still returned,
    // so non-null does not mean valid.
    if (!spec->finalize()) {
        warn("Invalid or incompatible color spec '" + node->name() +
             "' encountered in Wvf file: Could not derive a valid (canonical) spectral projection.");
    }
    return spec;
}

ProjectionSpecPtr readSpectralProjectionSpec(WvfColorSpecNode* node, const ColorTransformPtr& xyzTransform)
{
    CanonicalSpecPtr canonical = readCanonicalSpectralProjectionSpec(node);
    if (!canonical) {
        return nullptr;
    }
    float white[2];
    const bool hasWhite = whitePoint(node, white);
    std::vector<Chromaticity> chroma;
    if (canonical->isTrichromatic()) {
        std::vector<Chromaticity> rgb;
        const bool hasPrimaries = primaries(node, rgb);
        // The list ends up as red, green, blue, white or stays empty.
        // SpectralProjectionSpec::writeToNode tests for exactly these four entries.
        if (hasPrimaries && hasWhite) {
            chroma = rgb;
            chroma.emplace_back(white[0], white[1]);
        } else if (hasPrimaries != hasWhite) {
            warn("Wvf color spec '" + node->name() +
                 "': Incomplete chromaticities specification encountered (both primaries and white point must be "
                 "given). Ignored.");
        }
    } else if (hasWhite) {
        warn("Wvf color spec '" + node->name() +
             "': Specification of chromaticities not supported for non-trichromatic color spaces. Ignored.");
    }
    // A stored XYZ matrix can be this spec's own transform only if its canonical space is XYZ with
    // illuminant E. For other spaces readColorSpec adds the matrix as a direct transform.
    ColorTransformPtr to = canonical->isXyzE() ? xyzTransform : nullptr;
    auto spec = std::make_shared<const SpectralProjectionSpec>(canonical, std::move(chroma), std::move(to));
    if (!spec->isValid()) {
        warn("Invalid or incompatible color spec '" + node->name() +
             "' encountered in Wvf file: Could not derive a valid spectral projection.");
    }
    return spec;
}

namespace {

bool isSystemName(const std::string& name)
{
    const std::string l = lower(name);
    return l == "system" || l == "crgb" || l == "ccrgb";
}

// Compares the colour spaces that follow from the matrices instead of the nine numbers.
bool sameSpaceOfMatrices(const float a[9], const float b[9])
{
    LUMERIX::utils::ColorSpaceLinear sa;
    LUMERIX::utils::ColorSpaceLinear sb;
    std::copy(a, a + 9, sa.matrix.m);
    std::copy(b, b + 9, sb.matrix.m);
    sa.fromMatrix();
    sb.fromMatrix();
    return sa == sb;
}

} // namespace

// The first definition sets the transform, and later ones are only checked against it. A
// contradiction is reported and ignored, so the order of the calls decides which matrix counts.
void applyColorMatrixDefinition(ColorTransformPtr& xyz, ColorTransformPtr& system, const std::string& name,
                                const std::array<float, 9>& matrix, const std::string& prefix)
{
    // A copy, because the values are restated relative to XYZ below.
    std::array<float, 9> M = matrix;
    if (isSystemName(name)) {
        if (!system) {
            system = makeTrichromaticTransform(M.data());
            return;
        }
        float s[9];
        // System matrices must agree exactly; there is no comparison by colour space as for XYZ.
        if (!system->getMatrix3x3(s) || !std::equal(s, s + 9, M.begin())) {
            warn(prefix + "Color matrix '" + name + "': Inconsistent redefinition of system color matrix. Ignored.");
        }
        return;
    }
    if (lower(name) != "xyz") {
        LUMERIX::utils::ColorSpaceLinear space;
        if (!LUMERIX::utils::ColorSpaceLinear::parse(name, space, true)) {
            warn(prefix + "Color matrix name '" + name + "' unknown. Ignored.");
            return;
        }
        // A matrix to another known space is multiplied by that space's own matrix, so that all
        // definitions can be compared as matrices to XYZ.
        if (space != LUMERIX::utils::ColorSpaceLinear::XYZ_E()) {
            base::Matrix33f a;
            std::copy(M.begin(), M.end(), a.m);
            base::Matrix33f p;
            LUMERIX::utils::multiply3x3(p, a, space.matrix);
            std::copy(p.m, p.m + 9, M.begin());
        }
    }
    if (!xyz) {
        xyz = makeTrichromaticTransform(M.data());
        return;
    }
    float x[9];
    if (!xyz->getMatrix3x3(x)) {
        warn(prefix + "Color matrix '" + name + "': Inconsistent definition w.r.t. XYZ color matrix. Ignored.");
    } else if (!std::equal(x, x + 9, M.begin()) && !sameSpaceOfMatrices(x, M.data())) {
        warn(prefix + "Color matrix '" + name + "': Inconsistent definition w.r.t. XYZ color matrix. Ignored.");
    }
}

void readColorMatrices(ColorTransformPtr& xyz, ColorTransformPtr& system, const ColorMatrixMap& matrices,
                       const std::string& prefix)
{
    xyz.reset();
    system.reset();
    // XYZ goes first so that it becomes the reference. In plain map order a name starting with A
    // would come before it and set the transform.
    const auto first = matrices.find("XYZ");
    if (first != matrices.end()) {
        applyColorMatrixDefinition(xyz, system, first->first, first->second, prefix);
    }
    // std::map orders its names by bytes already.
    for (const auto& [name, m] : matrices) {
        if (name != "XYZ") {
            applyColorMatrixDefinition(xyz, system, name, m, prefix);
        }
    }
}

// A node without the matrix gives a spec with empty to-spectral data, not null; null comes back
// only for a null node.
ReconstructionSpecPtr readSpectralReconstructionSpec(WvfColorSpecNode* node)
{
    if (!node) {
        return nullptr;
    }
    return std::make_shared<const SpectralReconstructionSpec>(readReflectanceSpectra(toSpectralMatrix(node, false)));
}

namespace {

// Complete means that the spec has response data, transforms in both directions and to-spectral
// data.
bool isIncomplete(const ColorSpec& spec)
{
    const SpectralProjectionSpec& p = *spec.projection();
    return p.canonical->effectiveResponseData.empty() || !p.toCanonical || !p.fromCanonical ||
           spec.reconstruction()->toSpectral.empty();
}

} // namespace

// A cached entry is returned without looking at the node again. If the caller needs a complete
// spec and the entry is not one, an adapted copy replaces it under the same path.
ColorSpecPtr readColorSpec(WvfFile* file, const std::string& path, WvfColorSpecNode* node, bool complete)
{
    if (!file) {
        return nullptr;
    }
    if (auto entry = std::dynamic_pointer_cast<const ColorSpec>(file->findColorSpecCacheEntry(path))) {
        if (complete && isIncomplete(*entry)) {
            ColorSpecPtr adapted = entry->adaptedTo();
            adapted->registerInFile(file, path);
            return adapted;
        }
        return entry;
    }
    if (!node) {
        node = dynamic_cast<WvfColorSpecNode*>(file->findNode(path));
        if (!node) {
            return nullptr;
        }
    }
    const std::string nodeName = node->name();
    // Cuts the name at the first underscore, which removes the suffix that ColorSpec::writeToFile
    // adds to avoid clashes: "sRGB_2" gives "sRGB".
    const std::string name = nodeName.substr(0, nodeName.find('_'));
    ColorTransformPtr X;
    ColorTransformPtr Y;
    ColorMatrixMap matrices;
    if (colorMatrices(node, matrices)) {
        readColorMatrices(X, Y, matrices, "Wvf color spec '" + nodeName + "': ");
    }
    ProjectionSpecPtr P = readSpectralProjectionSpec(node, X);
    ReconstructionSpecPtr R = readSpectralReconstructionSpec(node);
    if (!P || !R) {
        return nullptr;
    }
    const std::size_t K = P->channelCount();
    // Copied because R is const, while a direct transform may still be added below.
    auto R2 = std::make_shared<SpectralReconstructionSpec>(*R);
    // The to-spectral matrix must fit the channel count of the projection. If it does not, it is
    // discarded and the spec goes on with an empty reconstruction.
    if (!R2->hasChannelCount(K)) {
        warn("Invalid color spec '" + nodeName +
             "' encountered in Wvf file: Mismatch between number of primaries and size of to-spectral matrix.");
        R2 = std::make_shared<SpectralReconstructionSpec>();
    }
    if (P->isTrichromatic() && P->fromCanonical) {
        if (X && !P->canonical->isXyzE()) {
            // Goes from the canonical space back to the channels and then by the stored matrix to
            // XYZ. ColorSpec::transformTo can then use the file's matrix instead of computing
            // through spectra.
            R2->addDirectTransform(CanonicalSpectralProjectionSpec::XYZ(), concatenate(P->fromCanonical, X), true);
        }
        if (Y && !isIdentityTransform(Y)) {
            warn("Wvf color spec '" + nodeName +
                 "': Unexpected system color matrix encountered (target color space unknown). Ignored.");
        }
    }
    ColorSpecPtr C = ColorSpec::create(name, P, R2);
    // Completed before it is registered, so the cache receives the final object.
    if (complete && isIncomplete(*C)) {
        C = C->adaptedTo();
    }
    C->registerInFile(file, path);
    return C;
}

// ---------------------------------------------------------------- writing

bool CanonicalSpectralProjectionSpec::writeToNode(WvfColorSpecNode* node, bool invalidate) const
{
    if (!node) {
        return false;
    }
    if (invalidate) {
        invalidateCachedColorSpec(node);
    }
    // A rewritten node must read back as this spec: what it held of another
    // spec (a custom response, a light spectrum) goes first.
    if (WvfSpectralSpecNode* s = spectralSpec(node, false)) {
        if (customResponse.empty() && s->hasChild(kSpectralResponse)) {
            s->removeChild(kSpectralResponse);
        }
        if (lightSpectrum.empty() && s->hasChild(kLightSpectrum)) {
            s->removeChild(kLightSpectrum);
        }
    }
    // Invalidation was dealt with above, so the setters are called without it.
    if (!setObserver(node, observer, false)) {
        return false;
    }
    if (!customResponse.empty()) {
        WvfSpectrumArrayNode* r = spectralResponse(spectralSpec(node, true), true);
        if (!r || !writeWavelengths(r, customResponse.wavelengths.data(), customResponse.size()) ||
            !writeSpectraValues(r, customResponse.values.data(), customResponse.rows(), customResponse.size())) {
            return false;
        }
    }
    // The first method together with a light spectrum is what reading assumes anyway, so it is
    // stored as unset. Without a light spectrum it has to be written, or it would be read back as
    // no method.
    const bool defaultMethod = method == ETristimulusMethod::fromIndex(0) && !lightSpectrum.empty();
    if (!setMethod(node, defaultMethod ? ETristimulusMethod() : method, false) ||
        !setIlluminant(node, illuminant, false)) {
        return false;
    }
    if (!lightSpectrum.empty()) {
        // The qualification is needed because the member lightSpectrum hides the function of that
        // name.
        WvfSpectrumNode* l = resource::lightSpectrum(spectralSpec(node, true), true);
        if (!l || !writeWavelengths(l, lightSpectrum.wavelengths.data(), lightSpectrum.size()) ||
            !writeSpectrumValues(l, lightSpectrum.values.data(), lightSpectrum.values.size())) {
            return false;
        }
    }
    return true;
}

bool SpectralProjectionSpec::writeToNode(WvfColorSpecNode* node, bool invalidate) const
{
    // This call also rejects a null node, so node can be used freely below.
    if (!canonical->writeToNode(node, invalidate)) {
        return false;
    }
    // The colour matrices of a spec written before would redefine this one's
    // transform on reading; only an "XYZ" matrix is ever written (by the file
    // writer, from this spec), so every other goes.
    if (WvfRegularNode* mats = node->getChildAs<WvfRegularNode>(kColorMatrices)) {
        for (const std::string& n : mats->datasetNames(false)) {
            if (n != "XYZ") {
                mats->removeDataset(n);
            }
        }
    }
    // Chromaticities are written only as the full set of four. Older ones are removed otherwise,
    // since reading would attach them to this spec.
    const bool withChromaticities = isTrichromatic() && chromaticities.size() == 4;
    if (!withChromaticities && node->hasChild(kChromaticities)) {
        node->removeChild(kChromaticities);
    }
    if (withChromaticities) {
        return setPrimaries(node, {chromaticities[0], chromaticities[1], chromaticities[2]}, false) &&
               setWhitePoint(node, chromaticities[3], false);
    }
    return true;
}

bool SpectralReconstructionSpec::write(WvfColorSpecNode* node, bool invalidate) const
{
    if (!node) {
        return false;
    }
    if (invalidate) {
        invalidateCachedColorSpec(node);
    }
    // Empty or default data are not stored, and a matrix left by another spec is removed. On
    // reading, the data are then empty and are derived when a complete spec is asked for.
    if (toSpectral.empty() || isDefault) {
        if (node->hasChild(kToSpectralMatrix)) {
            node->removeChild(kToSpectralMatrix);
        }
        return true;
    }
    WvfSpectrumArrayNode* m = toSpectralMatrix(node, true);
    return m && writeWavelengths(m, toSpectral.wavelengths.data(), toSpectral.size()) &&
           writeSpectraValues(m, toSpectral.values.data(), toSpectral.rows(), toSpectral.size());
}

// Returns the node that holds this spec, or null on failure. It looks for a node already
// registered for this spec, then for an equal one under its name or a numbered variant, and
// otherwise creates a new one.
WvfColorSpecNode* ColorSpec::writeToFile(WvfFile* file, const WvfVersion& version) const
{
    if (!file) {
        return nullptr;
    }
    // The owner is only compared, never followed: a spec whose file was
    // destroyed is detached and so never taken for cached in a new file.
    if (cacheFile() == file) {
        auto* cached = dynamic_cast<WvfColorSpecNode*>(file->findNode(cachePath()));
        // A node can be reused only if its version is not newer than the requested one, which
        // might not cover its content.
        if (cached && !(version < cached->version())) {
            return cached;
        }
    }
    std::wstring message;
    if (!isSupportedByFileVersion(version, &message)) {
        warn("Color spec '" + m_name + "' not written to Wvf file: " + narrow(message));
        return nullptr;
    }
    WvfColorSpecCollectionNode* collection = file->colorSpecs(true);
    if (!collection) {
        return nullptr;
    }
    // Shared by new and reused nodes. It does not invalidate the cache, because registerInFile
    // puts this spec in as the entry afterwards.
    auto writeContent = [&](WvfColorSpecNode* node) {
        if (!m_projection->writeToNode(node, false) || !m_reconstruction->write(node, false)) {
            return false;
        }
        float m[9];
        // The matrix is stored whenever the spec has one. If not, a matrix left from earlier
        // content is removed, as it would be read as part of this spec.
        if (xyzMatrix(m)) {
            return setColorMatrix(node, "XYZ", m, true, false);
        }
        if (WvfRegularNode* mats = node->getChildAs<WvfRegularNode>(kColorMatrices)) {
            mats->removeDataset("XYZ");
        }
        return true;
    };
    std::string candidate = m_name;
    // Tries the plain name, then name_1, name_2 and so on. The loop ends at a free name or at an
    // equal spec; a node of another type also counts as taken.
    for (int k = 1;; ++k) {
        WvfBaseNode* existing = collection->getChild(candidate);
        auto* node = dynamic_cast<WvfColorSpecNode*>(existing);
        if (!existing) {
            node = collection->createChildAs<WvfColorSpecNode>(candidate, false);
            if (!node) {
                return nullptr;
            }
            node->setVersion(version, false, false);
            if (!writeContent(node)) {
                return nullptr;
            }
            registerInFile(file, node->path());
            return node;
        }
        if (node && !(version < node->version())) {
            const ColorSpecPtr read = getColorSpec(node, false);
            if (read && *read == *this) {
                // Equal but not identical specs share the node, whose content is then brought to
                // this spec exactly.
                if (!read->isIdentical(*this) && !writeContent(node)) {
                    return nullptr;
                }
                registerInFile(file, node->path());
                return node;
            }
        }
        candidate = m_name + "_" + std::to_string(k);
    }
}

// ---------------------------------------------------- look-ups on resources

WvfColorSpecNode* colorSpecByName(WvfBaseNode* node)
{
    if (!node || !node->file()) {
        return nullptr;
    }
    WvfColorSpecCollectionNode* collection = node->file()->findColorSpecs();
    if (!collection || !node->hasDataset("RColorSpec")) {
        return nullptr;
    }
    const std::string name = node->readStringOr("RColorSpec", std::string());
    if (name.empty()) {
        return nullptr;
    }
    return collection->getChildAs<WvfColorSpecNode>(name);
}

// Walks from the resource up through its parents as long as they are resources, so the nearest
// definition wins. At each level a direct reference goes before a name.
WvfColorSpecNode* ownColorSpecNode(WvfBaseNode* resource)
{
    for (WvfBaseNode* n = resource; n;) {
        if (auto* spec = dynamic_cast<WvfColorSpecNode*>(n->referencedNode("ColorSpec", std::string()))) {
            return spec;
        }
        if (WvfColorSpecNode* spec = colorSpecByName(n)) {
            return spec;
        }
        WvfBaseNode* parent = n->parent();
        n = parent && parent->isResource() ? parent : nullptr;
    }
    return nullptr;
}

WvfColorSpecNode* legacyColorSpecNode(WvfBaseNode* resource)
{
    auto* r = dynamic_cast<WvfResourceNode*>(resource);
    if (!r) {
        return nullptr;
    }
    // The representation info may be null; colorSpecByName handles that.
    return colorSpecByName(r->legacyRepresentationInfo());
}

// The resource's own chain goes first, and the legacy information is asked only if that finds
// nothing and the caller permits it.
WvfColorSpecNode* colorSpecNode(WvfBaseNode* resource, bool noLegacy)
{
    if (WvfColorSpecNode* spec = ownColorSpecNode(resource)) {
        return spec;
    }
    return noLegacy ? nullptr : legacyColorSpecNode(resource);
}

} // namespace wvf::resource

namespace wvf {

// Works only for a node that belongs to a file, since the cache lives there. Repeated calls for
// one node share the cached spec until its entry is released or replaced.
resource::ColorSpecPtr getColorSpec(WvfColorSpecNode* node, bool complete)
{
    if (!node || !node->file()) {
        return nullptr;
    }
    return resource::readColorSpec(node->file(), node->path(), node, complete);
}

} // namespace wvf
