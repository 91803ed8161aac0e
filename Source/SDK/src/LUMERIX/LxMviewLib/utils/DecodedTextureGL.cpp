#include <LUMERIX/mview/utils/DecodedTextureGL.h>

#include <LUMERIX/mview/materials/PropertyMap.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/decode/core/DecodedTexture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <type_traits>
#include <utility>

namespace LUMERIX::mview {

// The decoders' uniform values go to setUniformsFromPropertyMap unchanged.
static_assert(std::is_same_v<PropertyMap, decode::ShaderParameterMap>,
              "the engine's property map must be the decoders' parameter map");

bool setFromDecodedTexture(GLTexture& texture, const decode::DecodedTexture& record)
{
    // Without an owner the images are copied.
    return setFromDecodedTexture(texture, record, nullptr);
}

bool setFromDecodedTexture(GLTexture& texture, const decode::DecodedTexture& record,
                           std::shared_ptr<const void> owner)
{
    texture.setMinFilter(record.minFilter);
    texture.setMagFilter(record.magFilter);
    texture.setWrapS(record.wrapS);
    texture.setWrapT(record.wrapT);
    texture.setWrapR(record.wrapR);
    if (!record.halfLevels.empty())
        texture.shareImages(record.halfLevels, record.isTextureArray, std::move(owner));
    else if (!record.floatLevels.empty())
        texture.shareImages(record.floatLevels, record.isTextureArray, std::move(owner));
    else if (!record.byteLevels.empty())
        texture.shareImages(record.byteLevels, record.isTextureArray, std::move(owner));
    else
        return false;
    return true;
}

int withoutMipmaps(int filter)
{
    namespace gl = decode::gl;
    switch (filter) {
    case gl::NEAREST_MIPMAP_NEAREST:
    case gl::NEAREST_MIPMAP_LINEAR: return gl::NEAREST;
    case gl::LINEAR_MIPMAP_NEAREST:
    case gl::LINEAR_MIPMAP_LINEAR: return gl::LINEAR;
    default: return filter;
    }
}

} // namespace LUMERIX::mview
