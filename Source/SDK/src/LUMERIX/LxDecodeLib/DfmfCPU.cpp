/*
 * Computes colours from reflectance data stored as factor matrices, either for one texel and one
 * pair of directions (eval) or for a whole stored image (computeImage). The full-matrix decoder
 * holds one Y, U and V matrix with a row for each view and light pair, while the per-view decoder
 * holds such a triple for each view with a row for each light. initFromWvf must succeed first, as
 * it fills the counts, sizes, matrices and interpolation tables the other methods read. eval then
 * picks a texel, blends up to three view and three light samples, and converts the YUV sum with
 * the colour transform.
 */
#include <LUMERIX/decode/DfmfCPU.h>

#include <LUMERIX/decode/DecoderRegistry.h>

#include <LUMERIX/utils/core/StringUtils.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <base/Logging.h>

#include <cmath>
#include <exception>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

namespace {

// The planes Y, U and V, and also the step between texels when they are written into an
// interleaved image.
constexpr std::size_t kChannels = 3;
constexpr std::size_t kChromaFactors = 4;

// The texel index along one axis of n texels: the nearest texel, repeating.
std::uint64_t wrapTexel(float coordinate, std::int64_t n)
{
    // NaN or infinity counts as 0, because converting such a value to an integer is undefined.
    double c = std::isfinite(coordinate) ? double(coordinate) : 0.0;
    c -= std::floor(c);
    // With n = 4, a coordinate of 0.9 gives 3.6 + 0.5 = 4.1, hence 4, and the modulo wraps it to
    // texel 0. n must be positive, which the callers test first.
    const auto i = static_cast<std::uint64_t>(c * double(n) + 0.5);
    return i % std::uint64_t(n);
}

// Names match without regard to case. A missing name yields 0, which zeroBasedId rejects because
// ids start at 1.
double parameterOr0(const std::map<std::string, double>& parameters, const char* key)
{
    for (const auto& [name, value] : parameters)
        if (utils::compareIgnoringCase(name, key) == 0)
            return value;
    return 0.0;
}

// A 1-based id in [1, count] as a 0-based index; -1 otherwise.
std::int64_t zeroBasedId(const std::map<std::string, double>& parameters, const char* key, std::uint64_t count)
{
    const double v = parameterOr0(parameters, key);
    // The negated comparison also rejects NaN. With a count of 5, 5.9 is accepted and becomes
    // index 4, while 6.0 is refused.
    if (!(v >= 1.0) || v >= double(count) + 1.0)
        return -1;
    return static_cast<std::int64_t>(v) - 1;
}

// The three table samples around a direction and their blend weights.
struct Cell {
    std::int32_t indices[3];
    float weights[3];
};

void cellOf(const utils::HemisphereLerp<float>& table, const float direction[3], Cell& cell)
{
    float u = 0.0f, v = 0.0f;
    directionToSquare(direction, u, v);
    lerpCell(table, u, v, cell.indices, cell.weights);
}

void finish(const MatFac& mf, const double yuv[3], float* rgb)
{
    const float in[3] = {float(yuv[0]), float(yuv[1]), float(yuv[2])};
    applyColorTransform(mf.colorTransform, in, rgb);
}

// Y, U, V of one angular sample after the luminance encoding.
void decodeSample(float gamma, double& y, double& u, double& v)
{
    // In this encoding Y is stored as a square root and U and V relative to the luminance, so Y
    // must be squared first. Stored values 0.5 and 0.2 become Y = 0.25 and U = 0.2 * 0.25 = 0.05.
    if (gamma == 0.5f) {
        y *= y;
        u *= y;
        v *= y;
    }
}

// A null node fails the cast too and is logged as a wrong type. The callers rely on this test
// before their unchecked static_cast.
bool expectedClass(wvf::WvfRepresentationNode* node, bool dfmf)
{
    const bool ok = dfmf ? dynamic_cast<wvf::WvfDfmfNode*>(node) != nullptr
                         : dynamic_cast<wvf::WvfDpvfNode*>(node) != nullptr;
    if (!ok) {
        BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error)
            << "Corrupt Wvf structure: expected TypeKey "
            << (dfmf ? wvf::WvfDfmfNode::staticTypeKey() : wvf::WvfDpvfNode::staticTypeKey()) << " not found";
    }
    return ok;
}

