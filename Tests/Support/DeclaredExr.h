#pragma once
// An OpenEXR file of about a kilobyte whose header declares a data window of
// any size: a small image written with DWAB compression (256 rows a chunk, so
// the declared window's offset table stays small enough to lie in the file,
// which is padded for it), its data window then widened in place. The
// reader's own size checks pass; only a pixel budget refuses it. Uses the
// SDK's EXR writer: for suites that link LxUtils.

#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace lxtest {

// Writes the file at `path` (ASCII); false when it could not be made.
inline bool writeDeclaredExr(const std::string& path, std::uint32_t width, std::uint32_t height)
{
    LUMERIX::utils::Texture<float> image;
    image.resize(16, 16, 1, 3);
    std::fill(image.data(), image.data() + image.elementCount(), 0.5f);
    LUMERIX::utils::ImageHeaderInfo header;
    header.channelNames = {"R", "G", "B"};
    const int dwab = 9;
    if (!LUMERIX::utils::SaveOpenEXR(std::wstring(path.begin(), path.end()), image, header, dwab))
        return false;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The data window: its attribute's name and type, the size 16, then
    // xMin, yMin, xMax, yMax as little-endian 32-bit numbers.
    const std::string attribute("dataWindow\0box2i\0\x10\0\0\0", 21);
    const std::size_t at = bytes.find(attribute);
    if (at == std::string::npos)
        return false;
    const auto put = [&](std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + std::size_t(i)] = char(v >> (8 * i));
    };
    put(at + attribute.size() + 8, width - 1);
    put(at + attribute.size() + 12, height - 1);
    // One 8-byte offset entry per chunk of 256 rows, and a margin.
    bytes.resize(std::max<std::size_t>(bytes.size(), bytes.size() + (height / 256 + 1) * 8 + 256), '\0');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace lxtest
