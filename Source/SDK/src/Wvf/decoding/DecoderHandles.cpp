/*
 * Puts handles around the CPU and texture decoders, so that decoding calls report a failure by
 * value instead of by exception. A handle owns its decoder: create() makes one for a
 * representation, wrap() takes one over and destroy() frees both. The decoding calls run through a
 * guard that logs an exception and returns a fixed failure value. A texture handle also copies the
 * shader properties once, when wrapped, and answers property queries from that copy. Previews of
 * transparent materials without an alpha channel are laid over a checkerboard drawn here.
 */
#include <Wvf/decoding/DecoderHandles.h>

#include "Guard.h"

#include <LUMERIX/decode/DecoderInterfaces.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/utils/core/Error.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <base/Logging.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace wvf::decoding::v1_5 {

using detail::guardedOn;
using LUMERIX::decode::PixelOutput;

// A local static: the logger is made on first use, and simultaneous first calls still make only
// one.
base::logging::Logger& detail::decodingApiLogger()
{
    static const std::unique_ptr<base::logging::Logger> logger =
        base::logging::makeLogger(base::logging::EChannel::fromIndex(1));
    return *logger;
}

namespace {

// A void pointer carries no type, so the handle must go back to the same base it was made from
// before its class is tested. A node of another class gives null.
WvfRepresentationNode* representationOf(RepresentationHandle handle)
{
    return dynamic_cast<WvfRepresentationNode*>(static_cast<WvfBaseNode*>(static_cast<void*>(handle)));
}

// The failure value also fixes the result type, which is why callers cast their null pointer to
// the exact type.
template <class Result, class Body>
Result guarded(const char* function, Result failure, Body&& body) noexcept
{
    return guardedOn(detail::decodingApiLogger(), function, failure, std::forward<Body>(body));
}

template <class Body>
void guardedVoid(const char* function, Body&& body) noexcept
{
    guarded(function, 0, [&] {
        body();
        return 0;
    });
}

} // namespace

// Values other than 0 and 1 become -1, so 2 and -7 look the same to the decoder factory.
int toTextureOrigin(int value)
{
    return value == 0 || value == 1 ? value : -1;
}

// ---- CPU decoder handles ------------------------------------------------------

CPUDecoder* CPUDecoder::create(RepresentationHandle representation, const char* targetColorSpace, int textureOrigin)
{
    return guarded("CPUDecoder::create", static_cast<CPUDecoder*>(nullptr), [&]() -> CPUDecoder* {
        WvfRepresentationNode* node = representationOf(representation);
        if (!node)
            return nullptr;
        // Thrown inside the guard: the caller gets null, and the reason goes to the log.
        if (!targetColorSpace)
            LX_THROW_INVALID_ARGUMENT("Invalid value for targetColorSpace");
        std::unique_ptr<detail::CPUDecoderInterface> decoder(
            LUMERIX::decode::createCPUDecoder(node, targetColorSpace, toTextureOrigin(textureOrigin)));
        if (!decoder)
            return nullptr;
        auto* handle = new CPUDecoder(decoder.get());
        // Released only once the handle exists: if new throws, the unique_ptr still frees the
        // decoder.
        decoder.release();
        return handle;
    });
}

CPUDecoder* CPUDecoder::wrap(detail::CPUDecoderInterface* decoder)
{
    return decoder ? new CPUDecoder(decoder) : nullptr;
}

void CPUDecoder::destroy(CPUDecoder* handle)
{
    delete handle;
}

CPUDecoder::~CPUDecoder()
{
    // An exception leaving a destructor would end the program, so it is caught and logged here.
    guardedVoid("CPUDecoder::~CPUDecoder", [&] { delete m_decoder; });
}

void CPUDecoder::eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
                      const float uv[2])
{
    guardedVoid("CPUDecoder::eval", [&] { m_decoder->eval(rgb, alpha, lightDirection, viewDirection, uv); });
}

// Colour and alpha go to separate planes. The second PixelOutput argument is the step in floats
// from pixel to pixel, 3 for colour and 1 for alpha.
void CPUDecoder::computePreviewImage(float* colorImage, float* alphaImage, int widthPixels, int heightPixels,
                                     float widthMM, float heightMM)
{
    guardedVoid("CPUDecoder::computePreviewImage", [&] {
        if (!colorImage)
            LX_THROW_RUNTIME_ERROR("Invalid value for pColorImage");
        if (widthPixels < 1 || heightPixels < 1)
            LX_THROW_RUNTIME_ERROR("Invalid value for iWidthPixel / iHeightPixel");
        const int size[2] = {widthPixels, heightPixels};
        const float sizeMM[2] = {widthMM, heightMM};
        m_decoder->computePreviewImage(PixelOutput(colorImage, 3), PixelOutput(alphaImage, 1), size, sizeMM, 0);
    });
}

