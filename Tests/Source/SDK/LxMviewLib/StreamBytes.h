#pragma once
// Bytes for the engine's binary stream readers, what a reader throws on them
// and the blocks that materials and objects write, for the tests of the
// stream functions and of the scene file's blocks.
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

namespace streamtest {

// A value's bytes as the engine's writers put them (little-endian).
inline std::string u16(std::uint16_t v)
{
    std::ostringstream o;
    LUMERIX::mview::writeU16(o, v);
    return o.str();
}

inline std::string u32(std::uint32_t v)
{
    std::ostringstream o;
    LUMERIX::mview::writeU32(o, v);
    return o.str();
}

inline std::string u64(std::uint64_t v)
{
    std::ostringstream o;
    LUMERIX::mview::writeU64(o, v);
    return o.str();
}

// Runs f on a stream over `bytes` and returns the runtime_error's text ("" when none).
template <typename F>
std::string readingError(const std::string& bytes, F f)
{
    std::istringstream in(bytes);
    try {
        f(in);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The block that `item` (a material, a scene object) writes.
template <typename Item>
std::string blockOf(const Item& item)
{
    std::ostringstream out;
    item.writeBlock(out, nullptr);
    return out.str();
}

} // namespace streamtest
