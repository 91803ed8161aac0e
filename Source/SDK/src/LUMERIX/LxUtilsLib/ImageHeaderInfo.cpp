// The image header record.

#include <LUMERIX/utils/ImageHeaderInfo.h>

namespace LUMERIX::utils {

// A missing name and an attribute of another type both give an empty string, just as a stored
// empty text does.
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