void CPUDecoder::computePreviewImage(float* image, int widthPixels, int heightPixels, int channels, float widthMM,
                                     float heightMM)
{
    guardedVoid("CPUDecoder::computePreviewImage", [&] {
        if (!image)
            LX_THROW_RUNTIME_ERROR("Invalid value for pImage");
        if (widthPixels < 1 || heightPixels < 1)
            LX_THROW_RUNTIME_ERROR("Invalid value for iWidthPixel / iHeightPixel");
        if (channels != 3 && channels != 4)
            LX_THROW_RUNTIME_ERROR("Invalid value for iChannels");
        const int size[2] = {widthPixels, heightPixels};
        const float sizeMM[2] = {widthMM, heightMM};
        // The buffer size is computed in size_t, since 30000 x 30000 x 4 makes 3.6 billion, more
        // than a 32-bit int can hold.
        if (channels == 3 && m_decoder->hasTransparency()) {
            // Rendered with its alpha first, then laid over the background.
            std::vector<float> rgba(static_cast<std::size_t>(widthPixels) * static_cast<std::size_t>(heightPixels) * 4);
            // Colour and alpha share one buffer: alpha starts at float 3, and both advance by 4.
            m_decoder->computePreviewImage(PixelOutput(rgba.data(), 4), PixelOutput(rgba.data() + 3, 4), size,
                                           sizeMM, 0);
            compositeOverCheckerboard(rgba.data(), 4, image, 3, widthPixels, heightPixels, 3,
                                      m_decoder->getTextureOrigin() != 1);
            return;
        }
        PixelOutput alpha;
        // With 3 channels the alpha output stays empty, since transparent materials have returned
        // above.
        if (channels == 4)
            alpha = PixelOutput(image + 3, 4);
        m_decoder->computePreviewImage(PixelOutput(image, static_cast<std::uint64_t>(channels)), alpha, size, sizeMM,
                                       0);
    });
}

float CPUDecoder::getWidthMM()
{
    return guarded("CPUDecoder::getWidthMM", 0.0f, [&] { return m_decoder->getWidthMM(); });
}

float CPUDecoder::getHeightMM()
{
    return guarded("CPUDecoder::getHeightMM", 0.0f, [&] { return m_decoder->getHeightMM(); });
}

bool CPUDecoder::hasTransparency()
{
    return guarded("CPUDecoder::hasTransparency", false, [&] { return m_decoder->hasTransparency(); });
}

// ---- Texture decoder handles ----------------------------------------------------

TextureDecoder* TextureDecoder::create(RepresentationHandle representation, CPUDecoder* source, int targetSystem)
{
    if (!source)
        return nullptr;
    return guarded("TextureDecoder::create", static_cast<TextureDecoder*>(nullptr), [&]() -> TextureDecoder* {
        WvfRepresentationNode* node = representationOf(representation);
        if (!node)
            return nullptr;
        std::unique_ptr<detail::TextureDecoderInterface> decoder(
            LUMERIX::decode::createTextureDecoder(node, source->decoder(), targetSystem));
        if (!decoder)
            return nullptr;
        return wrap(decoder.release());
    });
}

TextureDecoder* TextureDecoder::wrap(detail::TextureDecoderInterface* decoder)
{
    if (!decoder)
        return nullptr;
    // The handle takes the decoder over even when copying its uniforms fails.
    std::unique_ptr<detail::TextureDecoderInterface> owned(decoder);
    auto properties = std::make_unique<LUMERIX::decode::ShaderParameterMap>();
    owned->getProperties(*properties);
    auto* handle = new TextureDecoder(owned.get(), properties.get());
    // The handle stores plain pointers, so both owners let go only after its construction has
    // succeeded.
    owned.release();
    properties.release();
    return handle;
}

void TextureDecoder::destroy(TextureDecoder* handle)
{
    delete handle;
}

TextureDecoder::~TextureDecoder()
{
    guardedVoid("TextureDecoder::~TextureDecoder", [&] {
        delete m_properties;
        delete m_decoder;
    });
}

float TextureDecoder::getWidthMM()
{
    return guarded("TextureDecoder::getWidthMM", 0.0f, [&] { return m_decoder->getWidthMM(); });
}

float TextureDecoder::getHeightMM()
{
    return guarded("TextureDecoder::getHeightMM", 0.0f, [&] { return m_decoder->getHeightMM(); });
}

