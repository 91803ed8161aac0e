// Reading EXR images into float or half textures.

#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/ImageFileScreen.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include "ExrAttributes.h"
#include "ExrChannelLayout.h"
#include "ExrHeaderCheck.h"

#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfCompression.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStdIO.h>
#include <ImfThreading.h>
#include <ImfTileDescription.h>
#include <ImfVersion.h>
#include <ImfVecAttribute.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace LUMERIX::utils {
namespace {

bool sameNameIgnoringCase(const std::string& a, const char* b)
{
    const CaseInsensitiveLess less;
    return !less(a, b) && !less(b, a);
}

void fillWindow(std::array<std::int32_t, 4>& out, const Imath::Box2i& box)
{
    out[0] = box.min.x;
    out[1] = box.min.y;
    out[2] = static_cast<std::int32_t>(std::int64_t(box.max.x) - box.min.x + 1);
    out[3] = static_cast<std::int32_t>(std::int64_t(box.max.y) - box.min.y + 1);
}

// Steps 1-3 of filling the record: flags, attributes and windows.
void readHeaderRecord(const Imf::Header& header, ImageHeaderInfo& info)
{
    info.pixelFlags = 0;
    info.channelFlags = 0;
    info.attributes.clear();
    for (auto it = header.begin(); it != header.end(); ++it) {
        const std::string name = it.name();
        const Imf::Attribute& attribute = it.attribute();
        const auto* density = dynamic_cast<const Imf::FloatAttribute*>(&attribute);
        const auto* chroma = dynamic_cast<const Imf::ChromaticitiesAttribute*>(&attribute);
        const auto* neutral = dynamic_cast<const Imf::V2fAttribute*>(&attribute);
        if (density && sameNameIgnoringCase(name, "xDensity")) {
            // Pixels per inch to millimetres per pixel.
            info.pixelWidth = 25.4f / density->value();
            info.pixelHeight = info.pixelWidth / header.pixelAspectRatio();
            info.hasPixelSize = true;
        } else if (chroma && sameNameIgnoringCase(name, "chromaticities")) {
            const Imf::Chromaticities& c = chroma->value();
            info.chromaticities = {c.red.x, c.red.y, c.green.x, c.green.y, c.blue.x, c.blue.y, c.white.x, c.white.y};
            info.hasChromaticities = true;
        } else if (neutral && sameNameIgnoringCase(name, "adoptedNeutral")) {
            info.adoptedNeutral = {neutral->value().x, neutral->value().y};
            info.hasAdoptedNeutral = true;
        } else {
            ImageAttributeValue value;
            if (attributeValueFromExr(attribute, value))
                info.attributes[name] = std::move(value);   // a name differing only in case keeps the stored key
            else
                std::cout << "Unknown attribute type: " << attribute.typeName() << std::endl;
        }
    }
    fillWindow(info.dataWindow, header.dataWindow());
    fillWindow(info.displayWindow, header.displayWindow());
}

// Scan lines per chunk of each compression; 0 for a method this table does not
// know (the library refuses it itself).
int linesPerChunk(Imf::Compression compression)
{
    switch (compression) {
    case Imf::NO_COMPRESSION:
    case Imf::RLE_COMPRESSION:
    case Imf::ZIPS_COMPRESSION: return 1;
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION: return 32;
    case Imf::DWAB_COMPRESSION: return 256;
    default: return 0;
    }
}

// Checks what a header declares before the library sizes anything by it:
// opening a file already allocates tables with one entry per scan line and per
// chunk, and reading fills a texture of the whole data window, so a damaged
// header of a few bytes could otherwise cost gigabytes. Refuses extents and
// channel counts beyond the texture limits (the texture's own error), and
// windows the file cannot hold: every chunk has an 8-byte entry in the offset
// table, and uncompressed samples are stored in full. Compressed data may
// expand far beyond its file, so only the chunk count bounds it.
void checkDeclaredSize(const Imf::Header& header, std::uint64_t fileSize, const std::string& path,
                       std::uint64_t pixelBudget)
{
    const Imath::Box2i window = header.dataWindow();
    const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
    const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
    if (width <= 0 || height <= 0)
        return;   // the library's own check names what is wrong
    std::size_t channelCount = 0;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it)
        ++channelCount;
    if (std::uint64_t(width) > kMaxTextureExtent || std::uint64_t(height) > kMaxTextureExtent
        || channelCount > kMaxTextureChannels)
        LX_THROW_RUNTIME_ERROR("Invalid size parameters");
    if (std::uint64_t(width) * std::uint64_t(height) > pixelBudget)
        throw ImageBeyondPixelBudget("Image too large for its use in file " + path);

