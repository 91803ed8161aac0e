/*
 * Maps an element type and a channel count to the internal format, pixel format and component type
 * that OpenGL texture uploads take. Half and float elements accept one to four channels, bytes
 * accept one, three or four, and other counts throw.
 */
#include <LUMERIX/mview/utils/GLFormatTraits.h>

#include <LUMERIX/utils/core/Error.h>

#include <GL/glew.h>

namespace LUMERIX::mview {

namespace {
// The throw sites keep the source name and lines the engine has always
// reported for these refusals, so logs stay comparable.
const char* const kTraitsSource = "mview/utils/GLFormatTraits";
} // namespace

// One byte channel is stored as luminance, which a shader reads as the same value in red, green
// and blue. The one-channel half and float formats fill red only, so shaders see the two cases
// differently.
GLFormat GLFormatTraits<unsigned char>::get(int channels)
{
    switch (channels) {
    case 1: return {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case 3: return {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};
    case 4: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE};
    default: utils::throwRuntimeError(kTraitsSource, 51, "Texture format not supported");
    }
}

GLFormat GLFormatTraits<half>::get(int channels)
{
    switch (channels) {
    case 1: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case 2: return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case 3: return {GL_RGB16F, GL_RGB, GL_HALF_FLOAT};
    case 4: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    default: utils::throwRuntimeError(kTraitsSource, 121, "Texture format not supported");
    }
}

GLFormat GLFormatTraits<float>::get(int channels)
{
    switch (channels) {
    case 1: return {GL_R32F, GL_RED, GL_FLOAT};
    case 2: return {GL_RG32F, GL_RG, GL_FLOAT};
    case 3: return {GL_RGB32F, GL_RGB, GL_FLOAT};
    case 4: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    default: utils::throwRuntimeError(kTraitsSource, 152, "Texture format not supported");
    }
}

} // namespace LUMERIX::mview
