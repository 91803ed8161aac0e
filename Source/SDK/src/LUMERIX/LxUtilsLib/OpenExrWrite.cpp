// Writing float and half textures as EXR images.

#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <LUMERIX/utils/core/StringUtils.h>

#include "ExrAttributes.h"

#include <base/ReplaceFile.h>

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStdIO.h>
#include <ImfThreading.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <stdexcept>

namespace LUMERIX::utils {
namespace {

// A window of the record as a box; false when its corners do not fit an int.
bool windowBox(const std::array<std::int32_t, 4>& w, Imath::Box2i& box)
{
    // The record holds origin and extent, the box holds inclusive corners: origin 10 and width 5
    // end at 14. The sum is made in 64 bits because origin plus extent can pass the int range
    // before it is checked.
    const std::int64_t maxX = std::int64_t(w[0]) + w[2] - 1;
    const std::int64_t maxY = std::int64_t(w[1]) + w[3] - 1;
    if (maxX > INT32_MAX || maxY > INT32_MAX)
        return false;
    box = Imath::Box2i(Imath::V2i(w[0], w[1]), Imath::V2i(static_cast<int>(maxX), static_cast<int>(maxY)));
    return true;
}

// Checks the texture and the record, builds the complete header, then writes the pixels to a
// temporary file that replaces the target. The record's problems are found before the temporary
// file is set up. Failures are reported by exceptions; the only value returned is true.
template <typename T>
bool saveExr(const std::wstring& path, const Texture<T>& texture, const ImageHeaderInfo& info, int compression)
{
    if (texture.depth() > 1)
        throw std::runtime_error("Saving 3D textures using OpenEXR is not supported yet");
    initializeOpenEXR();

    const std::size_t channels = texture.channels();
    std::vector<std::string> names;
    if (info.channelNames.empty()) {
        // Bit 0 of channelFlags is the one the reader sets when a file has no colour channel, so
        // such a texture gets numbered names instead of Y or RGB.
        names = defaultExrChannelNames(channels, (info.channelFlags & 1) == 0);
    } else {
        if (info.channelNames.size() != channels)
            throw std::runtime_error("SaveOpenEXR: number of channels and names not identical");
        names = info.channelNames;
    }
    // Two channels of one name would silently become one in the file.
    const std::set<std::string> distinct(names.begin(), names.end());
    if (distinct.size() != names.size())
        throw std::runtime_error("SaveOpenEXR: channel names are not unique");
    // The code must be in range before it is cast to the library's enumeration further down.
    if (compression < 0 || compression >= static_cast<int>(Imf::NUM_COMPRESSION_METHODS))
        throw std::runtime_error("SaveOpenEXR: unknown compression code " + std::to_string(compression));

    const int width = static_cast<int>(texture.width());
    const int height = static_cast<int>(texture.height());
    // This constructor sets both windows to start at 0, 0 with the texture's size, which is what
    // remains when the record's windows are not used below. The ZIP method is replaced on the next
    // line.
    Imf::Header header(width, height, 1.0f, Imath::V2f(0.0f, 0.0f), 1.0f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
    header.compression() = static_cast<Imf::Compression>(compression);

    // Windows the library cannot hold are refused; any other window is left to
    // the library's own header check.
    Imath::Box2i box;
    // A width of zero or less means the record carries no display window.
    if (info.displayWindow[2] > 0) {
        if (!windowBox(info.displayWindow, box))
            throw std::runtime_error("SaveOpenEXR: display window out of range");
        header.displayWindow() = box;
    }
    // The record's data window is used only when its extent is the texture's. The frame buffer and
    // the number of lines written both rely on that match; with a larger window the library would
    // read beyond the texture's samples.
    if (info.dataWindow[2] == width && info.dataWindow[3] == height) {
        if (!windowBox(info.dataWindow, box))
            throw std::runtime_error("SaveOpenEXR: data window out of range");
        header.dataWindow() = box;
    }

    for (const std::string& name : names)
        header.channels().insert(name, Imf::Channel(kPixelType<T>, 1, 1, false));

    // Entries already in the header, such as the windows, compression and channels set above, win
    // over attributes of the same name in the record. Entries marked textOnly are not written.
    for (const auto& [name, value] : info.attributes) {
        if (value.textOnly || header.find(name) != header.end())
            continue;
        header.insert(name, *exrAttributeFromValue(value));
    }
    if (info.hasPixelSize) {
        // The reverse of the reader's conversion: a pixel 0.254 mm wide gives a density of 100
        // pixels per inch, and the aspect ratio is width over height.
        header.pixelAspectRatio() = info.pixelWidth / info.pixelHeight;
        Imf::addXDensity(header, 25.4f / info.pixelWidth);
    }
    if (info.hasChromaticities) {
        // The eight numbers are x, y pairs in the order red, green, blue, white, the same order
        // the reader stores.
        const auto& c = info.chromaticities;
        Imf::addChromaticities(header, Imf::Chromaticities(Imath::V2f(c[0], c[1]), Imath::V2f(c[2], c[3]),
                                                           Imath::V2f(c[4], c[5]), Imath::V2f(c[6], c[7])));
    }
    if (info.hasAdoptedNeutral)
        Imf::addAdoptedNeutral(header, Imath::V2f(info.adoptedNeutral[0], info.adoptedNeutral[1]));

    // The image is written beside the target and renamed over it only when
    // complete, so a failed save never destroys an existing image.
    const std::string narrow = toNarrowString(path, StringEncoding::FileSystem);
    std::error_code error;
    base::FileReplacement replacement(narrow, error);
    if (error)
        throw std::runtime_error("Cannot open file " + narrow);
    {
        std::ofstream out(replacement.temporaryPath(), std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("Cannot open file " + narrow);
        {
            Imf::StdOFStream stream(out, narrow.c_str());
            Imf::OutputFile file(stream, header, Imf::globalThreadCount());
            Imf::FrameBuffer frameBuffer;
            // Channels are interleaved in the texture. Three float channels at a width of 100 give
            // 12 bytes from pixel to pixel and 1200 from line to line.
            const std::size_t xStride = sizeof(T) * channels;
            const std::size_t yStride = xStride * texture.width();
            const Imath::Box2i& window = header.dataWindow();
            // Slice::Make takes the address of the window's first pixel and allows for the
            // window's origin itself, so the texture pointer needs no offset even when the window
            // does not start at 0, 0.
            for (std::size_t i = 0; i < channels; ++i)
                frameBuffer.insert(names[i], Imf::Slice::Make(kPixelType<T>, texture.data() + i, window, xStride,
                                                              yStride, 1, 1, 0.0));
            file.setFrameBuffer(frameBuffer);
            file.writePixels(height);
        }
        // The output file writes its offset table when destroyed; the stream's
        // state tells whether everything reached the file.
        out.close();
        if (!out)
            throw std::runtime_error("Cannot write file " + narrow);
    }
    // Comes after the inner scope so that the stream is already closed when the temporary file
    // takes the target's name.
    if (!replacement.commit(error))
        throw std::runtime_error("Cannot open file " + narrow);
    return true;
}

} // namespace

bool SaveOpenEXR(const std::wstring& path, const Texture<float>& texture, const ImageHeaderInfo& header,
                 int compression)
{
    return saveExr(path, texture, header, compression);
}

bool SaveOpenEXR(const std::wstring& path, const Texture<half>& texture, const ImageHeaderInfo& header,
                 int compression)
{
    return saveExr(path, texture, header, compression);
}

// Chooses the sample type from bit 0 of pixelFlags, which the reader sets when all channels of a
// file are half. Without the bit the floats are written as they are.
bool writeOpenEXR(const std::wstring& path, const Texture<float>& texture, const ImageHeaderInfo& header,
                  int compression)
{
    if ((header.pixelFlags & 1) == 0)
        return SaveOpenEXR(path, texture, header, compression);
    Texture<half> halves;
    // The size must be set before converting, since convertFrom receives only a pointer and no
    // sample count.
    halves.resize(texture.width(), texture.height(), texture.depth(), texture.channels());
    halves.convertFrom(texture.data(), false);
    return SaveOpenEXR(path, halves, header, compression);
}

} // namespace LUMERIX::utils
