#pragma once
// Versions of the Wvf format: of a whole file (the root group's three version
// attributes) and of single nodes. A plain triple compared part by part.

#include <cstdint>
#include <string>

namespace wvf {

struct WvfVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t revision = 0;

    constexpr WvfVersion() = default;
    constexpr WvfVersion(std::int32_t ma, std::int32_t mi, std::int32_t re) : major(ma), minor(mi), revision(re) {}

    // The highest format version this system reads fully (1.5.0).
    static const WvfVersion current;
    // The version of this SDK, compared with "MinSDKVersion": the project
    // version the build was configured with (1.5.1).
    static const WvfVersion sdkVersion;
    // Stamped on new files (1.0.0).
    static const WvfVersion baseline;

    constexpr WvfVersion majorMinor() const { return WvfVersion(major, minor, 0); }
    // At least 0.1.0, and major.minor at most current's.
    bool isSupported() const;
    // "1.5.0", or "1.5" with withoutRevision set.
    std::wstring toString(bool withoutRevision = false) const;

    // b when a < b, else a.
    static WvfVersion max(const WvfVersion& a, const WvfVersion& b);
};

constexpr bool operator==(const WvfVersion& a, const WvfVersion& b)
{
    return a.major == b.major && a.minor == b.minor && a.revision == b.revision;
}
constexpr bool operator!=(const WvfVersion& a, const WvfVersion& b) { return !(a == b); }
constexpr bool operator<(const WvfVersion& a, const WvfVersion& b)
{
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    return a.revision < b.revision;
}
constexpr bool operator>(const WvfVersion& a, const WvfVersion& b) { return b < a; }
constexpr bool operator<=(const WvfVersion& a, const WvfVersion& b) { return a < b || a == b; }
constexpr bool operator>=(const WvfVersion& a, const WvfVersion& b) { return a > b || a == b; }

} // namespace wvf
