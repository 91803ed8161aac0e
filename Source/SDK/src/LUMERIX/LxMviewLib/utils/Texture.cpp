/*
 * Holds one image in one of three pixel formats (byte, half or float) together with the metadata
 * read from its header. Loading empties all three images, picks a reader from the file's extension
 * and first bytes, and fills just one of them. The other operations rely on that: they skip empty
 * images or use the first one that holds pixels. The three image objects exist for the whole life
 * of a texture, so code here dereferences them without a null test, and "no image" means that all
 * three are empty.
 */
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

namespace LUMERIX::mview {

namespace {

// The result keeps its leading dot, as in ".exr", and is empty for a name without an extension,
// which load() then treats as an ordinary byte image.
std::string lowerExtension(const std::wstring& path)
{
    // UTF-8 on purpose: the global locale (plain "C" in many services) cannot
    // convert names with characters beyond ASCII.
    std::string ext =
        boost::filesystem::path(utils::toNarrowString(path, utils::StringEncoding::Utf8)).extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a UTF-8 name can be where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Whether the file begins as every EXR file does. FreeImage recognises EXR
// content whatever the file is called and would decode it with a reader of
// its own, past the checks of ours (a few hundred bytes named ".hdr" could
// make it allocate gigabytes); such content is read as EXR, by name or not.
bool hasExrSignature(const std::wstring& path)
{
    static const unsigned char kSignature[4] = {0x76, 0x2f, 0x31, 0x01};
    std::ifstream in(std::filesystem::u8path(utils::toNarrowString(path, utils::StringEncoding::Utf8)),
                     std::ios::binary);
    unsigned char head[4] = {};
    // A file that cannot be opened or has fewer than four bytes fails the read and counts as not
    // EXR, so load() goes on by extension.
    return in.read(reinterpret_cast<char*>(head), sizeof head) && std::equal(head, head + 4, kSignature);
}

// Gives the image n channels by cycling through the m it has. Going from 1 to 3 repeats the grey
// value, 4 to 3 drops the last channel, and 3 to 4 fills the fourth with channel 0, since 3 % 3 =
// 0, not with an opaque alpha.
template <typename T>
void remapChannels(utils::Texture<T>& image, std::size_t n)
{
    if (image.elementCount() == 0 || image.channels() == n)
        return;
    const std::size_t m = image.channels();
    utils::Texture<T> converted;
    converted.resize(image.width(), image.height(), 1, n);
    if (converted.elementCount() != 0) {
        for (std::size_t y = 0; y < image.height(); ++y) {
            for (std::size_t x = 0; x < image.width(); ++x) {
                const T* from = image.texel(x, y);
                T* to = converted.texel(x, y);
                for (std::size_t i = 0; i < n; ++i)
                    to[i] = from[i % m];
            }
        }
    }
    image.swap(converted);
}

} // namespace

void TextureMetaData::reset()
{
    ColorMetaData::reset();
    channelNames.clear();
}

void TextureMetaData::assignFromHeader(const utils::ImageHeaderInfo& header)
{
    // Clears first, so that nothing from an earlier image survives where the new header has no
    // entry.
    reset();
    readSpectra(header);
    channelNames = header.channelNames;
}

Texture::Texture()
    : m_floatImage(std::make_unique<utils::Texture<float>>()),
      m_halfImage(std::make_unique<utils::Texture<half>>()),
      m_byteImage(std::make_unique<utils::Texture<unsigned char>>())
{
}

Texture::Texture(const Texture& other)
    : metaData(other.metaData),
      m_floatImage(std::make_unique<utils::Texture<float>>(*other.m_floatImage)),
      m_halfImage(std::make_unique<utils::Texture<half>>(*other.m_halfImage)),
      m_byteImage(std::make_unique<utils::Texture<unsigned char>>(*other.m_byteImage))
{
}

// The source keeps its (emptied) images: no Texture ever holds a null one.
Texture::Texture(Texture&& other) noexcept
    : metaData(std::move(other.metaData)),
      m_floatImage(std::make_unique<utils::Texture<float>>(std::move(*other.m_floatImage))),
      m_halfImage(std::make_unique<utils::Texture<half>>(std::move(*other.m_halfImage))),
      m_byteImage(std::make_unique<utils::Texture<unsigned char>>(std::move(*other.m_byteImage)))
{
}

// Assigns through the pointers instead of replacing them, so references to this texture's images
// stay valid.
Texture& Texture::operator=(const Texture& other)
{
    metaData = other.metaData;
    *m_floatImage = *other.m_floatImage;
    *m_halfImage = *other.m_halfImage;
    *m_byteImage = *other.m_byteImage;
    return *this;
}

Texture& Texture::operator=(Texture&& other) noexcept
{
    metaData = std::move(other.metaData);
    *m_floatImage = std::move(*other.m_floatImage);
    *m_halfImage = std::move(*other.m_halfImage);
    *m_byteImage = std::move(*other.m_byteImage);
    return *this;
}

Texture::~Texture() = default;

// Metadata and `header` are filled for EXR content only; for other formats the metadata stays
// reset and `header` is left untouched.
bool Texture::load(const std::wstring& path, bool asFloat, utils::ImageHeaderInfo* header, std::uint64_t pixelBudget)
{
    // Everything is emptied before reading, since an image left in another format could be picked
    // up by toHalfTexture() in place of the new one.
    metaData.reset();
    floatImage().clear();
    halfImage().clear();
    byteImage().clear();
    const std::string ext = lowerExtension(path);
    if (ext == ".exr" || hasExrSignature(path)) {
        utils::ImageHeaderInfo info;
        if (asFloat)
            utils::LoadOpenEXR(path, floatImage(), &info, pixelBudget);
        else
            utils::LoadOpenEXR(path, halfImage(), &info, pixelBudget);
        metaData.assignFromHeader(info);
        if (header)
            *header = info;
        return true;
    }
    if (ext == ".hdr") {
        if (asFloat)
            return utils::loadImageFreeImage(path, floatImage(), true, nullptr, pixelBudget);
        return utils::loadImageFreeImage(path, halfImage(), true, nullptr, pixelBudget);
    }
    // `asFloat` has no effect here: these files are always read as bytes.
    return utils::loadImageFreeImage(path, byteImage(), pixelBudget);
}

void Texture::setChannelCount(std::size_t n)
{
    remapChannels(byteImage(), n);
    remapChannels(halfImage(), n);
    remapChannels(floatImage(), n);
}

// Converts whichever image is filled, looking at bytes, then halves, then floats. Each result is
// built in a local image and swapped in at the end, so `target` may even be this texture's own
// half image.
void Texture::toHalfTexture(utils::Texture<half>& target) const
{
    const utils::Texture<unsigned char>& bytes = *m_byteImage;
    const utils::Texture<half>& halves = *m_halfImage;
    const utils::Texture<float>& floats = *m_floatImage;
    if (bytes.elementCount() != 0) {
        utils::Texture<half> out;
        out.resize(bytes.width(), bytes.height(), bytes.depth(), bytes.channels());
        const unsigned char* in = bytes.data();
        half* o = out.data();
        // Bytes map to 0..1: 255 becomes 1.0 and 51 becomes 0.2.
        for (std::size_t i = 0; i < bytes.elementCount(); ++i)
            o[i] = half(static_cast<float>(in[i]) / 255.0f);
        target.swap(out);
    } else if (halves.elementCount() != 0) {
        utils::Texture<half> out(halves);
        target.swap(out);
    } else if (floats.elementCount() != 0) {
        utils::Texture<half> out;
        out.resize(floats.width(), floats.height(), floats.depth(), floats.channels());
        const float* in = floats.data();
        half* o = out.data();
        // Values are not scaled, and those beyond the half range (about 65504) become infinite.
        for (std::size_t i = 0; i < floats.elementCount(); ++i)
            o[i] = half(in[i]);
        target.swap(out);
    } else {
        target.clear();
    }
}

} // namespace LUMERIX::mview
