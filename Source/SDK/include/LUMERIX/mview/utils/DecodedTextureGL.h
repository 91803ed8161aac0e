#pragma once
// The one hop from a texture decoder's record to the engine's GL texture.
// Decoders describe a texture as images plus sampling state
// (LUMERIX::decode::DecodedTexture); the engine keeps it as a GLTexture whose
// CPU copy survives a lost context, so the texture can be created again
// without asking the decoder. Uniform values of decoders need no hop: the
// decoders' ShaderParameterMap is the engine's PropertyMap, uploaded by
// setUniformsFromPropertyMap.

#include <memory>

namespace LUMERIX::decode {
struct DecodedTexture;
} // namespace LUMERIX::decode

namespace LUMERIX::mview {

class GLSLShaderProgram;
class GLTexture;

// Sets, in this order, the record's minification and magnification filters
// and its wraps S, T and R, then makes its images the texture's CPU copy: the
// half images when there are any, else the float, else the byte images; one
// image is a 2D texture (3D when deeper than 1, a 2D array with
// `isTextureArray`), several are the levels of one texture, finest first.
// Nothing is created in GL (createGL does that). False, with the sampling
// state set and the images unchanged, when the record holds no image.
bool setFromDecodedTexture(GLTexture& texture, const decode::DecodedTexture& record);
// The same, but a record of one image is not copied: the texture shares it
// with `owner`, which keeps the record unchanged for as long as it lives (the
// decoder that holds it); the image still outlives a lost context.
bool setFromDecodedTexture(GLTexture& texture, const decode::DecodedTexture& record,
                           std::shared_ptr<const void> owner);

// Binds the texture (created in GL, with its own target) to `sampler` of
// `program` on unit `nextTextureUnit`, which then counts on. On objects with
// fixed texture coordinates the bound minification loses its mipmap part
// (mipmapped minification picks levels from texture-coordinate derivatives,
// which those objects do not have); the texture keeps its own filter.
void bindDecodedTexture(GLSLShaderProgram& program, const char* sampler, const GLTexture& texture,
                        bool fixedTexCoords, int& nextTextureUnit);

} // namespace LUMERIX::mview
