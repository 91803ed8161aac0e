/*
 * Keeps an image, one or more mip levels of it, in CPU memory and turns it into an OpenGL texture
 * on request. The setters record format, sizes and pixels, as a private copy or as a share of the
 * caller's memory; createGL() then uploads from those members, and readBack() fetches a level from
 * the driver as floats. A texture name of 0 means that no GL texture exists, which setParameter()
 * and readBack() test first. GL work needs a current context, and TextureBindingGuard puts the
 * previous binding back around it.
 */
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/mview/utils/GLError.h>
#include <LUMERIX/mview/utils/GLFormatTraits.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Error.h>

#include <GL/glew.h>

#include <cstring>
#include <stdexcept>

namespace LUMERIX::mview {

namespace {

// Targets without a case of their own, GL_TEXTURE_2D among them, are answered with the 2D binding.
GLenum bindingQuery(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_1D: return GL_TEXTURE_BINDING_1D;
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
    default: return GL_TEXTURE_BINDING_2D;
    }
}

bool isDepthFormat(GLint format)
{
    return format == GL_DEPTH_COMPONENT || format == GL_DEPTH_COMPONENT16 || format == GL_DEPTH_COMPONENT24
        || format == GL_DEPTH_COMPONENT32 || format == GL_DEPTH_COMPONENT32F;
}

// Returns 0 for a format it does not know, which readBack() turns into an exception.
int channelsOfInternalFormat(GLint format)
{
    switch (format) {
    // Luminance and the sized 8-bit formats are what the 8-bit uploads make.
    case GL_RED: case GL_R16F: case GL_R32F: case GL_LUMINANCE: case GL_LUMINANCE8:
    case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32: case GL_DEPTH_COMPONENT32F:
        return 1;
    case GL_RG: case GL_RG16F: case GL_RG32F: return 2;
    case GL_RGB: case GL_RGB8: case GL_RGB16F: case GL_RGB32F: return 3;
    case GL_RGBA: case GL_RGBA8: case GL_RGBA16F: case GL_RGBA32F: return 4;
    default: return 0;
    }
}

// The parameters are std::size_t so that int sizes are widened before they are multiplied: 32768 x
// 32768 with 4 float channels is 16 GiB, far past the range of int.
std::size_t levelBytes(std::size_t w, std::size_t h, std::size_t d, std::size_t c, std::size_t elementSize)
{
    return w * h * d * c * elementSize;
}

} // namespace

GLTexture::GLTexture()
    : m_target(GL_TEXTURE_2D), m_magFilter(GL_NEAREST), m_minFilter(GL_NEAREST), m_wrapS(GL_CLAMP_TO_EDGE),
      m_wrapT(GL_CLAMP_TO_EDGE), m_wrapR(GL_CLAMP_TO_EDGE)
{
}

// Makes no GL call, so it needs no current context; the GL name is deleted through releaseGL() or
// release().
GLTexture::~GLTexture() = default;

// Needs the context current when a name exists. Setting the name to 0 makes a second call harmless
// and marks the texture as absent for the other methods.
void GLTexture::releaseGL()
{
    if (m_name != 0) {
        glDeleteTextures(1, &m_name);
        m_name = 0;
    }
}

void GLTexture::release()
{
    releaseGL();
    releaseData();
}

void GLTexture::hook() {}

bool GLTexture::hasData() const
{
    return m_data != nullptr;
}

// Gives up this object's hold on the pixels; shared memory lives on while another owner has it.
// Sizes and format stay, so a later createGL() still allocates storage of the same shape, with
// undefined contents.
void GLTexture::releaseData()
{
    m_data.reset();
}

// Counts the CPU copy only, and is 0 after releaseData() although the sizes are kept. For float
// RGBA levels of 4x4 and 2x2 it gives 256 + 64 = 320.
std::size_t GLTexture::dataBytes() const noexcept
{
    if (!m_data)
        return 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < m_widths.size(); ++i)
        total += levelBytes(m_widths[i], m_heights[i], m_depths[i], m_channels, m_elementSize);
    return total;
}

