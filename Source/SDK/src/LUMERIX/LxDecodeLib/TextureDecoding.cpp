#include <LUMERIX/decode/TextureDecoding.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Error.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorSpecFile.h>
#include <Wvf/resource/ColorTransform.h>
#include <Wvf/resource/SpectralProjectionSpec.h>
#include <base/Logging.h>

#include <cstdio>
#include <utility>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

TextureDecoder::TextureDecoder() = default;
TextureDecoder::~TextureDecoder() = default;

std::shared_ptr<const wvf::resource::ColorSpec> TextureDecoder::getTargetColorSpec()
{
    return parseTargetColorSpace(*this);
}

bool TextureDecoder::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin,
                                 int target)
{
    // Stored before anything can fail, so a failed decoder still tells what
    // it was made for.
    targetSystem = target;
    if (!node)
        return false;
    BASE_LOG(*logger, SeverityLevel::info)
        << "Creating texture decoder for Wvf representation " << node->name() << ": "
        << node->representationClass().name() << L" (" << node->representationDescription() << L")";
    const int sizePixels[2] = {node->widthPixels(), node->heightPixels()};
    const float sizeMM[2] = {node->widthMM(), node->heightMM()};
    return checkTextureOrigin(*this, sizePixels, sizeMM, nullptr, colorSpace, origin);
}

bool TextureDecoder::initFromCPUDecoder(wvf::WvfRepresentationNode*, wvf::decoding::v1_5::detail::CPUDecoderInterface*,
                                        int)
{
    return false;
}

bool TextureDecoder::initFromRepresentationItem(const wvf::resource::WvfRepresentationItem*, const std::string&, int,
                                                int)
{
    return false;
}

bool checkTextureOrigin(DecoderBase& decoder, const int sizePixels[2], const float sizeMM[2],
                        std::shared_ptr<const wvf::resource::ColorSpec> spec, const std::string& colorSpace,
                        int origin)
{
    if (origin == -1) {
        BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error) << "Invalid value for texture origin argument";
        return false;
    }
    decoder.widthPixels = sizePixels[0];
    decoder.heightPixels = sizePixels[1];
    decoder.widthMM = sizeMM[0];
    decoder.heightMM = sizeMM[1];
    decoder.colorChannels = 3;
    decoder.targetColorSpec = std::move(spec);
    decoder.targetColorSpace = colorSpace;
    decoder.textureOrigin = origin;
    return true;
}

namespace {

void logUnsupportedTarget(const std::string& text)
{
    BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error)
        << "Invalid/unsupported target color space string '" << text << "'";
}

} // namespace

std::shared_ptr<const wvf::resource::ColorSpec> parseTargetColorSpace(const DecoderBase& decoder)
{
    if (decoder.targetColorSpec)
        return decoder.targetColorSpec;
    utils::ColorSpaceLinear space;
    if (!utils::ColorSpaceLinear::parse(decoder.targetColorSpace, space, false)) {
        logUnsupportedTarget(decoder.targetColorSpace);
        return nullptr;
    }
    // Named "custom" whatever space it describes: it is the caller's target,
    // not a colour spec of the file.
    const wvf::resource::ColorSpecPtr made = wvf::resource::makeColorSpecFromColorSpace(space, false, "custom");
    return wvf::resource::ColorSpec::create("custom", made->projection(), made->reconstruction());
}

float directionIndexToScalar(int index)
{
    const float f = static_cast<float>(index);
    // Every float that an int converts to lies within the int range except
    // 2^31, which only INT_MAX rounds to; compare in 64 bits so that case
    // is refused instead of overflowing.
    const long long back = static_cast<long long>(f);
    if (back != index) {
        char text[160];
        std::snprintf(text, sizeof text, "Conversion from direction index to Scalar failed: %i <> %lli (%f)", index,
                      back, static_cast<double>(f));
        LX_THROW_RUNTIME_ERROR(text);
    }
    return f;
}

namespace {

using Lerp = utils::HemisphereLerp<float>;

// One grid row of the table as index and weight triples (n x 3 floats each):
// the cells the row covers take their record, the others 0 and 0; a table
// without rows gives indices 0 and weights 1/3 everywhere.
void expandRow(const Lerp& table, int n, int y, float* indices, float* weights)
{
    const auto& rows = table.rows();
    const std::size_t cells = static_cast<std::size_t>(n) * 3;
    if (rows.empty()) {
        for (std::size_t k = 0; k < cells; ++k) {
            indices[k] = 0.0f;
            weights[k] = 1.0f / 3.0f;
        }
        return;
    }
    for (std::size_t k = 0; k < cells; ++k) {
        indices[k] = 0.0f;
        weights[k] = 0.0f;
    }
    if (static_cast<std::size_t>(y) >= rows.size())
        return;
    const Lerp::RowEntry& row = rows[static_cast<std::size_t>(y)];
    if (row.count <= 0)
        return;
    const auto& records = table.records();
    // A row must stay inside the grid and inside the record list; a table set
    // from stored records is checked when it is set, this guards the rest.
    if (row.first < 0 || row.offset < 0 || static_cast<long long>(row.first) + row.count > n ||
        static_cast<unsigned long long>(row.offset) + static_cast<unsigned long long>(row.count) > records.size())
        LX_THROW_RUNTIME_ERROR("Interpolation table row " + std::to_string(y) + " lies outside its table");
    const Lerp::Record* record = records.data() + row.offset;
    float* idx = indices + static_cast<std::size_t>(row.first) * 3;
    float* w = weights + static_cast<std::size_t>(row.first) * 3;
    for (int x = 0; x < row.count; ++x, ++record, idx += 3, w += 3) {
        for (int k = 0; k < 3; ++k) {
            idx[k] = directionIndexToScalar(record->indices[k]);
            w[k] = record->weights[k];
        }
    }
}

int checkedGridSize(const Lerp& table)
{
    const int n = table.gridSize();
    if (n < 1)
        LX_THROW_RUNTIME_ERROR("Invalid grid size of interpolation table: " + std::to_string(n));
    return n;
}

} // namespace

