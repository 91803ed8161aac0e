/*
 * Defines the fixed versions the library compares against, and a version's support test, text form
 * and maximum.
 */
#include <Wvf/WvfVersion.h>

// The build passes the project version in (see this folder's CMakeLists.txt).
#if !defined(LX_SDK_VERSION_MAJOR) || !defined(LX_SDK_VERSION_MINOR) || !defined(LX_SDK_VERSION_PATCH)
#error "LX_SDK_VERSION_MAJOR, _MINOR and _PATCH must be defined by the build"
#endif

namespace wvf {

const WvfVersion WvfVersion::current{1, 5, 0};
const WvfVersion WvfVersion::sdkVersion{LX_SDK_VERSION_MAJOR, LX_SDK_VERSION_MINOR, LX_SDK_VERSION_PATCH};
const WvfVersion WvfVersion::baseline{1, 0, 0};

// Accepts 0.1.0 up to the current 1.5, both included; 1.6 is refused.
bool WvfVersion::isSupported() const
{
    return *this >= WvfVersion(0, 1, 0) && majorMinor() <= current;
}

// Version 1.5.0 gives "1.5.0", or "1.5" without the revision.
std::wstring WvfVersion::toString(bool withoutRevision) const
{
    std::wstring text = std::to_wstring(major) + L"." + std::to_wstring(minor);
    if (!withoutRevision)
        text += L"." + std::to_wstring(revision);
    return text;
}

WvfVersion WvfVersion::max(const WvfVersion& a, const WvfVersion& b)
{
    return a < b ? b : a;
}

} // namespace wvf
