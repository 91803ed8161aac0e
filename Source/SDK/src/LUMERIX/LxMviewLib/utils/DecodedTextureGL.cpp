#include <LUMERIX/mview/utils/DecodedTextureGL.h>

#include <LUMERIX/mview/materials/PropertyMap.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/decode/core/DecodedTexture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <type_traits>

namespace LUMERIX::mview {

// The decoders' uniform values go to setUniformsFromPropertyMap unchanged.
static_assert(std::is_same_v<PropertyMap, decode::ShaderParameterMap>,
              "the engine's property map must be the decoders' parameter map");

bool setFromDecodedTexture(GLTexture& texture, const decode::DecodedTexture& record)
{
    texture.setMinFilter(record.minFilter);
    texture.setMagFilter(record.magFilter);
    texture.setWrapS(record.wrapS);
    texture.setWrapT(record.wrapT);
    texture.setWrapR(record.wrapR);
    if (!record.halfLevels.empty())
        texture.setImages(record.halfLevels, record.isTextureArray);
    else if (!record.floatLevels.empty())
        texture.setImages(record.floatLevels, record.isTextureArray);
    else if (!record.byteLevels.empty())
        texture.setImages(record.byteLevels, record.isTextureArray);
    else
        return false;
    return true;
}

} // namespace LUMERIX::mview
