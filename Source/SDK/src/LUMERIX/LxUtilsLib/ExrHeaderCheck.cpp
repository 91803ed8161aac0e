#include "ExrHeaderCheck.h"

#include <cstdint>
#include <stdexcept>

namespace LUMERIX::utils {
namespace {

constexpr std::uint32_t kExrMagic = 20000630;
constexpr std::uint32_t kMultiPartFlag = 0x1000;
// Attribute and type names hold at most 255 characters (long names).
constexpr std::size_t kMaxNameLength = 255;

std::uint32_t littleEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

class HeaderWalk {
public:
    HeaderWalk(std::istream& in, std::streamoff fileSize) : m_in(in), m_fileSize(fileSize) {}

    // A NUL-terminated name; false when the file ends or the name is too long.
    bool name(std::string& text)
    {
        text.clear();
        char c = 0;
        while (m_in.get(c)) {
            ++m_position;
            if (c == '\0')
                return true;
            if (text.size() >= kMaxNameLength)
                return false;
            text.push_back(c);
        }
        return false;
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
    const bool multiPart = (littleEndian32(start + 4) & kMultiPartFlag) != 0;

    // A single-part file has one header; a multi-part file a list of headers
    // that ends with an empty one. Each header ends with an empty name.
    for (;;) {
        bool emptyHeader = true;
        for (;;) {
            std::string name, type;
            if (!walk.name(name))
                return;
            if (name.empty())
                break;
            emptyHeader = false;
            unsigned char sizeBytes[4];
            if (!walk.name(type) || !walk.bytes(sizeBytes, 4))
                return;
            const std::int32_t size = static_cast<std::int32_t>(littleEndian32(sizeBytes));
            if (size < 0 || size > walk.remaining())
                throw std::runtime_error("Invalid EXR attribute size " + std::to_string(size) + " of '" + name +
                                         "' in " + path);
            if (!walk.skip(size))
                return;
        }
        if (!multiPart || emptyHeader)
            return;
    }
}

} // namespace LUMERIX::utils
