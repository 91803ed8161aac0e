#pragma once
// The state every CPU and texture decoder shares: the representation's size in
// pixels and millimetres, the texture origin and target colour space the
// caller asked for, and the decoder's own logger.
//
// The size, colour space and origin fields are written together by
// checkTextureOrigin (TextureDecoding.h) when the decoder is initialised, and
// by nothing else; before that they hold the initial values below.

#include <cstdint>
#include <memory>
#include <string>

namespace base::logging {
class Logger;
}

namespace wvf::resource {
class ColorSpec;
}

namespace LUMERIX::decode {

struct DecoderBase {
    DecoderBase();
    ~DecoderBase();
    DecoderBase(const DecoderBase&) = delete;
    DecoderBase& operator=(const DecoderBase&) = delete;

    std::int64_t widthPixels = 0;   // texels along u
    std::int64_t heightPixels = 0;  // texels along v
    float widthMM = 0.0f;
    float heightMM = 0.0f;
    // Floats per pixel of colour outputs; always 3.
    std::uint64_t colorChannels = 3;
    // The texture origin index the caller wants textures and images in
    // (0 top left, 1 bottom left); -1 until initialised.
    std::int32_t textureOrigin = -1;
    // A colour space name with an optional white point after a comma
    // ("sRGB,E"), as ColorSpaceLinear::parse reads it.
    std::string targetColorSpace;
    // The target colour spec when a family already knows it; while empty it
    // is derived from targetColorSpace on each request.
    std::shared_ptr<const wvf::resource::ColorSpec> targetColorSpec;
    // The decoder's own logger, channel "decode"; never null.
    std::unique_ptr<base::logging::Logger> logger;
};

} // namespace LUMERIX::decode