template <typename T>
void GLTexture::setImageT(unsigned int target, const utils::Texture<T>& image, bool createNow,
                          std::shared_ptr<const void> owner)
{
    // The lookup may throw; nothing has changed yet then.
    const GLFormat format = GLFormatTraits<T>::get(static_cast<int>(image.channels()));
    // An image without elements leaves m_data null, and createGL() then passes a null pointer to
    // GL.
    const std::size_t bytes = image.elementCount() * sizeof(T);
    std::shared_ptr<const unsigned char[]> copy;
    // Aliasing shared_ptr: it shares the owner's reference count but points at the image's pixels,
    // so nothing is copied. The owner must be what keeps image.data() alive, and the pixels must
    // stay unchanged until the last upload.
    if (bytes && owner) {
        copy = std::shared_ptr<const unsigned char[]>(std::move(owner),
                                                      reinterpret_cast<const unsigned char*>(image.data()));
    } else if (bytes) {
        // Plain new leaves the bytes uninitialised, which is enough as memcpy fills them all. The
        // unique_ptr frees them if a later step throws, and hands its delete[] on to the
        // shared_ptr.
        std::unique_ptr<unsigned char[]> own(new unsigned char[bytes]);
        std::memcpy(own.get(), image.data(), bytes);
        copy = std::move(own);
    }

    m_internalFormat = format.internalFormat;
    m_pixelFormat = format.pixelFormat;
    m_pixelType = format.pixelType;
    m_target = target;
    m_elementSize = static_cast<int>(sizeof(T));
    m_widths.assign(1, static_cast<int>(image.width()));
    m_heights.assign(1, static_cast<int>(image.height()));
    m_depths.assign(1, static_cast<int>(image.depth()));
    m_channels = static_cast<int>(image.channels());
    m_data = std::move(copy);
    // Creating now needs a current GL context; otherwise the members just wait for a createGL()
    // call.
    if (createNow)
        createGL();
}

// Packs all levels one after another into a single buffer, entry i becoming mip level i. The
// levels come from separate images, so they are copied here and never shared.
template <typename T>
void GLTexture::setImageLevelsT(unsigned int target, const std::vector<utils::Texture<T>>& levels, bool createNow)
{
    if (levels.empty())
        throw std::invalid_argument("setImageLevels: no level");
    const std::size_t channels = levels.front().channels();
    const GLFormat format = GLFormatTraits<T>::get(static_cast<int>(channels));
    std::size_t bytes = 0;
    for (const auto& level : levels) {
        // One pixel format and one m_channels serve the whole chain, and createGL() steps through
        // the buffer with them; a level with another count would shift all the levels after it.
        if (level.channels() != channels)
            throw std::invalid_argument("setImageLevels: every level must have the channel count of the first");
        bytes += level.elementCount() * sizeof(T);
    }
    std::unique_ptr<unsigned char[]> copy(bytes ? new unsigned char[bytes] : nullptr);
    // Levels are laid end to end without padding: one-channel float levels of 4x4, 2x2 and 1x1
    // start at bytes 0, 64 and 80. createGL() walks the same offsets through levelBytes().
    std::size_t offset = 0;
    for (const auto& level : levels) {
        const std::size_t n = level.elementCount() * sizeof(T);
        if (n)
            std::memcpy(copy.get() + offset, level.data(), n);
        offset += n;
    }

    m_internalFormat = format.internalFormat;
    m_pixelFormat = format.pixelFormat;
    m_pixelType = format.pixelType;
    m_target = target;
    m_elementSize = static_cast<int>(sizeof(T));
    m_widths.resize(levels.size());
    m_heights.resize(levels.size());
    m_depths.resize(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        m_widths[i] = static_cast<int>(levels[i].width());
        m_heights[i] = static_cast<int>(levels[i].height());
        m_depths[i] = static_cast<int>(levels[i].depth());
    }
    m_channels = static_cast<int>(channels);
    m_data = std::move(copy);
    if (createNow)
        createGL();
}

