/*
 * Moves a decoded texture record into a GLTexture and later binds that texture to a sampler of a
 * shader program. setFromDecodedTexture passes on the filter and wrap settings and then one list
 * of image levels. bindDecodedTexture takes its texture unit from a counter that the caller
 * carries from one bind to the next.
 */
#include <LUMERIX/mview/utils/DecodedTextureGL.h>

#include <LUMERIX/mview/materials/PropertyMap.h>
#include <LUMERIX/mview/utils/GLError.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/decode/core/DecodedTexture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <GL/glew.h>

#include <type_traits>
#include <utility>

namespace LUMERIX::mview {

namespace {

// The minification filter without its mipmap part.
int withoutMipmaps(int filter)
{
    switch (filter) {
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_NEAREST_MIPMAP_LINEAR: return GL_NEAREST;
    case GL_LINEAR_MIPMAP_NEAREST:
    case GL_LINEAR_MIPMAP_LINEAR: return GL_LINEAR;
    default: return filter;
    }
}

} // namespace

// The decoders' uniform values go to setUniformsFromPropertyMap unchanged.
static_assert(std::is_same_v<PropertyMap, decode::ShaderParameterMap>,
              "the engine's property map must be the decoders' parameter map");

bool setFromDecodedTexture(GLTexture& texture, const decode::DecodedTexture& record)
{
    // Without an owner the images are copied.
    return setFromDecodedTexture(texture, record, nullptr);
}

// The first list that is not empty wins, in the order half, float, byte. With all three empty the
// result is false, but the filters and wrap modes have been set by then.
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

void bindDecodedTexture(GLSLShaderProgram& program, const char* sampler, const GLTexture& texture,
                        bool fixedTexCoords, int& nextTextureUnit)
{
    program.bindTextures(sampler, texture.target(), GL_TEXTURE0 + static_cast<unsigned int>(nextTextureUnit),
                         texture.textureId());
    // The unit is used up even if the program has no such sampler, so unit numbers do not depend
    // on which samplers the linker kept.
    ++nextTextureUnit;
    // glTexParameteri acts on the texture bound to the active unit, so this comes after the bind.
    // GL_LINEAR_MIPMAP_LINEAR becomes GL_LINEAR here, while GL_NEAREST compares equal and costs no
    // GL call.
    if (fixedTexCoords && withoutMipmaps(texture.minFilter()) != texture.minFilter()) {
        glTexParameteri(texture.target(), GL_TEXTURE_MIN_FILTER, withoutMipmaps(texture.minFilter()));
        checkGLError("glTexParameteri(GL_TEXTURE_MIN_FILTER)");
    }
}

} // namespace LUMERIX::mview
