#include <LUMERIX/decode/core/DecodedTexture.h>

#include <LUMERIX/utils/TextureHalf.h>

namespace LUMERIX::decode {

// Out of line: copying and destroying half images needs the full half type,
// which the header leaves out.
DecodedTexture::DecodedTexture() = default;
DecodedTexture::~DecodedTexture() = default;
DecodedTexture::DecodedTexture(const DecodedTexture&) = default;
DecodedTexture::DecodedTexture(DecodedTexture&&) noexcept = default;
DecodedTexture& DecodedTexture::operator=(const DecodedTexture&) = default;
DecodedTexture& DecodedTexture::operator=(DecodedTexture&&) noexcept = default;

} // namespace LUMERIX::decode
