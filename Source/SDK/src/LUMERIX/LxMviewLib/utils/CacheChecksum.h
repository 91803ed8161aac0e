#pragma once
// The checksum the engine's cache files carry of what they hold: a file
// whose bytes were damaged in place (a bad sector, a partial write before a
// crash, a hand edit) keeps its structure and would otherwise be used. Not a
// defence against a file crafted to pass; such a file holds only numbers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace LUMERIX::mview {

// A 64-bit hash of the bytes, eight at a time (large levels are hashed on
// every read).
inline std::uint64_t cacheChecksum(const void* data, std::size_t size) noexcept
{
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15ull;
    std::uint64_t hash = 0xcbf29ce484222325ull ^ (size * kMix);
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        hash = (hash ^ (word * kMix)) * kPrime;
        hash ^= hash >> 29;
    }
    for (; at < size; ++at)
        hash = (hash ^ bytes[at]) * kPrime;
    hash ^= hash >> 32;
    hash *= kMix;
    hash ^= hash >> 29;
    return hash;
}

// Sixteen lower-case hex digits.
inline std::string checksumText(std::uint64_t value)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 15];
    return text;
}

} // namespace LUMERIX::mview