    std::uint64_t chunks;
    if (header.hasTileDescription()) {
        const Imf::TileDescription& tiles = header.tileDescription();
        if (tiles.xSize == 0 || tiles.ySize == 0)
            return;
        if (tiles.xSize > kMaxTextureExtent || tiles.ySize > kMaxTextureExtent)
            LX_THROW_RUNTIME_ERROR("Invalid size parameters");
        // The full-resolution level alone; further levels only add chunks.
        chunks = (std::uint64_t(width) + tiles.xSize - 1) / tiles.xSize
            * ((std::uint64_t(height) + tiles.ySize - 1) / tiles.ySize);
    } else {
        const int lines = linesPerChunk(header.compression());
        if (lines == 0)
            return;
        chunks = (std::uint64_t(height) + lines - 1) / lines;
    }
    if (chunks * 8 > fileSize)
        throw std::runtime_error("Invalid data window in file " + path);

    if (header.compression() == Imf::NO_COMPRESSION) {
        // Samples of subsampled channels: at least the whole periods in each direction.
        std::uint64_t bytes = 0;
        for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
            const Imf::Channel& c = it.channel();
            const std::uint64_t sampleBytes = c.type == Imf::HALF ? 2 : 4;
            const std::uint64_t xs = c.xSampling > 0 ? std::uint64_t(c.xSampling) : 1;
            const std::uint64_t ys = c.ySampling > 0 ? std::uint64_t(c.ySampling) : 1;
            bytes += std::uint64_t(width) / xs * (std::uint64_t(height) / ys) * sampleBytes;
        }
        if (bytes > fileSize)
            throw std::runtime_error("Invalid data window in file " + path);
    }
}

// The header's channel names in file order and where each goes in a pixel;
// fills the channel part of `info` (may be null): all half, no colour
// channel, the names in pixel order and the layers.
ExrChannelLayout readChannels(const Imf::Header& header, std::vector<std::string>& names, ImageHeaderInfo* info)
{
    names.clear();
    bool allHalf = true;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        names.emplace_back(it.name());
        allHalf = allHalf && it.channel().type == Imf::HALF;
    }
    ExrChannelLayout layout = layoutExrChannels(names);
    if (info) {
        if (allHalf && !names.empty())
            info->pixelFlags |= 1;
        if (layout.colorCount == 0)
            info->channelFlags |= 1;
        info->channelNames.assign(names.size(), std::string());
        for (std::size_t i = 0; i < names.size(); ++i)
            info->channelNames[layout.position[i]] = names[i];
        info->layers = layout.layers;
    }
    return layout;
}