int TextureDecoder::getNumTextures()
{
    return guarded("TextureDecoder::getNumTextures", 0, [&] { return m_decoder->getNumTextures(); });
}

// The result is the address of the decoder's own texture, so the caller must not delete it. An
// index out of range gives null and is not treated as an error.
const LUMERIX::decode::DecodedTexture* TextureDecoder::getTexture(int index)
{
    return guarded("TextureDecoder::getTexture", static_cast<const LUMERIX::decode::DecodedTexture*>(nullptr),
                   [&]() -> const LUMERIX::decode::DecodedTexture* {
                       if (index < 0 || index >= m_decoder->getNumTextures())
                           return nullptr;
                       return &m_decoder->getTexture(index);
                   });
}

int TextureDecoder::getNumProperties()
{
    return guarded("TextureDecoder::getNumProperties", 0, [&] { return static_cast<int>(m_properties->size()); });
}

// The index follows the map's iteration order. The text is the key inside the handle's copy, so
// the pointer ends with the handle.
const char* TextureDecoder::getPropertyName(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_properties->size())
        return nullptr;
    return std::next(m_properties->begin(), index)->first.c_str();
}

// A missing name gives a zero value instead of null, so the result can be read without a check,
// but a missing property looks the same as one that is 0. The value is static because its address
// outlives the call.
const LUMERIX::decode::ShaderParameter* TextureDecoder::findPropertyValue(const char* name)
{
    static const LUMERIX::decode::ShaderParameter kAbsent = 0;
    if (!name)
        return &kAbsent;
    const auto found = m_properties->find(name);
    return found == m_properties->end() ? &kAbsent : &found->second;
}

// Counts the terminating zero: 10 characters give 11, an empty source gives 1. 0 stands for a
// failure or a length that an int cannot hold.
int TextureDecoder::getShaderSourceLen()
{
    return guarded("TextureDecoder::getShaderSourceLen", 0, [&] {
        const std::string text = m_decoder->getShaderSource();
        return text.size() >= static_cast<std::size_t>(INT_MAX) ? 0 : static_cast<int>(text.size()) + 1;
    });
}

bool TextureDecoder::getShaderSource(char* buffer, int bufferLength)
{
    return guarded("TextureDecoder::getShaderSource", false, [&] {
        const std::string text = m_decoder->getShaderSource();
        // An equal length is refused too, because the terminating zero needs room: 10 characters
        // need a buffer of 11. A short buffer is left untouched, not filled with a cut text.
        if (!buffer || bufferLength < 0 || static_cast<std::size_t>(bufferLength) <= text.size())
            return false;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return true;
    });
}

// ---- Checkerboard -----------------------------------------------------------------

void compositeOverCheckerboard(const float* source, std::uint64_t sourceStride, float* destination,
                               std::uint64_t destinationStride, int width, int height, int channels,
                               bool firstCellGrey)
{
    const std::uint64_t c = static_cast<std::uint64_t>(channels);
    // Strides count floats, and 0 means packed: with 3 channels that is 4 in the source, where
    // alpha follows the colour, and 3 in the destination.
    const std::uint64_t from = sourceStride ? sourceStride : c + 1;
    const std::uint64_t to = destinationStride ? destinationStride : c;
    // A quarter of the width serves for rows as well, so the cells are square. It is kept at 1 or
    // more because it is a divisor: width 256 gives 64, width 3 gives 1.
    const int cell = width / 4 > 1 ? width / 4 : 1;
    const int flip = firstCellGrey ? 1 : 0;
    for (int i = 0; i < height; ++i) {
        // Pixel centres are mapped to between -1 and 1: with a height of 4 the rows give -0.75,
        // -0.25, 0.25 and 0.75.
        const double v = 2.0 * (i + 0.5) / height - 1.0;
        for (int j = 0; j < width; ++j) {
            const double u = 2.0 * (j + 0.5) / width - 1.0;
            // Darkens the background away from the middle: 1 at the centre, falling to about 0.58
            // near a corner.
            const float shade = static_cast<float>(1.0 / std::sqrt(u * u + v * v + 1.0));
            const int parity = ((j / cell) + (i / cell)) % 2;
            // With cells of 64, pixel (10, 10) has parity 0 and pixel (70, 10) parity 1. The flip
            // swaps the two, which makes the first cell grey and its neighbour black.
            const float background = (parity ^ flip) ? 0.75f * shade : 0.0f;
            const float a = source[c];
            const float keep = (1.0f - a) * (1.0f - a);
            for (std::uint64_t k = 0; k < c; ++k)
                destination[k] = a * source[k] + keep * background;
            source += from;
            destination += to;
        }
    }
}

} // namespace wvf::decoding::v1_5