void fillLookupArrays(const Lerp& table, std::vector<float>& indices, std::vector<float>& weights)
{
    const int n = checkedGridSize(table);
    const std::size_t rowValues = static_cast<std::size_t>(n) * 3;
    indices.assign(rowValues * static_cast<std::size_t>(n), 0.0f);
    weights.assign(rowValues * static_cast<std::size_t>(n), 0.0f);
    for (int y = 0; y < n; ++y)
        expandRow(table, n, y, indices.data() + rowValues * y, weights.data() + rowValues * y);
}

void packLookupIndexTexture(const TextureDecoder& decoder, const Lerp& table, bool flipRows, DecodedTexture& out,
                            bool unitized, bool asArray)
{
    const std::size_t sampleCount = table.points().size() / 2;
    // Half floats hold the integers up to 2048 exactly; a larger index would
    // be rounded to a neighbouring sample and blend the wrong measurements.
    if (sampleCount > kMaxLookupSamples)
        LX_THROW_RUNTIME_ERROR("Lookup index texture cannot address more than 2048 samples");
    const int n = checkedGridSize(table);
    const std::size_t un = static_cast<std::size_t>(n);
    if (out.halfLevels.empty())
        out.halfLevels.resize(1);
    utils::Texture<half>& image = out.halfLevels.front();
    if (asArray)
        image.resize(un, un, 2, 3);
    else
        image.resize(un, 2 * un, 1, 3);
    const std::size_t height = image.height();

    // The row of the image that grid row y of the indices (weights) goes to.
    auto indexRow = [&](std::size_t y) { return flipRows ? height - 1 - y : y; };
    auto weightRow = [&](std::size_t y) { return flipRows ? height - 1 - (un + y) : un + y; };

    // A table without samples has only index 0; unitised it is taken as one sample.
    const float divisor = sampleCount > 0 ? static_cast<float>(sampleCount) : 1.0f;
    std::vector<float> indices(un * 3);
    std::vector<float> weights(un * 3);
    for (std::size_t y = 0; y < un; ++y) {
        expandRow(table, n, static_cast<int>(y), indices.data(), weights.data());
        half* idx = asArray ? image.texel(0, indexRow(y), 0) : image.texel(0, indexRow(y));
        half* w = asArray ? image.texel(0, indexRow(y), 1) : image.texel(0, weightRow(y));
        if (unitized) {
            for (std::size_t k = 0; k < un * 3; ++k)
                idx[k] = half((indices[k] + 0.5f) / divisor);
        } else {
            for (std::size_t k = 0; k < un * 3; ++k)
                idx[k] = half(indices[k]);
        }
        for (std::size_t k = 0; k < un * 3; ++k)
            w[k] = half(weights[k]);
    }

    if (decoder.targetSystem != ID_WEBGL && decoder.targetSystem != ID_IOS)
        return;
    // These targets take neither float look-up indices nor texture arrays:
    // the stacked indices go as two bytes each.
    if (unitized)
        LX_THROW_RUNTIME_ERROR("Unitized lookup indices not supported for ID_WEBGL and ID_IOS");
    if (asArray)
        LX_THROW_RUNTIME_ERROR("TextureArray lookup indices not supported for ID_WEBGL and ID_IOS");
    out.byteLevels.resize(1);
    utils::Texture<unsigned char>& bytes = out.byteLevels.front();
    bytes.resize(un, 3 * un, 1, 3);
    const std::size_t byteHeight = 3 * un;
    auto byteRow = [&](std::size_t r) { return flipRows ? byteHeight - 1 - r : r; };
    for (std::size_t y = 0; y < un; ++y) {
        const half* idx = image.texel(0, indexRow(y));
        const half* w = image.texel(0, weightRow(y));
        unsigned char* low = bytes.texel(0, byteRow(y));
        unsigned char* high = bytes.texel(0, byteRow(un + y));
        unsigned char* weight = bytes.texel(0, byteRow(2 * un + y));
        for (std::size_t k = 0; k < un * 3; ++k) {
            const long long index = static_cast<long long>(static_cast<float>(idx[k]));
            low[k] = static_cast<unsigned char>(index & 0xFF);
            high[k] = static_cast<unsigned char>((index >> 8) & 0xFF);
            // Truncated towards zero; weights outside [0, 1] are kept in range.
            const int scaled = static_cast<int>(static_cast<float>(w[k]) * 255.0f);
            weight[k] = static_cast<unsigned char>(scaled < 0 ? 0 : (scaled > 255 ? 255 : scaled));
        }
    }
    out.halfLevels.clear();
}

} // namespace LUMERIX::decode
