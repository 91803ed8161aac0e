#include <Wvf/WvfVersion.h>

namespace wvf {

const WvfVersion WvfVersion::current{1, 5, 0};
const WvfVersion WvfVersion::sdkVersion{1, 5, 1};
const WvfVersion WvfVersion::baseline{1, 0, 0};

bool WvfVersion::isSupported() const
{
    return *this >= WvfVersion(0, 1, 0) && majorMinor() <= current;
}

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
