#pragma once
// A PNG file of a few bytes whose header declares any size: the signature, an
// IHDR chunk (8-bit RGBA) with its checksum, a short IDAT chunk and IEND.
// 74 bytes; a decoder that trusts the header allocates the whole image before
// it finds the data too short. Header-only and without the test framework, so
// that the fuzzing seeds use it too.

#include <cstdint>
#include <string>

namespace lxtest {

// CRC-32 of PNG chunks (ISO 3309, the polynomial 0xEDB88320 bit by bit).
inline std::uint32_t pngCrc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline std::string declaredPng(std::uint32_t width, std::uint32_t height)
{
    const auto bigEndian = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        return bigEndian(std::uint32_t(data.size())) + body + bigEndian(pngCrc32(body));
    };
    const std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // The start of a zlib stream, cut short.
    const std::string data("\x78\x9c\xed\xc1\x01\x0d\x00\x00\x00\xc2\xa0\xf7\x4f\x6d\x0e\x37\xa0", 17);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", "");
}

} // namespace lxtest
