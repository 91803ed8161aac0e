// The image header record.

#include <LUMERIX/utils/ImageHeaderInfo.h>

namespace LUMERIX::utils {
namespace {

// Upper case in the classic locale: only the ASCII letters change.
inline unsigned char upper(unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const noexcept
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = upper(static_cast<unsigned char>(a[i]));
        const unsigned char y = upper(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::string ImageHeaderInfo::textAttribute(const std::string& name) const
{
    const auto it = attributes.find(name);
    if (it == attributes.end())
        return std::string();
    if (const auto* text = std::get_if<std::string>(&it->second.value))
        return *text;
    return std::string();
}

} // namespace LUMERIX::utils