// Picks the target from the images and leaves the upload to a later createGL(). Several images are
// taken as mip levels, not as layers, and the owner is used only when there is a single image.
template <typename T>
void GLTexture::setImagesT(const std::vector<utils::Texture<T>>& images, bool asArray,
                           std::shared_ptr<const void> owner)
{
    if (images.empty())
        throw std::invalid_argument("setImages: no image");
    if (asArray) {
        // For an array texture the depth of the image is its number of layers.
        if (images.size() == 1)
            setImageT(GL_TEXTURE_2D_ARRAY, images.front(), false, std::move(owner));
        else
            setImageLevelsT(GL_TEXTURE_2D_ARRAY, images, false);
    } else if (images.size() == 1) {
        // A 64x64x1 image becomes a 2D texture, a 64x64x32 one a 3D texture.
        setImageT(images.front().depth() > 1 ? GL_TEXTURE_3D : GL_TEXTURE_2D, images.front(), false,
                  std::move(owner));
    } else {
        // The first level decides for the whole chain, since the smaller levels of a 3D texture
        // may well have depth 1.
        setImageLevelsT(images.front().depth() >= 2 ? GL_TEXTURE_3D : GL_TEXTURE_2D, images, false);
    }
}

void GLTexture::setImage(unsigned int t, const utils::Texture<unsigned char>& i, bool c) { setImageT(t, i, c); }
void GLTexture::setImage(unsigned int t, const utils::Texture<half>& i, bool c) { setImageT(t, i, c); }
void GLTexture::setImage(unsigned int t, const utils::Texture<float>& i, bool c) { setImageT(t, i, c); }
void GLTexture::setImageLevels(unsigned int t, const std::vector<utils::Texture<unsigned char>>& l, bool c)
{
    setImageLevelsT(t, l, c);
}
void GLTexture::setImageLevels(unsigned int t, const std::vector<utils::Texture<half>>& l, bool c)
{
    setImageLevelsT(t, l, c);
}
void GLTexture::setImageLevels(unsigned int t, const std::vector<utils::Texture<float>>& l, bool c)
{
    setImageLevelsT(t, l, c);
}
void GLTexture::setImages(const std::vector<utils::Texture<unsigned char>>& i, bool a) { setImagesT(i, a); }
void GLTexture::setImages(const std::vector<utils::Texture<half>>& i, bool a) { setImagesT(i, a); }
void GLTexture::setImages(const std::vector<utils::Texture<float>>& i, bool a) { setImagesT(i, a); }
// The shareImages() overloads avoid the copy for a single image only; with more images they do the
// same as setImages().
void GLTexture::shareImages(const std::vector<utils::Texture<unsigned char>>& i, bool a,
                            std::shared_ptr<const void> o)
{
    setImagesT(i, a, std::move(o));
}
void GLTexture::shareImages(const std::vector<utils::Texture<half>>& i, bool a, std::shared_ptr<const void> o)
{
    setImagesT(i, a, std::move(o));
}
void GLTexture::shareImages(const std::vector<utils::Texture<float>>& i, bool a, std::shared_ptr<const void> o)
{
    setImagesT(i, a, std::move(o));
}

// The filter and wrap setters store the value for the next createGL() and also apply it to the
// texture that exists now, if there is one.
void GLTexture::setMagFilter(int value)
{
    m_magFilter = value;
    setParameter(GL_TEXTURE_MAG_FILTER, value);
}
// createGL() reads this value to decide on anisotropy and generated mipmaps. Setting a mipmap
// filter on an existing texture changes the parameter alone and makes no levels.
void GLTexture::setMinFilter(int value)
{
    m_minFilter = value;
    setParameter(GL_TEXTURE_MIN_FILTER, value);
}
void GLTexture::setWrapS(int value)
{
    m_wrapS = value;
    setParameter(GL_TEXTURE_WRAP_S, value);
}
void GLTexture::setWrapT(int value)
{
    m_wrapT = value;
    setParameter(GL_TEXTURE_WRAP_T, value);
}
void GLTexture::setWrapR(int value)
{
    m_wrapR = value;
    setParameter(GL_TEXTURE_WRAP_R, value);
}

