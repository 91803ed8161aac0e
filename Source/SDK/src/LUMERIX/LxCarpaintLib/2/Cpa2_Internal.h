#pragma once
// Helpers shared by the readers of the second-generation car paint.

#include <Wvf/WvfVersion.h>

#include <cstdint>
#include <string>
#include <tuple>

namespace wvf {
class WvfBaseNode;
}

namespace LUMERIX::cpa2::detail {

// Version order by major, minor and revision as signed ints.
inline bool versionBelow(const wvf::WvfVersion& v, std::int32_t major, std::int32_t minor, std::int32_t revision)
{
    return std::tie(v.major, v.minor, v.revision) < std::tie(major, minor, revision);
}

// The most values the readers allocate for one table, map or flake BTF: far
// beyond any measured paint, and small enough that a file claiming huge
// extents fails with a message instead of exhausting memory.
constexpr std::uint64_t kMaxValues = std::uint64_t(1) << 27;

// ASCII case-insensitive equality of two wide texts.
bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b);

// Reads exactly `count` 16-bit half patterns of the dataset: a float dataset
// is rounded to half, any other one taken as raw 16-bit patterns (a dataset
// marked half, or an unmarked 16-bit one). False when the count differs or
// the read fails.
bool readHalfBits(const wvf::WvfBaseNode& node, const std::string& name, std::uint16_t* bits, std::uint64_t count);

} // namespace LUMERIX::cpa2::detail
