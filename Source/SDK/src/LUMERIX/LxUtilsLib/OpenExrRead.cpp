// Reading EXR images into float or half textures.

#include <LUMERIX/utils/OpenExrImage.h>

#include <LUMERIX/utils/StringUtils.h>

#include "ExrAttributes.h"
#include "ExrChannelLayout.h"
#include "ExrHeaderCheck.h"

#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStdIO.h>
#include <ImfThreading.h>
#include <ImfVecAttribute.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace LUMERIX::utils {
namespace {

template <typename T>
constexpr Imf::PixelType kPixelType = std::is_same_v<T, float> ? Imf::FLOAT : Imf::HALF;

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

template <typename T>
bool loadExr(const std::wstring& path, Texture<T>& texture, ImageHeaderInfo* info)
{
    initializeOpenEXR();
    const std::string narrow = toNarrowString(path, FileSystem);
    std::ifstream in(narrow, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open file " + narrow);
    checkExrAttributeSizes(in, narrow);
    Imf::StdIFStream stream(in, narrow.c_str());
    Imf::InputFile file(stream, Imf::globalThreadCount());
    const Imf::Header& header = file.header();

    if (info)
        readHeaderRecord(header, *info);

    std::vector<std::string> names;
    bool allHalf = true;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        names.emplace_back(it.name());
        allHalf = allHalf && it.channel().type == Imf::HALF;
    }
    const ExrChannelLayout layout = layoutExrChannels(names);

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

bool LoadOpenEXR(const std::wstring& path, Texture<float>& texture, ImageHeaderInfo* header)
{
    return loadExr(path, texture, header);
}

bool LoadOpenEXR(const std::wstring& path, Texture<half>& texture, ImageHeaderInfo* header)
{
    return loadExr(path, texture, header);
}

} // namespace LUMERIX::utils