void GLTexture::setParameter(unsigned int name, int value)
{
    if (m_name == 0)
        return;
    TextureBindingGuard guard(*this);
    // Clears an error left by earlier GL calls, so that the check below does not blame this one
    // for it.
    glGetError();
    glTexParameteri(m_target, name, value);
    checkGLError("Set texture parameter");
}

// Builds the GL texture anew from the stored members: parameters first, then each level, then
// generated mipmaps where they are wanted. Texture unit 0 is the active one afterwards.
void GLTexture::createGL()
{
    // The old name is gone after this, so a texture id fetched before the call must be fetched
    // again.
    releaseGL();
    glGetError();
    // GL_TEXTURE_2D_ARRAY is no valid argument of glEnable and would raise GL_INVALID_ENUM.
    const GLenum enableTarget = m_target == GL_TEXTURE_2D_ARRAY ? GL_TEXTURE_2D : m_target;
    glEnable(enableTarget);
    checkGLError("Cannot enable textures");
    glGenTextures(1, &m_name);
    checkGLError("Create texture");
    // Must come before the guard, which saves and restores the binding of whichever unit is
    // active.
    glActiveTexture(GL_TEXTURE0);
    {
        TextureBindingGuard guard(*this);
        glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, m_magFilter);
        glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, m_minFilter);
        // Only trilinear filtering gets anisotropy, at half of what the driver offers: a maximum
        // of 16 gives 8.
        if (m_minFilter == GL_LINEAR_MIPMAP_LINEAR) {
            GLfloat maxAnisotropy = 0.0f;
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
            glTexParameterf(m_target, GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAnisotropy / 2.0f);
        }
        glTexParameteri(m_target, GL_TEXTURE_WRAP_S, m_wrapS);
        if (m_target != GL_TEXTURE_1D)
            glTexParameteri(m_target, GL_TEXTURE_WRAP_T, m_wrapT);
        // The third coordinate wraps only where it is a real texture coordinate; in a 2D array it
        // selects a layer.
        if (m_target != GL_TEXTURE_1D && m_target != GL_TEXTURE_2D && m_target != GL_TEXTURE_2D_ARRAY)
            glTexParameteri(m_target, GL_TEXTURE_WRAP_R, m_wrapR);
        checkGLError("Set texture parameters");
        // GL expects a chain down to 1x1 unless told otherwise, and a shorter one would be
        // incomplete under a mipmap filter. Three levels give a maximum level of 2.
        if (m_widths.size() >= 2)
            glTexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_widths.size() - 1));

        glGetError();
        // The stored rows have no padding. With GL's default alignment of 4, a row of three RGB
        // bytes pixels, 9 bytes long, would be read as 12 and skew the image.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        checkGLError("glPixelStorei");

        const unsigned char* pointer = m_data.get();
        for (std::size_t i = 0; i < m_widths.size(); ++i) {
            const auto level = static_cast<GLint>(i);
            const auto format = static_cast<GLint>(m_internalFormat);
            switch (m_target) {
            case GL_TEXTURE_1D:
                glTexImage1D(m_target, level, format, m_widths[i], 0, m_pixelFormat, m_pixelType, pointer);
                checkGLError("glTexImage1D");
                break;
            case GL_TEXTURE_2D:
                glTexImage2D(m_target, level, format, m_widths[i], m_heights[i], 0, m_pixelFormat, m_pixelType,
                             pointer);
                checkGLError("glTexImage2D");
                break;
            case GL_TEXTURE_3D:
            case GL_TEXTURE_2D_ARRAY:
                glTexImage3D(m_target, level, format, m_widths[i], m_heights[i], m_depths[i], 0, m_pixelFormat,
                             m_pixelType, pointer);
                checkGLError("glTexImage3D");
                break;
            // Cube maps also end up here: bindingQuery() knows them, but there is no upload for
            // their faces.
            default:
                utils::throwRuntimeError("LxMviewLib\\utils\\GLTexture", 260, "Unsupported texture target");
            }
            // A null pointer has to stay null, so that every level is allocated without data.
            if (pointer)
                pointer += levelBytes(m_widths[i], m_heights[i], m_depths[i], m_channels, m_elementSize);
        }

        // Runs after level 0 is in place, and only if the min filter reads mipmaps. A chain given
        // by the caller is left as it is.
        if (m_widths.size() == 1 && m_minFilter != GL_NEAREST && m_minFilter != GL_LINEAR) {
            glGenerateMipmap(m_target);
            checkGLError("glGenerateMipmap");
        }
        // Unbinds first; the guard's destructor then restores the earlier binding at the end of
        // this block.
        glBindTexture(m_target, 0);
        glDisable(enableTarget);
    }
}

