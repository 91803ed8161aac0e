#pragma once
// Checked little-endian reads of a legacy file: every short read raises
// "Legacy file truncated", and every count read from the file is compared
// with the bytes left before the caller allocates or loops over it.

#include <LUMERIX/utils/core/Error.h>

#include <cstdint>
#include <cstring>
#include <istream>
#include <string>

namespace LUMERIX::legacy::common {

[[noreturn]] inline void truncated()
{
    LX_THROW_RUNTIME_ERROR("Legacy file truncated");
}

[[noreturn]] inline void corrupt(const std::string& field)
{
    LX_THROW_RUNTIME_ERROR("Legacy file corrupt: " + field);
}

class LegacyStream {
public:
    explicit LegacyStream(std::istream& in) : m_in(in)
    {
        const std::istream::pos_type here = in.tellg();
        in.seekg(0, std::ios::end);
        const std::istream::pos_type end = in.tellg();
        in.seekg(here);
        if (here == std::istream::pos_type(-1) || end == std::istream::pos_type(-1) || end < here || !in)
            LX_THROW_RUNTIME_ERROR("Legacy file: the stream cannot tell its size");
        m_end = std::uint64_t(std::streamoff(end));
    }

    std::uint64_t position() const
    {
        const std::istream::pos_type here = m_in.tellg();
        if (here == std::istream::pos_type(-1))
            truncated();
        return std::uint64_t(std::streamoff(here));
    }
    std::uint64_t left() const
    {
        const std::uint64_t p = position();
        return p < m_end ? m_end - p : 0;
    }
    // count items of at least itemBytes bytes each must fit in what is left.
    void require(std::uint64_t count, std::uint64_t itemBytes, const char* field) const
    {
        if (itemBytes != 0 && count > left() / itemBytes)
            corrupt(field);
    }

    void bytes(void* out, std::size_t n)
    {
        if (n == 0)
            return;
        m_in.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (static_cast<std::size_t>(m_in.gcount()) != n)
            truncated();
    }
    std::uint32_t u32()
    {
        unsigned char b[4];
        bytes(b, 4);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    }
    float f32()
    {
        const std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

private:
    std::istream& m_in;
    std::uint64_t m_end = 0;
};

} // namespace LUMERIX::legacy::common