// Opens an EXR file whose attribute sizes were checked (the library
// allocates what an attribute declares when it reads the header) and gives
// its size on disk.
std::ifstream openScreened(const std::string& narrow, std::uint64_t& size)
{
    std::ifstream in(narrow, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open file " + narrow);
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    if (!in || end < 0)
        throw std::runtime_error("Cannot open file " + narrow);
    checkExrAttributeSizes(in, narrow);
    size = static_cast<std::uint64_t>(end);
    return in;
}

template <typename T>
bool loadExr(const std::wstring& path, Texture<T>& texture, ImageHeaderInfo* info, std::uint64_t pixelBudget)
{
    initializeOpenEXR();
    const std::string narrow = toNarrowString(path, StringEncoding::FileSystem);
    std::uint64_t end = 0;
    std::ifstream in = openScreened(narrow, end);
    Imf::StdIFStream stream(in, narrow.c_str());
    {
        // The header alone first (the part read for the image, when there are
        // several). A header the library cannot parse is left to the open
        // below, which fails with the library's own message.
        Imf::Header declared;
        bool parsed = false;
        try {
            char start[8];
            stream.read(start, 8);
            // The version field, little-endian; it tells how names are stored.
            int version = 0;
            for (int i = 7; i >= 4; --i)
                version = int(unsigned(version) << 8 | static_cast<unsigned char>(start[i]));
            if (Imf::isImfMagic(start) && Imf::getVersion(version) == Imf::EXR_VERSION
                && Imf::supportsFlags(Imf::getFlags(version))) {
                declared.readFrom(stream, version);
                parsed = true;
            }
        } catch (const std::exception&) {
            // The open below reports it.
        }
        if (parsed)
            checkDeclaredSize(declared, end, narrow, pixelBudget);
        stream.clear();
        stream.seekg(0);
    }
    Imf::InputFile file(stream, Imf::globalThreadCount());
    const Imf::Header& header = file.header();

    if (info)
        readHeaderRecord(header, *info);

    std::vector<std::string> names;
    const ExrChannelLayout layout = readChannels(header, names, info);

    const Imath::Box2i window = header.dataWindow();
    const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
    const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
    if (width <= 0 || height <= 0)
        throw std::runtime_error("Invalid data window in file " + narrow);
    const std::size_t channels = names.size();
    texture.resize(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 1, channels);
    if (texture.elementCount() == 0)
        return true;   // a file without channels

    Imf::FrameBuffer frameBuffer;
    const std::size_t xStride = sizeof(T) * channels;
    const std::size_t yStride = xStride * texture.width();
    for (std::size_t i = 0; i < channels; ++i)
        frameBuffer.insert(names[i], Imf::Slice::Make(kPixelType<T>, texture.data() + layout.position[i], window,
                                                      xStride, yStride, 1, 1, 0.0));
    file.setFrameBuffer(frameBuffer);
    file.readPixels(window.min.y, window.max.y);
    return true;
}

} // namespace

void readOpenEXRHeader(const std::wstring& path, ImageHeaderInfo& info)
{
    initializeOpenEXR();
    const std::string narrow = toNarrowString(path, StringEncoding::FileSystem);
    std::uint64_t end = 0;
    std::ifstream in = openScreened(narrow, end);
    Imf::StdIFStream stream(in, narrow.c_str());
    char start[8];
    stream.read(start, 8);
    int version = 0;
    for (int i = 7; i >= 4; --i)
        version = int(unsigned(version) << 8 | static_cast<unsigned char>(start[i]));
    if (!Imf::isImfMagic(start) || Imf::getVersion(version) != Imf::EXR_VERSION
        || !Imf::supportsFlags(Imf::getFlags(version)))
        throw std::runtime_error("Not an EXR file " + narrow);
    Imf::Header header;
    header.readFrom(stream, version);
    // The header alone allocates nothing the pixels would need.
    checkDeclaredSize(header, end, narrow, kTexturePixelBudget);
    // What opening the file would refuse (windows, channel sampling, tiles).
    header.sanityCheck(Imf::isTiled(version), Imf::isMultiPart(version));
    const Imath::Box2i window = header.dataWindow();
    if (std::int64_t(window.max.x) - window.min.x + 1 <= 0 || std::int64_t(window.max.y) - window.min.y + 1 <= 0)
        throw std::runtime_error("Invalid data window in file " + narrow);

    readHeaderRecord(header, info);
    std::vector<std::string> names;
    readChannels(header, names, &info);
}

bool LoadOpenEXR(const std::wstring& path, Texture<float>& texture, ImageHeaderInfo* header,
                 std::uint64_t pixelBudget)
{
    return loadExr(path, texture, header, pixelBudget);
}

bool LoadOpenEXR(const std::wstring& path, Texture<half>& texture, ImageHeaderInfo* header,
                 std::uint64_t pixelBudget)
{
    return loadExr(path, texture, header, pixelBudget);
}

} // namespace LUMERIX::utils
