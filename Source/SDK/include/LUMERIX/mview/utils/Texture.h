#pragma once
// The engine's image: colour meta data and one of three element types, read
// from image files by extension: OpenEXR (with its header's channel names and
// spectra), Radiance HDR as float or half, anything else through FreeImage as
// bytes.

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/TextureFwd.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::utils {
struct ImageHeaderInfo;
}

namespace LUMERIX::mview {

// Colour meta data of an image with the channel names of its file (empty
// unless the image came from an OpenEXR file).
class TextureMetaData : public utils::ColorMetaData {
public:
    void reset() override;
    // reset, then the header's spectral entries and channel names.
    void assignFromHeader(const utils::ImageHeaderInfo& header);

    std::vector<std::string> channelNames;
};

// At most one of the three images holds texels; which one tells the element
// type of the image.
class Texture {
public:
    // Defined where the texture types are complete, so that this header need
    // not bring in the texture class nor Imath's half.h; users that touch an
    // image include <LUMERIX/utils/Texture.h> (halfImage:
    // <LUMERIX/utils/TextureHalf.h>) themselves. Copies are deep; a move
    // moves the texels and leaves the source with empty images.
    Texture();
    Texture(const Texture&);
    Texture(Texture&&) noexcept;
    Texture& operator=(const Texture&);
    Texture& operator=(Texture&&) noexcept;
    ~Texture();

    // Empties everything and reads `path` by its extension (case ignored):
    // ".exr" into the float (asFloat) or half image, with the header's
    // spectra and channel names in the meta data and a copy of the header in
    // `header` when given; never returns false, a missing file throws
    // "Cannot open file " + path. ".hdr" into the float or half image with
    // three channels; anything else into the byte image. Non-EXR files return
    // false when they cannot be read. An image of more than `pixelBudget`
    // pixels raises utils::ImageBeyondPixelBudget before anything is sized
    // (EXR always; the others where their header can be read alone, see
    // LUMERIX/utils/ImageFileScreen.h).
    bool load(const std::wstring& path, bool asFloat, utils::ImageHeaderInfo* header = nullptr,
              std::uint64_t pixelBudget = std::numeric_limits<std::uint64_t>::max());
    // Gives every non-empty image n channels: new channel i is old channel
    // i mod m (m old channels); the first slice is kept.
    void setChannelCount(std::size_t n);
    // The image as half texels with the sizes of the one that holds texels:
    // bytes map to 0..1 (divided by 255), the range the half and float images
    // already have; half is copied, float rounded to the nearest half. Without
    // texels the target is emptied.
    void toHalfTexture(utils::Texture<half>& target) const;

    utils::Texture<float>& floatImage() noexcept { return *m_floatImage; }
    const utils::Texture<float>& floatImage() const noexcept { return *m_floatImage; }
    utils::Texture<half>& halfImage() noexcept { return *m_halfImage; }
    const utils::Texture<half>& halfImage() const noexcept { return *m_halfImage; }
    utils::Texture<unsigned char>& byteImage() noexcept { return *m_byteImage; }
    const utils::Texture<unsigned char>& byteImage() const noexcept { return *m_byteImage; }

    TextureMetaData metaData;

private:
    // Never null. Held through pointers so that this header, which the scene
    // and environment code includes, need not define the texture type.
    std::unique_ptr<utils::Texture<float>> m_floatImage;
    std::unique_ptr<utils::Texture<half>> m_halfImage;
    std::unique_ptr<utils::Texture<unsigned char>> m_byteImage;
};

} // namespace LUMERIX::mview
