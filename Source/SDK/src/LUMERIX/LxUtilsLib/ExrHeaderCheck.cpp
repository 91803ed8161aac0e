#include "ExrHeaderCheck.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace LUMERIX::utils {
namespace {

constexpr std::uint32_t kExrMagic = 20000630;
constexpr std::uint32_t kMultiPartFlag = 0x1000;

std::uint32_t littleEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

class HeaderWalk {
public:
    HeaderWalk(std::istream& in, std::streamoff fileSize) : m_in(in), m_fileSize(fileSize) {}

    // A name as OpenEXR reads it: up to its NUL, but never more than
    // maxLength + 1 bytes (a longer name simply ends there, and the next
    // field begins); false when the file ends first.
    bool name(std::string& text, std::size_t maxLength)
    {
        text.clear();
        char c = 0;
        while (text.size() <= maxLength) {
            if (!m_in.get(c))
                return false;
            ++m_position;
            if (c == '\0')
                return true;
            text.push_back(c);
        }
        return true;
    }

    bool bytes(unsigned char* out, std::streamoff count)
    {
        if (!m_in.read(reinterpret_cast<char*>(out), count))
            return false;
        m_position += count;
        return true;
    }

    bool skip(std::streamoff count)
    {
        m_position += count;
        return static_cast<bool>(m_in.seekg(m_position));
    }

    std::streamoff remaining() const { return m_fileSize - m_position; }

private:
    std::istream& m_in;
    std::streamoff m_fileSize;
    std::streamoff m_position = 0;
};

// The attribute types whose values OpenEXR reads by their own layout,
// whatever size the header gives them, with that layout's size.
std::streamoff fixedValueSize(const std::string& type)
{
    static const std::map<std::string, std::streamoff> sizes = {
        {"box2i", 16},  {"box2f", 16},          {"chromaticities", 32}, {"compression", 1}, {"double", 8},
        {"envmap", 1},  {"float", 4},           {"int", 4},             {"keycode", 28},    {"lineOrder", 1},
        {"m33f", 36},   {"m33d", 72},           {"m44f", 64},           {"m44d", 128},      {"rational", 8},
        {"tiledesc", 9}, {"timecode", 8},       {"v2i", 8},             {"v2f", 8},         {"v2d", 16},
        {"v3i", 12},    {"v3f", 12},            {"v3d", 24},            {"deepImageState", 1},
    };
    const auto found = sizes.find(type);
    return found == sizes.end() ? -1 : found->second;
}

} // namespace

void checkExrAttributeSizes(std::istream& in, const std::string& path)
{
    struct Rewind {
        std::istream& in;
        ~Rewind()
        {
            in.clear();
            in.seekg(0);
        }
    } rewind{in};

    in.seekg(0, std::ios::end);
    const std::streamoff fileSize = in.tellg();
    in.seekg(0);
    if (fileSize < 8)
        return;
    HeaderWalk walk(in, fileSize);
    unsigned char start[8];
    if (!walk.bytes(start, 8) || littleEndian32(start) != kExrMagic)
        return;
    const std::uint32_t flags = littleEndian32(start + 4);
    const bool multiPart = (flags & kMultiPartFlag) != 0;
    // Writers keep names to 31 characters unless they flag the file for
    // long names, but the library reads up to 255 in any file: a longer name
    // in an unflagged file must not put this walk out of step with it.
    const std::size_t maxName = 255;

    // A single-part file has one header; a multi-part file a list of headers
    // that ends with an empty one. Each header ends with an empty name.
    for (;;) {
        bool emptyHeader = true;
        for (;;) {
            std::string name, type;
            if (!walk.name(name, maxName))
                return;
            if (name.empty())
                break;
            emptyHeader = false;
            unsigned char sizeBytes[4];
            if (!walk.name(type, maxName) || !walk.bytes(sizeBytes, 4))
                return;
            const std::int32_t size = static_cast<std::int32_t>(littleEndian32(sizeBytes));
            const auto refuse = [&](std::int64_t declared) {
                throw std::runtime_error("Invalid EXR attribute size " + std::to_string(declared) + " of '" + name +
                                         "' in " + path);
            };
            if (size < 0 || size > walk.remaining())
                refuse(size);
            // The library reads a channel list up to its own end, whatever the
            // size says, and a preview image by the extents it holds: follow it.
            if (type == "chlist") {
                for (;;) {
                    std::string channel;
                    if (!walk.name(channel, 255))
                        return;
                    if (channel.empty())
                        break;
                    if (!walk.skip(16))   // type, linearity, reserved, sampling
                        return;
                }
            } else if (type == "preview") {
                unsigned char extents[8];
                if (!walk.bytes(extents, 8))
                    return;
                // Both extents are 32-bit, so their product fits, but four
                // times it may not.
                const std::uint64_t pixels =
                    std::uint64_t(littleEndian32(extents)) * std::uint64_t(littleEndian32(extents + 4));
                if (walk.remaining() < 0 || pixels > static_cast<std::uint64_t>(walk.remaining()) / 4)
                    refuse(static_cast<std::int64_t>(std::min<std::uint64_t>(pixels, INT64_MAX / 4) * 4));
                if (!walk.skip(static_cast<std::streamoff>(pixels * 4)))
                    return;
            } else if (type == "stringvector") {
                // Texts, each with its own length, until the size is used up.
                std::int64_t left = size;
                while (left >= 4) {
                    unsigned char lengthBytes[4];
                    if (!walk.bytes(lengthBytes, 4))
                        return;
                    const std::int32_t length = static_cast<std::int32_t>(littleEndian32(lengthBytes));
                    if (length < 0 || length > walk.remaining())
                        refuse(length);
                    if (!walk.skip(length))
                        return;
                    left -= 4 + std::int64_t(length);
                }
            } else if (const std::streamoff fixed = fixedValueSize(type); fixed >= 0) {
                if (!walk.skip(fixed))
                    return;
            } else if (!walk.skip(size)) {
                return;
            }
        }
        if (!multiPart || emptyHeader)
            return;
    }
}

} // namespace LUMERIX::utils
