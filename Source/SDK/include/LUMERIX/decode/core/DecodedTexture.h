#pragma once
// The records that texture decoders hand to the rendering engine: one GPU
// texture with its sampling state, the uniform values, and where an
// image-producing decoder writes its pixels. They sit below the reflectance
// models so that an SVBRDF can pack its own shader textures; the decoders
// above use them unchanged.

#include <LUMERIX/utils/TextureFwd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <variant>
#include <vector>

namespace LUMERIX::decode {

// GL enumeration values, spelled out so that decoders need no GL header.
namespace gl {
constexpr std::int32_t NEAREST = 0x2600;
constexpr std::int32_t LINEAR = 0x2601;
constexpr std::int32_t NEAREST_MIPMAP_NEAREST = 0x2700;
constexpr std::int32_t LINEAR_MIPMAP_NEAREST = 0x2701;
constexpr std::int32_t NEAREST_MIPMAP_LINEAR = 0x2702;
constexpr std::int32_t LINEAR_MIPMAP_LINEAR = 0x2703;
constexpr std::int32_t REPEAT = 0x2901;
constexpr std::int32_t CLAMP_TO_EDGE = 0x812F;
constexpr std::int32_t MIRRORED_REPEAT = 0x8370;
} // namespace gl

// One GPU texture. Exactly one of the three image vectors is filled; the
// consumer looks at the half images first, then the float, then the byte
// images. One image is a 2D texture when its depth is 1, else a 3D texture
// (a 2D array texture when `isTextureArray` is set); several images are the
// mipmap levels of one texture, finest first.
struct DecodedTexture {
    DecodedTexture();
    ~DecodedTexture();
    DecodedTexture(const DecodedTexture&);
    DecodedTexture(DecodedTexture&&) noexcept;
    DecodedTexture& operator=(const DecodedTexture&);
    DecodedTexture& operator=(DecodedTexture&&) noexcept;

    std::string name; // the GLSL sampler uniform the texture binds to
    std::vector<utils::Texture<float>> floatLevels;
    std::vector<utils::Texture<half>> halfLevels;
    std::vector<utils::Texture<unsigned char>> byteLevels;
    std::int32_t minFilter = gl::NEAREST;
    std::int32_t magFilter = gl::NEAREST;
    std::int32_t wrapS = gl::CLAMP_TO_EDGE;
    std::int32_t wrapT = gl::CLAMP_TO_EDGE;
    std::int32_t wrapR = gl::CLAMP_TO_EDGE;
    bool isTextureArray = false;
    float auxiliaryValues[2] = {0.0f, 0.0f}; // decoder-specific, not read by the engine
};

// The value of one shader uniform. The alternative's index is part of the
// contract: 0 int (also flags), 1 float, 2 int array, 3 float array; the
// consumer picks integer or float uniform calls by it.
using ShaderParameter = std::variant<int, float, std::vector<int>, std::vector<float>>;

// Uniform name to value, ordered by plain byte comparison of the names.
using ShaderParameterMap = std::map<std::string, ShaderParameter>;

// Where an image-producing operation writes one kind of per-pixel value. An
// absent stride means the operation's default (3 for colour, 1 for alpha).
struct PixelOutput {
    PixelOutput() = default;
    // The stride is taken over: the caller's optional is left empty.
    PixelOutput(float* first, std::optional<std::uint64_t>&& pixelStride)
        : data(first), stride(std::move(pixelStride))
    {
        pixelStride.reset();
    }
    PixelOutput(const PixelOutput&) = default;
    PixelOutput& operator=(const PixelOutput&) = default;
    ~PixelOutput() { stride.reset(); }

    float* data = nullptr;
    std::optional<std::uint64_t> stride;
};

} // namespace LUMERIX::decode