// Returns false in every case, so a caller can log and refuse in a single return statement.
bool corrupt(const char* kind, const std::string& reason)
{
    BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error) << kind << " corrupt: " << reason;
    return false;
}

} // namespace

// The matrix is stored column by column: elements 0 to 2 are what in[0] adds to the three outputs.
// in and out must not overlap, since out is written while in is still being read.
void applyColorTransform(const MatFacMatrix3& m, const float in[3], float out[3])
{
    for (int j = 0; j < 3; ++j)
        out[j] = in[0] * m[std::size_t(j)] + in[1] * m[std::size_t(3 + j)] + in[2] * m[std::size_t(6 + j)];
}

// ---- Full-matrix factorisation ------------------------------------------------------

DfmfCPU::DfmfCPU() = default;
DfmfCPU::~DfmfCPU() = default;

// Blends up to nine angular samples of one texel. Weights of skipped samples are not shared out
// among the others.
void DfmfCPU::eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
                   const float uv[2])
{
    if (alpha)
        *alpha = 1.0f;
    // An object that was not initialised yields black instead of indexing missing matrices or
    // wrapping on a zero size.
    if (matrices.size() != kChannels || widthPixels <= 0 || heightPixels <= 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    const std::uint64_t x = wrapTexel(uv[0], widthPixels);
    // With flipV the coordinate is negated and wrapped, so 0.25 reads at 0.75.
    const std::uint64_t y = wrapTexel(flipV ? -uv[1] : uv[1], heightPixels);
    std::uint64_t xs = x, ys = y;
    if (!synthLut.empty()) {
        // Output positions beyond the table repeat it.
        const std::uint64_t a = (x / tileWidth) % synthLut.dims[0];
        const std::uint64_t b = (y / tileHeight) % synthLut.dims[1];
        // The table names the stored tile shown at this output tile. With 4 tiles per row, tile 6
        // lies in column 2 and row 1; for a tile width of 64 and x = 70, xs = 2 * 64 + 6 = 134.
        const auto tile = static_cast<std::uint64_t>(synthLut.entries[std::size_t(b * synthLut.dims[0] + a)]);
        xs = (tile % numTilesX) * tileWidth + x % tileWidth;
        ys = (tile / numTilesX) * tileHeight + y % tileHeight;
    }
    const std::size_t t = std::size_t(xs + ys * spatialWidth);

    Cell view{}, light{};
    cellOf(viewLerp, viewDirection, view);
    cellOf(lightLerp, lightDirection, light);
    const btf::MFStore<float>& Y = matrices[0];
    const btf::MFStore<float>& U = matrices[1];
    const btf::MFStore<float>& V = matrices[2];
    double total[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t iv = std::uint64_t(view.indices[i]);
        // A negative index turns into a huge unsigned number, so the one comparison rejects both
        // ends of the range.
        if (view.weights[i] == 0.0f || iv >= viewCount)
            continue;
        double sum[3] = {0.0, 0.0, 0.0};
        for (int j = 0; j < 3; ++j) {
            const std::uint64_t il = std::uint64_t(light.indices[j]);
            if (light.weights[j] == 0.0f || il >= lightCount)
                continue;
            // Lights run fastest within a view: with 10 lights, view 2 and light 3 give row 23.
            // computeImage and the texture builder use the same layout.
            const std::size_t row = std::size_t(iv * lightCount + il);
            double yv = Y.value(row, t, Y.components);
            double uv4 = U.value(row, t, kChromaFactors);
            double vv4 = V.value(row, t, kChromaFactors);
            // Each sample is decoded before it is weighted, because the encoding is not linear and
            // a blend of encoded values would differ.
            decodeSample(gamma, yv, uv4, vv4);
            sum[0] += light.weights[j] * yv;
            sum[1] += light.weights[j] * uv4;
            sum[2] += light.weights[j] * vv4;
        }
        for (int c = 0; c < 3; ++c)
            total[c] += view.weights[i] * sum[c];
    }
    finish(*this, total, rgb);
}

// CameraID and LampID are 1-based and select a single matrix row, so nothing is interpolated. The
// buffers must hold matrices[0].cols texels, with three floats each in rgb.
bool DfmfCPU::computeImage(float* rgb, float* alpha, const std::map<std::string, double>& parameters)
{
    const std::int64_t c = zeroBasedId(parameters, "CameraID", viewCount);
    const std::int64_t l = zeroBasedId(parameters, "LampID", lightCount);
    if (c < 0 || l < 0 || !rgb || matrices.size() != kChannels)
        return false;
    const std::size_t row = std::size_t(std::uint64_t(c) * lightCount + std::uint64_t(l));
    // Each plane starts at its own offset and advances by three floats, which interleaves Y, U and
    // V.
    for (std::size_t i = 0; i < kChannels; ++i)
        matrices[i].reconstructRow(row, rgb + i, i == 0 ? matrices[0].components : kChromaFactors, kChannels);
    if (alpha)
        for (std::uint64_t t = 0; t < matrices[0].cols; ++t)
            alpha[t] = 1.0f;
    return true;
}

// Exceptions from the readers are logged and become false. A refused object may be partly filled
// and should be discarded, as createCPUDecoder does.
bool DfmfCPU::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace, int origin)
{
    if (!expectedClass(node, true))
        return false;
    auto& chunked = static_cast<wvf::WvfChunkedDataNode&>(*node);
    BASE_LOG(*logger, SeverityLevel::info)
        << "Load data for WvfRepresention " << node->name() << " (" << node->typeKey() << ")";
    try {
        if (!CPUDecoder::initFromWvf(node, targetColorSpace, origin))
            return false;
        // The interpolation tables last: a refusal below needs none of them.
        if (!initCommonWithoutTables(chunked, targetColorSpace, origin) || !readDfmfMatrices(chunked, matrices))
            return false;
        if (widthPixels <= 0 || heightPixels <= 0)
            return corrupt("WvfDfmfNode", "no stored image size");
        // Without a synthesis table the stored image is the output image. With one, the stored
        // size below is that of the tile sheet, while widthPixels and heightPixels keep the output
        // size.
        spatialWidth = std::uint64_t(widthPixels);
        spatialHeight = std::uint64_t(heightPixels);
        if (!readSynthesisTable(chunked, false, synthLut))
            return false;
        if (!synthLut.empty()) {
            numTilesX = synthLut.numTilesX;
            numTilesY = synthLut.numTilesY;
            tileWidth = synthLut.tileWidth;
            tileHeight = synthLut.tileHeight;
            spatialWidth = numTilesX * tileWidth;
            spatialHeight = tileHeight * numTilesY;
        }
        // Every texel a position can address must be stored.
        if (spatialWidth * spatialHeight != matrices[0].cols)
            return corrupt("WvfDfmfNode", "the stored image of " + std::to_string(spatialWidth) + " x " +
                                              std::to_string(spatialHeight) + " texels is not the " +
                                              std::to_string(matrices[0].cols) + " texels of the factors");
        return loadInterpolationTables(chunked);
    } catch (const std::exception& e) {
        BASE_LOG(*logger, SeverityLevel::error) << e.what();
    }
    return false;
}

