#pragma once
// The engine's texture object: a CPU copy of one or more mip levels of one
// element type, the GL texture made from it on demand, sampling parameters and
// read-back.
// GLuint, GLenum and GLint appear as unsigned int and int.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: the destructor deletes nothing; the owner calls release() or
// releaseGL() while the context is current.

#include <LUMERIX/utils/TextureFwd.h>

#include <memory>
#include <vector>

namespace LUMERIX::mview {

class GLTexture {
public:
    GLTexture();
    virtual ~GLTexture();
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;

    // Deletes the GL texture (when there is one).
    virtual void releaseGL();
    // releaseGL, then releaseData.
    virtual void release();
    virtual void hook();
    // Creates and fills the GL texture from the CPU copy (storage of the stored
    // sizes with undefined contents when there is no copy).
    virtual void createGL();
    virtual bool hasData() const;
    // Frees the CPU copy; sizes and formats stay.
    virtual void releaseData();

    // One level of `target` holding a copy of `image`; createGL at once when
    // `createNow`. An unsupported channel count throws and changes nothing.
    void setImage(unsigned int target, const utils::Texture<unsigned char>& image, bool createNow);
    void setImage(unsigned int target, const utils::Texture<half>& image, bool createNow);
    void setImage(unsigned int target, const utils::Texture<float>& image, bool createNow);
    // Level i is a copy of levels[i]; the formats follow the first level.
    void setImageLevels(unsigned int target, const std::vector<utils::Texture<unsigned char>>& levels, bool createNow);
    void setImageLevels(unsigned int target, const std::vector<utils::Texture<half>>& levels, bool createNow);
    void setImageLevels(unsigned int target, const std::vector<utils::Texture<float>>& levels, bool createNow);
    // Chooses 2D, 3D or 2D array from the list; an empty list throws
    // std::invalid_argument "setImages: no image".
    void setImages(const std::vector<utils::Texture<unsigned char>>& images, bool asArray);
    void setImages(const std::vector<utils::Texture<half>>& images, bool asArray);
    void setImages(const std::vector<utils::Texture<float>>& images, bool asArray);
    // As setImages, but one image is not copied: the CPU copy is the image's
    // own data, kept alive by `owner`, which keeps the image unchanged for as
    // long as it lives (a decoder holding its records). Several levels are
    // copied into one block as setImages does.
    void shareImages(const std::vector<utils::Texture<unsigned char>>& images, bool asArray,
                     std::shared_ptr<const void> owner);
    void shareImages(const std::vector<utils::Texture<half>>& images, bool asArray, std::shared_ptr<const void> owner);
    void shareImages(const std::vector<utils::Texture<float>>& images, bool asArray, std::shared_ptr<const void> owner);

    void setMagFilter(int value);
    void setMinFilter(int value);
    void setWrapS(int value);
    void setWrapT(int value);
    void setWrapR(int value);
    // glTexParameteri on the live texture; nothing when there is none.
    void setParameter(unsigned int name, int value);

    // Copies one level of the live texture into `out`; a negative target means
    // the texture's own. False (out unchanged) when there is no GL texture.
    bool readBack(utils::Texture<float>& out, int level = 0, int target = -1);

    unsigned int textureId() const noexcept { return m_name; }
    unsigned int target() const noexcept { return m_target; }
    int magFilter() const noexcept { return m_magFilter; }
    int minFilter() const noexcept { return m_minFilter; }
    unsigned int internalFormat() const noexcept { return m_internalFormat; }
    unsigned int pixelFormat() const noexcept { return m_pixelFormat; }
    unsigned int pixelType() const noexcept { return m_pixelType; }
    int channels() const noexcept { return m_channels; }
    int elementSize() const noexcept { return m_elementSize; }
    int levels() const noexcept { return static_cast<int>(m_widths.size()); }
    const std::vector<int>& widths() const noexcept { return m_widths; }
    const std::vector<int>& heights() const noexcept { return m_heights; }
    const std::vector<int>& depths() const noexcept { return m_depths; }
    // The CPU copy (null when there is none) and its size in bytes.
    const unsigned char* data() const noexcept { return m_data.get(); }
    std::size_t dataBytes() const noexcept;

protected:
    // With an owner, the image's data is shared instead of copied.
    template <typename T>
    void setImageT(unsigned int target, const utils::Texture<T>& image, bool createNow,
                   std::shared_ptr<const void> owner = nullptr);
    template <typename T>
    void setImageLevelsT(unsigned int target, const std::vector<utils::Texture<T>>& levels, bool createNow);
    template <typename T>
    void setImagesT(const std::vector<utils::Texture<T>>& images, bool asArray,
                    std::shared_ptr<const void> owner = nullptr);

    unsigned int m_name = 0;
    unsigned int m_target;
    int m_magFilter;
    int m_minFilter;
    int m_wrapS;
    int m_wrapT;
    int m_wrapR;
    // The CPU copy: owned, or shared with the owner of the images it was set from.
    std::shared_ptr<const unsigned char[]> m_data;
    unsigned int m_internalFormat = 0;
    unsigned int m_pixelFormat = 0;
    unsigned int m_pixelType = 0;
    int m_channels = 0;
    int m_elementSize = 0;
    std::vector<int> m_widths;
    std::vector<int> m_heights;
    std::vector<int> m_depths;
};

// Binds a texture to its target for the guard's lifetime and puts the previous
// binding of that target back.
class TextureBindingGuard {
public:
    explicit TextureBindingGuard(const GLTexture& texture);
    ~TextureBindingGuard();
    TextureBindingGuard(const TextureBindingGuard&) = delete;
    TextureBindingGuard& operator=(const TextureBindingGuard&) = delete;

private:
    const GLTexture& m_texture;
    int m_previous = 0;
};

} // namespace LUMERIX::mview