// Returns false when there is no GL texture and throws on a GL error or an unknown format. A
// negative target means the texture's own; a cube map needs one of its face targets here, as GL
// has no level query for the whole cube.
bool GLTexture::readBack(utils::Texture<float>& out, int level, int target)
{
    if (m_name == 0)
        return false;
    const GLenum readTarget = target < 0 ? m_target : static_cast<GLenum>(target);
    TextureBindingGuard guard(*this);
    GLint width = 0, height = 0, depth = 0, internalFormat = 0;
    glGetError();
    // Sizes come from the driver, not from m_widths, which has no entries for generated mipmaps:
    // level 1 of a single 256x256 image is 128x128.
    glGetTexLevelParameteriv(readTarget, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(readTarget, level, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(readTarget, level, GL_TEXTURE_DEPTH, &depth);
    glGetTexLevelParameteriv(readTarget, level, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    checkGLError("glGetTexLevelParameteriv");
    const int channels = channelsOfInternalFormat(internalFormat);
    if (channels == 0)
        throw std::runtime_error("Unsupported texture format");
    out.resize(static_cast<std::size_t>(width), static_cast<std::size_t>(height), static_cast<std::size_t>(depth),
               static_cast<std::size_t>(channels));
    // Depth textures can only be read as GL_DEPTH_COMPONENT; asking for a colour format is a GL
    // error.
    const GLenum pixelFormat =
        isDepthFormat(internalFormat) ? GLenum(GL_DEPTH_COMPONENT) : GLFormatTraits<float>::get(channels).pixelFormat;
    // Rows of odd widths are packed tightly in the output.
    GLint packAlignment = 4;
    // Float rows are already multiples of 4 bytes, but an alignment of 8 would pad a 12-byte row
    // to 16.
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(readTarget, level, pixelFormat, GL_FLOAT, out.data());
    // Restored before the check, so that an exception cannot leave the caller's setting changed.
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    checkGLError("glGetTexImage");
    return true;
}

// Saves the binding of the texture's target on the active unit, then binds the texture if it is
// not bound already. The active unit must be the same when the guard ends, or the old binding
// lands on another unit.
TextureBindingGuard::TextureBindingGuard(const GLTexture& texture) : m_texture(texture)
{
    glGetError();
    glGetIntegerv(bindingQuery(texture.target()), &m_previous);
    checkGLError("Get current texture binding");
    if (static_cast<GLuint>(m_previous) != texture.textureId()) {
        glBindTexture(texture.target(), texture.textureId());
        checkGLError("Bind texture");
    }
}

// There is no error check here, because an exception leaving a destructor would end the program.
TextureBindingGuard::~TextureBindingGuard()
{
    if (static_cast<GLuint>(m_previous) != m_texture.textureId())
        glBindTexture(m_texture.target(), static_cast<GLuint>(m_previous));
}

} // namespace LUMERIX::mview