// ---- Per-view factorisation ---------------------------------------------------------

DpvfCPU::DpvfCPU() = default;
DpvfCPU::~DpvfCPU() = default;

void DpvfCPU::eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
                   const float uv[2])
{
    if (alpha)
        *alpha = 1.0f;
    // The empty test is needed as well, since with a view count of 0 the size comparison alone
    // would hold.
    if (matrices.size() != viewCount * kChannels || matrices.empty() || widthPixels <= 0 || heightPixels <= 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    const std::uint64_t x = wrapTexel(uv[0], widthPixels);
    const std::uint64_t y = wrapTexel(flipV ? -uv[1] : uv[1], heightPixels);
    const std::size_t t = std::size_t(y * std::uint64_t(widthPixels) + x);
    Cell view{}, light{};
    cellOf(viewLerp, viewDirection, view);
    cellOf(lightLerp, lightDirection, light);
    double total[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t iv = std::uint64_t(view.indices[i]);
        if (view.weights[i] == 0.0f || iv >= viewCount)
            continue;
        // The matrices lie in triples by view, so view 2 starts at index 6.
        const btf::MFStore<float>* m = &matrices[std::size_t(iv * kChannels)];
        double sum[3] = {0.0, 0.0, 0.0};
        for (int j = 0; j < 3; ++j) {
            const std::uint64_t il = std::uint64_t(light.indices[j]);
            if (light.weights[j] == 0.0f || il >= lightCount)
                continue;
            // The view is already chosen by the matrix, so the light index alone is the row.
            double yv = m[0].value(il, t, m[0].components);
            double uv4 = m[1].value(il, t, m[1].components);
            double vv4 = m[2].value(il, t, m[2].components);
            decodeSample(gamma, yv, uv4, vv4);
            sum[0] += light.weights[j] * yv;
            sum[1] += light.weights[j] * uv4;
            sum[2] += light.weights[j] * vv4;
        }
        for (int c = 0; c < 3; ++c)
            total[c] += view.weights[i] * sum[c];
    }
    finish(*this, total, rgb);
}

bool DpvfCPU::computeImage(float* rgb, float* alpha, const std::map<std::string, double>& parameters)
{
    const std::int64_t c = zeroBasedId(parameters, "CameraID", viewCount);
    const std::int64_t l = zeroBasedId(parameters, "LampID", lightCount);
    if (c < 0 || l < 0 || !rgb || matrices.size() != viewCount * kChannels)
        return false;
    // The camera picks the triple and the lamp picks the row inside it.
    const btf::MFStore<float>* m = &matrices[std::size_t(c) * kChannels];
    for (std::size_t i = 0; i < kChannels; ++i)
        m[i].reconstructRow(std::size_t(l), rgb + i, i == 0 ? m[0].components : kChromaFactors, kChannels);
    if (alpha)
        for (std::uint64_t t = 0; t < m[0].cols; ++t)
            alpha[t] = 1.0f;
    return true;
}

bool DpvfCPU::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace, int origin)
{
    if (!expectedClass(node, false))
        return false;
    auto& chunked = static_cast<wvf::WvfChunkedDataNode&>(*node);
    BASE_LOG(*logger, SeverityLevel::info)
        << "Load data for WvfRepresention " << node->name() << " (" << node->typeKey() << ")";
    try {
        if (!CPUDecoder::initFromWvf(node, targetColorSpace, origin))
            return false;
        // The interpolation tables last: a refusal below needs none of them.
        if (!initCommonWithoutTables(chunked, targetColorSpace, origin) || !readDpvfMatrices(chunked, matrices))
            return false;
        // There is no tile sheet in this variant, so the factors must cover exactly the output
        // image.
        if (widthPixels <= 0 || heightPixels <= 0 ||
            std::uint64_t(widthPixels) * std::uint64_t(heightPixels) != matrices[0].cols)
            return corrupt("WvfDpvfNode", "the stored image size does not match the factors");
        return loadInterpolationTables(chunked);
    } catch (const std::exception& e) {
        BASE_LOG(*logger, SeverityLevel::error) << e.what();
    }
    return false;
}

// Throws if the key is already taken, as registerCreator does.
void registerDfmfCPU(CPUDecoderRegistry& registry)
{
    registry.registerCreator(dfmfRegistryKey(), &createDecoder<CPUDecoderInterface, DfmfCPU>);
}

void registerDpvfCPU(CPUDecoderRegistry& registry)
{
    registry.registerCreator(dpvfRegistryKey(), &createDecoder<CPUDecoderInterface, DpvfCPU>);
}

} // namespace LUMERIX::decode
